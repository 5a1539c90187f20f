// Chains of edits on designs of both shapes (many small units; one large unit, as real cores
// are): after every edit, every stage of the document carried through the chain shows the
// snapshot that a fresh document of the same text shows at that stage.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/blocked.hpp"
#include "bench/designs.hpp"
#include "bench/machines.hpp"
#include "engine/document/document.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/tests/edit_steps.hpp"
#include "engine/tests/fresh_compare.hpp"
#include "engine/tests/machine_metadata.hpp"
#include "engine/tests/request_texts.hpp"
#include "engine/tests/same_length_edit.hpp"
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
    // What real cores write around names: user types, members, packages, loops, variables,
    // subprograms, aggregates and concatenations.
    "cap_t mem_q [4];\n",     "typedef struct packed { logic a; logic [3:0] b; } pair_t;\n",
    "pair_t zz;\n",           ".valid ",     "core_pkg::",     "for (int i = 0; i < 4; i++) ",
    "genvar g;\n",            "{zz, rd_q0} ", "variable tmp_v : natural := 0;\n",
    "for i in 0 to 3 loop ",  "end loop; ",  "(push => '1', others => '0')",
    "function f(x : bit) return bit is begin return x; end function;\n",
    "std_ulogic_vector(zz) ",
    // Statements that assign nothing and read what they name: calls, assertions, waits,
    // selected assignments and directives among statements.
    "do_thing(rd_q0, zz);\n", "void'(f(zz));\n", "pkg::trace(zz);\n", "$display(\"%0d\", zz);\n",
    "assert (zz) else $error(\"x\");\n", "`ifdef FAST\n", "`endif\n",
    "assert zz = '1' report \"low\" severity warning;\n", "report \"x\";\n",
    "log_it(zz, cfg_en_i);\n", "work.pkg.trace(zz);\n", "wait until zz = '1';\n",
    "with zz select ", "select? ", "for (int i = 0, j = 1; i < 4; i++) ", "zz++;\n",
    "zz += rd_q0;\n", "+= ", "assert property (@(posedge clk) zz);\n", "assert zz;\n",
    "force zz = rd_q0;\n", "release zz;\n", "assign zz = 1;\n", "deassign zz;\n",
    "randcase 1: zz = 0; 2: zz = 1; endcase\n", "randcase ", "randsequence (a) a : { zz = 1; }; endsequence\n",
    "case (zz) matches ", "if (zz matches tagged Valid .v) ",
    "randcase zz ? 2 : 1: zz = 0; endcase\n", "procedure pz (signal x : out bit) is begin end;\n",
    "pz(zz);\n", "lbl_c : postponed pz(x => zz);\n", "zz <= zz + 1;\n",
    // Generate regions and the constructs inside them.
    "generate\n",             "endgenerate\n", "if (Q > 1) begin : g_wide ", "end else begin : g_narrow ",
    "for (genvar gi = 0; gi < 2; gi++) begin : g_lane ",      "case (Q) 1: begin ",
};

// And what real cores write around state machines: qualifiers, attribute instances, system
// tasks, loops, nested cases, parenthesised selectors, "is" and 'event.
const char* const kMachineSnippets[] = {
    "unique ",          "priority ",          "(* full_case *) ",   "(* ",
    "*) ",              "$display(\"x\"); ",   "$finish; ",          "for (i = 0; i < 2; i++) ",
    "while (go) ",      "repeat (2) ",        "forever ",           "do ",
    " while (en);",     "foreach (k[i]) ",    "break; ",            "case (en) 1'b1: ",
    "loop ",            "end loop; ",         "for i in 0 to 3 loop ", "exit when go = '1'; ",
    " is",              "clk'event and ",     "(",                  "'",
    " or en = '1'",     " || en",             "endcase ",           "end case; ",
};

struct Chain {
  Language language;
  Shape shape;
  std::size_t bytes;
  std::uint64_t seed;
  int edits;
};

std::string chain_name(const Chain& chain) {
  return std::string(chain.language == Language::sv ? "sv " : "vhdl ") +
         hdl_bench::shape_name(chain.shape) + " seed " + std::to_string(chain.seed);
}

// One edit of the text: a typed snippet, a deletion of up to twenty bytes, a line copied
// elsewhere, or an operator, name or number replaced by one of the same length. The text stays
// ASCII, so byte offsets are the UTF-16 offsets an edit names. Machine chains type what real
// cores write around machines half the time.
source::Change random_edit(const std::string& text, Dice& dice, bool machine_snippets = false) {
  const auto size = static_cast<std::uint32_t>(text.size());
  const std::uint64_t at = dice.below(size + 1);
  switch (dice.below(5)) {
    case 4:
      if (auto same = hdl_test::same_length_edit(text, at, dice.next())) return *same;
      return {at, at, dice.pick(kSnippets)};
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
      if (machine_snippets && dice.below(2) == 0) return {at, at, dice.pick(kMachineSnippets)};
      return {at, at, dice.pick(kSnippets)};
  }
}

// Keystrokes inside processes mostly, as typing goes (a character at an assignment); otherwise
// the change given.
source::Change keystroke_in_processes(const std::string& text, Language language, Dice& dice,
                                      int step, source::Change otherwise) {
  std::vector<std::size_t> assignments;
  const char* const op = language == Language::sv ? " = " : " <= ";
  for (std::size_t at = text.find(op); at != std::string::npos; at = text.find(op, at + 1))
    assignments.push_back(at);
  if (step % 3 == 2 || assignments.empty()) return otherwise;
  const std::size_t at = assignments[dice.below(static_cast<std::uint32_t>(assignments.size()))];
  return step % 2 == 0 ? source::Change{at + 1, at + 1, " "} : source::Change{at, at, "x"};
}

struct Step {
  const char* find;
  const char* replace;
};

void run(const Chain& chain, bool real_machines = false) {
  const std::string start =
      real_machines ? hdl_bench::machines::real_design(chain.language, chain.shape, chain.bytes)
                    : hdl_bench::design(chain.language, chain.shape, chain.bytes);
  Dice dice(chain.seed);
  Document carried = Document::create(start, chain.language);
  ASSERT_TRUE(carried.finish().ok());
  for (int step = 0; step < chain.edits; ++step) {
    const std::string text = carried.graph().text();
    // Now and then the chain goes back to the start, so that edits keep meeting readable code.
    const source::Change change = step % 8 == 7 ? source::Change{0, text.size(), start}
                                                : random_edit(text, dice, real_machines);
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
    SCOPED_TRACE(chain_name(chain));
    run(chain);
  }
}

// The same on machines written as real cores write them.
TEST(WorkspaceEditChains, MachinesOfRealCoresEqualAFreshDocument) {
  const Chain chains[] = {
      {Language::sv, Shape::one_unit, 12 << 10, 51, 24},
      {Language::vhdl, Shape::one_unit, 12 << 10, 61, 24},
      {Language::sv, Shape::many_units, 8 << 10, 71, 16},
      {Language::vhdl, Shape::many_units, 8 << 10, 81, 16},
  };
  for (const Chain& chain : chains) {
    SCOPED_TRACE(chain_name(chain));
    run(chain, true);
  }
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
void run_with_library(const Chain& chain, const std::string& start, const std::string& units,
                      const std::string& unit_name) {
  Dice dice(chain.seed);
  Workspace carried;
  carried.dispatch(hdl_test::open_request("a_units", units, chain.language));
  carried.dispatch(hdl_test::open_request("b_design", start, chain.language));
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
      fresh.dispatch(hdl_test::open_request(name, document.graph().text(), chain.language));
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
    SCOPED_TRACE(chain_name(chain));
    std::string start = hdl_bench::design(chain.language, chain.shape, chain.bytes);
    if (chain.shape == Shape::many_units) {
      // The units' own filter goes to the other document.
      const std::string filter =
          chain.language == Language::sv ? hdl_bench::sv_filter() : hdl_bench::vhdl_filter();
      start = start.substr(filter.size());
    }
    run_with_library(chain, start, library_units(chain.language),
                     chain.language == Language::sv ? "module filter" : "entity filter");
  }
}

