// An instance of an instantiation statement, its associations and what resolution found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/instances/definition.hpp"
#include "engine/json/value.hpp"
#include "engine/json/writer.hpp"
#include "engine/model/architecture_name.hpp"
#include "engine/model/shared.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::instances {

// One association of a parameter or port list.
struct Association {
  std::optional<std::string> name;  // the formal; none for a positional association
  std::optional<source::Span> name_span;
  std::string value;  // the actual's text
  source::Span span;
  source::Span value_span;
  bool implicit = false;  // `.name` without parentheses

  friend bool operator==(const Association&, const Association&) = default;

  json::Value to_value() const;
  // The same text as writing to_value gives.
  void write_json(json::TextWriter& writer) const;
  static json::Value list_to_value(const std::vector<Association>& associations);
};

struct ArchitectureSelection {
  model::ArchitectureName requested;
  std::optional<ArchitectureDefinition> definition;  // the single matching architecture

  friend bool operator==(const ArchitectureSelection&, const ArchitectureSelection&) = default;

  static json::Value requested_to_value(const model::ArchitectureName& requested);
  json::Value to_value() const;
  // The same text as writing to_value gives.
  void write_json(json::TextWriter& writer) const;
};

struct ParameterValue {
  std::string name;
  std::string type_text;
  std::optional<std::string> default_;  // JSON key "default"
  std::optional<std::string> value;
  bool overridden = false;  // the value comes from the instance's actual

  friend bool operator==(const ParameterValue&, const ParameterValue&) = default;

  json::Value to_value() const;
  // The same text as writing to_value gives.
  void write_json(json::TextWriter& writer) const;
};

// One port of the instantiated unit with what is connected to it.
struct Pin {
  std::optional<std::string> actual_identifier;
  source::Span span;
  std::string name;
  std::string direction;
  std::string type_text;
  std::optional<std::string> width;
  std::string value;
  std::vector<std::string> signals;
  bool connected = false;
  bool valid = false;

  friend bool operator==(const Pin&, const Pin&) = default;

  json::Value to_value() const;
  // The same text as writing to_value gives.
  void write_json(json::TextWriter& writer) const;
  static json::Value list_to_value(const std::vector<Pin>& pins);
};

struct InstanceView {
  std::optional<ArchitectureSelection> architecture;
  std::string unit;
  // Shared by the instances of one unit and by the views that show them.
  model::Shared<Definition> definition;
  std::vector<ParameterValue> parameters;
  std::vector<Pin> pins;
  std::vector<std::string> issues;
  bool parameters_editable = false;
  bool connections_editable = false;
  // Which view the instance memo last gave out (0: none), so that the memo can take the same
  // view back after the outline was carried over instead of copying its own. No part of the
  // view: its JSON leaves it out and equality ignores it.
  struct Given {
    std::uint64_t value = 0;
    friend bool operator==(const Given&, const Given&) { return true; }
  } given;

  friend bool operator==(const InstanceView&, const InstanceView&) = default;

  json::Value to_value() const;
  // The same text as writing to_value gives.
  void write_json(json::TextWriter& writer) const;
  static json::Value optional_to_value(const std::optional<InstanceView>& view);
};

// Resolved views of instances, by their region's id.
using ViewsById = std::unordered_map<std::uint64_t, InstanceView>;

struct Instance {
  std::optional<model::ArchitectureName> architecture;
  std::optional<source::Span> architecture_selector;
  std::string unit;
  std::string name;
  std::optional<std::string> library;
  source::Span declaration_span;
  std::optional<source::Span> parameters_span;
  std::uint64_t parameters_at = 0;
  std::optional<source::Span> connections_span;
  std::uint64_t connections_at = 0;
  std::vector<Association> parameters;
  std::vector<Association> connections;
  bool shared_parameters = false;
  std::optional<InstanceView> view;

  friend bool operator==(const Instance&, const Instance&) = default;

  json::Value to_value() const;
  // The same text as writing to_value gives.
  void write_json(json::TextWriter& writer) const;
};

}  // namespace hdl_engine::instances
