// Readable identities for compaction.
#include "engine/presentation/data/compact/identities.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace hdl_engine::presentation::data::compact {
namespace {

// A generated identity not yet renamed gets the first free readable candidate made from the
// name source; any other identity keeps its text and is taken as it stands.
void choose(std::string_view identity, std::string_view source, RenameMap& renames,
            UsedSet& used) {
  // An identity met again keeps its first new name. Choosing once more would only use up another
  // candidate, since emplace leaves the existing entry alone.
  if (!named::opaque(identity) || renames.find(identity) != renames.end()) {
    used.emplace(identity);
    return;
  }
  const std::string base = named::readable(source);
  std::string candidate = base;
  // The bare name counts as the first, so suffixes begin at 2: with base "clk", and "clk" and
  // "clk_2" taken, the result is "clk_3".
  for (std::uint64_t suffix = 2; used.find(candidate) != used.end(); ++suffix)
    candidate = base + "_" + std::to_string(suffix);
  // Copied into the set first, because the next line moves the text away.
  used.insert(candidate);
  renames.emplace(std::string(identity), std::move(candidate));
}

// The result points into the object, so it holds only while that member is unchanged; null means
// missing or not a string.
const std::string* string_member(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  return value != nullptr && value->is_string() ? &value->as_string() : nullptr;
}

// The name an object entry's record takes from the index entry of its target kind and span.
const std::string* object_name(const json::Value& record, const ObjectEntry& object,
                               std::span<const lexer::Token> significant,
                               const named::Index& index) {
  const std::string* target = string_member(record, "target");
  // A non-empty range within the tokens is what makes both subscripts below valid, including end -
  // 1.
  if (target == nullptr || object.first >= object.end || object.end > significant.size())
    return nullptr;
  const source::Span span{significant[object.first].span.start,
                          significant[object.end - 1].span.end};
  const named::Entry* entry = index.target(*target, span);
  // The name stays owned by the index, which must outlive its use.
  return entry != nullptr ? &entry->name : nullptr;
}

// No prefix begins with another, so at most one matches at a given place and their order does not
// affect the result.
constexpr std::array<std::string_view, 5> kKeyPrefixes = {"structure:", "object:", "block:",
                                                          "bundle:", "interface-bundle:"};

// Longest identity there is: no old identity that follows a prefix is longer.
constexpr std::size_t kMaxIdentity = 80;

// Every prefix followed by an old identity becomes the prefix followed by its new identity.
// Scanned left to right; at one place the shortest matching old identity, which is the first
// in ascending order, applies.
std::string rename_inside(std::string key, const RenameMap& renames) {
  // Every prefix holds a colon, so a key without one has nothing to rename.
  if (key.find(':') == std::string::npos) return key;
  std::string out;
  std::size_t at = 0;
  while (at < key.size()) {
    bool replaced = false;
    for (const std::string_view prefix : kKeyPrefixes) {
      if (key.compare(at, prefix.size(), prefix) != 0) continue;
      const std::size_t rest = at + prefix.size();
      // The prefix matched in full, so rest is at most the key's size and the subtraction cannot
      // wrap.
      const std::size_t longest = std::min(kMaxIdentity, key.size() - rest);
      // With "ab" renamed to "clk", "object:ab:x" misses at length 1 and matches at length 2. The
      // output gains "object:clk", at becomes 9, and ":x" is then copied as it stands. Text
      // already written is not scanned again, so a new identity is not renamed a second time.
      for (std::size_t length = 1; length <= longest; ++length) {
        const auto found = renames.find(std::string_view(key).substr(rest, length));
        if (found == renames.end()) continue;
        out.append(prefix);
        out.append(found->second);
        at = rest + length;
        replaced = true;
        break;
      }
      if (replaced) break;
    }
    if (!replaced) out += key[at++];
  }
  return out;
}

}  // namespace

RenameMap names(const RecordTable& table, std::span<const ObjectEntry> objects,
                std::span<const lexer::Token> significant, const named::Index& index) {
  UsedSet used;
  return names(table, objects, significant, index, used);
}

RenameMap names(const RecordTable& table, std::span<const ObjectEntry> objects,
                std::span<const lexer::Token> significant, const named::Index& index,
                UsedSet& used) {
  // Room for the old and the new identity of each record; nested ones may still make the set grow.
  used.reserve(used.size() + 2 * table.size());
  // All record identities are taken before the first choice, so a new name cannot equal the
  // identity of a record that comes later in the table.
  for (const auto& [identity, stored] : table) used.insert(identity);
  // The first object entry of each identity.
  std::map<std::string_view, const ObjectEntry*, std::less<>> by_identity;
  // The keys are views into the entries' own strings, and emplace ignores later entries of the
  // same identity.
  for (const ObjectEntry& object : objects) by_identity.emplace(object.identity, &object);

  RenameMap renames;
  for (const auto& [identity, stored] : table) {
    if (!named::opaque(identity)) continue;
    const std::string* source = nullptr;
    if (const auto found = by_identity.find(identity); found != by_identity.end())
      source = object_name(stored.record, *found->second, significant, index);
    if (source == nullptr && stored.record.is_object())
      source = string_member(stored.record, "name");
    choose(identity, source != nullptr ? std::string_view(*source) : "layout", renames, used);
  }
  // A second pass, so that records get the plain names first and nested identities take suffixes
  // where they clash.
  for (const auto& [identity, stored] : table) nested_names(stored.record, renames, used);
  return renames;
}

