// Open documents: creation and edits.
#include <gtest/gtest.h>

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
  EXPECT_EQ(doc.graph().pieces()[0].id, 1u);
}

TEST(Document, EditAppliesOrLeavesTheDocumentUntouched) {
  auto doc = Document::create("entity e is end;", lexer::Language::vhdl);
  auto delta = doc.edit(0, {source::Change{7, 8, "top"}});
  ASSERT_TRUE(delta.ok());
  EXPECT_EQ(delta.value().revision, 1u);
  EXPECT_EQ(doc.graph().text(), "entity top is end;");

  auto stale = doc.edit(0, {source::Change{0, 0, "x"}});
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error(), "Revision conflict: expected 1, received 0");
  auto beyond = doc.edit(1, {source::Change{0, 0, "-- a\n"}, source::Change{99, 99, "x"}});
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(beyond.error(), "Edit offset exceeds document");
  EXPECT_EQ(doc.revision(), 1u);
  EXPECT_EQ(doc.graph().text(), "entity top is end;");
}

}  // namespace
}  // namespace hdl_engine
