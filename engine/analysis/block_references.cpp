// References into named generate blocks, and implicit nets: warned about, never errors.
#include "engine/analysis/block_references.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/lexer/lexer.hpp"
#include "engine/lexer/names.hpp"
#include "engine/model/diagnostic.hpp"

namespace hdl_engine::analysis {
namespace {

// The names of a unit that label one of its blocks (begin : name, or name : begin) and are
// read as a scope (name.x, name[i].x) somewhere in it. Read in one pass, so that a unit with
// many unresolved names is not walked once for each of them.
class BlockNames {
 public:
  BlockNames(const lexer::TokenList& tokens, const model::Module& module) {
    lexer::SignificantRange range(tokens, module.span.start, module.span.end);
    for (std::size_t i = 0; i + 1 < range.size(); ++i) {
      const std::string_view text = range[i].text();
      const std::string_view next = range[i + 1].text();
      if (next == "." || next == "[") scopes_.insert(text);
      if ((i + 2 < range.size() && next == ":" && range[i + 2].text() == "begin") ||
          (i >= 2 && range[i - 1].text() == ":" && range[i - 2].text() == "begin"))
        labels_.insert(text);
    }
  }
  bool contains(std::string_view name) const {
    return labels_.contains(name) && scopes_.contains(name);
  }
  // Followed by . or [ somewhere: a net of the default type is a scalar, with neither.
  bool scoped(std::string_view name) const { return scopes_.contains(name); }

 private:
  // Views into the document's text, which outlives this reader.
  std::unordered_set<std::string_view> labels_, scopes_;
};

// SystemVerilog nets declared implicitly (of the default net type): the single names that a
// continuous assignment targets or an instance port is connected to, where nothing declares
// them; an actual of an interface port is none, as a net is no interface. Sorted keys.
// Read after the instances are resolved, whose pins say which ports are interfaces.
std::vector<std::string> implicit_nets(const model::Module& module, lexer::Language language) {
  std::vector<std::string> out;
  const auto add = [&](const std::string& text) {
    if (lexer::is_single_word(text, language))
      out.push_back(lexer::identifier_key(lexer::expression_key(text, language), language));
  };
  for (const model::Region& region : module.regions) {
    if (region.kind == "assignment")
      for (const model::Assignment& assignment : region.assignments) add(assignment.target);
    if (!region.instance) continue;
    const std::optional<instances::InstanceView>& view = region.instance->view;
    for (const instances::Association& a : region.instance->connections) {
      if (a.implicit || (a.name && *a.name == "*")) continue;
      if (view && std::any_of(view->pins.begin(), view->pins.end(),
                              [&](const instances::Pin& pin) {
                                return pin.direction == "interface" && pin.value == a.value;
                              }))
        continue;
      add(a.value);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

void settle_block_references(model::SyntaxGraph& graph, const lexer::TokenList& tokens,
                             lexer::Language language) {
  if (language != lexer::Language::sv) return;
  const std::string_view prefix = model::texts::unresolved_name;
  // Each unit's names, read when the first of its diagnostics asks.
  std::vector<std::optional<BlockNames>> names(graph.modules.size());
  std::vector<std::optional<std::vector<std::string>>> nets(graph.modules.size());
  for (model::Diagnostic& diagnostic : graph.diagnostics) {
    if (diagnostic.code != model::codes::unresolved_name || diagnostic.severity != "error" ||
        !diagnostic.message.starts_with(prefix))
      continue;
    const std::string_view name = std::string_view(diagnostic.message).substr(prefix.size());
    for (std::size_t m = 0; m < graph.modules.size(); ++m) {
      const model::Module& module = graph.modules[m];
      if (!(module.span.start <= diagnostic.span.start && diagnostic.span.end <= module.span.end))
        continue;
      if (!names[m]) names[m].emplace(tokens, module);
      if (!nets[m]) nets[m] = implicit_nets(module, language);
      if (names[m]->contains(name) ||
          (!names[m]->scoped(name) &&
           std::binary_search(nets[m]->begin(), nets[m]->end(), name)))
        diagnostic.severity = "warning";
      break;
    }
  }
}

}  // namespace hdl_engine::analysis
