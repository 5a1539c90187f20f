// The named-object index: entries by kind and span, objects on a line, bindings, identities.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/json/writer.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/presentation/named/index.hpp"
#include "engine/syntax/parse.hpp"

namespace hdl_engine::presentation::named {
namespace {

// Checks the named index on one small VHDL design and one SystemVerilog module. A source is lexed,
// the index is built from its tokens, and the tests ask it for objects by kind and exact span, or
// by kind and an offset on a line. Spans are byte offsets found by searching the source for a
// piece of its text, so the first occurrence decides which object is meant, and changing the
// source can move a lookup to another one. The last two tests need no index: they tell generated
// identities from readable ones and turn names into identities.
const std::string kVhdl =
    "entity e is\n"
    "  port (clk : in bit);\n"
    "end entity;\n"
    "architecture rtl of e is\n"
    "  signal a, b : bit; --&id=x\n"
    "  signal c : bit; --&id=y\n"
    "  constant K : integer := 1;\n"
    "  type state_t is (IDLE, RUN);\n"
    "  signal state : state_t;\n"
    "begin\n"
    "  fsm_p : process (clk) begin\n"
    "    if rising_edge(clk) then\n"
    "      state <= IDLE;\n"
    "      case state is\n"
    "        when IDLE => state <= RUN;\n"
    "        when others => null;\n"
    "      end case;\n"
    "    end if;\n"
    "  end process;\n"
    "  y <= a and b;\n"
    "end architecture;\n";

// Spans are half-open: the end is the offset just past the piece. A piece that is not found fails
// the test without stopping it, so later checks may fail as well.
source::Span span_of(const std::string& text, const std::string& piece, std::size_t from = 0) {
  const std::size_t at = text.find(piece, from);
  EXPECT_NE(at, std::string::npos) << piece;
  return {at, at + piece.size()};
}

// The index's own order is kept, so comparing these names checks order as well as content.
std::vector<std::string> names(const std::vector<const Entry*>& entries) {
  std::vector<std::string> out;
  for (const Entry* entry : entries) out.push_back(entry->name);
  return out;
}

class NamedIndex : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so tokens must stay above index, which is built
  // from them.
  lexer::TokenList tokens = lexer::lex(kVhdl, lexer::Language::vhdl);
  Index index = Index::build(tokens.tokens(), true);
};

TEST_F(NamedIndex, EntriesInOrderWithoutRepeats) {
  EXPECT_EQ(index.text(), kVhdl);
  const std::vector<Entry>& entries = index.entries();
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const source::Span a = entries[i - 1].span, b = entries[i].span;
    // Spans go by start, then by end. Neighbours may share a span if their kinds differ, as the
    // constant K does below.
    EXPECT_TRUE(a.start < b.start || (a.start == b.start && a.end <= b.end)) << i;
    EXPECT_FALSE(a == b && entries[i - 1].kind == entries[i].kind) << i;
  }
  // The outline handed in gives the same index as a fresh parse.
  syntax::RegionCache cache;
  const model::SyntaxGraph& outline =
      syntax::parse(tokens, lexer::Language::vhdl, cache);
  const Index same = Index::from_outline(tokens.tokens(), outline, lexer::Language::vhdl);
  EXPECT_EQ(same.entries(), entries);
  EXPECT_EQ(same.text(), kVhdl);
}

