// A design of real size and style with every file open in one project: SystemVerilog packages
// imported in module headers, typed parameters and ports, instances by name, by position and
// with .*, a generate block; VHDL packages of records and enumerations, entity instances with
// a library prefix, components, records in generate and block parts. Nearly every instance
// binds whole (a definition, every pin valid, no issue), and the design has no error.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine {
namespace {

using lexer::Language;

// One source document of the design under test. It is plain data: the generators fill it, and the
// test turns each one into an open request and later an analyze request.
struct File {
  // Identifies the document in both requests, so it has to be unique within the design. It also
  // prefixes each failure entry.
  std::string name;
  // Sent as "sv" when it equals Language::sv and as "vhdl" otherwise, so a third language would
  // need a change in the test's open request.
  Language language;
  std::string text;
};

// Imported by the FIFO, the stages and the top, so renaming a type or literal here breaks binding
// or lookup across files. The five op_e literals take 0 to 4 and fit the 3-bit base. BOOT_ADDR is
// reached both through the import and as core_pkg::BOOT_ADDR.
const char* const kSvPackage = R"(// Shared types and constants of the core.
package core_pkg;
  localparam int unsigned XLEN      = 32;
  localparam int unsigned NUM_LANES = 4;
  localparam logic [31:0] BOOT_ADDR = 32'h0000_0080;

  typedef enum logic [1:0] {
    PRIV_LVL_U = 2'b00,
    PRIV_LVL_S = 2'b01,
    PRIV_LVL_M = 2'b11
  } priv_lvl_e;

  typedef enum logic [2:0] {
    OP_NOP, OP_LOAD, OP_STORE, OP_ALU, OP_BRANCH
  } op_e;

  typedef logic [XLEN-1:0] word_t;

  typedef struct packed {
    logic  valid;
    op_e   op;
    word_t addr;
    word_t wdata;
  } req_t;

  typedef struct packed {
    logic  valid;
    logic  err;
    word_t rdata;
  } rsp_t;

  function automatic logic is_mem(op_e op);
    return op == OP_LOAD || op == OP_STORE;
  endfunction
endpackage
)";

// Exists so that prim_flop can have a parameter whose type and default both come from a package.
// Neither flop instance in the design overrides Impl, so ImplDefault is what applies.
const char* const kSvPrimPackage = R"(package prim_pkg;
  typedef enum int unsigned {
    ImplGeneric,
    ImplXilinx
  } impl_e;
  localparam impl_e ImplDefault = ImplGeneric;
endpackage
)";

// The import sits in the module header because impl_e is already needed in the parameter list.
// Width must stay ahead of ResetValue, whose range is built from it: with Width 8 the reset value
// is 8 bits wide, as the 8'hFF override in the top expects.
const char* const kSvFlop = R"(// A register with a reset value.
module prim_flop import prim_pkg::*; #(
  parameter impl_e       Impl     = ImplDefault,
  parameter int unsigned Width    = 1,
  parameter logic [Width-1:0] ResetValue = '0
) (
  input  logic             clk_i,
  input  logic             rst_ni,
  input  logic [Width-1:0] d_i,
  output logic [Width-1:0] q_o
);
  always_ff @(posedge clk_i or negedge rst_ni) begin
    if (!rst_ni) q_o <= ResetValue;
    else         q_o <= d_i;
  end
endmodule
)";

