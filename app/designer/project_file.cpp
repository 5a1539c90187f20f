// The project file: its bytes under a budget, its settings, and its path values resolved
// inside the project directory.
#include <algorithm>
#include <array>

#include "app/designer/project.hpp"
#include "app/designer/project_paths.hpp"
#include "app/files.hpp"
#include "engine/lexer/names.hpp"

namespace hdl_app::designer::project {

using hdl_engine::Error;
using hdl_engine::Result;

namespace {

// One text serves both limits, because read_bounded folds them into a single number and cannot
// tell which was passed.
constexpr std::string_view kOverLimit = "Designer project exceeds the file or total byte reader limit";

// Sections whose every value names a location the tools use.
constexpr std::array<std::string_view, 6> kToolSections = {
    "shared", "Libero", "ModelSim", "QuestaSim", "DesignChecker", "includes_search_path",
};

// Bytes outside A to Z pass unchanged, so multi-byte UTF-8 sequences survive and the locale plays
// no part.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // ASCII folding keeps the length, so unequal sizes settle it and the loop can index both texts
  // alike.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

// The text after the project variable and the separators that follow it, when the text starts
// with the variable as a whole name.
std::optional<std::string_view> after_project_variable(std::string_view text) {
  for (const std::string_view variable : {std::string_view("$HDS_PROJECT_DIR"), std::string_view("${HDS_PROJECT_DIR}")}) {
    if (text.substr(0, variable.size()) != variable) continue;
    std::string_view rest = text.substr(variable.size());
    // "$HDS_PROJECT_DIRX/a" starts with the variable's text, but the next character is not a
    // separator, so it is another name.
    if (!rest.empty() && rest.front() != '/') continue;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    // A view into the caller's text, which must outlive it. The variable alone gives "", which
    // differs from none.
    return rest;
  }
  return std::nullopt;
}

// Drops the path along with setting the status, so a failed resolution cannot carry a location.
PathResolution with_status(PathResolution resolution, std::string_view status) {
  resolution.status = std::string(status);
  resolution.path.reset();
  return resolution;
}

}  // namespace

Result<std::string> read_bounded(const std::string& path, std::uint64_t& budget) {
  const std::uint64_t limit = std::min(budget, file_limit);
  // Asking for one byte past the limit lets a file of exactly the limit pass while a longer one
  // shows itself by its size.
  auto bytes = hdl_app::read_bounded(path, limit + 1);
  if (!bytes) return Error{bytes.error()};
  if (bytes.value().size() > limit) return Error{std::string(kOverLimit)};
  // Cannot wrap below zero: the size is at most the limit, and the limit at most the budget. A
  // failed read leaves the budget as it was.
  budget -= bytes.value().size();
  return std::move(bytes).value();
}

Result<std::vector<Setting>> read_settings(std::string_view bytes) {
  if (!is_utf8(bytes)) return Error{"Designer project settings require an explicit legacy text encoding"};
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  while (bytes.substr(0, bom.size()) == bom) bytes.remove_prefix(bom.size());

  std::vector<Setting> settings;
  std::optional<std::string> section;
  bool has_library = false;
  // Whether the last setting read can take continuation lines: no header came after it.
  bool continued = false;
  std::uint64_t number = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Counts blank and comment lines too, so the number is the line's place in the file, from 1.
    ++number;
    std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = hdl_engine::lexer::trim_white_space(line);
    // Skipped lines leave `continued` alone: a value may go on after a blank or comment line,
    // though that line is not added to it.
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.size() >= 3 && line.front() == '[' && line.back() == ']') {
      section = std::string(hdl_engine::lexer::trim_white_space(line.substr(1, line.size() - 2)));
      continued = false;
      continue;
    }
    const std::size_t equals = line.find('=');
    // A value that runs onto further lines, such as a project description: outside the library
    // sections, where every line must name a library, those lines continue the setting before.
    if (equals == std::string_view::npos && continued && *section != "hdl" && *section != "hds") {
      // `continued` is set only after a setting was stored, so both the section and the last
      // setting exist here. "note = one" followed by "two" gives "one\ntwo"; a further line
      // holding "=" starts a new setting instead.
      settings.back().value += '\n';
      settings.back().value += line;
      continue;
    }
    continued = false;
    const std::string_view key =
        equals == std::string_view::npos ? std::string_view() : hdl_engine::lexer::trim_white_space(line.substr(0, equals));
    // An empty key covers both a line without "=" and one that starts with it. A setting before
    // the first header, or under a blank one such as "[ ]", fails as well.
    if (key.empty() || !section || section->empty())
      return Error{"Invalid Designer project setting at line " + std::to_string(number)};
    has_library = has_library || *section == "hdl" || *section == "hds";
    // Only the first "=" divides the line: "a = b=c" has key "a" and value "b=c". The value may be
    // empty.
    settings.push_back(Setting{*section, std::string(key),
                               std::string(hdl_engine::lexer::trim_white_space(line.substr(equals + 1))), number});
    continued = true;
  }
  if (!has_library) return Error{"Designer project has no HDL or design library settings"};
  return settings;
}

Result<std::string> project_relative(std::string_view path, std::string_view project_directory) {
  const auto rest = paths::below(path, project_directory);
  if (!rest) return Error{"Path is outside the selected project"};
  if (!is_utf8(*rest)) return Error{"Project path requires an explicit legacy text encoding"};
  // The separator here is "/" already. A "\" is an ordinary character of a name on this
  // platform: turning it into "/" would name another file.
  return std::string(*rest);
}

