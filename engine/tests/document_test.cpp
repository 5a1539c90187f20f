// Open documents: creation and edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/document/document.hpp"

namespace hdl_engine {
namespace {

TEST(Document, StartsAtRevisionZeroStageZero) {
  auto doc = Document::create("module m; endmodule\n", lexer::Language::sv);
  EXPECT_EQ(doc.revision(), 0u);
  EXPECT_EQ(doc.stage(), 0);
  EXPECT_EQ(doc.language(), lexer::Language::sv);
  EXPECT_EQ(doc.graph().text(), "module m; endmodule\n");
  ASSERT_EQ(doc.graph().pieces().size(), 1u);
  // Piece ids start at 1, and the whole initial text is a single piece.
  EXPECT_EQ(doc.graph().pieces()[0].id, 1u);
}

TEST(Document, EditAppliesOrLeavesTheDocumentUntouched) {
  auto doc = Document::create("entity e is end;", lexer::Language::vhdl);
  // Offsets 7 to 8 are the "e" after "entity "; the end is exclusive. The edit names the revision
  // it was made for, and success raises it from 0 to 1.
  auto delta = doc.edit(0, {source::Change{7, 8, "top"}});
  ASSERT_TRUE(delta.ok());
  EXPECT_EQ(delta.value().revision, 1u);
  EXPECT_EQ(doc.graph().text(), "entity top is end;");

  // Repeats revision 0 after the document has moved to 1, so it is refused although the change
  // itself would fit.
  auto stale = doc.edit(0, {source::Change{0, 0, "x"}});
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error(), "Revision conflict: expected 1, received 0");
  // The first change is valid, but the second starts at 99 in a text of 18 characters. The edit is
  // refused as a whole: neither the comment nor a new revision remains.
  auto beyond = doc.edit(1, {source::Change{0, 0, "-- a\n"}, source::Change{99, 99, "x"}});
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(beyond.error(), "Edit offset exceeds document");
  EXPECT_EQ(doc.revision(), 1u);
  EXPECT_EQ(doc.graph().text(), "entity top is end;");
}

// A document derived without its binding index has the same outline, views and diagnostics,
// and an empty index; turned on again, the next resolution builds it.
TEST(Document, DerivesWithoutItsBindingIndexWhenAskedTo) {
  const std::string source = R"(module light (input logic clk_i, input logic rst_ni, input logic go_i);
  typedef enum logic [1:0] {RED, AMBER, GREEN} light_t;
  light_t state_q, state_d;
  always_comb begin
    state_d = state_q;
    unique case (state_q)
      RED:   if (go_i) state_d = AMBER;
      AMBER: state_d = GREEN;
      GREEN: state_d = RED;
    endcase
  end
  always_ff @(posedge clk_i or negedge rst_ni)
    if (!rst_ni) state_q <= RED;
    else state_q <= state_d;
endmodule
)";
  auto full = Document::create(source, lexer::Language::sv);
  ASSERT_TRUE(full.finish().ok());
  auto bare = Document::create(source, lexer::Language::sv);
  bare.build_bindings(false);
  ASSERT_TRUE(bare.finish().ok());
  // Makes sure the source yields declarations at all; otherwise the empty index of the other
  // document would prove nothing.
  ASSERT_FALSE(full.bindings().declarations.empty());
  EXPECT_TRUE(bare.bindings().declarations.empty());
  // Requires one fsm view, so the comparison of views below cannot pass on two empty lists.
  ASSERT_EQ(std::count_if(bare.views().begin(), bare.views().end(), [](const auto& v) { return v.kind == "fsm"; }), 1);
  EXPECT_EQ(bare.views(), full.views());
  EXPECT_EQ(bare.resolved_syntax().diagnostics, full.resolved_syntax().diagnostics);

  bare.build_bindings(true);
  // The document is already finished, so it has to go back to its parsed state for finish to
  // resolve it again and build the index.
  bare.fall_back_to_parsed();
  ASSERT_TRUE(bare.finish().ok());
  EXPECT_EQ(bare.bindings(), full.bindings());
}

}  // namespace
}  // namespace hdl_engine
