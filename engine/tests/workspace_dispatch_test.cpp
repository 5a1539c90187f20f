// The request protocol and the operation switch: request texts in, reply texts out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/json/reader.hpp"
#include "engine/workspace/reply.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine {
namespace {

// Pairs a request text with the answer expected for it. The tests send such requests to a
// workspace in sequence, so a reply can depend on the opens, edits and closes before it, and
// moving an entry can change later revisions, piece ids and epochs. Most lists give the complete
// reply text, compared character for character, key order included. The list of preparation checks
// gives only the error message and wraps it in the reply form when comparing. The last test sends
// the same requests along two paths and compares the answers with each other instead of with fixed
// texts.
struct Exchange {
  std::string request;
  std::string reply;
};

// Runs the exchanges in order on one workspace.
void run(Workspace& workspace, const std::vector<Exchange>& exchanges) {
  // A mismatch does not stop the loop, so the remaining requests still run on whatever state the
  // workspace is in. When several entries fail together, start with the first, since the others
  // may only follow from it.
  for (const Exchange& e : exchanges) EXPECT_EQ(workspace.dispatch(e.request), e.reply) << e.request;
}

// Compared as a whole text, so a new capability must be added here in its alphabetical place. Two
// exchanges share it: one sent before any document is open and carrying an unknown nested field,
// the other sent after an open.
const char kCapabilities[] =
    R"({"ok":true,"result":{"annotation_label_styles":true,"annotation_layouts":true,)"
    R"("block_regroup":true,"declaration_type_plan":true,"local_nets":true,"pin_notation":true,)"
    R"("presentation_batch":true,"protocol":1}})";

// Columns count from 1 and point at the last character read when the fault was found. In the
// request with two "op" keys, column 17 is the closing quote of the second key, so the duplicate
// is reported before its value is read; a missing field is reported at the closing brace. Several
// of the refused requests are opens, and the final project_version proves that none took effect:
// no documents, epoch 0.
TEST(WorkspaceDispatch, DecodeFailuresChangeNothing) {
  Workspace workspace;
  run(workspace, {
      {"", R"({"error":"EOF while parsing a value at line 1 column 0","ok":false})"},
      {"{}", R"({"error":"missing field `op` at line 1 column 2","ok":false})"},
      {R"({"document":"a"})", R"({"error":"missing field `op` at line 1 column 16","ok":false})"},
      {R"({"op":"open","op":"open"})",
       R"({"error":"duplicate field `op` at line 1 column 17","ok":false})"},
      {"7", R"({"error":"invalid type: integer `7`, expected struct Request at line 1 column 1","ok":false})"},
      {R"({"op":"open","language":"c"})",
       R"({"error":"unknown variant `c`, expected `sv` or `vhdl` at line 1 column 27","ok":false})"},
      {R"({"op":"edit","changes":null})",
       R"({"error":"invalid type: null, expected a sequence at line 1 column 27","ok":false})"},
      {R"({"op":"derive","document":1})",
       R"({"error":"invalid type: integer `1`, expected a string at line 1 column 27","ok":false})"},
      {R"({"op":"derive","revision":"1"})",
       R"({"error":"invalid type: string \"1\", expected u64 at line 1 column 29","ok":false})"},
      {R"({"op":"derive","revision":-1})",
       R"({"error":"invalid value: integer `-1`, expected u64 at line 1 column 28","ok":false})"},
      {R"({"op":"open","document":"a","document":"b"})",
       R"({"error":"duplicate field `document` at line 1 column 38","ok":false})"},
      {R"({"op":"capabilities"} x)", R"({"error":"trailing characters at line 1 column 23","ok":false})"},
      {R"({"op":"project_version"})", R"({"ok":true,"result":{"documents":{},"epoch":0}})"},
  });
}