TEST_F(NamedIndex, ObjectsOnALineAndTheirBinding) {
  const std::uint64_t first_reference = span_of(kVhdl, "--&id=x").start;
  EXPECT_EQ(names(index.on_line("signal", first_reference)), (std::vector<std::string>{"a", "b"}));
  const std::uint64_t a_at = span_of(kVhdl, "a, b").start;
  const source::Span a{a_at, a_at + 1};
  // In "a, b" the second name starts three bytes after the first.
  const source::Span b{a.start + 3, a.start + 4};
  for (const source::Span span : {a, b}) {
    // Two signals stand before the reference on its line, so the binding records the peers along
    // with the name that was meant.
    const std::optional<json::Value> binding = index.binding("signal", span, first_reference);
    ASSERT_TRUE(binding);
    const std::string name = span == a ? "a" : "b";
    EXPECT_EQ(json::to_string(*binding), R"({"name":")" + name + R"(","peers":["a","b"]})");
  }
  // A span that names no entry of the kind binds to null among the same peers.
  const std::optional<json::Value> stray = index.binding("signal", {a.start, b.end}, first_reference);
  ASSERT_TRUE(stray);
  EXPECT_EQ(json::to_string(*stray), R"({"name":null,"peers":["a","b"]})");

  const std::uint64_t second_reference = span_of(kVhdl, "--&id=y").start;
  const source::Span c{span_of(kVhdl, "c :").start, span_of(kVhdl, "c :").start + 1};
  EXPECT_EQ(names(index.on_line("signal", second_reference)), (std::vector<std::string>{"c"}));
  // c is the one signal on its line, so there is nothing to tell apart and no binding is given.
  EXPECT_FALSE(index.binding("signal", c, second_reference));
  // Only what ends at or before the offset counts.
  EXPECT_EQ(names(index.on_line("signal", a.end)), (std::vector<std::string>{"a"}));
  // At a.end the name is complete and counts; at a.start it has not ended yet.
  EXPECT_TRUE(index.on_line("signal", a.start).empty());
}

TEST_F(NamedIndex, PreviousLineIsNeverOnTheLine) {
  const std::uint64_t line_start = span_of(kVhdl, "  signal c").start;
  // b and the reference end on the line before.
  EXPECT_TRUE(index.on_line("signal", line_start).empty());
  EXPECT_TRUE(index.on_line("signal", line_start + 1).empty());
  // The byte before the line start is the line feed, which still belongs to the line of a and b.
  EXPECT_EQ(names(index.on_line("signal", line_start - 1)), (std::vector<std::string>{"a", "b"}));
  // Past the text, the text's last line (empty after its final line feed) is the one that counts.
  EXPECT_TRUE(index.on_line("module", kVhdl.size() + 100).empty());
  // This is the offset of the final line feed, so the line is "end architecture;". The
  // architecture starts lines above and is found here because it ends on this line.
  EXPECT_EQ(names(index.on_line("module", kVhdl.size() - 1)),
            (std::vector<std::string>{"e (rtl)"}));
}

TEST_F(NamedIndex, ConstantsStatesAndTransitions) {
  const source::Span k = span_of(kVhdl, "K");
  // The constant K has two entries with one span, one as a state and one as a signal.
  const Entry* state = index.target("state", k);
  const Entry* signal = index.target("signal", k);
  ASSERT_TRUE(state && signal);
  EXPECT_EQ(state->name, signal->name);
  // Comparing the pointers compares places in the index, which has a meaning only while both point
  // into one array.
  EXPECT_LT(state, signal);  // "state" first
  // One byte more finds nothing: both ends of the span must match.
  EXPECT_EQ(index.target("state", {k.start, k.end + 1}), nullptr);

  const Entry* run = index.target("transition", span_of(kVhdl, "state <= RUN"));
  const Entry* reset = index.target("transition", span_of(kVhdl, "state <= IDLE"));
  ASSERT_TRUE(run && reset);
  // The assignment stands in the case branch for IDLE, so that is the state it leaves.
  EXPECT_EQ(run->name, "IDLE_to_RUN");
  // Outside the case no state to leave is known, and the signal's name takes its place.
  EXPECT_EQ(reset->name, "state_to_IDLE");

  int regions = 0;
  for (const Entry& entry : index.entries()) {
    if (entry.kind != "region") continue;
    ++regions;
    const Entry* fsm = index.target("fsm", entry.span);
    ASSERT_TRUE(fsm) << entry.name;
    EXPECT_EQ(fsm->name, entry.name);
  }
  // The process and the concurrent assignment to y.
  EXPECT_EQ(regions, 2);
  const Entry* process = index.target("region", span_of(kVhdl, "process (clk) begin"));
  EXPECT_EQ(process, nullptr);  // the region spans the whole process, not its first line
}