// Pointers carry one bit more than the index so that full and empty can be told apart. With Depth
// 4, PtrW is 2 and pointers are 3 bits: after four pushes and no pop, 100 xor 000 gives 100, which
// is full, while equal pointers mean empty. This relies on Depth being a power of two.
const char* const kSvFifo = R"(module core_fifo import core_pkg::*; #(
  parameter int unsigned Depth = 4
) (
  input  logic  clk_i,
  input  logic  rst_ni,
  input  logic  push_i,
  input  req_t  req_i,
  input  logic  pop_i,
  output req_t  req_o,
  output logic  full_o,
  output logic  empty_o
);
  localparam int unsigned PtrW = $clog2(Depth);
  req_t               mem_q [Depth];
  logic [PtrW:0]      wptr_q, rptr_q;

  always_ff @(posedge clk_i or negedge rst_ni) begin
    if (!rst_ni) begin
      wptr_q <= '0;
      rptr_q <= '0;
    end else begin
      if (push_i && !full_o) begin
        mem_q[wptr_q[PtrW-1:0]] <= req_i;
        wptr_q <= wptr_q + 1'b1;
      end
      if (pop_i && !empty_o) rptr_q <= rptr_q + 1'b1;
    end
  end

  assign req_o   = mem_q[rptr_q[PtrW-1:0]];
  assign full_o  = (wptr_q ^ rptr_q) == {1'b1, {PtrW{1'b0}}};
  assign empty_o = wptr_q == rptr_q;
endmodule
)";

// One pipeline stage: a machine over an enumeration of the package, a flop, a FIFO with .*.
std::string sv_stage(int k) {
  // The number goes into the module name and the heading comment alone; the bodies are otherwise
  // identical. Each stage still needs its own name, since the top instantiates core_stage_0,
  // core_stage_1 and so on as separate definitions.
  const std::string n = std::to_string(k);
  // The FIFO instance mixes shorthand ports such as .clk_i, which connect to the signal of the
  // same name, with explicit ones such as .push_i (push). The port order in this header is relied
  // on by the positional instances in sv_top, so reordering ports means changing both.
  return "// Pipeline stage " + n + R"(.
module core_stage_)" + n + R"( import core_pkg::*; #(
  parameter int unsigned HaltAddr = 32'h1A11_0800,
  parameter word_t       ResetPc  = BOOT_ADDR
) (
  input  logic      clk_i,
  input  logic      rst_ni,
  input  priv_lvl_e priv_mode_i,
  input  req_t      req_i,
  output rsp_t      rsp_o,
  output logic      busy_o
);
  typedef enum logic [1:0] {IDLE, ISSUE, WAIT, DONE} state_e;
  state_e state_q, state_d;
  logic   push, pop, full, empty;
  req_t   head;
  word_t  pc_q, pc_d;

  core_fifo #(.Depth(4)) u_fifo (
    .clk_i,
    .rst_ni,
    .push_i (push),
    .req_i,
    .pop_i  (pop),
    .req_o  (head),
    .full_o (full),
    .empty_o(empty)
  );

  prim_flop #(.Width(XLEN), .ResetValue(ResetPc)) u_pc (
    .clk_i (clk_i),
    .rst_ni(rst_ni),
    .d_i   (pc_d),
    .q_o   (pc_q)
  );

  always_comb begin
    state_d = state_q;
    pop     = 1'b0;
    unique case (state_q)
      IDLE:  if (!empty) state_d = ISSUE;
      ISSUE: begin
        pop     = 1'b1;
        state_d = is_mem(head.op) ? WAIT : DONE;
      end
      WAIT:  if (priv_mode_i == PRIV_LVL_M) state_d = DONE;
      DONE:  state_d = IDLE;
      default: state_d = IDLE;
    endcase
  end

  always_ff @(posedge clk_i or negedge rst_ni) begin
    if (!rst_ni) state_q <= IDLE;
    else         state_q <= state_d;
  end

  assign push        = req_i.valid && !full;
  assign pc_d        = (state_q == DONE) ? head.addr : pc_q;
  assign rsp_o.valid = state_q == DONE;
  assign rsp_o.err   = pc_q == HaltAddr;
  assign rsp_o.rdata = pc_q;
  assign busy_o      = state_q != IDLE;
endmodule
)";
}