TEST(WorkspaceDispatch, OperationAnswers) {
  Workspace workspace;
  // The document is looked up before the operation name is judged: "nope" without an open document
  // gets "Document is not open", and only with "a" open does it become an unknown operation.
  // Inserting "é" at 1 splits piece 1: "a" keeps id 1, while "é" and "b" get ids 2 and 3. The
  // total is 4 bytes because "é" takes two in UTF-8. An edit with no changes still raises the
  // revision, here from 1 to 2. Closing the unopened "b" succeeds but leaves the epoch at 1;
  // closing "a" moves it to 2.
  run(workspace, {
      {R"({"op":"capabilities","x":[{"y":[1]}]})", kCapabilities},
      {R"({"op":"nope"})", R"({"error":"Document is not open","ok":false})"},
      {R"({"op":"source","document":"a"})", R"({"error":"Document is not open","ok":false})"},
      {R"({"op":"edit","document":"a"})", R"({"error":"Document is not open","ok":false})"},
      {R"({"op":"open","document":"a","text":"ab","language":null})",
       R"({"ok":true,"result":{"revision":0,"stage":0}})"},
      {R"({"op":"capabilities"})", kCapabilities},
      {R"({"op":"nope","document":"a"})", R"({"error":"Unknown operation: nope","ok":false})"},
      {R"({"op":"Source","document":"a"})", R"({"error":"Unknown operation: Source","ok":false})"},
      {R"({"op":"source","document":"a"})",
       R"({"ok":true,"result":{"pieces":[{"id":1,"text":"ab"}],"revision":0,"text":"ab"}})"},
      {R"({"op":"edit","document":"a","revision":3,"changes":[]})",
       R"({"error":"Revision conflict: expected 0, received 3","ok":false})"},
      {R"({"op":"edit","document":"a","changes":[{"from":1,"to":1,"insert":"é"}]})",
       R"({"ok":true,"result":{"bytes":4,"inserted":[2,3],"pieces":3,"removed":[],"revision":1}})"},
      {R"({"op":"source","document":"a"})",
       R"({"ok":true,"result":{"pieces":[{"id":1,"text":"a"},{"id":2,"text":"é"},{"id":3,"text":"b"}],"revision":1,"text":"aéb"}})"},
      {R"({"op":"edit","document":"a","revision":1,"changes":[]})",
       R"({"ok":true,"result":{"bytes":4,"inserted":[],"pieces":3,"removed":[],"revision":2}})"},
      {R"({"op":"transaction"})", R"({"error":"A source transaction is required.","ok":false})"},
      {R"({"op":"editor_plan","document":"a"})", R"({"error":"An editor action is required.","ok":false})"},
      {R"({"op":"declaration_type_plan"})",
       R"({"error":"A project signal type edit is required.","ok":false})"},
      {R"({"op":"close","document":"b"})", R"({"ok":true,"result":{"closed":true}})"},
      {R"({"op":"project_version"})", R"({"ok":true,"result":{"documents":{"a":2},"epoch":1}})"},
      {R"({"op":"close","document":"a"})", R"({"ok":true,"result":{"closed":true}})"},
      {R"({"op":"project_version"})", R"({"ok":true,"result":{"documents":{},"epoch":2}})"},
  });
}

TEST(WorkspaceDispatch, ProjectReplacesTheOpenDocuments) {
  Workspace workspace;
  // Sent twice below, so both requests carry identical names, languages and texts. It lists "b"
  // before "a", while project_version answers in name order.
  const std::string ab =
      R"({"op":"project","sources":[{"document":"b","language":"vhdl","text":"x"},)"
      R"({"document":"a","language":"sv","text":"y"}]})";
  // The epoch counts changes to the set of documents: 1 after opening "gone", still 1 after the
  // two refused projects, 2 once the first accepted project replaces "gone". The empty edit then
  // takes "a" to revision 1 without touching its text, which is why the repeated project counts as
  // unchanged and keeps that 1. Changing the language of "a" puts it back at revision 0 and the
  // epoch at 3, and an empty source list closes everything at epoch 4.
  run(workspace, {
      {R"({"op":"open","document":"gone","text":"z"})", R"({"ok":true,"result":{"revision":0,"stage":0}})"},
      {R"({"op":"project","sources":[{"document":"a","language":"sv","text":""},{"document":"a","language":"sv","text":""}]})",
       R"({"error":"Project sources have duplicate identities.","ok":false})"},
      {R"({"op":"project","sources":[{"document":"a","language":"sv"}]})",
       R"({"error":"missing field `text` at line 1 column 59","ok":false})"},
      {ab, R"({"ok":true,"result":{"indexed":2}})"},
      {R"({"op":"edit","document":"a","revision":0,"changes":[]})",
       R"({"ok":true,"result":{"bytes":1,"inserted":[],"pieces":1,"removed":[],"revision":1}})"},
      {R"({"op":"project_version"})", R"({"ok":true,"result":{"documents":{"a":1,"b":0},"epoch":2}})"},
      // Unchanged: same names, languages and texts keep revisions and the epoch.
      {ab, R"({"ok":true,"result":{"indexed":2}})"},
      {R"({"op":"project_version"})", R"({"ok":true,"result":{"documents":{"a":1,"b":0},"epoch":2}})"},
      // A changed language makes a new document.
      {R"({"op":"project","sources":[{"document":"a","language":"vhdl","text":"y"},{"document":"b","language":"vhdl","text":"x"}]})",
       R"({"ok":true,"result":{"indexed":2}})"},
      {R"({"op":"project_version"})", R"({"ok":true,"result":{"documents":{"a":0,"b":0},"epoch":3}})"},
      {R"({"op":"project","sources":[]})", R"({"ok":true,"result":{"indexed":0}})"},
      {R"({"op":"project_version"})", R"({"ok":true,"result":{"documents":{},"epoch":4}})"},
  });
}

