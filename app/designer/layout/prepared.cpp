// The layout import result written as a value tree.
#include "app/designer/layout/prepared.hpp"

namespace hdl_app::designer::layout {

namespace json = hdl_engine::json;

namespace {

// A pair becomes a two-element array, first then second: {3.5, 4.0} gives [3.5, 4].
json::Value pair_value(const std::pair<double, double>& p) {
  json::Value out = json::Value::array();
  out.push(p.first);
  out.push(p.second);
  return out;
}

// write_prepared puts these trees straight into its text, so a change to the keys here shows in
// both output paths.
json::Value object_value(const LayoutObject& o) {
  json::Value v = json::Value::object(6);
  v.set("element", o.element);
  v.set("kind", o.kind);
  v.set("name", o.name);
  v.set("presentation", o.presentation.to_value());
  v.set("span", o.span.to_value());
  v.set("status", o.status);
  return v;
}

json::Value retained_value(const Retained& r) {
  json::Value v = json::Value::object(2);
  // An absent element keeps its key, with a default-constructed value in it, so a reader finds
  // both keys in each record.
  v.set("element", r.element ? json::Value(*r.element) : json::Value());
  v.set("reason", r.reason);
  return v;
}

template <class Record, class Convert>
json::Value list_value(const std::vector<Record>& list, Convert convert) {
  json::Value out = json::Value::array();
  out.as_array().reserve(list.size());
  for (const Record& record : list) out.push(convert(record));
  return out;
}

// One small tree per element, handed on as the text grows.
template <class Record, class Convert>
void write_list(json::TextWriter& writer, const std::vector<Record>& list, Convert convert, const json::Spill* spill) {
  writer.begin_array();
  for (const Record& record : list) {
    // The converted tree is a temporary that dies with this statement, so only one element's tree
    // exists at a time.
    writer.value(convert(record));
    // Checking after each element, not after the whole list, keeps a long list from piling up in
    // the buffer.
    json::maybe_spill(writer.out(), spill);
  }
  writer.end_array();
}

}  // namespace

json::Value serialize_objects(const std::vector<LayoutObject>& objects) { return list_value(objects, object_value); }

json::Value serialize_retained(const std::vector<Retained>& retained) { return list_value(retained, retained_value); }

// The bytes are taken by value and moved into the tree, so a caller that is done with them can
// move them in as well.
json::Value serialize_native_document(std::string_view design_path, json::Bytes bytes, std::string_view format) {
  json::Value out = json::Value::object(4);
  out.set("bytes", json::Value::bytes(std::move(bytes)));
  out.set("format", format);
  out.set("path", design_path);
  out.set("version", 1);
  return out;
}

// The key names and nesting here must match write_prepared, which spells them out a second time. A
// field added to one has to be added to the other, at its place in ascending key order.
json::Value serialize_prepared(const PreparedLayout& layout) {
  json::Value out = json::Value::object(13);
  out.set("edits", hdl_engine::presentation::SourceEdit::list_to_value(layout.edits));
  out.set("hdl_binding", layout.hdl_binding);
  out.set("machine_uid", layout.machine_uid);
  // The layout is const, so the by-value parameter is copy-constructed from it; write_prepared
  // passes a pointer and a size instead.
  out.set("native_document", serialize_native_document(layout.design_path, layout.native_bytes, layout.native_format));
  out.set("objects", serialize_objects(layout.objects));
  out.set("retained", serialize_retained(layout.retained));
  out.set("source_after", layout.source_after);
  out.set("source_before", layout.source_before);
  out.set("source_path", layout.source_path);
  out.set("state", layout.state);
  out.set("world_origin", pair_value(layout.world_origin));
  out.set("world_scale", layout.world_scale);
  return out;
}

void write_prepared(std::string& out, const PreparedLayout& layout, const json::Spill* spill) {
  json::TextWriter writer(out);
  // Used after the two source texts, each of which is a complete file's text in a single string.
  const auto spill_now = [&] { json::maybe_spill(writer.out(), spill); };
  // Keys ascending, as the tree has them.
  writer.begin_object();
  writer.key("edits");
  // The tree path converts this list with SourceEdit::list_to_value, so one edit's to_value has to
  // give the same text as an entry of that list.
  write_list(writer, layout.edits, [](const auto& edit) { return edit.to_value(); }, spill);
  writer.key("hdl_binding");
  writer.string(layout.hdl_binding);
  writer.key("machine_uid");
  writer.string(layout.machine_uid);
  writer.key("native_document");
  // This object repeats serialize_native_document by hand to avoid building a tree around the
  // bytes; its four keys and the version number must stay equal to those there.
  writer.begin_object();
  writer.key("bytes");
  // The writer gets the spill itself, because this one value can be as large as the drawing file.
  writer.bytes(layout.native_bytes.data(), layout.native_bytes.size(), spill);
  writer.key("format");
  writer.string(layout.native_format);
  writer.key("path");
  writer.string(layout.design_path);
  writer.key("version");
  writer.value(json::Value(1));
  writer.end_object();
  writer.key("objects");
  write_list(writer, layout.objects, object_value, spill);
  writer.key("retained");
  write_list(writer, layout.retained, retained_value, spill);
  writer.key("source_after");
  writer.string(layout.source_after);
  spill_now();
  writer.key("source_before");
  writer.string(layout.source_before);
  spill_now();
  writer.key("source_path");
  writer.string(layout.source_path);
  writer.key("state");
  writer.string(layout.state);
  writer.key("world_origin");
  writer.value(pair_value(layout.world_origin));
  writer.key("world_scale");
  writer.value(json::Value(layout.world_scale));
  writer.end_object();
  writer.out();
}

}  // namespace hdl_app::designer::layout
