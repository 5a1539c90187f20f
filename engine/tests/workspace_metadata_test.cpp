// Diagram metadata through the engine's requests: projection at stage 4, markers, LAYOUT_DATA
// across stages, module symbols in the library, and views taken over after an edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "engine/document/document.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/presentation/data/compact/normalize.hpp"
#include "engine/presentation/named/index.hpp"
#include "engine/presentation/reconcile/prepare.hpp"
#include "engine/document/snapshot.hpp"
#include "engine/syntax/parse.hpp"
#include "engine/tests/edit_steps.hpp"
#include "engine/tests/machine_metadata.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine {
namespace {

// Shows several ways of attaching metadata in one text. sig_t and r_out are marked by a reference
// comment and have their records in the data block, while r_and has a begin and end pair whose
// header holds position and name itself.
const std::string kSource =
    "module m(input logic a, b, output logic y);\n"
    "  logic t; //&id=sig_t\n"
    "/* @vorlen.begin {\"version\":1,\"id\":\"r_and\",\"target\":\"region\","
    "\"views\":{\"structure\":{\"x\":10,\"y\":20}},\"name\":\"Gate\"} */\n"
    "  assign t = a & b;\n"
    "/* @vorlen.end r_and */\n"
    "  assign y = t; //&id=r_out\n"
    "endmodule\n"
    "/* @vorlen.data\n"
    "sig_t = signal(5, 6)\n"
    "r_out = block(7, 8)\n"
    "*/\n";

// Expects success and returns a copy of the reply's result. On a refusal the test is marked as
// failed, and the caller goes on with a default value.
json::Value result(Workspace& workspace, const std::string& request) {
  const json::Value reply = json::parse(workspace.dispatch(request)).value();
  EXPECT_TRUE(reply.find("ok")->as_bool()) << request << " -> " << json::to_string(reply);
  const json::Value* out = reply.find("result");
  return out ? *out : json::Value();
}

using hdl_test::open_request;

// One change of document "d" (ASCII texts: bytes are UTF-16 units).
std::string edit_request(std::uint64_t revision, std::uint64_t from, std::uint64_t to,
                         const std::string& insert) {
  // Built as a value and not pasted together, so quotes and line breaks in the inserted text are
  // escaped by the writer.
  json::Value change = json::Value::object();
  change.set("from", from);
  change.set("to", to);
  change.set("insert", insert);
  json::Value changes = json::Value::array();
  changes.push(change);
  json::Value request = json::Value::object();
  request.set("op", "edit");
  request.set("document", "d");
  request.set("revision", revision);
  request.set("changes", changes);
  return json::to_string(request);
}

// Searches the views in order and returns the first match, a pointer into the snapshot, so the
// snapshot has to outlive its use. Tests look for labels that are distinct enough for this.
const json::Value* node_labelled(const json::Value& snapshot, std::string_view label) {
  for (const json::Value& view : snapshot.find("views")->as_array())
    for (const json::Value& node : view.find("nodes")->as_array())
      if (node.find("label")->as_string() == label) return &node;
  return nullptr;
}

// Keeps the order of the diagnostics, so comparisons also check which message comes first.
std::vector<std::string> codes_of(const json::Value& snapshot, std::string_view code) {
  std::vector<std::string> out;
  for (const json::Value& d : snapshot.find("syntax")->find("diagnostics")->as_array())
    if (d.find("code")->as_string() == code) out.push_back(d.find("message")->as_string());
  return out;
}

TEST(WorkspaceMetadata, ProjectedAtStageFourWithMarkers) {
  Workspace workspace;
  result(workspace, open_request(kSource));
  const json::Value snapshot = result(workspace, R"({"op":"analyze","document":"d"})");
  EXPECT_TRUE(codes_of(snapshot, "DIAGRAM_METADATA").empty());

  const json::Value* t = node_labelled(snapshot, "t");
  ASSERT_TRUE(t);
  // The position comes from the record "sig_t = signal(5, 6)" in the data block, found through the
  // reference on the declaration.
  EXPECT_EQ(json::to_string(*t->find("presentation")), R"({"x":5.0,"y":6.0})");
  EXPECT_EQ(t->find("metadata_id")->as_string(), "sig_t");

  // Identities are gathered over the nodes of all views without removing duplicates, so the
  // comparison also fails if one of them is attached twice.
  std::vector<std::string> ids;
  for (const json::Value& view : snapshot.find("views")->as_array())
    for (const json::Value& node : view.find("nodes")->as_array())
      if (const json::Value* id = node.find("metadata_id")) {
        ids.push_back(id->as_string());
        if (id->as_string() == "r_and") {
          EXPECT_EQ(node.find("display_name")->as_string(), "Gate");
          // The stored header gives a name but no source for it, and such a name counts as the
          // user's.
          EXPECT_EQ(node.find("name_source")->as_string(), "user");
          EXPECT_EQ(json::to_string(*node.find("presentation")), R"({"x":10.0,"y":20.0})");
        }
      }
  // Sorted because the order of views and nodes is not what is checked here.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"r_and", "r_out", "sig_t"}));

  // Each marker prints as its id, "+" for a beginning or "-" for an end, and its kind. The list is
  // left in the engine's order, which here follows the text. A reference comment gives only a
  // beginning.
  std::vector<std::string> markers;
  for (const json::Value& marker : snapshot.find("presentation_markers")->as_array())
    markers.push_back(marker.find("id")->as_string() + (marker.find("begin")->as_bool() ? "+" : "-") +
                      marker.find("kind")->as_string());
  EXPECT_EQ(markers, (std::vector<std::string>{"sig_t+signal", "r_and+region", "r_and-region",
                                               "r_out+region"}));

  // One broken header: its warnings, and no markers at all.
  std::string broken = kSource;
  // The search text has 11 characters and its replacement is just as long, so only the version
  // number changes.
  broken.replace(broken.find("\"version\":1"), 11, "\"version\":2");
  Workspace other;
  result(other, open_request(broken));
  const json::Value faulty = result(other, R"({"op":"analyze","document":"d"})");
  // Two warnings come from one fault: the refused header opens nothing, so its end marker is left
  // without a beginning.
  EXPECT_EQ(codes_of(faulty, "DIAGRAM_METADATA"),
            (std::vector<std::string>{"Diagram metadata has an invalid or unsupported header.",
                                      "Diagram metadata boundaries do not match."}));
  // The markers of sig_t and r_out are gone as well, although nothing about them changed.
  EXPECT_TRUE(faulty.find("presentation_markers")->as_array().empty());
}

const json::Value& machine_view(const json::Value& snapshot) {
  for (const json::Value& view : snapshot.find("views")->as_array())
    if (view.find("kind")->as_string() == "fsm") return view;
  ADD_FAILURE() << "no state-machine view";
  static const json::Value kNone = json::Value::object();
  return kNone;
}

// Strings come back without quotes and other values as JSON, so a layout can be compared with its
// written form. "-" stands for a member that is absent.
std::string text_or_dash(const json::Value& value, std::string_view key) {
  const json::Value* found = value.find(key);
  if (!found) return "-";
  return found->is_string() ? found->as_string() : json::to_string(*found);
}

// The machine's objects as lines: each state and edge with its identity and layout, the
// machine context, and the nodes of other views that carry a stored name.
std::vector<std::string> machine_objects(const json::Value& snapshot) {
  std::vector<std::string> out;
  const json::Value& view = machine_view(snapshot);
  // The missing view has already been reported, so the list stays empty instead of reading members
  // that are not there.
  if (!view.find("nodes")) return out;
  for (const json::Value& node : view.find("nodes")->as_array())
    out.push_back("state " + text_or_dash(node, "label") + " " + text_or_dash(node, "metadata_id") +
                  " " + text_or_dash(node, "presentation"));
  for (const json::Value& edge : view.find("edges")->as_array())
    out.push_back("edge " + text_or_dash(edge, "from") + "->" + text_or_dash(edge, "to") + " " +
                  text_or_dash(edge, "presentation"));
  const json::Value& context = *view.find("fsm");
  out.push_back("machine " + text_or_dash(context, "metadata_id") + " " +
                text_or_dash(context, "presentation"));
  // Goes through every view, the machine's own included. A node counts when it has both a name and
  // an identity, so names without stored metadata are left out.
  for (const json::Value& other : snapshot.find("views")->as_array())
    for (const json::Value& node : other.find("nodes")->as_array())
      if (node.find("display_name") && node.find("metadata_id"))
        out.push_back("named " + text_or_dash(node, "metadata_id") + " " +
                      text_or_dash(node, "display_name") + " " + text_or_dash(node, "name_source"));
  return out;
}

// Puts each metadata warning together with the source text its span covers, so the expected lines
// check the place as well as the message.
std::vector<std::string> warnings_at(const json::Value& snapshot, const std::string& text) {
  std::vector<std::string> out;
  for (const json::Value& d : snapshot.find("syntax")->find("diagnostics")->as_array()) {
    if (d.find("code")->as_string() != "DIAGRAM_METADATA") continue;
    const std::uint64_t start = d.find("span")->find("start")->as_u64();
    out.push_back(d.find("message")->as_string() + " @ " +
                  text.substr(start, d.find("span")->find("end")->as_u64() - start));
  }
  return out;
}

// Replaces the first match only. If there is none, the test is marked as failed and the text
// returned as it was.
std::string replaced(std::string text, const std::string& find, const std::string& replace) {
  const std::size_t at = text.find(find);
  EXPECT_NE(at, std::string::npos) << find;
  if (at != std::string::npos) text.replace(at, find.size(), replace);
  return text;
}

// A workspace of its own for each text keeps one case's state from reaching the next. Stage 4 is
// required because metadata is projected onto the views there.
json::Value analyzed(const std::string& text, lexer::Language language) {
  Workspace workspace;
  result(workspace, open_request(text, language));
  json::Value snapshot = result(workspace, R"({"op":"analyze","document":"d"})");
  EXPECT_EQ(snapshot.find("stage")->as_u64(), 4u);
  return snapshot;
}

TEST(WorkspaceMetadata, StateMachinesCarryTheirStoredLayouts) {
  constexpr const char* kInvalid = "Diagram metadata contains an invalid position, size or color.";
  constexpr const char* kRouted = R"({"routes":{"t0":{"points":[],"signal":"s"}}})";
  struct Case {
    const char* name;
    lexer::Language language;
    // A reference to one of the shared machine texts, which live longer than the table.
    const std::string& text;
    std::vector<std::string> objects;
    std::vector<std::string> markers;  // id, begin or end, kind, label
    // Records that do not fit their objects: a route on a state, a label off a transition.
    std::vector<std::pair<std::string, std::string>> misfits;
    // Each entry is the message followed by the reference comment it points at, not by the faulty
    // record.
    std::vector<std::string> misfit_warnings;
    // Holds the state and machine lines only; edges and named regions are filtered out before the
    // comparison.
    std::vector<std::string> misfit_objects;
    // One broken record, and what it gives.
    std::pair<std::string, std::string> broken;
    // A broken header gives two warnings, one for itself and one for the end marker it leaves
    // alone. A reference to an unknown id gives a single one.
    std::vector<std::string> broken_warnings;
  };
  // The first case breaks a begin header and the second a reference comment, and both must end
  // without markers. In the second case the misfits also cover the machine's own record, where a
  // label does not belong.
  const Case cases[] = {
      {"one process",
       lexer::Language::sv,
       hdl_test::kSvMachine,
       {R"(state DONE s_done {"x":50.0,"y":20.0})", R"(state IDLE s_idle {"x":10.0,"y":20.0})",
        R"(state RUN s_run {"x":30.0,"y":20.0})", R"(edge IDLE->RUN {"label":{"x":1.0,"y":2.0}})",
        "edge RUN->DONE -", "edge DONE->IDLE -", R"(machine m_fsm {"x":40.0,"y":50.0})",
        "named r_state Next state user"},
       {"s_idle+state IDLE", "s_run+state RUN", "s_done+state DONE",
        "t_go+transition !(!rst_n) \xE2\x88\xA7 go", "r_state+region Next state",
        "m_fsm+fsm m \xC2\xB7 state", "m_fsm-fsm m \xC2\xB7 state"},
       {{"s_run = state(30,20)", std::string("s_run = state(30,20,_,_,") + kRouted + ")"},
        {"s_done = state(50,20)", R"(s_done = state(50,20,_,_,{"label":{"width":2}}))"}},
       // In node order: the states as the view sorts them.
       {std::string(kInvalid) + " @ //&id=s_done", std::string(kInvalid) + " @ //&id=s_run"},
       {"state DONE s_done -", R"(state IDLE s_idle {"x":10.0,"y":20.0})", "state RUN s_run -",
        R"(machine m_fsm {"x":40.0,"y":50.0})"},
       {"\"version\":1", "\"version\":2"},
       {"Diagram metadata has an invalid or unsupported header. @ /* @vorlen.begin "
        "{\"version\":2,\"id\":\"m_fsm\",\"target\":\"fsm\",\"views\":{\"fsm:state\":"
        "{\"x\":40,\"y\":50}}} */",
        "Diagram metadata boundaries do not match. @ /* @vorlen.end m_fsm */"}},
      {"two processes",
       lexer::Language::vhdl,
       hdl_test::kVhdlMachine,
       {R"(state idle s_idle {"x":10.0,"y":20.0})", R"(state run s_run {"x":30.0,"y":20.0})",
        R"(edge idle->run {"label":{"x":1.0,"y":2.0}})", "edge run->idle -",
        R"(machine m_fsm {"x":40.0,"y":50.0})", "named r_comb Next state user"},
       {"s_idle+state idle", "s_run+state run", "t_go+transition go = '1'",
        "m_fsm+fsm m (rtl) \xC2\xB7 state", "r_comb+region Next state", "r_comb-region Next state"},
       {{"s_run = state(30,20)", std::string("s_run = state(30,20,_,_,") + kRouted + ")"},
        {"m_fsm = machine(40,50)", R"(m_fsm = machine(40,50,_,_,{"label":{"width":2}}))"}},
       {std::string(kInvalid) + " @ --&id=s_run", std::string(kInvalid) + " @ --&id=m_fsm"},
       {R"(state idle s_idle {"x":10.0,"y":20.0})", "state run s_run -", "machine m_fsm -"},
       {"--&id=t_go", "--&id=t_gone"},
       {"Named diagram metadata is missing or no longer matches one HDL object. Its layout was "
        "not reassigned. @ --&id=t_gone"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json::Value snapshot = analyzed(c.text, c.language);
    // The intact text must not warn at all, or the expected objects would say little about the
    // stored layouts.
    EXPECT_TRUE(warnings_at(snapshot, c.text).empty());
    EXPECT_EQ(machine_objects(snapshot), c.objects);
    std::vector<std::string> markers;
    for (const json::Value& marker : snapshot.find("presentation_markers")->as_array())
      markers.push_back(marker.find("id")->as_string() + (marker.find("begin")->as_bool() ? "+" : "-") +
                        marker.find("kind")->as_string() + " " + marker.find("label")->as_string());
    EXPECT_EQ(markers, c.markers);

    // The misfits keep their identities but not their layouts; the machine's refused label
    // leaves the context without one.
    std::string misfit = c.text;
    // The replacements add up in one text, so both faulty records have to be reported in a single
    // analysis.
    for (const auto& [find, replace] : c.misfits) misfit = replaced(misfit, find, replace);
    const json::Value refused = analyzed(misfit, c.language);
    EXPECT_EQ(warnings_at(refused, misfit), c.misfit_warnings);
    std::vector<std::string> objects = machine_objects(refused);
    objects.erase(std::remove_if(objects.begin(), objects.end(),
                                 [](const std::string& line) {
                                   // rfind with position 0 compares at the start of the line only,
                                   // so this drops the lines that begin with neither "state " nor
                                   // "machine ".
                                   return line.rfind("state ", 0) != 0 && line.rfind("machine ", 0) != 0;
                                 }),
                  objects.end());
    EXPECT_EQ(objects, c.misfit_objects);
    // Records that cannot be used have the same effect on markers as a broken header: none are
    // given.
    EXPECT_TRUE(refused.find("presentation_markers")->as_array().empty());

    const std::string broken = replaced(c.text, c.broken.first, c.broken.second);
    const json::Value faulty = analyzed(broken, c.language);
    EXPECT_EQ(warnings_at(faulty, broken), c.broken_warnings);
    EXPECT_TRUE(faulty.find("presentation_markers")->as_array().empty());
  }
}

TEST(WorkspaceMetadata, UnreadableDataRecordsAcrossStages) {
  Workspace workspace;
  // The data block stops in the middle of its JSON, while the module in front of it is complete
  // and can be derived normally.
  result(workspace, open_request("module m(input logic a, output logic y);\n  assign y = a;\nendmodule\n"
                         "/* @vorlen.data {\"id\": */\n"));
  json::Value stage3;
  // Each request takes the document one stage further, and the revision stays 0 because the text
  // does not change. The last of the three leaves stage 3 in the variable.
  for (int stage = 1; stage <= 3; ++stage)
    stage3 = result(workspace, R"({"op":"derive","document":"d","revision":0})");
  const json::Value stage4 = result(workspace, R"({"op":"derive","document":"d","revision":0})");
  ASSERT_EQ(stage3.find("stage")->as_u64(), 3u);
  // The fault in the data block is not reported before stage 4, where the metadata is read.
  EXPECT_TRUE(codes_of(stage3, "LAYOUT_DATA").empty());
  EXPECT_EQ(codes_of(stage4, "LAYOUT_DATA"),
            std::vector<std::string>{"The trailing diagram metadata is invalid JSON."});
  // Before the assistance exists the member may be missing or not an object. An empty string
  // stands for that, so the search below simply finds nothing.
  auto issues = [](const json::Value& snapshot) {
    const json::Value* assistance = snapshot.find("assistance");
    return assistance && assistance->is_object() ? json::to_string(*assistance->find("issues"))
                                                 : std::string();
  };
  EXPECT_EQ(issues(stage3).find("trailing diagram metadata"), std::string::npos);
  // The warning has to reach the list of issues as well as the diagnostics.
  EXPECT_NE(issues(stage4).find("The trailing diagram metadata is invalid JSON."), std::string::npos);
}

TEST(WorkspaceMetadata, NormalizeCompactsWithoutDeriving) {
  Workspace workspace;
  result(workspace, open_request(kSource));
  // Asked right after opening, with no analysis before it, so the compaction cannot rely on
  // finished views.
  const json::Value prepared =
      result(workspace, R"({"op":"normalize_metadata","document":"d","revision":0})");
  EXPECT_EQ(workspace.documents().at("d").stage(), 2);  // the library refresh only
  ASSERT_FALSE(prepared.find("edits")->as_array().empty());
  const std::uint64_t revision = hdl_test::apply_prepared(workspace, prepared).value_or(0);
  // The begin and end pair of r_and has become a reference comment, and its position and name have
  // moved into a record of the data block. The records are now sorted by id, and the blanks inside
  // their parentheses are gone.
  EXPECT_EQ(result(workspace, R"({"op":"source","document":"d"})").find("text")->as_string(),
            "module m(input logic a, b, output logic y);\n"
            "  logic t; //&id=sig_t\n"
            "  assign t = a & b; //&id=r_and\n"
            "  assign y = t; //&id=r_out\n"
            "endmodule\n"
            "/* @vorlen.data\n"
            "r_and = block(10,20) with {\"name\":\"Gate\"}\n"
            "r_out = block(7,8)\n"
            "sig_t = signal(5,6)\n"
            "*/\n");
  // Compacting twice must change nothing: the second request answers with an empty list of edits
  // at the new revision.
  EXPECT_EQ(workspace.dispatch(R"({"op":"normalize_metadata","document":"d","revision":)" +
                               std::to_string(revision) + "}"),
            R"({"ok":true,"result":{"edits":[],"revision":)" + std::to_string(revision) + "}}");
  const json::Value snapshot = result(workspace, R"({"op":"analyze","document":"d"})");
  // The compacted text must still be read without warnings and give t the same identity.
  EXPECT_TRUE(codes_of(snapshot, "DIAGRAM_METADATA").empty());
  EXPECT_EQ(node_labelled(snapshot, "t")->find("metadata_id")->as_string(), "sig_t");
}

// Region names and state records through the requests; a generated identity answered as the
// compacted text holds it.
TEST(WorkspaceMetadata, RegionsAndStatesThroughRequests) {
  Workspace workspace;
  // Has the form of a generated identity, 32 hexadecimal digits, which the compaction below
  // replaces by a readable one.
  const std::string generated = "0123456789abcdef0123456789abcdef";
  result(workspace, open_request("module m(input logic a, b, output logic y);\n"
                         "  assign y = a & b; //&id=" + generated + "\nendmodule\n"
                         "/* @vorlen.data\n" + generated + " = block(_)\n*/\n"));
  const json::Value snapshot = result(workspace, R"({"op":"analyze","document":"d"})");
  const json::Value* region = node_labelled(snapshot, "assign y");
  ASSERT_TRUE(region);
  const json::Value named = result(
      workspace, R"({"op":"region_metadata","document":"d","revision":0,"regions":[{"span":)" +
                     json::to_string(*region->find("span")) + R"(,"name":"Gate"}]})");
  // The reply names the region by the identity the text will have once the edits are applied, not
  // by the 32 digits it still has now. A caller that kept the old one would not find the region
  // again.
  EXPECT_EQ(json::to_string(*named.find("identities")), R"(["y_output"])");
  hdl_test::apply_prepared(workspace, named);
  // The new identity appears both at the reference and in the record. The empty layout "_" stays,
  // and the name is recorded as the user's.
  EXPECT_EQ(result(workspace, R"({"op":"source","document":"d"})").find("text")->as_string(),
            "module m(input logic a, b, output logic y);\n"
            "  assign y = a & b; //&id=y_output\n"
            "endmodule\n"
            "/* @vorlen.data\n"
            "y_output = block(_) with {\"name\":\"Gate\",\"name_source\":\"user\"}\n"
            "*/\n");
  const json::Value after = result(workspace, R"({"op":"analyze","document":"d"})");
  EXPECT_EQ(node_labelled(after, "assign y")->find("display_name")->as_string(), "Gate");

  // The machine's states have their records: reconciling compacts them.
  result(workspace, open_request(hdl_test::kSvMachine));
  const json::Value reconciled =
      result(workspace, R"({"op":"reconcile_metadata","document":"d","revision":0})");
  hdl_test::apply_prepared(workspace, reconciled);
  // The applied edits moved the document to revision 1, and reconciling the result must find
  // nothing left to do.
  EXPECT_EQ(workspace.dispatch(R"({"op":"reconcile_metadata","document":"d","revision":1})"),
            R"({"ok":true,"result":{"edits":[],"revision":1}})");
}

// The page's tidy right after a keystroke, its views not yet finished: a machine whose states
// all have records writes nothing, and a state the keystroke added gets its record, as
// reconciling the text from scratch gives.
TEST(WorkspaceMetadata, TidyAfterAKeystrokeRecordsOnlyANewState) {
  Workspace page;
  page.dispatch(open_request(hdl_test::kSvMachine));
  std::uint64_t revision = 0;
  // Reads the revision at each call, so it has to be raised after every applied change or the
  // request would be stale.
  const auto tidy = [&] {
    return page.dispatch(R"({"op":"reconcile_metadata","document":"d","revision":)" +
                         std::to_string(revision) + "}");
  };
  // This first tidying brings the text into its compact form, so later edits come from the
  // keystrokes alone. Applying it takes one edit, hence the single step of the revision.
  ASSERT_TRUE(hdl_test::apply_prepared(page, *json::parse(tidy()).value().find("result")));
  ++revision;
  const auto replace = [&](const std::string& find, const std::string& by) {
    // The reference is used for finding the offset and no longer after the edit, which changes the
    // document's text.
    const std::string& text = page.documents().at("d").graph().text();
    const std::size_t at = text.find(find);
    ASSERT_NE(at, std::string::npos) << find;
    const std::string reply = page.dispatch(edit_request(revision, at, at + find.size(), by));
    ASSERT_NE(reply.find(R"("ok":true)"), std::string::npos) << reply;
    ++revision;
  };
  // Prepares the same edits without the page's history: a new workspace analyses the text
  // completely, and prepare is called on its tokens and views. The result is wrapped the way a
  // reply is, with the page's revision, so both can be compared as text.
  const auto from_scratch = [&] {
    const std::string text = page.documents().at("d").graph().text();
    Workspace fresh;
    fresh.dispatch(open_request(text));
    fresh.dispatch(R"({"op":"analyze","document":"d"})");
    const Document& document = fresh.documents().at("d");
    auto edits = presentation::reconcile::prepare(text, document.tokens().tokens(),
                                                  document.views(), false);
    EXPECT_TRUE(edits.ok());
    return R"({"ok":true,"result":{"edits":)" +
           json::to_string(presentation::SourceEdit::list_to_value(edits.value())) +
           R"(,"revision":)" + std::to_string(revision) + "}}";
  };

  // One more blank inside an assignment changes offsets but no state, and all states have records,
  // so nothing may be written.
  replace("state <= RUN;", "state <=  RUN;");
  EXPECT_EQ(tidy(), R"({"ok":true,"result":{"edits":[],"revision":)" + std::to_string(revision) + "}}");
  // The new state needs two edits, one in the enumeration and one in the case statement. It has no
  // reference comment, which is what the tidying has to add.
  replace("    DONE //&id=s_done\n", "    DONE, //&id=s_done\n    HOLD\n");
  replace("DONE: state <= IDLE;", "DONE: state <= HOLD;\n      HOLD: state <= IDLE;");
  const std::string added = tidy();
  // Makes sure that something was written for the new state; the comparison after it alone would
  // accept two empty answers.
  EXPECT_NE(added.find("HOLD"), std::string::npos) << added;
  EXPECT_EQ(added, from_scratch());
}

// A preparation sent again answers what a workspace that never answered it answers: the same
// at an unchanged revision, and after a reopen, an edit or a change of another document, what
// the new state gives.
TEST(WorkspaceMetadata, PreparationAgainAnswersAsAFreshWorkspace) {
  // The same request text is sent throughout the test, so the answers differ only through the
  // state of the workspace.
  const std::string reconcile = R"({"op":"reconcile_metadata","document":"d","revision":0})";
  const std::string leaf = "module leaf(input logic a, output logic y);\n  assign y = a;\nendmodule\n";
  // The replies of a workspace given only these requests.
  auto fresh = [&](const std::vector<std::string>& requests) {
    // Works as the reference: a new workspace runs the given requests and is then asked for the
    // first time, so no earlier answer can be used again.
    Workspace workspace;
    for (const std::string& request : requests) workspace.dispatch(request);
    return workspace.dispatch(reconcile);
  };
  Workspace workspace;
  const std::string machine = open_request(hdl_test::kSvMachine);
  workspace.dispatch(machine);
  const std::string first = workspace.dispatch(reconcile);
  // The machine's text is not compact yet, so there are edits to remember. With an empty list the
  // repeats would prove little.
  EXPECT_NE(first.find(R"("edits":[{)"), std::string::npos) << first;
  EXPECT_EQ(workspace.dispatch(reconcile), first);
  // Analysing finishes the views but leaves the text alone, so the answer must not change.
  workspace.dispatch(R"({"op":"analyze","document":"d"})");
  EXPECT_EQ(workspace.dispatch(reconcile), first);

  // Reopened at revision 0 with other text, next to another document.
  const std::string other = open_request(kSource);
  // Document name and revision are the same as before and only the text differs, so an answer kept
  // under name and revision alone would be wrong here.
  workspace.dispatch(other);
  EXPECT_EQ(workspace.dispatch(reconcile), fresh({other}));
  EXPECT_NE(workspace.dispatch(reconcile), first);
  // With the first text back, the first answer is right again.
  workspace.dispatch(machine);
  EXPECT_EQ(workspace.dispatch(reconcile), first);
  // A second document can change the project without touching d, whose revision stays 0.
  const std::string opened = open_request(leaf, lexer::Language::sv, "leaf");
  workspace.dispatch(opened);
  EXPECT_EQ(workspace.dispatch(reconcile), fresh({machine, opened}));
  const std::string edit =
      R"({"op":"edit","document":"leaf","revision":0,"changes":[{"from":0,"to":0,"insert":"// x\n"}]})";
  // Only leaf changes here, so the revision of d in the repeated request is still current.
  workspace.dispatch(edit);
  EXPECT_EQ(workspace.dispatch(reconcile), fresh({machine, opened, edit}));
  // Stale at the document's next revision, as always.
  const std::string edited =
      R"({"op":"edit","document":"d","revision":0,"changes":[{"from":0,"to":0,"insert":" "}]})";
  // This one changes d itself, which moves to revision 1 and makes a request for revision 0
  // outdated. The answer kept from before must not be given for it.
  workspace.dispatch(edited);
  EXPECT_EQ(workspace.dispatch(reconcile), fresh({machine, opened, edit, edited}));
  EXPECT_NE(workspace.dispatch(reconcile), first);
}

TEST(WorkspaceMetadata, ModuleSymbolsThroughTheLibrary) {
  Workspace workspace;
  const std::string text = "module m(input logic a);\nendmodule\n";
  result(workspace, open_request(text));
  const json::Value snapshot = result(workspace, R"({"op":"analyze","document":"d"})");
  // The module's span comes from the analysis, because the request identifies the module by its
  // place in the text.
  const json::Value& span = *snapshot.find("syntax")->find("modules")->as_array()[0].find("span");
  // The request gives "program" before "args", while the record written below has them in sorted
  // order.
  const std::string edit = R"({"op":"module-presentation","document":"d","revision":0,)"
                           R"("module_presentation":{"module_span":)" + json::to_string(span) +
                           R"(,"id":"msym","presentation":{"behavior_model":{"program":"model","args":["-q"]}}}})";
  const json::Value prepared = result(workspace, edit);
  // Preparing changes nothing yet, so the answer still names revision 0.
  EXPECT_EQ(prepared.find("revision")->as_u64(), 0u);
  // A reference into prepared, which has to stay alive until the loop below has sent the edits.
  const json::Array& edits = prepared.find("edits")->as_array();
  // Compacted: a reference after the module and the record in the trailing data block.
  EXPECT_EQ(json::to_string(*prepared.find("edits")),
            R"([{"span":{"end":34,"start":34},"text":" //&id=msym\n/* @vorlen.data\n)"
            R"(msym = module(_,{\"behavior_model\":{\"args\":[\"-q\"],\"program\":\"model\"}})\n*/"}])");

  // Nothing to clear: no edits, no compaction.
  const std::string clear = R"({"op":"module-presentation","document":"d","revision":0,)"
                            R"("module_presentation":{"module_span":)" + json::to_string(span) +
                            R"(,"id":"msym","clear":["behavior_model"]}})";
  // The edits prepared above have not been applied, so the document still has no symbol to remove.
  EXPECT_EQ(workspace.dispatch(clear), R"({"ok":true,"result":{"edits":[],"revision":0}})");

  // The later insertion first, so the earlier offset still holds.
  std::uint64_t revision = 0;
  // Each insertion is sent as an edit of its own and raises the revision, so the revision for the
  // next one is read from the reply.
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    const std::uint64_t at = it->find("span")->find("start")->as_u64();
    revision = result(workspace, edit_request(revision, at, at, it->find("text")->as_string()))
                   .find("revision")
                   ->as_u64();
  }
  const json::Value after = result(workspace, R"({"op":"analyze","document":"d"})");
  const std::string library = json::to_string(*after.find("library"));
  // Searches the written library for the symbol, so its members have to come out in exactly this
  // order.
  EXPECT_NE(library.find(R"("symbol":{"behavior_model":{"args":["-q"],"program":"model"}})"),
            std::string::npos)
      << library;
  EXPECT_TRUE(codes_of(after, "DIAGRAM_METADATA").empty());
}

