// Transactions over several documents: all or nothing, and undo.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine {
namespace {

// A workspace with a = "abc" and b = "xyz", both analysed to stage 4.
Workspace two_documents() {
  // The two opens bring the project epoch to 2 and leave each document at revision 0. Analysing
  // changes neither, which is why kVersion can be a constant.
  Workspace workspace;
  workspace.dispatch(R"({"op":"open","document":"a","text":"abc"})");
  workspace.dispatch(R"({"op":"open","document":"b","text":"xyz"})");
  workspace.dispatch(R"({"op":"analyze","document":"a"})");
  workspace.dispatch(R"({"op":"analyze","document":"b"})");
  return workspace;
}

// Reads the document directly and not through a request, so checking the text cannot itself
// disturb the state. The name must belong to an open document, or at() throws.
std::string text_of(const Workspace& workspace, const std::string& name) {
  return workspace.documents().at(name).graph().text();
}

// Both arguments are spliced in as raw JSON and must already be well formed.
std::string transaction(const std::string& version, const std::string& edits) {
  return R"({"op":"transaction","transaction":{"expected":)" + version + R"(,"edits":)" + edits + "}}";
}

// Matches the state two_documents leaves behind. It goes stale as soon as either document's
// revision rises or the epoch moves.
const char kVersion[] = R"({"epoch":2,"documents":{"a":0,"b":0}})";

TEST(WorkspaceTransaction, FailuresChangeNothing) {
  struct Case {
    std::string version;
    std::string edits;
    std::string error;
  };
  // The first two cases fail on the version, once by epoch and once because b is missing from the
  // list. In the next three, a valid change to a comes before the faulty group, so applying groups
  // one by one would leave "Abc" behind. The last lists its changes in descending order.
  const Case cases[] = {
      {R"({"epoch":1,"documents":{"a":0,"b":0}})", "[]",
       "The project changed. Prepare the related source edits again."},
      {R"({"epoch":2,"documents":{"a":0}})", "[]",
       "The project changed. Prepare the related source edits again."},
      {kVersion,
       R"([{"document":"a","changes":[{"from":0,"to":1,"insert":"A"}]},{"document":"a","changes":[]}])",
       "More than one edit group targets a"},
      {kVersion,
       R"([{"document":"a","changes":[{"from":0,"to":1,"insert":"A"}]},{"document":"c","changes":[]}])",
       "Document is not open: c"},
      {kVersion,
       R"([{"document":"a","changes":[{"from":0,"to":1,"insert":"A"}]},{"document":"b","changes":[{"from":9,"to":9,"insert":"!"}]}])",
       "b: Edit offset exceeds document"},
      {kVersion,
       R"([{"document":"b","changes":[{"from":2,"to":3,"insert":""},{"from":0,"to":1,"insert":""}]}])",
       "b: Changes must be nonoverlapping and ordered in the base document"},
  };
  // One workspace serves all the cases. Each case needs the state intact, so a failure that left
  // something changed would also upset the ones after it.
  Workspace workspace = two_documents();
  for (const Case& c : cases) {
    EXPECT_EQ(workspace.dispatch(transaction(c.version, c.edits)),
              R"({"error":")" + c.error + R"(","ok":false})");
    EXPECT_EQ(text_of(workspace, "a"), "abc");
    EXPECT_EQ(text_of(workspace, "b"), "xyz");
    // Stage 4 shows that the analysis was kept too; a real change puts the stage back to 0.
    EXPECT_EQ(workspace.documents().at("a").stage(), 4);
    EXPECT_EQ(workspace.project_version().documents.at("a"), 0u);
  }
}

TEST(WorkspaceTransaction, AppliesAllAndItsUndoRestoresBoth) {
  Workspace workspace = two_documents();
  // Offsets refer to the text before the transaction, so b's second change still says 2 to 3
  // although the first one lengthens the text. In the undo they refer to the new text: the emoji
  // takes two offset units but four bytes, so Z sits at 3 to 4 while the byte count is 4 + 1 + 1 =
  // 6.
  std::string reply = workspace.dispatch(transaction(
      kVersion,
      R"([{"document":"b","changes":[{"from":0,"to":1,"insert":"😀"},{"from":2,"to":3,"insert":"Z"}]},)"
      R"({"document":"a","changes":[{"from":1,"to":2,"insert":""}]}])"));
  EXPECT_EQ(reply,
            R"({"ok":true,"result":{"documents":[)"
            R"({"delta":{"bytes":6,"inserted":[3,4,2],"pieces":3,"removed":[1],"revision":1},"document":"b","previous_revision":0},)"
            R"({"delta":{"bytes":2,"inserted":[2],"pieces":2,"removed":[],"revision":1},"document":"a","previous_revision":0}],)"
            R"("undo":{"edits":[)"
            R"({"changes":[{"from":0,"insert":"x","to":2},{"from":3,"insert":"z","to":4}],"document":"b"},)"
            R"({"changes":[{"from":1,"insert":"b","to":1}],"document":"a"}],)"
            R"("expected":{"documents":{"a":1,"b":1},"epoch":2}},)"
            R"("version":{"documents":{"a":1,"b":1},"epoch":2}}})");
  EXPECT_EQ(text_of(workspace, "a"), "ac");
  EXPECT_EQ(text_of(workspace, "b"), "😀yZ");
  // Changed text discards the earlier analysis, so the document must be analysed again.
  EXPECT_EQ(workspace.documents().at("a").stage(), 0);
  // Each document moves up one revision, while the epoch stays at 2 because no document was opened
  // or closed.
  EXPECT_EQ(workspace.dispatch(R"({"op":"project_version"})"),
            R"({"ok":true,"result":{"documents":{"a":1,"b":1},"epoch":2}})");

  auto parsed = json::parse(reply);
  ASSERT_TRUE(parsed.ok());
  // The undo is a complete transaction body. Its expected version is the one this transaction
  // produced, so it applies only while nothing else has changed.
  std::string undo = json::to_string(*parsed.value().find("result")->find("undo"));
  std::string undone = workspace.dispatch(R"({"op":"transaction","transaction":)" + undo + "}");
  // Undoing counts as a new change: revisions go on to 2 and do not return to 0, so a version
  // taken before the transaction stays stale.
  EXPECT_NE(undone.find(R"("version":{"documents":{"a":2,"b":2},"epoch":2})"), std::string::npos);
  EXPECT_EQ(text_of(workspace, "a"), "abc");
  EXPECT_EQ(text_of(workspace, "b"), "xyz");
}

TEST(WorkspaceTransaction, GroupsThatChangeNothingAreDropped) {
  // Replacing "a" with "a" leaves the text equal, so the group appears in neither the documents
  // nor the undo, and revision and analysis stay as they were.
  Workspace workspace = two_documents();
  EXPECT_EQ(workspace.dispatch(transaction(
                kVersion, R"([{"document":"a","changes":[{"from":0,"to":1,"insert":"a"}]}])")),
            R"({"ok":true,"result":{"documents":[],"undo":{"edits":[],)"
            R"("expected":{"documents":{"a":0,"b":0},"epoch":2}},)"
            R"("version":{"documents":{"a":0,"b":0},"epoch":2}}})");
  EXPECT_EQ(workspace.documents().at("a").stage(), 4);
  EXPECT_EQ(workspace.documents().at("b").stage(), 4);
  // Any edit since the version was taken stales it, whichever document it touched.
  workspace.dispatch(R"({"op":"edit","document":"b","changes":[]})");
  EXPECT_EQ(workspace.dispatch(transaction(kVersion, "[]")),
            R"({"error":"The project changed. Prepare the related source edits again.","ok":false})");
}

// A counter at its largest value cannot grow: what would raise it answers its sentence and
// changes nothing, and what leaves it alone still works.
TEST(WorkspaceTransaction, CountersAtTheirLimit) {
  // The values are compared as exact decimal text, so the JSON code must carry all 64 bits;
  // passing them through a double would round them.
  const std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
  const std::string last = std::to_string(kLast), before = std::to_string(kLast - 1);
  const std::string exhausted = R"({"error":"Project revision is exhausted.","ok":false})";
  // Writes the keys in the order replies use, so the same text serves as an expected reply and as
  // a request's version. Document c is never edited and stays at revision 0.
  auto version = [](const std::string& epoch, const std::string& a, const std::string& b) {
    return R"({"documents":{"a":)" + a + R"(,"b":)" + b + R"(,"c":0},"epoch":)" + epoch + "}";
  };
  // These repeat the texts that are open when the request is sent, so the project is unchanged and
  // the request succeeds even with the epoch at its limit.
  const std::string sources =
      R"([{"document":"a","language":"sv","text":"abc"},{"document":"b","language":"sv","text":"xyz"},)"
      R"({"document":"c","language":"sv","text":""}])";
  const std::string b_changes = R"({"document":"b","changes":[{"from":0,"to":1,"insert":"X"}]})";
  const std::string a_changes = R"({"document":"a","changes":[]})";

  Workspace workspace = two_documents();
  // Leaves room for exactly one more step in the epoch and in each revision.
  workspace.set_counters_for_testing(kLast - 1, kLast - 1);
  struct Exchange {
    std::string request;
    std::string reply;
  };
  // The order matters. Opening c uses up the last epoch step, after which opening d, reopening a,
  // closing c and emptying the project are refused, while closing d, which is not open, still
  // succeeds. The edit to a then uses up its last revision, which sets up the failing transaction.
  const Exchange exchanges[] = {
      {R"({"op":"open","document":"c"})", R"({"ok":true,"result":{"revision":0,"stage":0}})"},
      {R"({"op":"open","document":"d"})", exhausted},
      {R"({"op":"open","document":"a","text":"new"})", exhausted},
      {R"({"op":"close","document":"c"})", exhausted},
      {R"({"op":"close","document":"d"})", R"({"ok":true,"result":{"closed":true}})"},
      {R"({"op":"project","sources":)" + sources + "}", R"({"ok":true,"result":{"indexed":3}})"},
      {R"({"op":"project","sources":[]})", exhausted},
      {R"({"op":"project_version"})",
       R"({"ok":true,"result":)" + version(last, before, before) + "}"},
      // Edits leave the epoch alone; a document's revision reaches the limit.
      {R"({"op":"edit","document":"a","revision":)" + before + R"(,"changes":[]})",
       R"({"ok":true,"result":{"bytes":3,"inserted":[],"pieces":1,"removed":[],"revision":)" +
           last + "}}"},
      // The group for a comes second: b is not changed either.
      {transaction(version(last, last, before), "[" + b_changes + "," + a_changes + "]"),
       R"({"error":"Document revision is exhausted: a","ok":false})"},
      {R"({"op":"project_version"})",
       R"({"ok":true,"result":)" + version(last, last, before) + "}"},
  };
  for (const Exchange& e : exchanges) EXPECT_EQ(workspace.dispatch(e.request), e.reply) << e.request;
  // The refused requests would have replaced a with "new", changed b to "Xyz" or removed c; the
  // texts show that none of this happened.
  EXPECT_EQ(text_of(workspace, "a"), "abc");
  EXPECT_EQ(text_of(workspace, "b"), "xyz");
  EXPECT_EQ(text_of(workspace, "c"), "");
}

}  // namespace
}  // namespace hdl_engine
