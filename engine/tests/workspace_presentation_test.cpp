// Appearance edits through the engine's requests: prepared, applied, and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/tests/edit_steps.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine {
namespace {

// Drives presentation edits through the JSON dispatcher: a document is opened and analysed, an
// edit is built from names and spans in that snapshot, a "presentation" request turns it into text
// edits, and those are applied before the document is analysed again. Preparing leaves the source
// alone, so the caller has to send the returned edits itself. Spans and revisions tie the steps
// together: an edit fits just the snapshot it was built from, and the expected strings hold
// literal offsets into the sources below, so changing a source moves them.
const std::string kSource =
    "module m(input logic a, output logic y);\n"
    "  logic t;\n"
    "  assign t = a;\n"
    "  assign y = t;\n"
    "endmodule\n";

// Sends the request as text and parses the answer, so each exchange also passes through the JSON
// writer and reader. Failures come back as ordinary values here, which the error test relies on.
json::Value reply(Workspace& workspace, const json::Value& request) {
  return json::parse(workspace.dispatch(json::to_string(request))).value();
}

// Unwraps a reply that is expected to succeed. A failed reply is recorded with both messages but
// does not stop the test; the caller then gets an empty value, so calling find on it needs care.
json::Value result(Workspace& workspace, const json::Value& request) {
  const json::Value out = reply(workspace, request);
  EXPECT_TRUE(out.find("ok")->as_bool()) << json::to_string(request) << " -> " << json::to_string(out);
  const json::Value* value = out.find("result");
  return value ? *value : json::Value();
}

// Every request built here addresses the one document "d"; callers add the fields their operation
// needs.
json::Value request(std::string_view op) {
  json::Value r = json::Value::object();
  r.set("op", op);
  r.set("document", "d");
  return r;
}

// The edit of the structure view's node with this label, in the snapshot's spans.
json::Value edit_of(const json::Value& snapshot, std::string_view label, std::string_view id,
                    std::string_view presentation) {
  // The first match in view order wins, so a label should be unique among the structure nodes.
  // Both the view's span and the node's span go into the edit, because the label alone does not
  // say which diagram or source range is meant.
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
      // The presentation arrives as JSON text and is parsed, so it is stored as a nested object
      // and not as a quoted string.
      edit.set("presentation", json::parse(presentation).value());
      return edit;
    }
  }
  ADD_FAILURE() << "no node " << label;
  // The empty object keeps the caller running after the recorded failure; the request made from it
  // lacks all its fields.
  return json::Value::object();
}

// Searches views of every kind and returns a pointer into the snapshot, or null if the label is
// absent. The snapshot must outlive the pointer.
const json::Value* node_labelled(const json::Value& snapshot, std::string_view label) {
  for (const json::Value& view : snapshot.find("views")->as_array())
    for (const json::Value& node : view.find("nodes")->as_array())
      if (node.find("label")->as_string() == label) return &node;
  return nullptr;
}

// Applies prepared edits, the later first so that earlier offsets still hold.
void apply(Workspace& workspace, const json::Array& edits, std::uint64_t revision) {
  json::Value changes = json::Value::array();
  // Walking backwards relies on the edits being listed in ascending order. With insertions at 40,
  // 51 and 94, the one at 94 goes in first and leaves 40 and 51 where they were.
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    json::Value change = json::Value::object();
    change.set("from", *it->find("span")->find("start"));
    change.set("to", *it->find("span")->find("end"));
    change.set("insert", *it->find("text"));
    json::Value edit = request("edit");
    // Each change is its own edit request and raises the document's revision, so the next request
    // must carry the revision the last reply returned, not the one the edits were prepared for.
    edit.set("revision", revision);
    json::Value one = json::Value::array();
    one.push(change);
    edit.set("changes", one);
    revision = result(workspace, edit).find("revision")->as_u64();
  }
}

// Opens the source and answers its first snapshot.
json::Value opened(Workspace& workspace) {
  // The open must come before the analysis, which alone supplies the views and spans that edits
  // are built from.
  json::Value open = request("open");
  open.set("text", kSource);
  result(workspace, open);
  return result(workspace, request("analyze"));
}

