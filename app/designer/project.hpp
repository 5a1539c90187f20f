// HDL Designer projects: the project file's settings, its path values resolved inside the
// project directory, and the libraries those settings name, scanned, analysed and bound.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/designer/document.hpp"
#include "app/designer/drawing_report.hpp"
#include "app/designer/project_stamps.hpp"
#include "engine/json/value.hpp"
#include "engine/lexer/language.hpp"
#include "engine/model/diagnostic.hpp"
#include "engine/model/graphic.hpp"
#include "engine/text/result.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine {
class Document;
}

namespace hdl_app::designer::project {

// The project file is small; every HDL and design file read by one inspection shares one
// budget, and no single file may pass the drawing reader's own limit.
inline constexpr std::uint64_t project_file_limit = 1048576;
inline constexpr std::uint64_t file_limit = 67108864;
inline constexpr std::uint64_t total_byte_limit = 268435456;
inline constexpr std::size_t max_files = 4096;        // per root, and for the whole project
inline constexpr std::size_t max_directories = 4096;  // per root
inline constexpr std::uint32_t max_depth = 64;        // below a root, which is depth 0

struct Setting {
  std::string section;
  std::string key;
  std::string value;
  std::uint64_t line = 0;

  friend bool operator==(const Setting&, const Setting&) = default;
};

struct PathResolution {
  std::string section;
  std::string key;
  std::string requested;
  std::optional<std::string> path;  // project-relative; only when resolved or case-adjusted
  std::string status;

  friend bool operator==(const PathResolution&, const PathResolution&) = default;
};

struct ModuleSummary {
  std::string name;
  std::string kind;
  hdl_engine::source::Span span;
  bool complete = false;
  bool declaration_complete = false;
};

struct SourceFile {
  std::string path;
  hdl_engine::lexer::Language language = hdl_engine::lexer::Language::sv;
  std::uint64_t byte_count = 0;
  std::vector<ModuleSummary> modules;
  std::uint64_t diagnostic_count = 0;
  std::vector<hdl_engine::model::Diagnostic> diagnostics;
  std::vector<hdl_engine::model::Graphic> fsm_views;
  std::optional<std::string> error;
};

struct ModuleMatch {
  std::string path;
  ModuleSummary unit;
};

struct DesignBinding {
  std::string status = "invalid-document";
  std::vector<std::string> entity_names;
  std::vector<ModuleMatch> matches;
};

struct DesignFile {
  std::string path;
  std::map<std::string, std::vector<std::string>> variables;
  DesignBinding binding;
  std::optional<DocumentInspection> inspection;
  std::optional<std::string> error;
};

struct Library {
  std::string name;
  std::vector<PathResolution> roots;
  std::vector<SourceFile> sources;
  std::vector<DesignFile> designs;
  std::vector<std::string> scan_errors;
  bool source_inventory_complete = false;
};

struct ProjectInspection {
  std::string project_path;
  std::vector<Setting> settings;
  std::vector<PathResolution> references;
  std::vector<Library> libraries;
  std::string hdl_binding = "inspected-not-converted";
  std::uint64_t byte_count = 0;
};

// The whole file, when it holds no more than the smaller of `budget` and the per-file limit;
// the budget then loses what was read. Never waits on a FIFO or device (see hdl_app::read_bounded).
hdl_engine::Result<std::string> read_bounded(const std::string& path, std::uint64_t& budget);

// The settings of a project file's bytes: UTF-8, leading byte-order marks dropped, sections
// and key-value lines, at least one setting in "hdl" or "hds".
hdl_engine::Result<std::vector<Setting>> read_settings(std::string_view bytes);

// The setting's value as a location inside the project directory (a canonical path). Every
// problem is a status. Each folder looked into is stamped in `observed`.
PathResolution resolve_path(const Setting& setting, const std::string& project_directory,
                            Observation* observed = nullptr);

// The location relative to the project directory (both canonical), "" for the directory itself.
hdl_engine::Result<std::string> project_relative(std::string_view path, std::string_view project_directory);

// The file name's extension in ASCII lower case; "" when there is none or it is not UTF-8.
std::string lower_extension(std::string_view path);

// The value of the record's one field of that name, none when it has none, or an error when it
// has several.
hdl_engine::Result<std::optional<NodeIndex>> identity_field(const NativeDocument& document, NodeIndex record,
                                                            std::string_view name);

// What a scan keeps for a caller that goes on to load one drawing of it, so that the same
// bytes are not parsed or derived twice: that drawing as parsed, and the source its design
// entry is bound to as derived to completion. Each holds the bytes it was made from; a
// caller uses it only when the file reads the same again.
struct ScanKeep {
  // In: the drawing wanted, as its library and the scan name it.
  std::string library;
  std::string design_path;
  // In, for a caller that keeps the whole scan: every file read and folder listed is stamped
  // here, and every drawing and derived source is kept below (up to the limits of keeping).
  Observation* observed = nullptr;
  bool keep_all = false;
  // Out: none where the scan failed to make them or they were too large to keep.
  std::optional<NativeDocument> drawing;
  std::string source_path;
  std::shared_ptr<hdl_engine::Document> source;
  // Out with keep_all: by project-relative path.
  std::map<std::string, std::shared_ptr<const NativeDocument>> drawings;
  std::map<std::string, std::shared_ptr<hdl_engine::Document>> sources;
};

// The libraries the settings name, each scanned, analysed and bound, in ascending name order.
hdl_engine::Result<std::vector<Library>> read_libraries(const std::vector<Setting>& settings,
                                                        const std::string& project_directory,
                                                        ScanKeep* keep = nullptr);

// Reads the project file at `path`, then its libraries. Nothing partial on failure.
hdl_engine::Result<ProjectInspection> inspect(const std::string& path, ScanKeep* keep = nullptr);

hdl_engine::json::Value to_value(const Setting& setting);
hdl_engine::json::Value to_value(const PathResolution& resolution);
hdl_engine::json::Value to_value(const Library& library);
hdl_engine::json::Value to_value(const ProjectInspection& inspection);

}  // namespace hdl_app::designer::project
