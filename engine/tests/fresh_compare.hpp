// Comparing a document carried through edits with a fresh document of the same text: their
// snapshots with token ids replaced by the token's place in the list (a fresh document numbers
// its tokens anew, one carried through edits keeps the ids it could keep) and without the
// counts of reused work and the revision, which differ by design.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/document.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/value.hpp"
#include "engine/json/writer.hpp"
#include "engine/snapshot.hpp"

namespace hdl_test {

class IdPlaces {
 public:
  explicit IdPlaces(const hdl_engine::json::Value& tokens) {
    if (!tokens.is_array()) return;
    for (const hdl_engine::json::Value& token : tokens.as_array())
      if (const hdl_engine::json::Value* id = token.find("id"))
        places_.emplace(id->as_u64(), places_.size());
  }

  // Token ids in "id", "region_id" and "module_id" members and in view identities
  // ("region:12", "read:12:x", ...) become places; anything else stays.
  void replace(hdl_engine::json::Value& value) const {
    using Kind = hdl_engine::json::Value::Kind;
    switch (value.kind()) {
      case Kind::array:
        for (hdl_engine::json::Value& element : value.as_array()) replace(element);
        break;
      case Kind::object:
        for (hdl_engine::json::Member& member : value.as_object()) {
          const bool id_member =
              member.key == "id" || member.key == "region_id" || member.key == "module_id";
          if (id_member && member.value.kind() == Kind::unsigned_integer)
            member.value = place(member.value.as_u64());
          else
            replace(member.value);
        }
        break;
      case Kind::string:
        replace_identity(value.as_string());
        break;
      default:
        break;
    }
  }

 private:
  std::uint64_t place(std::uint64_t id) const {
    const auto found = places_.find(id);
    return found == places_.end() ? ~std::uint64_t{0} : found->second;
  }

  void replace_identity(std::string& text) const {
    static const char* const kPrefixes[] = {"module:", "region:", "signal:", "expression:",
                                            "read:", "write:", "instance:"};
    for (const char* prefix : kPrefixes) {
      const std::string_view p = prefix;
      if (text.compare(0, p.size(), p) != 0) continue;
      std::size_t end = p.size();
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
      if (end == p.size()) return;
      const std::uint64_t id = std::stoull(text.substr(p.size(), end - p.size()));
      text = std::string(p) + "#" + std::to_string(place(id)) + text.substr(end);
      return;
    }
  }

  std::unordered_map<std::uint64_t, std::uint64_t> places_;
};

// The document's snapshot as text, normalised as above.
inline std::string normalized_snapshot(const hdl_engine::Document& document) {
  std::string text;
  document.snapshot().write_json(text);
  hdl_engine::Result<hdl_engine::json::Value> parsed = hdl_engine::json::parse(text);
  if (!parsed.ok()) return "unreadable snapshot: " + parsed.error();
  hdl_engine::json::Value value = std::move(parsed.value());
  const hdl_engine::json::Value* tokens = value.find("tokens");
  const IdPlaces places(tokens ? *tokens : hdl_engine::json::Value());
  places.replace(value);
  value.set("lexical", nullptr);
  value.set("revision", nullptr);
  value.set("reused_semantics", nullptr);
  if (hdl_engine::json::Value* syntax = value.find("syntax"); syntax && syntax->is_object()) {
    syntax->set("reused_regions", nullptr);
    syntax->set("parsed_regions", nullptr);
  }
  return hdl_engine::json::to_string(value);
}

// Where two texts first differ, with some text around it, for failure messages.
inline std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const std::size_t from = at > 200 ? at - 200 : 0;
  return "first difference at byte " + std::to_string(at) + ":\n  " + a.substr(from, 400) +
         "\n  " + b.substr(from, 400);
}

}  // namespace hdl_test
