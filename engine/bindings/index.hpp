// The name bindings of a document: each declaration with its uses and what was left unbound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/json/fwd.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::bindings {

enum class Access : std::uint8_t {
  unknown,
  read,
  write,
  read_write,
  control,
  declaration_expression,
  implicit_connection,
};

struct Reference {
  source::Span span;
  Access access = Access::unknown;
  std::vector<std::uint64_t> regions;
  std::optional<source::Span> association;     // left out when none
  std::optional<std::string> implicit_formal;  // left out when none

  friend bool operator==(const Reference&, const Reference&) = default;

  json::Value to_value() const;
  void write_json(json::TextWriter& writer) const;
  static json::Value list_to_value(const std::vector<Reference>& references);
};

// An occurrence left unbound, with the reason.
struct Excluded {
  source::Span span;
  std::string reason;

  friend bool operator==(const Excluded&, const Excluded&) = default;

  json::Value to_value() const;
  void write_json(json::TextWriter& writer) const;
  static json::Value list_to_value(const std::vector<Excluded>& excluded);
};

struct Binding {
  std::uint64_t id = 0;
  std::string declaration_document;
  std::uint64_t declaration_module = 0;
  std::uint64_t module_id = 0;
  std::string module;
  source::Span module_span;
  std::string name;  // as written
  std::string key;
  std::string kind;
  std::optional<std::string> direction;  // null when none
  std::optional<std::string> width;      // null when none
  source::Span declaration;
  std::vector<Reference> references;
  std::vector<Excluded> excluded;
  std::vector<std::string> limitations;
  bool scan_complete = false;

  friend bool operator==(const Binding&, const Binding&) = default;

  json::Value to_value() const;
  void write_json(json::TextWriter& writer) const;
};

// A scope whose bindings are incomplete, and why.
struct ScopeLimitations {
  std::uint64_t module_id = 0;
  source::Span span;
  std::vector<std::string> limitations;

  friend bool operator==(const ScopeLimitations&, const ScopeLimitations&) = default;

  json::Value to_value() const;
  void write_json(json::TextWriter& writer) const;
};

struct Index {
  std::string document;
  std::vector<Binding> declarations;
  std::vector<ScopeLimitations> unresolved_scopes;
  bool rename_ready = false;

  friend bool operator==(const Index&, const Index&) = default;

  // The bindings, in index order, whose declaration in this document or one of whose
  // references holds the offset (start <= offset < end).
  std::vector<const Binding*> at(std::uint64_t offset) const;

  json::Value to_value() const;
  // The same text as writing to_value gives.
  void write_json(json::TextWriter& writer) const;
  // That text in two parts around the declarations' array: its opening is
  // kDeclarationsOpening, and this writes what follows the array, for a writer resumed inside
  // the object.
  static constexpr const char* kDeclarationsOpening = "{\"declarations\":";
  void write_json_after_declarations(json::TextWriter& writer) const;
  // The index's object, or null for none.
  static json::Value optional_to_value(const std::optional<Index>& index);
};

}  // namespace hdl_engine::bindings
