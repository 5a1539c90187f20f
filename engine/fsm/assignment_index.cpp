// Assignments by span: one sorted vector, stable so that module order breaks ties.
#include "engine/fsm/assignment_index.hpp"

#include <algorithm>

namespace hdl_engine::fsm {

AssignmentIndex::AssignmentIndex(const model::Module& module) : module_(module) {
  std::size_t count = 0;
  for (const model::Region& region : module.regions) count += region.assignments.size();
  entries_.reserve(count);
  for (std::size_t r = 0; r < module.regions.size(); ++r) {
    const auto& assignments = module.regions[r].assignments;
    for (std::size_t a = 0; a < assignments.size(); ++a)
      entries_.push_back({assignments[a].span.start, assignments[a].span.end, {r, a}});
  }
  // Entries were added in module order, and a stable sort keeps that order among equal spans, so
  // the front of an equal range is the earliest in the module.
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& x, const Entry& y) {
    return x.start != y.start ? x.start < y.start : x.end < y.end;
  });
}

// Gives an empty range when no span matches. With the spans 10-20, 10-20 and 10-25, asking for
// 10-20 gives the first two.
std::pair<AssignmentIndex::Iterator, AssignmentIndex::Iterator> AssignmentIndex::range(
    source::Span span) const {
  // This comparison must order spans as the constructor's sort does, or the bisection would miss
  // entries.
  const auto from = std::partition_point(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return e.start != span.start ? e.start < span.start : e.end < span.end;
  });
  auto to = from;
  while (to != entries_.end() && to->start == span.start && to->end == span.end) ++to;
  return {from, to};
}

const AssignmentIndex::Place* AssignmentIndex::first(source::Span span) const {
  const auto [from, to] = range(span);
  return from == to ? nullptr : &from->place;
}

// Equal spans lie side by side in module order, so the first match is also the region's earliest.
// The pointer leads into the module, not the index.
const model::Assignment* AssignmentIndex::in_region(source::Span span, std::size_t region) const {
  const auto [from, to] = range(span);
  for (auto at = from; at != to; ++at)
    if (at->place.region == region) return &assignment(at->place);
  return nullptr;
}

}  // namespace hdl_engine::fsm
