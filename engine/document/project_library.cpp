// Assembling the project library from the documents' parts and writing it.
#include "engine/document/project_library.hpp"

#include <algorithm>
#include <bitset>
#include <functional>
#include <unordered_map>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>

#include "engine/instances/resolve/architecture.hpp"
#include "engine/instances/resolve/scope.hpp"
#include "engine/json/write_classes.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/names.hpp"
#include "engine/presentation/symbol.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine {

// Turns each document's parsed outline into a part and merges the parts into one project library
// with attached architectures, a name index and composed header macros. A part is filled in fixed
// order: definitions, symbols, architectures, keys with their hashes, then its own attachments.
// Assembly compares the entries with the previous library, collects the keys whose attachment may
// have changed, and reuses a section's attached definitions where these keys leave them alike.
// Lookups and JSON writing then read the finished sections, with written text cached per attached
// set, so a reused set is not written again.
LibraryPart LibraryPart::of(const model::SyntaxGraph& parsed, std::string_view document,
                            const presentation::Metadata& metadata, lexer::Language language) {
  LibraryPart part;
  part.definitions = instances::resolve::own_definitions(parsed, document, metadata, language);
  const presentation::ModuleSymbols symbols(metadata);
  for (instances::Definition& definition : part.definitions) definition.symbol = symbols.of(definition.span);
  part.architectures = instances::resolve::own_architectures(parsed, document);
  part.index_names();
  part.attach_own();
  return part;
}

// Fills lists that run parallel to definitions and architectures: entry i of a key or hash list
// belongs to element i, and assembly indexes them together without checks. Calling this again
// after either list changes is required, as the hash lists are cleared and rebuilt here. Names are
// lowercased before hashing, so Counter and counter get the same name hash.
void LibraryPart::index_names() {
  LibraryPart& part = *this;
  part.definition_keys = instances::architecture::definition_keys(part.definitions);
  part.architecture_keys = instances::architecture::architecture_keys(part.architectures);
  part.name_hashes.clear();
  part.definition_key_hashes.clear();
  part.architecture_key_hashes.clear();
  for (const instances::Definition& definition : part.definitions)
    part.name_hashes.push_back(
        instances::resolve::NameIndex::hash(unicode::to_lower(definition.name)));
  for (const std::string& key : part.definition_keys)
    part.definition_key_hashes.push_back(std::hash<std::string_view>{}(key));
  for (const std::string& key : part.architecture_keys)
    part.architecture_key_hashes.push_back(std::hash<std::string_view>{}(key));
}

// Reads the key lists, so it must run after index_names.
void LibraryPart::attach_own() {
  // As the document alone attaches them, which is how the library attaches them while no
  // other document names these entities: the library then shares the definitions rather
  // than copying them for each keystroke.
  instances::architecture::attach(definitions, architectures, definition_keys, architecture_keys);
}

namespace {

using instances::ArchitectureDefinition;
using instances::Definition;
using instances::resolve::NameIndex;
constexpr lexer::Language kVhdl = lexer::Language::vhdl;

// The keys whose attachment may have changed, with what the whole library holds of each:
// how many VHDL definitions and which architectures, in library order. Most lookups are
// answered by the filter on the key's hash alone.
class TouchedKeys {
 public:
  // The pointers borrow architectures inside the parts, so a holding is usable only while the
  // entries it was counted from stay alive.
  struct Holding {
    std::size_t definitions = 0;
    std::vector<const ArchitectureDefinition*> architectures;
  };

