// Appearance edits through the engine's requests: prepared, applied, and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine {
namespace {

const std::string kSource =
    "module m(input logic a, output logic y);\n"
    "  logic t;\n"
    "  assign t = a;\n"
    "  assign y = t;\n"
    "endmodule\n";

json::Value reply(Workspace& workspace, const json::Value& request) {
  return json::parse(workspace.dispatch(json::to_string(request))).value();
}

json::Value result(Workspace& workspace, const json::Value& request) {
  const json::Value out = reply(workspace, request);
  EXPECT_TRUE(out.find("ok")->as_bool()) << json::to_string(request) << " -> " << json::to_string(out);
  const json::Value* value = out.find("result");
  return value ? *value : json::Value();
}

json::Value request(std::string_view op) {
  json::Value r = json::Value::object();
  r.set("op", op);
  r.set("document", "d");
  return r;
}

// The edit of the structure view's node with this label, in the snapshot's spans.
json::Value edit_of(const json::Value& snapshot, std::string_view label, std::string_view id,
                    std::string_view presentation) {
  for (const json::Value& view : snapshot.find("views")->as_array()) {
    if (view.find("kind")->as_string() != "structure") continue;
    for (const json::Value& node : view.find("nodes")->as_array()) {
      if (node.find("label")->as_string() != label) continue;
      json::Value edit = json::Value::object();
      edit.set("graphic", "structure");
      edit.set("graphic_span", *view.find("span"));
      edit.set("node", label);
      edit.set("node_span", *node.find("span"));
      edit.set("id", id);
      edit.set("presentation", json::parse(presentation).value());
      return edit;
    }
  }
  ADD_FAILURE() << "no node " << label;
  return json::Value::object();
}

const json::Value* node_labelled(const json::Value& snapshot, std::string_view label) {
  for (const json::Value& view : snapshot.find("views")->as_array())
    for (const json::Value& node : view.find("nodes")->as_array())
      if (node.find("label")->as_string() == label) return &node;
  return nullptr;
}

// Applies prepared edits, the later first so that earlier offsets still hold.
void apply(Workspace& workspace, const json::Array& edits, std::uint64_t revision) {
  json::Value changes = json::Value::array();
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    json::Value change = json::Value::object();
    change.set("from", *it->find("span")->find("start"));
    change.set("to", *it->find("span")->find("end"));
    change.set("insert", *it->find("text"));
    json::Value edit = request("edit");
    edit.set("revision", revision);
    json::Value one = json::Value::array();
    one.push(change);
    edit.set("changes", one);
    revision = result(workspace, edit).find("revision")->as_u64();
  }
}

// Opens the source and answers its first snapshot.
json::Value opened(Workspace& workspace) {
  json::Value open = request("open");
  open.set("text", kSource);
  result(workspace, open);
  return result(workspace, request("analyze"));
}

TEST(WorkspacePresentation, PreparedEditsShowOnTheNextSnapshot) {
  Workspace workspace;
  const json::Value snapshot = opened(workspace);

  json::Value one = request("presentation");
  one.set("revision", std::uint64_t{0});
  one.set("presentation", edit_of(snapshot, "t", "sig_t", R"({"x":12,"y":34})"));
  const json::Value prepared = result(workspace, one);
  EXPECT_EQ(prepared.find("revision")->as_u64(), 0u);
  // Compacted: a named reference at the line's end and the record in the trailing data block.
  EXPECT_EQ(json::to_string(*prepared.find("edits")),
            R"([{"span":{"end":51,"start":51},"text":" //&id=sig_t"},)"
            R"({"span":{"end":94,"start":94},"text":"/* @vorlen.data\nsig_t = signal(12,34)\n*/\n"}])");

  json::Value list = request("presentation");
  list.set("revision", std::uint64_t{0});
  json::Value both = json::Value::array();
  both.push(edit_of(snapshot, "t", "sig_t", R"({"x":12,"y":34})"));
  both.push(edit_of(snapshot, "y", "sig_y", R"({"fill":"#00ff00"})"));
  list.set("presentations", both);
  const json::Value batch = result(workspace, list);
  const json::Array& edits = batch.find("edits")->as_array();
  // The port y shares its line with the port a: its record binds it by name among its peers.
  EXPECT_EQ(json::to_string(*batch.find("edits")),
            R"([{"span":{"end":40,"start":40},"text":" //&id=sig_y"},)"
            R"({"span":{"end":51,"start":51},"text":" //&id=sig_t"},)"
            R"({"span":{"end":94,"start":94},"text":"/* @vorlen.data\nsig_t = signal(12,34)\n)"
            R"(sig_y = signal(_,{\"fill\":\"#00ff00\"}) with {\"bind\":{\"name\":\"y\",\"peers\":[\"a\",\"y\"]}}\n*/\n"}])");

  apply(workspace, edits, 0);
  const json::Value after = result(workspace, request("analyze"));
  const json::Value* t = node_labelled(after, "t");
  ASSERT_TRUE(t);
  EXPECT_EQ(json::to_string(*t->find("presentation")), R"({"x":12.0,"y":34.0})");
  EXPECT_EQ(t->find("metadata_id")->as_string(), "sig_t");
  std::vector<std::string> markers;
  for (const json::Value& marker : after.find("presentation_markers")->as_array())
    markers.push_back(marker.find("id")->as_string());
  EXPECT_NE(std::find(markers.begin(), markers.end(), "sig_t"), markers.end());
  EXPECT_NE(std::find(markers.begin(), markers.end(), "sig_y"), markers.end());
}

TEST(WorkspacePresentation, HandlerMessagesComeBackAsErrors) {
  Workspace workspace;
  const json::Value snapshot = opened(workspace);
  json::Value edit = edit_of(snapshot, "t", "sig_t", "{}");
  edit.find("node_span")->as_object()[0].value = std::uint64_t{1};  // a stale span
  json::Value stale = request("presentation");
  stale.set("revision", std::uint64_t{0});
  stale.set("presentation", edit);
  EXPECT_EQ(json::to_string(reply(workspace, stale)),
            R"({"error":"The diagram object is missing or shared by multiple state machines. )"
            R"(Its layout was not changed.","ok":false})");
}

}  // namespace
}  // namespace hdl_engine