// The views of an unchanged module are taken over after an edit; what projection wrote on
// them must not outlive the record it came from.
TEST(WorkspaceMetadata, AnEditOfTheDataBlockAlone) {
  const std::string text =
      "module m(input logic a, b, output logic y);\n"
      "/* @vorlen.begin r1 */\n"
      "  assign y = a & b;\n"
      "/* @vorlen.end r1 */\n"
      "endmodule\n"
      "/* @vorlen.data {\"id\":\"r1\",\"target\":\"region\",\"version\":1,"
      "\"views\":{\"structure\":{\"x\":1}},\"name\":\"Adder\"} */\n";
  // Works on documents directly, without a workspace, so the comparison is about what an edit
  // carries over inside a single document.
  Document carried = Document::create(text, lexer::Language::sv);
  ASSERT_TRUE(carried.finish().ok());
  // Gives the name and identity of the first node in the first view that has an identity, or
  // "none".
  auto named = [](const Document& d) {
    for (const model::ViewNode& node : d.views().front().nodes)
      if (node.metadata_id) return node.display_name.value_or("") + "/" + *node.metadata_id;
    return std::string("none");
  };
  EXPECT_EQ(named(carried), "Adder/r1");
  const std::size_t at = text.find("\"name\":\"Adder\"");
  // "nome" has the same length as "name", so the 14 characters are replaced without moving an
  // offset, and the module's own text is untouched. Its views can then be taken over, although the
  // record no longer gives a name.
  ASSERT_TRUE(carried.edit(carried.revision(), {{at, at + 14, "\"nome\":\"Adder\""}}).ok());
  ASSERT_TRUE(carried.finish().ok());
  Document fresh = Document::create(carried.graph().text(), lexer::Language::sv);
  ASSERT_TRUE(fresh.finish().ok());
  EXPECT_EQ(named(carried), named(fresh));
  // Compares the complete views, not only the name, so anything else left over from the old record
  // shows too.
  EXPECT_EQ(carried.views(), fresh.views());
  // If the name had stayed in both documents, the comparisons above would still pass; this rules
  // that out.
  EXPECT_NE(named(carried), "Adder/r1");
}

