// Import choices: every symbol and state machine of a project's drawings, offered or not.
#include "app/designer/copy/import.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "app/designer/layout/attach.hpp"
#include "app/designer/layout/load.hpp"
#include "app/designer/layout/prepare.hpp"
#include "app/designer/project.hpp"
#include "app/designer/project_cache.hpp"
#include "app/designer/project_paths.hpp"
#include "app/files.hpp"
#include "engine/workspace/utf8.hpp"

namespace hdl_app::designer::copy {

namespace json = hdl_engine::json;
using hdl_engine::Error;
using hdl_engine::Result;

// Walks the path component by component and remembers the last one that counts. For "a/b.hdp/" it
// sees "a", "b.hdp" and an empty one, and returns "b.hdp"; "a/." gives "a", while "a/.." gives
// none. The result is a view into `path`, so it must not outlive the text behind it.
std::optional<std::string_view> file_name(std::string_view path) {
  // Components as a path names them: empty ones and "." past the first are nothing.
  std::optional<std::string_view> last;
  std::size_t at = 0;
  bool first = true;
  // The bound includes the end of the path, so the piece after a trailing slash is visited as an
  // empty component. The last step then sets `at` to size + 1, which ends the loop.
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view component = path.substr(at, slash - at);
    if (!component.empty() && (component != "." || first)) last = component;
    // A leading slash also ends the first position, so the "." in "/." is skipped as nothing. A
    // lone "." is recorded instead and turned away after the loop.
    if (!component.empty() || slash == 0) first = false;
    at = slash + 1;
  }
  if (!last || *last == "." || *last == "..") return std::nullopt;
  return last;
}

// Valid sequences are copied as they stand, and each invalid one is replaced once and stepped over
// by its reported length. A replacement takes three bytes, so the result can be longer than the
// input and the reservation is just a starting size.
std::string lossy_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const hdl_engine::Utf8Sequence sequence = hdl_engine::utf8_sequence_at(bytes, i);
    if (sequence.valid)
      out.append(bytes.substr(i, sequence.length));
    else
      out += "\xEF\xBF\xBD";
    i += sequence.length;
  }
  return out;
}

namespace {

constexpr std::string_view kNoModule = "A unique, complete HDL module or entity was not found.";

bool is_state_kind(std::string_view kind) {
  return kind == "State" || kind == "WaitState" || kind == "CompositeState";
}

// The design's one match, when it has exactly one.
const project::ModuleMatch* single_match(const project::DesignFile& design) {
  // The pointer leads into the design's own match list, so it is good only while the design stays
  // in place. No match and several matches both answer null.
  return design.binding.matches.size() == 1 ? &design.binding.matches.front() : nullptr;
}

// Why the design's binding cannot be imported as a state machine, none when it can: the
// statuses that loading accepts, and nothing else, are offered. A symbol's import asks only
// for one complete match in a file it can read.
std::optional<std::string> binding_reason(const project::DesignFile& design) {
  const std::string& status = design.binding.status;
  if (status == "matched-module" || status == "partially-analyzed-module") return std::nullopt;
  if (status == "source-inventory-incomplete")
    return "Not every HDL file of the library could be read, so its module is not known to be unique.";
  if (status == "legacy-encoded-source") return "The bound HDL file requires an explicit legacy text encoding.";
  // A status not named above ends here too, so a new one is refused until it is added to the
  // accepted pair.
  return std::string(kNoModule);
}

// The bound module of one drawing, loaded at most once for all of its machines. A drawing
// whose module does not load leaves every machine of it without a hierarchy.
class DesignModule {
 public:
  // The directory, library, design and scan are borrowed, not copied. `add_machines` keeps this
  // object as a local, so it ends before the project it points into.
  DesignModule(const std::string& directory, const project::Library& library, const project::DesignFile& design,
               const project::CachedScan* scan)
      : directory_(directory), library_(library), design_(design), scan_(scan) {}

  // None means either that the module did not load or that this machine could not be bound to it;
  // the caller cannot tell which. The design's inspection is read without a check, since
  // `inspect_import` passes over designs that have none.
  std::optional<HierarchySummary> summary(std::string_view machine_uid) {
    const layout::LoadedModule* module = get();
    if (!module) return std::nullopt;
    auto binding = hierarchy::bind_loaded(*design_.inspection, layout::ModuleFacts::of(module->document),
                                          module->module_span, machine_uid);
    if (!binding) return std::nullopt;
    HierarchySummary out{std::move(binding.value().root_machine), std::move(binding.value().source_state), {}};
    for (hierarchy::BoundGroup& group : binding.value().groups)
      if (group.parent_machine) out.groups.push_back(std::move(group));
    return out;
  }

