// Module structure views: region, expression and signal nodes with read, write and
// connection edges.
#include "engine/analysis/project.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "engine/analysis/spellings.hpp"
#include "engine/fsm/project.hpp"
#include "engine/lexer/names.hpp"
#include "engine/operations/operations.hpp"
#include "engine/region_names/region_names.hpp"

namespace hdl_engine::analysis {

namespace {

constexpr std::string_view kUnresolvedCode = "UNRESOLVED_NAME";
constexpr std::string_view kUnresolvedPrefix = "Unresolved signal or state: ";

// The names that resolution reported unresolved, by region span: a read is invalid only
// when its exact name was reported (not a longer name that ends with it).
class UnresolvedNames {
 public:
  explicit UnresolvedNames(const std::vector<model::Diagnostic>& diagnostics) {
    for (const model::Diagnostic& d : diagnostics) {
      if (d.code != kUnresolvedCode) continue;
      const std::string_view message = d.message;
      if (message.rfind(kUnresolvedPrefix, 0) != 0) continue;
      entries_.emplace_back(d.span.start, d.span.end, message.substr(kUnresolvedPrefix.size()));
    }
    std::sort(entries_.begin(), entries_.end());
  }

  bool contains(source::Span span, std::string_view name) const {
    return std::binary_search(entries_.begin(), entries_.end(),
                              Entry(span.start, span.end, name));
  }

 private:
  using Entry = std::tuple<std::uint64_t, std::uint64_t, std::string_view>;
  std::vector<Entry> entries_;
};

// Diagnostic spans by start, to tell whether any lies wholly inside a module.
class DiagnosticSpans {
 public:
  explicit DiagnosticSpans(const std::vector<model::Diagnostic>& diagnostics) {
    spans_.reserve(diagnostics.size());
    for (const model::Diagnostic& d : diagnostics) spans_.push_back(d.span);
    std::sort(spans_.begin(), spans_.end(), [](const source::Span& a, const source::Span& b) {
      return a.start < b.start;
    });
  }

  // Modules do not overlap, so the scans over all modules visit each span about once.
  bool any_inside(source::Span outer) const {
    auto it = std::partition_point(spans_.begin(), spans_.end(), [&](const source::Span& s) {
      return s.start < outer.start;
    });
    for (; it != spans_.end() && it->start <= outer.end; ++it)
      if (it->end <= outer.end) return true;
    return false;
  }

 private:
  std::vector<source::Span> spans_;
};

enum class Pass { input, output };

bool in_pass(std::string_view direction, Pass pass) {
  if (pass == Pass::input)
    return direction == "input" || direction == "inout" || direction == "in";
  return direction == "output" || direction == "buffer" || direction == "inout" ||
         direction == "out";
}

std::string_view pass_word(Pass pass) { return pass == Pass::output ? "true" : "false"; }

class ModuleProjection {
 public:
  ModuleProjection(const model::Module& module, lexer::Language language,
                   const std::vector<lexer::Token>& tokens, const UnresolvedNames& unresolved)
      : module_(module),
        language_(language),
        tokens_(tokens),
        unresolved_(unresolved),
        signal_prefix_("signal:" + std::to_string(module.id) + ":") {}

  model::Graphic build(bool complete_diagnostics) {
    const operations::ModuleScope scope(module_, tokens_, language_);
    std::vector<model::ViewNode> nodes;
    nodes.reserve(module_.regions.size());
    bool regions_complete = true;
    for (const model::Region& region : module_.regions) {
      regions_complete = regions_complete && region.complete;
      add_region(region, scope, nodes);
    }
    for (const model::Declaration& d : module_.declarations)
      if (d.kind == "variable" || d.kind == "signal" || d.kind == "port") insert(d.name, d.span);
    if (module_.interface)
      for (const instances::Port& port : module_.interface->ports) insert(port.name, module_.span);
    add_signal_nodes(nodes);

    model::Graphic view;
    view.spellings = source_spellings(module_, language_, tokens_);
    view.id = "module:" + std::to_string(module_.id);
    view.title = module_.display_name();
    view.kind = "structure";
    view.span = module_.span;
    view.nodes = std::move(nodes);
    view.edges = std::move(edges_);
    view.complete = module_.complete && regions_complete && complete_diagnostics;
    return view;
  }

 private:
  std::string signal_id(std::string_view name) const {
    std::string id;
    id.reserve(signal_prefix_.size() + name.size());
    id += signal_prefix_;
    id += name;
    return id;
  }

  // A name keeps the span of its first insertion.
  void insert(std::string_view name, source::Span span) { signals_.emplace(name, span); }

  model::Edge edge(std::string id, std::string from, std::string to, std::string label,
                   source::Span span, bool valid) {
    model::Edge e;
    e.id = std::move(id);
    e.from = std::move(from);
    e.to = std::move(to);
    e.label = std::move(label);
    e.span = span;
    e.valid = valid;
    return e;
  }

