// Annotation layouts: reading the flattened object on every path, and writing it.
#include "engine/presentation/annotation_layout/annotation_layout.hpp"

#include <algorithm>

#include "engine/json/decode.hpp"
#include "engine/json/messages.hpp"
#include "engine/presentation/sink.hpp"

namespace hdl_engine::presentation::annotation_layout {
namespace {

// Reads and writes the flat JSON object that holds one annotation layout. The text reader and the
// value reader follow one plan: take heading and origin where they stand, set the label entries
// aside in a temporary object, and decode the label from it once the object has ended. Writing
// goes through emit, and to_value runs that same emit into a tree sink, so both outputs have one
// form. The map codec wraps the layout codec in an optional, which lets a null entry stand beside
// real layouts.
constexpr std::string_view kExpecting = "struct AnnotationLayout";

bool is_label_field(std::string_view key) {
  return std::find(std::begin(label::kFieldNames), std::end(label::kFieldNames), key) !=
         std::end(label::kFieldNames);
}

bool read_label(json::NodeContext& context, const json::Value& aside, AnnotationLayout& out) {
  return json::read_record(context, aside, json_record(json::Tag<label::LabelPresentation>{}),
                           &out.label);
}

using Map = json::Map<json::Optional<LayoutCodec>>;

}  // namespace

bool LayoutCodec::text(json::Reader& reader, type& out) {
  if (!reader.open('{', kExpecting)) return false;
  // Only the entries that name label fields matter once the object has ended.
  json::Value aside = json::Value::object();
  bool seen_heading = false;
  bool seen_origin = false;
  bool first = true;
  std::string key;
  while (true) {
    int has = reader.next_key(first);
    if (has < 0) return false;
    if (has == 0) break;
    if (!reader.read_key(key)) return false;
    // Null means the key is a label field or unknown. Otherwise the pointer serves twice: as the
    // duplicate flag and, below, to tell which of the two fields to read.
    bool* seen = key == "heading" ? &seen_heading : key == "origin" ? &seen_origin : nullptr;
    if (seen) {
      if (*seen) {
        reader.before_object_failure();
        return reader.fail_here(json::messages::duplicate_field(key));
      }
      *seen = true;
      // The colon is consumed after the duplicate check, so a second "heading" fails before its
      // value is read.
      if (!reader.object_colon()) return false;
      bool read = seen == &seen_heading ? json::Optional<json::Bool>::text(reader, out.heading)
                                        : json::Optional<json::Point>::text(reader, out.origin);
      if (!read) return false;
      continue;
    }
    if (!reader.object_colon()) return false;
    // Unknown keys are ignored, but their values must still be consumed for the reader to reach
    // the next key.
    if (!is_label_field(key)) {
      if (!reader.skip_value()) return false;
      continue;
    }
    // Appending, not replacing, keeps a repeated label key twice, so the label's record reader
    // gets to see the repetition.
    aside.as_object().push_back(json::Member{key, json::Value()});
    if (!reader.read_content(aside.as_object().back().value)) return false;
  }
  reader.leave();
  if (!reader.end_object()) return false;
  // The label entries were buffered, so they are decoded under the content rules whatever the
  // outer reader was. A label error is reported where the reader stands after the object's end.
  json::NodeContext context{json::NodePath::content, {}};
  if (!read_label(context, aside, out)) return reader.fail_here(context.error);
  return true;
}

bool LayoutCodec::node(json::NodeContext& context, const json::Value& value, type& out) {
  if (!value.is_object())
    return context.fail(json::messages::invalid_type(json::messages::found(value), kExpecting));
  json::Value aside = json::Value::object();
  bool seen_heading = false;
  bool seen_origin = false;
  for (const json::Member& m : value.as_object()) {
    if (m.key == "heading" || m.key == "origin") {
      bool& seen = m.key == "heading" ? seen_heading : seen_origin;
      if (seen) return context.fail(json::messages::duplicate_field(m.key));
      seen = true;
      bool read = m.key == "heading" ? json::Optional<json::Bool>::node(context, m.value, out.heading)
                                     : json::Optional<json::Point>::node(context, m.value, out.origin);
      if (!read) return false;
    } else if (is_label_field(m.key)) {
      aside.as_object().push_back(m);
    }
  }
  // Here the caller's context is passed on, so the label is decoded under the same path as heading
  // and origin.
  return read_label(context, aside, out);
}

bool LayoutsCodec::text(json::Reader& reader, type& out) { return Map::text(reader, out); }

bool LayoutsCodec::node(json::NodeContext& context, const json::Value& value, type& out) {
  return Map::node(context, value, out);
}

Result<AnnotationLayout> AnnotationLayout::from_content(const json::Value& content) {
  return json::from_content<LayoutCodec>(content);
}

Result<Layouts> layouts_from_value(const json::Value& value) {
  return json::from_value<LayoutsCodec>(value);
}

void AnnotationLayout::emit(Sink& out) const {
  out.begin_object();
  label.emit_fields(out);
  out.field("heading", heading);
  out.field("origin", origin);
  out.end_object();
}

json::Value AnnotationLayout::to_value() const {
  TreeSink sink;
  emit(sink);
  return sink.take();
}

void emit_layouts(Sink& out, const Layouts& layouts) {
  out.begin_object();
  // The map is ordered, so equal layouts are written with their keys in the same order. An absent
  // layout is written as null, which keeps its key.
  for (const auto& [key, layout] : layouts) {
    out.key(key);
    if (layout) {
      layout->emit(out);
    } else {
      out.null();
    }
  }
  out.end_object();
}

}  // namespace hdl_engine::presentation::annotation_layout
