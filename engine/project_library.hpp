// The project library: every open document's definitions, documents in name order, and its
// JSON text, written once per version and taken over per document while a document's share
// stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/instances/definition.hpp"
#include "engine/instances/resolve/candidates.hpp"
#include "engine/json/value.hpp"
#include "engine/json/writer.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine {

// What one document gives the library, as one parse of it reads: its definitions in module
// order (architectures not yet attached) and its architectures.
struct LibraryPart {
  std::vector<instances::Definition> definitions;
  std::vector<instances::ArchitectureDefinition> architectures;
  // Their keys for attachment (instances::architecture::definition_keys, architecture_keys).
  std::vector<std::string> definition_keys;
  std::vector<std::string> architecture_keys;
  // Hashes of the lower-case forms of the definitions' names, for the library's name index.
  std::vector<std::uint64_t> name_hashes;

  friend bool operator==(const LibraryPart&, const LibraryPart&) = default;

  static LibraryPart of(const model::SyntaxGraph& parsed, std::string_view document);
};

using SharedPart = std::shared_ptr<const LibraryPart>;

class ProjectLibrary {
 public:
  // One open document and its part.
  struct Entry {
    std::string_view document;
    SharedPart part;
  };

  // The library of these entries (documents in name order): their definitions in order, with
  // every entry's architectures attached. A document whose part and attached architectures are
  // those it has in `previous` keeps its text from there. A previous version that nothing
  // else holds any longer lends its definitions to the new one instead of their being copied.
  static std::shared_ptr<ProjectLibrary> assemble(const std::vector<Entry>& entries,
                                                  std::shared_ptr<ProjectLibrary> previous);

  const std::vector<instances::Definition>& definitions() const { return definitions_; }
  // The definitions by name, for the derivations against this version.
  const instances::resolve::NameIndex& name_index() const { return name_index_; }
  // The length of the library's text without its brackets.
  std::size_t text_bytes() const { return text_bytes_; }
  // Whether this version was assembled from exactly these parts of these documents.
  bool built_from(const std::vector<Entry>& entries) const;

  json::Value to_value() const;
  // The same text as writing to_value gives.
  void write_json(std::string& out, const json::Spill* spill = nullptr) const;

 private:
  struct Section {
    std::string document;
    SharedPart part;
    // definitions_[begin, end) and architectures_[architectures_begin, architectures_end)
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t architectures_begin = 0;
    std::size_t architectures_end = 0;
    // The section's definitions as the array's elements, without brackets: empty for none.
    std::shared_ptr<const std::string> text;
  };

  std::vector<instances::Definition> definitions_;
  // Every part's architectures in order, as attachment takes them.
  std::vector<instances::ArchitectureDefinition> architectures_;
  std::vector<Section> sections_;
  instances::resolve::NameIndex name_index_;
  // All sections' text and the commas between them.
  std::size_t text_bytes_ = 0;
};

// The project library as the workspace's last refresh built it; documents share one version.
using Library = std::shared_ptr<const ProjectLibrary>;

// A snapshot's library: none is the empty array.
json::Value library_to_value(const ProjectLibrary* library);
void write_library(std::string& out, const ProjectLibrary* library,
                   const json::Spill* spill = nullptr);

}  // namespace hdl_engine
