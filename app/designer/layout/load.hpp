// Loading what one layout import works on: the project inspected, the drawing read, parsed and
// inspected, and the HDL file it is bound to derived in a private engine document.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/designer/document.hpp"
#include "app/designer/drawing_report.hpp"
#include "app/designer/layout/prepared.hpp"
#include "app/designer/layout/request.hpp"
#include "app/designer/project.hpp"
#include "app/designer/project_cache.hpp"
#include "engine/document/document.hpp"
#include "engine/lexer/language.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_app::designer::layout {

// The project as it stood when loading began, with its canonical directory. Once loaded, its
// design entries hold no drawing inspection: the loaded drawing has its own.
struct InspectedProject {
  std::string directory;
  // Shared by every load of one call, and with a scan cache when `cached`; changed only by a
  // load that holds it alone and was not served by a cache.
  std::shared_ptr<project::ProjectInspection> inspection;
  bool cached = false;
  // The cache's scan when `cached`: its derived sources stand for deriving files that read
  // the same.
  std::shared_ptr<const project::CachedScan> scan;
  // The request's drawing and bound source as the scan made them, for loading to take in
  // place of parsing and deriving the same bytes again.
  project::ScanKeep kept;
};

// Everything one import reads, read once.
struct Loaded {
  Request request;
  InspectedProject project;
  // Positions in the inspection: the library, its design entry and the bound source entry.
  std::size_t library_index = 0;
  std::size_t design_index = 0;
  std::size_t source_index = 0;
  // The bound module as the library scan matched it.
  project::ModuleMatch match;
  // Holds the drawing's bytes as they were read.
  NativeDocument drawing;
  DocumentInspection inspection;
  // Derived to completion over the HDL text.
  hdl_engine::Document document;
  // The bound unit among the document's units, and the span the import works in: the
  // module's own, or in VHDL that of the entity's one architecture.
  std::size_t module_index = 0;
  hdl_engine::source::Span module_span;

  const project::Library& library() const { return project.inspection->libraries[library_index]; }
  const project::DesignFile& design() const { return library().designs[design_index]; }
  const project::SourceFile& source() const { return library().sources[source_index]; }
  hdl_engine::lexer::Language language() const { return document.language(); }
  std::string_view text() const { return document.tokens().text(); }
  std::string_view drawing_bytes() const { return drawing.text(); }
};

// The largest drawing or HDL file one load reads.
inline constexpr std::uint64_t load_byte_limit = 67108864;

// A project-relative file as it is now, of at most load_byte_limit bytes; refused when its
// canonical path lies outside the project directory.
hdl_engine::Result<std::string> read_inside(const std::string& directory, std::string_view relative);

// Loads the request's drawing and the HDL it is bound to; `text`, when given, stands for the
// bound file's content (later machines of one preparation see the metadata of earlier ones).
// Every failure is one sentence and nothing partial.
hdl_engine::Result<Loaded> load(const Request& request, std::optional<std::string> text = std::nullopt);

// The two halves of load: the project inspected first, then everything else read from the
// files as they are by then. Between them the files may change under a caller; each half
// answers for what it reads itself.
// With a cache, the project's scan comes from it while its files stand as they did.
hdl_engine::Result<InspectedProject> inspect_project(const Request& request, project::ScanCache* cache = nullptr);

// A drawing read, parsed and inspected by an earlier load of the same call.
struct ReadDrawing {
  std::string design_path;
  NativeDocument drawing;
  DocumentInspection inspection;
};

// With `known` of the request's design path, its drawing stands for the file's.
hdl_engine::Result<Loaded> load_inspected(const Request& request, InspectedProject project,
                                          std::optional<std::string> text = std::nullopt,
                                          const ReadDrawing* known = nullptr);

// Loading's checks of a design entry's binding: its one match and that match's source entry.
struct BoundSource {
  std::size_t source_index = 0;
  project::ModuleMatch match;
};
hdl_engine::Result<BoundSource> bound_source(const project::Library& library, const project::DesignFile& design);

// The bound module derived from `text`, or from the matched file read inside the project
// directory: the document, the unit's position and the span an import works in.
struct LoadedModule {
  hdl_engine::Document document;
  std::size_t module_index = 0;
  hdl_engine::source::Span module_span;
};
// Without `text`, `derived` (a document over the file's earlier bytes) stands for deriving
// the file when it reads the same.
hdl_engine::Result<LoadedModule> load_module(const std::string& directory, const project::ModuleMatch& match,
                                             hdl_engine::lexer::Language language,
                                             std::optional<std::string> text = std::nullopt,
                                             std::shared_ptr<hdl_engine::Document> derived = nullptr);

// The result every import of a loaded drawing starts from: nothing prepared yet, the source
// unchanged and the drawing's bytes kept whole.
PreparedLayout start_prepared(const Loaded& loaded);

}  // namespace hdl_app::designer::layout