  // Verilog-side definitions are skipped because only definitions whose language is VHDL take
  // architectures here. Architectures are added without such a test: one that appears or goes away
  // can change a definition in another document.
  void add(const LibraryPart& part) {
    for (std::size_t i = 0; i < part.definitions.size(); ++i)
      if (part.definitions[i].language == kVhdl)
        insert(part.definition_keys[i], part.definition_key_hashes[i]);
    for (std::size_t i = 0; i < part.architectures.size(); ++i)
      insert(part.architecture_keys[i], part.architecture_key_hashes[i]);
  }
  bool empty() const { return keys_.empty(); }
  // The hash must come from the same function as the one given to insert, which the part's key
  // hash lists ensure. A clear bit proves the key absent; a set bit may be another key's, so the
  // map decides. Null means the key is untouched, which callers treat differently from a holding
  // with zero definitions.
  Holding* find(std::string_view key, std::uint64_t hash) {
    if (!filter_.test(hash & (kFilterBits - 1))) return nullptr;
    const auto found = keys_.find(key);
    return found == keys_.end() ? nullptr : &found->second;
  }
  // Counts what the library's parts hold of the touched keys.
  void count(const std::vector<ProjectLibrary::Entry>& entries) {
    // Runs once, after every add: a second run would double the counts, and a key added later
    // would keep an empty holding. Keys known only from a removed part stay at zero definitions
    // and no architectures.
    if (empty()) return;
    for (const ProjectLibrary::Entry& entry : entries) {
      const LibraryPart& part = *entry.part;
      for (std::size_t i = 0; i < part.definitions.size(); ++i)
        if (part.definitions[i].language == kVhdl)
          if (Holding* holding = find(part.definition_keys[i], part.definition_key_hashes[i]))
            ++holding->definitions;
      for (std::size_t i = 0; i < part.architectures.size(); ++i)
        if (Holding* holding = find(part.architecture_keys[i], part.architecture_key_hashes[i]))
          holding->architectures.push_back(&part.architectures[i]);
    }
  }

 private:
  // A power of two, so that masking with 4095 keeps the low 12 bits as the bit number. Hashes 5
  // and 4101 share bit 5, which costs a map lookup but gives no wrong answer.
  static constexpr std::size_t kFilterBits = 4096;
  // A key seen before keeps its one holding. The map stores views, so the strings belong to the
  // parts, which have to outlive this object.
  void insert(std::string_view key, std::uint64_t hash) {
    keys_.try_emplace(key);
    filter_.set(hash & (kFilterBits - 1));
  }
  std::unordered_map<std::string_view, Holding> keys_;
  std::bitset<kFilterBits> filter_;
};

// A VHDL definition's architectures: those naming it, when its name is no other VHDL
// definition's.
std::vector<ArchitectureDefinition> attachment(const Definition& definition,
                                               const TouchedKeys::Holding& holding) {
  std::vector<ArchitectureDefinition> out;
  for (const ArchitectureDefinition* a : holding.architectures)
    if (instances::architecture::attaches(*a, definition, holding.definitions)) out.push_back(*a);
  return out;
}

// Walks the architectures that would attach and compares them in order with those kept, without
// copying any. Both a differing element and a differing number give false: with two kept and one
// attaching, n ends at 1 and the last test fails.
bool same_attachment(const Definition& kept, const Definition& definition,
                     const TouchedKeys::Holding& holding) {
  std::size_t n = 0;
  for (const ArchitectureDefinition* a : holding.architectures) {
    if (!instances::architecture::attaches(*a, definition, holding.definitions)) continue;
    if (n == kept.architectures.size() || !(kept.architectures[n] == *a)) return false;
    ++n;
  }
  return n == kept.architectures.size();
}

bool by_hash(const std::pair<std::uint64_t, const Definition*>& a,
             const std::pair<std::uint64_t, const Definition*>& b) {
  return a.first < b.first;
}

}  // namespace

