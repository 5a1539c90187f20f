// Checking bundle definitions and reading them from a metadata record.
#include "engine/bundles/definitions.hpp"

#include <algorithm>
#include <set>
#include <string>

#include "engine/identifiers/identifiers.hpp"
#include "engine/json/decode.hpp"
#include "engine/lexer/names.hpp"
#include "engine/lexer/scan.hpp"
#include "engine/presentation/text_checks.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine::bundles {
namespace {

// Decides whether bundle definitions may be stored in a scope and reads them from its metadata
// record. The reader decodes the whole list first, then validates each definition by itself, and
// finally checks identities and names across the list. The first broken rule ends the work, so
// callers get either every definition or one message. This text serves two checks, the member's
// name and its signal.
constexpr std::string_view kMemberSignal =
    "Each bundle member needs a name and one HDL signal identifier.";

// The signal lexed on its own is one word token covering it all, so nothing surrounds it.
bool single_identifier(std::string_view signal, lexer::Language language) {
  if (signal.empty()) return false;
  const lexer::Lexeme first = lexer::scan(signal, 0, language);
  // The first lexeme must reach the end of the text: for "a b" it ends at 1 while the size is 3,
  // so the signal is refused.
  return first.kind == lexer::Kind::word && first.end == signal.size();
}

template <class T>
bool contains(const std::vector<T>& list, const T& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

bool valid_name(std::string_view text) {
  // Trimming only shortens a text, so an unchanged size proves there was no white space at either
  // end.
  return !text.empty() && unicode::trim_white_space(text).size() == text.size() &&
         !presentation::has_control(text);
}

std::optional<std::string_view> Definition::validate(lexer::Language language) const {
  if (!identifiers::valid_identity(id) || !valid_name(name) || members.empty())
    return "A bundle needs an identity, a name and at least one member.";
  // Earlier members' identities, names and signal keys. Most bundles have a handful of
  // members; a sorted copy keeps a bundle of thousands from costing their square.
  std::vector<std::string_view> ids, names;
  // The keys own their text because identifier_key returns a new string. The ids and names are
  // views into the members, which do not change during the check.
  std::vector<std::string> keys;
  // Up to 16 members the lists stay unsorted and are scanned; from 17 on they are kept sorted.
  // Both helpers must follow this one flag, since a binary search over an unsorted list could miss
  // duplicates.
  const bool few = members.size() <= 16;
  auto seen = [few](auto& list, const auto& item) {
    if (few) return contains(list, item);
    return std::binary_search(list.begin(), list.end(), item);
  };
  auto remember = [few](auto& list, auto item) {
    if (few) {
      list.push_back(std::move(item));
      return;
    }
    // Inserting at the upper bound keeps the order that the binary search needs. The move is only
    // a cast at this point, so the search still sees the full item.
    list.insert(std::upper_bound(list.begin(), list.end(), item), std::move(item));
  };
  for (const Member& member : members) {
    // A missing identity is allowed on any number of members; only those present must be valid and
    // distinct.
    if (member.member_id) {
      const std::string_view member_id = *member.member_id;
      if (!identifiers::valid_identity(member_id) || seen(ids, member_id))
        return "Bundle members need distinct valid identities.";
      remember(ids, member_id);
    }
    if (!valid_name(member.name)) return kMemberSignal;
    if (!single_identifier(member.signal, language)) return kMemberSignal;
    if (seen(names, std::string_view(member.name))) return "Bundle member names must be distinct.";
    remember(names, std::string_view(member.name));
    // Signals are compared by key, so two spellings of one identifier count as a duplicate,
    // whereas member names are compared as written.
    std::string key = lexer::identifier_key(member.signal, language);
    if (seen(keys, key)) return "A signal may appear only once within a bundle.";
    remember(keys, std::move(key));
  }
  return std::nullopt;
}

Result<std::vector<Definition>> definitions(const json::Value& record, lexer::Language language) {
  const json::Value* stored = record.is_object() ? record.find("bundles") : nullptr;
  // A missing key means no bundles, but a key with a malformed value is an error below.
  if (!stored) return std::vector<Definition>{};
  auto read = json::from_value<json::List<json::Record<Definition>>>(*stored);
  if (!read.ok()) return Error{"Bundle metadata needs a list of named member definitions."};
  std::vector<Definition> list = std::move(read).value();
  // These views point into the strings of the list, which must not grow or change while the sets
  // are in use.
  std::set<std::string_view> ids, names;
  for (const Definition& definition : list) {
    if (auto fault = definition.validate(language)) return Error{std::string(*fault)};
    if (!ids.insert(definition.id).second || !names.insert(definition.name).second)
      return Error{"Bundles in one HDL scope need distinct identities and names."};
  }
  return list;
}

}  // namespace hdl_engine::bundles
