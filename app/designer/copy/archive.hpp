// The retained-data archive kept beside an imported copy: the Designer files it came from,
// the coordinate mapping used and what the import left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/json/decode.hpp"
#include "engine/json/value.hpp"
#include "engine/json/writer.hpp"
#include "engine/text/result.hpp"

namespace hdl_app::designer::copy {

inline constexpr std::uint8_t kArchiveVersion = 1;
inline constexpr std::string_view kArchiveFormat = "hdl-designer-source-copy";
inline constexpr std::uint64_t kProjectDocumentLimit = 1u << 20;
inline constexpr std::uint64_t kNativeDocumentLimit = 64u << 20;

// A file as it was read: its name or project path, and its bytes.
struct OriginalFile {
  std::string path;
  hdl_engine::json::Bytes bytes;

  friend bool operator==(const OriginalFile&, const OriginalFile&) = default;

  // The field a key names, or -1 for a key that is skipped.
  static int field_index(std::string_view key);
};

struct Archive {
  std::uint8_t version = kArchiveVersion;
  std::string format{kArchiveFormat};
  std::string source_path;
  std::string machine_uid;
  double world_scale = 0.0;
  std::pair<double, double> world_origin{0.0, 0.0};
  OriginalFile project_document;
  OriginalFile native_document;
  std::vector<std::string> retained;

  friend bool operator==(const Archive&, const Archive&) = default;

  static int field_index(std::string_view key);

  // An object (unknown keys skipped, each known one required once) or an array of the nine
  // values in field order.
  static hdl_engine::Result<Archive> from_text(std::string_view text);
  static hdl_engine::Result<Archive> from_value(const hdl_engine::json::Value& value);

  // Nothing when the archive may be trusted, else the sentence that says why not.
  std::optional<std::string> validate() const;

  // The file text: one compact object with the fields in declaration order. With `spill`, the
  // text is handed on in pieces as it grows, so the drawing's text need never stand whole.
  void write_json(std::string& out, const hdl_engine::json::Spill* spill = nullptr) const;
  std::string to_text() const;

  // The value form: the same keys ascending, a coordinate that is not finite as null.
  hdl_engine::json::Value to_value() const;
};

const hdl_engine::json::RecordDesc& json_record(hdl_engine::json::Tag<OriginalFile>);
const hdl_engine::json::RecordDesc& json_record(hdl_engine::json::Tag<Archive>);

}  // namespace hdl_app::designer::copy