TEST(WorkspaceMetadata, TheNamedIndexOfTheDocumentsOwnParse) {
  // Runs for both languages. The VHDL text declares two signals on one line with a single
  // reference comment, and has both a process and a plain assignment.
  for (const auto& [text, language] :
       std::vector<std::pair<std::string, lexer::Language>>{
           {kSource, lexer::Language::sv},
           {"entity e is port (a : in bit); end entity;\narchitecture rtl of e is\n"
            "  signal s, t : bit; --&id=x\nbegin\n  p : process (a) begin t <= a; end process;\n"
            "  s <= t;\nend architecture;\n",
            lexer::Language::vhdl}}) {
    Document document = Document::create(text, language);
    ASSERT_TRUE(document.finish().ok());
    const auto& tokens = document.tokens().tokens();
    // Builds the index twice, once from the parse the document already holds and once from its
    // tokens alone. The shortcut is only right if both give the same entries.
    const auto own =
        presentation::named::Index::from_outline(tokens, document.parsed_syntax(), language);
    const auto fresh = presentation::named::Index::build(tokens, language == lexer::Language::vhdl);
    EXPECT_EQ(own.entries(), fresh.entries());
    // The metadata the document holds must equal what is read anew from its tokens, spans
    // included.
    EXPECT_EQ(document.metadata(), presentation::annotations_with_spans(tokens));
  }
}


