// Compaction of diagram metadata: the data block, references, markers, line endings, refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/lexer/lexer.hpp"
#include "engine/presentation/data/compact/normalize.hpp"
#include "engine/tests/applied_edits.hpp"

namespace hdl_engine::presentation::data::compact {
namespace {

using hdl_test::applied;

// The compacted text, after checking that compacting it again answers no edits, and that
// compacting from the text's tokens answers the same edits.
std::string compacted(const std::string& text, bool vhdl, std::vector<SourceEdit> edits = {}) {
  auto from_tokens = normalize(lexer::lex(text, vhdl ? lexer::Language::vhdl : lexer::Language::sv),
                               vhdl, edits);
  auto first = normalize(text, vhdl, std::move(edits));
  EXPECT_TRUE(first.ok()) << (first.ok() ? "" : first.error());
  if (!first.ok()) return {};
  EXPECT_TRUE(from_tokens.ok() && from_tokens.value() == first.value());
  const std::string out = applied(text, first.value());
  auto again = normalize(out, vhdl, {});
  EXPECT_TRUE(again.ok()) << (again.ok() ? "" : again.error());
  if (again.ok()) {
    EXPECT_TRUE(again.value().empty()) << out << applied(out, again.value());
  }
  return out;
}

std::string failure(const std::string& text, bool vhdl, std::vector<SourceEdit> edits = {}) {
  auto result = normalize(text, vhdl, std::move(edits));
  return result.ok() ? "(no failure)" : result.error();
}

TEST(CompactNormalize, ReferenceAndDataBlock) {
  const std::string text =
      "module m;\n"
      "  logic a; //&id=sig_a\n"
      "endmodule\n"
      "/* @vorlen.data\n"
      "sig_a = signal(10.4,20)\n"
      "*/\n";
  EXPECT_EQ(compacted(text, false),
            "module m;\n"
            "  logic a; //&id=sig_a\n"
            "endmodule\n"
            "/* @vorlen.data\n"
            "sig_a = signal(10,20)\n"
            "*/\n");
}

TEST(CompactNormalize, NoMetadataAnswersTheEditsAsGiven) {
  const std::string text = "module m; logic a; endmodule\n";
  const std::vector<SourceEdit> edits = {{{10, 18}, "logic b;"}};
  auto result = normalize(text, false, edits);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), edits);
}

TEST(CompactNormalize, LineEndings) {
  const std::string text =
      "module m;\r\n  logic a; //&id=sig_a\r\nendmodule\r\n"
      "/* @vorlen.data\r\nsig_a = signal(1,2)\r\n*/\r\n";
  const std::vector<SourceEdit> none;
  EXPECT_TRUE(normalize(text, false, none).value().empty());
  // The written block ends with the text's own line ending.
  const std::string open =
      "module m;\r\n  logic a; //&id=sig_a\r\nendmodule\r\n/* @vorlen.data\r\nsig_a = signal(1,2)\r\n*/";
  EXPECT_EQ(compacted(open, false),
            "module m;\r\n  logic a; //&id=sig_a\r\nendmodule\r\n"
            "/* @vorlen.data\r\nsig_a = signal(1,2)\r\n*/\r\n");
  // A missing final line break comes before the block.
  EXPECT_EQ(compacted("module m;\n  logic a; //&id=sig_a\nendmodule /* @vorlen.data\n"
                      "sig_a = signal(1,2)\n*/",
                      false),
            "module m;\n  logic a; //&id=sig_a\nendmodule \n/* @vorlen.data\nsig_a = signal(1,2)\n*/\n");
}

const std::string kJsonBegin =
    "/* @vorlen.begin {\"id\":\"sig_a\",\"target\":\"signal\",\"version\":1,"
    "\"views\":{\"structure\":{\"x\":1,\"y\":2}}} */";