TEST(WorkspacePresentation, PreparedEditsShowOnTheNextSnapshot) {
  Workspace workspace;
  const json::Value snapshot = opened(workspace);

  json::Value one = request("presentation");
  // A freshly opened document is at revision 0. Preparing does not raise it, which is why the
  // batch further down can name revision 0 again.
  one.set("revision", std::uint64_t{0});
  one.set("presentation", edit_of(snapshot, "t", "sig_t", R"({"x":12,"y":34})"));
  const json::Value prepared = result(workspace, one);
  // The answer names the revision its offsets belong to.
  EXPECT_EQ(prepared.find("revision")->as_u64(), 0u);
  // Compacted: a named reference at the line's end and the record in the trailing data block.
  EXPECT_EQ(json::to_string(*prepared.find("edits")),
            R"([{"span":{"end":51,"start":51},"text":" //&id=sig_t"},)"
            R"({"span":{"end":94,"start":94},"text":"/* @vorlen.data\nsig_t = signal(12,34)\n*/\n"}])");

  // The plural field takes several edits at once. Both records then share one data block at offset
  // 94, where two separate preparations would each have inserted a block of their own.
  json::Value list = request("presentation");
  list.set("revision", std::uint64_t{0});
  json::Value both = json::Value::array();
  both.push(edit_of(snapshot, "t", "sig_t", R"({"x":12,"y":34})"));
  both.push(edit_of(snapshot, "y", "sig_y", R"({"fill":"#00ff00"})"));
  list.set("presentations", both);
  const json::Value batch = result(workspace, list);
  // This reference points into batch, which has to stay alive until the edits are applied.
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
  // Whole numbers sent as 12 and 34 come back as 12.0 and 34.0, having been through the source
  // text as signal(12,34).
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
  // Changing one bound of the node's span means it no longer matches the node, although the label
  // is still right. The request must fail on the span and not fall back to the label.
  edit.find("node_span")->as_object()[0].value = std::uint64_t{1};  // a stale span
  json::Value stale = request("presentation");
  stale.set("revision", std::uint64_t{0});
  stale.set("presentation", edit);
  // Uses reply and not result, since a failure is the expected outcome here and the whole error
  // object is compared.
  EXPECT_EQ(json::to_string(reply(workspace, stale)),
            R"({"error":"The diagram object is missing or shared by multiple state machines. )"
            R"(Its layout was not changed.","ok":false})");
}


// One-process machines: the process is a region of the structure view and the machine itself.
const std::string kControllerSv = R"(module controller (
  input  logic clk,
  input  logic rst_n,
  input  logic go,
  output logic busy
);
  typedef enum logic [1:0] {IDLE, RUN, DONE} state_t;
  state_t state;

  always_ff @(posedge clk or negedge rst_n) begin
    if (!rst_n) state <= IDLE;
    else begin
      case (state)
        IDLE: if (go) state <= RUN;
        RUN:  state <= DONE;
        DONE: state <= IDLE;
        default: state <= IDLE;
      endcase
    end
  end

  assign busy = (state == RUN);
endmodule
)";

const std::string kControllerVhdl = R"(library ieee;
use ieee.std_logic_1164.all;

entity controller is
  port (clk, rst, go : in std_logic; busy : out std_logic);
end entity;

architecture rtl of controller is
  type state_t is (IDLE, RUN, DONE);
  signal state : state_t;
begin
  state_control : process (clk)
  begin
    if rising_edge(clk) then
      if rst = '1' then
        state <= IDLE;
      else
        case state is
          when IDLE => if go = '1' then state <= RUN; end if;
          when RUN => state <= DONE;
          when DONE => state <= IDLE;
          when others => state <= IDLE;
        end case;
      end if;
    end if;
  end process;

  busy <= '1' when state = RUN else '0';
end architecture;
)";

// Returns a reference into the snapshot, which must therefore outlive it. If no view matches, the
// snapshot itself is returned so that there is something to refer to; the failure is already
// recorded.
const json::Value& view_of_kind(const json::Value& snapshot, std::string_view kind) {
  for (const json::Value& view : snapshot.find("views")->as_array())
    if (view.find("kind")->as_string() == kind) return view;
  ADD_FAILURE() << "no " << kind << " view";
  return snapshot;
}