// Both entry lists must be sorted by document name, since matching walks them side by side. The
// previous library is only read; sections taken over share its attached definitions by pointer, so
// they outlive it.
std::shared_ptr<ProjectLibrary> ProjectLibrary::assemble(
    const std::vector<Entry>& entries, std::shared_ptr<const ProjectLibrary> previous) {
  auto library = std::make_shared<ProjectLibrary>();
  library->sections_.reserve(entries.size());
  const ProjectLibrary* const old = previous.get();

  // A document whose part is the one it had may keep its definitions: their attachment
  // depends only on the definitions and architectures of their keys, so it can change only
  // for keys of parts that came or went.
  std::vector<const Section*> match(entries.size(), nullptr);
  std::vector<bool> old_kept(old ? old->sections_.size() : 0, false);
  TouchedKeys touched;
  std::size_t o = 0;
  for (std::size_t s = 0; s < entries.size(); ++s) {
    if (old) {
      // Both lists of sections are in name order.
      while (o < old->sections_.size() && old->sections_[o].document < entries[s].document) ++o;
      // Parts are compared by pointer, not by content. With old documents a, b, d and new ones a,
      // c, d, where a and d keep their parts, c moves the cursor past b and finds d, so c is
      // touched, d still matches, and b is touched in the next loop.
      if (o < old->sections_.size() && old->sections_[o].document == entries[s].document &&
          old->sections_[o].part == entries[s].part) {
        match[s] = &old->sections_[o];
        old_kept[o] = true;
      }
    }
    if (!match[s]) touched.add(*entries[s].part);
  }
  for (std::size_t k = 0; k < old_kept.size(); ++k)
    if (!old_kept[k]) touched.add(*old->sections_[k].part);
  // Counting covers all new entries, not just the changed ones, because an untouched document may
  // hold another definition or architecture of a touched key.
  touched.count(entries);

  std::vector<const Attached*> made;
  std::vector<bool> old_reused(old_kept.size(), false);
  for (std::size_t s = 0; s < entries.size(); ++s) {
    const LibraryPart& part = *entries[s].part;
    // An index into the kept definitions is also valid for this part, as a match means both were
    // made from the same part.
    const Attached* kept = match[s] ? match[s]->attached.get() : nullptr;
    Section section{std::string(entries[s].document), entries[s].part, nullptr, std::nullopt};
    bool same = kept != nullptr;
    // One definition with a changed attachment is enough to make the whole section anew; its other
    // definitions then get new addresses too.
    for (std::size_t i = 0; same && !touched.empty() && i < part.definitions.size(); ++i)
      if (part.definitions[i].language == kVhdl)
        if (const TouchedKeys::Holding* holding =
                touched.find(part.definition_keys[i], part.definition_key_hashes[i]))
          same = same_attachment(kept->definitions()[i], part.definitions[i], *holding);
    if (same) {
      section.attached = match[s]->attached;
      // The distance from the start of the old sections is the matched section's index.
      old_reused[static_cast<std::size_t>(match[s] - old->sections_.data())] = true;
    } else {
      auto attached = std::make_shared<Attached>();
      // The part's definitions as they are, when each holds the architectures the library
      // attaches to it.
      bool as_attached = true;
      for (std::size_t i = 0; as_attached && i < part.definitions.size(); ++i) {
        const Definition& definition = part.definitions[i];
        if (definition.language != kVhdl) continue;
        const TouchedKeys::Holding* holding =
            touched.find(part.definition_keys[i], part.definition_key_hashes[i]);
        // A null holding implies a matched section, since every VHDL key of an unmatched part was
        // touched above. That is why kept can be read here, and again below, without a null test.
        as_attached = holding ? same_attachment(definition, definition, *holding)
                              : definition.architectures == kept->definitions()[i].architectures;
      }
      if (as_attached) {
        attached->shared = entries[s].part;
      } else {
        // Each VHDL definition's architectures, found before anything is copied.
        std::vector<std::pair<std::size_t, std::vector<ArchitectureDefinition>>> attaching;
        for (std::size_t i = 0; i < part.definitions.size(); ++i) {
          const Definition& definition = part.definitions[i];
          if (definition.language != kVhdl) continue;
          const TouchedKeys::Holding* holding =
              touched.find(part.definition_keys[i], part.definition_key_hashes[i]);
          std::vector<ArchitectureDefinition> architectures =
              holding ? attachment(definition, *holding) : kept->definitions()[i].architectures;
          if (!architectures.empty()) attaching.emplace_back(i, std::move(architectures));
        }
        // The copies carry the attachments the part made for itself, so these are cleared for
        // every VHDL definition before the found ones are moved in. Without that, a definition
        // that no longer gets any architecture in the library would keep its old ones.
        attached->copies = part.definitions;
        for (std::size_t i = 0; i < part.definitions.size(); ++i)
          if (part.definitions[i].language == kVhdl) attached->copies[i].architectures.clear();
        for (auto& [i, architectures] : attaching)
          attached->copies[i].architectures = std::move(architectures);
      }
      // The raw pointer stays valid because the section owns the object, and the order of this
      // list follows the sections, which the index merge below relies on.
      made.push_back(attached.get());
      section.attached = std::move(attached);
    }
    library->sections_.push_back(std::move(section));
  }

  // The name index: the previous one without the definitions no longer held, merged with
  // those of the sections made anew. Entries of equal hashes need no order among them.
  std::vector<std::pair<std::uint64_t, const Definition*>> added;
  const auto add = [&](const Attached& attached, const LibraryPart& part) {
    const std::vector<Definition>& definitions = attached.definitions();
    for (std::size_t i = 0; i < definitions.size(); ++i)
      added.emplace_back(part.name_hashes[i], &definitions[i]);
  };
  // Half-open address ranges of definitions that the new library does not take over. Index entries
  // point straight at definitions, so any entry inside such a range has to go, even when an equal
  // definition was made in its place.
  std::vector<std::pair<const Definition*, const Definition*>> dropped;
  if (old) {
    for (std::size_t k = 0; k < old->sections_.size(); ++k) {
      const std::vector<Definition>& definitions = old->sections_[k].attached->definitions();
      if (!old_reused[k] && !definitions.empty())
        dropped.emplace_back(definitions.data(), definitions.data() + definitions.size());
    }
  }
  // Rebuilding the whole index is as cheap once many sections changed.
  if (!old || dropped.size() > 8) {
    for (const Section& section : library->sections_) add(*section.attached, *section.part);
    std::stable_sort(added.begin(), added.end(), by_hash);
    library->name_index_.entries = std::move(added);
  } else {
    for (std::size_t s = 0, n = 0; s < library->sections_.size() && n < made.size(); ++s)
      if (library->sections_[s].attached.get() == made[n]) {
        add(*made[n], *library->sections_[s].part);
        ++n;
      }
    std::stable_sort(added.begin(), added.end(), by_hash);
    auto& entries_out = library->name_index_.entries;
    entries_out.reserve(old->name_index_.entries.size() + added.size());
    auto a = added.begin();
    // The ranges lie in unrelated arrays, where the built-in pointer comparison has no specified
    // result; std::less gives a total order.
    const std::less<const Definition*> before;
    for (const auto& entry : old->name_index_.entries) {
      if (std::any_of(dropped.begin(), dropped.end(), [&](const auto& range) {
            return !before(entry.second, range.first) && before(entry.second, range.second);
          }))
        continue;
      // Both lists are sorted by hash, and the strict comparison puts an old entry first on a tie.
      // Old hashes 3 and 7 merged with added 5 and 7 give 3, 5, old 7, new 7.
      for (; a != added.end() && a->first < entry.first; ++a) entries_out.push_back(*a);
      entries_out.push_back(entry);
    }
    entries_out.insert(entries_out.end(), a, added.end());
  }
  // Headers that include headers read theirs, found in this version.
  for (Section& section : library->sections_) {
    // This waits until all sections are in place, since an include may name a document later in
    // the order. It is done for reused sections as well, because the header they include may have
    // changed.
    const std::optional<fsm::encoding::HeaderReading>& header = section.part->header;
    if (!header || header->includes.empty()) continue;
    section.composed = fsm::encoding::composed_macros(
        *header, [&](std::string_view include) -> const fsm::encoding::HeaderReading* {
          const Section* inner = library->header_section(include);
          return inner ? &*inner->part->header : nullptr;
        });
  }
  return library;
}