 private:
  const layout::LoadedModule* get() {
    if (!tried_) {
      // Set before the work begins, so a failure is remembered as well as a success. A drawing
      // with three machines whose module does not load costs one attempt, not three.
      tried_ = true;
      auto bound = layout::bound_source(library_, design_);
      if (!bound) return nullptr;
      std::shared_ptr<hdl_engine::Document> derived;
      // A document that the scan already derived for the matched file is handed to the loader.
      // Without a scan, or when the file is not in it, the pointer stays null.
      if (scan_)
        if (const auto found = scan_->sources.find(bound.value().match.path); found != scan_->sources.end())
          derived = found->second;
      auto loaded = layout::load_module(directory_, bound.value().match,
                                        library_.sources[bound.value().source_index].language, std::nullopt,
                                        std::move(derived));
      if (loaded) module_.emplace(std::move(loaded).value());
    }
    return module_ ? &*module_ : nullptr;
  }

  const std::string& directory_;
  const project::Library& library_;
  const project::DesignFile& design_;
  const project::CachedScan* scan_;
  bool tried_ = false;
  std::optional<layout::LoadedModule> module_;
};

// Template symbols are left out entirely, while other symbols that cannot be imported are still
// listed with a reason. The source path is filled in from a single match even then.
void add_symbols(const project::Library& library, const project::DesignFile& design,
                 std::vector<ImportChoice>& choices) {
  const project::ModuleMatch* match = single_match(design);
  for (const shapes::NativeSymbol& symbol : design.inspection->symbols) {
    if (symbol.template_symbol) continue;
    ImportChoice& choice = choices.emplace_back();
    choice.kind = "shape";
    choice.library = library.name;
    choice.design_path = design.path;
    choice.machine_uid = "shape:" + symbol.uid.value_or("");
    choice.name = symbol.name;
    if (match) choice.source_path = match->path;
    // The order sets which reason is shown: the symbol's own first, then a missing identity, then
    // the legacy encoding, then the lack of one complete match. Other statuses do not block a
    // symbol, so one complete match under "source-inventory-incomplete" is still offered here,
    // though a machine would be refused.
    if (symbol.unavailable)
      choice.unavailable = symbol.unavailable;
    else if (!symbol.uid)
      choice.unavailable = "The symbol has no stable identity.";
    else if (design.binding.status == "legacy-encoded-source")
      choice.unavailable = binding_reason(design);
    else if (!match || !match->unit.declaration_complete)
      choice.unavailable = std::string(kNoModule);
  }
}

// One `DesignModule` serves the whole loop, so the HDL is loaded when the first machine needs it
// and reused for the rest.
void add_machines(const std::string& directory, const project::Library& library, const project::DesignFile& design,
                  const project::CachedScan* scan, std::vector<ImportChoice>& choices) {
  const DocumentInspection& inspection = *design.inspection;
  const project::ModuleMatch* match = single_match(design);
  DesignModule module(directory, library, design, scan);
  for (const machines::NativeMachine& machine : inspection.machines) {
    // Members are indexes into the drawing's element list. An index past its end is not counted,
    // which also keeps the lookup within bounds.
    const auto states = static_cast<std::uint64_t>(
        std::count_if(machine.elements.begin(), machine.elements.end(), [&](std::uint64_t element) {
          return element < inspection.elements.size() && is_state_kind(inspection.elements[element].kind);
        }));
    // A machine without states is dropped rather than listed as unavailable.
    if (states == 0) continue;
    ImportChoice choice;
    choice.kind = "fsm";
    choice.library = library.name;
    choice.design_path = design.path;
    choice.machine_uid = machine.uid.value_or("");
    choice.states = states;
    if (match) choice.source_path = match->path;
    // The hierarchy is worked out before the reasons below because the last of them compares its
    // root with this machine. It needs a single match and an identity to bind by.
    if (match && machine.uid) choice.hierarchy = module.summary(*machine.uid);

    // The first condition that holds supplies the reason. A hierarchy that could not be built does
    // not by itself make the machine unavailable, whereas one rooted in another machine does, and
    // it stays on the choice so the root can be found.
    if (!machine.uid)
      choice.unavailable = "This machine has no unique Designer identity.";
    else if (machine.cyclic_structure || !machine.unresolved_members.empty())
      choice.unavailable = "The machine contains cyclic or unresolved references.";
    else if (auto reason = binding_reason(design))
      choice.unavailable = std::move(reason);
    else if (choice.hierarchy && choice.hierarchy->root_machine != *machine.uid)
      choice.unavailable = "Select the root composite FSM to import its grouped layout.";

    // Each named container overwrites the one before it, so the last name wins.
    for (const machines::MachineContainer& container : machine.containers)
      if (container.name) choice.name = *container.name;
    const bool named = std::any_of(machine.containers.begin(), machine.containers.end(),
                                   [](const machines::MachineContainer& c) { return c.name.has_value(); });
    // The number counts all choices gathered so far, symbols and earlier drawings included: after
    // two symbols and one machine the next unnamed machine is "State machine 4".
    if (!named) choice.name = "State machine " + std::to_string(choices.size() + 1);
    choices.push_back(std::move(choice));
  }
}

json::Value optional_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

}  // namespace

