// The bundle edit payload: store, remove, connect or disconnect a signal bundle.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "engine/bundles/bundle.hpp"
#include "engine/instances/definition.hpp"
#include "engine/json/fwd.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::bundles::edit {

// JSON: an object tagged by "action" (the tag may stand anywhere), or an array with the
// tag first and the variant's fields after it in declaration order.
struct Edit {
  // Disconnect and Connect: the same fields under one key matcher.
  template <bool Connecting>
  struct Link {
    source::Span scope;     // the HDL scope that contains the instance
    source::Span instance;  // the target module instance
    std::string bundle;     // the scope's bundle
    std::string interface;  // the fixed bundle interface of the instance's module
    // The instance's module definition as the client last saw it.
    std::optional<instances::Definition> expected_definition;

    friend bool operator==(const Link&, const Link&) = default;
    static int field_index(std::string_view key);  // -1: skipped
  };
  using Disconnect = Link<false>;
  using Connect = Link<true>;
  struct Put {
    source::Span scope;    // the module whose metadata owns the bundle
    std::string scope_id;  // identity for the scope's metadata record when it has none
    Definition bundle;

    friend bool operator==(const Put&, const Put&) = default;
    static int field_index(std::string_view key);
  };
  struct Remove {
    source::Span scope;
    std::string id;  // the bundle to remove

    friend bool operator==(const Remove&, const Remove&) = default;
    static int field_index(std::string_view key);
  };

  std::variant<Disconnect, Connect, Put, Remove> value;

  Edit() = default;
  Edit(Disconnect v) : value(std::move(v)) {}
  Edit(Connect v) : value(std::move(v)) {}
  Edit(Put v) : value(std::move(v)) {}
  Edit(Remove v) : value(std::move(v)) {}

  friend bool operator==(const Edit&, const Edit&) = default;

  // The variant an "action" text names, or the unknown-variant message.
  static Result<std::size_t> field_index(std::string_view action);
  // Null gives none.
  static Result<std::optional<Edit>> optional_from_json(json::Reader& reader);
  static Result<std::optional<Edit>> optional_from_value(const json::Value& value);
};

const json::RecordDesc& json_record(json::Tag<Edit::Disconnect>);
const json::RecordDesc& json_record(json::Tag<Edit::Connect>);
const json::RecordDesc& json_record(json::Tag<Edit::Put>);
const json::RecordDesc& json_record(json::Tag<Edit::Remove>);
const json::TaggedDesc& json_tagged(json::Tag<Edit>);

}  // namespace hdl_engine::bundles::edit
