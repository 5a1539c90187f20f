// The symbol import, step by step: the project, drawing and HDL read once, the symbol's
// metadata composed by its class, compacted, checked, and the files read again to confirm them.
#include "app/designer/shape_import.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "app/designer/drawing_report.hpp"
#include "app/designer/layout/load.hpp"
#include "app/designer/project.hpp"
#include "app/designer/project_cache.hpp"
#include "app/designer/project_paths.hpp"
#include "app/files.hpp"
#include "engine/blocks/edit/prepare.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/lexer/names.hpp"
#include "engine/presentation/compose/composition.hpp"
#include "engine/presentation/data/compact/normalize.hpp"
#include "engine/presentation/prepare.hpp"

namespace hdl_app::designer::shape_import {

using hdl_engine::Error;
using hdl_engine::Result;
using hdl_engine::lexer::Language;
namespace presentation = hdl_engine::presentation;
namespace paths = project::paths;

namespace {

// Goes out as the last retained note of a successful import, whichever kind of symbol was
// converted.
constexpr std::string_view kConverted =
    "Only the selected source-bound symbol and supported pin placement/markings are converted. Structural "
    "positions snap to the current integer grid. Exact native decorator geometry, independent "
    "fill/border/text styles, other drawing objects and structural routes remain in the original document.";

// Returned both when a VHDL entity has no architecture in its file and when a second one turns up.
constexpr std::string_view kOneArchitecture =
    "Layout preparation requires one architecture in the selected entity's HDL file. Separate-file or ambiguous "
    "architectures are not converted yet.";

// True puts a pin on the right edge. An unset direction, in and inout give false, so those pins go
// left.
bool drawn_right(const std::optional<std::string>& direction) {
  return direction && (*direction == "out" || *direction == "output" || *direction == "buffer");
}

// What the steps share once the files are read.
struct Import {
  // The parent of the canonical project path; layout::read_inside takes the drawing and the
  // sources relative to it.
  std::string directory;
  // A copy, because the scan it comes from may be gone once read_all returns.
  project::ModuleMatch match;
  Language language = Language::sv;
  std::string design_path;
  std::string drawing_bytes;
  DocumentInspection inspection;
  // Points into inspection.symbols, as ports points into inspection.ports. Keep inspection in
  // place and unmodified after read_all, and do not copy an Import: the copy's pointers would
  // still lead into the first one.
  const shapes::NativeSymbol* symbol = nullptr;
  // Index in inspection.symbols with template symbols counted; the result's object and its notes
  // carry it.
  std::uint64_t element = 0;
  // Starts as a copy of the symbol's own presentation. The size is set in read_all, the position
  // in prepare for blocks and instances, and the pin marks and contacts once the interface is
  // known.
  presentation::Presentation look;
  // Left, top, right and bottom in drawing units, before world_scale is applied.
  Bounds bounds{};
  std::string source;  // the bound source as read
  // Leaves out the bound source, which is analysed as the main text. The same texts serve each
  // analysis and are compared with the files again in confirm.
  ProjectSources sources;
  std::vector<const ports::NativePort*> ports;
  // Ties the parts together: it is the id in the metadata record, the name in the end marker and
  // the tail of the block's node id.
  std::string identity;
  // Offsets in the source as read, not in the edited text: the module, the matched tokens or the
  // instance region.
  hdl_engine::source::Span target;
  std::vector<std::string> notes;
};

// The result points into the library's scan, so it is usable only while that scan is held.
const project::DesignFile* find_design(const project::Library& library, std::string_view path) {
  const auto found = std::find_if(library.designs.begin(), library.designs.end(),
                                  [&](const project::DesignFile& d) { return d.path == path; });
  return found == library.designs.end() ? nullptr : &*found;
}

// The kind must match as well as the name, because a VHDL architecture is listed here under its
// entity's name.
const hdl_engine::model::Module* find_module(const hdl_engine::Document& document, const project::ModuleMatch& match) {
  for (const auto& unit : document.resolved_syntax().modules)
    if (unit.kind == match.unit.kind && hdl_engine::lexer::same_identifier(unit.name, match.unit.name, document.language()))
      return &unit;
  return nullptr;
}

// Every other source of the project, read as it is now, by path.
std::optional<std::string> project_sources(const project::ProjectInspection& inspection, Import& in) {
  // Goes through all libraries, not just the requested one, since the HDL may use modules from
  // another.
  for (const project::Library& library : inspection.libraries)
    for (const project::SourceFile& source : library.sources) {
      // A source the scan could not take in is passed over and does not stop the import.
      if (source.path == in.match.path || source.error) continue;
      auto text = layout::read_inside(in.directory, source.path);
      if (!text) return text.error();
      if (!is_utf8(text.value())) return "A referenced HDL interface must use UTF-8.";
      // A path may be listed by two libraries. The first entry stays, and the second must agree
      // with it in language and in text. The text is copied in, so it can still be compared on the
      // next line. As each listing is read anew, a file that changes between the two reads is
      // refused here too.
      const auto [held, fresh] = in.sources.try_emplace(source.path, ProjectSource{source.language, text.value()});
      if (!fresh && (held->second.language != source.language || held->second.text != text.value()))
        return "A project source has conflicting language or contents.";
    }
  return std::nullopt;
}

// Steps 1 to 14: the request checked and everything read once.
std::optional<std::string> read_all(const layout::Request& request, Import& in, project::ScanCache* cache) {
  // Written as a negated comparison so that NaN is refused: NaN > 0 is false. Infinity passes that
  // test and is caught by isfinite.
  if (!(request.world_scale > 0) || !std::isfinite(request.world_scale) || !std::isfinite(request.world_origin.first) ||
      !std::isfinite(request.world_origin.second))
    return "Provide a positive finite drawing scale and origin.";
  // The operating system would read a path only up to its first zero byte: another file.
  if (request.path.find('\0') != std::string::npos) return os_error_text(EINVAL);
  auto canonical = paths::canonical(request.path);
  if (!canonical) return canonical.error();
  auto directory = paths::parent(canonical.value());
  if (!directory) return "The project has no containing directory.";
  in.directory = std::move(*directory);
  // One of these two holds the scan until the function returns, and project, library, design and
  // bound all refer into it. The shared pointer keeps a cached scan alive even if the cache drops
  // it meanwhile. Whatever later steps need must be copied into the Import.
  std::shared_ptr<const project::CachedScan> cached;
  std::optional<project::ProjectInspection> inspected;
  if (cache) {
    auto scan = cache->inspect(canonical.value());
    if (!scan) return scan.error();
    cached = std::move(scan).value();
  } else {
    auto scan = project::inspect(canonical.value());
    if (!scan) return scan.error();
    inspected = std::move(scan).value();
  }
  const project::ProjectInspection& project = cached ? *cached->inspection : *inspected;

  const auto library = std::find_if(project.libraries.begin(), project.libraries.end(),
                                    [&](const project::Library& l) { return l.name == request.library; });
  if (library == project.libraries.end()) return "The library is not in this project.";
  const project::DesignFile* design = find_design(*library, request.design_path);
  if (!design) return "The drawing is not in this library.";
  // No match leaves nothing to attach the symbol to, and two would make the choice a guess, so
  // both are refused.
  if (design->binding.matches.size() != 1) return "The drawing needs one matching HDL module or entity.";
  in.match = design->binding.matches.front();
  if (!in.match.unit.declaration_complete) return "Complete the HDL interface before importing its shape.";
  const auto bound = std::find_if(library->sources.begin(), library->sources.end(),
                                  [&](const project::SourceFile& s) { return s.path == in.match.path; });
  if (bound == library->sources.end()) return "The bound source is missing.";
  in.language = bound->language;

  in.design_path = request.design_path;
  // Read from disk now and not taken from the scan. These exact bytes are parsed, compared again
  // in confirm and handed out in the result.
  auto bytes = layout::read_inside(in.directory, request.design_path);
  if (!bytes) return bytes.error();
  in.drawing_bytes = std::move(bytes).value();
  auto drawing = NativeDocument::parse(in.drawing_bytes);
  if (!drawing) return drawing.error();
  auto inspection = designer::inspect(drawing.value());
  if (!inspection) return inspection.error();
  in.inspection = std::move(inspection).value();

  constexpr std::string_view kPrefix = "shape:";
  // An id shorter than the prefix compares unequal as well, so the substr below cannot start past
  // the end. For example, "shape:7" selects the symbol whose uid is "7".
  if (request.machine_uid.compare(0, kPrefix.size(), kPrefix) != 0) return "Choose a native symbol.";
  const std::string_view uid = std::string_view(request.machine_uid).substr(kPrefix.size());
  std::size_t count = 0;
  for (std::size_t i = 0; i < in.inspection.symbols.size(); ++i) {
    const shapes::NativeSymbol& s = in.inspection.symbols[i];
    // The loop goes on after the first hit so that a duplicate uid is counted and refused below,
    // instead of the first one silently winning.
    if (s.template_symbol || s.uid != uid) continue;
    if (++count == 1) {
      in.symbol = &s;
      in.element = i;
    }
  }
  if (count != 1) return "The selected native symbol is missing or ambiguous.";
  if (!in.symbol->presentation) return in.symbol->unavailable.value_or("The native symbol cannot be converted.");
  in.look = *in.symbol->presentation;
  if (!in.symbol->bounds) return "The native symbol has no drawing bounds.";
  in.bounds = *in.symbol->bounds;
  // The size comes from the drawn bounds and replaces any in the presentation: left 100 and right
  // 300 at scale 0.5 give a width of 100.
  const auto [left, top, right, bottom] = in.bounds;
  in.look.width = (right - left) * request.world_scale;
  in.look.height = (bottom - top) * request.world_scale;

  auto source = layout::read_inside(in.directory, in.match.path);
  if (!source) return source.error();
  if (!is_utf8(source.value())) return "The HDL source must be UTF-8.";
  in.source = std::move(source).value();
  if (auto failed = project_sources(project, in)) return failed;

  // A port belongs to the symbol when its owner's span in the drawing equals the symbol's own
  // span. Template ports and ports with no owner are left out.
  for (const ports::NativePort& port : in.inspection.ports)
    if ((port.kind == "CptPort" || port.kind == "IbdCptPort") && !port.template_port && port.owner_span &&
        *port.owner_span == in.symbol->source_span)
      in.ports.push_back(&port);
  in.identity = shape_id(uid);
  return std::nullopt;
}

// Module symbol: the record wrapped around the module in a begin-end comment pair.
std::optional<std::string> module_symbol(Import& in, const hdl_engine::Document& analysed,
                                         const hdl_engine::model::Module& module, double scale,
                                         presentation::compose::Composition& composition) {
  // Maps each port name to true when it is drawn on the right; other declarations of the module
  // take no part.
  InterfaceMap interface;
  for (const auto& declaration : module.declarations)
    if (declaration.kind == "port") interface[declaration.name] = drawn_right(declaration.direction);
  auto marked = pin_markings(in.ports, interface, in.language, in.bounds, scale);
  if (!marked) return marked.error();
  // An empty result leaves what the native presentation already held; target_appearance does the
  // same.
  if (!marked.value().pin_marks.empty()) in.look.pin_marks = std::move(marked.value().pin_marks);
  if (!marked.value().contacts.empty()) in.look.contacts = std::move(marked.value().contacts);
  in.notes = std::move(marked.value().notes);

  // The metadata as read, not the text: markers of another object that merely contain this
  // identity are not this module's, and a compacted record no longer spells its end marker.
  const auto& annotations = analysed.metadata().annotations;
  // Any annotation on this module blocks the import, whatever its identity, and so does this
  // identity anywhere else in the file. Importing the same symbol a second time therefore ends
  // here.
  const bool held = std::any_of(annotations.begin(), annotations.end(), [&](const presentation::Annotation& a) {
    return a.target_kind() == "module" && a.target == module.span;
  });
  if (held || presentation::identity_in_use(annotations, in.identity))
    return "This module already has an imported symbol. Edit its existing metadata instead.";

  auto [begin, end] = symbol_comments(symbol_record(in.identity, in.look), in.identity, in.language, in.source);
  in.target = module.span;
  // Two pure insertions: the spans are empty, so no module text is replaced. A module from 10 to
  // 50 gets the begin comment at 10 and the end comment at 50, both counted in the source as read.
  return composition.apply({{{module.span.start, module.span.start}, std::move(begin)},
                            {{module.span.end, module.span.end}, std::move(end)}});
}

// Text block: a new source block around the one region whose tokens are the block's text.
std::optional<std::string> text_block(Import& in, const hdl_engine::Document& analysed,
                                      const hdl_engine::model::Module& module,
                                      presentation::compose::Composition& composition) {
  if (!in.symbol->hdl) return "This native block has no source text to match.";
  const hdl_engine::lexer::TokenList lexed = hdl_engine::lexer::lex(*in.symbol->hdl, in.language);
  const std::vector<hdl_engine::lexer::Token> pattern = hdl_engine::lexer::significant_tokens(lexed);
  // An empty pattern would match at every position and leave no last token for the target's end.
  if (pattern.empty()) return "The native block contains no HDL expressions.";
  const std::vector<hdl_engine::lexer::Token> body = hdl_engine::lexer::tokens_within(analysed.tokens(), module.span);
  std::size_t found = 0;
  // The sum on the left avoids an unsigned wrap when the pattern is longer than the body. With 10
  // body tokens and 3 in the pattern, the starts are 0 to 7. Overlapping matches count separately,
  // so the pattern "a a" in "a a a" is found twice and refused.
  for (std::size_t at = 0; at + pattern.size() <= body.size(); ++at) {
    bool same = true;
    for (std::size_t k = 0; k < pattern.size() && same; ++k) same = same_tokens(body[at + k], pattern[k], in.language);
    if (!same) continue;
    if (++found == 1) in.target = {body[at].span.start, body[at + pattern.size() - 1].span.end};
  }
  if (found != 1)
    return "The native block does not match exactly one source region. Its shape was not attached to different HDL.";
  const hdl_engine::blocks::edit::Edit create(
      hdl_engine::blocks::edit::Edit::Create{in.identity, in.symbol->name, in.target, std::nullopt});
  // The edits are worked out against the source as read, which is still the composition's text at
  // this point.
  auto edits = hdl_engine::blocks::edit::prepare(in.source, analysed.tokens(), analysed.resolved_syntax().modules,
                                                 analysed.views(), in.language, create);
  if (!edits) return edits.error();
  return composition.apply(std::move(edits).value());
}

// Sets the target but edits nothing; the metadata for an instance is added in target_appearance.
// The count is raised inside the condition, so only matching regions are counted and the first one
// gives the span.
std::optional<std::string> instance_region(Import& in, const hdl_engine::model::Module& module) {
  std::size_t found = 0;
  for (const auto& region : module.regions)
    if (region.instance && hdl_engine::lexer::same_identifier(region.name, in.symbol->name, in.language) &&
        ++found == 1)
      in.target = region.span;
  if (found != 1) return "The native instance needs one matching HDL instance name.";
  return std::nullopt;
}

// The edges of a block node, drawn left when they come in and right when they go out.
InterfaceMap edge_ports(const hdl_engine::model::Graphic& view, std::string_view node) {
  // An edge without a named port goes by its label. Outgoing edges are entered second and
  // overwrite, so a name that both enters and leaves the node is drawn on the right.
  InterfaceMap out;
  for (const auto& edge : view.edges)
    if (edge.to == node) out[edge.to_port.value_or(edge.label)] = false;
  for (const auto& edge : view.edges)
    if (edge.from == node) out[edge.from_port.value_or(edge.label)] = true;
  return out;
}

// Text blocks and instances: the structure node's appearance and position.
std::optional<std::string> target_appearance(Import& in, const ProjectSources& sources,
                                             presentation::compose::Composition& composition, double scale) {
  // Analyses the composed text, not the source: a text block exists only once its edit is in. The
  // spans found here belong to that text, so nothing may be applied to the composition before the
  // edit at the end.
  auto analysed = analyze(composition.text(), in.language, in.match.path, sources);
  if (!analysed) return analysed.error();
  const hdl_engine::Document& b = analysed.value();
  const bool block = in.symbol->kind == "HdlText";
  const std::string block_id = "block:" + in.identity;
  const hdl_engine::model::Graphic* view = nullptr;
  const hdl_engine::model::ViewNode* node = nullptr;
  std::size_t found = 0;
  // Counts over all structure views together, so a target that shows up in two of them is refused
  // as ambiguous.
  for (const auto& v : b.views()) {
    if (v.kind != "structure") continue;
    for (const auto& n : v.nodes) {
      const bool target = block ? n.id == block_id
                                : n.kind == "instance" &&
                                      hdl_engine::lexer::same_identifier(n.label, in.symbol->name, in.language);
      if (target && ++found == 1) {
        view = &v;
        node = &n;
      }
    }
  }
  if (found != 1) return "The source-owned shape target is missing or ambiguous.";

  InterfaceMap interface;
  if (node->instance) {
    const auto& definition = node->instance->definition;
    // The definition is needed only to place port markings. An instance whose symbol has no ports
    // is imported even when its definition is not loaded.
    if (!in.ports.empty() && (!definition || !definition->complete))
      return "Load one complete HDL interface before importing instance port markings.";
    for (const auto& pin : node->instance->pins) interface[pin.name] = drawn_right(pin.direction);
  } else {
    interface = edge_ports(*view, node->id);
  }
  auto marked = pin_markings(in.ports, interface, in.language, in.bounds, scale);
  if (!marked) return marked.error();
  if (!marked.value().pin_marks.empty()) in.look.pin_marks = std::move(marked.value().pin_marks);
  if (!marked.value().contacts.empty()) in.look.contacts = std::move(marked.value().contacts);
  in.notes = std::move(marked.value().notes);

  presentation::PresentationEdit edit;
  edit.transition = false;
  edit.graphic = view->kind;
  edit.graphic_span = view->span;
  edit.node = node->label;
  edit.node_span = node->span;
  edit.id = in.identity;
  edit.presentation = in.look;
  auto edits = presentation::prepare(b.tokens().tokens(), b.views(), in.language, edit);
  if (!edits) return edits.error();
  return composition.apply(std::move(edits).value());
}

// The files read again must be as they were; otherwise the import describes neither.
std::optional<std::string> confirm(const Import& in) {
  // Compares contents, not times, so a file rewritten with the same bytes passes. It needs
  // in.source and in.drawing_bytes intact, so it must run before prepare moves the source out.
  auto source = layout::read_inside(in.directory, in.match.path);
  if (!source) return source.error();
  auto drawing = layout::read_inside(in.directory, in.design_path);
  if (!drawing) return drawing.error();
  if (source.value() != in.source || drawing.value() != in.drawing_bytes)
    return "The source or drawing changed during import. Reopen the project.";
  for (const auto& [path, recorded] : in.sources) {
    auto text = layout::read_inside(in.directory, path);
    if (!text) return text.error();
    if (text.value() != recorded.text) return "An HDL interface changed during import. Reopen the project.";
  }
  return std::nullopt;
}

}  // namespace

// The record is to stand inside a comment, so the escape runs last, over the whole written JSON;
// names and texts within it are covered too.
std::string symbol_record(std::string_view identity, const presentation::Presentation& look) {
  hdl_engine::json::Value views = hdl_engine::json::Value::object(1);
  views.set("symbol", look.to_value());
  hdl_engine::json::Value record = hdl_engine::json::Value::object(4);
  record.set("id", identity);
  record.set("target", "module");
  record.set("version", 1);
  record.set("views", std::move(views));
  return escape_comment_close(hdl_engine::json::to_string(record));
}

// Follows the source's line ends: one CR LF anywhere selects CR LF, a lone CR counts only when
// there is no LF at all, and the rest, including a source of one line, gets LF.
std::pair<std::string, std::string> symbol_comments(std::string_view record, std::string_view identity,
                                                    Language language, std::string_view source) {
  const std::string_view eol = source.find("\r\n") != std::string_view::npos ? "\r\n"
                               : source.find('\r') != std::string_view::npos &&
                                       source.find('\n') == std::string_view::npos
                                   ? "\r"
                                   : "\n";
  const std::string id(identity);
  const std::string json(record);
  const std::string line(eol);
  // A VHDL comment runs to the end of its line. The record must therefore hold no line break, and
  // the end marker needs a line end after it, or code following on the same line would become part
  // of the comment. The block comment of the other languages closes itself.
  if (language == Language::vhdl)
    return {"-- @vorlen.begin " + json + line, line + "-- @vorlen.end " + id + line};
  return {"/* @vorlen.begin " + json + " */" + line, line + "/* @vorlen.end " + id + " */"};
}

// Returns the text before and after together with the edits, and writes no file itself. The first
// step that fails ends the import with its message. Both the callback and the cache may be empty;
// without a cache the project is scanned afresh.
Result<layout::PreparedLayout> prepare(const layout::Request& request, const BeforeFinalReads& before_final_reads,
                                       project::ScanCache* cache) {
  Import in;
  if (auto failed = read_all(request, in, cache)) return Error{*failed};
  auto analysed = analyze(in.source, in.language, in.match.path, in.sources);
  if (!analysed) return Error{analysed.error()};
  const hdl_engine::Document& a = analysed.value();
  // The match comes from the project scan, while this text was read later, so the module may have
  // gone in between.
  const hdl_engine::model::Module* module = find_module(a, in.match);
  if (!module) return Error{"The HDL module changed. Reopen the project."};

  presentation::compose::Composition composition(in.source);
  const double scale = request.world_scale;
  std::optional<std::string> failed;
  if (in.symbol->kind == "SymbolBody") {
    failed = module_symbol(in, a, *module, scale, composition);
  } else {
    const auto [left, top, right, bottom] = in.bounds;
    // The position is the centre of the bounds, scaled and then shifted by the origin: left 100
    // and right 300 at scale 0.5 with origin 10 give x = 110. A module symbol gets no position
    // here.
    in.look.x = scale * (left + right) / 2 + request.world_origin.first;
    in.look.y = scale * (top + bottom) / 2 + request.world_origin.second;
    // A VHDL entity holds no statements: its blocks and instances stand in its architecture.
    const hdl_engine::model::Module* body = module;
    if (in.language == Language::vhdl) {
      // Cleared so that the loop can tell a first architecture from a second; the entity itself
      // must not serve as the body.
      body = nullptr;
      for (const auto& unit : a.resolved_syntax().modules)
        if (unit.kind == "architecture" && hdl_engine::lexer::same_identifier(unit.name, module->name, in.language)) {
          if (body) return Error{std::string(kOneArchitecture)};
          body = &unit;
        }
      if (!body) return Error{std::string(kOneArchitecture)};
    }
    if (in.symbol->kind == "HdlText")
      failed = text_block(in, a, *body, composition);
    else if (in.symbol->kind == "Instance")
      failed = instance_region(in, *body);
    // Comes after the step above because it looks for the block which that step has just written
    // into the composition.
    if (!failed) failed = target_appearance(in, in.sources, composition, scale);
  }
  if (failed) return Error{*failed};

  // Takes and returns edits against the source as read. They are therefore applied to a new
  // composition of that source, not to the one that already holds the longer form.
  auto compacted =
      presentation::data::compact::normalize(in.source, in.language == Language::vhdl, composition.edits());
  if (!compacted) return Error{compacted.error()};
  presentation::compose::Composition finished(in.source);
  if (auto refused = finished.apply(compacted.value())) return Error{*refused};
  std::string after = finished.text();
  // Analyses the final text once more, since compacting changed the metadata after the last
  // analysis. Only a metadata diagnostic stops the import; others, which the user's HDL may have
  // had before, do not.
  auto checked = analyze(after, in.language, in.match.path, in.sources);
  if (!checked) return Error{checked.error()};
  const auto& diagnostics = checked.value().resolved_syntax().diagnostics;
  if (std::any_of(diagnostics.begin(), diagnostics.end(), [](const auto& d) { return d.code == "DIAGRAM_METADATA"; }))
    return Error{"The imported shape metadata does not bind cleanly to this source."};
  // Runs after all the work and just before the files are read again, so a change made to them in
  // the callback is still noticed by confirm.
  if (before_final_reads) before_final_reads();
  if (auto changed = confirm(in)) return Error{*changed};

  layout::PreparedLayout out;
  out.source_path = in.match.path;
  out.machine_uid = request.machine_uid;
  out.world_scale = request.world_scale;
  out.world_origin = request.world_origin;
  // Moved only now: the compositions and confirm needed it until here.
  out.source_before = std::move(in.source);
  out.source_after = std::move(after);
  out.edits = std::move(compacted).value();
  // The symbol pointer is still good, as inspection has stayed in place. The target's offsets fit
  // source_before, not source_after.
  out.objects.push_back(
      layout::LayoutObject{in.element, in.symbol->kind, in.symbol->name, in.target, std::move(in.look), "matched"});
  for (std::string& note : in.notes) out.retained.push_back({in.element, std::move(note)});
  out.retained.push_back({in.element, std::string(kConverted)});
  out.design_path = in.design_path;
  out.native_bytes.assign(in.drawing_bytes.begin(), in.drawing_bytes.end());
  out.hdl_binding = "source-owned";
  out.native_format = "hdl-designer-native";
  return out;
}

}  // namespace hdl_app::designer::shape_import
