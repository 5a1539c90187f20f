// The outline pass: lexical diagnostics, then the unit loop over modules, entities, architectures.
#include "engine/syntax/parse.hpp"

#include <algorithm>
#include <utility>

#include "engine/instances/interface.hpp"
#include "engine/syntax/parser.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine::syntax {
namespace {

bool blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (!unicode::is_white_space(unicode::decode_utf8(text, i))) return false;
  return true;
}

}  // namespace

const model::SyntaxGraph& parse(const lexer::TokenList& tokens, lexer::Language language,
                                RegionCache& cache) {
  // Reads the lexical diagnostics first.
  // The storage of the parse before the last one.
  ParseRoom room = std::move(cache.room);
  Parser parser(tokens, language, &cache, std::move(room));
  RegionCache previous = std::move(cache);
  parser.previous_cache = &previous;
  parser.line_up();
  // About one mark in ten tokens; a previous parse knows better.
  parser.next_cache.marks.reserve(previous.marks.empty() ? parser.count() / 8 + 16
                                                         : previous.marks.size() + 64);
  // Units are large to move: the previous parse's count gives their room at once.
  parser.units.reserve(previous.graph.modules.size());
  parser.next_cache.units.reserve(previous.units.size());
  parser.next_cache.list = tokens;
  parser.next_cache.text = parser.next_cache.list.text();
  parser.modules();
  parser.finish_cache();
  cache = std::move(parser.next_cache);
  cache.tokens = std::move(parser.tokens);
  model::SyntaxGraph& graph = cache.graph;
  graph.modules = std::move(parser.units);
  graph.diagnostics = std::move(parser.diagnostics);
  graph.reused_regions = parser.reused_regions;
  graph.parsed_regions = parser.parsed_regions;
  // What the previous parse and this parser no longer read, for the next parse to write into.
  cache.room.tokens = previous.tokens.release();
  parser.release_keys(cache.room);
  return graph;
}

void Parser::modules() {
  const bool vhdl = language == lexer::Language::vhdl;
  const std::size_t n = count();
  const std::size_t before = units.size();
  for (std::size_t i = 0; i < n;) {
    const std::string_view k = word(i);
    std::size_t name_at = i + 1;
    // A bind statement outside every unit (in a file of checks) adds its instance to the
    // unit it names.
    if (!vhdl && k == "bind") {
      if (const std::optional<std::size_t> next = sv_bind(i, n)) {
        i = std::max(*next, i + 1);
        continue;
      }
    }
    // A program is a unit of test code, read as a module is; a user-defined primitive is a
    // unit its instances resolve to, its ports read as a Verilog-1995 module's.
    if (!vhdl && (k == "module" || k == "macromodule" || k == "program" || k == "primitive" ||
                  k == "checker")) {
      if (is(i + 1, "automatic") || is(i + 1, "static")) ++name_at;
    } else if (!vhdl && k == "package") {
      // package p; ... endpackage
    } else if (!vhdl && k == "interface") {
      // interface bus #(...) (...); ... endinterface, and neither an interface class nor a
      // virtual interface a class declares.
      if (!(at(i + 1) && at(i + 1)->kind == lexer::Kind::word && !is(i + 1, "class") &&
            !(i > 0 && is(i - 1, "virtual")))) {
        ++i;
        continue;
      }
      if (is(i + 1, "automatic") || is(i + 1, "static")) ++name_at;
    } else if (vhdl && k == "package" && !(i > 0 && is(i - 1, "end"))) {
      // A package declaration; neither its body nor an instantiation of a generic package.
      if (!(at(i + 1) && at(i + 1)->kind == lexer::Kind::word && !key_is(i + 1, "body") &&
            key_is(i + 2, "is") && !key_is(i + 3, "new"))) {
        ++i;
        continue;
      }
    } else if (!(vhdl && (k == "entity" || k == "architecture") && !(i > 0 && is(i - 1, "end")) &&
                 // A configuration's binding (for all : c use entity work.e(rtl);) names one.
                 !(k == "entity" && i > 0 && is(i - 1, "use")))) {
      ++i;
      continue;
    }

    model::Module module;
    module.id = tokens[i].id;
    module.kind = std::string(k);
    module.name = word(name_at);
    bool architecture_named = true;
    if (k == "architecture") {
      const lexer::Token* own = at(name_at);
      if (own != nullptr && own->kind == lexer::Kind::word && !is(name_at, "of"))
        module.architecture = model::ArchitectureName{std::string(own->text()), own->span};
      else
        architecture_named = false;
      const Found of = find(i + 1, std::min(i + 8, n), "of");
      if (of.found) module.name = word(of.index + 1);
    }
    if (module.name.empty()) module.name = "(incomplete module)";

    const std::size_t e = find_unit_end(i, name_at, k, vhdl ? word(name_at) : std::string_view());
    const bool ended = e < n;
    std::size_t c = std::min(e + 1, n);
    bool closed = true;
    if (vhdl) {
      const Found semicolon = find(e + 1, std::min(e + 4, n), ";");
      closed = semicolon.found;
      if (semicolon.found) c = semicolon.index + 1;
    }
    if (take_unit(i, e, c)) {
      i = c;
      continue;
    }
    const std::size_t first_diagnostic = diagnostics.size();
    module.span = span(i, c);
    module.complete = ended && architecture_named && (!vhdl || closed);
    // The keyword may be the last token: its own span then stands for the missing name.
    if (!architecture_named)
      diagnostics.push_back(model::diagnostic(model::codes::syntax_architecture_name,
                                              model::texts::syntax_architecture_name,
                                              span(i, i + 2)));
    if (!ended)
      diagnostics.push_back(model::diagnostic(model::codes::syntax_module_end,
                                              model::texts::syntax_module_end, module.span));
    grow_in(module.regions, region_buffer_);
    grow_in(module.declarations, declaration_buffer_);
    grow_in(module.declaration_groups, group_buffer_);
    const bool spliced = splice(module, i, e, c);
    if (!spliced) read_body(module, i, e);
    settle(module.regions, region_buffer_);
    settle(module.declarations, declaration_buffer_);
    settle(module.declaration_groups, group_buffer_);
    if (!spliced) {
      if (k != "architecture") build_interface(module, i);
      module.stamp = model::ReadStamp::fresh();
    }
    remember_unit(module, i, e, c, first_diagnostic);
    units.push_back(std::move(module));
    i = c;
  }
  // A header of definitions and guards opens no unit and lacks none.
  if (units.size() == before && !blank(text) && !directives_only())
    diagnostics.push_back(model::warning(model::codes::no_module, model::texts::no_module,
                                         {0, static_cast<std::uint64_t>(text.size())}));
}