std::string lower_extension(std::string_view path) {
  // The dot is sought in the last component alone, so "lib.v/readme" has no extension, while
  // "top.v.bak" has "bak".
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension(name.substr(dot + 1));
  if (!is_utf8(extension)) return {};
  for (char& c : extension) c = lower_ascii(c);
  return extension;
}

PathResolution resolve_path(const Setting& setting, const std::string& project_directory, Observation* observed) {
  // Starts as resolved; each early return below replaces the status through with_status.
  PathResolution out{setting.section, setting.key, setting.value, std::nullopt, "resolved"};
  std::string_view value = hdl_engine::lexer::trim_white_space(setting.value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  std::string text(value);
  // Setting values may use "\" as separator, so it is turned into "/" before anything is split or
  // compared.
  std::replace(text.begin(), text.end(), '\\', '/');

  const auto after_variable = after_project_variable(text);
  const bool project_based = after_variable.has_value();
  const std::string_view rest = project_based ? *after_variable : std::string_view(text);
  // An empty value names nothing, but the bare project variable names the project directory and
  // goes on to resolve as "".
  if (rest.empty() && !project_based) return with_status(std::move(out), "missing");
  // The project variable is already removed, so a "$" or "%" still present belongs to something
  // that is not expanded here.
  if (rest.find_first_of("$%") != std::string_view::npos) return with_status(std::move(out), "unresolved-variable");
  if (!project_based && (rest.front() == '/' || (rest.size() >= 2 && rest[1] == ':')))
    return with_status(std::move(out), "external");

  std::vector<std::string_view> components;
  for (std::size_t at = 0; at <= rest.size();) {
    std::size_t end = rest.find('/', at);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view component = rest.substr(at, end - at);
    at = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      // Parent steps are taken on the text, before links are followed: "a/../b" becomes "b"
      // without looking at "a", and "a/../../b" climbs above the project directory.
      if (components.empty()) return with_status(std::move(out), "external");
      components.pop_back();
      continue;
    }
    components.push_back(component);
  }

  std::string current = project_directory;
  bool case_adjusted = false;
  for (const std::string_view component : components) {
    // What the folder holds decides which entry the component names.
    if (observed) observed->folder(current);
    // The exact spelling is tried first; the folder is searched without regard to case only when
    // that fails.
    std::string chosen = paths::join(current, component);
    if (!paths::exists(chosen)) {
      auto names = paths::list(current);
      if (!names) return with_status(std::move(out), "missing");
      std::size_t found = 0;
      for (const std::string& name : names.value()) {
        if (!is_utf8(name) || !equal_ignoring_ascii_case(name, component)) continue;
        // With "Src" and "SRC" in the folder, "src" fits both, and choosing one would depend on
        // listing order.
        if (++found > 1) return with_status(std::move(out), "ambiguous");
        chosen = paths::join(current, name);
      }
      if (found == 0) return with_status(std::move(out), "missing");
      case_adjusted = true;
    }
    auto canonical = paths::canonical(chosen);
    if (!canonical) return with_status(std::move(out), "missing");
    // Checked after every component, so a link that leads out of the project ends the walk before
    // anything beyond it is listed.
    if (!paths::inside(canonical.value(), project_directory)) return with_status(std::move(out), "external");
    current = std::move(canonical).value();
  }
  // Built from canonical locations, so the path shows the names on disk and link targets, not the
  // spelling of the setting.
  auto relative = project_relative(current, project_directory);
  if (!relative) return with_status(std::move(out), "unsupported-path-encoding");
  out.path = std::move(relative).value();
  if (case_adjusted) out.status = "case-adjusted";
  return out;
}

Result<ProjectInspection> inspect(const std::string& path, ScanKeep* keep) {
  auto canonical = paths::canonical(path);
  if (!canonical) return Error{canonical.error()};
  const auto directory = paths::parent(canonical.value());
  if (!directory) return Error{"Designer project has no parent directory"};
  // The project file has a budget of its own; read_libraries starts a separate one for HDL and
  // design files.
  std::uint64_t budget = project_file_limit;
  Observation* observed = keep ? keep->observed : nullptr;
  if (observed) observed->file(canonical.value());
  auto bytes = read_bounded(canonical.value(), budget);
  if (!bytes) return Error{bytes.error()};
  auto settings = read_settings(bytes.value());
  if (!settings) return Error{settings.error()};

  ProjectInspection inspection;
  inspection.byte_count = bytes.value().size();
  inspection.settings = std::move(settings).value();
  for (const Setting& setting : inspection.settings) {
    // Library settings are not resolved here: read_libraries does that and keeps the results as
    // each library's roots. A reference that fails to resolve is listed with its status and does
    // not end the inspection.
    if (std::find(kToolSections.begin(), kToolSections.end(), setting.section) != kToolSections.end())
      inspection.references.push_back(resolve_path(setting, *directory, observed));
  }
  auto libraries = read_libraries(inspection.settings, *directory, keep);
  if (!libraries) return Error{libraries.error()};
  inspection.libraries = std::move(libraries).value();
  auto name = project_relative(canonical.value(), *directory);
  if (!name) return Error{name.error()};
  inspection.project_path = std::move(name).value();
  return inspection;
}

}  // namespace hdl_app::designer::project
