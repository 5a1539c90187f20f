// Assembling the project library from the documents' parts and writing it.
#include "engine/project_library.hpp"

#include <span>
#include <utility>

#include "engine/instances/resolve/scope.hpp"
#include "engine/json/write_classes.hpp"
#include "engine/seams/seams.hpp"

namespace hdl_engine {

LibraryPart LibraryPart::of(const model::SyntaxGraph& parsed, std::string_view document) {
  LibraryPart part;
  part.definitions = instances::resolve::own_definitions(parsed, document);
  // Module symbols stored in the source are not read yet.
  for (instances::Definition& definition : part.definitions) definition.symbol.reset();
  part.architectures = instances::resolve::own_architectures(parsed, document);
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

bool same_architectures(std::span<const instances::Definition> a,
                        std::span<const instances::Definition> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].architectures != b[i].architectures) return false;
  return true;
}

}  // namespace

std::shared_ptr<const ProjectLibrary> ProjectLibrary::assemble(std::vector<Entry> entries,
                                                               const ProjectLibrary* previous) {
  auto library = std::make_shared<ProjectLibrary>();
  std::size_t total = 0, architecture_count = 0;
  for (const Entry& entry : entries) {
    total += entry.part->definitions.size();
    architecture_count += entry.part->architectures.size();
  }
  library->definitions_.reserve(total);
  library->sections_.reserve(entries.size());
  std::vector<instances::ArchitectureDefinition> architectures;
  architectures.reserve(architecture_count);
  for (Entry& entry : entries) {
    Section section;
    section.begin = library->definitions_.size();
    library->definitions_.insert(library->definitions_.end(), entry.part->definitions.begin(),
                                 entry.part->definitions.end());
    architectures.insert(architectures.end(), entry.part->architectures.begin(),
                         entry.part->architectures.end());
    section.end = library->definitions_.size();
    section.entry = std::move(entry);
    library->sections_.push_back(std::move(section));
  }
  seams::attach(library->definitions_, architectures);

  // Both lists of sections are in name order. Attachment replaces nothing but architectures,
  // and those of one document may change with any other document's part: the text is taken
  // over only when both are as they were.
  const std::span<const instances::Definition> all(library->definitions_);
  std::size_t before = 0;
  for (Section& section : library->sections_) {
    const auto mine = all.subspan(section.begin, section.end - section.begin);
    if (previous) {
      const std::vector<Section>& old = previous->sections_;
      while (before < old.size() && old[before].entry.document < section.entry.document) ++before;
      if (before < old.size() && old[before].entry.document == section.entry.document &&
          old[before].entry.part == section.entry.part &&
          same_architectures(mine, std::span<const instances::Definition>(previous->definitions_)
                                       .subspan(old[before].begin,
                                                old[before].end - old[before].begin))) {
        section.text = old[before].text;
        continue;
      }
    }
    section.text = elements_text(mine);
  }
  return library;
}

bool ProjectLibrary::built_from(const std::vector<Entry>& entries) const {
  if (entries.size() != sections_.size()) return false;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].part != sections_[i].entry.part ||
        entries[i].document != sections_[i].entry.document)
      return false;
  return true;
}

json::Value ProjectLibrary::to_value() const { return json::records_to_value(definitions_); }

void ProjectLibrary::write_json(std::string& out, const json::Spill* spill) const {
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