void nested_names(const json::Value& value, RenameMap& renames, UsedSet& used) {
  if (!value.is_object()) return;
  // Most nested objects are layouts that hold none of the keys read below.
  constexpr std::array<std::string_view, 8> kRead = {"id",         "member_id",    "machine_uid",
                                                     "fsm_groups", "fsm_children", "views",
                                                     "bundles",    "members"};
  const json::Object& members = value.as_object();
  // One pass over the members replaces the separate lookups below. A new key read below must join
  // kRead, or objects holding only that key would be skipped; "name" and "signal" are read only
  // beside an identity key.
  if (std::none_of(members.begin(), members.end(), [&](const json::Member& member) {
        return std::find(kRead.begin(), kRead.end(), member.key) != kRead.end();
      }))
    return;
  for (const std::string_view key : {"id", "member_id", "machine_uid"}) {
    const std::string* identity = string_member(value, key);
    if (identity == nullptr) continue;
    const std::string* source = string_member(value, "name");
    if (source == nullptr) source = string_member(value, "signal");
    choose(*identity, source != nullptr ? std::string_view(*source) : key, renames, used);
  }
  // Here the identities are the member keys themselves, not string values.
  for (const std::string_view key : {"fsm_groups", "fsm_children"}) {
    const json::Value* map = value.find(key);
    if (map == nullptr || !map->is_object()) continue;
    for (const json::Member& member : map->as_object()) {
      const std::string* name =
          member.value.is_object() ? string_member(member.value, "name") : nullptr;
      choose(member.key, name != nullptr ? std::string_view(*name) : "states", renames, used);
    }
  }
  // Descends only after all sibling keys above are named, so outer identities choose before inner
  // ones. The keys of "views" are not given names here.
  for (const std::string_view key : {"views", "fsm_groups", "fsm_children"}) {
    const json::Value* map = value.find(key);
    if (map == nullptr || !map->is_object()) continue;
    for (const json::Member& member : map->as_object()) nested_names(member.value, renames, used);
  }
  for (const std::string_view key : {"bundles", "members"}) {
    const json::Value* list = value.find(key);
    if (list == nullptr || !list->is_array()) continue;
    for (const json::Value& element : list->elements()) nested_names(element, renames, used);
  }
}

void remap(json::Value& value, const RenameMap& renames) {
  if (value.is_array()) {
    // Packed numbers name nothing; unpacking them would only cost.
    if (value.is_bytes()) return;
    for (json::Value& element : value.as_array()) remap(element, renames);
    return;
  }
  // Scalars end the recursion here.
  if (!value.is_object() || renames.empty()) return;
  for (const std::string_view key : {"id", "member_id", "parent", "machine_uid", "parent_machine"}) {
    json::Value* member = value.find(key);
    if (member == nullptr || !member->is_string()) continue;
    if (const auto found = renames.find(member->as_string()); found != renames.end())
      *member = json::Value(found->second);
  }
  // The keys of these maps can be identities or contain them, so each map is built anew instead of
  // being changed in place.
  for (const std::string_view key :
       {"views", "routes", "fsm_groups", "fsm_children", "nodes", "edges", "annotation_layouts"}) {
    json::Value* map = value.find(key);
    if (map == nullptr || !map->is_object()) continue;
    json::Object rebuilt;
    rebuilt.reserve(map->as_object().size());
    for (json::Member& member : map->as_object()) {
      std::string renamed = member.key;
      if (const auto found = renames.find(renamed); found != renames.end())
        renamed = found->second;
      // Tried after the whole-key lookup, for keys that hold identities behind a prefix.
      renamed = rename_inside(std::move(renamed), renames);
      // Must come before the value is moved into the rebuilt map.
      remap(member.value, renames);
      rebuilt.push_back({std::move(renamed), std::move(member.value)});
    }
    // A rebuilt key may sort elsewhere; two keys that meet keep the later one.
    json::normalize_object(rebuilt);
    *map = json::Value(std::move(rebuilt));
  }
  // Usually reaches the array branch above, which visits each element in turn.
  for (const std::string_view key : {"bundles", "members"})
    if (json::Value* member = value.find(key)) remap(*member, renames);
  if (json::Value* signal = value.find("signal"); signal != nullptr && signal->is_string()) {
    const std::string_view text = signal->as_string();
    constexpr std::string_view kBundle = "bundle:";
    if (text.substr(0, kBundle.size()) == kBundle) {
      // Unlike in keys, all the text after the prefix must be an old identity: with only "ab"
      // renamed, "bundle:ab" changes and "bundle:ab.x" stays.
      if (const auto found = renames.find(text.substr(kBundle.size())); found != renames.end())
        *signal = json::Value(std::string(kBundle) + found->second);
    }
  }
}

}  // namespace hdl_engine::presentation::data::compact