// Needs at least one stage, because the highest index is written as stages - 1. For 12 stages the
// text declares busy_o as [11:0] and the rsp and req arrays with 12 entries.
std::string sv_top(int stages) {
  std::string text = R"(// The core: every stage behind the last.
module core_top
  import core_pkg::*;
(
  input  logic      clk_i,
  input  logic      rst_ni,
  input  priv_lvl_e priv_mode_i,
  input  req_t      req_i,
  output rsp_t      rsp_o,
  output logic [)" + std::to_string(stages - 1) + R"(:0] busy_o
);
  rsp_t rsp [)" + std::to_string(stages) + R"(];
  req_t req [)" + std::to_string(stages) + R"(];

  assign req[0] = req_i;
)";
  // Each pass writes one instance and, except for the last, the assignment that feeds the next
  // stage from this one's response.
  for (int k = 0; k < stages; ++k) {
    const std::string n = std::to_string(k);
    // The remainder picks the connection style, so 12 stages give four of each. Remainder 0 uses
    // shorthand ports and a package-qualified parameter value, 1 connects by position with default
    // parameters and a literal as the mode, and 2 names every port and passes an expression, for
    // example BOOT_ADDR + 32'd2 for stage 2.
    if (k % 3 == 0)
      text += "\n  core_stage_" + n + " #(\n    .HaltAddr(32'h0),\n    .ResetPc (core_pkg::BOOT_ADDR)\n  ) u_stage_" +
              n + " (\n    .clk_i,\n    .rst_ni,\n    .priv_mode_i,\n    .req_i (req[" + n +
              "]),\n    .rsp_o (rsp[" + n + "]),\n    .busy_o(busy_o[" + n + "])\n  );\n";
    else if (k % 3 == 1)
      text += "\n  core_stage_" + n + " u_stage_" + n + " (clk_i, rst_ni, PRIV_LVL_U, req[" + n +
              "], rsp[" + n + "], busy_o[" + n + "]);\n";
    else
      text += "\n  core_stage_" + n + " #(.ResetPc(BOOT_ADDR + 32'd" + n + ")) u_stage_" + n +
              " (\n    .clk_i (clk_i),\n    .rst_ni(rst_ni),\n    .priv_mode_i(priv_mode_i),\n"
              "    .req_i (req[" + n + "]),\n    .rsp_o (rsp[" + n + "]),\n    .busy_o(busy_o[" +
              n + "])\n  );\n";
    // Skipped for the last stage, since req[stages] would lie outside the array. The assignment
    // pattern names every field of req_t, so a field added to that struct must be added here too.
    if (k + 1 < stages)
      text += "  assign req[" + std::to_string(k + 1) + "] = '{valid: rsp[" + n +
              "].valid, op: OP_ALU, addr: rsp[" + n + "].rdata, wdata: '0};\n";
  }
  // The loop elaborates to two flops, taking address bits 7:0 and 15:8, but the source holds one
  // instance statement. The expected total in the test counts it once.
  text += R"(
  // Flops over the first request's address bytes.
  logic [7:0] flop_q [2];
  generate
    for (genvar g = 0; g < 2; g++) begin : g_flop
      prim_flop #(.Width(8), .ResetValue(8'hFF)) u_flop (
        .clk_i,
        .rst_ni,
        .d_i(req_i.addr[8*g +: 8]),
        .q_o(flop_q[g])
      );
    end
  endgenerate
)";
  // The response of the last stage leaves the core; with 12 stages that is rsp[11].
  text += "\n  assign rsp_o = rsp[" + std::to_string(stages - 1) + "];\nendmodule\n";
  return text;
}

// Holds the records, the state enumeration and the lane_reg component that the lanes use without a
// prefix. The component repeats the ports of the entity in lane_reg.vhd and has to stay in step
// with it. Its default width is DATA_W rather than the entity's 8, though both instances in a lane
// set W explicitly.
const char* const kVhdlPackage = R"(library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