// The same with the package the design imports in the other document: its constants are the
// design's names, and renaming the first of them (or restoring it) re-derives the importer
// exactly as a fresh project of the same texts derives it.
TEST(WorkspaceEditChains, PackageEditsReDeriveImportersAsAFreshWorkspace) {
  const Chain chains[] = {
      {Language::sv, Shape::foreign_names, 12 << 10, 57, 20},
      {Language::vhdl, Shape::foreign_names, 12 << 10, 67, 20},
  };
  for (const Chain& chain : chains) {
    SCOPED_TRACE(chain.language == Language::sv ? "sv" : "vhdl");
    const std::string start = hdl_bench::design(chain.language, chain.shape, chain.bytes);
    const std::string package = hdl_bench::core_package(chain.language, start);
    const std::size_t first = package.find("K_");
    ASSERT_NE(first, std::string::npos);
    run_with_library(chain, start, package, package.substr(first, package.find(' ', first) - first));
  }
}

// Replaces the first occurrence of the step's text in the carried document; after it, the
// document shows the snapshot of a fresh document of the same text.
void replace_and_compare(Document& carried, const Step& step) {
  SCOPED_TRACE(step.replace);
  ASSERT_TRUE(hdl_test::replace_first(carried, step.find, step.replace));
  ASSERT_TRUE(carried.finish().ok());
  Document fresh = Document::create(carried.graph().text(), carried.language());
  ASSERT_TRUE(fresh.finish().ok());
  const std::string a = hdl_test::normalized_snapshot(carried);
  const std::string b = hdl_test::normalized_snapshot(fresh, false);
  ASSERT_TRUE(a == b) << hdl_test::first_difference(a, b);
}

// A text and the steps of a chain over it.
struct StepsCase {
  Language language;
  const char* text;
  std::vector<Step> steps;
};

void run_steps(const std::string& start, Language language, const std::vector<Step>& steps) {
  Document carried = Document::create(start, language);
  ASSERT_TRUE(carried.finish().ok());
  for (const Step& step : steps) {
    replace_and_compare(carried, step);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Machines kept from the last projection must still learn their parent anew: the nested machine
// of machine 1 waits for machine 1's first state, and edits of machine 1 alone (its nested
// machine taken over as it was) add, keep or take away that parent. With blocks, the kept
// machine views pass through the block views and must come back each to its own place.
TEST(WorkspaceEditChains, KeptMachinesFollowTheirParentAndBlocks) {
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
        replace_and_compare(carried, step);
        if (HasFatalFailure()) return;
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


// A two-process machine beside a clocked copy of its next state, and an output expression.
const char* const kArbiterSv = R"(module arbiter (
  input  logic clk,
  input  logic rst_n,
  input  logic req,
  output logic gnt
);
  typedef enum logic [1:0] {IDLE, GRANT, HOLD} state_t;
  state_t state, nxt, alt;

  always_comb begin
    nxt = state;
    case (state)
      IDLE:  if (req) nxt = GRANT;
      GRANT: nxt = HOLD;
      HOLD:  if (!req) nxt = IDLE;
      default: nxt = IDLE;
    endcase
  end

  always_ff @(posedge clk or negedge rst_n)
    if (!rst_n) state <= IDLE;
    else state <= nxt;

  always_ff @(posedge clk) alt <= nxt;

  assign gnt = req & rst_n;
endmodule
)";

const char* const kArbiterVhdl = R"(library ieee;
use ieee.std_logic_1164.all;

entity arbiter is
  port (clk, rst, req : in std_logic; gnt : out std_logic);
end entity;

architecture rtl of arbiter is
  type state_t is (IDLE, GRANT, HOLD);
  signal state, nxt, alt : state_t;
begin
  next_logic : process (state, req)
  begin
    nxt <= state;
    case state is
      when IDLE => if req = '1' then nxt <= GRANT; end if;
      when GRANT => nxt <= HOLD;
      when HOLD => if req = '0' then nxt <= IDLE; end if;
    end case;
  end process;

  state_reg : process (clk)
  begin
    if rising_edge(clk) then
      if rst = '1' then state <= IDLE; else state <= nxt; end if;
    end if;
  end process;

  shadow : process (clk)
  begin
    if rising_edge(clk) then
      alt <= nxt;
    end if;
  end process;

  gnt <= req and rst;
end architecture;
)";

// Edits whose effect reaches past the region they change: a same-length replacement inside one
// region (an operator, a name, a number), and a second register of the machine's next state,
// which no longer leaves the machine one register process.
TEST(WorkspaceEditChains, EditsReachWhatTheyChange) {
  const StepsCase cases[] = {
      {Language::sv,
       kArbiterSv,
       {{"req & rst_n", "req | rst_n"},
        {"req | rst_n", "clk | rst_n"},
        {"logic [1:0] {", "logic [2:0] {"},
        {"alt <= nxt", "state <= nxt"}}},
      {Language::vhdl,
       kArbiterVhdl,
       {{"req and rst", "req xor rst"},
        {"req xor rst", "clk xor rst"},
        {"req = '1'", "req = '0'"},
        {"alt <= nxt", "state <= nxt"}}},
  };
  for (const StepsCase& c : cases) {
    SCOPED_TRACE(c.language == Language::sv ? "sv" : "vhdl");
    run_steps(c.text, c.language, c.steps);
  }
}


// A two-process machine whose outputs other regions decode from its state: continuous
// assignments, a clocked counter that tests the state, and (after an edit) a selected or case
// output. Edits outside the machine's regions change what those readers give it; others change
// its own regions, its enumeration, a constant it reads, or hide it under a comment.
const char* const kLinkSv = R"(module link_ctrl (
  input  logic       clk,
  input  logic       rst_n,
  input  logic       req,
  input  logic [3:0] len,
  output logic       busy,
  output logic       done,
  output logic [3:0] cnt_o
);
  localparam logic [3:0] LAST = 4'd9;
  typedef enum logic [1:0] {IDLE, LOAD, RUN, DONE} state_t;
  state_t state_q, state_d;
  logic [3:0] cnt_q;

  always_comb begin
    state_d = state_q;
    unique case (state_q)
      IDLE: if (req) state_d = LOAD;
      LOAD: state_d = RUN;
      RUN:  if (cnt_q == LAST) state_d = DONE;
      DONE: state_d = IDLE;
      default: state_d = IDLE;
    endcase
  end

  always_ff @(posedge clk or negedge rst_n)
    if (!rst_n) state_q <= IDLE;
    else state_q <= state_d;

  always_ff @(posedge clk)
    if (state_q == LOAD) cnt_q <= len;
    else cnt_q <= cnt_q + 4'd1;

  assign busy = (state_q == RUN) | (state_q == LOAD);
  assign done = state_q == DONE;
  assign cnt_o = cnt_q;
endmodule
)";

const char* const kLinkVhdl = R"(library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity link_ctrl is
  port (clk, rst_n, req : in std_logic;
        len : in unsigned(3 downto 0);
        busy, done : out std_logic;
        cnt_o : out unsigned(3 downto 0));
end entity;

architecture rtl of link_ctrl is
  constant LAST : unsigned(3 downto 0) := to_unsigned(9, 4);
  type state_t is (IDLE, LOAD, RUN, DONE);
  signal state_q, state_d : state_t;
  signal cnt_q : unsigned(3 downto 0);
