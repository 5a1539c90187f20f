// The view memo: structure views taken over from the last projection, region by region. A
// region whose text, records and resolution results are unchanged keeps its nodes and edges
// (moved with the text); the others are built again, and the signal nodes follow the names
// the regions now use. Anything the whole module's view depends on falls back to a build.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/analysis/entities.hpp"
#include "engine/analysis/inner_scopes.hpp"
#include "engine/analysis/machine_reuse.hpp"
#include "engine/analysis/module_view.hpp"
#include "engine/analysis/project.hpp"
#include "engine/analysis/view_keys.hpp"
#include "engine/fsm/encoding/macros.hpp"
#include "engine/lexer/names.hpp"
#include "engine/operations/operations.hpp"

namespace hdl_engine::analysis {
namespace {

using module_view::kNone;

using view_keys::declarations_stamp;
using view_keys::same_declarations_key;
using view_keys::same_entity_key;
using view_keys::same_module_key;
using view_keys::Window;

// The module's text; none when its span does not lie in the text.
std::optional<std::string_view> module_text(const model::Module& module, std::string_view text) {
  if (module.span.end < module.span.start || module.span.end > text.size()) return std::nullopt;
  return text.substr(module.span.start, module.span.end - module.span.start);
}

bool outside(source::Span span, source::Span outer) {
  return span.end <= outer.start || span.start >= outer.end;
}

void shift(source::Span& span, std::uint64_t delta) {
  span.start += delta;
  span.end += delta;
}

void shift(std::vector<operations::Conversion>& conversions, std::uint64_t delta) {
  for (operations::Conversion& c : conversions) shift(c.span, delta);
}

void shift(model::ViewNode& node, std::uint64_t delta) {
  shift(node.span, delta);
  if (!node.operation) return;
  shift(node.operation->span, delta);
  shift(node.operation->conversions, delta);
  for (operations::Operand& operand : node.operation->operands) {
    shift(operand.span, delta);
    shift(operand.conversions, delta);
  }
}

void shift(model::Edge& edge, std::uint64_t delta) {
  shift(edge.span, delta);
  if (edge.edit_span) shift(*edge.edit_span, delta);
}

const instances::InstanceView* view_of(const model::Region& region) {
  return region.instance && region.instance->view ? &*region.instance->view : nullptr;
}

const instances::InstanceView* view_of(const model::ViewNode& node) {
  return node.instance ? &*node.instance : nullptr;
}

// Whether the pins give the same nodes and edges, the new ones `delta` further on.
bool same_pins(const instances::InstanceView* before, const instances::InstanceView* after,
               std::uint64_t delta) {
  if (!before || !after) return !before && !after;
  if (module_view::pin_language(*before) != module_view::pin_language(*after)) return false;
  if (before->pins.size() != after->pins.size()) return false;
  for (std::size_t i = 0; i < before->pins.size(); ++i) {
    const instances::Pin& a = before->pins[i];
    const instances::Pin& b = after->pins[i];
    if (a.name != b.name || a.direction != b.direction || a.value != b.value ||
        a.signals != b.signals || a.connected != b.connected || a.valid != b.valid ||
        a.span.start + delta != b.span.start || a.span.end + delta != b.span.end)
      return false;
  }
  return true;
}

// The names a region gives the signal table, sorted, each once.
std::vector<std::string_view> signal_names(const model::NameList& reads,
                                           const model::NameList& writes,
                                           const instances::InstanceView* view) {
  std::vector<std::string_view> names;
  module_view::region_signals(reads, writes, view,
                              [&](std::string_view name) { names.push_back(name); });
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::size_t count_writers(const model::Module& module, std::string_view name) {
  std::size_t count = 0;
  for (const model::Region& region : module.regions)
    for (const std::string& written : region.writes) count += written == name ? 1 : 0;
  return count;
}

// Operator recognition's questions answered by a walk over the module: a rebuilt region asks
// a few, where a table of every name would cost more than the walks.
class ScanNames final : public operations::NameIndex {
 public:
  explicit ScanNames(const model::Module& module) : module_(module) {}
  const model::Declaration* declaration(std::string_view name) const override {
    for (const model::Declaration& d : module_.declarations)
      if (d.name == name) return &d;
    return nullptr;
  }
  std::size_t writers(std::string_view name) const override {
    return count_writers(module_, name);
  }

 private:
  const model::Module& module_;
};

// The document's use clauses, read once per projection and only when asked.
class UseClauses {
 public:
  explicit UseClauses(const lexer::TokenList& tokens) : tokens_(tokens) {}
  bool standard() {
    if (!value_) value_ = operations::standard_use_clauses(tokens_);
    return *value_;
  }

 private:
  const lexer::TokenList& tokens_;
  std::optional<bool> value_;
};

using Entry = ViewMemo::Entry;

// What a region's entry takes from a build of its part.
void take_part(ViewMemo::Region& memo, const model::Region& region,
               const module_view::RegionPart& part) {
  memo.id = region.id;
  memo.kind = region.kind;
  memo.nodes = part.nodes;
  memo.edges = part.edges;
  memo.complete = region.complete;
  memo.instance = region.instance.has_value();
  memo.invalid_reads = part.invalid_reads;
  memo.sole_writer = part.sole_writer;
}

// Where the module's text stood and its declarations' places, which every entry keeps.
void record_places(Entry& entry, const model::Module& module, std::string_view text) {
  entry.start = module.span.start;
  entry.size = text.size();
  entry.declarations.resize(module.declarations.size());
  for (std::size_t i = 0; i < module.declarations.size(); ++i)
    entry.declarations[i] = module.declarations[i].span;
}

// Fills a module's entry from a whole build.
void record(Entry& entry, const model::Module& module, const instances::Definition* entity,
            view_keys::DeclarationsStamp stamp, lexer::Language language, std::string_view text,
            const module_view::Parts& parts, const module_view::Builder& builder,
            const lexer::TokenList& tokens, UseClauses& use) {
  record_places(entry, module, text);
  same_module_key(entry.key, module, language);
  same_entity_key(entry.entity_key, entity);
  same_declarations_key(entry.declarations_key, module);
  entry.stamp = stamp;
  entry.regions.resize(module.regions.size());
  for (std::size_t i = 0; i < module.regions.size(); ++i) {
    const model::Region& region = module.regions[i];
    const module_view::RegionPart& part = parts.regions[i];
    ViewMemo::Region& r = entry.regions[i];
    r.span = region.span;
    r.reads = region.reads;
    r.writes = region.writes;
    take_part(r, region, part);
  }
  entry.signals.resize(parts.signals.size());
  for (std::size_t i = 0; i < parts.signals.size(); ++i)
    entry.signals[i] = ViewMemo::Signal{parts.signals[i].declaration, parts.signals[i].region,
                                        parts.signals[i].held};
  entry.repeated_names = builder.repeated_names();
  entry.use_clauses.reset();
  entry.module_conversions.reset();
  // In SystemVerilog the standard conversions are always in scope.
  if (language == lexer::Language::vhdl && builder.conversion_scope()) {
    entry.use_clauses = use.standard();
    entry.module_conversions = operations::standard_module_conversions(module.span, tokens);
  }
}

// What the machines' plan reads of a module's entry, for one made without a structure view:
// where the module's text stood, its declarations' and regions' places and what each region
// reads and writes. The rest of the entry is read only with a structure view.
void record_machine_inputs(Entry& entry, const model::Module& module, std::string_view text) {
  record_places(entry, module, text);
  entry.regions.resize(module.regions.size());
  for (std::size_t i = 0; i < module.regions.size(); ++i) {
    const model::Region& region = module.regions[i];
    ViewMemo::Region& r = entry.regions[i];
    r.id = region.id;
    r.span = region.span;
    r.kind = region.kind;
    r.complete = region.complete;
    if (!r.reads.shares(region.reads)) r.reads = region.reads;
    if (!r.writes.shares(region.writes)) r.writes = region.writes;
  }
}

// Per-region lists of an update, kept from one module to the next.
struct UpdateLists {
  std::vector<std::uint64_t> deltas;
  std::vector<char> changed;
  std::vector<std::size_t> rebuilt;
};

// Brings a kept view of a module up to date region by region, when nothing the whole view
// depends on changed: first `plan` checks, changing neither the view nor the entry's
// records, then `apply` updates both.
class Update {
 public:
  // `before` is the module's text when the view was made, `text` its text now.
  Update(Entry& entry, model::Graphic& view, module_view::Builder& builder,
         const module_view::UnresolvedNames& unresolved, std::string_view before,
         std::string_view text, view_keys::DeclarationsStamp stamp, UseClauses& use,
         UpdateLists& lists, const view_keys::Agreement* known)
      : entry_(entry),
        stamp_(stamp),
        view_(view),
        builder_(builder),
        module_(builder.module()),
        unresolved_(unresolved),
        use_(use),
        window_(before, text, entry.start, builder.module().span.start, known),
        deltas_(lists.deltas),
        changed_(lists.changed),
        rebuilt_(lists.rebuilt) {
    rebuilt_.clear();
  }

  bool plan();
  void apply(bool complete_diagnostics);

 private:
  bool module_unchanged();
  bool region_unchanged(std::size_t i, std::size_t node, std::size_t edge);
  void note_writers();
  void note_names(std::size_t i, std::size_t node);
  void rebuild_regions();
  void splice();
  void update_signals();
  source::Span signal_span(const ViewMemo::Signal& source, std::string_view name,
                           source::Span before) const;
  std::uint32_t first_region(std::string_view name) const;
  source::Span first_in(std::uint32_t region, std::string_view name) const;
  void update_entry();

  Entry& entry_;
  const view_keys::DeclarationsStamp stamp_;
  model::Graphic& view_;
  module_view::Builder& builder_;
  const model::Module& module_;
  const module_view::UnresolvedNames& unresolved_;
  UseClauses& use_;
  const Window window_;

  std::size_t region_nodes_ = 0;  // the old view's nodes before its signal nodes
  // Lent by the projection, so that the modules of a document share their buffers.
  std::vector<std::uint64_t>& deltas_;  // per region: how far its text moved
  std::vector<char>& changed_;          // per region: built again
  std::vector<std::size_t>& rebuilt_;   // those regions, in order
  // Written names whose writer count may have changed, and names whose signal node may have
  // come, gone or taken another first region.
  std::vector<std::string> written_;
  std::vector<std::string> renamed_;
  // The rebuilt regions' parts, nodes and edges, in region order.
  std::vector<module_view::RegionPart> parts_;
  std::vector<model::ViewNode> nodes_;
  std::vector<model::Edge> edges_;
  std::optional<bool> asked_;  // whether a rebuilt region asked for the conversion scope
  // Per rebuilt region asked about, the first token of each word in it.
  mutable std::unordered_map<std::uint32_t, module_view::Builder::FirstWords> first_words_;
};

bool Update::module_unchanged() {
  if (!same_module_key(entry_.key, module_, builder_.language())) return false;
  if (!stamp_.same_as(entry_.stamp)) {
    if (!same_entity_key(entry_.entity_key, builder_.entity()) ||
        !same_declarations_key(entry_.declarations_key, module_))
      return false;
    entry_.stamp = stamp_;
  }
  // The spellings read the tokens of the declarations inside the module (an architecture's
  // also holds its entity's): their text must be the same.
  if (entry_.declarations.size() != module_.declarations.size()) return false;
  const source::Span old_module{window_.old_start, window_.old_start + window_.old_size};
  for (std::size_t i = 0; i < module_.declarations.size(); ++i) {
    const source::Span span = module_.declarations[i].span;
    if (outside(entry_.declarations[i], old_module) && outside(span, module_.span)) continue;
    const std::optional<source::Span> now = window_.map(entry_.declarations[i]);
    if (!now || *now != span) return false;
  }
  if (entry_.use_clauses && *entry_.use_clauses != use_.standard()) return false;
  if (entry_.module_conversions && !window_.unchanged() &&
      *entry_.module_conversions !=
          operations::standard_module_conversions(module_.span, builder_.tokens()))
    return false;
  return true;
}

bool Update::region_unchanged(std::size_t i, std::size_t node, std::size_t edge) {
  const model::Region& region = module_.regions[i];
  const ViewMemo::Region& before = entry_.regions[i];
  if (before.id != region.id || before.complete != region.complete ||
      before.instance != region.instance.has_value() || before.kind != region.kind)
    return false;
  const std::optional<source::Span> now = window_.map(before.span);
  if (!now || *now != region.span) return false;
  deltas_[i] = region.span.start - before.span.start;
  if (view_.nodes[node].label != region.name) return false;
  // Equal lists are mostly the very lists resolution handed on.
  if (!before.reads.shares(region.reads) && !(before.reads == region.reads)) return false;
  if (!before.writes.shares(region.writes) && !(before.writes == region.writes)) return false;
  if (region.instance)
    return same_pins(view_of(view_.nodes[node]), view_of(region), deltas_[i]);
  // Read edges come first, one per read, valid unless reported unresolved.
  if (!unresolved_.any_at(region.span)) return !before.invalid_reads;
  for (std::size_t k = 0; k < region.reads.size(); ++k)
    if (view_.edges[edge + k].valid == unresolved_.contains(region.span, region.reads[k]))
      return false;
  return true;
}

// A region that writes one name asked how many regions write it: where a rebuilt region's
// writes changed, the regions writing one of those names are checked again.
void Update::note_writers() {
  for (std::size_t i : rebuilt_) {
    const ViewMemo::Region& before = entry_.regions[i];
    const model::Region& region = module_.regions[i];
    if (before.writes == region.writes) continue;
    for (const std::string& name : before.writes) written_.push_back(name);
    for (const std::string& name : region.writes) written_.push_back(name);
  }
  if (written_.empty()) return;
  std::sort(written_.begin(), written_.end());
  written_.erase(std::unique(written_.begin(), written_.end()), written_.end());
  for (std::size_t i = 0; i < module_.regions.size(); ++i) {
    const model::Region& region = module_.regions[i];
    if (changed_[i] || region.instance || region.writes.size() != 1) continue;
    if (!std::binary_search(written_.begin(), written_.end(), region.writes[0])) continue;
    const bool sole = count_writers(module_, region.writes[0]) == 1;
    if (sole != entry_.regions[i].sole_writer) {
      changed_[i] = true;
      rebuilt_.push_back(i);
    }
  }
  std::sort(rebuilt_.begin(), rebuilt_.end());
}

// The names that a rebuilt region took up or dropped.
void Update::note_names(std::size_t i, std::size_t node) {
  const ViewMemo::Region& before = entry_.regions[i];
  const model::Region& region = module_.regions[i];
  const instances::InstanceView* old_view = view_of(view_.nodes[node]);
  const instances::InstanceView* new_view = view_of(region);
  if (before.reads == region.reads && before.writes == region.writes && !old_view && !new_view)
    return;
  const std::vector<std::string_view> old_names =
      signal_names(before.reads, before.writes, old_view);
  const std::vector<std::string_view> new_names =
      signal_names(region.reads, region.writes, new_view);
  std::vector<std::string_view> difference;
  std::set_symmetric_difference(old_names.begin(), old_names.end(), new_names.begin(),
                                new_names.end(), std::back_inserter(difference));
  for (std::string_view name : difference) renamed_.emplace_back(name);
}

bool Update::plan() {
  const std::size_t count = module_.regions.size();
  if (entry_.regions.size() != count || view_.kind != "structure") return false;
  std::size_t nodes = 0;
  std::size_t edges = 0;
  for (const ViewMemo::Region& r : entry_.regions) {
    nodes += r.nodes;
    edges += r.edges;
  }
  if (view_.nodes.size() != nodes + entry_.signals.size() || view_.edges.size() != edges)
    return false;
  region_nodes_ = nodes;
  if (!module_unchanged()) return false;

  deltas_.assign(count, 0);
  changed_.assign(count, false);
  nodes = edges = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!region_unchanged(i, nodes, edges)) {
      changed_[i] = true;
      rebuilt_.push_back(i);
    }
    nodes += entry_.regions[i].nodes;
    edges += entry_.regions[i].edges;
  }
  note_writers();
  // Past a quarter of the regions, building the whole view is about as quick.
  if (rebuilt_.size() * 4 > count + 8) return false;
  nodes = 0;
  for (std::size_t i = 0, r = 0; i < count && r < rebuilt_.size(); ++i) {
    if (i == rebuilt_[r]) {
      note_names(i, nodes);
      ++r;
    }
    nodes += entry_.regions[i].nodes;
  }
  std::sort(renamed_.begin(), renamed_.end());
  renamed_.erase(std::unique(renamed_.begin(), renamed_.end()), renamed_.end());
  // An interface instance has no signal node: a region that takes up or drops one of their
  // names is left to a whole build. (The module key holds the instances, so the edges kept
  // end at nodes that still stand.)
  if (!module_.interface_instances.empty())
    for (const std::string& name : renamed_)
      if (builder_.interface_instance(name)) return false;
  return true;
}

void Update::rebuild_regions() {
  if (rebuilt_.empty()) return;
  const ScanNames names(module_);
  const operations::ModuleScope scope(module_, builder_.tokens(), builder_.language(),
                                      builder_.entity(), &names);
  parts_.reserve(rebuilt_.size());
  for (std::size_t i : rebuilt_) {
    const model::Region& region = module_.regions[i];
    module_view::RegionPart part = builder_.add_region(region, scope, nodes_, edges_);
    part.sole_writer = !region.instance && region.writes.size() == 1 &&
                       count_writers(module_, region.writes[0]) == 1;
    parts_.push_back(part);
  }
  asked_ = scope.conversion_scope();
}

// The rebuilt regions' nodes and edges in place of their old ones; the others moved with
// their text. In place while every rebuilt region has as many nodes and edges as before.
void Update::splice() {
  bool same_shape = true;
  for (std::size_t r = 0; r < rebuilt_.size(); ++r) {
    const ViewMemo::Region& before = entry_.regions[rebuilt_[r]];
    same_shape = same_shape && parts_[r].nodes == before.nodes && parts_[r].edges == before.edges;
  }
  std::vector<model::ViewNode> nodes;
  std::vector<model::Edge> edges;
  if (!same_shape) {
    std::size_t node_count = view_.nodes.size();
    std::size_t edge_count = view_.edges.size();
    for (std::size_t r = 0; r < rebuilt_.size(); ++r) {
      const ViewMemo::Region& before = entry_.regions[rebuilt_[r]];
      node_count = node_count - before.nodes + parts_[r].nodes;
      edge_count = edge_count - before.edges + parts_[r].edges;
    }
    nodes.reserve(node_count);
    edges.reserve(edge_count);
  }
  std::size_t node = 0, edge = 0;          // in the old lists
  std::size_t new_node = 0, new_edge = 0;  // in the rebuilt regions' lists
  std::size_t r = 0;
  for (std::size_t i = 0; i < module_.regions.size(); ++i) {
    const ViewMemo::Region& before = entry_.regions[i];
    if (changed_[i]) {
      const module_view::RegionPart& part = parts_[r++];
      for (std::size_t k = 0; k < part.nodes; ++k) {
        if (same_shape)
          view_.nodes[node + k] = std::move(nodes_[new_node + k]);
        else
          nodes.push_back(std::move(nodes_[new_node + k]));
      }
      for (std::size_t k = 0; k < part.edges; ++k) {
        if (same_shape)
          view_.edges[edge + k] = std::move(edges_[new_edge + k]);
        else
          edges.push_back(std::move(edges_[new_edge + k]));
      }
      new_node += part.nodes;
      new_edge += part.edges;
    } else {
      const std::uint64_t delta = deltas_[i];
      const model::Region& region = module_.regions[i];
      for (std::size_t k = 0; k < before.nodes; ++k) {
        model::ViewNode& n = view_.nodes[node + k];
        if (delta != 0) shift(n, delta);
        // Instance nodes show the instance's current record, which also describes other
        // units.
        if (k == 0 && region.instance) n.instance = region.instance->view;
        if (!same_shape) nodes.push_back(std::move(n));
      }
      for (std::size_t k = 0; k < before.edges; ++k) {
        model::Edge& e = view_.edges[edge + k];
        if (delta != 0) shift(e, delta);
        if (!same_shape) edges.push_back(std::move(e));
      }
    }
    node += before.nodes;
    edge += before.edges;
  }
  if (same_shape) return;
  for (std::size_t k = region_nodes_; k < view_.nodes.size(); ++k)
    nodes.push_back(std::move(view_.nodes[k]));
  view_.nodes = std::move(nodes);
  view_.edges = std::move(edges);
}

std::uint32_t Update::first_region(std::string_view name) const {
  for (std::size_t i = 0; i < module_.regions.size(); ++i) {
    const model::Region& region = module_.regions[i];
    bool found = false;
    module_view::region_signals(region.reads, region.writes, view_of(region),
                                [&](std::string_view n) { found = found || n == name; });
    if (found) return static_cast<std::uint32_t>(i);
  }
  return kNone;
}

// The span token_span gives the name inside the region: each region is read once, however
// many names it named first.
source::Span Update::first_in(std::uint32_t region, std::string_view name) const {
  const source::Span span = module_.regions[region].span;
  auto [words, made] = first_words_.try_emplace(region);
  if (made) builder_.first_words(span, words->second);
  const auto found = words->second.find(lexer::identifier_key(name, builder_.language()));
  return found != words->second.end() ? found->second : span;
}

// A signal node's span: its declaration's, else its first token inside the region that
// named it first (moved with that region when it was not rebuilt), else inside the module.
source::Span Update::signal_span(const ViewMemo::Signal& source, std::string_view name,
                                 source::Span before) const {
  if (source.declaration != kNone) return module_.declarations[source.declaration].span;
  if (source.region != kNone) {
    if (!changed_[source.region]) {
      shift(before, deltas_[source.region]);
      return before;
    }
    return first_in(source.region, name);
  }
  // A token found ahead of the edit, with a byte to spare before it, is still the first:
  // the text up to its end and the character that ended it are as they were.
  if (before.start >= window_.old_start && before.end >= before.start &&
      before.end - window_.old_start < window_.prefix &&
      before != source::Span{window_.old_start, window_.old_start + window_.old_size})
    return source::Span{window_.new_start + (before.start - window_.old_start),
                        window_.new_start + (before.end - window_.old_start)};
  return builder_.token_span(name, module_.span);
}

void Update::update_signals() {
  std::vector<ViewMemo::Signal>& sources = entry_.signals;
  const std::size_t first = view_.nodes.size() - sources.size();
  if (renamed_.empty()) {
    for (std::size_t k = 0; k < sources.size(); ++k) {
      model::ViewNode& node = view_.nodes[first + k];
      node.span = signal_span(sources[k], node.label, node.span);
    }
    return;
  }
  // Merge the old nodes, in name order, with the names whose node may have changed.
  std::vector<model::ViewNode> nodes;
  std::vector<ViewMemo::Signal> signals;
  nodes.reserve(sources.size() + renamed_.size());
  signals.reserve(sources.size() + renamed_.size());
  std::size_t k = 0;
  for (std::size_t j = 0; j <= renamed_.size(); ++j) {
    const bool last = j == renamed_.size();
    // The old nodes before the next changed name stay.
    for (; k < sources.size() &&
           (last || std::string_view(view_.nodes[first + k].label) < renamed_[j]);
         ++k) {
      model::ViewNode& node = view_.nodes[first + k];
      node.span = signal_span(sources[k], node.label, node.span);
      nodes.push_back(std::move(node));
      signals.push_back(sources[k]);
    }
    if (last) break;
    const std::string& name = renamed_[j];
    const bool existed = k < sources.size() && view_.nodes[first + k].label == name;
    ViewMemo::Signal source;
    source.region = first_region(name);
    if (existed) {
      source.declaration = sources[k].declaration;
      source.held = sources[k].held;
    } else {
      // No declaration or port of this name holds a node, or it would have had one.
      source.declaration = kNone;
      for (std::size_t d = 0; d < module_.declarations.size(); ++d)
        if (module_.declarations[d].name == name) {
          source.declaration = static_cast<std::uint32_t>(d);
          break;
        }
    }
    if (source.region != kNone || source.held) {
      model::ViewNode node;
      if (existed) {
        node = std::move(view_.nodes[first + k]);
      } else {
        node.id = builder_.signal_id(name);
        node.label = name;
        if (source.declaration != kNone) {
          node.kind = module_.declarations[source.declaration].direction.value_or("signal");
        } else {
          node.kind = "signal";
          if (module_.interface)
            for (const instances::Port& port : module_.interface->ports)
              if (port.name == name) {
                if (!port.direction.empty()) node.kind = port.direction;
                break;
              }
        }
      }
      // A node whose first region did not change and was kept moves with it.
      const bool same_region = existed && sources[k].region == source.region;
      node.span = same_region ? signal_span(source, name, node.span)
                  : source.declaration != kNone
                      ? module_.declarations[source.declaration].span
                  : source.region != kNone ? first_in(source.region, name)
                                           : builder_.token_span(name, module_.span);
      nodes.push_back(std::move(node));
      signals.push_back(source);
    }
    if (existed) ++k;
  }
  view_.nodes.resize(first);
  for (model::ViewNode& node : nodes) view_.nodes.push_back(std::move(node));
  sources = std::move(signals);
}

void Update::update_entry() {
  entry_.start = module_.span.start;
  entry_.size = window_.new_size();
  for (std::size_t i = 0; i < module_.declarations.size(); ++i)
    entry_.declarations[i] = module_.declarations[i].span;
  std::size_t r = 0;
  for (std::size_t i = 0; i < module_.regions.size(); ++i) {
    const model::Region& region = module_.regions[i];
    ViewMemo::Region& memo = entry_.regions[i];
    memo.span = region.span;
    // Equal lists are mostly the same list, handed on by resolution.
    if (!memo.reads.shares(region.reads)) memo.reads = region.reads;
    if (!memo.writes.shares(region.writes)) memo.writes = region.writes;
    if (!changed_[i]) continue;
    take_part(memo, region, parts_[r++]);
  }
  if (builder_.language() == lexer::Language::vhdl && asked_ && !entry_.use_clauses) {
    entry_.use_clauses = use_.standard();
    entry_.module_conversions =
        operations::standard_module_conversions(module_.span, builder_.tokens());
  }
}

void Update::apply(bool complete_diagnostics) {
  rebuild_regions();
  splice();
  update_signals();
  update_entry();
  view_.span = module_.span;
  if (module_.architecture)
    view_.title = module_.display_name();
  else if (view_.title != module_.name)
    view_.title = module_.name;
  bool regions_complete = true;
  for (const model::Region& region : module_.regions)
    regions_complete = regions_complete && region.complete;
  // The declarations are as they were, the regions around them perhaps not.
  view_.complete = module_.complete && regions_complete && complete_diagnostics &&
                   !(entry_.repeated_names &&
                     hides_names(module_, builder_.tokens(), builder_.language()));
}

}  // namespace

