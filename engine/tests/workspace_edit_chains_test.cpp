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
#include "engine/json/writer.hpp"
#include "engine/tests/fresh_compare.hpp"
#include "engine/workspace/workspace.hpp"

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
      // Names declared elsewhere: corrections carried per scope through edits that add,
      // remove and rename declarations.
      {Language::sv, Shape::foreign_names, 16 << 10, 13, 24},
      {Language::vhdl, Shape::foreign_names, 16 << 10, 23, 24},
      {Language::sv, Shape::many_units, 8 << 10, 31, 16},
      {Language::vhdl, Shape::many_units, 8 << 10, 41, 16},
  };
  for (const Chain& chain : chains) {
    SCOPED_TRACE(std::string(chain.language == Language::sv ? "sv " : "vhdl ") +
                 hdl_bench::shape_name(chain.shape) + " seed " + std::to_string(chain.seed));
    run(chain);
  }
}

std::string open_request(const std::string& name, const std::string& text, Language language) {
  std::string out = R"({"op":"open","document":")" + name + R"(","language":")" +
                    (language == Language::sv ? "sv" : "vhdl") + R"(","text":)";
  json::append_quoted(out, text);
  return out + "}";
}

std::string edit_request(const std::string& name, std::uint64_t revision,
                         const source::Change& change) {
  std::string out = R"({"op":"edit","document":")" + name + R"(","revision":)" +
                    std::to_string(revision) + R"(,"changes":[{"from":)" +
                    std::to_string(change.from) + R"(,"to":)" + std::to_string(change.to) +
                    R"(,"insert":)";
  json::append_quoted(out, change.insert);
  return out + "}]}";
}

// The units the edited design instantiates, in a document of their own: the filter, and a
// FIFO whose ports the large unit's instances name.
std::string library_units(Language language) {
  if (language == Language::sv)
    return hdl_bench::sv_filter() +
           "module sync_fifo #(parameter int DEPTH = 8, parameter int WIDTH = 8) (\n"
           "  input logic clk, rst_n, push, pop,\n  input logic [WIDTH-1:0] din,\n"
           "  output logic [WIDTH-1:0] dout,\n  output logic full, empty\n);\nendmodule\n";
  return hdl_bench::vhdl_filter() +
         "entity sync_fifo is\n  generic (DEPTH : integer := 8; WIDTH : integer := 8);\n"
         "  port (clk, rst_n, push, pop : in std_logic;\n"
         "        din : in std_logic_vector(WIDTH - 1 downto 0);\n"
         "        dout : out std_logic_vector(WIDTH - 1 downto 0); full, empty : out std_logic);\n"
         "end entity sync_fifo;\n";
}

// The same chains through a workspace whose other document defines the units the design
// instantiates: every stage, the project library included, shows what the stage shows of a
// workspace that opens the same texts afresh. Now and then the units' document changes (a
// unit renamed, removed or given back), which changes the library the design resolves against.
void run_with_library(const Chain& chain) {
  std::string start = hdl_bench::design(chain.language, chain.shape, chain.bytes);
  if (chain.shape == Shape::many_units) {
    // The units' own filter goes to the other document.
    const std::string filter =
        chain.language == Language::sv ? hdl_bench::sv_filter() : hdl_bench::vhdl_filter();
    start = start.substr(filter.size());
  }
  const std::string units = library_units(chain.language);
  const std::string unit_name = chain.language == Language::sv ? "module filter" : "entity filter";
  Dice dice(chain.seed);
  Workspace carried;
  carried.dispatch(open_request("a_units", units, chain.language));
  carried.dispatch(open_request("b_design", start, chain.language));
  carried.dispatch(R"({"op":"analyze","document":"b_design"})");
  for (int step = 0; step < chain.edits; ++step) {
    const Document& design = carried.documents().at("b_design");
    const std::string text = design.graph().text();
    std::string request;
    if (step % 5 == 4) {
      // The other document: its first unit renamed, or everything given back.
      const std::string now = carried.documents().at("a_units").graph().text();
      const std::size_t at = now.find(unit_name);
      const source::Change change = at != std::string::npos
                                        ? source::Change{at, at + unit_name.size(), unit_name + "_x"}
                                        : source::Change{0, now.size(), units};
      request = edit_request("a_units", carried.documents().at("a_units").revision(), change);
    } else {
      const source::Change change = step % 8 == 7 ? source::Change{0, text.size(), start}
                                                  : random_edit(text, dice);
      request = edit_request("b_design", design.revision(), change);
    }
    SCOPED_TRACE("edit " + std::to_string(step) + ": " + request.substr(0, 160));
    ASSERT_NE(carried.dispatch(request).find("\"ok\":true"), std::string::npos);
    Workspace fresh;
    for (const auto& [name, document] : carried.documents())
      fresh.dispatch(open_request(name, document.graph().text(), chain.language));
    const Document& now = carried.documents().at("b_design");
    const std::string derive = R"({"op":"derive","document":"b_design","revision":)";
    // The design falls back to stage 2 when only the other document changed.
    for (int stage = now.stage() + 1; stage <= 4; ++stage) {
      ASSERT_NE(carried.dispatch(derive + std::to_string(now.revision()) + "}").find("\"ok\":true"),
                std::string::npos);
      do {
        ASSERT_NE(fresh.dispatch(derive + "0}").find("\"ok\":true"), std::string::npos);
      } while (fresh.documents().at("b_design").stage() < stage);
      ASSERT_EQ(now.stage(), stage);
      const std::string a = hdl_test::normalized_snapshot(now);
      const std::string b = hdl_test::normalized_snapshot(fresh.documents().at("b_design"), false);
      ASSERT_TRUE(a == b) << "at stage " << stage << ", " << hdl_test::first_difference(a, b);
    }
  }
}

TEST(WorkspaceEditChains, EveryStageWithALibraryEqualsAFreshWorkspace) {
  const Chain chains[] = {
      {Language::sv, Shape::one_unit, 12 << 10, 51, 20},
      {Language::vhdl, Shape::one_unit, 12 << 10, 61, 20},
      {Language::sv, Shape::many_units, 8 << 10, 71, 20},
      {Language::vhdl, Shape::many_units, 8 << 10, 81, 20},
  };
  for (const Chain& chain : chains) {
    SCOPED_TRACE(std::string(chain.language == Language::sv ? "sv " : "vhdl ") +
                 hdl_bench::shape_name(chain.shape) + " seed " + std::to_string(chain.seed));
    run_with_library(chain);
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
