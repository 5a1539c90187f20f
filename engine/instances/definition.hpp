// Library definitions: a module's or entity's interface with its parameters, ports,
// architectures, bundles and symbol appearance.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bundles/bundle.hpp"
#include "engine/json/value.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/language.hpp"
#include "engine/presentation/presentation.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::instances {

struct Parameter {
  std::string name;
  std::string type_text;               // empty when none is written
  std::optional<std::string> default_;  // JSON key "default"

  friend bool operator==(const Parameter&, const Parameter&) = default;

  static int field_index(std::string_view key);  // -1: skipped
  static Result<std::vector<Parameter>> list_from_content(const json::Value& content);
  static json::Value list_to_value(const std::vector<Parameter>& parameters);
  json::Value to_value() const;
  // The same text as writing to_value gives.
  void write_json(json::TextWriter& writer) const;
};

struct Port {
  std::string name;
  std::string direction;  // empty when none is found
  std::string type_text;
  std::optional<std::string> width;
  std::optional<std::string> default_;  // JSON key "default"

  friend bool operator==(const Port&, const Port&) = default;

  static int field_index(std::string_view key);  // -1: skipped
  static Result<std::vector<Port>> list_from_content(const json::Value& content);
  static json::Value list_to_value(const std::vector<Port>& ports);
  json::Value to_value() const;
  // The same text as writing to_value gives.
  void write_json(json::TextWriter& writer) const;
};

// One VHDL architecture of an entity.
struct ArchitectureDefinition {
  std::string document;
  std::string entity;
  std::string name;
  source::Span span;       // the architecture unit
  source::Span name_span;  // its name
  bool complete = false;

  friend bool operator==(const ArchitectureDefinition&, const ArchitectureDefinition&) = default;

  static int field_index(std::string_view key);  // -1: skipped
  static Result<std::vector<ArchitectureDefinition>> list_from_content(const json::Value& content);
  json::Value to_value() const;
  // The same text as writing to_value gives.
  void write_json(json::TextWriter& writer) const;
};

// Whether an incomplete definition lacks only declarations the reader leaves out although
// they are well formed. It travels with the definition in the engine but is no part of the
// record: its JSON leaves it out and equality ignores it, so a definition read back from
// JSON (which says false) still equals the one it was written from.
struct UnreadOnly {
  bool value = false;
  friend bool operator==(const UnreadOnly&, const UnreadOnly&) { return true; }
};

struct Definition {
  std::map<std::string, std::string> spellings;  // name key to spelling, when they differ
  std::vector<bundles::Bundle> bundles;
  std::vector<ArchitectureDefinition> architectures;
  std::optional<presentation::Presentation> symbol;
  std::string document;  // empty in the interface the outline builds
  std::string name;
  lexer::Language language = lexer::Language::sv;
  source::Span span;
  std::vector<Parameter> parameters;
  std::vector<Port> ports;
  bool complete = false;
  // With complete false: what was left out is valid code the reader does not take, so an
  // instance of it is warned about rather than reported as wrong.
  UnreadOnly unread_only;
  // "package" for a package, whose parameters are the constants, enumeration literals and
  // types it declares; "interface" for a SystemVerilog interface, whose parameters and ports
  // are its header's; empty (and left out of the JSON) for a module or an entity. Written,
  // never read: the record's decoded forms (its array form too) stay as they were.
  std::string kind;
  // An interface's signals declared in its body without a width (logic clk;), as keys,
  // sorted, each once: with its scalar ports, the members a unit may be clocked or reset
  // through (bus.clk). Out of the JSON, which gives the interface as its header does, but
  // counted in equality, so that a change of them reaches the units using the interface.
  std::vector<std::string> body_scalars;

  friend bool operator==(const Definition&, const Definition&) = default;
  bool package() const { return kind == "package"; }
  bool interface_unit() const { return kind == "interface"; }

  static int field_index(std::string_view key);  // -1: skipped
  static int field_index_bytes(std::string_view key) { return field_index(key); }
  static Result<Definition> from_content(const json::Value& content);
  static Result<std::map<std::string, std::string>> spellings_from_content(const json::Value& content);
  // Keys that have no value are left out: spellings, bundles, architectures and symbol.
  json::Value to_value() const;
  // What reading to_value's object gives back, written again: without the kind, which is
  // never read. An edit's expected definition is compared with this.
  json::Value read_back_value() const;
  // The same text as writing to_value gives.
  void write_json(json::TextWriter& writer) const;
  // The definition's object, or null for none.
  static json::Value optional_to_value(const std::optional<Definition>& definition);
  // The array of definitions in list order: a snapshot's library.
  static json::Value list_to_value(const std::vector<Definition>& definitions);
};

const json::RecordDesc& json_record(json::Tag<Parameter>);
const json::RecordDesc& json_record(json::Tag<Port>);
const json::RecordDesc& json_record(json::Tag<ArchitectureDefinition>);
const json::RecordDesc& json_record(json::Tag<Definition>);

}  // namespace hdl_engine::instances