package lane_pkg is
  constant DATA_W : natural := 16;
  constant LANES  : natural := 2;

  type lane_state_t is (LS_IDLE, LS_LOAD, LS_SHIFT, LS_DONE);

  subtype data_t is std_ulogic_vector(DATA_W-1 downto 0);

  type lane_req_t is record
    valid : std_ulogic;
    data  : data_t;
  end record lane_req_t;

  type lane_rsp_t is record
    ready : std_ulogic;
    data  : data_t;
  end record lane_rsp_t;

  constant LANE_REQ_IDLE : lane_req_t := (valid => '0', data => (others => '0'));

  component lane_reg is
    generic (W : natural := DATA_W);
    port (clk : in std_ulogic; rst_n : in std_ulogic;
          d   : in std_ulogic_vector(W-1 downto 0);
          q   : out std_ulogic_vector(W-1 downto 0));
  end component lane_reg;

  function parity (d : data_t) return std_ulogic;
end package lane_pkg;

package body lane_pkg is
  function parity (d : data_t) return std_ulogic is
    variable p : std_ulogic := '0';
  begin
    for i in d'range loop
      p := p xor d(i);
    end loop;
    return p;
  end function parity;
end package body lane_pkg;
)";

// The port order clk, rst_n, d, q matters because u_out in each lane connects by position. The
// architecture name matters as well, since that same instance asks for lane_reg(rtl).
const char* const kVhdlReg = R"(library ieee;
use ieee.std_logic_1164.all;

entity lane_reg is
  generic (W : natural := 8);
  port (clk : in std_ulogic; rst_n : in std_ulogic;
        d   : in std_ulogic_vector(W-1 downto 0);
        q   : out std_ulogic_vector(W-1 downto 0));
end entity lane_reg;

architecture rtl of lane_reg is
begin
  p_reg : process (clk, rst_n) is
  begin
    if rst_n = '0' then
      q <= (others => '0');
    elsif clk'event and clk = '1' then
      q <= d;
    end if;
  end process p_reg;
end architecture rtl;
)";

// One lane: a machine over an enumeration of the package, a register by component and one
// by entity with a library prefix, records in a generate and a block.
std::string vhdl_lane(int k) {
  // As with the stages, the lane number changes just the names and the heading comment; the shift
  // amount arrives through the SHIFT generic set in lane_top.
  const std::string n = std::to_string(k);
  // Record fields are used as single connections: u_hold reads req.data, u_out drives rsp.data,
  // and the block drives rsp.ready, so the two halves of rsp have separate drivers. The generate
  // declares its own record type and signal, which puts declarations inside a nested region. The
  // 4-bit count is compared with SHIFT, so a SHIFT above 15 would leave the machine in LS_SHIFT.
  return "-- Lane " + n + R"( of the shifter.
library ieee, lanelib;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;
use lanelib.lane_pkg.all;

entity lane_)" + n + R"( is
  generic (SHIFT : natural := 1);
  port (
    clk   : in  std_ulogic;
    rst_n : in  std_ulogic;
    req   : in  lane_req_t;
    rsp   : out lane_rsp_t;
    par   : out std_ulogic
  );
end entity lane_)" + n + R"(;

architecture rtl of lane_)" + n + R"( is
  signal state, state_next : lane_state_t;
  signal shreg, loaded     : data_t;
  signal count             : unsigned(3 downto 0);
begin
  u_hold : lane_reg
    generic map (W => DATA_W)
    port map (clk => clk, rst_n => rst_n, d => req.data, q => loaded);

  u_out : entity lanelib.lane_reg(rtl)
    generic map (W => DATA_W)
    port map (clk, rst_n, shreg, rsp.data);

  p_next : process (all) is
  begin
    state_next <= state;
    case state is
      when LS_IDLE  => if req.valid = '1' then state_next <= LS_LOAD; end if;
      when LS_LOAD  => state_next <= LS_SHIFT;
      when LS_SHIFT => if count = SHIFT then state_next <= LS_DONE; end if;
      when LS_DONE  => state_next <= LS_IDLE;
    end case;
  end process p_next;

  p_reg : process (clk, rst_n) is
  begin
    if rst_n = '0' then
      state <= LS_IDLE;
      shreg <= (others => '0');
      count <= (others => '0');
    elsif rising_edge(clk) then
      state <= state_next;
      if state = LS_LOAD then
        shreg <= loaded;
        count <= (others => '0');
      elsif state = LS_SHIFT then
        shreg <= shreg(DATA_W-2 downto 0) & shreg(DATA_W-1);
        count <= count + 1;
      end if;
    end if;
  end process p_reg;

  g_flags : for i in 0 to LANES-1 generate
    type flag_t is record
      state : lane_state_t;
      set   : std_ulogic;
    end record flag_t;
    signal flag : flag_t;
  begin
    flag.set <= shreg(i);
  end generate g_flags;

  b_status : block is
    signal ready : std_ulogic;
  begin
    ready     <= '1' when state = LS_IDLE else '0';
    rsp.ready <= ready;
  end block b_status;

  par <= parity(shreg);
end architecture rtl;
)";
}