// Failing to inspect the project, or a path without a file name, ends the call with an error.
// Trouble inside a library, a source or a drawing becomes a warning instead, and the remaining
// drawings are still offered.
Result<ImportInspection> inspect_import(const std::string& path, project::ScanCache* cache) {
  layout::Request request;
  request.path = path;
  auto project = layout::inspect_project(request, cache);
  if (!project) return Error{project.error()};
  const auto name = file_name(path);
  if (!name) return Error{"Select a Designer project file."};

  ImportInspection out;
  out.name = lossy_text(*name);
  for (const project::Library& library : project.value().inspection->libraries) {
    out.warnings.insert(out.warnings.end(), library.scan_errors.begin(), library.scan_errors.end());
    for (const project::SourceFile& source : library.sources)
      if (source.error) out.warnings.push_back(source.path + ": " + *source.error);
    if (!library.source_inventory_complete) out.warnings.push_back(library.name + ": source inventory is incomplete.");
    for (const project::DesignFile& design : library.designs) {
      if (design.error) out.warnings.push_back(design.path + ": " + *design.error);
      // An error does not rule out an inspection: a drawing that has both gives a warning and its
      // choices. One without an inspection offers nothing.
      if (!design.inspection) continue;
      add_symbols(library, design, out.choices);
      add_machines(project.value().directory, library, design, project.value().scan.get(), out.choices);
    }
  }
  return out;
}

// "rtl/top.VHD" gives "top.imported.VHD" in VHDL, and "a.b.v" gives "a.b.imported.v". For ".v" the
// dot is at position 0, so the whole name is the stem and the result is ".v.imported.sv".
std::optional<CopyName> copy_name(std::string_view source_path) {
  const auto name = file_name(source_path);
  if (!name) return std::nullopt;
  // A leading dot starts a name, not an extension.
  const std::size_t dot = name->rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot != 0;
  const std::string_view stem = has_extension ? name->substr(0, dot) : *name;
  std::string extension = "sv";
  // An extension that is not valid UTF-8 falls back to "sv" instead of being repaired, while a
  // stem in the same state goes through `lossy_text`.
  if (has_extension && is_utf8(name->substr(dot + 1))) extension = std::string(name->substr(dot + 1));
  // The lowered copy serves the comparison alone, so the suggested name keeps the extension's
  // case. Any extension other than the two VHDL ones is treated as SystemVerilog.
  std::string lower = extension;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const auto language = lower == "vhd" || lower == "vhdl" ? hdl_engine::lexer::Language::vhdl
                                                          : hdl_engine::lexer::Language::sv;
  return CopyName{lossy_text(stem) + ".imported." + extension, language};
}

namespace {

// The budget starts at the full limit on each call, so the second read in `prepare_import` is not
// charged for the first.
Result<std::string> read_project_file(const std::string& canonical) {
  std::uint64_t budget = project::project_file_limit;
  return project::read_bounded(canonical, budget);
}

std::uint64_t count_kinds(const std::vector<layout::LayoutObject>& objects,
                          std::initializer_list<std::string_view> kinds) {
  return static_cast<std::uint64_t>(std::count_if(objects.begin(), objects.end(), [&](const auto& object) {
    return std::find(kinds.begin(), kinds.end(), object.kind) != kinds.end();
  }));
}

}  // namespace

