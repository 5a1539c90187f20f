// Counter recognition on resolved sources, its text helpers and the counter's JSON form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/analysis/resolve.hpp"
#include "engine/json/writer.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/recognition/counters.hpp"
#include "engine/syntax/parse.hpp"

namespace hdl_engine::recognition {
namespace {

using lexer::Language;

// Runs the whole chain on one source text: lex, parse, resolve, then search the resolved graph for
// counters. The token list, region cache and semantic cache are fresh named locals on each call,
// so one text cannot influence the next, and they live until counters has returned. The same
// language value goes to every stage.
std::vector<Counter> recognised(const std::string& text, Language language = Language::sv) {
  const lexer::TokenList tokens = lexer::lex(text, language);
  syntax::RegionCache regions;
  analysis::SemanticCache semantics;
  const analysis::Resolved r = analysis::resolve(
      syntax::parse(tokens, language, regions), language, semantics);
  return counters(r.graph, language);
}

// The variants below edit this text by searching for short pieces, and the first match is the one
// replaced. A change here must keep those pieces present and their first occurrence the intended
// one: "if (rst)" has to be the reset test, and "c (" the module header.
const std::string kCounter =
    "module c (input logic clk, rst, en, output logic [7:0] q);\n"
    "  always_ff @(posedge clk, posedge rst)\n"
    "    if (rst) q <= 8'h00; else if (en) q <= #1 q + 1'b1;\n"
    "endmodule\n";

// The example (or another text) with one piece replaced.
std::string with(const std::string& from, const std::string& to, std::string text = kCounter) {
  // The text parameter is a copy, so kCounter stays intact, and passing the result of another call
  // chains two replacements.
  const std::size_t at = text.find(from);
  // A fatal assertion cannot be used in a function that returns a value. If the piece is missing,
  // this reports it, and the replace below then throws std::out_of_range because npos lies beyond
  // the end of the text.
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(RecognitionCounters, TheExampleAndItsJson) {
  const std::vector<Counter> found = recognised(kCounter);
  // Fatal, because found[0] on an empty vector would be undefined.
  ASSERT_EQ(found.size(), 1u);
  const Counter& c = found[0];
  EXPECT_EQ(c.module, "c");
  EXPECT_EQ(c.clock, "clk");
  EXPECT_EQ(c.reset, "rst");
  EXPECT_EQ(c.enable, "en");
  EXPECT_EQ(c.output, "q");
  EXPECT_EQ(c.width, "7:0");
  EXPECT_EQ(c.delay, "1");
  // The span begins at the always_ff keyword, not at the module header.
  const std::size_t start = kCounter.find("always_ff");
  EXPECT_EQ(c.span.start, start);
  // The comparison is exact, so it fixes the alphabetical key order and the absence of whitespace.
  // The region id and the span end are taken from the counter itself, so for these two only their
  // place and form in the JSON are checked.
  EXPECT_EQ(json::to_string(c.to_value()),
            "{\"clock\":\"clk\",\"delay\":\"1\",\"enable\":\"en\",\"module\":\"c\",\"output\":"
            "\"q\",\"region_id\":" +
                std::to_string(c.region_id) +
                ",\"reset\":\"rst\",\"span\":{\"end\":" + std::to_string(c.span.end) +
                ",\"start\":" + std::to_string(start) + "},\"width\":\"7:0\"}");

  // Enable, width and delay are written as null when absent, never left out.
  const std::vector<Counter> bare = recognised(
      "module c (input logic clk, rst, output logic q);\n"
      "always @(posedge clk or posedge rst) if (rst) q <= 0; else q <= q + 1;\n"
      "endmodule\n");
  ASSERT_EQ(bare.size(), 1u);
  const json::Value v = Counter::list_to_value(bare);
  const json::Value& object = v.as_array().at(0);
  // Nine keys, the same number as in the full example: a missing value does not shorten the
  // object.
  EXPECT_EQ(object.as_object().size(), 9u);
  for (const char* key : {"enable", "width", "delay"}) {
    ASSERT_NE(object.find(key), nullptr) << key;
    EXPECT_TRUE(object.find(key)->is_null()) << key;
  }
}

struct Variant {
  const char* name;
  std::string text;
  bool counter;
  // Left null when no delay is expected. Rows that expect no counter never have it read.
  const char* delay = nullptr;
};

TEST(RecognitionCounters, Variants) {
  // Most rows change one piece of the example. The named delay row nests two calls: the inner one
  // turns #1 into #D, the outer one adds the parameter that declares D. The expected delay is the
  // bare value, so #(2) gives "2".
  const Variant variants[] = {
      {"parenthesised delay", with("#1", "#(2)"), true, "2"},
      {"delay with a unit", with("#1", "#1ns"), false},
      {"named delay", with("c (", "c #(parameter D = 1) (", with("#1", "#D")), true, "D"},
      {"no delay", with("#1 ", ""), true},
      {"no enable", with("else if (en)", "else"), true, "1"},
      {"reset 'b0", with("8'h00", "'b0"), true, "1"},
      {"reset 4'd0", with("8'h00", "4'd0"), true, "1"},
      {"reset +0", with("8'h00", "+0"), true, "1"},
      {"reset 0_0", with("8'h00", "0_0"), true, "1"},
      {"reset 'x", with("8'h00", "'x"), false},
      {"reset 4'bx0", with("8'h00", "4'bx0"), false},
      {"reset -0", with("8'h00", "-0"), false},
      {"unsized '1 increment", with("1'b1", "'1"), false},
      {"decimal increment", with("1'b1", "1"), true, "1"},
      // Increments and resets as cores write them: unsized and sized based literals, a fill,
      // blocks around the branches.
      {"increment 'd1", with("1'b1", "'d1"), true, "1"},
      {"increment 8'd1", with("1'b1", "8'd1"), true, "1"},
      {"increment 8'sh01", with("1'b1", "8'sh01"), true, "1"},
      {"reset '0, blocks", with("if (rst) q <= 8'h00; else if (en) q <= #1 q + 1'b1;",
                                "begin\n      if (rst) begin\n        q <= '0;\n      end else "
                                "if (en) begin\n        q <= q + 'd1;\n      end\n    end"),
       true},
      {"increment by two", with("1'b1", "2"), false},
      {"negedge clock", with("posedge clk", "negedge clk"), false},
      {"reset first", with("posedge clk, posedge rst", "posedge rst, posedge clk"), false},
      {"third signal", with("posedge rst)", "posedge rst, posedge en)"), false},
      {"reset compared", with("if (rst)", "if (rst == 1)"), false},
      {"active-low reset test", with("if (rst)", "if (!rst)"), false},
      {"blocking increment", with("q <= #1", "q = #1"), false},
      {"register written elsewhere", with("endmodule", "assign q = 0;\nendmodule"), false},
      {"wide clock", with("input logic clk, rst", "input logic [1:0] clk, input logic rst"), false},
      {"unresolved name in the module", with("endmodule", "assign z = ghost;\nendmodule"), false},
      {"incomplete module", with("endmodule\n", ""), false},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    const std::vector<Counter> found = recognised(v.text);
    // Fatal, so the first row with a wrong count ends the test and later rows do not run. The
    // trace and the printed text identify that row.
    ASSERT_EQ(found.size(), v.counter ? 1u : 0u) << v.text;
    if (v.counter) {
      // The null case is mapped to nullopt explicitly, since building a std::string from a null
      // pointer is undefined.
      EXPECT_EQ(found[0].delay, v.delay ? std::optional<std::string>(v.delay) : std::nullopt);
    }
  }
  // A clock or enable declared only as a constant.
  EXPECT_TRUE(recognised("module c #(parameter en = 1) (input logic clk, rst, output logic q);\n"
                         "always @(posedge clk or posedge rst) if (rst) q <= 0;"
                         " else if (en) q <= q + 1;\nendmodule\n")
                  .empty());
  EXPECT_TRUE(recognised("entity c is port (clk : in bit); end c;\n", Language::vhdl).empty());
}

TEST(RecognitionCounters, TextHelpers) {
  for (const char* yes : {"clk", "q_1", "Clk"}) EXPECT_TRUE(identifier(yes)) << yes;
  for (const char* no : {"", "a b", " clk", "$display", "\\esc ", "1", "a+"})
    EXPECT_FALSE(identifier(no)) << no;
  // Spaces and the comment vanish, and punctuation splits off even without a space beside it, as
  // in ",posedge".
  EXPECT_EQ(words("@( posedge clk /* c */ ,posedge rst)"),
            (std::vector<std::string>{"@", "(", "posedge", "clk", ",", "posedge", "rst", ")"}));

  // Each row asks whether the text denotes exactly the given value. Underscores are skipped and a
  // sign letter is accepted, so 8'sd1_0 is 10, and 'o17 is 1 * 8 + 7 = 15. The fill '1 is not the
  // number one. 18446744073709551616 is 2^64, which would wrap to 0 in 64 bits, so its row proves
  // that overflow is refused rather than wrapped.
  const struct {
    const char* text;
    std::uint64_t value;
    bool matches;
  } literals[] = {
      {"0", 0, true},
      {"+0", 0, true},
      {"'0", 0, true},
      {"'0", 1, false},
      {"8'HFF", 255, true},
      {"8'sd1_0", 10, true},
      {"'o17", 15, true},
      {"'b+1", 1, true},
      {"'1", 1, false},
      {"'d", 0, false},
      {"'h1g", 1, false},
      {"'b2", 2, false},
      {"1'bz", 0, false},
      {"4'b?", 0, false},
      {"+", 0, false},
      {"-1", 1, false},
      {"", 0, false},
      {"18446744073709551616", 0, false},
      {"18446744073709551615", UINT64_MAX, true},
      {"'q1", 1, false},
  };
  for (const auto& l : literals) EXPECT_EQ(literal(l.text, l.value), l.matches) << l.text;

  // A plain number up to 2^64 - 1 or a name passes. "(2)" fails here although the #(2) variant
  // reports a delay of 2, so this helper expects the value without its parentheses.
  for (const char* yes : {"1", "+1_000", "D", "18446744073709551615"})
    EXPECT_TRUE(delay_value(yes)) << yes;
  for (const char* no : {"", "+", "1ns", "1.5", "-1", "18446744073709551616", "(2)"})
    EXPECT_FALSE(delay_value(no)) << no;
}

}  // namespace
}  // namespace hdl_engine::recognition