TEST(NamedIndexSv, RegionsTakeTheirDescriptiveNames) {
  const std::string text =
      "module m(input logic clk);\n"
      "  logic a, b; //&id=x\n"
      "  always_ff @(posedge clk) a <= b;\n"
      "endmodule\n";
  const lexer::TokenList tokens = lexer::lex(text, lexer::Language::sv);
  const Index index = Index::build(tokens.tokens(), false);
  const std::uint64_t reference = span_of(text, "//&id=x").start;
  EXPECT_EQ(names(index.on_line("signal", reference)), (std::vector<std::string>{"a", "b"}));
  const source::Span region = span_of(text, "always_ff @(posedge clk) a <= b;");
  for (const char* kind : {"region", "fsm"}) {
    const Entry* entry = index.target(kind, region);
    ASSERT_TRUE(entry) << kind;
    EXPECT_EQ(entry->name, "a_register") << kind;
  }
  const Entry* transition = index.target("transition", span_of(text, "a <= b"));
  ASSERT_TRUE(transition);
  EXPECT_EQ(transition->name, "a_to_b");
  // The module ends at "endmodule", so the final line feed is left out of the span.
  const Entry* unit = index.target("module", span_of(text, text.substr(0, text.size() - 1)));
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->name, "m");
}

TEST(NamedIdentities, Opaque) {
  struct Case {
    std::string identity;
    bool generated;
  };
  const std::string hex32 = "0123456789abcdefABCDEF0123456789";
  const std::string uuid = "123e4567-e89b-12d3-a456-426614174000";
  // Hyphens may group the 32 hex digits differently from a UUID, as in the third row. After
  // "layout-", 24 characters are enough where 23 are not. "g" with 31 digits falls one short, an
  // underscore inside the UUID breaks it, and a non-ASCII letter in front gives false where an "x"
  // does not.
  const std::vector<Case> cases = {
      {hex32, true},
      {"01234567-89ab-cdef-ABCD-EF0123456789", true},
      {"0123-4567-89ab-cdef-ABCD-EF01-2345-6789", true},
      {"state-" + hex32, true},
      {"layout_" + uuid, true},
      {"x" + uuid, true},
      {uuid, true},
      {"layout-" + std::string(23, 'a'), false},
      {"layout-" + std::string(24, 'a'), true},
      {std::string(23, 'f'), false},
      {"state_machine_1", false},
      {"g" + hex32.substr(1), false},
      {"layout_123e4567-e89b-12d3-a456_426614174000", false},
      {"\xc3\xa9" + uuid, false},
  };
  for (const Case& c : cases) EXPECT_EQ(opaque(c.identity), c.generated) << c.identity;
}

TEST(NamedIdentities, Readable) {
  struct Case {
    std::string name;
    std::string identity;
  };
  // 67 + 1 + 32 makes 100 bytes. The cut at 68 leaves the underscore last and it stays, so
  // underscores at the ends are trimmed before the cut, not after it.
  const std::string hundred = std::string(67, 'a') + "_" + std::string(32, 'b');
  // A run of unusable bytes becomes one underscore: the space and "#" of the first name, or the
  // two bytes of the accented letter and the space after it. A name with nothing usable becomes
  // "layout".
  const std::vector<Case> cases = {
      {"State Machine #1", "State_Machine_1"},
      {"  __a-b.c__ ", "a-b.c"},
      {"#!? ", "layout"},
      {"", "layout"},
      {"caf\xc3\xa9 bar", "caf_bar"},
      {std::string(100, 'x'), std::string(68, 'x')},
      {hundred, std::string(67, 'a') + "_"},
  };
  for (const Case& c : cases) EXPECT_EQ(readable(c.name), c.identity) << c.name;
}

}  // namespace
}  // namespace hdl_engine::presentation::named