// The project is read, prepared and read again, and the copy is built only if both reads hold the
// same bytes. Both reads use one canonical path settled at the start, while the preparation gets
// the request as given. The comparison covers the project file, not the drawing or the HDL.
Result<PreparedCopy> prepare_import(const layout::Request& request, const std::function<void()>& between_reads,
                                    project::ScanCache* cache) {
  // The operating system would read a path only up to its first zero byte: another file.
  if (request.path.find('\0') != std::string::npos) return Error{os_error_text(EINVAL)};
  auto canonical = project::paths::canonical(request.path);
  if (!canonical) return Error{canonical.error()};
  auto before = read_project_file(canonical.value());
  if (!before) return Error{before.error()};
  auto prepared = layout::prepare(request, cache);
  if (!prepared) return Error{prepared.error()};
  if (between_reads) between_reads();
  auto after = read_project_file(canonical.value());
  if (!after) return Error{after.error()};
  if (after.value() != before.value()) return Error{"The project changed while importing. Reopen it and try again."};

  // The large members are moved out of this layout into the copy below, so it must not be used as
  // a whole afterwards.
  layout::PreparedLayout& layout = prepared.value();
  auto name = copy_name(layout.source_path);
  if (!name) return Error{"The matched HDL source has no file name."};

  PreparedCopy out;
  out.shapes = count_kinds(layout.objects, {"SymbolBody", "Instance", "HdlText"});
  out.name = std::move(name->name);
  out.language = name->language;
  // Only the kind "State" is counted here, whereas a choice's count also takes in wait and
  // composite states, so the two numbers need not agree.
  out.states = count_kinds(layout.objects, {"State"});
  out.routes = count_kinds(layout.objects, {"Transition"});
  Archive& archive = out.archive;
  archive.source_path = layout.source_path;
  archive.machine_uid = layout.machine_uid;
  archive.world_scale = layout.world_scale;
  archive.world_origin = layout.world_origin;
  // The name becomes JSON text and so is made valid UTF-8, but the file's content below is kept
  // byte for byte.
  archive.project_document.path = lossy_text(file_name(canonical.value()).value_or(""));
  archive.project_document.bytes.assign(before.value().begin(), before.value().end());
  archive.native_document.path = layout.design_path;
  archive.native_document.bytes = std::move(layout.native_bytes);
  for (layout::Retained& retained : layout.retained) archive.retained.push_back(std::move(retained.reason));
  out.source_before = std::move(layout.source_before);
  out.source_after = std::move(layout.source_after);
  out.edits = std::move(layout.edits);
  out.state = std::move(layout.state);
  return out;
}

// Keys are set in ascending order, as the tree requires, so a new one belongs at its alphabetical
// place. "hierarchy" is left out when there is none, but a missing source path or reason is
// written as null.
json::Value to_value(const ImportChoice& choice) {
  json::Value out = json::Value::object(9);
  out.set("design_path", choice.design_path);
  if (choice.hierarchy) {
    // The serializer takes a binding, so a temporary one carries the two names. The groups are
    // passed separately because the summary has already dropped the root's.
    hierarchy::Binding binding;
    binding.root_machine = choice.hierarchy->root_machine;
    binding.source_state = choice.hierarchy->source_state;
    out.set("hierarchy", hierarchy::serialize_summary(&binding, choice.hierarchy->groups));
  }
  out.set("kind", choice.kind);
  out.set("library", choice.library);
  out.set("machine_uid", choice.machine_uid);
  out.set("name", choice.name);
  out.set("source_path", optional_text(choice.source_path));
  out.set("states", choice.states);
  out.set("unavailable", optional_text(choice.unavailable));
  return out;
}

json::Value to_value(const ImportInspection& inspection) {
  json::Value choices = json::Value::array();
  for (const ImportChoice& choice : inspection.choices) choices.push(to_value(choice));
  json::Value warnings = json::Value::array();
  for (const std::string& warning : inspection.warnings) warnings.push(json::Value(warning));
  json::Value out = json::Value::object(3);
  out.set("choices", std::move(choices));
  out.set("name", inspection.name);
  out.set("warnings", std::move(warnings));
  return out;
}

