// The project library: every open document's definitions, documents in name order, and its
// JSON text, written once per version and taken over per document while a document's share
// stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fsm/encoding/macros.hpp"
#include "engine/instances/definition.hpp"
#include "engine/instances/resolve/candidates.hpp"
#include "engine/json/value.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/language.hpp"
#include "engine/model/syntax_graph.hpp"

namespace hdl_engine::presentation {
struct Metadata;
}

namespace hdl_engine {

// What one document gives the library, as one parse of it reads: its definitions in module
// order, each VHDL entity with the architectures the document alone attaches to it
// (instances::architecture::attach), and its architectures.
struct LibraryPart {
  std::vector<instances::Definition> definitions;
  std::vector<instances::ArchitectureDefinition> architectures;
  // Their keys for attachment (instances::architecture::definition_keys, architecture_keys).
  std::vector<std::string> definition_keys;
  std::vector<std::string> architecture_keys;
  // Hashes of the lower-case forms of the definitions' names, for the library's name index.
  std::vector<std::uint64_t> name_hashes;
  // Hashes of the keys above, index for index, to find a library's few touched keys quickly.
  std::vector<std::uint64_t> definition_key_hashes;
  std::vector<std::uint64_t> architecture_key_hashes;
  // SystemVerilog: the object-like macros the whole text defines for certain and the headers
  // it includes, for the files that include it (fsm::encoding::header_reading); none for a
  // text without them.
  std::optional<fsm::encoding::HeaderReading> header;
  // SystemVerilog: the units its bind statements add instances to, as they write them.
  std::vector<std::string> bind_targets;

  friend bool operator==(const LibraryPart&, const LibraryPart&) = default;

  // Each definition's symbol and interface bundles are those the document's metadata stores
  // for its unit.
  static LibraryPart of(const model::SyntaxGraph& parsed, std::string_view document,
                        const presentation::Metadata& metadata, lexer::Language language);
  // Fills the keys and hashes from the definitions and architectures.
  void index_names();
  // Attaches to each VHDL definition the architectures of this part naming it, as
  // instances::architecture::attach does; needs the keys.
  void attach_own();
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
  // those it has in `previous` shares its definitions and text with that version.
  static std::shared_ptr<ProjectLibrary> assemble(const std::vector<Entry>& entries,
                                                  std::shared_ptr<const ProjectLibrary> previous);

  // Every definition in library order, copied.
  std::vector<instances::Definition> definitions() const;
  bool empty() const { return name_index_.entries.empty(); }
  // The definitions by name, for the derivations against this version; they live as long as
  // the version.
  const instances::resolve::NameIndex& name_index() const { return name_index_; }
  // The length of the library's text without its brackets.
  std::size_t text_bytes() const;
  // The macros of the one document that an include of this name reads: the document named so,
  // or ending in "/" and the name, with those of the headers it includes; null when there is
  // none or more than one, it has none, or a header it includes cannot be read for certain.
  const std::map<std::string, std::string>* header(std::string_view include) const;
  // Whether a document other than `document` binds an instance into a unit of this name.
  bool bound_elsewhere(std::string_view unit, std::string_view document) const;
  // Whether this version was assembled from exactly these parts of these documents.
  bool built_from(const std::vector<Entry>& entries) const;

  json::Value to_value() const;
  // The same text as writing to_value gives.
  void write_json(std::string& out, const json::Spill* spill = nullptr) const;

 private:
  // One document's definitions with their architectures attached, and their text as the
  // array's elements without brackets (empty for none), written when first asked for: most
  // versions of a library made while typing are read by derivations alone. Never changed once
  // made, so versions share it while the document's part and its attachment stay as they were.
  struct Attached {
    // The part's own definitions when they hold the architectures the library attaches (as
    // while no other document names its entities), which a keystroke's new part then costs no
    // copy of; else copies with their architectures.
    SharedPart shared;
    std::vector<instances::Definition> copies;
    const std::vector<instances::Definition>& definitions() const {
      return shared ? shared->definitions : copies;
    }
    const std::string& text() const;

   private:
    mutable std::once_flag written_;
    mutable std::string text_;
  };
  struct Section {
    std::string document;
    SharedPart part;
    std::shared_ptr<const Attached> attached;
    // A header that includes headers: its macros with theirs, when they are certain.
    std::optional<std::map<std::string, std::string>> composed;
  };

  // The one section an include of this name reads, or null.
  const Section* header_section(std::string_view include) const;

  std::vector<Section> sections_;
  instances::resolve::NameIndex name_index_;
  // All sections' text and the commas between them, once counted.
  mutable std::once_flag counted_;
  mutable std::size_t text_bytes_ = 0;
};

// The project library as the workspace's last refresh built it; documents share one version.
using Library = std::shared_ptr<const ProjectLibrary>;

// A snapshot's library: none is the empty array.
json::Value library_to_value(const ProjectLibrary* library);
void write_library(std::string& out, const ProjectLibrary* library,
                   const json::Spill* spill = nullptr);

}  // namespace hdl_engine
