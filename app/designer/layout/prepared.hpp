// The result of a layout import and its JSON writers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/json/value.hpp"
#include "engine/json/writer.hpp"
#include "engine/presentation/presentation.hpp"
#include "engine/presentation/source_edit.hpp"
#include "engine/source/span.hpp"

namespace hdl_app::designer::layout {

inline constexpr std::string_view kStateMachineBinding = "source-bound-layout-prepared-partial";
inline constexpr std::string_view kOriginalBytesFormat = "hdl-designer-original-bytes";

// A native state, route or label that reached an HDL object.
struct LayoutObject {
  std::uint64_t element = 0;  // its index in the drawing inspection's element list
  std::string kind;           // the native class, such as "State" or "Transition"
  std::string name;           // the HDL node's label
  hdl_engine::source::Span span;
  hdl_engine::presentation::Presentation presentation;
  std::string status;  // "prepared" or "already-matched"
};

// A native detail that stays only in the archived drawing; no element for the whole drawing.
struct Retained {
  std::optional<std::uint64_t> element;
  std::string reason;
};

struct PreparedLayout {
  std::string source_path;
  std::string machine_uid;
  std::string state;
  double world_scale = 0.0;
  std::pair<double, double> world_origin{0.0, 0.0};
  std::string source_before;
  std::string source_after;
  std::vector<hdl_engine::presentation::SourceEdit> edits;
  std::vector<LayoutObject> objects;
  std::vector<Retained> retained;
  std::string design_path;
  // The drawing file as it was read, kept whole so that a saved copy can archive it.
  hdl_engine::json::Bytes native_bytes;
  // How the result is bound to its HDL and how its drawing is labelled: the state-machine
  // imports' words unless an import says otherwise.
  std::string hdl_binding{kStateMachineBinding};
  std::string native_format{kOriginalBytesFormat};
};

hdl_engine::json::Value serialize_objects(const std::vector<LayoutObject>& objects);
hdl_engine::json::Value serialize_retained(const std::vector<Retained>& retained);
// The drawing's bytes go out as a packed array: one byte each, written as numbers.
hdl_engine::json::Value serialize_native_document(std::string_view design_path,
                                                  hdl_engine::json::Bytes bytes,
                                                  std::string_view format = kOriginalBytesFormat);
hdl_engine::json::Value serialize_prepared(const PreparedLayout& layout);

// The same text as serialize_prepared's tree gives, written straight from the record: with
// `spill`, handed on in pieces as it grows, so that neither a tree nor the whole text of a
// large drawing stands beside the drawing itself.
void write_prepared(std::string& out, const PreparedLayout& layout,
                    const hdl_engine::json::Spill* spill = nullptr);

}  // namespace hdl_app::designer::layout
