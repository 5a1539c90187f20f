// Declaration statements with their layout: where each part of the statement stands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/json/fwd.hpp"
#include "engine/json/value.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::declarations {

enum class Context : std::uint8_t { body, port_list, parameter_list };

std::string_view context_name(Context context);

// "=" or ":=" and its value.
struct Initializer {
  source::Span span;   // from the operator to the end of the value
  source::Span value;  // the value alone

  friend bool operator==(const Initializer&, const Initializer&) = default;

  static json::Value optional_to_value(const std::optional<Initializer>& initializer);
};

// The token that ends the statement: ";", "," or ")".
struct Terminator {
  std::string text;
  source::Span span;

  friend bool operator==(const Terminator&, const Terminator&) = default;

  static json::Value optional_to_value(const std::optional<Terminator>& terminator);
};

struct Declarator {
  std::uint64_t id = 0;
  std::string name;  // as written, not its key
  source::Span name_span;
  source::Span span;  // the name to the end of its dimensions and initializer
  std::vector<source::Span> dimensions;
  std::optional<Initializer> initializer;

  friend bool operator==(const Declarator&, const Declarator&) = default;

  json::Value to_value() const;
  // The same object as compact text, without the tree.
  void write_json(json::TextWriter& writer) const;
  static json::Value list_to_value(const std::vector<Declarator>& declarators);
};

// One declaration statement, or one port or generic entry.
struct Group {
  std::uint64_t id = 0;
  Context context = Context::body;
  source::Span span;
  std::optional<source::Span> direction;
  std::optional<source::Span> type_span;
  std::vector<source::Span> type_dimensions;
  std::vector<Declarator> declarators;
  std::vector<source::Span> separators;
  std::optional<Initializer> shared_initializer;
  std::optional<Terminator> terminator;
  bool complete = false;

  friend bool operator==(const Group&, const Group&) = default;

  json::Value to_value() const;
  // The same object as compact text, without the tree: every module's outline carries its
  // groups, so snapshots write them by the hundred.
  void write_json(json::TextWriter& writer) const;
  static json::Value list_to_value(const std::vector<Group>& groups);
};

}  // namespace hdl_engine::declarations
