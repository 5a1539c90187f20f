// What a Designer project offers for import, and one choice prepared into an editable copy:
// the HDL text with the drawing's layout as metadata, its suggested name and its archive.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/designer/copy/archive.hpp"
#include "app/designer/hierarchy.hpp"
#include "app/designer/layout/request.hpp"
#include "engine/json/value.hpp"
#include "engine/lexer/language.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/text/result.hpp"

namespace hdl_app::designer::project {
class ScanCache;
}

namespace hdl_app::designer::copy {

// The composite hierarchy a state-machine choice belongs to: every group but the root's.
struct HierarchySummary {
  std::string root_machine;
  std::string source_state;
  std::vector<hierarchy::BoundGroup> groups;
};

struct ImportChoice {
  std::string kind;  // "fsm" or "shape"
  std::string library;
  std::string design_path;
  std::string machine_uid;  // a symbol's is "shape:" and its uid
  std::string name;
  std::optional<std::string> source_path;
  std::uint64_t states = 0;
  std::optional<HierarchySummary> hierarchy;
  std::optional<std::string> unavailable;  // why it cannot be imported
};

struct ImportInspection {
  std::string name;
  std::vector<ImportChoice> choices;
  std::vector<std::string> warnings;
};

// Every symbol and state machine of every drawing of the project, offered or marked
// unavailable, with the project's warnings. Reads the project once; a drawing's machines are
// bound against the drawing as that reading found it and its HDL derived once.
// With a cache, the project's scan comes from it while its files stand as they did.
hdl_engine::Result<ImportInspection> inspect_import(const std::string& path, project::ScanCache* cache = nullptr);

// One choice prepared: the bound HDL text with the drawing's layout as metadata, the name
// suggested for the copy and the archive a save keeps beside it.
struct PreparedCopy {
  std::uint64_t shapes = 0;  // prepared symbol bodies, instances and text blocks
  std::string name;
  hdl_engine::lexer::Language language = hdl_engine::lexer::Language::sv;
  std::string source_before;
  std::string source_after;
  std::vector<hdl_engine::presentation::SourceEdit> edits;
  std::string state;
  std::uint64_t states = 0;
  std::uint64_t routes = 0;
  Archive archive;
};

// Prepares the layout of the request's choice, the project file read before and after it:
// a project saved meanwhile answers a sentence rather than a copy of a project that no
// longer is. `between_reads`, when given, runs between the preparation and the second read.
hdl_engine::Result<PreparedCopy> prepare_import(const layout::Request& request,
                                                const std::function<void()>& between_reads = {},
                                                project::ScanCache* cache = nullptr);

// The copy's suggested name and language from the bound HDL file's path: "{stem}.imported.
// {extension}", the extension as written ("sv" when there is none), "vhdl" for vhd or vhdl in
// any case. None when the path has no file name.
struct CopyName {
  std::string name;
  hdl_engine::lexer::Language language = hdl_engine::lexer::Language::sv;
};
std::optional<CopyName> copy_name(std::string_view source_path);

hdl_engine::json::Value to_value(const ImportChoice& choice);
hdl_engine::json::Value to_value(const ImportInspection& inspection);
hdl_engine::json::Value to_value(const PreparedCopy& copy);

// The same records as text in one pass, their fields in declaration order: a choice without a
// hierarchy has no such key, an empty source path or reason is null. The copy's archive goes
// through `Archive::write_json`, its byte arrays straight from the bytes.
void write_json(std::string& out, const ImportInspection& inspection);
void write_json(std::string& out, const PreparedCopy& copy, const hdl_engine::json::Spill* spill = nullptr);

// The file name of a path as given ("a/b.hdp/" names b.hdp), none when its last component is
// none, "." or "..".
std::optional<std::string_view> file_name(std::string_view path);
// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string lossy_text(std::string_view bytes);

}  // namespace hdl_app::designer::copy