begin
  next_state : process (state_q, req, cnt_q)
  begin
    state_d <= state_q;
    case state_q is
      when IDLE => if req = '1' then state_d <= LOAD; end if;
      when LOAD => state_d <= RUN;
      when RUN => if cnt_q = LAST then state_d <= DONE; end if;
      when DONE => state_d <= IDLE;
    end case;
  end process;

  state_reg : process (clk, rst_n)
  begin
    if rst_n = '0' then
      state_q <= IDLE;
    elsif rising_edge(clk) then
      state_q <= state_d;
    end if;
  end process;

  counter : process (clk)
  begin
    if clk'event and clk = '1' then
      if state_q = LOAD then cnt_q <= len; else cnt_q <= cnt_q + 1; end if;
    end if;
  end process;

  busy <= '1' when state_q = RUN or state_q = LOAD else '0';
  done <= '1' when state_q = DONE else '0';
  cnt_o <= cnt_q;
end architecture;
)";

TEST(WorkspaceEditChains, MachinesFollowTheRegionsThatDecodeTheirState) {
  const StepsCase cases[] = {
      {Language::sv,
       kLinkSv,
       {// Readers outside the machine: a value, no state read, the next state read.
        {"| (state_q == LOAD);", "| req;"},
        {"assign done = state_q == DONE;", "assign done = cnt_q == LAST;"},
        {"assign done = cnt_q == LAST;", "assign done = state_d == DONE;"},
        // An output that decodes the state in a case, and back.
        {"assign cnt_o = cnt_q;",
         "always_comb unique case (state_q) RUN: cnt_o = cnt_q; default: cnt_o = 4'd0; endcase"},
        {"RUN: cnt_o = cnt_q;", "RUN, DONE: cnt_o = cnt_q;"},
        {"always_comb unique case (state_q) RUN, DONE: cnt_o = cnt_q; default: cnt_o = 4'd0; endcase",
         "assign cnt_o = cnt_q;"},
        {"if (state_q == LOAD) cnt_q", "if (state_q == RUN) cnt_q"},
        // A comment opened above the machine, then closed again.
        {"  always_comb begin\n    state_d", "  /* always_comb begin\n    state_d"},
        {"  /* always_comb begin\n    state_d", "  always_comb begin\n    state_d"},
        {"  assign busy", "  // assign busy"},
        {"  // assign busy", "  assign busy"},
        // A state added and taken away, a constant it reads, a rename, its own region.
        {"RUN, DONE}", "RUN, DONE, WAIT}"},
        {"DONE: state_d = IDLE;", "DONE: state_d = WAIT;\n      WAIT: state_d = IDLE;"},
        {"assign busy = (state_q == RUN)", "assign busy = (state_q == WAIT)"},
        {"LAST = 4'd9", "LAST = 4'd7"},
        {"LOAD: state_d = RUN;", "LOAD: if (req) state_d = RUN;"},
        {"IDLE: if (req) state_d = LOAD;", "IDLE: if (req) state_d = RUN;"},
        {"assign busy = (state_q == WAIT)", "assign busy = (state_q == LOAD)"},
        {"state_t state_q, state_d;", "state_t state_q, state_n;"},
        {"assign done = state_d == DONE;", "assign done = state_n == DONE;"},
        {"state_d = state_q;", "state_n = state_q;"}}},
      {Language::vhdl,
       kLinkVhdl,
       {{"state_q = RUN or state_q = LOAD else", "state_q = RUN or req = '1' else"},
        {"done <= '1' when state_q = DONE else '0';", "done <= '1' when cnt_q = LAST else '0';"},
        {"done <= '1' when cnt_q = LAST else '0';", "done <= '1' when state_d = DONE else '0';"},
        {"cnt_o <= cnt_q;", "with state_q select cnt_o <= cnt_q when RUN, (others => '0') when others;"},
        {"cnt_q when RUN,", "cnt_q when RUN | DONE,"},
        {"with state_q select cnt_o <= cnt_q when RUN | DONE, (others => '0') when others;",
         "cnt_o <= cnt_q;"},
        {"if state_q = LOAD then cnt_q", "if state_q = RUN then cnt_q"},
        {"  next_state : process", "  -- next_state : process"},
        {"  -- next_state : process", "  next_state : process"},
        {"  busy <=", "  -- busy <="},
        {"  -- busy <=", "  busy <="},
        {"RUN, DONE);", "RUN, DONE, WAIT);"},
        {"when DONE => state_d <= IDLE;", "when DONE => state_d <= WAIT;\n      when WAIT => state_d <= IDLE;"},
        {"when state_q = RUN or", "when state_q = WAIT or"},
        {"to_unsigned(9, 4)", "to_unsigned(7, 4)"},
        {"when LOAD => state_d <= RUN;", "when LOAD => if req = '1' then state_d <= RUN; end if;"},
        {"then state_d <= LOAD;", "then state_d <= RUN;"},
        {"when state_q = WAIT or", "when state_q = LOAD or"},
        {"signal state_q, state_d : state_t;", "signal state_q, state_n : state_t;"},
        {"when state_d = DONE", "when state_n = DONE"},
        {"state_d <= state_q;", "state_n <= state_q;"}}},
  };
  for (const StepsCase& c : cases) {
    SCOPED_TRACE(c.language == Language::sv ? "sv" : "vhdl");
    // The continuous readers are among the machine's actions: edits of them reach it.
    Document start = Document::create(c.text, c.language);
    ASSERT_TRUE(start.finish().ok());
    bool concurrent = false;
    for (const model::Graphic& view : start.views())
      if (view.fsm)
        for (const model::FsmAction& action : view.fsm->actions)
          concurrent = concurrent || action.execution == "concurrent";
    EXPECT_TRUE(concurrent);
    run_steps(c.text, c.language, c.steps);
  }
}

// Machines whose encoding reads declarations of their own process: a constant, a type and an
// alias written there, changed, hidden under a comment or given a second declaration while
// the rest of the module stays as it was.
const char* const kLocalCodesVhdl = R"(library ieee;
use ieee.std_logic_1164.all;

entity pager is
  port (clk, go : in std_logic; q : out std_logic_vector(1 downto 0));
end entity;

architecture rtl of pager is
  signal state : std_logic_vector(1 downto 0);
  signal mode : std_logic_vector(2 downto 0);
begin
  control : process (clk)
    constant START : std_logic_vector(1 downto 0) := "01";
  begin
    if rising_edge(clk) then
      case state is
        when "00" => if go = '1' then state <= START; end if;
        when "01" => state <= "10";
        when "10" => state <= "11";
        when others => state <= "00";
      end case;
    end if;
  end process;

  modes : process (clk)
  begin
    if rising_edge(clk) then
      case mode is
        when "000" => mode <= "001";
        when "001" => mode <= "011";
        when others => mode <= "000";
      end case;
    end if;
  end process;

  walker : process (clk)
    type step_t is (S0, S1, S2);
    variable step : step_t;
  begin
    if rising_edge(clk) then
      case step is
        when S0 => step := S1;
        when S1 => step := S2;
        when others => step := S0;
      end case;
    end if;
  end process;

  q <= state;
end architecture;
)";

const char* const kLocalCodesSv = R"(module pager (
  input  logic clk,
  input  logic go,
  output logic [1:0] q
);
  logic [1:0] state;
  logic [2:0] mode;

  always_ff @(posedge clk) begin : control
    localparam logic [1:0] START = 2'b01;
    unique case (state)
      2'b00: if (go) state <= START;
      2'b01: state <= 2'b10;
      2'b10: state <= 2'b11;
      default: state <= 2'b00;
    endcase
  end

  always_ff @(posedge clk) begin : modes
    case (mode)
      3'b000: mode <= 3'b001;
      3'b001: mode <= 3'b011;
      default: mode <= 3'b000;
    endcase
  end

  logic [1:0] lane;
  always_ff @(posedge clk) begin : lanes
    typedef enum logic [1:0] {L0 = 2'd0, L1 = 2'd1, L2 = 2'd2} lane_t;
    case (lane)
      L0: lane <= L1;
      L1: lane <= L2;
      default: lane <= L0;
    endcase
  end

  assign q = state;
endmodule
)";

