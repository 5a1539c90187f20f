// The SystemVerilog module body loop: typedefs, declarations, generate regions, unsupported
// constructs and regions.
#include <optional>
#include <string>

#include "engine/identifiers/identifiers.hpp"
#include "engine/syntax/directives_sv.hpp"
#include "engine/syntax/parser.hpp"
#include "engine/syntax/prototypes.hpp"
#include "engine/syntax/type_words_sv.hpp"

namespace hdl_engine::syntax {
namespace {

// SystemVerilog keys are the token texts, so the words compare as they are.
// Net types, real and string types, events and handles declare as the integral types do.
bool declaration_keyword(std::string_view w) {
  if (w == "signed" || w == "unsigned") return false;
  return sv_type_word(w) || w == "input" || w == "inout" || w == "output" || w == "genvar" ||
         w == "parameter" || w == "localparam";
}

// The built-in gate and switch primitives (and g (y, a, b);, bufif1 (z, d, en);, pullup (w);).
// Most words the body loop steps over are none: the first letter sorts them out.
bool gate_primitive(std::string_view w) {
  if (w.size() < 2 || w.size() > 8) return false;
  switch (w.front()) {
    case 'a': return w == "and";
    case 'b': return w == "buf" || w == "bufif0" || w == "bufif1";
    case 'c': return w == "cmos";
    case 'n':
      return w == "nand" || w == "nor" || w == "not" || w == "notif0" || w == "notif1" ||
             w == "nmos";
    case 'o': return w == "or";
    case 'p': return w == "pmos" || w == "pullup" || w == "pulldown";
    case 'r':
      return w == "rnmos" || w == "rpmos" || w == "rcmos" || w == "rtran" || w == "rtranif0" ||
             w == "rtranif1";
    case 't': return w == "tran" || w == "tranif0" || w == "tranif1";
    case 'x': return w == "xor" || w == "xnor";
    default: return false;
  }
}

bool is_word(const Parser& p, std::size_t i) {
  const lexer::Token* token = p.at(i);
  return token != nullptr && token->kind == lexer::Kind::word;
}

void add_state(model::Module& module, const lexer::Token& token, std::string key) {
  model::Declaration state;
  state.id = token.id;
  state.name = key;
  state.kind = "state";
  state.span = token.span;
  module.states.push_back(std::move(key));
  module.declarations.push_back(std::move(state));
}

}  // namespace

std::size_t Parser::sv_assertion_item(std::size_t keyword, std::size_t e) {
  const Found open = find(keyword + 1, e, "(");
  if (!open.found) return e;
  const Found close = paired(open.index, e, "(", ")");
  if (!close.found) return e;
  // Its action blocks: statements up to the ";" that ends the item, blocks read whole.
  std::size_t depth = 0;
  for (std::size_t t = close.index + 1; t < e; ++t) {
    if (key_is(t, "begin")) {
      ++depth;
    } else if (key_is(t, "end") && depth > 0) {
      if (--depth == 0 && !is(t + 1, "else")) return t + 1;
    } else if (depth == 0 && is(t, ";") && !is(t + 1, "else")) {
      return t + 1;
    }
  }
  return e;
}

std::optional<std::size_t> Parser::sv_bind(std::size_t keyword, std::size_t e) {
  // bind target [: inst, inst] unit [#(...)] name (...) [, name (...)];
  if (!is_word(*this, keyword + 1) || !(is(keyword + 2, ":") || is_word(*this, keyword + 2)))
    return std::nullopt;
  const std::string target(word(keyword + 1));
  // After a list of instances of the target (bind m : top.u_a, u_b[1] chk u (.*);) the
  // checker's unit is the word that a parameter list or an instance name follows.
  std::size_t t = keyword + 2;
  if (is(t, ":"))
    while (t < e && !is(t, ";") &&
           !(is_word(*this, t) && !is(t - 1, ".") &&
             (is(t + 1, "#") || (is_word(*this, t + 1) && is(t + 2, "(")))))
      ++t;
  std::string bound;
  if (is_word(*this, t)) {
    const std::string unit(word(t));
    std::size_t name = t + 1;
    if (is(name, "#") && is(name + 1, "(")) {
      const Found close = paired(name + 1, e, "(", ")");
      name = close.found ? close.index + 1 : e;
    }
    if (is_word(*this, name)) bound = std::string(word(name)) + " of " + unit;
  }
  // The statement ends at the first ";" outside its brackets.
  std::size_t end = t;
  while (end < e && !is(end, ";")) {
    if (is(end, "(")) {
      const Found close = paired(end, e, "(", ")");
      end = close.found ? close.index + 1 : e;
      continue;
    }
    ++end;
  }
  diagnostics.push_back(model::diagnostic_owned(model::codes::unsupported_construct,
                                                model::texts::bound_instance(bound, target),
                                                span(keyword, std::min(end + 1, e))));
  diagnostics.back().severity = "warning";
  return std::min(end + 1, e);
}

void Parser::sv_body(model::Module& module, std::size_t keyword, std::size_t e, Body& body) {
  const std::size_t h = body.h;
  const TypeNames& type_names = body.type_names;
  // Only read before h: a walk started later has no header behind it to carry over. A
  // checker's formals are inputs unless they say otherwise.
  std::string header_direction(module.kind == "checker" ? "input" : "");
  // The literals between an enumeration's braces are the module's states.
  const auto enum_states = [&](std::size_t open, std::size_t close) {
    bool expecting = true;
    for (std::size_t t = open + 1; t < close; ++t) {
      if (is(t, ",")) {
        expecting = true;
      } else if (expecting && is_word(*this, t)) {
        add_state(module, tokens[t], std::string(word(t)));
        expecting = false;
      }
    }
  };
  // A construct the structure does not show, at `at`: a warning, and the structure partial.
  const auto partial = [&](std::size_t at, std::string_view construct) {
    diagnostics.push_back(model::diagnostic_owned(model::codes::unsupported_construct,
                                                  model::texts::unsupported_construct(
                                                      construct, module.kind == "primitive"
                                                                     ? "primitive"
                                                                     : "module"),
                                                  tokens[at].span));
    diagnostics.back().severity = "warning";
    module.complete = false;
    ++body.incomplete;
  };
  for (std::size_t a = body.from; a < e;) {
    if (step(module, keyword, a, body)) return;
    const std::string_view w = word(a);
    // A generate branch without begin/end has one item, a block of its own.
    const bool lone = body.lone;
    body.lone = false;
    const bool inner = body.blocks > 0 || lone;
    // Attribute instances ((* keep *), (* dont_touch = "yes" *)) before an item.
    if (w == "(") {
      if (const std::optional<std::size_t> after = sv_attribute_end(a, e)) {
        body.lone = lone;  // the item they stand before is still the branch's only one
        a = *after;
        continue;
      }
    }
    // A conditional directive's macro name (`ifdef USE_POWER_PINS) names no item: read as
    // one, it and the port or net name after it made a declaration typed by the macro.
    if (!w.empty() && w.front() == '`' && sv_macro_directive_size(tokens[a], at(a + 1)) == 2) {
      body.lone = lone;
      a += 2;
      continue;
    }
    // The label of a generate block ("begin : g", "end : g") names the block: never the
    // type of an instance that a declaration inside the block would then seem to be.
    // Processes and subprograms are read whole: a begin or end met here opens or closes a
    // generate block.
    if (w == "begin") ++body.blocks;
    if (w == "end" && body.blocks > 0) --body.blocks;
    if ((w == "begin" || w == "end") && is(a + 1, ":") && is_word(*this, a + 2)) {
      a += 3;
      continue;
    }
    if (w == "typedef" && is(a + 1, "enum")) {
      const Found open = find(a + 2, e, "{");
      const Found close = open.found ? paired(open.index, e, "{", "}") : Found{};
      if (close.found) {
        enum_states(open.index, close.index);
        if (close.index + 1 < count()) type_name(body, word(close.index + 1));
        const Found semicolon = find(close.index, e, ";");
        a = semicolon.found ? semicolon.index + 1 : close.index + 2;
        continue;
      }
    }
    // A declaration typed by an enumeration of its own (enum logic [1:0] {A, B} q, d;): the
    // literals are states, as a typedef's are, and the names after the braces its signals.
    if (w == "enum" && a >= h) {
      const Found open = find(a + 1, e, "{");
      const Found close = open.found && !find(a + 1, open.index, ";").found
                              ? paired(open.index, e, "{", "}")
                              : Found{};
      if (close.found) {
        enum_states(open.index, close.index);
        a = sv_declaration(a, e, declarations::Context::body, header_direction, type_names,
                           module, inner);
        continue;
      }
    }
    if (w == "typedef") {
      // A typedef ends at the ";" after its balanced braces (struct and union members are
      // no names of the module); the type is its last word outside brackets.
      std::size_t depth = 0;
      std::optional<std::size_t> last_word;
      std::size_t t = a + 1;
      for (; t < e; ++t) {
        if (is(t, "{") || is(t, "[") || is(t, "(")) {
          ++depth;
        } else if (is(t, "}") || is(t, "]") || is(t, ")")) {
          if (depth > 0) --depth;
        } else if (depth == 0 && is(t, ";")) {
          break;
        } else if (depth == 0 && is_word(*this, t)) {
          last_word = t;
        }
      }
      if (t < e) {
        if (t - a - 1 >= 2 && last_word && *last_word > a + 1) type_name(body, word(*last_word));
        a = t + 1;
        continue;
      }
    }
    const bool header = a < h;
    if (declaration_keyword(w) || (!type_names.empty() && type_names.count(w) > 0) ||
        (a > keyword + 1 && typed_declaration(a, e, header))) {
      const bool parameter = w == "parameter" || w == "localparam";
      // ANSI port lists carry the last direction over to the entries that lack one.
      if (header && (w == "input" || w == "output" || w == "inout"))
        header_direction = std::string(w);
      const declarations::Context context = !header    ? declarations::Context::body
                                            : parameter ? declarations::Context::parameter_list
                                                        : declarations::Context::port_list;
      const std::size_t declared = sv_declaration(a, e, context, header_direction, type_names,
                                                  module, !header && inner);
      // A net declared with its driver is assigned continuously, as by "assign".
      if (!header && (w == "wire" || w == "tri" || w == "wand" || w == "wor" || w == "triand" ||
                      w == "trior" || w == "tri0" || w == "tri1" || w == "uwire" ||
                      w == "trireg" || w == "supply0" || w == "supply1"))
        sv_net_assignments(module, a, declared);
      a = declared;
      continue;
    }
    // A generate region only brackets module items, so its items are read as the body's own
    // (as the blocks of a generate construct are without the keywords). The "else" of an
    // if-generate is no instance type either, also when an "if" and its condition follow.
    if (w == "generate" || w == "endgenerate" || w == "else") {
      body.lone = w == "else" && !is(a + 1, "begin") && !is(a + 1, "if");
      ++a;
      continue;
    }
    // An if-generate's condition names no item, and a loop generate's header declares at
    // most its genvar; without begin/end the one item after either is a block of its own.
    if ((w == "if" || w == "for") && a > h && is(a + 1, "(")) {
      const Found close = paired(a + 1, e, "(", ")");
      if (close.found) {
        if (w == "for" && is(a + 2, "genvar"))
          sv_declaration(a + 2, close.index, declarations::Context::body, header_direction,
                         type_names, module, body.blocks > 0);
        body.lone = !is(close.index + 1, "begin");
        a = close.index + 1;
        continue;
      }
    }
    // A case-generate's selector names no item, and each of its items after the ":" of its
    // choices (block labels were passed above) is a block of its own.
    if (w == "case" && a > h && is(a + 1, "(")) {
      const Found close = paired(a + 1, e, "(", ")");
      if (close.found) {
        a = close.index + 1;
        continue;
      }
    }
    // The default item may stand without its ":" (default begin ... end).
    if ((w == ":" || (w == "default" && !is(a + 1, ":"))) && a > h) {
      body.lone = !is(a + 1, "begin");
      ++a;
      continue;
    }
    // A function or task holds statements only, no module item: its body is stepped over
    // and, when it is closed, the module loses nothing of its structure. Its calls name it.
    if (w == "function" || w == "task") {
      const std::size_t header = sv_subprogram_name(a, e, module);
      // A prototype has no body: it ends with its header.
      if (sv_prototype(tokens, a)) {
        const std::size_t from =
            is(header, "(") ? std::min(paired(header, e, "(", ")").index, e) : header;
        const Found semicolon = find(from, e, ";");
        a = semicolon.found ? semicolon.index + 1 : e;
        continue;
      }
      const Found closer = find(a + 1, e, "end" + std::string(w));
      if (closer.found) {
        a = closer.index + 1;
        continue;
      }
    }
    // A let declaration (let max(a, b) = a > b ? a : b;) names an expression its uses
    // expand, as a function call names the function; its formals are its own.
    if (w == "let" && a > h && is_word(*this, a + 1)) {
      declare_name(module, a + 1, "function");
      const Found semicolon = find(a + 1, e, ";");
      a = semicolon.found ? semicolon.index + 1 : e;
      continue;
    }
    // A generic interface port (interface bus, interface.dev bus) is a port of an interface
    // type that only its connection names: read it as a port whose interface is not known,
    // as an interface port of a type that is not open is; it inherits no earlier direction.
    if (w == "interface" && a < h) {
      a = sv_declaration(a, e, declarations::Context::port_list, {}, type_names, module);
      header_direction.clear();
      continue;
    }
    // A virtual interface variable (virtual [interface] bus_if #(.W(8)) vif;) is declared
    // as a variable of its interface type is; the words before the type open nothing.
    if (w == "virtual" && a > h) {
      const std::size_t type = is(a + 1, "interface") ? a + 2 : a + 1;
      if (is_word(*this, type) && !identifiers::reserved(word(type), lexer::Language::sv)) {
        a = sv_declaration(type, e, declarations::Context::body, header_direction, type_names,
                           module, inner);
        continue;
      }
    }
    if (w == "task" || w == "class" || w == "function" || w == "interface") {
      partial(a, w);
      const Found closer = find(a + 1, e, "end" + std::string(w));
      a = closer.found ? closer.index + 1 : e;
      continue;
    }
    // A bind statement adds an instance to its target module, not to this one.
    if (w == "bind") {
      if (const std::optional<std::size_t> next = sv_bind(a, e)) {
        a = *next;
        continue;
      }
    }
    // Assertions of the module (assert property (...) else $error(...);) and the property
    // and sequence declarations they use are checks on the design, never part of it.
    if (w == "assert" || w == "assume" || w == "cover" || w == "restrict") {
      a = sv_assertion_item(a, e);
      continue;
    }
    // An interface's modports name its own signals with directions; they declare nothing
    // and drive nothing of their own.
    if (w == "modport") {
      const Found semicolon = find(a + 1, e, ";");
      a = semicolon.found ? semicolon.index + 1 : e;
      continue;
    }
    // A clocking block's items are sampling directions, no ports of the unit;
    // "default clocking cb;" only names one.
    if (w == "clocking" && !(is_word(*this, a + 1) && is(a + 2, ";"))) {
      const Found closer = find(a + 1, e, "endclocking");
      a = closer.found ? closer.index + 1 : e;
      continue;
    }
    // A user-defined primitive's table is its function, which no region shows.
    if (w == "table") {
      partial(a, w);
      const Found closer = find(a + 1, e, "endtable");
      a = closer.found ? closer.index + 1 : e;
      continue;
    }
    // A specify block's paths and timing checks, like coverage, are no part of the design's
    // structure.
    if (w == "property" || w == "sequence" || w == "specify" ||
        (w == "covergroup" && is_word(*this, a + 1))) {
      const Found closer = find(a + 1, e, w == "covergroup" ? "endgroup" : "end" + std::string(w));
      a = closer.found ? closer.index + 1 : e;
      continue;
    }
    // A final block is a procedure as an initial block is, run at the end of simulation.
    if (w == "always" || w == "always_ff" || w == "always_comb" || w == "always_latch" ||
        w == "initial" || w == "final") {
      a = sv_process(module, a, e);
      continue;
    }
    if (w == "assign") {
      a = sv_assign(module, a, e);
      continue;
    }
    // A gate primitive's instances are built into the language, no unit of the project, an
    // alias joins nets and a defparam sets an instance's parameter from outside: none is
    // drawn, so the module's structure is partial.
    if (a > h &&
        ((gate_primitive(w) &&
          (is(a + 1, "(") || is(a + 1, "#") ||
           (is_word(*this, a + 1) && (is(a + 2, "(") || is(a + 2, "["))))) ||
         ((w == "alias" || w == "defparam") && is_word(*this, a + 1)))) {
      partial(a, w);
      const Found semicolon = find(a, e, ";");
      a = semicolon.found ? semicolon.index + 1 : e;
      continue;
    }
    // A reserved word names no unit (default disable iff (...); reads like one).
    if (a > h && !(is_word(*this, a) && (is(a + 1, "#") || is_word(*this, a + 1)) &&
                   identifiers::reserved(w, lexer::Language::sv))) {
      if (const std::optional<std::size_t> next = instance_statement(module, a, e)) {
        a = *next;
        continue;
      }
      // An instance without a name (udp_inv (y, a);) is a user-defined primitive's: not
      // drawn, so the structure is partial. Elaboration tasks ($error(...);) are no such.
      if (is_word(*this, a) && w.front() != '$' && is(a + 1, "(") &&
          !identifiers::reserved(w, lexer::Language::sv)) {
        const Found close = paired(a + 1, e, "(", ")");
        if (close.found && (is(close.index + 1, ";") || is(close.index + 1, ","))) {
          partial(a, w);
          const Found semicolon = find(close.index + 1, e, ";");
          a = semicolon.found ? semicolon.index + 1 : e;
          continue;
        }
      }
      // A reserved word names no module: "end case (", "end if (" close a generate block
      // and open the next construct.
      if (is_word(*this, a) &&
          (is(a + 1, "#") || (is_word(*this, a + 1) && (is(a + 2, "(") || is(a + 2, "[")))) &&
          !identifiers::reserved(w, lexer::Language::sv)) {
        diagnostics.push_back(model::diagnostic(model::codes::instance_syntax,
                                                model::texts::instance_syntax, tokens[a].span));
        module.complete = false;
        ++body.incomplete;
        const Found semicolon = find(a, e, ";");
        a = semicolon.found ? semicolon.index + 1 : e;
        continue;
      }
    }
    ++a;
  }
}

}  // namespace hdl_engine::syntax
