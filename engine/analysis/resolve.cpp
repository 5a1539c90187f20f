// Region name resolution with the per-document semantic cache.
#include "engine/analysis/resolve.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "engine/analysis/names.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/names.hpp"
#include "engine/lexer/scan.hpp"
#include "engine/model/diagnostic.hpp"

namespace hdl_engine::analysis {
namespace {

// Fingerprint texts: every text is written with its length in front and every list with its
// count, so that no two different inputs give the same text and nothing needs escaping.
void put(std::string& out, std::string_view text) {
  json::append_u64(out, text.size());
  out += ':';
  out += text;
}

void put_optional(std::string& out, const std::optional<std::string>& text) {
  if (text)
    put(out, *text);
  else
    out += '-';
}

void count(std::string& out, std::size_t n) {
  out += '[';
  json::append_u64(out, n);
  out += ']';
}

// The module's part: its declarations (the entity's included) and its interface definition.
std::shared_ptr<const std::string> module_key(const model::Module& module) {
  std::string out;
  count(out, module.declarations.size());
  for (const model::Declaration& d : module.declarations) {
    put(out, d.name);
    put(out, d.kind);
    put_optional(out, d.direction);
    put_optional(out, d.width);
  }
  out += '|';
  out += module.interface ? json::to_string(module.interface->to_value()) : std::string("null");
  return std::make_shared<const std::string>(std::move(out));
}

// The region's part: its context and every assignment's texts, guards, case and delays.
std::string region_key(const model::Region& region) {
  std::size_t size = region.context.size() + 16;
  for (const model::Assignment& a : region.assignments) {
    size += a.target.size() + a.value.size() + 48;
    for (const std::string& g : a.guards) size += g.size() + 8;
  }
  std::string out;
  out.reserve(size);
  put(out, region.context);
  count(out, region.assignments.size());
  for (const model::Assignment& a : region.assignments) {
    put(out, a.target);
    put(out, a.value);
    count(out, a.guards.size());
    for (const std::string& g : a.guards) put(out, g);
    put_optional(out, a.case_selector);
    put_optional(out, a.case_value);
    count(out, a.delays.size());
    for (const model::ProceduralDelay& d : a.delays) put(out, d.value);
  }
  return out;
}

void sort_unique(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

void sort_unique(std::vector<std::string_view>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

bool contains(const std::vector<std::string_view>& sorted, std::string_view name) {
  return std::binary_search(sorted.begin(), sorted.end(), name);
}

// What every region of one module is resolved against, built once per module. The views
// point into the module's declarations and interface, which stay put while its regions are
// treated.
struct ModuleNames {
  std::vector<std::string_view> declared;  // declarations, ports and parameters
  std::vector<std::string_view> unread;    // parameters, constants and states: never reads
  std::shared_ptr<const std::string> key;

  explicit ModuleNames(const model::Module& module) : key(module_key(module)) {
    declared.reserve(module.declarations.size());
    for (const model::Declaration& d : module.declarations) {
      declared.push_back(d.name);
      if (d.kind == "constant" || d.kind == "state") unread.push_back(d.name);
    }
    if (module.interface) {
      for (const instances::Port& p : module.interface->ports) declared.push_back(p.name);
      for (const instances::Parameter& p : module.interface->parameters) {
        declared.push_back(p.name);
        unread.push_back(p.name);
      }
    }
    sort_unique(declared);
    sort_unique(unread);
  }
};

RegionSemantics compute(const model::Region& region, const ModuleNames& module,
                        lexer::Language language) {
  RegionSemantics entry;
  std::vector<std::string>& reads = entry.reads;
  std::vector<std::string>& writes = entry.writes;
  append_names(region.context, language, reads);
  for (const model::Assignment& a : region.assignments) {
    std::string t = target_name(a.target, language);
    append_names(a.value, language, reads);
    for (const model::ProceduralDelay& d : a.delays) append_names(d.value, language, reads);
    const std::size_t from = reads.size();
    append_names(a.target, language, reads);
    reads.erase(std::remove(reads.begin() + static_cast<std::ptrdiff_t>(from), reads.end(), t),
                reads.end());
    for (const std::string& g : a.guards) append_names(g, language, reads);
    if (a.case_selector) append_names(*a.case_selector, language, reads);
    if (a.case_value) append_names(*a.case_value, language, reads);
    if (!t.empty()) writes.push_back(std::move(t));
  }
  sort_unique(reads);
  sort_unique(writes);

  // Both lists are sorted, so one merge visits every used name once and in order.
  auto note = [&](const std::string& name) {
    if (!contains(module.declared, name)) entry.unresolved.push_back(name);
  };
  auto r = reads.begin();
  auto w = writes.begin();
  while (r != reads.end() || w != writes.end()) {
    if (w == writes.end() || (r != reads.end() && *r < *w)) {
      note(*r++);
    } else if (r == reads.end() || *w < *r) {
      note(*w++);
    } else {
      note(*r++);
      ++w;
    }
  }

  reads.erase(std::remove_if(reads.begin(), reads.end(),
                             [&](const std::string& name) { return contains(module.unread, name); }),
              reads.end());
  return entry;
}

void write_back(model::Region& region, const RegionSemantics& entry,
                std::vector<model::Diagnostic>& diagnostics) {
  region.reads = entry.reads;
  region.writes = entry.writes;
  for (const std::string& name : entry.unresolved) {
    std::string message;
    message.reserve(model::texts::unresolved_name.size() + name.size());
    message += model::texts::unresolved_name;
    message += name;
    diagnostics.push_back(
        model::diagnostic_owned(model::codes::unresolved_name, std::move(message), region.span));
  }
}

// Entity declarations for the architectures: per name, the index of the last entity.
std::map<std::string_view, std::size_t> entity_table(const std::vector<model::Module>& modules) {
  std::map<std::string_view, std::size_t> table;
  for (std::size_t i = 0; i < modules.size(); ++i)
    if (modules[i].kind == "entity") table.insert_or_assign(modules[i].name, i);
  return table;
}

}  // namespace

std::string RegionSemantics::fingerprint() const {
  std::string out = module_key ? *module_key : std::string();
  out += '|';
  out += key;
  return out;
}

std::string target_name(std::string_view target, lexer::Language language) {
  std::uint64_t position = 0;
  while (position < target.size()) {
    const lexer::Lexeme lexeme = lexer::scan(target, position, language);
    if (lexeme.kind != lexer::Kind::space && lexeme.kind != lexer::Kind::comment) {
      if (lexeme.kind == lexer::Kind::word)
        return lexer::identifier_key(target.substr(position, lexeme.end - position), language);
      break;
    }
    position = lexeme.end;
  }
  return std::string(lexer::trim_white_space(target));
}

Resolved resolve(model::SyntaxGraph graph, lexer::Language language, SemanticCache& cache) {
  SemanticCache previous = std::move(cache);
  cache.clear();
  std::uint64_t reused = 0;
  // Entities are never changed below (only architectures receive declarations), so their
  // indices stay good for the whole pass.
  const std::map<std::string_view, std::size_t> entities = entity_table(graph.modules);
  // Per module: the outcome of comparing an earlier run's module part with this module's.
  std::map<std::shared_ptr<const std::string>, bool> compared;

  for (std::size_t m = 0; m < graph.modules.size(); ++m) {
    model::Module& module = graph.modules[m];
    if (module.kind == "architecture") {
      const auto entity = entities.find(module.name);
      if (entity != entities.end()) {
        const std::vector<model::Declaration>& inherited =
            graph.modules[entity->second].declarations;
        module.declarations.insert(module.declarations.end(), inherited.begin(), inherited.end());
      }
    }
    const ModuleNames names(module);
    compared.clear();
    auto same_module = [&](const std::shared_ptr<const std::string>& earlier) {
      if (!earlier) return false;
      if (earlier == names.key) return true;
      const auto [at, fresh] = compared.try_emplace(earlier, false);
      if (fresh) at->second = *earlier == *names.key;
      return at->second;
    };

    for (model::Region& region : module.regions) {
      if (region.instance) continue;
      std::string key = region_key(region);
      const auto found = previous.find(region.id);
      if (found != previous.end() && found->second.key == key && same_module(found->second.module_key)) {
        SemanticCache::node_type node = previous.extract(found);
        node.mapped().module_key = names.key;
        write_back(region, node.mapped(), graph.diagnostics);
        ++reused;
        auto placed = cache.insert(std::move(node));
        if (!placed.inserted) placed.position->second = std::move(placed.node.mapped());
        continue;
      }
      RegionSemantics entry = compute(region, names, language);
      entry.module_key = names.key;
      entry.key = std::move(key);
      write_back(region, entry, graph.diagnostics);
      cache.insert_or_assign(region.id, std::move(entry));
    }
  }
  return Resolved{std::move(graph), reused};
}

}  // namespace hdl_engine::analysis