TEST(WorkspaceEditChains, EncodingsFollowWhatTheirRegionDeclares) {
  const std::vector<Step> vhdl = {
      {"when \"001\" => mode <= \"011\";", "when \"001\" => mode <= \"010\";"},
      {":= \"01\";", ":= \"10\";"},
      {"    constant START", "    -- constant START"},
      {"    -- constant START", "    constant START"},
      {"  control : process (clk)\n",
       "  control : process (clk)\n    constant STOP : std_logic_vector(1 downto 0) := \"11\";\n"},
      {"state <= \"11\";", "state <= STOP;"},
      {"    constant STOP : std_logic_vector(1 downto 0) := \"11\";\n",
       "    alias STOP is START;\n"},
      {"  modes : process (clk)\n",
       "  modes : process (clk)\n    type phase_t is (P0, P1);\n"},
      {"when \"001\" => mode <= \"010\";", "when \"001\" => mode <= \"111\";"},
      {"(S0, S1, S2)", "(S0, S1, S2, S3)"},
      {"when S1 => step := S2;", "when S1 => step := S3;"},
      {"(S0, S1, S2, S3)", "(S0, S1, S3)"},
  };
  const std::vector<Step> sv = {
      {"3'b001: mode <= 3'b011;", "3'b001: mode <= 3'b010;"},
      {"START = 2'b01;", "START = 2'b10;"},
      {"    localparam logic [1:0] START", "    // localparam logic [1:0] START"},
      {"    // localparam logic [1:0] START", "    localparam logic [1:0] START"},
      {"begin : control\n", "begin : control\n    localparam logic [1:0] STOP = 2'b11;\n"},
      {"state <= 2'b11;", "state <= STOP;"},
      {"    localparam logic [1:0] STOP = 2'b11;\n",
       "    typedef logic [1:0] code_t;\n    localparam code_t STOP = 2'b00;\n"},
      {"begin : modes\n", "begin : modes\n    typedef enum logic [2:0] {M0, M1} mode_t;\n"},
      {"3'b001: mode <= 3'b010;", "3'b001: mode <= 3'b111;"},
      {"L1 = 2'd1", "L1 = 2'd3"},
      {"L2 = 2'd2}", "L2 = 2'd2, L3 = 2'd1}"},
      {"L1: lane <= L2;", "L1: lane <= L3;"},
  };
  run_steps(kLocalCodesVhdl, Language::vhdl, vhdl);
  if (HasFatalFailure()) return;
  run_steps(kLocalCodesSv, Language::sv, sv);
}

// What recognition gathers of a module's declarations is kept from one edit to the next while
// the edits stay inside its regions: a type written in a later process moves with the edits
// before it, goes away and comes back with other codes, and the machines over it read it as
// a fresh document does at every step.
TEST(WorkspaceEditChains, KeptDeclarationsFollowTypesOfLaterRegions) {
  const std::vector<Step> vhdl = {
      {"when \"00\" => if go = '1' then", "when \"00\" => if go = '1' and go = '1' then"},
      {"when S1 => step := S2;", "when S1 => step := S0;"},
      {"    type step_t is (S0, S1, S2);\n", ""},
      {"when \"01\" => state <= \"10\";", "when \"01\" => state <= \"11\";"},
      {"  walker : process (clk)\n", "  walker : process (clk)\n    type step_t is (S2, S0, S1);\n"},
      {"if go = '1' and go = '1' then", "if go = '1' then"},
      {"when S1 => step := S0;", "when S1 => step := S2;"},
      {"(S2, S0, S1)", "(S1, S2, S0)"},
  };
  const std::vector<Step> sv = {
      {"2'b00: if (go) state", "2'b00: if (go && go && go) state"},
      {"L1: lane <= L2;", "L1: lane <= L0;"},
      {"    typedef enum logic [1:0] {L0 = 2'd0, L1 = 2'd1, L2 = 2'd2} lane_t;\n", ""},
      {"2'b01: state <= 2'b10;", "2'b01: state <= 2'b11;"},
      {"begin : lanes\n",
       "begin : lanes\n    typedef enum logic [1:0] {L0 = 2'd2, L1 = 2'd0, L2 = 2'd1} lane_t;\n"},
      {"if (go && go && go) state", "if (go) state"},
      {"L1: lane <= L0;", "L1: lane <= L2;"},
      {"L0 = 2'd2", "L0 = 2'd3"},
      // A type that a constant of the region names, taken away while the constant stays.
      {"begin : modes\n",
       "begin : modes\n    typedef logic [1:0] mcode_t;\n    localparam mcode_t HOLD = 3'b111;\n"},
      {"3'b001: mode <= 3'b011;", "3'b001: mode <= HOLD;"},
      {"    typedef logic [1:0] mcode_t;\n", ""},
      {"begin : modes\n", "begin : modes\n    typedef logic [2:0] mcode_t;\n"},
  };
  run_steps(kLocalCodesVhdl, Language::vhdl, vhdl);
  if (HasFatalFailure()) return;
  run_steps(kLocalCodesSv, Language::sv, sv);
}

// Two entities and their architectures: the architectures' text stays as it is while their
// entities' ports, generics and names change, go and come back, so what the architectures
// resolve against is only ever their entity's.
const char* const kEntityPairVhdl = R"(library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity fifo_ctrl is
  generic (DEPTH : natural := 8);
  port (
    clk, rst  : in  std_logic;
    push, pop : in  std_logic;
    full      : out std_logic;
    level     : out unsigned(3 downto 0));
end entity fifo_ctrl;

architecture rtl of fifo_ctrl is
  signal count : unsigned(3 downto 0);
begin
  counter : process (clk) is
  begin
    if clk'event and clk = '1' then
      if rst = '1' then
        count <= (others => '0');
      elsif push = '1' and pop = '0' then
        count <= count + 1;
      elsif pop = '1' and push = '0' then
        count <= count - 1;
      end if;
    end if;
  end process counter;
  full  <= '1' when count = to_unsigned(DEPTH, 4) else '0';
  level <= count;
end architecture rtl;

entity pulse is
  port (clk : in std_logic; d : in std_logic; q : out std_logic);
end entity pulse;

architecture rtl of pulse is
  signal last : std_logic;
begin
  edge : process (clk)
  begin
    if rising_edge(clk) then
      last <= d;
    end if;
  end process;
  q <= d and not last;
end architecture rtl;
)";

// A machine whose state codes are its entity's generics, one state reached only from others.
const char* const kGenericStatesVhdl = R"(library ieee;
use ieee.std_logic_1164.all;

entity handshake is
  generic (
    S_IDLE : std_logic_vector(1 downto 0) := "00";
    S_WAIT : std_logic_vector(1 downto 0) := "01";
    S_ACK  : std_logic_vector(1 downto 0) := "10";
    S_ERR  : std_logic_vector(1 downto 0) := "11");
  port (clk, rst, req : in std_logic; ack, ready : out std_logic);
end entity handshake;

architecture rtl of handshake is
  signal st, st_next : std_logic_vector(1 downto 0);
begin
  next_state : process (st, req) is
  begin
    st_next <= st;
    case st is
      when S_IDLE => if req = '1' then st_next <= S_WAIT; end if;
      when S_WAIT => st_next <= S_ACK;
      when S_ACK  => if req = '0' then st_next <= S_IDLE; end if;
      when others => st_next <= S_ERR;
    end case;
  end process next_state;

  state_reg : process (clk) is
  begin
    if rising_edge(clk) then
      if rst = '1' then st <= S_IDLE; else st <= st_next; end if;
    end if;
  end process state_reg;

  ack <= '1' when st = S_ACK else '0';
  ready <= not rst;
end architecture rtl;
)";