// Every preparation checks in its own order before its handler runs.
TEST(WorkspaceDispatch, PreparationsCheckInOrder) {
  Workspace workspace;
  // The bundle checks below compare bundle_source with this text, so change both together.
  workspace.dispatch(R"({"op":"open","document":"d","text":"module m; endmodule"})");
  // Moves "d" to revision 1, the number the requests below must carry to get past the revision
  // check.
  workspace.dispatch(R"({"op":"edit","document":"d","revision":0,"changes":[]})");
  // Well formed enough to decode, which is all the either-or checks need. Its spans reach 120
  // although the source has only 19 characters, yet the expected refusal is about giving both
  // fields.
  const std::string kEdit =
      R"({"graphic":"structure","graphic_span":[0,120],"node":"u1","node_span":[30,60],"id":"u1"})";
  // Neighbouring entries differ by one field, so each shows which check comes next. For a bundle
  // the order is revision, then source text, then the edit itself; a null bundle_source passes the
  // text check. For a presentation, an empty list counts as given: alone it is refused as empty,
  // and beside a single presentation it is refused as a second form. A missing regions list gets
  // the same answer as an empty one. The operation name module-presentation needs its hyphen; the
  // underscore spelling is unknown.
  const std::vector<Exchange> checks = {
      {R"({"op":"fsm","document":"d"})", "The source changed. Select the state machine again."},
      {R"({"op":"fsm","document":"d","revision":1})", "A state-machine edit is required."},
      {R"({"op":"block","document":"d"})", "The source changed. Select the HDL block again."},
      {R"({"op":"block","document":"d","revision":1})", "An HDL block edit is required."},
      {R"({"op":"bundle","document":"d","bundle_source":"x"})", "The source changed. Select the bundle again."},
      {R"({"op":"bundle","document":"d","revision":1,"bundle_source":"x"})",
       "The source changed. Reopen the bundle editor."},
      {R"({"op":"bundle","document":"d","revision":1,"bundle_source":"module m; endmodule"})",
       "A bundle edit is required."},
      {R"({"op":"bundle","document":"d","revision":1,"bundle_source":null})", "A bundle edit is required."},
      {R"({"op":"instance","document":"d"})", "The source changed. Select the instance again."},
      {R"({"op":"instance","document":"d","revision":1})", "An instance edit is required."},
      {R"({"op":"module-presentation","document":"d"})",
       "The source changed. Select the module definition again."},
      {R"({"op":"module-presentation","document":"d","revision":1})", "A module symbol edit is required."},
      {R"({"op":"module_presentation","document":"d","revision":1})",
       "Unknown operation: module_presentation"},
      {R"({"op":"presentation","document":"d","presentations":[]})",
       "The source changed. Select the diagram object again."},
      {R"({"op":"presentation","document":"d","revision":1})", "A diagram presentation edit is required."},
      {R"({"op":"presentation","document":"d","revision":1,"presentations":[]})",
       "A diagram presentation batch needs at least one edit."},
      {R"({"op":"presentation","document":"d","revision":1,"presentation":)" + kEdit + R"(,"presentations":[)" +
           kEdit + "]}",
       "Use either presentation or presentations, not both."},
      {R"({"op":"presentation","document":"d","revision":1,"presentation":)" + kEdit + R"(,"presentations":[]})",
       "Use either presentation or presentations, not both."},
      {R"({"op":"bundle_presentation","document":"d","revision":1})",
       "Bundle layout changes require the bundle_presentation operation and at least one bundle edit."},
      {R"({"op":"bundle_presentation","document":"d","revision":1,"bundle_presentations":[]})",
       "Bundle layout changes require the bundle_presentation operation and at least one bundle edit."},
      {R"({"op":"bundle_presentation","document":"d"})", "The source changed. Select the diagram object again."},
      {R"({"op":"region_metadata","document":"d","regions":[]})", "The source changed. Select the region again."},
      {R"({"op":"region_metadata","document":"d","revision":1,"regions":[]})", "Select at least one HDL region."},
      {R"({"op":"region_metadata","document":"d","revision":1})", "Select at least one HDL region."},
      {R"({"op":"region_metadata","document":"d","revision":1,"regions":[{"span":[0,6]}]})",
       "The HDL region changed. Select it again."},
      {R"({"op":"declaration_type","document":"d"})", "The source changed. Select the declaration again."},
      {R"({"op":"declaration_type","document":"d","revision":1})", "A signal type edit is required."},
      {R"({"op":"reconcile_metadata","document":"d"})",
       "The source changed before its state metadata could be reconciled."},
      {R"({"op":"normalize_metadata","document":"d"})",
       "The source changed before its layout notes could be compacted."},
  };
  // The message is pasted into the reply unescaped, so an entry whose message holds a quote or
  // backslash would need escaping by hand.
  for (const Exchange& e : checks)
    EXPECT_EQ(workspace.dispatch(e.request), R"({"error":")" + e.reply + R"(","ok":false})") << e.request;
  // Nothing to reconcile or compact in a source without state machines or metadata.
  EXPECT_EQ(workspace.dispatch(R"({"op":"reconcile_metadata","document":"d","revision":1})"),
            R"({"ok":true,"result":{"edits":[],"revision":1}})");
  // Revision 1 is still current here, so neither the refusals above nor the reconcile request
  // moved it. A preparation answers with a list of edits and the revision they belong to.
  EXPECT_EQ(workspace.dispatch(R"({"op":"normalize_metadata","document":"d","revision":1})"),
            R"({"ok":true,"result":{"edits":[],"revision":1}})");
}

