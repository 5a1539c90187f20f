// The VHDL unit body loop: declarative part, statement part, interface clauses and regions.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/declarations/brackets.hpp"
#include "engine/syntax/parser.hpp"

namespace hdl_engine::syntax {
namespace {

bool is_word(const Parser& p, std::size_t i) {
  const lexer::Token* token = p.at(i);
  return token != nullptr && token->kind == lexer::Kind::word;
}

}  // namespace

std::size_t Parser::type_declaration_end(std::size_t keyword, std::size_t end) const {
  // A record or protected type ends at its "end record" / "end protected" and the ";" after.
  for (std::size_t t = keyword + 3; t < end; ++t) {
    if (key_is(t, ";")) return t + 1;
    if (key_is(t, "record") || key_is(t, "protected")) {
      const std::string_view kind = word(t);
      for (std::size_t u = t + 1; u < end; ++u)
        if (key_is(u, "end") && key_is(u + 1, kind)) return find(u + 2, end, ";").index + 1;
      return end;
    }
  }
  return end;
}

bool Parser::assignment_target(std::size_t after, std::size_t end) const {
  // The name's suffixes in any order: s(i).f, r.g(1 downto 0), m(i)(j).
  while (after < end) {
    if (key_is(after, ".") && is_word(*this, after + 1)) {
      after += 2;
    } else if (key_is(after, "(")) {
      const Found close = paired(after, end, "(", ")");
      if (!close.found) return false;
      after = close.index + 1;
    } else {
      break;
    }
  }
  return key_is(after, "<=");
}

std::optional<std::vector<std::pair<std::string, std::string>>> Parser::vhdl_procedure_modes(
    std::size_t keyword, std::size_t before, std::string_view key) const {
  std::optional<std::vector<std::pair<std::string, std::string>>> modes;
  for (std::size_t t = keyword + 1; t + 1 < before; ++t) {
    if (!key_is(t, "procedure") || key_is(t - 1, "end") || word(t + 1) != key) continue;
    // Overloads: which one a call means depends on its actuals' types.
    if (modes) return std::nullopt;
    modes.emplace();
    if (!key_is(t + 2, "(")) continue;
    const Found close = paired(t + 2, before, "(", ")");
    if (!close.found) return std::nullopt;
    // [signal | variable | constant | file] a, b : [mode] type [:= default]; ...
    std::size_t depth = 0;
    std::vector<std::string> names;
    bool typed = false;
    for (std::size_t u = t + 3; u <= close.index; ++u) {
      if (key_is(u, "(")) ++depth;
      else if (key_is(u, ")") && depth > 0) --depth;
      else if (depth > 0) continue;
      else if (key_is(u, ";") || u == close.index) {
        names.clear();
        typed = false;
      } else if (!typed && key_is(u, ":")) {
        typed = true;
        const std::string_view mode = word(u + 1);
        const bool given = mode == "in" || mode == "out" || mode == "inout" || mode == "buffer";
        for (std::string& name : names)
          modes->emplace_back(std::move(name), given ? std::string(mode) : std::string("in"));
      } else if (!typed && is_word(*this, u) && !key_is(u, "signal") && !key_is(u, "variable") &&
                 !key_is(u, "constant") && !key_is(u, "file")) {
        names.emplace_back(word(u));
      }
    }
  }
  return modes;
}

std::size_t Parser::instance_unit_at(std::size_t label) const {
  const std::size_t p = label + 2;
  return key_is(p, "entity") || key_is(p, "component") || key_is(p, "configuration") ? p + 1 : p;
}

std::string Parser::instance_unit(std::size_t label) const {
  const std::size_t p = instance_unit_at(label);
  return std::string(key_is(p + 1, ".") ? word(p + 2) : word(p));
}

std::optional<std::size_t> Parser::vhdl_unread_instance(std::size_t label, std::size_t end) const {
  if (!is_word(*this, label) || !key_is(label + 1, ":")) return std::nullopt;
  std::size_t p = instance_unit_at(label);
  if (!is_word(*this, p)) return std::nullopt;
  for (std::string_view other : {"if", "for", "case", "block", "process", "configuration"})
    if (key_is(p, other)) return std::nullopt;
  p += key_is(p + 1, ".") && is_word(*this, p + 2) ? 3 : 1;
  if (key_is(label + 2, "entity") && key_is(p, "(")) {
    const Found close = paired(p, end, "(", ")");
    if (!close.found) return std::nullopt;
    p = close.index + 1;
  }
  const auto map_at = [&](std::size_t q) {
    return (key_is(q, "generic") || key_is(q, "port")) && key_is(q + 1, "map") &&
           key_is(q + 2, "(");
  };
  // A configuration is instantiated with or without maps, and never read.
  if (!map_at(p) && !(key_is(label + 2, "configuration") && key_is(p, ";"))) return std::nullopt;
  // Its maps end the statement with its ";". Without that ";" (still being typed, say) the
  // statement is no instance: the walk goes on token by token and keeps what follows.
  while (map_at(p)) {
    const Found close = paired(p + 2, end, "(", ")");
    if (!close.found) return std::nullopt;
    p = close.index + 1;
  }
  if (p >= end || !key_is(p, ";")) return std::nullopt;
  return p + 1;
}

std::optional<std::size_t> Parser::vhdl_call_statement(model::Module& module, std::size_t keyword,
                                                       std::size_t index, std::size_t end) {
  // Only a statement's first word: after a ";", the statement part's "begin" or a generate.
  if (index == 0 || !is_word(*this, index)) return std::nullopt;
  if (!(key_is(index - 1, ";") || key_is(index - 1, "begin") ||
        (key_is(index - 1, "generate") && !(index >= 2 && key_is(index - 2, "end")))))
    return std::nullopt;
  const bool labelled = key_is(index + 1, ":");
  const std::size_t first = labelled ? index + 2 : index;
  const std::size_t name = key_is(first, "postponed") ? first + 1 : first;
  const Found semicolon = find(name, end, ";");
  if (!semicolon.found) return std::nullopt;
  const std::optional<Arguments> arguments = named_call(name, semicolon.index);
  if (!arguments) return std::nullopt;
  const std::size_t after_name =
      arguments->first == semicolon.index ? semicolon.index : arguments->first - 1;
  const std::string_view procedure = word(after_name - 1);

  // The call stands for a process that calls the procedure whenever an actual of mode in or
  // inout changes: actuals are read, those of mode out, inout or buffer written. Where the
  // procedure is declared elsewhere (a package), its modes are unknown: all are read.
  model::Region region;
  const std::optional<std::vector<std::pair<std::string, std::string>>> modes =
      vhdl_procedure_modes(keyword, index, procedure);
  std::size_t position = 0;
  std::size_t piece = arguments->first;
  std::size_t depth = 0;
  for (std::size_t t = arguments->first; t <= arguments->last; ++t) {
    if (t < arguments->last) {
      if (key_is(t, "(")) ++depth;
      else if (key_is(t, ")") && depth > 0) --depth;
      if (depth > 0 || !key_is(t, ",")) continue;
    }
    // One association [piece, t): formal => actual, or an actual in its position.
    const Found arrow = find(piece, t, "=>");
    const std::size_t actual = arrow.found ? arrow.index + 1 : piece;
    std::string mode;
    if (modes) {
      for (std::size_t m = 0; m < modes->size(); ++m)
        if (arrow.found ? (*modes)[m].first == word(piece) : m == position) mode = (*modes)[m].second;
    }
    if (actual < t && !(actual + 1 == t && key_is(actual, "open"))) {
      std::string text = slice(actual, t);
      if (mode == "out" || mode == "buffer") {
        region.targets.push_back(std::move(text));
      } else if (mode == "inout") {
        region.uses.push_back(text);
        region.targets.push_back(std::move(text));
      } else {
        region.uses.push_back(std::move(text));
      }
    }
    ++position;
    piece = t + 1;
  }
  region.id = tokens[first].id;
  region.kind = "process";
  region.name = labelled ? std::string(word(index)) : numbered(procedure, module);
  region.span = span(first, semicolon.index);
  region.complete = true;
  // What the call writes depends on a declaration before it, which the region's text does not
  // hold: the region is read again at every parse, as instances are.
  ++parsed_regions;
  module.regions.push_back(std::move(region));
  return semicolon.index + 1;
}

void Parser::vhdl_body(model::Module& module, std::size_t keyword, std::size_t e, Body& body) {
  bool& statements = body.statements;
  for (std::size_t a = body.from; a < e;) {
    if (step(module, keyword, a, body)) return;
    // Keys compare as the words do against texts that are their own keys.
    const std::string_view w = word(a);
    if (w == "begin") statements = true;
    if (!statements && w == "component") {
      std::size_t j = a + 1;
      while (j < e && !(key_is(j, "end") && key_is(j + 1, "component"))) ++j;
      if (j >= e) return;
      a = j + 2;
      continue;
    }
    if (statements) {
      if (const std::optional<std::size_t> next = instance_statement(module, a, e)) {
        a = *next;
        continue;
      }
      // An instantiation the reader declines, as one naming a formal's element or converting
      // it (din.valid => v, to_integer(q) => n) or one of a configuration, is valid code left
      // undrawn. Asked at every token: the label's colon first, which the reader has looked
      // at whenever the label is a word.
      const std::optional<std::size_t> next =
          a + 1 < e && tokens[a + 1].text() == ":" ? vhdl_unread_instance(a, e) : std::nullopt;
      if (next) {
        const bool configuration = key_is(a + 2, "configuration");
        diagnostics.push_back(model::warning(
            model::codes::unsupported_construct,
            model::texts::unread_instance(word(a), instance_unit(a), configuration),
            span(a, *next)));
        module.complete = false;
        ++body.incomplete;
        a = *next;
        continue;
      }
      // A block header's port map, warned about at the block's word: an instance's port map
      // never follows a ";", so this one is passed over as read.
      if (w == "port" && a > 0 && key_is(a - 1, ";") && key_is(a + 1, "map") &&
          key_is(a + 2, "(")) {
        const Found close = paired(a + 2, e, "(", ")");
        a = close.found ? close.index + 1 : a + 3;
        continue;
      }
      if (const std::optional<std::size_t> next = vhdl_call_statement(module, keyword, a, e)) {
        a = *next;
        continue;
      }
    }
    // Subprograms of the declarative part: their names are declared, their bodies (with
    // their own variables and "begin") are not the unit's.
    if (!statements && (w == "function" || w == "procedure") && !(a > 0 && key_is(a - 1, "end"))) {
      a = vhdl_subprogram(a, e, module, 0);
      continue;
    }
    // A package declared in a declarative part (VHDL-2008), or a package instance there:
    // its name is the unit's, and names selected through it are read from it.
    if (w == "package" && !(a > 0 && key_is(a - 1, "end")) && is_word(*this, a + 1) &&
        !key_is(a + 1, "body") && key_is(a + 2, "is")) {
      declare_name(module, a + 1, "package");
      a += 3;
      continue;
    }
    // An alias names another object (most often a slice of a signal) under a name of its own,
    // also in the declarative part of a block or a generate.
    if (w == "alias" && is_word(*this, a + 1)) {
      declare_name(module, a + 1, "alias");
      a = find(a + 1, e, ";").index + 1;
      continue;
    }
    if (statements && w == "block") {
      // A block's port map (b : block port (i : in bit); port map (i => a); begin ...) joins
      // the block's ports to the unit's signals, which the structure does not draw. It is
      // found from the block's word on, through the header (guard, generics, ports), so that
      // the label and the word it depends on are this step's own tokens.
      std::size_t h = a + 1;
      if (key_is(h, "(")) {
        const Found guard = paired(h, e, "(", ")");
        h = guard.found ? guard.index + 1 : e;
      }
      if (key_is(h, "is")) ++h;
      const auto clause = [&](std::string_view what, bool map) {
        const std::size_t open = h + (map ? 2 : 1);
        if (!key_is(h, what) || key_is(h + 1, "map") != map || !key_is(open, "(")) return false;
        const Found close = paired(open, e, "(", ")");
        if (!close.found || !key_is(close.index + 1, ";")) return false;
        h = close.index + 2;
        return true;
      };
      clause("generic", false);
      clause("generic", true);
      clause("port", false);
      if (h < e && key_is(h, "port") && key_is(h + 1, "map") && key_is(h + 2, "(") &&
          key_is(h - 1, ";")) {
        const Found close = paired(h + 2, e, "(", ")");
        const std::size_t past = close.found ? close.index + 1 : h + 3;
        diagnostics.push_back(model::warning(
            model::codes::unsupported_construct,
            a >= 2 && key_is(a - 1, ":") && is_word(*this, a - 2)
                ? "The port map of the block " + std::string(word(a - 2)) +
                      " is not shown in the structure."
                : std::string("A block's port map is not shown in the structure."),
            span(h, past)));
        module.complete = false;
        ++body.incomplete;
      }
      // A guarded block (b : block (clk'event and clk = '1')) declares the signal GUARD,
      // which its statements may read; it stands at the block's word.
      if (key_is(a + 1, "(")) {
        declare_implicit(module, a, "guard", "signal");
        ++a;
        continue;
      }
    }
    // The index of a for-generate names a constant of its body.
    if (statements && w == "for" && is_word(*this, a + 1) && key_is(a + 2, "in")) {
      declare_name(module, a + 1, "constant");
      a += 3;
      continue;
    }
    // Type and subtype declarations of a declarative part inside the statement part (of a
    // generate or a block) name types, never instances: a record's elements look like them.
    if (statements && (w == "type" || w == "subtype") && is_word(*this, a + 1) &&
        key_is(a + 2, "is") && !key_is(a + 3, "(")) {
      a = type_declaration_end(a, e);
      continue;
    }
    if (w == "type" && is_word(*this, a + 1) && key_is(a + 2, "is") &&
        key_is(a + 3, "(")) {
      const Found close = paired(a + 3, e, "(", ")");
      if (close.found) {
        for (std::size_t t = a + 4; t < close.index; ++t) {
          if (!is_word(*this, t)) continue;
          model::Declaration state;
          state.id = tokens[t].id;
          state.name = std::string(word(t));
          state.kind = "state";
          state.span = tokens[t].span;
          module.states.push_back(state.name);
          module.declarations.push_back(std::move(state));
        }
        a = close.index + 1;
        continue;
      }
    }
    if (w == "signal" || w == "constant" || w == "variable") {
      const std::size_t first = a > 0 && key_is(a - 1, "shared") ? a - 1 : a;
      const std::size_t semicolon = find(a, e, ";").index;
      vhdl_declarations(first, semicolon, module, w, declarations::Context::body);
      a = semicolon + 1;
      continue;
    }
    if ((w == "port" || w == "generic") && key_is(a + 1, "(")) {
      const Found close = paired(a + 1, e, "(", ")");
      if (close.found) {
        const bool port = w == "port";
        const std::span<const lexer::Token> inside = tokens.slice(a + 2, close.index);
        for (const declarations::Part& part : declarations::separated(inside, ";").parts)
          vhdl_declarations(
              a + 2 + part.first, a + 2 + part.end, module, port ? "port" : "constant",
              port ? declarations::Context::port_list : declarations::Context::parameter_list);
        a = close.index + 1;
        continue;
      }
    }
    if (w == "process" && !(a > 0 && key_is(a - 1, "end"))) {
      a = vhdl_process(module, a, e);
      continue;
    }
    // A concurrent assertion (assert cnt <= 5 report "big";) checks and assigns nothing.
    if (statements && w == "assert") {
      a = find(a + 1, e, ";").index + 1;
      continue;
    }
    // A selected assignment: with sel select y <= a when "00", b when others;
    if (statements && w == "with") {
      a = vhdl_assign(module, a, e);
      continue;
    }
    // A concurrent assignment, its target perhaps a record element, indexed or sliced:
    // s(g) <= ..., r.f <= ..., s(i).f <= ...
    if (is_word(*this, a)) {
      if (assignment_target(a + 1, e)) {
        a = vhdl_assign(module, a, e);
        continue;
      }
    }
    ++a;
  }
}

}  // namespace hdl_engine::syntax