TEST(WorkspaceEditChains, ArchitecturesResolveAgainstTheirEntityAsItIsNow) {
  run_steps(kEntityPairVhdl, Language::vhdl,
            {{"push, pop : in", "push, pip : in"},
             {"generic (DEPTH", "generic (DEEP"},
             {"port (clk : in std_logic; d", "port (clk : in std_logic; e"},
             {"entity pulse is", "entity pulse2 is"},
             {"entity pulse2 is", "entity pulse is"},
             {"push, pip : in", "push, pop : in"},
             {"generic (DEEP", "generic (DEPTH"},
             {"  signal count", "  signal  count"},
             {"count : unsigned(3 downto 0)", "count : unsigned(4 downto 0)"},
             {"end entity pulse;", "end entity pulse;\nentity fifo_ctrl is port (d : in std_logic); end entity;"},
             {"port (clk : in std_logic; e", "port (clk : in std_logic; d"}});
  // The machine's region stays as it is while the generics naming its states change.
  run_steps(kGenericStatesVhdl, Language::vhdl,
            {{"    S_WAIT : std_logic_vector", "    S_WAIT2 : std_logic_vector"},
             {"    S_WAIT2 : std_logic_vector", "    S_WAIT : std_logic_vector"},
             {":= \"10\";", ":= \"01\";"},
             {"  signal st, st_next", "  signal  st, st_next"},
             {"S_ERR  : std_logic_vector", "S_BAD  : std_logic_vector"},
             {"S_BAD  : std_logic_vector", "S_ERR  : std_logic_vector"}});
}

// Instances whose statements stay as they were take their resolution from the last one only
// while what it read stays: they move with the text before them (pins at the statement and
// pins at their actuals), and follow their definition's interface, the names of their unit,
// a second definition of the same name and a definition gone. Both languages; in VHDL an
// instance that selects an architecture beside the others.
const char* const kInstancesSv = R"(module filter #(parameter int WIDTH = 8) (
  input logic clk, input logic [WIDTH-1:0] d, output logic [WIDTH-1:0] q, input logic en);
  always_ff @(posedge clk) q <= d;
endmodule

module top (input logic clk, input logic [7:0] din, output logic [7:0] dout);
  logic [7:0] sample;
  always_ff @(posedge clk) sample <= din;
  filter #(.WIDTH(8)) u_f (.clk(clk), .d(sample), .q(dout), .en(1'b1));
  filter u_g (.clk(clk), .d(din), .q());
  filter u_w (.*);
endmodule
)";

const char* const kInstancesVhdl = R"(library ieee;
use ieee.std_logic_1164.all;

entity filter is
  generic (WIDTH : integer := 8);
  port (clk : in std_logic; d : in std_logic_vector(WIDTH - 1 downto 0);
        q : out std_logic_vector(WIDTH - 1 downto 0); en : in std_logic);
end entity filter;

architecture rtl of filter is
begin
  process (clk) begin if rising_edge(clk) then q <= d; end if; end process;
end architecture rtl;

library ieee;
use ieee.std_logic_1164.all;

entity top is
  port (clk : in std_logic; din : in std_logic_vector(7 downto 0);
        dout : out std_logic_vector(7 downto 0));
end entity top;

architecture rtl of top is
  signal sample : std_logic_vector(7 downto 0);
begin
  process (clk) begin if rising_edge(clk) then sample <= din; end if; end process;
  u_f : entity work.filter generic map (WIDTH => 8) port map (clk => clk, d => sample, q => dout, en => '1');
  u_g : entity work.filter port map (clk => clk, d => din, q => open);
  u_a : entity work.filter(rtl) port map (clk => clk, d => din, q => open, en => '0');
end architecture rtl;
)";

TEST(WorkspaceEditChains, KeptInstancesFollowWhatTheyRead) {
  const StepsCase cases[] = {
      {Language::sv,
       kInstancesSv,
       {{"sample <= din;", "sample <=  din;"},
        {"q <= d;", "q <=   d;"},
        {"input logic en)", "input logic enable)"},
        {"input logic enable)", "input logic en)"},
        {"logic [7:0] sample;", "logic [7:0] sampled;"},
        {"logic [7:0] sampled;", "logic [7:0] sample;"},
        {"parameter int WIDTH = 8", "parameter int WIDTH = 4"},
        {"output logic [WIDTH-1:0] q,", "output logic [WIDTH-1:0] q, input logic clr,"},
        {"output logic [7:0] dout);", "output logic [7:0] dout, input logic en);"},
        {"endmodule\n\nmodule top", "endmodule\n\nmodule filter (input logic clk);\nendmodule\n\nmodule top"},
        {"module filter (input logic clk);\nendmodule\n\n", ""},
        {".d(din)", ".d(sample)"},
        {"filter u_g", "filterx u_g"},
        {"endmodule\n\nmodule top",
         "endmodule\n\nmodule filterx (input logic clk);\nendmodule\n\n"
         "module filterx (input logic clk);\nendmodule\n\nmodule top"},
        {"module filterx (input logic clk);\nendmodule\n\nmodule filterx (input logic clk);\nendmodule\n\n", ""},
        {"filterx u_g", "filter u_g"},
        {"  always_ff @(posedge clk) sample", "  logic spare;\n  always_ff @(posedge clk) sample"}}},
      {Language::vhdl,
       kInstancesVhdl,
       {{"sample <= din;", "sample <=  din;"},
        {"q <= d;", "q <=   d;"},
        {"en : in std_logic);", "enable : in std_logic);"},
        {"enable : in std_logic);", "en : in std_logic);"},
        {"signal sample :", "signal sampled :"},
        {"signal sampled :", "signal sample :"},
        {"integer := 8", "integer := 4"},
        {"end entity filter;", "end entity filter;\n\nentity filter is\n  port (clk : in std_logic);\nend entity filter;"},
        {"\n\nentity filter is\n  port (clk : in std_logic);\nend entity filter;", ""},
        {"d => din, q => open);", "d => sample, q => open);"},
        {"architecture rtl of filter", "architecture fast of filter"},
        {"architecture fast of filter", "architecture rtl of filter"},
        {"u_g : entity work.filter ", "u_g : entity work.filterx "},
        {"u_g : entity work.filterx ", "u_g : entity work.filter "}}},
  };
  for (const StepsCase& c : cases) {
    SCOPED_TRACE(c.language == Language::sv ? "sv" : "vhdl");
    run_steps(c.text, c.language, c.steps);
  }
}

// The names a unit takes from its clauses follow both the clauses and the unit's own names:
// a port that takes a package constant's name stands for itself (an instance connected to it
// connects a signal, not that constant), an edited clause imports
// what it says now, and clauses before and after an edit keep what they import.
const char* const kImportedStatesVhdl = R"(library ieee;
use ieee.std_logic_1164.all;

package ctrl_pkg is
  constant S_IDLE : std_logic_vector(1 downto 0) := "00";
  constant S_RUN  : std_logic_vector(1 downto 0) := "01";
  constant S_DONE : std_logic_vector(1 downto 0) := "10";
  constant LIMIT  : natural := 7;
end package ctrl_pkg;

library ieee;
use ieee.std_logic_1164.all;

entity pulse_cnt is
  port (clk, en : in std_logic; q : out std_logic);
end entity pulse_cnt;

library ieee;
use ieee.std_logic_1164.all;
use work.ctrl_pkg.all;

entity seq is
  port (clk, rst_n, go : in std_logic; busy : out std_logic);
end entity seq;

architecture rtl of seq is
  signal st : std_logic_vector(1 downto 0);
  signal n : natural range 0 to 7;
begin
  process (clk, rst_n) is
  begin
    if rst_n = '0' then
      st <= S_IDLE;
      n <= 0;
    elsif rising_edge(clk) then
      case st is
        when S_IDLE => if go = '1' then st <= S_RUN; end if;
        when S_RUN => if n = LIMIT then st <= S_DONE; else n <= n + 1; end if;
        when others => st <= S_IDLE;
      end case;
    end if;
  end process;
  busy <= '1' when st /= S_IDLE else '0';
  u_cnt : entity work.pulse_cnt port map (clk => clk, en => s_run, q => open);
end architecture rtl;
)";

