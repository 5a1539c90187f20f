// Editor assistance of a document: its named symbols, and its issues with quick fixes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/json/fwd.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::editor_assistance {

struct Symbol {
  std::string name;
  std::string kind;
  source::Span span;
  bool declaration = false;

  friend bool operator==(const Symbol&, const Symbol&) = default;

  json::Value to_value() const;
  void write_json(json::TextWriter& writer) const;
};

// A quick fix: a label and the edits it makes.
struct Correction {
  std::string label;
  std::vector<presentation::SourceEdit> edits;

  friend bool operator==(const Correction&, const Correction&) = default;

  json::Value to_value() const;
  void write_json(json::TextWriter& writer) const;
};

struct Issue {
  std::string code;  // upper case, like a diagnostic code
  std::string severity;
  std::string message;
  source::Span span;
  std::vector<Correction> corrections;  // written also when empty
  std::optional<std::string> declare;   // null when none

  friend bool operator==(const Issue&, const Issue&) = default;

  json::Value to_value() const;
  void write_json(json::TextWriter& writer) const;
};

struct Assistance {
  std::vector<Symbol> symbols;
  std::vector<Issue> issues;

  friend bool operator==(const Assistance&, const Assistance&) = default;

  json::Value to_value() const;
  void write_json(json::TextWriter& writer) const;
  // The object, or null for none.
  static json::Value optional_to_value(const std::optional<Assistance>& assistance);
};

}  // namespace hdl_engine::editor_assistance