// Markers written into lines that an edit brought with other line breaks than the rest of the
// text end as those lines do: a lone CR written before the edit's LF would pair with it.
TEST(CompactNormalize, MarkersEndAsTheLineTheyAreWrittenInto) {
  const std::string text =
      "entity e is end;\rarchitecture r of e is\r"
      "  -- @vorlen.begin {\"id\":\"sig_a\",\"target\":\"signal\",\"version\":1,"
      "\"views\":{\"structure\":{\"x\":1,\"y\":2}}}\r  signal a : bit;\r  -- @vorlen.end sig_a\r"
      "begin\rend;\r";
  const std::uint64_t at = text.find("bit;") + 4;
  EXPECT_EQ(compacted(text, true, {{{at, at}, "\n"}}),
            "entity e is end;\rarchitecture r of e is\r  -- @vorlen.begin sig_a signal\n"
            "  signal a : bit;\n-- @vorlen.end sig_a\n\nbegin\rend;\r"
            "-- @vorlen.data\r-- sig_a = signal(1,2)\r-- @vorlen.enddata\r");
}

TEST(CompactNormalize, JsonBlockAroundANameBecomesAReference) {
  const std::string text = "module m;\n  logic\n  " + kJsonBegin +
                           "\n  a\n  /* @vorlen.end sig_a */\n  ;\nendmodule\n";
  EXPECT_EQ(compacted(text, false),
            "module m;\n  logic\n  a //&id=sig_a\n  ;\nendmodule\n"
            "/* @vorlen.data\nsig_a = signal(1,2)\n*/\n");
}

TEST(CompactNormalize, BlockAroundMoreThanANameKeepsMarkers) {
  const std::string text =
      "module m;\n  " + kJsonBegin + "\n  logic a;\n  /* @vorlen.end sig_a */\nendmodule\n";
  EXPECT_EQ(compacted(text, false),
            "module m;\n  /* @vorlen.begin sig_a signal */\n  logic a;\n/* @vorlen.end sig_a */\n"
            "endmodule\n/* @vorlen.data\nsig_a = signal(1,2)\n*/\n");
}

TEST(CompactNormalize, VhdlMarkersAndDataBlock) {
  const std::string text =
      "entity e is end;\narchitecture r of e is\n"
      "  -- @vorlen.begin {\"id\":\"sig_a\",\"target\":\"signal\",\"version\":1,"
      "\"views\":{\"structure\":{\"x\":1.5,\"y\":2}}}\n"
      "  signal a : bit;\n  -- @vorlen.end sig_a\nbegin\nend;\n";
  EXPECT_EQ(compacted(text, true),
            "entity e is end;\narchitecture r of e is\n  -- @vorlen.begin sig_a signal\n"
            "  signal a : bit;\n-- @vorlen.end sig_a\nbegin\nend;\n"
            "-- @vorlen.data\n-- sig_a = signal(2,2)\n-- @vorlen.enddata\n");
}

TEST(CompactNormalize, ARangeKeepsItsMarkers) {
  const std::string text =
      "module m;\n  logic\n  /* @vorlen.begin {\"annotation\":\"range\",\"id\":\"sig_a\","
      "\"target\":\"signal\",\"version\":1,\"views\":{}} */\n  a\n  /* @vorlen.end sig_a */\n"
      "  ;\nendmodule\n";
  EXPECT_EQ(compacted(text, false),
            "module m;\n  logic\n  /* @vorlen.begin sig_a signal */\n  a\n/* @vorlen.end sig_a */\n"
            "  ;\nendmodule\n/* @vorlen.data\nsig_a = signal(_) with {\"annotation\":\"range\"}\n*/\n");
}

TEST(CompactNormalize, LayoutsRoundedByViewKey) {
  const std::string text =
      "module m;\n  logic\n  /* @vorlen.begin {\"id\":\"s\",\"target\":\"signal\",\"version\":1,"
      "\"views\":{\"structure\":{\"x\":10.4},\"fsm:k\":{\"x\":10.44},\"symbol\":{\"x\":10.44}}} */\n"
      "  a\n  /* @vorlen.end s */\n;\nendmodule\n";
  EXPECT_EQ(compacted(text, false),
            "module m;\n  logic\n  a //&id=s\n;\nendmodule\n/* @vorlen.data\n"
            "s = signal(10) with {\"views\":{\"fsm:k\":{\"x\":10.4},\"symbol\":{\"x\":10.44}}}\n*/\n");
}

