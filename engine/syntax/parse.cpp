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

const model::SyntaxGraph& parse(std::span<const lexer::Token> tokens, std::string_view text,
                                lexer::Language language, RegionCache& cache) {
  // Reads the lexical diagnostics first.
  Parser parser(tokens, text, language);
  RegionCache previous = std::move(cache);
  parser.previous_cache = &previous;
  parser.next_cache.text.assign(text);
  parser.modules();
  parser.finish_cache();
  cache = std::move(parser.next_cache);
  cache.tokens = std::move(parser.tokens);
  model::SyntaxGraph& graph = cache.graph;
  graph.modules = std::move(parser.units);
  graph.diagnostics = std::move(parser.diagnostics);
  graph.reused_regions = parser.reused_regions;
  graph.parsed_regions = parser.parsed_regions;
  return graph;
}

void Parser::modules() {
  const bool vhdl = language == lexer::Language::vhdl;
  const std::size_t n = count();
  const std::size_t before = units.size();
  for (std::size_t i = 0; i < n;) {
    const std::string_view k = word(i);
    std::size_t name_at = i + 1;
    if (!vhdl && k == "module") {
      if (is(i + 1, "automatic") || is(i + 1, "static")) ++name_at;
    } else if (!(vhdl && (k == "entity" || k == "architecture") && !(i > 0 && is(i - 1, "end")))) {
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

    std::size_t e = n;
    bool ended = false;
    if (!vhdl) {
      const Found end = find(i + 1, n, "endmodule");
      e = end.index;
      ended = end.found;
    } else {
      const std::string_view unit_name = word(name_at);
      // Keys compare as the words do against texts that are their own keys.
      for (std::size_t j = i + 1; j < n; ++j) {
        if (word(j) != "end") continue;
        const std::string_view after = word(j + 1);
        if (j + 1 < n &&
            (after == k || after == ";" || (!unit_name.empty() && after == unit_name))) {
          e = j;
          ended = true;
          break;
        }
      }
    }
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
    if (vhdl)
      vhdl_body(module, i, e);
    else
      sv_body(module, i, e);
    settle(module.regions, region_buffer_);
    settle(module.declarations, declaration_buffer_);
    settle(module.declaration_groups, group_buffer_);
    if (k != "architecture") module.interface = instances::parse::definition(reader(), module);
    module.stamp = model::ReadStamp::fresh();
    remember_unit(module, i, e, c, first_diagnostic);
    units.push_back(std::move(module));
    i = c;
  }
  if (units.size() == before && !blank(text))
    diagnostics.push_back(model::warning(model::codes::no_module, model::texts::no_module,
                                         {0, static_cast<std::uint64_t>(text.size())}));
}

std::string Parser::numbered(std::string_view stem, const model::Module& module) {
  return std::string(stem) + " " + std::to_string(module.regions.size() + 1);
}

}  // namespace hdl_engine::syntax