void ViewMemo::keep(std::vector<model::Graphic>& views) {
  if (views.empty()) return;
  if (views.size() == returned_ && !kept_) {
    views_ = std::move(views);
    kept_ = true;
  } else {
    entries_.clear();
    views_.clear();
    text_.reset();
    kept_ = false;
    structure_ = false;
  }
  views.clear();
}

struct Projection {
  static std::vector<model::Graphic> run(const model::SyntaxGraph& graph,
                                         lexer::Language language, const lexer::TokenList& tokens,
                                         std::vector<model::Diagnostic>& diagnostics,
                                         ViewMemo& memo,
                                         const fsm::interrupts::Records* interrupts,
                                         bool machines_only);
};

std::vector<model::Graphic> Projection::run(const model::SyntaxGraph& graph,
                                            lexer::Language language,
                                            const lexer::TokenList& tokens,
                                            std::vector<model::Diagnostic>& diagnostics,
                                            ViewMemo& memo,
                                            const fsm::interrupts::Records* interrupts,
                                            bool machines_only) {
  const lexer::TokenList& list = tokens;
  const std::string_view text = list.text();
  const std::string_view before = memo.text_ ? std::string_view(*memo.text_) : std::string_view();
  std::optional<view_keys::Agreement> agreement;
  if (tokens.lexed_against(memo.text_))
    agreement = view_keys::Agreement{tokens.origin().prefix, tokens.origin().suffix, before.size(),
                                     text.size()};
  const view_keys::Agreement* known = agreement ? &*agreement : nullptr;
  const module_view::UnresolvedNames unresolved(graph.diagnostics);
  const module_view::DiagnosticSpans spans(graph.diagnostics);
  module_view::Scratch scratch;
  const EntityTable entities(graph.modules);
  UseClauses use(tokens);
  UpdateLists lists;
  using Entries = std::unordered_map<std::uint64_t, Entry>;
  Entries entries;
  entries.reserve(graph.modules.size());
  std::vector<model::Graphic> views;
  // Room for the machines too, mostly as many as the last projection had: views are large.
  views.reserve(std::max(graph.modules.size(), memo.returned_) + 8);
  for (const model::Module& module : graph.modules) {
    // An architecture's ports are its entity's: the interface of the last entity of its name.
    const instances::Definition* entity = nullptr;
    const model::Module* entity_module = nullptr;
    OuterText outer{before, text, std::nullopt, known};
    if (module.kind == "architecture")
      if (const std::optional<std::size_t> found = entities.find(module.name)) {
        entity_module = &graph.modules[*found];
        outer.entity = entity_module->span;
        if (const auto& interface = entity_module->interface) entity = &*interface;
      }
    const view_keys::DeclarationsStamp stamp = declarations_stamp(module, entity_module);
    const bool complete = spans.complete(module);
    const std::optional<std::string_view> own_text = module_text(module, text);
    // A module taken over whole never asks for its tokens.
    module_view::Builder builder(module, language, tokens, unresolved, entity);
    // The module's entry, moved with its map node from the last projection's map when it
    // has one, so that taking a view over allocates nothing.
    Entries::node_type taken;
    Entry fresh;
    bool updated = false;
    std::optional<MachinePlan> machine_plan;
    std::string macros = fsm::encoding::macros_key(tokens, module.span.end, language, module.included);
    // So do the scalar members of its interface ports, which may clock or reset its machines.
    for (const std::string& member : module.interface_scalars) {
      macros += '\n';
      macros += member;
    }
    std::vector<fsm::interrupts::Source> sources =
        interrupts ? interrupts->of(module) : std::vector<fsm::interrupts::Source>();
    if (auto old = memo.entries_.find(module.id);
        own_text && memo.kept_ && old != memo.entries_.end()) {
      // Taken once: a second module of the same id builds its own.
      taken = memo.entries_.extract(old);
      Entry& entry = taken.mapped();
      // An entry made with the machines alone has no structure view to bring up to date.
      const bool structure = entry.view < memo.views_.size();
      if (entry.start <= before.size() && entry.size <= before.size() - entry.start) {
        // Read before the structure view's update rewrites the entry's regions.
        machine_plan = plan_machines(entry, module, before.substr(entry.start, entry.size),
                                     *own_text, outer, stamp, language, sources, macros);
        if (structure && !machines_only) {
          model::Graphic& kept = memo.views_[entry.view];
          Update update(entry, kept, builder, unresolved, before.substr(entry.start, entry.size),
                        *own_text, stamp, use, lists, known);
          if (update.plan()) {
            update.apply(complete);
            views.push_back(std::move(kept));
            updated = true;
          }
        }
      }
    }
    Entry& made = taken ? taken.mapped() : fresh;
    if (machines_only) {
      if (own_text) record_machine_inputs(made, module, *own_text);
      made.view = ViewMemo::kNoView;
    } else {
      if (!updated) {
        module_view::Parts parts;
        views.push_back(builder.build(scratch, complete, own_text ? &parts : nullptr));
        if (own_text)
          record(made, module, entity, stamp, language, *own_text, parts, builder, tokens, use);
      }
      made.view = views.size() - 1;
    }
    if (!own_text) made.machines = MachineMemo();
    project_machines(module, stamp, language, tokens, std::move(sources),
                     machine_plan ? &*machine_plan : nullptr,
                     made.machines, memo.views_, views, diagnostics, !machines_only,
                     std::move(macros));
    if (own_text) {
      if (taken)
        entries.insert(std::move(taken));
      else
        entries.emplace(module.id, std::move(fresh));
    }
  }
  memo.entries_ = std::move(entries);
  memo.text_ = list.shared_text();
  memo.views_.clear();
  memo.kept_ = false;
  memo.returned_ = views.size();
  memo.structure_ = !machines_only;
  return views;
}

std::vector<model::Graphic> project(const model::SyntaxGraph& graph, lexer::Language language,
                                    const lexer::TokenList& tokens,
                                    std::vector<model::Diagnostic>& diagnostics, ViewMemo& memo,
                                    const fsm::interrupts::Records* interrupts) {
  return Projection::run(graph, language, tokens, diagnostics, memo, interrupts, false);
}

std::vector<model::Graphic> project_machines_only(const model::SyntaxGraph& graph,
                                                  lexer::Language language,
                                                  const lexer::TokenList& tokens,
                                                  std::vector<model::Diagnostic>& diagnostics,
                                                  ViewMemo& memo,
                                                  const fsm::interrupts::Records* interrupts) {
  return Projection::run(graph, language, tokens, diagnostics, memo, interrupts, true);
}

}  // namespace hdl_engine::analysis