TEST(WorkspaceEditChains, ImportedNamesFollowClausesAndOwnNames) {
  run_steps(kImportedStatesVhdl, Language::vhdl,
            {{"go : in std_logic;", "go, s_run : in std_logic;"},
             {"  signal n :", "  signal  n :"},
             {"go, s_run : in", "go : in"},
             {"  signal  n :", "  signal n :"},
             {"  signal st :", "  signal s_done, st :"},
             {"  signal s_done, st :", "  signal st :"},
             {"use work.ctrl_pkg.all;", "use work.ctrl_pkg.S_IDLE;"},
             {"busy <= '1'", "busy <=  '1'"},
             {"use work.ctrl_pkg.S_IDLE;", "use work.ctrl_pkg.all;"},
             {"library ieee;\nuse ieee", "library ieee;\nuse  ieee"},
             {"  constant LIMIT", "  constant  LIMIT"},
             {"use work.ctrl_pkg.all;", "-- use work.ctrl_pkg.all;"},
             {"busy <=  '1'", "busy <= '1'"},
             {"-- use work.ctrl_pkg.all;", "use work.ctrl_pkg.all;"}});
}


// A decoder whose package is not open: its process names constants it never declares, each
// node placed at the name's first word in the region. Edits inside the process move, add and
// take away first words (in VHDL also in another letter case) while the other regions stay.
const char* const kForeignDecoderSv = R"(module reg_decode
  import regs_pkg::*;
(
  input  logic        clk,
  input  logic [7:0]  addr,
  input  logic        wr,
  output logic [31:0] rdata,
  output logic        hit
);
  logic [31:0] ctrl_q, stat_q;

  always_comb begin
    rdata = '0;
    hit   = 1'b0;
    unique case (addr)
      A_CTRL:  begin rdata = ctrl_q; hit = 1'b1; end
      A_STAT:  begin rdata = stat_q | M_STAT; hit = 1'b1; end
      A_ID:    rdata = K_ID;
      default: rdata = K_NONE;
    endcase
  end

  always_ff @(posedge clk) if (wr && addr == A_CTRL) ctrl_q <= ctrl_q ^ M_CTRL;
  always_ff @(posedge clk) stat_q <= stat_q + 1;
  assign unused = K_SPARE;
endmodule
)";

const char* const kForeignDecoderVhdl = R"(library ieee;
use ieee.std_logic_1164.all;
use work.regs_pkg.all;

entity reg_decode is
  port (clk, wr : in std_logic; addr : in std_logic_vector(7 downto 0);
        rdata : out std_logic_vector(31 downto 0); hit : out std_logic);
end entity reg_decode;

architecture rtl of reg_decode is
  signal ctrl_q, stat_q : std_logic_vector(31 downto 0);
begin
  decode : process (addr, ctrl_q, stat_q)
  begin
    rdata <= (others => '0');
    hit <= '0';
    case addr is
      when A_CTRL => rdata <= ctrl_q; hit <= '1';
      when A_STAT => rdata <= stat_q or M_STAT; hit <= '1';
      when A_ID => rdata <= K_ID;
      when others => rdata <= K_NONE;
    end case;
  end process;

  ctrl_reg : process (clk)
  begin
    if rising_edge(clk) then
      if wr = '1' and addr = A_CTRL then ctrl_q <= ctrl_q xor M_CTRL; end if;
    end if;
  end process;
end architecture rtl;
)";

TEST(WorkspaceEditChains, UndeclaredNamesTakeTheirFirstWordInAnEditedRegion) {
  run_steps(kForeignDecoderSv, Language::sv,
            {{"    hit   = 1'b0;", "    hit   = K_NONE == M_STAT;"},
             {"A_ID:    rdata = K_ID;", "A_ID:    rdata = K_ID ^ K_NEW;"},
             {"    hit   = K_NONE == M_STAT;", "    hit   = 1'b0; // K_ID"},
             {"rdata = K_ID ^ K_NEW;", "rdata = K_ID;"},
             {"A_STAT:  begin", "A_STAT: begin"}});
  run_steps(kForeignDecoderVhdl, Language::vhdl,
            {{"    hit <= '0';", "    hit <= k_none and M_Stat;"},
             {"when A_ID => rdata <= K_ID;", "when A_ID => rdata <= K_ID xor K_NEW;"},
             {"    hit <= k_none and M_Stat;", "    hit <= '0'; -- K_ID"},
             {"rdata <= K_ID xor K_NEW;", "rdata <= K_ID;"},
             {"when A_STAT =>", "when  A_STAT =>"}});
}

// A reply with its revision left out, for replies of workspaces at different revisions.
std::string without_revision(std::string reply) {
  const std::string key = "\"revision\":";
  const std::size_t at = reply.find(key);
  if (at == std::string::npos) return reply;
  std::size_t end = at + key.size();
  while (end < reply.size() && reply[end] >= '0' && reply[end] <= '9') ++end;
  return reply.erase(at + key.size(), end - at - key.size());
}

// The page tidies after every edit: "reconcile_metadata", its edits applied when it has some.
// The document's memo of its last compaction answers many of them (keystrokes inside
// processes; renamed targets, which rename the process); every reply equals a fresh
// workspace's for the same text, and every text the memo calls compact compacts to nothing.
TEST(WorkspaceEditChains, TidyingAfterEveryEditEqualsAFreshReconciliation) {
  const Chain chains[] = {
      {Language::sv, Shape::one_unit, 12 << 10, 91, 36},
      {Language::vhdl, Shape::one_unit, 12 << 10, 92, 36},
      {Language::sv, Shape::many_units, 8 << 10, 93, 36},
      {Language::vhdl, Shape::many_units, 8 << 10, 94, 36},
  };
  for (const Chain& chain : chains) {
    SCOPED_TRACE(chain_name(chain));
    const bool vhdl = chain.language == Language::vhdl;
    const std::string start = hdl_bench::with_blocks(
        hdl_bench::machines::real_design(chain.language, chain.shape, chain.bytes), chain.language, 4);
    Dice dice(chain.seed);
    Workspace page;
    page.dispatch(hdl_test::open_request("d", start, chain.language));
    presentation::data::compact::KnownCompact probe;
    int known = 0;
    for (int step = 0; step < chain.edits; ++step) {
      const Document& document = page.documents().at("d");
      const std::string text = document.graph().text();
      // Most keystrokes land inside a process: after an assignment's operator, or in its target.
      std::vector<std::size_t> assignments;
      for (std::size_t at = text.find(" <= "); at != std::string::npos; at = text.find(" <= ", at + 1))
        assignments.push_back(at);
      // Now and then the chain goes back to the start, so that the edits keep meeting
      // reconciled code.
      source::Change change = step % 8 == 7 ? source::Change{0, text.size(), start} : random_edit(text, dice);
      if (step > 0 && step % 4 != 3 && !assignments.empty()) {
        const std::size_t at = assignments[dice.below(static_cast<std::uint32_t>(assignments.size()))];
        change = step % 4 == 2 ? source::Change{at, at, "x"} : source::Change{at + 3, at + 3, " "};
      }
      if (step == 0) change = {0, 0, ""};
      SCOPED_TRACE("edit " + std::to_string(step) + " at " + std::to_string(change.from) + ": \"" +
                   change.insert.substr(0, 60) + "\"");
      if (step > 0) {
        ASSERT_NE(page.dispatch(edit_request("d", document.revision(), change)).find("\"ok\":true"),
                  std::string::npos);
      }
      const std::string reply = page.dispatch(R"({"op":"reconcile_metadata","document":"d","revision":)" +
                                              std::to_string(document.revision()) + "}");
      Workspace scratch;
      scratch.dispatch(hdl_test::open_request("d", document.graph().text(), chain.language));
      const std::string fresh = scratch.dispatch(R"({"op":"reconcile_metadata","document":"d","revision":0})");
      ASSERT_EQ(without_revision(reply), without_revision(fresh));
      const bool compact = fresh.find(R"("edits":[])") != std::string::npos;
      const presentation::data::compact::Derived derived{document.tokens(), document.parsed_syntax(),
                                                         document.metadata(), document.data_records()};
      if (probe.advance(derived, vhdl)) {
        ++known;
        ASSERT_TRUE(compact) << fresh.substr(0, 300);
      } else {
        probe.remember(derived, vhdl, compact);
      }
      if (!compact && reply.find("\"ok\":true") != std::string::npos) {
        const json::Value parsed = json::parse(reply).value();
        ASSERT_NE(page.dispatch(hdl_test::applying("d", *parsed.find("result"), document.revision()))
                      .find("\"ok\":true"),
                  std::string::npos);
      }
    }
    EXPECT_GE(known, chain.edits / 4);
  }
}
}  // namespace
}  // namespace hdl_engine

