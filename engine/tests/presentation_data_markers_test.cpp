// The begin and end comments that surround HDL with a record: their texts and a read back.
#include <gtest/gtest.h>

#include <string>

#include "engine/json/reader.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/presentation/annotation.hpp"
#include "engine/presentation/data/markers.hpp"

namespace hdl_engine::presentation::data {
namespace {

using lexer::Language;

TEST(MarkerComments, TextsPerLanguage) {
  const json::Value record =
      json::parse(R"({"views":{},"version":1,"target":"transition","id":"t1","note":"a*/b"})")
          .value();
  EXPECT_EQ(begin_comment(record, true),
            R"(-- @vorlen.begin {"id":"t1","note":"a*\u002fb","target":"transition","version":1,"views":{}})");
  EXPECT_EQ(begin_comment(record, false),
            R"(/* @vorlen.begin {"id":"t1","note":"a*\u002fb","target":"transition","version":1,"views":{}} */)");
  EXPECT_EQ(begin_comment_with_header("b1 block", true), "-- @vorlen.begin b1 block");
  EXPECT_EQ(begin_comment_with_header("b1 block", false), "/* @vorlen.begin b1 block */");
  EXPECT_EQ(end_comment("t1", true), "-- @vorlen.end t1");
  EXPECT_EQ(end_comment("t1", false), "/* @vorlen.end t1 */");
}

// A pair written around a statement reads back as one block with the record unchanged, even
// when the record holds the end of a block comment.
TEST(MarkerComments, PairReadsBack) {
  const json::Value record = json::parse(
      R"({"id":"t1","note":"x*/y","target":"transition","version":1,"views":{}})").value();
  struct Case {
    Language language;
    std::string before, statement, after;
  };
  const Case cases[] = {
      {Language::sv, "module m; always_comb begin\n", "n = A;", "\nend endmodule\n"},
      {Language::vhdl, "architecture a of e is begin process begin\n", "n <= A;",
       "\nend process; end;\n"},
  };
  for (const Case& c : cases) {
    const bool vhdl = c.language == Language::vhdl;
    const std::string text = c.before + begin_comment(record, vhdl) + "\n" + c.statement + "\n" +
                             end_comment("t1", vhdl) + "\n" + c.after;
    const lexer::TokenList tokens = lexer::lex(text, c.language);
    const Metadata read = annotations_with_spans(tokens.tokens());
    ASSERT_TRUE(read.diagnostics.empty()) << text << read.diagnostics.front().message;
    ASSERT_EQ(read.annotations.size(), 1u) << text;
    EXPECT_EQ(read.annotations[0].record, record);
    const source::Span target = read.annotations[0].target;
    EXPECT_EQ(text.substr(target.start, target.end - target.start), c.statement);
  }
}

}  // namespace
}  // namespace hdl_engine::presentation::data
