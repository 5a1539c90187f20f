// Writing appearance records: compact text in declaration order, or a value tree.
#include "engine/json/writer.hpp"
#include "engine/presentation/presentation.hpp"
#include "engine/presentation/sink.hpp"

namespace hdl_engine::presentation {

// The program is written even when it is empty, because the reader requires its key.
void BehaviorModel::emit(Sink& out) const {
  out.begin_object();
  out.key("program");
  out.string(program);
  // An empty argument list is left out; it reads back as empty.
  if (!args.empty()) {
    out.key("args");
    out.strings(args);
  }
  out.end_object();
}

void emit_presentations(Sink& out, const PresentationMap& map) { out.records(map); }

// One sequence of calls serves both the text and the tree output. It has to list the fields in the
// order of the table in json_record, and no assertion guards that here. Nested parts write into
// the same sink right after their key, each opening and closing its own object.
void Presentation::emit(Sink& out) const {
  out.begin_object();
  if (behavior_model) {
    out.key("behavior_model");
    behavior_model->emit(out);
  }
  if (fsm_groups) {
    out.key("fsm_groups");
    out.records(*fsm_groups);
  }
  if (fsm_children) {
    out.key("fsm_children");
    out.records(*fsm_children);
  }
  if (annotation_layouts) {
    out.key("annotation_layouts");
    annotation_layout::emit_layouts(out, *annotation_layouts);
  }
  // Simple fields hand over the optional itself, whereas the composite ones are tested first so
  // that no key is written without a value.
  out.field("net_style", net_style);
  if (pin_marks) {
    out.key("pin_marks");
    pin::emit_marks(out, *pin_marks);
  }
  if (contacts) {
    out.key("contacts");
    contact::emit_contacts(out, *contacts);
  }
  if (routes) {
    out.key("routes");
    wire::emit_routes(out, *routes);
  }
  if (shape) {
    out.key("shape");
    shape->emit(out);
  }
  out.field("x", x);
  out.field("y", y);
  out.field("width", width);
  out.field("height", height);
  out.field("fill", fill);
  out.field("background", background);
  out.field("fill_style", fill_style);
  out.field("transparent", transparent);
  out.field("hidden", hidden);
  out.field("text_hidden", text_hidden);
  out.field("stroke", stroke);
  out.field("text_color", text_color);
  out.field("font_family", font_family);
  out.field("font_size", font_size);
  out.field("font_scale", font_scale);
  out.field("bold", bold);
  out.field("italic", italic);
  out.field("stroke_width", stroke_width);
  out.field("stroke_style", stroke_style);
  out.field("submachine", submachine);
  // The test is for presence, not for content: an empty route that is present still gets its key,
  // unlike the empty args of a behaviour model.
  if (points) {
    out.key("points");
    out.points(*points);
  }
  if (anchors) {
    out.key("anchors");
    // Written as an array of exactly two points, source end first, which is the shape the
    // two-element tuple codec reads back.
    out.begin_array();
    out.point((*anchors)[0]);
    out.point((*anchors)[1]);
    out.end_array();
  }
  if (endpoint_locks) {
    out.key("endpoint_locks");
    // The same order as the anchors: the source end's lock, then the target end's.
    out.begin_array();
    out.boolean((*endpoint_locks)[0]);
    out.boolean((*endpoint_locks)[1]);
    out.end_array();
  }
  if (label) {
    out.key("label");
    label->emit(out);
  }
  out.end_object();
}

// The record goes into the caller's writer, so it can form part of a larger document.
void Presentation::write_json(json::TextWriter& writer) const {
  TextSink sink(writer);
  emit(sink);
}

void Presentation::write_json(std::string& out) const {
  json::TextWriter writer(out);
  write_json(writer);
}

// The tree is taken only after emit has closed the outermost object.
json::Value Presentation::to_value() const {
  TreeSink sink;
  emit(sink);
  return sink.take();
}

}  // namespace hdl_engine::presentation
