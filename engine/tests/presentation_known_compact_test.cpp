// The memos of a document's last compaction and of its last metadata read: a text the first
// calls compact compacts to nothing, a keystroke inside a process of a compact text is known
// without compacting, and the metadata moved from the last read is what a fresh read finds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document/document.hpp"
#include "engine/presentation/data/compact/known_compact.hpp"
#include "engine/presentation/reconcile/prepare.hpp"
#include "engine/tests/applied_edits.hpp"

namespace hdl_engine::presentation::data::compact {
namespace {

using hdl_test::applied;

const std::string kCore = R"(module core(input logic clk, rst, go, output logic [3:0] q);
  typedef enum logic [1:0] {IDLE, RUN, DONE} st_t;
  st_t state;
  logic [3:0] count;
  always_ff @(posedge clk) begin
    if (rst) count <= '0;
    else count <= count + 1;
  end
  always_ff @(posedge clk)
    if (rst) state <= IDLE;
    else unique case (state)
      IDLE: if (go) state <= RUN;
      RUN: state <= DONE;
      default: state <= IDLE;
    endcase
  logic ready, valid /*&id=sig_valid*/;
  assign q = count;
endmodule
/* @vorlen.data
sig_valid = signal(40,20)
*/
)";

Derived derived(const Document& document) {
  return {document.tokens(), document.parsed_syntax(), document.metadata(), document.data_records()};
}

struct Step {
  const char* find;
  const char* replace;
  bool known;  // whether the memo knows the result
};

TEST(KnownCompact, KnowsKeystrokesInsideProcessesAndNothingElse) {
  // The text as the page's first tidying leaves it: every state with its record.
  Document first = Document::create(kCore, lexer::Language::sv);
  ASSERT_TRUE(first.finish().ok());
  auto edits = reconcile::prepare(derived(first), first.views(), false);
  ASSERT_TRUE(edits.ok()) << edits.error();
  const std::string compact = applied(kCore, edits.value());
  ASSERT_NE(compact.find("//&id=core_state.IDLE"), std::string::npos) << compact;

  const Step steps[] = {
      {"count <= count + 1", "count <=  count + 1", true},
      {"count <=  count + 1", "countx <= count + 1", true},
      {"RUN: state <= DONE", "RUN: state <= IDLE", true},
      // The state machine's records are on the typedef's line; its process is free.
      {"default: state <= IDLE", "default: state <= RUN", true},
      // A declaration outside every process: the unit is the zone, and it holds records.
      {"logic [3:0] count;", "logic [4:0] count;", false},
      // The process's end taken away: what follows reads otherwise.
      {"    else countx <= count + 1;\n  end\n", "    else countx <= count + 1;\n", false},
      {"    else countx <= count + 1;\n", "    else countx <= count + 1;\n  end\n", false},
      // On the records' own line.
      {"logic ready, valid", "logic ready,  valid", false},
      {"logic ready,  valid", "logic ready, valid", false},
      {"if (rst) count <= '0;", "if (rst) count <= '1;", true},
      // A comment typed in a process is no metadata; one that looks like it is not known.
      {"if (rst) count <= '1;", "if (rst) count <= '1; // reset", true},
      // The process ended early: what follows it reads otherwise, though nothing of it has
      // a record.
      {"; // reset\n", "; // reset\n  end\n", false},
      // Ended where it did before, from a text read as compact: the lines it takes back hold
      // nothing named.
      {"; // reset\n  end\n", "; // reset\n", true},
      {"// reset", "//&id=sig_valid", false},
  };
  Document document = Document::create(compact, lexer::Language::sv);
  ASSERT_TRUE(document.finish().ok());
  KnownCompact known;
  auto whole = normalize(derived(document), false, {});
  ASSERT_TRUE(whole.ok() && whole.value().empty());
  known.remember(derived(document), false, true);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.replace);
    const std::string text = document.graph().text();
    const std::size_t at = text.find(step.find);
    ASSERT_NE(at, std::string::npos);
    const std::string find = step.find;
    // A copy of the document shares its metadata read: moving the original's leaves the
    // copy's as it was.
    const Document copy = document;
    const Metadata read_before = copy.metadata();
    ASSERT_TRUE(document.edit(document.revision(), {{at, at + find.size(), step.replace}}).ok());
    ASSERT_TRUE(document.finish().ok());
    document.metadata();
    EXPECT_TRUE(copy.metadata() == read_before);
    // The document's metadata, moved from its last read when the keystroke allows, is a fresh
    // document's.
    Document scratch = Document::create(document.graph().text(), lexer::Language::sv);
    ASSERT_TRUE(scratch.finish().ok());
    EXPECT_TRUE(document.metadata() == scratch.metadata());
    ASSERT_TRUE(document.data_records() && scratch.data_records());
    EXPECT_TRUE(*document.data_records() == *scratch.data_records());
    auto fresh = normalize(derived(document), false, {});
    const bool is_compact = fresh.ok() && fresh.value().empty();
    const bool hit = known.advance(derived(document), false);
    EXPECT_EQ(hit, step.known);
    if (hit) {
      EXPECT_TRUE(is_compact);
    } else {
      known.remember(derived(document), false, is_compact);
    }
  }
}

}  // namespace
}  // namespace hdl_engine::presentation::data::compact