// Reconciling and compacting along an edit chain (typing in processes, declarations added and
// removed, a state added, data records and reference lines edited, the reconciliation applied
// now and then): a document carried through the edits, which compacts from what its derivation
// holds, answers what compaction of its text from scratch answers.
TEST(WorkspaceMetadata, CompactionAlongAnEditChainAnswersAsFromScratch) {
  struct Design {
    lexer::Language language;
    const std::string* text;
    std::string declaration;  // a line added after the first line
    std::string state_after;  // a new state written after this text
    // The text of the new state, with its comma and line break, so that it can be put in or taken
    // out as a whole.
    std::string state;
  };
  const Design designs[] = {
      {lexer::Language::sv, &hdl_test::kSvMachine, "  logic extra;\n", "{\n", "    HOLD,\n"},
      {lexer::Language::vhdl, &hdl_test::kVhdlMachine, "  signal extra : bit;\n", "is (",
       "Wait,\n    "}};
  for (const Design& design : designs) {
    SCOPED_TRACE(design.language == lexer::Language::vhdl ? "vhdl" : "sv");
    const bool vhdl = design.language == lexer::Language::vhdl;
    // The fixed seed gives the same chain of edits in each run, so a failing step can be repeated.
    std::mt19937 random(5);
    Workspace page;
    page.dispatch(open_request(*design.text, design.language));
    std::uint64_t revision = 0;
    // A copy of the page's text kept up to date by the test. Offsets are taken from it and the
    // fresh workspace is opened with it, so each edit has to be made in both places.
    std::string text = *design.text;
    auto edit = [&](std::size_t from, std::size_t to, const std::string& insert) {
      // A refused edit returns from this lambda only, before the copy and the revision change. The
      // loop below stops on the fatal failure.
      ASSERT_NE(page.dispatch(edit_request(revision, from, to, insert)).find(R"("ok":true)"),
                std::string::npos);
      text.replace(from, to - from, insert);
      ++revision;
    };
    // The answer of compacting the text from scratch, as the page's reply writes it.
    auto from_scratch = [&](bool reconcile) {
      // Opens the current text in a new workspace and calls the preparation directly, so nothing
      // comes from what the page's document holds.
      Workspace fresh;
      fresh.dispatch(open_request(text, design.language));
      fresh.dispatch(R"({"op":"analyze","document":"d"})");
      const Document& document = fresh.documents().at("d");
      auto edits = reconcile ? presentation::reconcile::prepare(text, document.tokens().tokens(),
                                                                document.views(), vhdl)
                             : presentation::data::compact::normalize(text, vhdl, {});
      // A failed preparation is written as an error reply too, so both sides may refuse a text as
      // long as they give the same message.
      if (!edits.ok()) return R"({"error":)" + json::to_string(json::Value(edits.error())) + ",\"ok\":false}";
      return R"({"ok":true,"result":{"edits":)" +
             json::to_string(presentation::SourceEdit::list_to_value(edits.value())) +
             R"(,"revision":)" + std::to_string(revision) + "}}";
    };
    for (int step = 0; step < 80 && !testing::Test::HasFatalFailure(); ++step) {
      SCOPED_TRACE(testing::Message() << "step " << step << "\n" << text);
      // Every eighth step, beginning with step 7, applies the reconciliation; the others pick one
      // of the six kinds of edit at random. Over 80 steps that makes ten reconciliations.
      switch (step % 8 == 7 ? 6 : random() % 6) {
        case 0: {  // a blank typed before an assignment
          // The search starts at a random place and goes on from the beginning when no assignment
          // follows, so different assignments are hit.
          std::size_t at = text.find("<=", random() % text.size());
          if (at == std::string::npos) at = text.find("<=");
          edit(at, at, " ");
          break;
        }
        case 1: {  // a declaration added, or the one added removed
          // The offset of the second line, where the declaration is either found and removed or
          // added, so it never stands there twice.
          const std::size_t line = text.find('\n') + 1;
          if (text.compare(line, design.declaration.size(), design.declaration) == 0)
            edit(line, line + design.declaration.size(), "");
          else
            edit(line, line, design.declaration);
          break;
        }
        case 2:
        case 3: {  // a state added, or removed again
          const std::size_t at = text.find(design.state_after);
          // Once the text before the state no longer occurs there is no place for it, and the step
          // goes by without an edit.
          if (at == std::string::npos) break;
          const std::size_t end = at + design.state_after.size();
          if (text.compare(end, design.state.size(), design.state) == 0)
            edit(end, end + design.state.size(), "");
          else
            edit(end, end, design.state);
          break;
        }
        case 4: {  // a coordinate of the data block changed
          // Looks for the first parenthesis after the start of the data block. Without a block the
          // search starts at the end of the text and finds nothing.
          const std::size_t at = text.find("(", text.find("@vorlen.data") == std::string::npos
                                                    ? text.size()
                                                    : text.find("@vorlen.data"));
          // Only a digit is replaced, so an empty position "_" is left alone. The new digit is 1
          // to 9, which turns 10 into 70, for example, and never puts a zero in front.
          if (at != std::string::npos && at + 1 < text.size() && std::isdigit(text[at + 1]))
            edit(at + 1, at + 2, std::string(1, static_cast<char>('1' + random() % 9)));
          break;
        }
        case 5: {  // a comment line of the user's, or an empty one, in the HDL
          // The insertion has to lie before the end of the design. A line break found after that
          // point would lead into the data block, so it is not used.
          const std::size_t hdl = text.find(vhdl ? "end rtl;" : "endmodule");
          const std::size_t at = text.find('\n', random() % hdl);
          if (at < hdl) edit(at + 1, at + 1, random() % 2 ? "\n" : vhdl ? "  -- note\n" : "  // note\n");
          break;
        }
        default: {  // the reconciliation applied, as the page's tidying does
          const std::string reply = page.dispatch(R"({"op":"reconcile_metadata","document":"d","revision":)" +
                                                  std::to_string(revision) + "}");
          const auto parsed = json::parse(reply);
          ASSERT_TRUE(parsed.ok());
          const json::Value* result = parsed.value().find("result");
          // An error reply has no result, and an empty list leaves nothing to apply. In both cases
          // the comparisons after the switch still run.
          if (!result || result->find("edits")->as_array().empty()) break;
          const auto applied = hdl_test::apply_prepared(page, *result);
          ASSERT_TRUE(applied);
          // The same edits are made in the test's copy from last to first, so that the offsets of
          // the earlier ones still fit.
          for (auto it = result->find("edits")->as_array().rbegin();
               it != result->find("edits")->as_array().rend(); ++it) {
            const json::Value& span = *it->find("span");
            text.replace(span.find("start")->as_u64(),
                         span.find("end")->as_u64() - span.find("start")->as_u64(),
                         it->find("text")->as_string());
          }
          // The revision comes from the applied edit, since the edit lambda that otherwise counts
          // it was not used.
          revision = *applied;
          break;
        }
      }
      const std::string at = std::to_string(revision);
      // Compaction alone first reads the text, then (once derived) the document's parse.
      EXPECT_EQ(page.dispatch(R"({"op":"normalize_metadata","document":"d","revision":)" + at + "}"),
                from_scratch(false));
      // Reconciling works with the views, which after an edit have been carried over in part, and
      // must still write exactly what a full analysis leads to.
      EXPECT_EQ(page.dispatch(R"({"op":"reconcile_metadata","document":"d","revision":)" + at + "}"),
                from_scratch(true));
      // Compaction is asked once more after the reconciliation request, this time with an empty
      // "text" member, and neither may change the answer.
      EXPECT_EQ(page.dispatch(R"({"op":"normalize_metadata","document":"d","revision":)" + at +
                              R"(,"text":""})"),
                from_scratch(false));
    }
  }
}

}  // namespace
}  // namespace hdl_engine
