// Assembling the project library from the documents' parts and writing it.
#include "engine/project_library.hpp"

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>

#include "engine/instances/resolve/architecture.hpp"
#include "engine/instances/resolve/scope.hpp"
#include "engine/json/write_classes.hpp"
#include "engine/lexer/language.hpp"
#include "engine/unicode/unicode.hpp"

namespace hdl_engine {

LibraryPart LibraryPart::of(const model::SyntaxGraph& parsed, std::string_view document) {
  LibraryPart part;
  part.definitions = instances::resolve::own_definitions(parsed, document);
  // Module symbols stored in the source are not read yet.
  for (instances::Definition& definition : part.definitions) definition.symbol.reset();
  part.architectures = instances::resolve::own_architectures(parsed, document);
  part.definition_keys = instances::architecture::definition_keys(part.definitions);
  part.architecture_keys = instances::architecture::architecture_keys(part.architectures);
  part.name_hashes.reserve(part.definitions.size());
  for (const instances::Definition& definition : part.definitions)
    part.name_hashes.push_back(
        instances::resolve::NameIndex::hash(unicode::to_lower(definition.name)));
  return part;
}

namespace {

// The definitions as the library array writes them, without the brackets.
std::shared_ptr<const std::string> elements_text(std::span<const instances::Definition> definitions) {
  auto text = std::make_shared<std::string>();
  if (definitions.empty()) return text;
  json::write_records(*text, definitions);
  text->pop_back();
  text->erase(0, 1);
  return text;
}

}  // namespace

std::shared_ptr<ProjectLibrary> ProjectLibrary::assemble(const std::vector<Entry>& entries,
                                                         std::shared_ptr<ProjectLibrary> previous) {
  auto library = std::make_shared<ProjectLibrary>();
  std::size_t total = 0, architecture_count = 0;
  for (const Entry& entry : entries) {
    total += entry.part->definitions.size();
    architecture_count += entry.part->architectures.size();
  }
  library->definitions_.reserve(total);
  library->architectures_.reserve(architecture_count);
  library->sections_.reserve(entries.size());

  // Where a document's part is the one it had, the previous version's definitions are its
  // part's definitions with the architectures attachment gave them, and nothing else changed.
  // Those architectures are kept aside to see whether attachment gives the same again.
  ProjectLibrary* const old = previous.get();
  const bool lent = old && previous.use_count() == 1;
  std::vector<const Section*> same_part;
  same_part.reserve(entries.size());
  std::vector<bool> old_kept(old ? old->sections_.size() : 0, false);
  std::size_t o = 0;
  for (const Entry& entry : entries) {
    Section section;
    section.document = std::string(entry.document);
    section.part = entry.part;
    const LibraryPart& part = *entry.part;
    const Section* match = nullptr;
    if (old) {
      // Both lists of sections are in name order.
      while (o < old->sections_.size() && old->sections_[o].document < section.document) ++o;
      if (o < old->sections_.size() && old->sections_[o].document == section.document &&
          old->sections_[o].part == entry.part) {
        match = &old->sections_[o];
        old_kept[o] = true;
      }
    }
    section.begin = library->definitions_.size();
    section.architectures_begin = library->architectures_.size();
    if (match && lent) {
      // They keep their attachment; those of keys that others' changes touch get theirs again.
      std::move(old->definitions_.begin() + static_cast<std::ptrdiff_t>(match->begin),
                old->definitions_.begin() + static_cast<std::ptrdiff_t>(match->end),
                std::back_inserter(library->definitions_));
      std::move(old->architectures_.begin() + static_cast<std::ptrdiff_t>(match->architectures_begin),
                old->architectures_.begin() + static_cast<std::ptrdiff_t>(match->architectures_end),
                std::back_inserter(library->architectures_));
    } else {
      library->definitions_.insert(library->definitions_.end(), part.definitions.begin(),
                                   part.definitions.end());
      library->architectures_.insert(library->architectures_.end(), part.architectures.begin(),
                                     part.architectures.end());
    }
    section.end = library->definitions_.size();
    section.architectures_end = library->architectures_.size();
    same_part.push_back(match);
    library->sections_.push_back(std::move(section));
  }
  std::vector<std::string_view> keys, entity_keys;
  std::vector<std::uint64_t> name_hashes;
  keys.reserve(total);
  entity_keys.reserve(architecture_count);
  name_hashes.reserve(total);
  for (const Section& section : library->sections_) {
    name_hashes.insert(name_hashes.end(), section.part->name_hashes.begin(),
                       section.part->name_hashes.end());
    keys.insert(keys.end(), section.part->definition_keys.begin(),
                section.part->definition_keys.end());
    entity_keys.insert(entity_keys.end(), section.part->architecture_keys.begin(),
                       section.part->architecture_keys.end());
  }
  // Attachment of a key depends on the definitions and architectures of that key alone: with
  // the old definitions lent, only keys of parts that came or went are attached again.
  instances::architecture::Touched touched;
  const auto touch = [&](const LibraryPart& part) {
    for (std::size_t i = 0; i < part.definitions.size(); ++i)
      if (part.definitions[i].language == lexer::Language::vhdl)
        touched.insert(part.definition_keys[i]);
    for (const std::string& key : part.architecture_keys) touched.insert(key);
  };
  // What lent definitions of touched keys held, to see whether their text still stands.
  std::vector<std::pair<std::size_t, std::vector<instances::ArchitectureDefinition>>> before;
  if (lent) {
    for (std::size_t s = 0; s < entries.size(); ++s)
      if (!same_part[s]) touch(*entries[s].part);
    for (std::size_t k = 0; k < old->sections_.size(); ++k)
      if (!old_kept[k]) touch(*old->sections_[k].part);
    for (std::size_t s = 0; s < library->sections_.size(); ++s) {
      if (!same_part[s]) continue;
      for (std::size_t i = library->sections_[s].begin; i < library->sections_[s].end; ++i)
        if (library->definitions_[i].language == lexer::Language::vhdl && touched.has(keys[i]))
          before.emplace_back(i, library->definitions_[i].architectures);
    }
  }
  instances::architecture::attach(library->definitions_, keys, library->architectures_,
                                  entity_keys, lent ? &touched : nullptr);
  library->name_index_ = instances::resolve::NameIndex::of(name_hashes);

  // Attachment replaces nothing but architectures, and those of one document may change with
  // any other document's part: the text is taken over only when both are as they were.
  std::size_t b = 0;
  for (std::size_t s = 0; s < library->sections_.size(); ++s) {
    Section& section = library->sections_[s];
    const Section* match = same_part[s];
    bool same = match != nullptr;
    if (same && lent) {
      for (; b < before.size() && before[b].first < section.end; ++b)
        same = same && library->definitions_[before[b].first].architectures == before[b].second;
    } else {
      for (std::size_t i = section.begin; same && i < section.end; ++i)
        same = library->definitions_[i].architectures ==
               old->definitions_[match->begin + (i - section.begin)].architectures;
    }
    section.text =
        same ? match->text
             : elements_text(std::span<const instances::Definition>(library->definitions_)
                                 .subspan(section.begin, section.end - section.begin));
    if (!section.text->empty()) library->text_bytes_ += section.text->size() + 1;
  }
  return library;
}

bool ProjectLibrary::built_from(const std::vector<Entry>& entries) const {
  if (entries.size() != sections_.size()) return false;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].part != sections_[i].part || entries[i].document != sections_[i].document)
      return false;
  return true;
}

json::Value ProjectLibrary::to_value() const { return json::records_to_value(definitions_); }

void ProjectLibrary::write_json(std::string& out, const json::Spill* spill) const {
  // The caller's reserve counts what follows, not the library: room for all of it at once,
  // so that neither it nor the rest moves the text written so far again.
  if (!spill && out.size() + text_bytes_ + 2 > out.capacity())
    out.reserve(out.capacity() + text_bytes_ + 2);
  out.push_back('[');
  bool first = true;
  for (const Section& section : sections_) {
    if (section.text->empty()) continue;
    json::maybe_spill(out, spill);
    if (!first) out.push_back(',');
    first = false;
    out.append(*section.text);
  }
  out.push_back(']');
}

json::Value library_to_value(const ProjectLibrary* library) {
  return library ? library->to_value() : json::Value::array();
}

void write_library(std::string& out, const ProjectLibrary* library, const json::Spill* spill) {
  if (library)
    library->write_json(out, spill);
  else
    out.append("[]");
}

}  // namespace hdl_engine
