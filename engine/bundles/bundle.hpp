// Signal bundles: the stored definition, its members and the bundle as resolved in its scope.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/value.hpp"
#include "engine/lexer/language.hpp"
#include "engine/presentation/presentation.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::bundles {

struct Member {
  std::optional<std::string> member_id;
  std::string name;
  std::string signal;  // the HDL signal identifier the member stands for

  friend bool operator==(const Member&, const Member&) = default;

  static int field_index(std::string_view key);  // -1: skipped
  static Result<std::vector<Member>> list_from_content(const json::Value& content);
  static Result<std::vector<Member>> list_from_value(const json::Value& value);
  static json::Value list_to_value(const std::vector<Member>& members);
  json::Value to_value() const;
};

// A bundle as diagram metadata stores it.
struct Definition {
  std::string id;
  std::string name;
  std::vector<Member> members;

  friend bool operator==(const Definition&, const Definition&) = default;

  static int field_from_content(std::string_view key);  // the key matcher; -1: skipped
  static Result<Definition> from_content(const json::Value& content);
  json::Value to_value() const;

  // Nothing when the definition may be stored in a scope of this language, else the text of
  // the first rule it breaks.
  std::optional<std::string_view> validate(lexer::Language language) const;
};

struct SourceLocation {
  std::string document;
  source::Span span;

  friend bool operator==(const SourceLocation&, const SourceLocation&) = default;

  static int field_index(std::string_view key);  // -1: skipped
  json::Value to_value() const;
};

// A bundle resolved in its owning HDL scope: the stored definition, written and read at the
// bundle's own level, and what resolution found.
struct Bundle {
  Definition definition;
  std::map<std::string, std::string> member_signals;  // member name to signal key
  SourceLocation source;
  bool complete = false;  // true when issues is empty
  std::vector<std::string> issues;
  presentation::PresentationMap views;  // appearance per diagram view key

  friend bool operator==(const Bundle&, const Bundle&) = default;

  static Result<std::vector<Bundle>> list_from_content(const json::Value& content);
  static json::Value list_to_value(const std::vector<Bundle>& bundles);
  static json::Value views_to_value(const presentation::PresentationMap& views);
  json::Value to_value() const;
  // The same text as writing list_to_value gives, without building the tree: instance views
  // and library definitions carry their unit's bundles in every snapshot.
  static void write_list(json::TextWriter& writer, const std::vector<Bundle>& bundles);
  void write_json(json::TextWriter& writer) const;
};

const json::RecordDesc& json_record(json::Tag<Member>);
const json::RecordDesc& json_record(json::Tag<Definition>);
const json::RecordDesc& json_record(json::Tag<SourceLocation>);
const json::RecordDesc& json_record(json::Tag<Bundle>);

}  // namespace hdl_engine::bundles