// Needs at least one lane, both for the lanes - 1 bounds and because rsps(0) is read at the end.
std::string vhdl_top(int lanes) {
  // A raw literal ends at the first closing parenthesis followed by a quote, so the pieces are
  // split right after an opening parenthesis. The joined text for 12 lanes reads
  // std_ulogic_vector(11 downto 0) and rsp_array_t(0 to 11).
  std::string text = R"(library ieee, lanelib;
use ieee.std_logic_1164.all;
use lanelib.lane_pkg.all;

entity lane_top is
  port (
    clk   : in  std_ulogic;
    rst_n : in  std_ulogic;
    req   : in  lane_req_t;
    rsp   : out lane_rsp_t;
    par   : out std_ulogic_vector()" + std::to_string(lanes - 1) + R"( downto 0)
  );
end entity lane_top;

architecture rtl of lane_top is
  type rsp_array_t is array (natural range <>) of lane_rsp_t;
  signal rsps : rsp_array_t(0 to )" + std::to_string(lanes - 1) + R"();
begin
)";
  for (int k = 0; k < lanes; ++k) {
    const std::string n = std::to_string(k);
    // Even lanes are named through lanelib and odd ones through work. The open requests carry no
    // library name, so the test expects both prefixes to reach the same opened documents. SHIFT is
    // k + 1, giving 1 to 12 for 12 lanes, which the lane's 4-bit counter can hold.
    text += "  u_lane_" + n + " : entity " + (k % 2 == 0 ? "lanelib" : "work") + ".lane_" + n +
            "\n    generic map (SHIFT => " + std::to_string(k + 1) +
            ")\n    port map (clk => clk, rst_n => rst_n, req => req, rsp => rsps(" + n +
            "), par => par(" + n + "));\n";
  }
  text += "  rsp <= rsps(0);\nend architecture rtl;\n";
  return text;
}

// Builds the whole document list, 8 fixed entries plus one per stage and lane. Both tops come
// before the stages and lanes they instantiate, so uses are opened ahead of their definitions.
std::vector<File> design(int stages, int lanes) {
  std::vector<File> files = {
      {"rtl/core_pkg.sv", Language::sv, kSvPackage},
      {"rtl/prim_pkg.sv", Language::sv, kSvPrimPackage},
      {"rtl/prim_flop.sv", Language::sv, kSvFlop},
      {"rtl/core_fifo.sv", Language::sv, kSvFifo},
      {"rtl/core_top.sv", Language::sv, sv_top(stages)},
      {"vhdl/lane_pkg.vhd", Language::vhdl, kVhdlPackage},
      {"vhdl/lane_reg.vhd", Language::vhdl, kVhdlReg},
      {"vhdl/lane_top.vhd", Language::vhdl, vhdl_top(lanes)},
  };
  // The bound must be the same count given to sv_top, or the top would name modules that have no
  // document. The lane loop has the same tie to vhdl_top.
  for (int k = 0; k < stages; ++k)
    files.push_back({"rtl/core_stage_" + std::to_string(k) + ".sv", Language::sv, sv_stage(k)});
  for (int k = 0; k < lanes; ++k)
    files.push_back({"vhdl/lane_" + std::to_string(k) + ".vhd", Language::vhdl, vhdl_lane(k)});
  return files;
}

