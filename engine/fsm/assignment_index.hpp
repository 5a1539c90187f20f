// The assignments of one module by span, for the lookups state-machine recognition makes of
// "the first assignment whose span equals ...": built once, answered by bisection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/model/syntax_graph.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::fsm {

class AssignmentIndex {
 public:
  // Where an assignment stands: module.regions[region].assignments[assignment].
  struct Place {
    std::size_t region = 0;
    std::size_t assignment = 0;
  };

  // Holds on to `module`, which must outlive the index and keep its regions unchanged.
  explicit AssignmentIndex(const model::Module& module);

  // The first assignment of the module, regions and their assignments in order, whose span
  // equals `span`; none when no assignment has it.
  const Place* first(source::Span span) const;
  // The first assignment of the region at index `region` whose span equals `span`.
  const model::Assignment* in_region(source::Span span, std::size_t region) const;

  const model::Module& module() const { return module_; }
  const model::Assignment& assignment(const Place& place) const {
    return module_.regions[place.region].assignments[place.assignment];
  }

 private:
  struct Entry {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    Place place;
  };
  using Iterator = std::vector<Entry>::const_iterator;
  std::pair<Iterator, Iterator> range(source::Span span) const;

  const model::Module& module_;
  std::vector<Entry> entries_;  // by span, then in module order
};

}  // namespace hdl_engine::fsm