namespace hdl_engine {
namespace {

// The page's own instance: every edit is followed by a preparation (the tidying), which
// derives without writing a snapshot, and only now and then does a request read what the
// resolution made ("analyze" here, which finishes the views). What it shows then equals a fresh document's snapshot:
// nothing derived for a preparation stands in for what those requests read. The designs hold
// block markers and names declared elsewhere.
TEST(WorkspaceEditChains, PreparationsAloneThenASnapshotEqualAFreshDocument) {
  const Chain chains[] = {
      {Language::sv, Shape::one_unit, 12 << 10, 51, 30},
      {Language::vhdl, Shape::one_unit, 12 << 10, 52, 30},
      {Language::sv, Shape::foreign_names, 12 << 10, 53, 30},
      {Language::vhdl, Shape::many_units, 8 << 10, 54, 30},
  };
  for (const Chain& chain : chains) {
    SCOPED_TRACE(chain_name(chain));
    const std::string start = hdl_bench::with_blocks(
        hdl_bench::design(chain.language, chain.shape, chain.bytes), chain.language, 6);
    Dice dice(chain.seed);
    Workspace page;
    page.dispatch(hdl_test::open_request("d", start, chain.language));
    for (int step = 0; step < chain.edits; ++step) {
      const Document& document = page.documents().at("d");
      const std::string text = document.graph().text();
      const source::Change change = step % 8 == 7 ? source::Change{0, text.size(), start}
                                                  : random_edit(text, dice);
      SCOPED_TRACE("edit " + std::to_string(step) + " at " + std::to_string(change.from) + ": \"" +
                   change.insert.substr(0, 60) + "\"");
      ASSERT_NE(page.dispatch(edit_request("d", document.revision(), change)).find("\"ok\":true"),
                std::string::npos);
      page.dispatch(R"({"op":"reconcile_metadata","document":"d","revision":)" +
                    std::to_string(document.revision()) + "}");
      ASSERT_GE(document.stage(), 3);
      if (step % 3 != 2) continue;
      // A request that reads the views finishes what the tidying left at the machines.
      ASSERT_NE(page.dispatch(R"({"op":"analyze","document":"d"})").find("\"ok\":true"),
                std::string::npos);
      Workspace scratch;
      scratch.dispatch(hdl_test::open_request("d", document.graph().text(), chain.language));
      scratch.dispatch(R"({"op":"analyze","document":"d"})");
      const std::string a = hdl_test::normalized_snapshot(document);
      const std::string b = hdl_test::normalized_snapshot(scratch.documents().at("d"), false);
      ASSERT_TRUE(a == b) << hdl_test::first_difference(a, b);
    }
  }
  // The views' step adds an error inside the module (a bundle record around a statement): the
  // index, built later, reads the resolution's errors only, as a snapshot after each stage does.
  const std::string record =
      R"({"bundles":[{"id":"b","members":[{"name":"a","signal":"a"}],"name":"bus"}],"id":"r",)"
      R"("target":"module","version":1,"views":{}})";
  const std::string text = "module top(input logic a, output logic y);\n  logic s;\n/* @vorlen.begin " +
                           record + " */\n  assign s = a;\n/* @vorlen.end r */\n  assign y = s;\nendmodule\n";
  Workspace page, scratch;
  for (Workspace* w : {&page, &scratch}) w->dispatch(hdl_test::open_request("d", text, Language::sv));
  page.dispatch(R"({"op":"reconcile_metadata","document":"d","revision":0})");
  // The tidying derived the machines alone: the views' step runs for the request that reads them.
  page.dispatch(R"({"op":"analyze","document":"d"})");
  scratch.dispatch(R"({"op":"derive","document":"d","revision":0})");
  for (int stage = 2; stage <= 4; ++stage) {
    const std::string step = scratch.dispatch(R"({"op":"derive","document":"d","revision":0})");
    if (stage == 4) {
      EXPECT_NE(step.find("BUNDLE_METADATA"), std::string::npos);
    }
  }
  const std::string a = hdl_test::normalized_snapshot(page.documents().at("d"));
  const std::string b = hdl_test::normalized_snapshot(scratch.documents().at("d"), false);
  EXPECT_TRUE(a == b) << hdl_test::first_difference(a, b);
}

}  // namespace
}  // namespace hdl_engine

namespace hdl_engine {
namespace {

// The page's instance tidies a document it only opened: without diagram annotations it
// derives the state machines alone. Through a chain of edits, reconciled after each and never
// applied (so the text stays without annotations), every reply equals that of a workspace
// that analysed the same text first; now and then "analyze" on the page instance, whose views
// take the machines over, shows a fresh document's snapshot, and the page starts again from
// that text opened anew.
TEST(WorkspaceEditChains, MachinesDerivedAloneForTidyingEqualAFinishedDerivation) {
  const Chain chains[] = {
      {Language::sv, Shape::one_unit, 12 << 10, 101, 30},
      {Language::vhdl, Shape::one_unit, 12 << 10, 102, 30},
      {Language::sv, Shape::many_units, 8 << 10, 103, 30},
      {Language::vhdl, Shape::many_units, 8 << 10, 104, 30},
  };
  const auto reconcile = [](Workspace& w) {
    const std::uint64_t revision = w.documents().at("d").revision();
    return w.dispatch(R"({"op":"reconcile_metadata","document":"d","revision":)" +
                      std::to_string(revision) + "}");
  };
  for (const Chain& chain : chains) {
    SCOPED_TRACE(chain_name(chain));
    const std::string start =
        hdl_bench::machines::real_design(chain.language, chain.shape, chain.bytes);
    Dice dice(chain.seed);
    auto page = std::make_unique<Workspace>();
    page->dispatch(hdl_test::open_request("d", start, chain.language));
    for (int step = 0; step < chain.edits; ++step) {
      const std::string text = page->documents().at("d").graph().text();
      // Sometimes anything, or the start.
      const source::Change change = keystroke_in_processes(
          text, chain.language, dice, step,
          step % 8 == 7 ? source::Change{0, text.size(), start} : random_edit(text, dice, true));
      SCOPED_TRACE("edit " + std::to_string(step) + " at " + std::to_string(change.from) +
                   ": \"" + change.insert.substr(0, 60) + "\"");
      if (step > 0) {
        ASSERT_NE(page->dispatch(edit_request("d", page->documents().at("d").revision(), change))
                      .find("\"ok\":true"),
                  std::string::npos);
      }
      const std::string now = page->documents().at("d").graph().text();
      const std::string reply = reconcile(*page);
      Workspace analysed;
      analysed.dispatch(hdl_test::open_request("d", now, chain.language));
      analysed.dispatch(R"({"op":"analyze","document":"d"})");
      ASSERT_EQ(without_revision(reply), without_revision(reconcile(analysed)));
      if (step % 5 != 4) continue;
      ASSERT_NE(page->dispatch(R"({"op":"analyze","document":"d"})").find("\"ok\":true"),
                std::string::npos);
      const std::string a = hdl_test::normalized_snapshot(page->documents().at("d"));
      const std::string b = hdl_test::normalized_snapshot(analysed.documents().at("d"), false);
      ASSERT_TRUE(a == b) << hdl_test::first_difference(a, b);
      // Once a request read the views, the tidying derives them whole: start again.
      page = std::make_unique<Workspace>();
      page->dispatch(hdl_test::open_request("d", now, chain.language));
    }
  }
}

}  // namespace
}  // namespace hdl_engine