// Matches the whole name or a suffix that starts after a slash: defs.vh finds rtl/defs.vh but not
// mydefs.vh. Two matches give null, even if one is exact, and this is decided before looking at
// whether the document has a header.
const ProjectLibrary::Section* ProjectLibrary::header_section(std::string_view include) const {
  const Section* found = nullptr;
  for (const Section& section : sections_) {
    const std::string_view name = section.document;
    const bool named = name == include ||
                       (name.size() > include.size() && name.ends_with(include) &&
                        name[name.size() - include.size() - 1] == '/');
    if (!named) continue;
    if (found) return nullptr;
    found = &section;
  }
  if (!found || !found->part || !found->part->header) return nullptr;
  return found;
}

// The unit is compared exactly as spelled, and the document's own bind targets do not count.
bool ProjectLibrary::bound_elsewhere(std::string_view unit, std::string_view document) const {
  for (const Section& section : sections_) {
    if (section.document == document || !section.part) continue;
    const std::vector<std::string>& targets = section.part->bind_targets;
    if (std::find(targets.begin(), targets.end(), unit) != targets.end()) return true;
  }
  return false;
}

// The returned map belongs to this library or its part, so it must not be used after the library
// is gone. Null covers an unknown or ambiguous name, a document without header reading, and
// includes that could not be composed.
const std::map<std::string, std::string>* ProjectLibrary::header(std::string_view include) const {
  const Section* found = header_section(include);
  if (!found) return nullptr;
  if (found->part->header->includes.empty()) return &found->part->header->macros;
  return found->composed ? &*found->composed : nullptr;
}