// Returns the text as a complete JSON string, surrounding quotes included, so callers splice it in
// without adding their own. The escaping is needed because the sources span many lines.
std::string quoted(const std::string& text) { return json::to_string(json::Value(text)); }

// Works in two passes over one workspace: open everything, then analyze each document. Analyzing
// while opening would look at the tops before their stages and lanes were present.
TEST(RealDesign, NearlyEveryInstanceBindsWhole) {
  const std::vector<File> files = design(12, 12);
  // Guards the size of the design: 8 + 12 + 12 makes 32 documents. A smaller result stops the test
  // here.
  ASSERT_GE(files.size(), 30u);
  Workspace workspace;
  for (const File& file : files)
    workspace.dispatch(R"({"op":"open","document":)" + quoted(file.name) + R"(,"language":)" +
                       (file.language == Language::sv ? "\"sv\"" : "\"vhdl\"") + R"(,"text":)" +
                       quoted(file.text) + "}");
  std::size_t instances = 0, whole = 0;
  std::vector<std::string> errors, broken;
  for (const File& file : files) {
    const std::string reply =
        workspace.dispatch(R"({"op":"analyze","document":)" + quoted(file.name) + "}");
    auto parsed = json::parse(reply);
    // An unparsable reply ends the test at once, showing its first 200 characters, because nothing
    // below can be read without it.
    ASSERT_TRUE(parsed.ok()) << reply.substr(0, 200);
    const json::Value& snapshot = *parsed.value().find("result");
    // Other severities are ignored, so a warning does not fail the test.
    for (const json::Value& d : snapshot.find("syntax")->find("diagnostics")->elements())
      if (d.find("severity")->as_string() == "error")
        errors.push_back(file.name + ": " + d.find("code")->as_string() + " " +
                         d.find("message")->as_string());
    for (const json::Value& m : snapshot.find("syntax")->find("modules")->elements())
      for (const json::Value& r : m.find("regions")->elements()) {
        const json::Value* instance = r.find("instance");
        // Regions that are not instances either lack the key or hold null there; both are passed
        // over.
        if (!instance || instance->is_null()) continue;
        // Counted before the binding is judged, so an instance that fails to bind still enters the
        // total.
        ++instances;
        const json::Value& view = *instance->find("view");
        // Starts with the checks on the instance as a whole: a definition was found and the issue
        // list is empty, tested by its begin equalling its end.
        bool bound = !view.find("definition")->is_null() &&
                     view.find("issues")->elements().begin() == view.find("issues")->elements().end();
        // One invalid pin is enough to clear the flag, and later pins cannot set it again.
        for (const json::Value& pin : view.find("pins")->elements())
          bound = bound && pin.find("valid")->as_bool();
        if (bound)
          ++whole;
        else
          broken.push_back(file.name + ": " + r.find("name")->as_string());
      }
  }
  // In order: FIFO and flop in each stage, the stages in core_top, the flop in the generate, two
  // registers in each lane, and the lanes in lane_top. That is 24 + 12 + 1 + 24 + 12 = 73, so
  // adding an instance to any generator means updating this sum.
  EXPECT_EQ(instances, 12u * 2 + 12 + 1 + 12u * 2 + 12);
  // Integer form of a nine-tenths share: with 73 instances, 66 must bind, since 660 reaches 657
  // and 650 does not. On failure the unbound instances are printed.
  EXPECT_GE(whole * 10, instances * 9) << ::testing::PrintToString(broken);
  // Stricter than the share above: a single unbound instance fails the test, and comparing with an
  // empty list makes the failure show which one.
  EXPECT_EQ(broken, std::vector<std::string>{});
  EXPECT_EQ(errors, std::vector<std::string>{});
}

}  // namespace
}  // namespace hdl_engine