namespace hdl_engine {
namespace {

// The page tidies texts that hold diagram metadata (block records, state records it applied
// itself, machines with stored layouts and interrupt records) with the machines derived alone
// while nothing else read the views: every reply equals that of a workspace that analysed the
// same text first, among them replies that add records for new states of an annotated text;
// now and then "analyze" on the page instance shows a fresh document's snapshot.
TEST(WorkspaceEditChains, TidyingAnnotatedTextsFromMachinesAloneEqualsAFinishedDerivation) {
  const auto reconcile = [](Workspace& w) {
    const std::uint64_t revision = w.documents().at("d").revision();
    return w.dispatch(R"({"op":"reconcile_metadata","document":"d","revision":)" +
                      std::to_string(revision) + "}");
  };
  const auto analysed_reply = [&](const std::string& text, Language language) {
    Workspace analysed;
    analysed.dispatch(hdl_test::open_request("d", text, language));
    analysed.dispatch(R"({"op":"analyze","document":"d"})");
    return reconcile(analysed);
  };
  // Applies a reply's edits; false when it has none.
  const auto apply = [](Workspace& w, const std::string& reply) {
    if (reply.find("\"ok\":true") == std::string::npos ||
        reply.find(R"("edits":[])") != std::string::npos)
      return false;
    const json::Value parsed = json::parse(reply).value();
    const std::uint64_t revision = w.documents().at("d").revision();
    EXPECT_NE(w.dispatch(hdl_test::applying("d", *parsed.find("result"), revision))
                  .find("\"ok\":true"),
              std::string::npos);
    return true;
  };

  // Small machines with stored layouts and interrupts, and edits that add states, move them,
  // type inside them and change the interrupt.
  struct Case {
    const char* name;
    Language language;
    std::string text;
    std::vector<std::pair<std::string, std::string>> edits;  // each replaces the first match
  };
  const Case cases[] = {
      {"a VHDL machine with layouts", Language::vhdl, hdl_test::kVhdlMachine,
       {{"type st is (Idle, --&id=s_idle\n    Run);", "type st is (Idle, --&id=s_idle\n    Run, Done);"},
        {"when Run => next_state <= Idle;", "when Run => next_state <= Done;\n      when Done => next_state <= Idle;"},
        {"busy <= '1';", "busy <= '0';"},
        {"-- s_run = state(30,20)", "-- s_run = state(30,25)"},
        {"if go = '1' then", "if go = '0' then"}}},
      {"a SystemVerilog machine with an interrupt", Language::sv,
       "module m(input logic clk,\n  input logic irq, //&id=i_irq\n  input logic en);\n"
       "  typedef enum logic [1:0] {IDLE, RUN, ISR} st_t;\n  st_t state;\n"
       "  always_ff @(posedge clk) begin\n    case (state)\n      IDLE: state <= RUN;\n"
       "      RUN, ISR: state <= IDLE;\n    endcase\n    if (irq) state <= ISR;\n  end\n"
       "endmodule\n/* @vorlen.data\n"
       "i_irq = signal(10,20) @\"fsm:state\" with {\"interrupt\":{\"machine\":\"state\"}}\n*/\n",
       {{"IDLE: state <= RUN;", "IDLE: state <= en ? RUN : IDLE;"},
        {"{IDLE, RUN, ISR}", "{IDLE, RUN, ISR, WAIT}"},
        {"RUN, ISR: state <= IDLE;", "RUN: state <= WAIT;\n      ISR, WAIT: state <= IDLE;"},
        {"\"machine\":\"state\"", "\"machine\":\"other\""},
        {"if (irq) state <= ISR;", "if (en) if (irq) state <= IDLE;"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace page;
    page.dispatch(hdl_test::open_request("d", c.text, c.language));
    for (std::size_t step = 0; step <= c.edits.size(); ++step) {
      if (step > 0) {
        const Document& document = page.documents().at("d");
        const std::string text = document.graph().text();
        const auto& [from, to] = c.edits[step - 1];
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        ASSERT_NE(page.dispatch(edit_request("d", document.revision(),
                                             source::Change{at, at + from.size(), to}))
                      .find("\"ok\":true"),
                  std::string::npos);
      }
      SCOPED_TRACE("edit " + std::to_string(step));
      const std::string text = page.documents().at("d").graph().text();
      const std::string reply = reconcile(page);
      ASSERT_EQ(without_revision(reply), without_revision(analysed_reply(text, c.language)));
      apply(page, reply);
    }
    ASSERT_NE(page.dispatch(R"({"op":"analyze","document":"d"})").find("\"ok\":true"),
              std::string::npos);
    Workspace fresh;
    fresh.dispatch(hdl_test::open_request("d", page.documents().at("d").graph().text(), c.language));
    fresh.dispatch(R"({"op":"analyze","document":"d"})");
    const std::string a = hdl_test::normalized_snapshot(page.documents().at("d"));
    const std::string b = hdl_test::normalized_snapshot(fresh.documents().at("d"), false);
    ASSERT_TRUE(a == b) << hdl_test::first_difference(a, b);
  }

  // Typing through real designs with blocks, the page's records applied after every tidy.
  const Chain chains[] = {
      {Language::sv, Shape::one_unit, 12 << 10, 111, 24},
      {Language::vhdl, Shape::one_unit, 12 << 10, 112, 24},
      {Language::vhdl, Shape::many_units, 8 << 10, 113, 24},
  };
  for (const Chain& chain : chains) {
    SCOPED_TRACE(chain_name(chain));
    const std::string start = hdl_bench::with_blocks(
        hdl_bench::machines::real_design(chain.language, chain.shape, chain.bytes), chain.language, 4);
    Dice dice(chain.seed);
    auto page = std::make_unique<Workspace>();
    page->dispatch(hdl_test::open_request("d", start, chain.language));
    for (int step = 0; step < chain.edits; ++step) {
      const std::string text = page->documents().at("d").graph().text();
      const source::Change change =
          keystroke_in_processes(text, chain.language, dice, step, random_edit(text, dice, true));
      SCOPED_TRACE("edit " + std::to_string(step) + " at " + std::to_string(change.from) +
                   ": \"" + change.insert.substr(0, 60) + "\"");
      if (step > 0) {
        ASSERT_NE(page->dispatch(edit_request("d", page->documents().at("d").revision(), change))
                      .find("\"ok\":true"),
                  std::string::npos);
      }
      const std::string now = page->documents().at("d").graph().text();
      const std::string reply = reconcile(*page);
      ASSERT_EQ(without_revision(reply), without_revision(analysed_reply(now, chain.language)));
      apply(*page, reply);
      if (step % 8 != 7) continue;
      const std::string applied = page->documents().at("d").graph().text();
      ASSERT_NE(page->dispatch(R"({"op":"analyze","document":"d"})").find("\"ok\":true"),
                std::string::npos);
      Workspace fresh;
      fresh.dispatch(hdl_test::open_request("d", applied, chain.language));
      fresh.dispatch(R"({"op":"analyze","document":"d"})");
      const std::string a = hdl_test::normalized_snapshot(page->documents().at("d"));
      const std::string b = hdl_test::normalized_snapshot(fresh.documents().at("d"), false);
      ASSERT_TRUE(a == b) << hdl_test::first_difference(a, b);
      // Once a request read the views, the tidying derives them whole: start again.
      page = std::make_unique<Workspace>();
      page->dispatch(hdl_test::open_request("d", applied, chain.language));
    }
  }
}

}  // namespace
}  // namespace hdl_engine
