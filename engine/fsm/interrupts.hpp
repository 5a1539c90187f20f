// Interrupt sources of state machines: the metadata records that make a port or signal an
// interrupt of a machine, and the nodes and edges they add to the machine's view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/graphic.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::fsm::interrupts {

// One record holding an interrupt: the machine's state variable as written in the record,
// the record's identity (empty when it has none) and the HDL the record is attached to.
struct Record {
  std::string machine;
  std::string id;
  source::Span target;
};

// A record of the module with the declaration it is attached to (an index in the module's
// declarations).
struct Source {
  const Record* record = nullptr;
  std::size_t declaration = 0;
};

// The interrupt records of a document, read once per derivation from its annotations.
class Records {
 public:
  Records() = default;
  explicit Records(std::span<const presentation::Annotation> annotations);

  bool empty() const { return records_.empty(); }

  // The records attached to a port or signal declaration of the module, in annotation order,
  // each with the first such declaration whose span is the record's target.
  std::vector<Source> of(const model::Module& module) const;

 private:
  std::vector<Record> records_;         // in annotation order
  std::vector<std::uint32_t> by_target_;  // indexes, by target span
};

// The interrupt step of one machine: its interrupt nodes and the edges of the next-state
// assignments outside the case statement that they guard; the entry controls those edges
// stand for leave the machine record. `region` is the machine's case region, `state` and
// `next` the machine's keys.
void add(model::Graphic& view, const model::Module& module, const model::Region& region,
         const std::string& state, const std::string& next, std::span<const Source> sources,
         const lexer::TokenList& tokens, lexer::Language language);

}  // namespace hdl_engine::fsm::interrupts