bool Parser::unit_follows(std::size_t index) const {
  if (index >= count()) return true;
  const std::string_view next = key(index);
  for (std::string_view start :
       {"entity", "architecture", "package", "configuration", "context", "library", "use"})
    if (next == start) return true;
  return false;
}

bool Parser::use_clause_part(std::size_t index) const {
  const lexer::Token& token = tokens[index];
  if (token.kind == lexer::Kind::word) return key(index) != "use" && key(index) != "end";
  return key(index) == "." || key(index) == ",";
}

std::optional<std::size_t> Parser::package_end(std::size_t index) const {
  const std::size_t n = count();
  const bool body = index + 1 < n && key(index + 1) == "body";
  const std::size_t name_at = index + (body ? 2 : 1);
  if (name_at >= n || tokens[name_at].kind != lexer::Kind::word) return std::nullopt;
  const std::string_view name = key(name_at);
  // package p is new lib.g generic map (...);
  if (!body && name_at + 2 < n && key(name_at + 1) == "is" && key(name_at + 2) == "new") {
    for (std::size_t j = name_at + 3; j < n; ++j)
      if (key(j) == ";") return j + 1;
    return std::nullopt;
  }
  // A declaration ends at its first "end" followed by "package", its name or ";". A body's
  // subprograms end bare too: there "end package", its name, or a bare "end;" that a design
  // unit (after its context clause) or the end of the text follows end it.
  for (std::size_t j = name_at + 1; j + 1 < n; ++j) {
    // No declarative part holds these after a ";": the next unit has begun, and a package
    // left open ends nowhere (nor is the rest of the text searched for every such package).
    if (key(j) == ";" && j + 1 < n)
      for (std::string_view start :
           {"entity", "architecture", "configuration", "context", "library"})
        if (key(j + 1) == start) return std::nullopt;
    if (key(j) != "end") continue;
    const std::string_view after = key(j + 1);
    if (body && after == ";") {
      std::size_t p = j + 2;
      while (p < n && key(p) == "use") {
        std::size_t q = p + 1;
        while (q < n && use_clause_part(q)) ++q;
        if (q >= n || key(q) != ";") break;
        p = q + 1;
      }
      if (unit_follows(p)) return j + 2;
      continue;
    }
    if (after != "package" && after != name && after != ";") continue;
    for (std::size_t q = j + 1; q < n && q <= j + 4; ++q)
      if (key(q) == ";") return q + 1;
    return std::nullopt;
  }
  return std::nullopt;
}