  void add_region(const model::Region& region, const operations::ModuleScope& scope,
                  std::vector<model::ViewNode>& nodes) {
    const std::string rid = std::to_string(region.id);
    model::ViewNode node;
    node.id = "region:" + rid;
    node.label = region.name;
    node.span = region.span;
    if (region.instance) {
      node.kind = "instance";
      node.instance = region.instance->view;
    } else {
      node.kind = "region";
      node.display_name = region_names::describe(region, tokens_, language_);
      node.name_source = region_names::automatic(region) ? "automatic" : "hdl";
      node.operation = scope.project(region);
    }
    const std::string region_node = node.id;
    nodes.push_back(std::move(node));

    for (const std::string& name : region.reads) insert(name, region.span);
    for (const std::string& name : region.writes) insert(name, region.span);

    if (!region.instance) {
      for (const std::string& name : region.reads)
        edges_.push_back(edge("read:" + rid + ":" + name, signal_id(name), region_node, name,
                              region.span, !unresolved_.contains(region.span, name)));
      for (const std::string& name : region.writes)
        edges_.push_back(edge("write:" + rid + ":" + name, region_node, signal_id(name), name,
                              region.span, region.complete));
      return;
    }
    if (!region.instance->view) return;
    const instances::InstanceView& view = *region.instance->view;
    const lexer::Language pin_language =
        view.definition ? view.definition->language : lexer::Language::sv;
    for (const instances::Pin& pin : view.pins)
      add_pin(pin, pin_language, region, rid, region_node, nodes);
  }

  void add_pin(const instances::Pin& pin, lexer::Language pin_language,
               const model::Region& region, const std::string& rid,
               const std::string& region_node, std::vector<model::ViewNode>& nodes) {
    const bool expression =
        pin.connected &&
        (pin.signals.size() != 1 ||
         !lexer::same_identifier(lexer::trim_white_space(pin.value), pin.signals[0],
                                 pin_language));
    std::string expression_node;
    if (expression) {
      model::ViewNode node;
      node.id = "expression:" + rid + ":" + pin.name;
      node.label = pin.value;
      node.kind = "expression";
      node.span = pin.span;
      expression_node = node.id;
      nodes.push_back(std::move(node));
      for (Pass pass : {Pass::input, Pass::output}) {
        if (!in_pass(pin.direction, pass)) continue;
        std::string id = expression_node + ":" + std::string(pass_word(pass));
        if (pass == Pass::output) {
          model::Edge e = edge(std::move(id), region_node, expression_node, pin.name, pin.span,
                               pin.valid);
          e.from_port = pin.name;
          edges_.push_back(std::move(e));
        } else {
          model::Edge e = edge(std::move(id), expression_node, region_node, pin.name, pin.span,
                               pin.valid);
          e.to_port = pin.name;
          edges_.push_back(std::move(e));
        }
      }
    }
    const std::string& near = expression ? expression_node : region_node;
    for (const std::string& signal : pin.signals) {
      for (Pass pass : {Pass::input, Pass::output}) {
        if (!in_pass(pin.direction, pass)) continue;
        // Every edge needs both its ends: a signal connected only here still gets its node.
        insert(signal, region.span);
        std::string id = "instance:" + rid + ":" + pin.name + ":" + signal + ":" +
                         std::string(pass_word(pass));
        const bool out = pass == Pass::output;
        model::Edge e = edge(std::move(id), out ? near : signal_id(signal),
                             out ? signal_id(signal) : near, signal, region.span, pin.valid);
        if (!expression) (out ? e.from_port : e.to_port) = pin.name;
        edges_.push_back(std::move(e));
      }
    }
  }

  source::Span token_span(std::string_view name, source::Span recorded) const {
    auto it = std::partition_point(tokens_.begin(), tokens_.end(), [&](const lexer::Token& t) {
      return t.span.start < recorded.start;
    });
    for (; it != tokens_.end() && it->span.end <= recorded.end; ++it)
      if (it->kind == lexer::Kind::word && it->is(name, language_)) return it->span;
    return recorded;
  }

  void add_signal_nodes(std::vector<model::ViewNode>& nodes) {
    std::unordered_map<std::string_view, const model::Declaration*> declarations;
    declarations.reserve(module_.declarations.size());
    for (const model::Declaration& d : module_.declarations) declarations.emplace(d.name, &d);
    std::unordered_map<std::string_view, const instances::Port*> ports;
    if (module_.interface)
      for (const instances::Port& port : module_.interface->ports) ports.emplace(port.name, &port);

    nodes.reserve(nodes.size() + signals_.size());
    for (const auto& [name, recorded] : signals_) {
      model::ViewNode node;
      node.id = signal_id(name);
      node.label = std::string(name);
      if (auto d = declarations.find(name); d != declarations.end()) {
        node.kind = d->second->direction.value_or("signal");
        node.span = d->second->span;
      } else {
        auto p = ports.find(name);
        node.kind = p != ports.end() && !p->second->direction.empty() ? p->second->direction
                                                                      : "signal";
        node.span = token_span(name, recorded);
      }
      nodes.push_back(std::move(node));
    }
  }

  const model::Module& module_;
  lexer::Language language_;
  const std::vector<lexer::Token>& tokens_;
  const UnresolvedNames& unresolved_;
  const std::string signal_prefix_;
  std::map<std::string_view, source::Span> signals_;
  std::vector<model::Edge> edges_;
};

}  // namespace

std::vector<model::Graphic> project(const model::SyntaxGraph& graph, lexer::Language language,
                                    const std::vector<lexer::Token>& tokens,
                                    std::vector<model::Diagnostic>& diagnostics) {
  const UnresolvedNames unresolved(graph.diagnostics);
  const DiagnosticSpans spans(graph.diagnostics);
  std::vector<model::Graphic> views;
  views.reserve(graph.modules.size());
  for (const model::Module& module : graph.modules) {
    ModuleProjection projection(module, language, tokens, unresolved);
    views.push_back(projection.build(!spans.any_inside(module.span)));
    std::vector<model::Graphic> machines = fsm::project(module, language, tokens, diagnostics);
    for (model::Graphic& machine : machines) views.push_back(std::move(machine));
  }
  return views;
}

}  // namespace hdl_engine::analysis
