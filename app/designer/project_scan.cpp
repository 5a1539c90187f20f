// The libraries of a project: their roots walked under fixed limits, every HDL file analysed
// in a private engine document, every design document read and bound to one HDL unit.
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "app/designer/project.hpp"
#include "app/designer/project_paths.hpp"
#include "app/files.hpp"
#include "engine/document/document.hpp"
#include "engine/workspace/utf8.hpp"

namespace hdl_app::designer::project {

using hdl_engine::Error;
using hdl_engine::Result;

namespace {

enum class Pass { hdl, hds };

bool accepted(Pass pass, const std::string& extension) {
  static constexpr std::string_view hdl[] = {"v", "sv", "vhd", "vhdl"};
  static constexpr std::string_view hds[] = {"bd", "sb", "sm", "fc", "tt", "am", "ibd"};
  if (pass == Pass::hdl) return std::find(std::begin(hdl), std::end(hdl), extension) != std::end(hdl);
  return std::find(std::begin(hds), std::end(hds), extension) != std::end(hds);
}

std::string external_link(const std::string& path) { return "External library link requires a local mapping: " + path; }

// The canonical paths of the files one root holds, or why its scan was abandoned. Directories
// wait on an explicit stack, so deep trees cost no recursion; links are followed but never out
// of the project, and a directory reached twice is read once.
Result<std::vector<std::string>> scan_root(const std::string& root, const std::string& project_directory, Pass pass,
                                           Observation* observed) {
  std::vector<std::pair<std::string, std::uint32_t>> stack{{root, 0}};
  std::set<std::string> visited;
  std::set<std::string> files;
  while (!stack.empty()) {
    auto [directory, depth] = std::move(stack.back());
    stack.pop_back();
    auto canonical = paths::canonical(directory);
    if (!canonical) return Error{canonical.error()};
    if (!paths::inside(canonical.value(), project_directory)) return Error{external_link(directory)};
    if (!visited.insert(canonical.value()).second) continue;
    if (depth > max_depth || visited.size() > max_directories)
      return Error{"Designer library exceeds the directory reader limit"};
    if (observed) observed->folder(canonical.value());
    auto names = paths::list(canonical.value());
    if (!names) return Error{names.error()};
    for (const std::string& name : names.value()) {
      if (is_utf8(name) && !name.empty() && name.front() == '.') continue;
      const std::string entry = paths::join(canonical.value(), name);
      auto target = paths::canonical(entry);
      if (!target) return Error{target.error()};
      if (!paths::inside(target.value(), project_directory)) return Error{external_link(entry)};
      if (paths::is_directory(target.value())) {
        stack.emplace_back(std::move(target).value(), depth + 1);
        continue;
      }
      if (!accepted(pass, lower_extension(name))) continue;
      files.insert(std::move(target).value());
      if (files.size() > max_files) return Error{"Designer library exceeds the file reader limit"};
    }
  }
  return std::vector<std::string>(files.begin(), files.end());
}

// A library's roots as scanned: what each pass found, before anything is read.
struct Scanned {
  Library library;
  std::vector<std::string> sources;  // canonical paths, component order, each once
  std::vector<std::string> designs;
};

void add_files(std::vector<std::string>& set, std::vector<std::string> found) {
  set.insert(set.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  std::sort(set.begin(), set.end(), [](const std::string& a, const std::string& b) { return paths::less(a, b); });
  set.erase(std::unique(set.begin(), set.end()), set.end());
}

// Scans already made in this inspection, by pass and root: a project file may point many
// libraries at one folder, which is then walked once.
using ScanMemo = std::map<std::pair<Pass, std::string>, Result<std::vector<std::string>>>;

Scanned scan_library(std::string name, const std::vector<Setting>& settings, const std::string& project_directory,
                     ScanMemo& memo, Observation* observed) {
  Scanned out;
  out.library.name = std::move(name);
  for (const Pass pass : {Pass::hdl, Pass::hds}) {
    const std::string_view section = pass == Pass::hdl ? "hdl" : "hds";
    const std::size_t first = out.library.roots.size();
    for (const Setting& setting : settings)
      if (setting.section == section && setting.key == out.library.name)
        out.library.roots.push_back(resolve_path(setting, project_directory, observed));
    const std::size_t count = out.library.roots.size() - first;
    if (count >= 2) {
      for (std::size_t i = first; i < out.library.roots.size(); ++i) {
        out.library.roots[i].status = "duplicate-setting";
        out.library.roots[i].path.reset();
      }
      continue;
    }
    if (count == 0 || !out.library.roots[first].path) continue;
    const std::string& relative = *out.library.roots[first].path;
    const std::string root = relative.empty() ? project_directory : paths::join(project_directory, relative);
    auto known = memo.find({pass, root});
    if (known == memo.end())
      known = memo.emplace(std::make_pair(pass, root), scan_root(root, project_directory, pass, observed)).first;
    Result<std::vector<std::string>> files = known->second;
    if (!files) {
      out.library.scan_errors.push_back(files.error());
      continue;
    }
    if (pass == Pass::hdl) {
      add_files(out.sources, std::move(files).value());
      out.library.source_inventory_complete = true;
    } else {
      add_files(out.designs, std::move(files).value());
    }
  }
  return out;
}

// Every byte outside a well-formed UTF-8 sequence as a blank, so that offsets stay those of
// the file and no such byte joins a name.
std::string with_invalid_bytes_blank(std::string bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const hdl_engine::Utf8Sequence sequence = hdl_engine::utf8_sequence_at(bytes, i);
    if (!sequence.valid) std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(i), sequence.length, ' ');
    i += sequence.length;
  }
  return bytes;
}

ModuleSummary summary(const hdl_engine::model::Module& unit, const std::vector<hdl_engine::model::Diagnostic>& diagnostics) {
  const bool unterminated = std::any_of(diagnostics.begin(), diagnostics.end(), [&](const auto& d) {
    return d.code == hdl_engine::model::codes::syntax_module_end && d.span == unit.span;
  });
  return ModuleSummary{unit.name, unit.kind, unit.span, unit.complete, !unterminated};
}

// Derived sources held for a ScanKeep, up to this much text in all, and drawings kept whole
// for one that keeps them all, up to this many bytes: past them the caller derives its
// source or parses its drawing itself.
constexpr std::uint64_t kept_text_limit = 16777216;
constexpr std::uint64_t kept_all_text_limit = 8388608;
constexpr std::uint64_t kept_drawing_limit = 33554432;

using KeptSources = std::map<std::string, std::shared_ptr<hdl_engine::Document>>;

// Reads and analyses the library's HDL files in order; a file that cannot be read or derived
// is left out and makes the inventory incomplete.
Result<bool> analyse_sources(Library& library, const std::vector<std::string>& sources,
                             const std::string& project_directory, std::uint64_t& budget, KeptSources* kept,
                             bool kept_all, std::uint64_t& kept_text, Observation* observed) {
  for (const std::string& path : sources) {
    if (observed) observed->file(path);
    auto bytes = read_bounded(path, budget);
    auto relative = project_relative(path, project_directory);
    if (!relative) return Error{relative.error()};
    if (!bytes) {
      library.scan_errors.push_back(relative.value() + ": " + bytes.error());
      library.source_inventory_complete = false;
      continue;
    }
    SourceFile file;
    file.path = std::move(relative).value();
    const std::string extension = lower_extension(file.path);
    file.language = extension == "vhd" || extension == "vhdl" ? hdl_engine::lexer::Language::vhdl
                                                              : hdl_engine::lexer::Language::sv;
    file.byte_count = bytes.value().size();
    // A file in a legacy encoding still declares its units, which the inventory needs; such
    // bytes stand in comments and strings, so each is read as a blank. Only its units are
    // listed: the file itself is never bound.
    const bool legacy = !is_utf8(bytes.value());
    if (legacy) {
      file.error = "HDL requires an explicit legacy text encoding; original bytes are unchanged";
      bytes.value() = with_invalid_bytes_blank(std::move(bytes).value());
    }
    auto document = hdl_engine::Document::create(std::move(bytes).value(), file.language);
    auto finished = document.finish();
    if (!finished) {
      library.scan_errors.push_back(file.path + ": " + finished.error());
      library.source_inventory_complete = false;
      continue;
    }
    const hdl_engine::model::SyntaxGraph& outline = document.resolved_syntax();
    for (const auto& unit : outline.modules) file.modules.push_back(summary(unit, outline.diagnostics));
    if (legacy) {
      library.sources.push_back(std::move(file));
      continue;
    }
    file.diagnostics = outline.diagnostics;
    file.diagnostic_count = file.diagnostics.size();
    for (const auto& view : document.views())
      if (view.kind == "fsm") file.fsm_views.push_back(view);
    // Sources kept for a whole scan outlive the call: less of them is kept.
    const std::uint64_t limit = kept_all ? kept_all_text_limit : kept_text_limit;
    if (kept && kept_text <= limit && file.byte_count <= limit - kept_text) {
      kept_text += file.byte_count;
      (*kept)[file.path] = std::make_shared<hdl_engine::Document>(std::move(document));
    }
    library.sources.push_back(std::move(file));
  }
  return true;
}

bool same_unit_name(std::string_view a, std::string_view b, hdl_engine::lexer::Language language) {
  if (language != hdl_engine::lexer::Language::vhdl) return a == b;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The document's variable pairs, found under model, VExpander and vvMap; none when a field is
// missing, an error when one occurs twice.
Result<std::map<std::string, std::vector<std::string>>> read_variables(const NativeDocument& document) {
  std::map<std::string, std::vector<std::string>> variables;
  std::optional<NodeIndex> node = 0;
  for (const std::string_view name : {"model", "VExpander", "vvMap"}) {
    auto found = identity_field(document, *node, name);
    if (!found) return Error{found.error()};
    node = found.value();
    if (!node) return variables;
  }
  const auto map = document.resolve(*node);
  if (!map) return variables;
  for (const NodeIndex child : document.children(*map)) {
    if (document.class_name(child) != "vvPair") continue;
    auto variable = identity_field(document, child, "variable");
    if (!variable) return Error{variable.error()};
    auto value = identity_field(document, child, "value");
    if (!value) return Error{value.error()};
    if (!variable.value() || !value.value()) continue;
    auto variable_text = document.string_value(*variable.value());
    auto value_text = document.string_value(*value.value());
    if (variable_text && value_text) variables[*variable_text].push_back(std::move(*value_text));
  }
  return variables;
}

void bind(DesignFile& design, const Library& library) {
  DesignBinding& binding = design.binding;
  if (const auto names = design.variables.find("entity_name"); names != design.variables.end()) {
    for (const std::string& name : names->second)
      if (!name.empty()) binding.entity_names.push_back(name);
    std::sort(binding.entity_names.begin(), binding.entity_names.end());
    binding.entity_names.erase(std::unique(binding.entity_names.begin(), binding.entity_names.end()),
                               binding.entity_names.end());
  }
  if (binding.entity_names.empty()) {
    binding.status = "missing-identity";
    return;
  }
  if (binding.entity_names.size() > 1) {
    binding.status = "ambiguous-identity";
    return;
  }
  const std::string& name = binding.entity_names.front();
  bool legacy_match = false;
  for (const SourceFile& source : library.sources)
    for (const ModuleSummary& unit : source.modules)
      if ((unit.kind == "module" || unit.kind == "entity") && same_unit_name(unit.name, name, source.language)) {
        binding.matches.push_back(ModuleMatch{source.path, unit});
        legacy_match = source.error.has_value();
      }
  if (!library.source_inventory_complete) {
    binding.status = "source-inventory-incomplete";
  } else if (binding.matches.empty()) {
    binding.status = "missing-module";
  } else if (binding.matches.size() > 1) {
    binding.status = "ambiguous-module";
  } else if (legacy_match) {
    binding.status = "legacy-encoded-source";
  } else {
    const ModuleSummary& unit = binding.matches.front().unit;
    binding.status = !unit.declaration_complete ? "incomplete-module"
                     : unit.complete           ? "matched-module"
                                               : "partially-analyzed-module";
  }
}

Result<bool> read_designs(Library& library, const std::vector<std::string>& designs,
                          const std::string& project_directory, std::uint64_t& budget, ScanKeep* keep,
                          std::uint64_t& kept_bytes) {
  for (const std::string& path : designs) {
    auto relative = project_relative(path, project_directory);
    if (!relative) return Error{relative.error()};
    DesignFile& design = library.designs.emplace_back();
    design.path = std::move(relative).value();
    if (keep && keep->observed) keep->observed->file(path);
    auto bytes = read_bounded(path, budget);
    if (!bytes) {
      design.error = bytes.error();
      continue;
    }
    auto document = NativeDocument::parse(std::move(bytes).value());
    if (!document) {
      design.error = document.error();
      continue;
    }
    auto inspection = designer::inspect(document.value());
    if (!inspection) {
      design.error = inspection.error();
      continue;
    }
    auto variables = read_variables(document.value());
    if (!variables) {
      // A document that names itself twice over identifies nothing.
      design.error = variables.error();
      continue;
    }
    design.inspection = std::move(inspection).value();
    design.variables = std::move(variables).value();
    bind(design, library);
    if (keep && keep->keep_all) {
      const std::uint64_t size = document.value().text().size();
      if (size <= kept_drawing_limit - kept_bytes && !keep->drawings.count(design.path)) {
        kept_bytes += size;
        keep->drawings.emplace(design.path, std::make_shared<const NativeDocument>(std::move(document).value()));
      }
    } else if (keep && design.path == keep->design_path) {
      keep->drawing = std::move(document).value();
    }
  }
  return true;
}

}  // namespace

Result<std::optional<NodeIndex>> identity_field(const NativeDocument& document, NodeIndex record,
                                                std::string_view name) {
  std::optional<NodeIndex> found;
  for (const auto& [key, value] : document.fields(record)) {
    if (document.string_value(key) != name) continue;
    if (found) return Error{"Ambiguous Designer identity field: " + std::string(name)};
    found = value;
  }
  return found;
}

Result<std::vector<Library>> read_libraries(const std::vector<Setting>& settings, const std::string& project_directory,
                                            ScanKeep* keep) {
  std::set<std::string> names;
  for (const Setting& setting : settings)
    if (setting.section == "hdl" || setting.section == "hds") names.insert(setting.key);

  std::vector<Scanned> scanned;
  std::size_t total = 0;
  ScanMemo memo;
  Observation* observed = keep ? keep->observed : nullptr;
  for (const std::string& name : names) {
    scanned.push_back(scan_library(name, settings, project_directory, memo, observed));
    total += scanned.back().sources.size() + scanned.back().designs.size();
    if (total > max_files) return Error{"Designer project exceeds the file reader limit"};
  }

  std::uint64_t budget = total_byte_limit;
  std::vector<Library> libraries;
  libraries.reserve(scanned.size());
  std::uint64_t kept_text = 0;
  std::uint64_t kept_bytes = 0;
  for (Scanned& library : scanned) {
    const bool all = keep && keep->keep_all;
    ScanKeep* wanted = keep && (all || library.library.name == keep->library) ? keep : nullptr;
    // A library's own kept sources last only while its designs are bound, unless all stay.
    KeptSources derived;
    if (!all) kept_text = 0;
    auto sources = analyse_sources(library.library, library.sources, project_directory, budget,
                                   all ? &keep->sources : wanted ? &derived : nullptr, all, kept_text, observed);
    if (!sources) return Error{sources.error()};
    auto designs = read_designs(library.library, library.designs, project_directory, budget, wanted, kept_bytes);
    if (!designs) return Error{designs.error()};
    if (wanted && !all) {
      // Only the bound source of the wanted drawing stays.
      for (const DesignFile& design : library.library.designs) {
        if (design.path != keep->design_path || design.binding.matches.size() != 1) continue;
        const auto found = derived.find(design.binding.matches.front().path);
        if (found == derived.end()) continue;
        keep->source_path = found->first;
        keep->source = std::move(found->second);
      }
    }
    libraries.push_back(std::move(library.library));
  }
  return libraries;
}

}  // namespace hdl_app::designer::project
