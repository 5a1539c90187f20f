// Chains of edits on designs of both shapes (many small units; one large unit, as real cores
// are): after every edit, every stage of the document carried through the chain shows the
// snapshot that a fresh document of the same text shows at that stage.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/blocked.hpp"
#include "bench/designs.hpp"
#include "bench/machines.hpp"
#include "engine/document/document.hpp"
#include "engine/tests/fresh_compare.hpp"

namespace hdl_engine {
namespace {

using hdl_bench::Dice;
using hdl_bench::Shape;
using lexer::Language;

// Texts a user might type that change how the text around them reads: unit and block ends,
// comment openers, a statement split in two, new regions and declarations.
const char* const kSnippets[] = {
    " ",        "\n",         ";",     "end ",          "endmodule\n", "begin ",
    "// ",      "-- ",        "/* ",   " */",           "(",           ")",
    "else ",    "\"",         "'",     "endcase ",      "end process;\n",
    "end if; ", "end case; ", "x_1 ",  "process (clk) begin q <= d; end process;\n",
    "assign zz = rd_q0 & wr_p0;\n",    "always_ff @(posedge clk) zz <= cfg_en_i;\n",
    "logic zz;\n",            "signal zz : std_logic;\n",      "constant ",
    "zz <= cfg_en_i;\n",      "typedef enum {A1, B1} t1;\n",   "localparam int Q = 1;\n",
    // What real cores write around names: user types, members, packages, loops, variables,
    // subprograms, aggregates and concatenations.
    "cap_t mem_q [4];\n",     "typedef struct packed { logic a; logic [3:0] b; } pair_t;\n",
    "pair_t zz;\n",           ".valid ",     "core_pkg::",     "for (int i = 0; i < 4; i++) ",
    "genvar g;\n",            "{zz, rd_q0} ", "variable tmp_v : natural := 0;\n",
    "for i in 0 to 3 loop ",  "end loop; ",  "(push => '1', others => '0')",
    "function f(x : bit) return bit is begin return x; end function;\n",
    "std_ulogic_vector(zz) ",
};

struct Chain {
  Language language;
  Shape shape;
  std::size_t bytes;
  std::uint64_t seed;
  int edits;
};

// One edit of the text: a typed snippet, a deletion of up to twenty bytes, or a line copied
// elsewhere. The text stays ASCII, so byte offsets are the UTF-16 offsets an edit names.
source::Change random_edit(const std::string& text, Dice& dice) {
  const auto size = static_cast<std::uint32_t>(text.size());
  const std::uint64_t at = dice.below(size + 1);
  switch (dice.below(4)) {
    case 0: {
      const std::uint64_t to = std::min<std::uint64_t>(size, at + 1 + dice.below(20));
      return {at, to, ""};
    }
    case 1: {
      const std::size_t line = text.rfind('\n', at);
      const std::size_t begin = line == std::string::npos ? 0 : line + 1;
      const std::size_t end = text.find('\n', begin);
      const std::string copied =
          text.substr(begin, end == std::string::npos ? std::string::npos : end - begin + 1);
      const std::uint64_t to_place = dice.below(size + 1);
      return {to_place, to_place, copied};
    }
    default:
      return {at, at, dice.pick(kSnippets)};
  }
}

void run(const Chain& chain) {
  const std::string start = hdl_bench::design(chain.language, chain.shape, chain.bytes);
  Dice dice(chain.seed);
  Document carried = Document::create(start, chain.language);
  ASSERT_TRUE(carried.finish().ok());
  for (int step = 0; step < chain.edits; ++step) {
    const std::string text = carried.graph().text();
    // Now and then the chain goes back to the start, so that edits keep meeting readable code.
    const source::Change change = step % 8 == 7 ? source::Change{0, text.size(), start}
                                                : random_edit(text, dice);
    SCOPED_TRACE("edit " + std::to_string(step) + " at " + std::to_string(change.from) + ".." +
                 std::to_string(change.to) + ": \"" + change.insert.substr(0, 60) + "\"");
    ASSERT_TRUE(carried.edit(carried.revision(), {change}).ok());
    Document fresh = Document::create(carried.graph().text(), chain.language);
    for (int stage = 1; stage <= 4; ++stage) {
      ASSERT_EQ(carried.derive(carried.revision()).value(), stage);
      ASSERT_EQ(fresh.derive(0).value(), stage);
      const std::string a = hdl_test::normalized_snapshot(carried);
      const std::string b = hdl_test::normalized_snapshot(fresh, false);
      ASSERT_TRUE(a == b) << "at stage " << stage << ", " << hdl_test::first_difference(a, b);
    }
  }
}

TEST(WorkspaceEditChains, EveryStageEqualsAFreshDocument) {
  const Chain chains[] = {
      {Language::sv, Shape::one_unit, 16 << 10, 11, 24},
      {Language::sv, Shape::one_unit, 16 << 10, 12, 24},
      {Language::vhdl, Shape::one_unit, 16 << 10, 21, 24},
      {Language::vhdl, Shape::one_unit, 16 << 10, 22, 24},
      {Language::sv, Shape::many_units, 8 << 10, 31, 16},
      {Language::vhdl, Shape::many_units, 8 << 10, 41, 16},
  };
  for (const Chain& chain : chains) {
    SCOPED_TRACE(std::string(chain.language == Language::sv ? "sv " : "vhdl ") +
                 hdl_bench::shape_name(chain.shape) + " seed " + std::to_string(chain.seed));
    run(chain);
  }
}

// Machines kept from the last projection must still learn their parent anew: the nested machine
// of machine 1 waits for machine 1's first state, and edits of machine 1 alone (its nested
// machine taken over as it was) add, keep or take away that parent. With blocks, the kept
// machine views pass through the block views and must come back each to its own place.
TEST(WorkspaceEditChains, KeptMachinesFollowTheirParentAndBlocks) {
  struct Step {
    const char* find;
    const char* replace;
  };
  const std::vector<Step> vhdl = {{"case state_1 is", "case  state_1 is"},
                                  {"case  state_1 is", "case go is"},
                                  {"case go is", "case state_1 is"},
                                  {"case sub_1 is", "case  sub_1 is"},
                                  {"case state_0 is", "case  state_0 is"}};
  const std::vector<Step> sv = {{"case (state_1)", "case ( state_1)"},
                                {"case ( state_1)", "case (go)"},
                                {"case (go)", "case (state_1)"},
                                {"case (sub_1)", "case ( sub_1)"},
                                {"case (state_0)", "case ( state_0)"}};
  for (const Language language : {Language::vhdl, Language::sv}) {
    for (const int blocks : {0, 6}) {
      SCOPED_TRACE(std::string(language == Language::sv ? "sv" : "vhdl") + " with " +
                   std::to_string(blocks) + " blocks");
      std::string text = hdl_bench::machines::design(language, Shape::one_unit, 6 << 10);
      if (blocks) text = hdl_bench::with_blocks(text, language, blocks);
      Document carried = Document::create(text, language);
      ASSERT_TRUE(carried.finish().ok());
      for (const Step& step : language == Language::sv ? sv : vhdl) {
        SCOPED_TRACE(step.replace);
        text = carried.graph().text();
        const std::size_t at = text.find(step.find);
        ASSERT_NE(at, std::string::npos);
        ASSERT_TRUE(carried
                        .edit(carried.revision(),
                              {{at, at + std::string_view(step.find).size(), step.replace}})
                        .ok());
        ASSERT_TRUE(carried.finish().ok());
        Document fresh = Document::create(carried.graph().text(), language);
        ASSERT_TRUE(fresh.finish().ok());
        const std::string a = hdl_test::normalized_snapshot(carried);
        const std::string b = hdl_test::normalized_snapshot(fresh, false);
        ASSERT_TRUE(a == b) << hdl_test::first_difference(a, b);
      }
      bool parent = false, block = false;
      for (const model::Graphic& view : carried.views()) {
        parent = parent || (view.fsm && view.fsm->parent);
        block = block || view.block;
      }
      EXPECT_TRUE(parent) << "the design has a nested machine";
      EXPECT_EQ(block, blocks != 0);
    }
  }
}

}  // namespace
}  // namespace hdl_engine