// A stale selection is reported before anything is derived; a current one derives first.
TEST(WorkspaceDispatch, PreparationsDeriveOnlyAfterTheRevisionCheck) {
  Workspace workspace;
  workspace.dispatch(R"({"op":"open","document":"d","text":"module m; endmodule"})");
  // Revision 5 is stale because the document is still at 0. The reply is ignored here and below,
  // since the stage reached is what shows how much was derived.
  workspace.dispatch(R"({"op":"fsm","document":"d","revision":5})");
  EXPECT_EQ(workspace.documents().at("d").stage(), 2);  // the library refresh only
  // The revision is current this time, yet the stage stays at 2: this preparation does not derive
  // further for this source.
  workspace.dispatch(R"({"op":"normalize_metadata","document":"d","revision":0})");
  EXPECT_EQ(workspace.documents().at("d").stage(), 2);
  // Passes the revision check but has no edit to prepare, and the stage again stays at 2.
  workspace.dispatch(R"({"op":"presentation","document":"d","revision":0})");
  EXPECT_EQ(workspace.documents().at("d").stage(), 2);
  // This request also lacks its edit, but the stage rises to 4, so for fsm the deriving comes
  // before the check for a missing edit. It has to stay last, because the expectations above rely
  // on stage 2.
  workspace.dispatch(R"({"op":"fsm","document":"d","revision":0})");
  EXPECT_EQ(workspace.documents().at("d").stage(), 4);
}

// The application core decodes value trees itself and calls the switch directly.
TEST(WorkspaceDispatch, TreePathAnswersAsTheTextPath) {
  // Order matters: the open gives revision 0, the first edit makes it 1 and the second 2, which is
  // the revision derive names. The unknown field "x" checks that both paths ignore it.
  const std::vector<std::string> requests = {
      R"({"op":"open","document":"a","text":"abc","language":"vhdl"})",
      R"({"op":"edit","document":"a","changes":[{"from":0,"to":1,"insert":"x"}]})",
      R"({"op":"edit","document":"a","revision":1,"changes":[]})",
      R"({"op":"derive","document":"a","revision":2})",
      R"({"op":"source","document":"a","x":[1]})",
      R"({"op":"project_version"})",
  };
  // Each path needs its own workspace. On a shared one the second sending of an edit would meet a
  // revision already raised by the first, and the replies would differ.
  Workspace by_text, by_tree;
  for (const std::string& text : requests) {
    auto tree = json::parse(text);
    // Stops the test on failure, because the next line takes the value out of the result.
    ASSERT_TRUE(tree.ok());
    auto request = Request::from_value(tree.value());
    ASSERT_TRUE(request.ok()) << text;
    EXPECT_EQ(reply_text(by_tree.request(std::move(request).value())), by_text.dispatch(text));
  }
  // The message carries no line and column, as a value tree has no text positions, and its quotes
  // are bare because it is not yet inside a JSON reply. The wrong type is reported although "x" is
  // no known operation: decoding does not judge the name.
  auto wrong = Request::from_value(json::parse(R"({"op":"x","revision":"1"})").value());
  EXPECT_EQ(wrong.error(), R"(invalid type: string "1", expected u64)");
}

}  // namespace
}  // namespace hdl_engine
