// The view of one scope of a unit: its statements, its child blocks as single nodes, and the
// signals it touches, classified by the direction in which they cross its boundary.
#include "engine/blocks/scope.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "engine/text/join.hpp"

namespace hdl_engine::blocks {

namespace {

// Only these kinds can be members of a scope. Other nodes, such as ports and signals, enter a view
// through the edges that reach them, or as ports of the unit.
bool statement_kind(std::string_view kind) {
  return kind == "expression" || kind == "instance" || kind == "region";
}

bool inside(source::Span inner, source::Span outer) {
  return outer.start <= inner.start && inner.end <= outer.end;
}

// What the scope's statements do with one node outside them.
struct External {
  std::uint32_t node = 0;
  std::uint32_t drivers = 0;  // edges from a statement of the scope into it
  std::uint32_t readers = 0;  // edges from it into a statement of the scope
  std::uint32_t key = 0;      // the key of the first statement it connects to
  bool one_child = true;      // every statement it connects to lies in that same child block
  bool kept = true;
};

// The kind of a node crossing a block's boundary, from where it is driven and read.
std::string_view crossing_kind(std::string_view kind, const External& e, std::uint32_t drivers,
                               std::uint32_t readers) {
  // The scope's edges are a subset of the node's edges in the unit view, so neither subtraction
  // can wrap below zero.
  const std::uint32_t drivers_out = drivers - e.drivers;
  const std::uint32_t readers_out = readers - e.readers;
  const bool in = kind == "in" || kind == "input";
  const bool out = kind == "out" || kind == "output" || kind == "buffer";
  const bool inout = kind == "inout";
  // Inside use decides before the declared kind does: a node read but never driven in the block is
  // an input even if it is declared as an output.
  if (e.readers > 0 && e.drivers == 0) return "input";
  if (e.readers > 0) {
    if (drivers_out > 0) return "inout";
    // Driven and read only inside, the node keeps its declared direction, or is a signal when it
    // has none. A plain signal driven once inside and read once inside and once outside has one
    // outside reader and becomes an output.
    if (readers_out == 0) return in ? "input" : inout ? "inout" : out ? "output" : "signal";
    return in || inout ? "inout" : "output";
  }
  // From here on the block only drives the node. If nothing reads it and nothing else drives it,
  // it is an output only when declared out or inout.
  if (readers == 0 && drivers_out == 0) return out || inout ? "output" : "signal";
  return "output";
}

// Edges equal in these merge into the first.
std::string edge_key(const model::Edge& edge) {
  // The zero after each part keeps neighbouring parts from running together, and the leading 1
  // tells an empty port name from an absent port. The span and validity are left out, so edges
  // that differ only in those are merged.
  std::string key;
  key.reserve(edge.from.size() + edge.to.size() + edge.label.size() + 16);
  for (std::string_view part : {edge.from.view(), edge.to.view(), std::string_view(edge.label)}) {
    key += part;
    key += '\0';
  }
  for (const std::optional<std::string>* port : {&edge.from_port, &edge.to_port}) {
    if (*port) {
      key += '\1';
      key += **port;
    }
    key += '\0';
  }
  return key;
}

}  // namespace

bool port_direction(std::string_view kind) {
  return kind == "in" || kind == "out" || kind == "input" || kind == "inout" ||
         kind == "output" || kind == "buffer";
}

// Does the work that is the same for every scope of a unit, so that each projection looks only at
// the statements and edges within its span.
ScopeIndex::ScopeIndex(const model::Graphic& view, std::span<const model::Graphic> machines)
    : view_(view), machine_views_(machines) {
  const auto node_count = static_cast<std::uint32_t>(view.nodes.size());
  node_of_.reserve(node_count);
  for (std::uint32_t i = 0; i < node_count; ++i) {
    const model::ViewNode& node = view.nodes[i];
    node_of_.emplace(node.id.view(), i);
    if (statement_kind(node.kind)) statements_.push_back(i);
    if (port_direction(node.kind)) ports_.push_back(i);
  }
  // The projection finds the first statement of a scope by binary search, which needs this order.
  std::stable_sort(statements_.begin(), statements_.end(), [&](std::uint32_t a, std::uint32_t b) {
    return view.nodes[a].span.start < view.nodes[b].span.start;
  });

  const std::size_t edge_count = view.edges.size();
  from_.resize(edge_count, kNone);
  to_.resize(edge_count, kNone);
  drivers_.assign(node_count, 0);
  readers_.assign(node_count, 0);
  // Incident edges lie in one flat array, where node i owns the entries from incident_start_[i] up
  // to incident_start_[i + 1]. Counts are first stored one place higher; three nodes with 2, 0 and
  // 1 edges then sum up to the starts 0, 2, 2, 3.
  incident_start_.assign(node_count + 1, 0);
  auto find = [&](std::string_view id) {
    auto it = node_of_.find(id);
    return it == node_of_.end() ? kNone : it->second;
  };
  for (std::size_t e = 0; e < edge_count; ++e) {
    from_[e] = find(view.edges[e].from.view());
    to_[e] = find(view.edges[e].to.view());
    if (from_[e] != kNone) {
      ++readers_[from_[e]];
      ++incident_start_[from_[e] + 1];
    }
    if (to_[e] != kNone) {
      ++drivers_[to_[e]];
      // An edge from a node to itself is listed once. The filling loop below applies the same
      // test, and the two must agree or the entries would spill into the next node's share.
      if (to_[e] != from_[e]) ++incident_start_[to_[e] + 1];
    }
  }
  for (std::uint32_t i = 0; i < node_count; ++i) incident_start_[i + 1] += incident_start_[i];
  incident_.resize(incident_start_[node_count]);
  // Write positions are a copy, because the starts are still needed unchanged for lookups.
  std::vector<std::uint32_t> at(incident_start_.begin(), incident_start_.end() - 1);
  for (std::uint32_t e = 0; e < edge_count; ++e) {
    if (from_[e] != kNone) incident_[at[from_[e]]++] = e;
    if (to_[e] != kNone && to_[e] != from_[e]) incident_[at[to_[e]]++] = e;
  }
  // Zero means that a node is no member of the current scope. Each projection relies on finding
  // zeros here and restores them before it returns.
  key_.assign(node_count, 0);

  for (std::size_t m = 0; m < machines.size(); ++m) {
    const model::Graphic& machine = machines[m];
    // The range is built from the first process outwards, so a machine without processes has none
    // and is left out.
    if (!machine.fsm || machine.fsm->processes.empty()) continue;
    source::Span range = machine.fsm->processes.front().span;
    for (const model::FsmProcess& process : machine.fsm->processes) {
      range.start = std::min(range.start, process.span.start);
      range.end = std::max(range.end, process.span.end);
    }
    machines_.push_back({range, m});
  }
  std::stable_sort(machines_.begin(), machines_.end(), [](const Machine& a, const Machine& b) {
    return a.range.start < b.range.start;
  });
}

// The children must be the scope's direct child blocks, separate and in source order. Since
// membership is marked in the shared keys, two projections on one index must not run at the same
// time.
model::Graphic ScopeIndex::project(const Block* scope, std::span<const Block* const> children) {
  const source::Span span = scope ? scope->content() : view_.span;
  const std::vector<model::ViewNode>& nodes = view_.nodes;

  // The statements inside the scope by position; each keyed by the child block holding it
  // (2 + the child's index) or by itself (1).
  std::vector<std::uint32_t> members;
  auto first = std::partition_point(statements_.begin(), statements_.end(),
                                    [&](std::uint32_t n) { return nodes[n].span.start < span.start; });
  // Statements come by rising start, so this index only moves forward, past children that end
  // before the statement begins. Children out of order would be skipped for good and their
  // statements shown as the scope's own.
  std::size_t child = 0;
  for (auto it = first; it != statements_.end() && nodes[*it].span.start < span.end; ++it) {
    const source::Span at = nodes[*it].span;
    // A statement that starts in the scope but ends beyond it is no member.
    if (at.end > span.end) continue;
    while (child < children.size() && children[child]->content().end <= at.start) ++child;
    const bool in_child = child < children.size() && inside(at, children[child]->content());
    key_[*it] = in_child ? static_cast<std::uint32_t>(2 + child) : 1;
    members.push_back(*it);
  }
  // Key 1 is shared by all of the scope's own statements, so it means the same node only when the
  // indexes are equal too. From 2 upwards, an equal key means the same child block.
  auto same_key = [&](std::uint32_t a, std::uint32_t b) {
    return key_[a] == key_[b] && (key_[a] >= 2 || a == b);
  };

  std::vector<std::uint32_t> edges;
  for (std::uint32_t m : members)
    edges.insert(edges.end(), incident_.begin() + incident_start_[m],
                 incident_.begin() + incident_start_[m + 1]);
  // An edge between two members was collected from both ends. Sorting brings the copies together
  // for removal and also restores the order of the view.
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

  // The nodes outside the scope that its statements connect to, by node index.
  std::map<std::uint32_t, External> externals;
  for (std::uint32_t e : edges) {
    const std::uint32_t f = from_[e], t = to_[e];
    const bool fm = f != kNone && key_[f] != 0, tm = t != kNone && key_[t] != 0;
    // Equal flags mean that both ends are members, so no outside node is involved.
    if (fm == tm) continue;
    const std::uint32_t other = fm ? t : f;
    if (other == kNone) continue;
    const std::uint32_t member_key = key_[fm ? f : t];
    External& x = externals[other];
    // Zero counts mean the entry was just created, so this edge supplies the key that later ones
    // are compared with.
    if (x.drivers + x.readers == 0) {
      x.node = other;
      x.key = member_key;
    }
    (fm ? x.drivers : x.readers) += 1;
    x.one_child = x.one_child && member_key >= 2 && member_key == x.key;
  }
  // For a signal driven once and read twice, all by child 0, the counts equal the unit's totals
  // and the signal is dropped. One read by an own statement clears one_child and keeps it. A
  // signal without a driver is kept too, and ports are never dropped.
  for (auto& [n, x] : externals) {
    // A signal that only the statements of one child block drive and read belongs to that
    // child's view.
    x.kept = !(x.drivers > 0 && x.one_child && drivers_[n] == x.drivers &&
               readers_[n] == x.readers && !port_direction(nodes[n].kind));
  }

  model::Graphic out;
  out.kind = "structure";
  out.complete = view_.complete;
  out.spellings = view_.spellings;
  if (scope) {
    out.id = text::join({"block:", scope->id});
    out.title = scope->name;
    out.span = scope->content();
    model::BlockContext context;
    context.id = scope->id;
    context.parent = scope->parent ? text::join({"block:", *scope->parent}) : view_.id;
    context.scope = scope->outer();
    context.body = scope->body();
    std::vector<std::size_t> held;
    // A machine is listed only when all its processes lie within the block, as its range runs from
    // the first start to the last end.
    auto m = std::partition_point(machines_.begin(), machines_.end(), [&](const Machine& x) {
      return x.range.start < out.span.start;
    });
    for (; m != machines_.end() && m->range.start < out.span.end; ++m)
      if (m->range.end <= out.span.end) held.push_back(m->view);
    // The machines were found by source position; sorting the indexes lists them in the order of
    // their views.
    std::sort(held.begin(), held.end());
    for (std::size_t v : held) context.machines.push_back(machine_views_[v].id);
    out.block = std::move(context);
  } else {
    out.id = view_.id;
    out.title = view_.title;
    out.span = view_.span;
    out.bundles = view_.bundles;
  }

  // Nodes: own statements, one per child block, then the outside nodes, stably by position.
  out.nodes.reserve(members.size() + children.size() + externals.size());
  for (std::uint32_t m : members)
    if (key_[m] == 1) out.nodes.push_back(nodes[m]);
  // Edges look up a child's identity by key minus 2, so there must be one entry per child in the
  // given order, even for a child without statements.
  std::vector<std::string> child_ids;
  child_ids.reserve(children.size());
  for (const Block* c : children) {
    child_ids.push_back(text::join({"block:", c->id}));
    model::ViewNode& node = out.nodes.emplace_back();
    node.id = child_ids.back();
    node.label = c->name;
    node.kind = "block";
    node.span = c->content();
  }
  // The unit's view shows every port, including those no statement touches. Ports already found
  // through an edge keep their counts, since try_emplace leaves existing entries alone.
  if (!scope) {
    for (std::uint32_t p : ports_) externals.try_emplace(p, External{p, 0, 0, 0, false, true});
  }
  for (const auto& [n, x] : externals) {
    if (!x.kept) continue;
    model::ViewNode& node = out.nodes.emplace_back(nodes[n]);
    // Only a block's boundary reclassifies nodes; in the unit's own view they keep their declared
    // kinds.
    if (scope) node.kind = std::string(crossing_kind(node.kind, x, drivers_[n], readers_[n]));
  }
  std::stable_sort(out.nodes.begin(), out.nodes.end(),
                   [](const model::ViewNode& a, const model::ViewNode& b) {
                     return a.span.start < b.span.start;
                   });

  // Edges in view order, member ends replaced by their keys; equal edges merge into the first.
  std::unordered_map<std::string, std::size_t> merged;
  for (std::uint32_t e : edges) {
    const std::uint32_t f = from_[e], t = to_[e];
    if (f == kNone || t == kNone) continue;
    const bool fm = key_[f] != 0, tm = key_[t] != 0;
    // An edge within one child belongs to that child's view. An own statement's edge to itself is
    // dropped here as well.
    if (fm && tm && same_key(f, t)) continue;
    if (fm != tm) {
      auto x = externals.find(fm ? t : f);
      if (x == externals.end() || !x->second.kept) continue;
    }
    model::Edge edge = view_.edges[e];
    // A port name belongs to the statement the edge used to end at, so it is cleared when the
    // child block takes that statement's place.
    if (fm && key_[f] >= 2) {
      edge.from = child_ids[key_[f] - 2];
      edge.from_port.reset();
    }
    if (tm && key_[t] >= 2) {
      edge.to = child_ids[key_[t] - 2];
      edge.to_port.reset();
    }
    // Between an outside node and a child block: the child's content.
    if (fm != tm && key_[fm ? f : t] >= 2) edge.span = children[key_[fm ? f : t] - 2]->content();
    // If two statements of one child read the same signal through equally labelled edges, both
    // edges now end at the block and become one. The size passed in is the index the edge gets if
    // it is new.
    auto [at, fresh] = merged.try_emplace(edge_key(edge), out.edges.size());
    if (fresh) {
      out.edges.push_back(std::move(edge));
    } else {
      // A merged edge is valid only if all the edges it stands for are.
      out.edges[at->second].valid = out.edges[at->second].valid && edge.valid;
    }
  }

  // Outside nodes were never marked, so clearing the members is enough to ready the index for the
  // next scope.
  for (std::uint32_t m : members) key_[m] = 0;
  return out;
}

// Builds an index for a single view, so projecting many scopes of one unit is cheaper through one
// shared ScopeIndex. Without a scope, every parentless block passed in becomes a node, so the
// blocks have to be those of this unit, in source order.
model::Graphic project_scope(const model::Graphic& view, const Block* scope,
                             std::span<const Block> blocks,
                             std::span<const model::Graphic> machines) {
  std::vector<const Block*> children;
  for (const Block& block : blocks) {
    if (scope ? block.parent == scope->id : !block.parent) children.push_back(&block);
  }
  ScopeIndex index(view, machines);
  return index.project(scope, children);
}

}  // namespace hdl_engine::blocks
