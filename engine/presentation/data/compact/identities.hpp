// Readable identities for compaction: generated identities renamed after their HDL objects, and
// every reference to a renamed identity inside a record rewritten.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <unordered_set>
#include <span>
#include <string>
#include <string_view>

#include "engine/json/value.hpp"
#include "engine/lexer/token.hpp"
#include "engine/presentation/data/records.hpp"
#include "engine/presentation/named/index.hpp"

namespace hdl_engine::presentation::data::compact {

// Old identity to new identity, ascending by old identity; only generated identities appear.
using RenameMap = std::map<std::string, std::string, std::less<>>;
// Every identity text taken so far in one request (only asked whether it holds a text).
struct IdentityHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using UsedSet = std::unordered_set<std::string, IdentityHash, std::equal_to<>>;

// A record whose HDL object was found: the object is the significant tokens [first, end).
struct ObjectEntry {
  std::string identity;
  std::uint64_t first = 0;
  std::uint64_t end = 0;
};

// Names every generated identity of the table (records first, in ascending identity order, then
// their nested identities) after its object, its "name", or "layout". `significant` are the
// significant tokens the object entries count in; `index` indexes the same text.
RenameMap names(const RecordTable& table, std::span<const ObjectEntry> objects,
                std::span<const lexer::Token> significant, const named::Index& index);

// The same with a used set the caller holds, so that several calls share one set of identities.
RenameMap names(const RecordTable& table, std::span<const ObjectEntry> objects,
                std::span<const lexer::Token> significant, const named::Index& index,
                UsedSet& used);

// Adds the nested identities of one record (or nested value) to the map.
void nested_names(const json::Value& value, RenameMap& renames, UsedSet& used);

// Rewrites every identity, key and reference of one record that the map renames.
void remap(json::Value& value, const RenameMap& renames);

}  // namespace hdl_engine::presentation::data::compact