// The structure view and its node for the machine's process.
std::pair<const json::Value*, const json::Value*> process_node(const json::Value& snapshot) {
  // The machine's view and the region node are matched by source span, since both stand for the
  // same process. Comparing the serialised spans checks both bounds in one go.
  const json::Value& machine = view_of_kind(snapshot, "fsm");
  for (const json::Value& view : snapshot.find("views")->as_array()) {
    if (view.find("kind")->as_string() != "structure") continue;
    for (const json::Value& node : view.find("nodes")->as_array())
      if (node.find("kind")->as_string() == "region" &&
          json::to_string(*node.find("span")) == json::to_string(*machine.find("span")))
        return {&view, &node};
  }
  ADD_FAILURE() << "no region node for the machine";
  return {&snapshot, &snapshot};
}

// Builds an edit for either side of the same process. The two use different ids and different
// presentation fields, so one record overwriting the other would show when they are read back.
json::Value layout_edit(const json::Value& snapshot, bool machine) {
  json::Value edit = json::Value::object();
  if (machine) {
    const json::Value& view = view_of_kind(snapshot, "fsm");
    edit.set("graphic", "fsm:state");
    edit.set("graphic_span", *view.find("span"));
    // The machine has no node of its own to name, so the view's title and span serve as both the
    // graphic and the node.
    edit.set("node", *view.find("title"));
    edit.set("node_span", *view.find("span"));
    edit.set("id", "machine_layout");
    edit.set("presentation", json::parse(R"({"annotation_layouts":{"note":{"width":120}}})").value());
  } else {
    const auto [view, node] = process_node(snapshot);
    edit.set("graphic", "structure");
    edit.set("graphic_span", *view->find("span"));
    edit.set("node", *node->find("label"));
    edit.set("node_span", *node->find("span"));
    edit.set("id", "region_layout");
    edit.set("presentation", json::parse(R"({"x":40,"y":60})").value());
  }
  return edit;
}

TEST(WorkspacePresentation, OneProcessMachineLaysOutAsRegionAndMachine) {
  struct Case {
    const char* name;
    const std::string& text;
    lexer::Language language;
    const char* reference;  // the comment that binds both records
  };
  const Case cases[] = {
      {"sv", kControllerSv, lexer::Language::sv, "//&id="},
      {"vhdl", kControllerVhdl, lexer::Language::vhdl, "--&id="},
  };
  for (const Case& c : cases) {
    // Both orders are tried because the second edit meets a source that already holds the first
    // one's reference and record, and must extend them.
    for (const bool machine_first : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (machine_first ? " machine first" : " region first"));
      Workspace workspace;
      workspace.dispatch(hdl_test::open_request(c.text, c.language));
      for (const bool machine : {machine_first, !machine_first}) {
        json::Value one = request("presentation");
        // Revision and snapshot are fetched anew for each edit: applying the first one changes the
        // text, so the earlier revision and any spans taken with it are out of date.
        one.set("revision", *result(workspace, request("source")).find("revision"));
        one.set("presentation", layout_edit(result(workspace, request("analyze")), machine));
        const json::Value prepared = result(workspace, one);
        // A failed request yields an empty value, so is_object is tested before find. The
        // assertion leaves the whole test, including the remaining cases.
        ASSERT_TRUE(prepared.is_object() && prepared.find("edits")) << (machine ? "machine" : "region");
        ASSERT_TRUE(hdl_test::apply_prepared(workspace, prepared));
      }
      const json::Value after = result(workspace, request("analyze"));
      // The inserted comments must leave the source parsing without a single diagnostic.
      for (const json::Value& d : after.find("syntax")->find("diagnostics")->as_array())
        ADD_FAILURE() << json::to_string(d);
      EXPECT_EQ(json::to_string(*process_node(after).second->find("presentation")), R"({"x":40.0,"y":60.0})");
      const json::Value* layout = view_of_kind(after, "fsm").find("fsm")->find("presentation");
      ASSERT_TRUE(layout);
      EXPECT_EQ(json::to_string(*layout->find("annotation_layouts")), R"({"note":{"width":120.0}})");
      // Both identities stand in the one reference after the process.
      const std::string text = result(workspace, request("source")).find("text")->as_string();
      const std::size_t at = text.find(c.reference);
      ASSERT_NE(at, std::string::npos) << text;
      // Takes the rest of the line from the reference on. A comma in it means that more than one
      // id is listed there.
      const std::string names = text.substr(at, text.find('\n', at) - at);
      EXPECT_NE(names.find(','), std::string::npos) << text;
      // A second reference anywhere later in the text would mean the ids were split over two
      // comments.
      EXPECT_EQ(text.find(c.reference, at + 1), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace hdl_engine
