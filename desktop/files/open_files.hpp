// The documents the desktop opened or saved, by the id the page knows them under, and the
// record the page gets for each.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/breakable_mutex.hpp"
#include "engine/json/value.hpp"
#include "engine/text/result.hpp"

namespace hdl_vorlen_desktop::files {

// An open document's canonical path and the text last read from or written to it.
struct OpenFile {
  std::filesystem::path path;
  std::string text;
};

using OpenFiles = BreakableMutex<std::map<std::string, OpenFile>>;

// The word before the colon of every document key this build makes.
inline constexpr std::string_view kPlatform = "linux";

inline constexpr std::uint64_t kRetainedDataLimit = 340'787'200;

// What the page receives for a registered file.
struct OpenedFile {
  std::string id;
  std::string document_key;
  std::string name;
  std::string text;
  std::optional<hdl_engine::json::Value> designer_archive;
  std::optional<std::string> designer_warning;

  // The JSON object, keys ascending.
  hdl_engine::json::Value to_value() const;
};

// The platform word, a colon and the path's bytes in URL-safe Base64 without padding.
std::string document_key(std::string_view canonical_path);
// A new version-4 UUID in lower-case canonical text, from the system's random source.
std::string new_uuid();
// The last component of the path as written, invalid UTF-8 replaced by U+FFFD; none for a
// path that ends in no name ("/", "..").
std::optional<std::string> file_name(std::string_view path);

// The retained Designer data beside an HDL file: the archive's value, or the warning that
// says why it is unusable, or neither when there is none.
struct RetainedData {
  std::optional<hdl_engine::json::Value> archive;
  std::optional<std::string> warning;
};
RetainedData read_retained_data(const std::string& hdl_path);

// Registers the file under a new id with the text given; the record the page gets, or the
// sentence (the canonical path cannot be had, no file name, a broken table).
hdl_engine::Result<OpenedFile> open_file_record(OpenFiles& table, const std::string& path, std::string text);

}  // namespace hdl_vorlen_desktop::files
