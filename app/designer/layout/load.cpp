// Loading one layout import: project, library, drawing and bound HDL module, in that order, the
// first failure ending it.
#include "app/designer/layout/load.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "app/designer/project_paths.hpp"
#include "app/files.hpp"
#include "engine/model/diagnostic.hpp"

namespace hdl_app::designer::layout {

using hdl_engine::Error;
using hdl_engine::Result;
namespace paths = project::paths;

namespace {

// Gathers what a layout import needs: the project scan, the selected library and drawing, the one
// HDL unit the drawing is bound to, and that unit's derived document. Work a scan has already done
// is reused only after its bytes are compared with the file as it is now, so a stale parse is
// dropped and made again. Ownership decides between moving and copying: data held by a cache or
// session is copied, data held by this load alone is moved. Library, design and source are passed
// on as indices, which stay valid when the project is moved into the result.
constexpr std::string_view kOutside = "The selected Designer data is no longer inside the project.";

// A unit name as loading compares it: ASCII letters folded in VHDL, as written otherwise.
std::string name_key(std::string_view name, hdl_engine::lexer::Language language) {
  std::string key(name);
  // Only the bytes A to Z change: Q is 16 past A, so it becomes the letter 16 past a, which is q.
  // Names in other languages keep their case and differ by it.
  if (language == hdl_engine::lexer::Language::vhdl)
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

// Gives the index of the first match, or none for an empty list or no match, so callers need no
// comparison with end().
template <class List, class Match>
std::optional<std::size_t> position(const List& list, Match&& match) {
  const auto found = std::find_if(list.begin(), list.end(), match);
  if (found == list.end()) return std::nullopt;
  return static_cast<std::size_t>(found - list.begin());
}

}  // namespace

// Made canonical first, so that a link or ".." leading out of the project is refused however
// the file came to be one.
Result<std::string> read_inside(const std::string& directory, std::string_view relative) {
  auto canonical = paths::canonical(paths::join(directory, relative));
  if (!canonical) return Error{canonical.error()};
  // The check and the read use the same canonical path. Reading the joined path instead would
  // follow its links again after the check.
  if (!paths::inside(canonical.value(), directory)) return Error{std::string(kOutside)};
  // Each call starts with the full limit, so one large file does not reduce what the next may
  // read.
  std::uint64_t budget = load_byte_limit;
  return project::read_bounded(canonical.value(), budget);
}

// Both branches return the same shape, but without a cache the inspection has a single owner and
// may be stripped later, while a cached one is shared and marked so.
Result<InspectedProject> inspect_project(const Request& request, project::ScanCache* cache) {
  // The operating system would read a path only up to its first zero byte: another file.
  if (request.path.find('\0') != std::string::npos) return Error{os_error_text(EINVAL)};
  auto canonical = paths::canonical(request.path);
  if (!canonical) return Error{canonical.error()};
  auto directory = paths::parent(canonical.value());
  if (!directory) return Error{"Designer project has no parent directory."};
  // Names the drawing the request wants before the scan runs, so the scan can hand back its work
  // on that drawing for the load to reuse.
  project::ScanKeep kept;
  kept.library = request.library;
  kept.design_path = request.design_path;
  if (!cache) {
    auto inspection = project::inspect(canonical.value(), &kept);
    if (!inspection) return Error{inspection.error()};
    return InspectedProject{std::move(directory).value(),
                            std::make_shared<project::ProjectInspection>(std::move(inspection).value()), false,
                            nullptr, std::move(kept)};
  }
  auto scan = cache->inspect(canonical.value());
  if (!scan) return Error{scan.error()};
  // Refers to the object the shared scan owns. Moving the scan into the result below passes on
  // that ownership without moving the object.
  const project::CachedScan& cached = *scan.value();
  // The request's drawing and bound source as the scan made them, as an uncached scan keeps
  // them; loading still compares them with the files as they are.
  if (const auto drawing = cached.drawings.find(request.design_path); drawing != cached.drawings.end())
    kept.drawing = *drawing->second;
  // Looks for the derived source of the requested drawing. Without exactly one match, or without a
  // stored document for it, kept.source stays empty and load_module reads and derives the file
  // itself.
  for (const project::Library& library : cached.inspection->libraries) {
    if (library.name != request.library) continue;
    for (const project::DesignFile& design : library.designs) {
      if (design.path != request.design_path || design.binding.matches.size() != 1) continue;
      const auto source = cached.sources.find(design.binding.matches.front().path);
      if (source == cached.sources.end()) continue;
      kept.source_path = source->first;
      kept.source = source->second;
    }
  }
  // Braced: the inspection is taken before the scan moves.
  return InspectedProject{std::move(directory).value(), cached.inspection, true, std::move(scan).value(),
                          std::move(kept)};
}

// Accepts a partly analyzed module as well as a fully matched one, but in both cases requires a
// single match. The match is returned by value, so it outlives the binding it came from.
Result<BoundSource> bound_source(const project::Library& library, const project::DesignFile& design) {
  const project::DesignBinding& binding = design.binding;
  if ((binding.status != "matched-module" && binding.status != "partially-analyzed-module") ||
      binding.matches.size() != 1)
    return Error{"The drawing does not have one complete HDL module declaration in its library."};
  const project::ModuleMatch& match = binding.matches.front();
  const auto source_index = position(
      library.sources, [&](const project::SourceFile& source) { return source.path == match.path; });
  if (!source_index) return Error{"The bound HDL file is missing."};
  return BoundSource{*source_index, match};
}

// Text given by the caller takes the place of the file: nothing is read, the kept document is
// ignored and the text is derived anew. Otherwise the file is read and checked for UTF-8 before
// any reuse.
Result<LoadedModule> load_module(const std::string& directory, const project::ModuleMatch& match,
                                 hdl_engine::lexer::Language language, std::optional<std::string> text,
                                 std::shared_ptr<hdl_engine::Document> derived) {
  std::optional<hdl_engine::Document> made;
  if (!text) {
    auto read = read_inside(directory, match.path);
    if (!read) return Error{read.error()};
    if (!is_utf8(read.value())) return Error{"HDL requires an explicit legacy text encoding."};
    // The kept document stands in only if its language, its stage and its whole text agree with
    // the present file. A single changed byte leads to a fresh derivation.
    if (derived && derived->language() == language && derived->stage() == 4 &&
        derived->tokens().text() == read.value())
      made.emplace(derived.use_count() == 1 ? std::move(*derived) : *derived);
    else
      text = std::move(read).value();
  }
  if (!made) {
    made.emplace(hdl_engine::Document::create(std::move(*text), language));
    if (auto finished = made->finish(); !finished) return Error{finished.error()};
  }
  hdl_engine::Document& document = *made;

  const hdl_engine::model::SyntaxGraph& outline = document.resolved_syntax();
  const std::string key = name_key(match.unit.name, language);
  std::optional<std::size_t> module_index;
  std::size_t count = 0;
  // Kind and name must both agree, and counting continues past the first hit: two units with the
  // same kind and key give a count of 2 and are refused, although module_index already holds the
  // first.
  for (std::size_t i = 0; i < outline.modules.size(); ++i) {
    const hdl_engine::model::Module& unit = outline.modules[i];
    if (unit.kind != match.unit.kind || name_key(unit.name, language) != key) continue;
    if (++count == 1) module_index = i;
  }
  if (count != 1) return Error{"The bound HDL module is no longer unambiguous."};
  hdl_engine::source::Span module_span = outline.modules[*module_index].span;
  const bool unterminated =
      std::any_of(outline.diagnostics.begin(), outline.diagnostics.end(), [&](const auto& diagnostic) {
        // The diagnostic must carry this unit's exact span, so another unterminated unit in the
        // same file does not block the import.
        return diagnostic.code == hdl_engine::model::codes::syntax_module_end && diagnostic.span == module_span;
      });
  if (unterminated) return Error{"The bound HDL module is incomplete."};

  // The bound unit's own span does not cover the state machines in VHDL, so module_span moves to
  // the architecture. The module index still names the bound unit, so after this the index and
  // span describe different units.
  if (language == hdl_engine::lexer::Language::vhdl) {
    std::vector<hdl_engine::source::Span> architectures;
    for (const hdl_engine::model::Module& unit : outline.modules)
      if (unit.kind == "architecture" && name_key(unit.name, language) == key) architectures.push_back(unit.span);
    if (architectures.size() != 1)
      return Error{
          "Layout preparation requires one architecture in the selected entity's HDL file. Separate-file or "
          "ambiguous architectures are not converted yet."};
    module_span = architectures.front();
  }
  return LoadedModule{std::move(document), *module_index, module_span};
}

Result<Loaded> load_inspected(const Request& request, InspectedProject project, std::optional<std::string> text,
                              const ReadDrawing* known) {
  // The scan's drawing inspections are let go before the drawing is read again: the selected
  // one is inspected anew from the bytes read below, no import looks at the others, and a
  // drawing at the size limit holds hundreds of megabytes of them.
  // The scan's inspection of the request's drawing stays with the scan's parse of it.
  // A shared inspection stays as it is: its one inspection wanted is copied.
  std::optional<DocumentInspection> kept_inspection;
  // True only when no cache, session or other holder shares the inspection. Resetting entries in a
  // shared one would take them from its other users.
  const bool alone = !project.cached && project.inspection.use_count() == 1;
  for (project::Library& library : project.inspection->libraries)
    for (project::DesignFile& design : library.designs) {
      // Must come before the reset below, which would otherwise clear the inspection wanted here.
      // It is taken only together with a kept parse, since an inspection without its drawing could
      // not be compared with the file.
      if (project.kept.drawing && library.name == request.library && design.path == request.design_path)
        kept_inspection = alone ? std::move(design.inspection) : design.inspection;
      if (alone) design.inspection.reset();
    }
  const std::vector<project::Library>& libraries = project.inspection->libraries;
  const auto library_index =
      position(libraries, [&](const project::Library& library) { return library.name == request.library; });
  if (!library_index) return Error{"The selected library is not declared by this project."};
  const project::Library& library = libraries[*library_index];

  const auto design_index = position(
      library.designs, [&](const project::DesignFile& design) { return design.path == request.design_path; });
  if (!design_index) return Error{"The selected drawing is not declared by this library."};
  auto bound = bound_source(library, library.designs[*design_index]);
  if (!bound) return Error{bound.error()};
  const hdl_engine::lexer::Language language = library.sources[bound.value().source_index].language;

  std::optional<NativeDocument> drawing;
  std::optional<DocumentInspection> inspection;
  // A drawing from an earlier load is copied, because the session hands out the same one again.
  // The file is not read in this case, so a change to it during the session goes unseen.
  if (known && known->design_path == request.design_path) {
    drawing = known->drawing;
    inspection = known->inspection;
  } else {
    auto bytes = read_inside(project.directory, request.design_path);
    if (!bytes) return Error{bytes.error()};
    // Parsing and inspecting are pure: bytes the scan read alike need neither again.
    if (kept_inspection && project.kept.drawing->text() == bytes.value()) {
      drawing = std::move(project.kept.drawing);
      inspection = std::move(kept_inspection);
    } else {
      auto parsed = NativeDocument::parse(std::move(bytes).value());
      if (!parsed) return Error{parsed.error()};
      auto inspected = designer::inspect(parsed.value());
      if (!inspected) return Error{inspected.error()};
      drawing = std::move(parsed).value();
      inspection = std::move(inspected).value();
    }
  }

  // Handed on only if the scan's source is the file the drawing is bound to now. Moving the
  // pointer out of the project drops one owner, which lets load_module move the document when
  // nobody else holds it.
  std::shared_ptr<hdl_engine::Document> derived;
  if (project.kept.source && project.kept.source_path == bound.value().match.path)
    derived = std::move(project.kept.source);
  auto module = load_module(project.directory, bound.value().match, language, std::move(text), std::move(derived));
  if (!module) return Error{module.error()};

  // Everything is moved into the result. The library and language were looked up before this, and
  // the stored indices still fit because the moved project keeps the same inspection object.
  return Loaded{
      .request = request,
      .project = std::move(project),
      .library_index = *library_index,
      .design_index = *design_index,
      .source_index = bound.value().source_index,
      .match = std::move(bound.value().match),
      .drawing = std::move(*drawing),
      .inspection = std::move(*inspection),
      .document = std::move(module.value().document),
      .module_index = module.value().module_index,
      .module_span = module.value().module_span,
  };
}

// Loads without a session or cache. The project is handed over whole, so the inspection has one
// owner and load_inspected can strip it.
Result<Loaded> load(const Request& request, std::optional<std::string> text) {
  auto project = inspect_project(request);
  if (!project) return Error{project.error()};
  return load_inspected(request, std::move(project).value(), std::move(text));
}

// The text and bytes are copied because callers later move the document and drawing out of the
// load. The source after the edits starts equal to the source before them, so a result without
// edits describes an unchanged file.
PreparedLayout start_prepared(const Loaded& loaded) {
  PreparedLayout out;
  out.source_path = loaded.match.path;
  out.machine_uid = loaded.request.machine_uid;
  out.world_scale = loaded.request.world_scale;
  out.world_origin = loaded.request.world_origin;
  out.source_before = std::string(loaded.text());
  out.source_after = out.source_before;
  out.design_path = loaded.request.design_path;
  const std::string_view bytes = loaded.drawing_bytes();
  out.native_bytes.assign(bytes.begin(), bytes.end());
  return out;
}

}  // namespace hdl_app::designer::layout