// Compares part pointers and names in order, so an equal part held in a different object counts as
// a change.
bool ProjectLibrary::built_from(const std::vector<Entry>& entries) const {
  if (entries.size() != sections_.size()) return false;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].part != sections_[i].part || entries[i].document != sections_[i].document)
      return false;
  return true;
}

std::vector<instances::Definition> ProjectLibrary::definitions() const {
  std::vector<instances::Definition> out;
  for (const Section& section : sections_)
    out.insert(out.end(), section.attached->definitions().begin(),
               section.attached->definitions().end());
  return out;
}

// Writes the records once, even with concurrent callers, and strips the enclosing brackets so that
// several documents' texts can be joined with commas. No definitions leave the text empty, which
// callers use to skip the comma.
const std::string& ProjectLibrary::Attached::text() const {
  std::call_once(written_, [this] {
    if (definitions().empty()) return;
    json::write_records(text_, definitions());
    text_.pop_back();
    text_.erase(0, 1);
  });
  return text_;
}

// Adds one byte per non-empty text for a comma, so it may exceed the need by one: texts of 10 and
// 20 bytes count as 32, while 31 are written between the brackets.
std::size_t ProjectLibrary::text_bytes() const {
  std::call_once(counted_, [this] {
    for (const Section& section : sections_) {
      const std::string& text = section.attached->text();
      if (!text.empty()) text_bytes_ += text.size() + 1;
    }
  });
  return text_bytes_;
}

json::Value ProjectLibrary::to_value() const {
  json::Value array = json::Value::array();
  for (const Section& section : sections_)
    for (const instances::Definition& definition : section.attached->definitions())
      array.push(json::record_to_value(definition));
  return array;
}

// Growth is added to the capacity rather than the size, which keeps the room the caller had
// reserved for later text.
void ProjectLibrary::write_json(std::string& out, const json::Spill* spill) const {
  // The caller's reserve counts what follows, not the library: room for all of it at once,
  // so that neither it nor the rest moves the text written so far again.
  if (!spill && out.size() + text_bytes() + 2 > out.capacity())
    out.reserve(out.capacity() + text_bytes() + 2);
  out.push_back('[');
  // A flag is needed because out may already hold the caller's text, so its being empty or not
  // says nothing about the comma.
  bool first = true;
  for (const Section& section : sections_) {
    const std::string& text = section.attached->text();
    if (text.empty()) continue;
    json::maybe_spill(out, spill);
    if (!first) out.push_back(',');
    first = false;
    out.append(text);
  }
  out.push_back(']');
}

json::Value library_to_value(const ProjectLibrary* library) {
  return library ? library->to_value() : json::Value::array();
}

// A null library writes the same empty array that library_to_value gives for it.
void write_library(std::string& out, const ProjectLibrary* library, const json::Spill* spill) {
  if (library)
    library->write_json(out, spill);
  else
    out.append("[]");
}

}  // namespace hdl_engine