TEST(CompactNormalize, GeneratedIdentitiesTakeTheirObjectsNames) {
  const std::string generated = "0123456789abcdef0123456789abcdef";
  const std::string text = "module m;\n  logic count; //&id=" + generated +
                           "\nendmodule\n/* @vorlen.data\n" + generated +
                           " = signal(10.4,20.5)\n*/\n";
  auto result = normalize_with_names(text, false, {});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value().renames, (RenameMap{{generated, "count"}}));
  EXPECT_EQ(compacted(text, false),
            "module m;\n  logic count; //&id=count\nendmodule\n/* @vorlen.data\n"
            "count = signal(10,21)\n*/\n");
}

TEST(CompactNormalize, ACommentAfterTheObjectTakesABlockReferenceThere) {
  const std::string text =
      "module m;\r\n  logic a; /* note */ //&id=sig_a\r\nendmodule\r\n"
      "/* @vorlen.data\r\nsig_a = signal(1,2)\r\n*/\r\n";
  EXPECT_EQ(compacted(text, false),
            "module m;\r\n  logic a/*&id=sig_a*/; /* note */\r\nendmodule\r\n"
            "/* @vorlen.data\r\nsig_a = signal(1,2)\r\n*/\r\n");
}

// A comment after the declaration crowds its line: VHDL has no comment that can stand between
// the object and the rest of its line, so the object keeps word markers.
TEST(CompactNormalize, VhdlCrowdedLineKeepsMarkers) {
  const std::string text =
      "entity e is end;\narchitecture r of e is\n  signal\n"
      "  -- @vorlen.begin {\"id\":\"sig_a\",\"target\":\"signal\",\"version\":1,\"views\":{}}\n"
      "  a\n  -- @vorlen.end sig_a\n  : bit; -- note\nbegin\nend;\n";
  EXPECT_EQ(compacted(text, true),
            "entity e is end;\narchitecture r of e is\n  signal\n  -- @vorlen.begin sig_a signal\n"
            "  a\n-- @vorlen.end sig_a\n  : bit; -- note\nbegin\nend;\n"
            "-- @vorlen.data\n-- sig_a = signal(_)\n-- @vorlen.enddata\n");
}

// Two objects on one line share one reference, ordered by position rather than by identity.
TEST(CompactNormalize, ObjectsOnOneLineShareAReference) {
  const std::string text =
      "module m;\n  logic a/*&id=z_a*/, b/*&id=a_b*/;\nendmodule\n"
      "/* @vorlen.data\na_b = signal(1,2)\nz_a = signal(3,4)\n*/\n";
  EXPECT_EQ(compacted(text, false),
            "module m;\n  logic a, b; //&id=z_a,a_b\nendmodule\n/* @vorlen.data\n"
            "a_b = signal(1,2) with {\"bind\":{\"name\":\"b\",\"peers\":[\"a\",\"b\"]}}\n"
            "z_a = signal(3,4) with {\"bind\":{\"name\":\"a\",\"peers\":[\"a\",\"b\"]}}\n*/\n");
  // The peers are named in the order the objects stand on the line, not by name.
  const std::string reversed =
      "module m;\n  logic z/*&id=s_z*/, a/*&id=s_a*/;\nendmodule\n"
      "/* @vorlen.data\ns_a = signal(1,2)\ns_z = signal(3,4)\n*/\n";
  EXPECT_EQ(compacted(reversed, false),
            "module m;\n  logic z, a; //&id=s_z,s_a\nendmodule\n/* @vorlen.data\n"
            "s_a = signal(1,2) with {\"bind\":{\"name\":\"a\",\"peers\":[\"z\",\"a\"]}}\n"
            "s_z = signal(3,4) with {\"bind\":{\"name\":\"z\",\"peers\":[\"z\",\"a\"]}}\n*/\n");
}