// Ten keys in ascending order, unlike the declaration order of the text form, so a new field has a
// different place in each.
json::Value to_value(const PreparedCopy& copy) {
  json::Value out = json::Value::object(10);
  out.set("archive", copy.archive.to_value());
  out.set("edits", hdl_engine::presentation::SourceEdit::list_to_value(copy.edits));
  out.set("language", hdl_engine::lexer::language_name(copy.language));
  out.set("name", copy.name);
  out.set("routes", copy.routes);
  out.set("shapes", copy.shapes);
  out.set("source_after", copy.source_after);
  out.set("source_before", copy.source_before);
  out.set("state", copy.state);
  out.set("states", copy.states);
  return out;
}

namespace {

void optional_string(json::TextWriter& writer, const std::optional<std::string>& text) {
  if (text)
    writer.string(*text);
  else
    writer.null();
}

void text_field(json::TextWriter& writer, std::string_view key, std::string_view text) {
  writer.key(key);
  writer.string(text);
}

void texts_field(json::TextWriter& writer, std::string_view key, const std::vector<std::string>& texts) {
  writer.key(key);
  writer.begin_array();
  for (const std::string& text : texts) writer.string(text);
  writer.end_array();
}

// The text counterpart of what `hierarchy::serialize_summary` builds for the tree, so the keys of
// both need to stay in step.
void write_hierarchy(json::TextWriter& writer, const HierarchySummary& summary) {
  writer.begin_object();
  text_field(writer, "root_machine", summary.root_machine);
  text_field(writer, "source_state", summary.source_state);
  writer.key("groups");
  writer.begin_array();
  for (const hierarchy::BoundGroup& group : summary.groups) {
    writer.begin_object();
    writer.key("name");
    optional_string(writer, group.name);
    texts_field(writer, "members", group.members);
    writer.key("parent_machine");
    optional_string(writer, group.parent_machine);
    writer.end_object();
  }
  writer.end_array();
  writer.end_object();
}

void write_choice(json::TextWriter& writer, const ImportChoice& choice) {
  writer.begin_object();
  text_field(writer, "kind", choice.kind);
  text_field(writer, "library", choice.library);
  text_field(writer, "design_path", choice.design_path);
  text_field(writer, "machine_uid", choice.machine_uid);
  text_field(writer, "name", choice.name);
  writer.key("source_path");
  optional_string(writer, choice.source_path);
  writer.key("states");
  writer.u64(choice.states);
  // The whole key is skipped when there is no hierarchy, matching `to_value`; the optional texts
  // around it keep their keys and become null.
  if (choice.hierarchy) {
    writer.key("hierarchy");
    write_hierarchy(writer, *choice.hierarchy);
  }
  writer.key("unavailable");
  optional_string(writer, choice.unavailable);
  writer.end_object();
}

}  // namespace

void write_json(std::string& out, const ImportInspection& inspection) {
  json::TextWriter writer(out);
  writer.begin_object();
  text_field(writer, "name", inspection.name);
  writer.key("choices");
  writer.begin_array();
  for (const ImportChoice& choice : inspection.choices) write_choice(writer, choice);
  writer.end_array();
  texts_field(writer, "warnings", inspection.warnings);
  writer.end_object();
}

void write_json(std::string& out, const PreparedCopy& copy, const json::Spill* spill) {
  {
    // This writer is confined to the block so that it is finished before the archive's writer
    // appends to the same string. It stops right after the "archive" key, leaving the value to
    // come from there.
    json::TextWriter writer(out);
    writer.begin_object();
    writer.key("shapes");
    writer.u64(copy.shapes);
    text_field(writer, "name", copy.name);
    text_field(writer, "language", hdl_engine::lexer::language_name(copy.language));
    text_field(writer, "source_before", copy.source_before);
    text_field(writer, "source_after", copy.source_after);
    writer.key("edits");
    writer.begin_array();
    for (const hdl_engine::presentation::SourceEdit& edit : copy.edits) {
      writer.begin_object();
      writer.key("span");
      writer.span(edit.span.start, edit.span.end, /*start_first=*/true);
      text_field(writer, "text", edit.text);
      writer.end_object();
    }
    writer.end_array();
    text_field(writer, "state", copy.state);
    writer.key("states");
    writer.u64(copy.states);
    writer.key("routes");
    writer.u64(copy.routes);
    writer.key("archive");
  }
  // The writer above has handed everything on: the archive's own writer continues the text.
  copy.archive.write_json(out, spill);
  // Closes the object opened inside the block, whose writer is already gone. Nothing is handed to
  // the spill after this, so the caller still has to take the end of the text from `out`.
  out += '}';
}

}  // namespace hdl_app::designer::copy
