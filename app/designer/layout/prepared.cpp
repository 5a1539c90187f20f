// The layout import result written as a value tree.
#include "app/designer/layout/prepared.hpp"

namespace hdl_app::designer::layout {

namespace json = hdl_engine::json;

namespace {

json::Value pair_value(const std::pair<double, double>& p) {
  json::Value out = json::Value::array();
  out.push(p.first);
  out.push(p.second);
  return out;
}

}  // namespace

json::Value serialize_objects(const std::vector<LayoutObject>& objects) {
  json::Value out = json::Value::array();
  out.as_array().reserve(objects.size());
  for (const LayoutObject& o : objects) {
    json::Value v = json::Value::object(6);
    v.set("element", o.element);
    v.set("kind", o.kind);
    v.set("name", o.name);
    v.set("presentation", o.presentation.to_value());
    v.set("span", o.span.to_value());
    v.set("status", o.status);
    out.push(std::move(v));
  }
  return out;
}

json::Value serialize_retained(const std::vector<Retained>& retained) {
  json::Value out = json::Value::array();
  out.as_array().reserve(retained.size());
  for (const Retained& r : retained) {
    json::Value v = json::Value::object(2);
    v.set("element", r.element ? json::Value(*r.element) : json::Value());
    v.set("reason", r.reason);
    out.push(std::move(v));
  }
  return out;
}

json::Value serialize_native_document(std::string_view design_path, json::Bytes bytes) {
  json::Value out = json::Value::object(4);
  out.set("bytes", json::Value::bytes(std::move(bytes)));
  out.set("format", "hdl-designer-original-bytes");
  out.set("path", design_path);
  out.set("version", 1);
  return out;
}

json::Value serialize_prepared(const PreparedLayout& layout) {
  json::Value out = json::Value::object(13);
  out.set("edits", hdl_engine::presentation::SourceEdit::list_to_value(layout.edits));
  out.set("hdl_binding", "source-bound-layout-prepared-partial");
  out.set("machine_uid", layout.machine_uid);
  out.set("native_document", serialize_native_document(layout.design_path, layout.native_bytes));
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

}  // namespace hdl_app::designer::layout