// Markers written later on an object's line break that line: a line reference at its end
// would follow the marked object, and the first object takes a reference of its own (VHDL,
// having none that can stand inside a line, markers).
TEST(CompactNormalize, MarkersLaterOnTheLineKeepTheReferenceWithItsObject) {
  const std::string sv =
      "module m;\n  logic a/*&id=sig_a*/; /* @vorlen.begin {\"id\":\"sig_b\",\"target\":\"signal\","
      "\"version\":1,\"views\":{}} */ logic b;/* @vorlen.end sig_b */\nendmodule\n"
      "/* @vorlen.data\nsig_a = signal(1,2)\n*/\n";
  EXPECT_EQ(compacted(sv, false),
            "module m;\n  logic a/*&id=sig_a*/;  /* @vorlen.begin sig_b signal */\nlogic b;\n"
            "/* @vorlen.end sig_b */\nendmodule\n"
            "/* @vorlen.data\nsig_a = signal(1,2)\nsig_b = signal(_)\n*/\n");
  // A deleted line brings the next declaration, kept in markers, onto the object's line.
  const std::string vhdl =
      "entity e is end;\narchitecture r of e is\n  signal\n"
      "  -- @vorlen.begin {\"id\":\"sig_a\",\"target\":\"signal\",\"version\":1,\"views\":{}}\n"
      "  a\n  -- @vorlen.end sig_a\n  : bit;\n"
      "  -- @vorlen.begin {\"id\":\"sig_b\",\"target\":\"signal\",\"version\":1,\"views\":{}}\n"
      "  signal b : bit;\n  -- @vorlen.end sig_b\nbegin\nend;\n";
  const std::uint64_t line = vhdl.find("  : bit;");
  EXPECT_EQ(compacted(vhdl, true, {{{line, line + 9}, ""}}),
            "entity e is end;\narchitecture r of e is\n  signal\n  -- @vorlen.begin sig_a signal\n"
            "  a\n-- @vorlen.end sig_a\n  -- @vorlen.begin sig_b signal\nsignal b : bit;\n"
            "-- @vorlen.end sig_b\nbegin\nend;\n"
            "-- @vorlen.data\n-- sig_a = signal(_)\n-- sig_b = signal(_)\n-- @vorlen.enddata\n");
}

// The line of the object goes on inside a string: a line comment there would become string text.
TEST(CompactNormalize, ALineBreakInsideAStringCrowdsTheLine) {
  const std::string text =
      "module m;\n  logic /* @vorlen.begin {\"id\":\"sig_a\",\"target\":\"signal\",\"version\":1,"
      "\"views\":{}} */a/* @vorlen.end sig_a */; string s = \"x\\\ny\";\nendmodule\n";
  EXPECT_EQ(compacted(text, false),
            "module m;\n  logic a/*&id=sig_a*/; string s = \"x\\\ny\";\nendmodule\n"
            "/* @vorlen.data\nsig_a = signal(_)\n*/\n");
}

TEST(CompactNormalize, Refusals) {
  // An edit that turns the declaration into comment text leaves the reference without object.
  const std::string commented =
      "module m;\n  /* a */ logic a; /* b */ //&id=x\nendmodule\n/* @vorlen.data\nx = signal(1,2)\n*/\n";
  const std::uint64_t close = commented.find("*/");
  EXPECT_EQ(failure(commented, false, {{{close, close + 2}, ""}}),
            "The named diagram metadata no longer has an HDL object.");
  // Removing the begin marker with the line break after it would join two words.
  EXPECT_EQ(failure("module m;\n  logic/* @vorlen.begin {\"id\":\"sig_a\",\"target\":\"signal\","
                    "\"version\":1,\"views\":{}} */\na\n/* @vorlen.end sig_a */;\nendmodule\n",
                    false),
            "Compacting metadata would change HDL tokens. The source was not changed.");
  // A text ending in an open string would take the data block into the string.
  EXPECT_EQ(failure("module m;\n  logic /* @vorlen.begin {\"id\":\"sig_a\",\"target\":\"signal\","
                    "\"version\":1,\"views\":{}} */a/* @vorlen.end sig_a */;\nendmodule\n\"open",
                    false),
            "Compacting metadata would change HDL tokens. The source was not changed.");
  EXPECT_EQ(failure("module m;\n  /* @vorlen.begin {\"id\":\"x\",\"target\":\"signal\"} */\n"
                    "  /* c */\n  /* @vorlen.end x */\nendmodule\n",
                    false),
            "Correct the diagram metadata diagnostics before compacting the source.");
}

}  // namespace
}  // namespace hdl_engine::presentation::data::compact