bool Parser::bare_end_closes(std::size_t after) const {
  const std::size_t n = count();
  std::size_t p = after;
  while (p < n) {
    if (key(p) == "use") {
      std::size_t q = p + 1;
      while (q < n && use_clause_part(q)) ++q;
      // An unfinished clause (being typed) keeps the reading of a context clause.
      if (q >= n || key(q) != ";") return true;
      p = q + 1;
    } else if (key(p) == "package") {
      // A VHDL-2008 package (or package instance) is declared in a declarative part as it
      // is written as a design unit: what follows it tells the two apart.
      package_lookahead_ = true;
      const std::optional<std::size_t> past = package_end(p);
      if (!past) return true;
      p = *past;
    } else {
      break;
    }
  }
  if (p == after) return unit_follows(p);
  // Use clauses and packages also stand in a declarative part after a subprogram's "end;":
  // there a declaration, "begin" or "end" follows them, never a design unit.
  if (p >= n) return true;
  const std::string_view next = key(p);
  for (std::string_view item :
       {"signal", "constant", "variable", "shared", "type", "subtype", "function", "procedure",
        "pure", "impure", "component", "attribute", "alias", "file", "group", "disconnect",
        "for", "begin", "end"})
    if (next == item) return false;
  return true;
}

std::size_t Parser::unit_end(std::size_t from, std::size_t to, std::string_view k,
                             std::string_view unit_name) const {
  const std::size_t n = count();
  to = std::min(to, n);
  if (language == lexer::Language::sv) {
    const std::string_view closer = k == "package"     ? "endpackage"
                                    : k == "interface" ? "endinterface"
                                    : k == "program"   ? "endprogram"
                                    : k == "primitive" ? "endprimitive"
                                    : k == "checker"   ? "endchecker"
                                                       : "endmodule";
    for (std::size_t j = from; j < to; ++j)
      if (tokens[j].is(closer, language)) return j;
    return to;
  }
  // Keys compare as the words do against texts that are their own keys.
  for (std::size_t j = from; j < to; ++j) {
    if (key(j) != "end" || j + 1 >= n) continue;
    const std::string_view after = key(j + 1);
    if (after == k || (!unit_name.empty() && after == unit_name)) return j;
    // A bare "end;" also ends a subprogram body (function f return bit is begin ... end;) or
    // an alternative of a generate: it ends the unit only where a design unit or the text
    // follows.
    if (after == ";" && bare_end_closes(j + 2)) return j;
  }
  return to;
}

std::size_t Parser::use_run_start(std::size_t front, std::size_t floor) const {
  // The bare "end;" whose use clauses run up to front: the tokens back to it are use clauses
  // and the start of one, each clause's ";" followed by "use".
  for (std::size_t b = front; b > floor;) {
    --b;
    const std::string_view k = key(b);
    if (k == "end") return b + 1 < front && key(b + 1) == ";" ? b : front;
    if (k == ";") {
      if (b + 1 < front && key(b + 1) != "use") return front;
    } else if (k == "use") {
      if (b == 0 || key(b - 1) != ";") return front;
    } else if (!use_clause_part(b)) {
      return front;
    }
  }
  return front;
}

std::size_t Parser::find_unit_end(std::size_t keyword, std::size_t name_at, std::string_view k,
                                  std::string_view unit_name) const {
  const std::size_t n = count();
  const CachedUnit* unit = anchored_unit(keyword);
  package_lookahead_ = false;
  // Each place j is decided by the tokens j to j + 2, and by the use clauses from j + 2 on
  // with the token after them, the keyword and the name; a place followed by a package, by
  // every token up to the package's end and the one after it: such a unit is searched whole.
  if (unit == nullptr || name_at >= front_ || unit->package_lookahead) {
    if (unit != nullptr && keyword >= suffix_from()) {
      package_lookahead_ = unit->package_lookahead;
      return keyword + unit->end;
    }
    return unit_end(keyword + 1, n, k, unit_name);
  }
  const std::size_t old_end = keyword + unit->end;
  // Before from the places are decided by the old tokens, which found the end there or
  // nowhere before old_end.
  std::size_t from = std::max(keyword + 1, front_ < 2 ? std::size_t{0} : front_ - 2);
  if (language == lexer::Language::vhdl) from = std::min(from, use_run_start(front_, keyword + 1));
  if (old_end < from) return old_end;
  const std::size_t found = unit_end(from, suffix_from(), k, unit_name);
  if (found < suffix_from()) return found;
  // From suffix_from() on the places are the old ones moved: the old search found the end
  // there (or none) unless it had found it earlier.
  const std::size_t old_suffix = old_count_ - back_;
  if (old_end >= old_suffix) return old_end - old_suffix + suffix_from();
  return unit_end(suffix_from(), n, k, unit_name);
}

std::string Parser::numbered(std::string_view stem, const model::Module& module) {
  return std::string(stem) + " " + std::to_string(module.regions.size() + 1);
}

}  // namespace hdl_engine::syntax
