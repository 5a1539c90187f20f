// Bundle records around the units of a generated design, for the benchmarks that measure
// bundles: each scope's record defines bundles of its declared names and ports, each with a
// stored layout and route in the scope's main view.
#pragma once

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "bench/designs.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/lexer/names.hpp"
#include "engine/syntax/parse.hpp"
#include "engine/syntax/region_cache.hpp"

namespace hdl_bench {

struct Bundled {
  std::string text;
  std::size_t scopes = 0;
  std::size_t bundles = 0;
};

// Up to `scopes` units, spread evenly over those that declare or take a name, get a record of
// `per_scope` bundles of up to four members each (an architecture counts its entity's ports).
inline Bundled records_around(const std::string& design, hdl_engine::lexer::Language language,
                            std::size_t scopes, int per_scope = 10) {
  using hdl_engine::lexer::Language;
  const bool vhdl = language == Language::vhdl;
  const hdl_engine::lexer::TokenList tokens = hdl_engine::lexer::lex(design, language);
  hdl_engine::syntax::RegionCache cache;
  const auto& modules = hdl_engine::syntax::parse(tokens, language, cache).modules;

  struct Scope {
    hdl_engine::source::Span span;
    std::vector<std::string> names;
  };
  // The entity of the same name before an architecture.
  const auto entity_of = [&](const auto& architecture) -> const hdl_engine::model::Module* {
    const hdl_engine::model::Module* found = nullptr;
    for (const auto& module : modules)
      if (module.kind == "entity" && module.interface &&
          hdl_engine::lexer::same_identifier(module.name, architecture.name, language))
        found = &module;
    return found;
  };
  std::vector<Scope> candidates;
  for (const auto& module : modules) {
    Scope scope{module.span, {}};
    std::set<std::string> keys;
    auto add = [&](const std::string& name) {
      if (keys.insert(hdl_engine::lexer::identifier_key(name, language)).second)
        scope.names.push_back(name);
    };
    if (module.interface)
      for (const auto& port : module.interface->ports) add(port.name);
    if (const auto* entity = module.kind == "architecture" ? entity_of(module) : nullptr)
      for (const auto& port : entity->interface->ports) add(port.name);
    for (const auto& declaration : module.declarations)
      if (declaration.kind != "state") add(declaration.name);
    if (!scope.names.empty()) candidates.push_back(std::move(scope));
  }
  std::vector<const Scope*> chosen;
  const std::size_t take = std::min(scopes, candidates.size());
  for (std::size_t i = 0; i < take; ++i) chosen.push_back(&candidates[i * candidates.size() / take]);

  Bundled out{design, chosen.size(), 0};
  for (std::size_t s = chosen.size(); s-- > 0;) {
    const Scope& scope = *chosen[s];
    const std::string id = "scope_" + std::to_string(s);
    std::string bundles;
    for (int b = 0; b < per_scope; ++b) {
      const std::string bundle = "b" + std::to_string(b);
      std::string members;
      for (std::size_t m = 0; m < std::min<std::size_t>(4, scope.names.size()); ++m) {
        const std::string& name = scope.names[(b + m) % scope.names.size()];
        members += std::string(m ? "," : "") + R"({"member_id":"m)" + std::to_string(m) +
                   R"(","name":"M)" + std::to_string(m) + R"(","signal":")" + name + R"("})";
      }
      bundles += std::string(b ? "," : "") + R"({"id":")" + bundle + R"(","name":"bundle )" +
                 std::to_string(b) + R"(","members":[)" + members +
                 R"(],"views":{"structure":{"x":)" + std::to_string(10 * b) +
                 R"(,"y":20,"routes":{"t":{"signal":"bundle:)" + bundle +
                 R"(","points":[[0,0],[40,0]]}}}}})";
      ++out.bundles;
    }
    const std::string record = R"({"version":1,"id":")" + id +
                               R"(","target":"module","views":{},"bundles":[)" + bundles + "]}";
    out.text.insert(scope.span.end, vhdl ? "\n-- @vorlen.end " + id + "\n"
                                         : "\n/* @vorlen.end " + id + " */\n");
    out.text.insert(scope.span.start, vhdl ? "-- @vorlen.begin " + record + "\n"
                                           : "/* @vorlen.begin " + record + " */\n");
  }
  return out;
}

// A design of the shape whose text with the records is about `bytes` long.
inline Bundled with_bundles(hdl_engine::lexer::Language language, Shape shape, std::size_t bytes,
                            std::size_t scopes, int per_scope = 10) {
  const std::size_t added = records_around(design(language, shape, bytes), language, scopes,
                                           per_scope).text.size() - design(language, shape, bytes).size();
  return records_around(design(language, shape, bytes > 2 * added ? bytes - added : bytes / 2),
                        language, scopes, per_scope);
}

}  // namespace hdl_bench
