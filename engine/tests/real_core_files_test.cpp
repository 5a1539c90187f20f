// Core files written the way open SystemVerilog and Verilog designs are (packages and typed enums,
// interfaces with modports, parameterised FIFOs in generate loops, one-hot machines, casez,
// `include'd state codes, headers including headers, machines clocked through an interface
// port, packed-struct state fields, interface arrays, codes from macros taking arguments,
// alternative instances under generate if, clocks declared in an interface's body, type
// parameters, Verilog-1995 port lists, a clock domain's own interface instance): valid code
// gets no error, every machine is found whole and every instance is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/tests/edit_steps.hpp"
#include "engine/tests/fixture_files.hpp"
#include "engine/tests/fsm_view_lines.hpp"

namespace hdl_engine {
namespace {

using fsm_lines::edit_first;
using fsm_lines::text_of;
using hdl_test::fixture;

// Per view of the document: its kind, title and completeness; the machines with their
// controls and edge count; each instance as "instance name of unit"; errors.
std::vector<std::string> outline(Workspace& workspace, const std::string& document) {
  const auto reply =
      json::parse(workspace.dispatch(R"({"op":"analyze","document":")" + document + "\"}"));
  std::vector<std::string> lines;
  if (!reply.ok() || !reply.value().find("result")) return {"no reply"};
  const json::Value& result = *reply.value().find("result");
  for (const json::Value& d : result.find("syntax")->find("diagnostics")->as_array())
    if (text_of(d, "severity") == "error") lines.push_back("error " + text_of(d, "message"));
  for (const json::Value& module : result.find("syntax")->find("modules")->as_array())
    for (const json::Value& region : module.find("regions")->as_array())
      if (const json::Value* instance = region.find("instance"); instance && instance->is_object())
        lines.push_back("instance " + text_of(region, "name") + " of " +
                        text_of(*instance, "unit"));
  for (const json::Value& view : result.find("views")->as_array()) {
    std::string line = text_of(view, "kind") + " " + text_of(view, "title") +
                       (view.find("complete")->as_bool() ? "" : " incomplete");
    if (text_of(view, "kind") == "fsm") {
      line += ": " + std::to_string(view.find("nodes")->as_array().size()) + " states, " +
              std::to_string(view.find("edges")->as_array().size()) + " edges;";
      for (const json::Value& control : view.find("fsm")->find("controls")->as_array())
        line += " " + text_of(control, "kind") + " " + text_of(control, "label") + " -> " +
                text_of(control, "target");
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(RealCoreFiles, MachinesInstancesAndViews) {
  const struct {
    const char* name;
    std::vector<std::string> files;  // opened together; the last one is looked at
    std::vector<std::string> expected;
  } cases[] = {
      {"AXI4-Lite register slave",
       {"axil_regs_pkg.sv", "axil_regs.sv"},
       {"structure axil_regs",
        "fsm axil_regs · wr_state_q: 3 states, 3 edges; clock clk_i -> - reset !rst_ni -> WrIdle "
        "recovery otherwise -> WrIdle",
        "fsm axil_regs · rd_state_q: 3 states, 4 edges; clock clk_i -> - reset !rst_ni -> RdIdle "
        "recovery otherwise -> RdIdle"}},
      // Registers clocked with iff are enabled by its condition; a field of a packed record
      // is a one-process machine's state, a package-qualified literal one of its states.
      {"shift engine clocked while enabled, and a channel over a record field",
       {"shift_pkg.sv", "shift_master.sv"},
       {"structure shift_master",
        "fsm shift_master · state_q: 5 states, 6 edges; clock clk_i -> - entry !rst_ni -> "
        "SpiIdle enable en_i -> - recovery otherwise -> SpiIdle",
        "structure shift_chan",
        "fsm shift_chan · r.state: 3 states, 3 edges; clock clk_i -> - reset !rst_ni -> SpiIdle "
        "recovery !(!rst_ni) -> SpiIdle"}},
      {"stream pipeline through an interface",
       {"stream_pipe.sv"},
       {"instance link of stream_if", "instance u_source of stream_source",
        "instance u_slice of stream_slice", "instance u_sink of stream_sink",
        "structure stream_if", "structure stream_source",
        "fsm stream_source · state_q: 3 states, 3 edges; clock clk -> - reset !rst_n -> Idle "
        "recovery otherwise -> Idle",
        "structure stream_slice", "structure stream_sink", "structure stream_pipe"}},
      {"FIFOs in a generate loop behind a one-hot arbiter",
       {"dma_fifo.sv"},
       {"instance u_fifo of sync_fifo", "instance u_decode of cmd_decode", "structure sync_fifo",
        "structure cmd_decode", "structure dma_fifo",
        "fsm dma_fifo · state: 4 states, 6 edges; clock clk -> - reset rst -> IDLE recovery "
        "otherwise -> IDLE"}},
      // Every macro it uses is a code of the header: its structure is read whole.
      {"Verilog machine with its codes in an included header",
       {"i2c_defs.vh", "i2c_master.v"},
       {"structure i2c_master",
        "fsm i2c_master · state: 6 states, 8 edges; clock clk -> - reset rst -> `I2C_IDLE "
        "recovery !(rst) -> `I2C_IDLE"}},
      // The receiver's structure is incomplete for its `ifdef SIMULATION block.
      {"Verilog-2001 receivers in a generate loop",
       {"uart_rx.v"},
       {"instance rx of uart_rx", "structure uart_rx incomplete",
        "fsm uart_rx · state: 5 states, 6 edges; clock clk -> - reset rst -> S_IDLE recovery "
        "otherwise -> S_IDLE",
        "structure uart_rx_pair"}},
      // Incomplete for the macro uses and the `ifndef SYNTHESIS block of assertions.
      {"Wishbone to APB bridge with its phase in a packed struct",
       {"bus_defs.svh", "bus_params.svh", "wb2apb_bridge.sv"},
       {"structure wb2apb_bridge incomplete",
        "fsm wb2apb_bridge · ctrl_q.phase: 5 states, 7 edges; clock clk_i -> - reset !rst_ni -> "
        "ST_IDLE recovery otherwise -> ST_IDLE"}},
      {"Verilog APB master with its codes in a header the included header includes",
       {"bus_defs.svh", "bus_params.svh", "apb_master.v"},
       {"structure apb_master incomplete",
        "fsm apb_master · phase: 4 states, 4 edges; clock pclk -> - reset !presetn -> `BR_IDLE "
        "recovery otherwise -> `BR_IDLE"}},
      {"memory bus interface handed down two levels",
       {"mem_bus_if.sv"},
       {"instance u_ctrl of mem_ctrl", "instance u_bus of mem_bus_if",
        "instance u_tester of mem_tester", "instance u_mem of mem_wrap", "structure mem_bus_if",
        "structure mem_ctrl", "structure mem_wrap", "structure mem_tester",
        "fsm mem_tester · state: 4 states, 4 edges; clock bus.clk -> - reset !bus.rst_n -> "
        "T_IDLE",
        "structure mem_subsys"}},
      {"one-process Verilog-2001 SPI slave",
       {"spi_slave.v"},
       {"structure spi_slave",
        "fsm spi_slave · state: 6 states, 8 edges; clock clk -> - entry rst -> IDLE recovery "
        "!(rst) -> IDLE"}},
      // Its checks are bound into it from another file: the structure lacks that instance.
      {"SPI slave with checks bound from a verification file",
       {"spi_checks.sv", "spi_slave.v"},
       {"structure spi_slave incomplete",
        "fsm spi_slave · state: 6 states, 8 edges; clock clk -> - entry rst -> IDLE recovery "
        "!(rst) -> IDLE"}},
      // Incomplete for the `ifdef SIMULATION and `ifndef SYNTHESIS blocks and macro uses.
      {"FIFO instance array, latch clock gates and simulation-only instances",
       {"bus_defs.svh", "bus_params.svh", "periph_fabric.sv"},
       {"instance u_fifo of chan_fifo", "instance u_cg of clk_gate",
        "instance u_trace of chan_fifo", "structure chan_fifo", "structure clk_gate",
        "structure periph_fabric incomplete"}},
      {"descriptor DMA with a two-process machine, a function and a task",
       {"dma_pkg.sv", "dma_engine.sv"},
       {"structure dma_engine",
        "fsm dma_engine · state_q: 7 states, 14 edges; clock clk_i -> - reset !rst_ni -> StIdle "
        "recovery otherwise -> StIdle"}},
      {"arbiters chosen by a generate if, connected with .* and .name",
       {"rr_arbiter.sv"},
       {"instance u_arb of rr_arbiter", "instance u_arb of fp_arbiter",
        "instance u_main of bus_mux", "instance u_debug of bus_mux", "structure rr_arbiter",
        "structure fp_arbiter", "structure bus_mux",
        "fsm bus_mux · state_q: 3 states, 3 edges; clock clk_i -> - reset !rst_ni -> ARB "
        "recovery otherwise -> ARB",
        "structure bus_top"}},
      // Incomplete structure for the macro uses; with PARITY = 0 the data state goes to stop.
      {"UART with one-hot codes from a macro taking arguments",
       {"uart_defs.vh", "uart_tx.v"},
       {"structure uart_tx incomplete",
        "fsm uart_tx · state: 5 states, 5 edges; clock clk -> - reset !rst_n -> S_IDLE recovery "
        "otherwise -> S_IDLE"}},
      // The sources' clock and reset are signals of the interface's body.
      {"interface array driven in a generate loop, connected to an interface array port",
       {"irq_fabric.sv"},
       {"instance irq of irq_if", "instance u_src of irq_source", "instance u_ctrl of irq_ctrl",
        "structure irq_if", "structure irq_source",
        "fsm irq_source · state: 4 states, 4 edges; clock bus.clk -> - reset !bus.rst_n -> "
        "S_IDLE recovery !(!bus.rst_n) -> S_IDLE",
        "structure irq_ctrl", "structure irq_fabric"}},
      // The same through an interface of another file, under a type parameter, a generate
      // case and a latch.
      {"timer clocked through the body of an interface of another file",
       {"timer_pkg.sv", "timer_if.sv", "timer_block.sv", "timer_core.sv"},
       {"structure timer_core",
        "fsm timer_core · state_q: 4 states, 7 edges; clock tmr.clk -> - reset !tmr.rst_n -> "
        "StIdle"}},
      {"timers in a generate loop on an interface array of another file",
       {"timer_pkg.sv", "timer_if.sv", "timer_core.sv", "timer_block.sv"},
       {"instance link of timer_if", "instance u_core of timer_core", "structure timer_block"}},
      // The sequencer's clock and reset come through the unit's own interface instance.
      {"PWM channel in a clock domain of its own, codes from a header",
       {"pwm_defs.svh", "pwm_seq.sv"},
       {"instance dom of pwm_clk_if", "structure pwm_clk_if", "structure pwm_seq",
        "fsm pwm_seq · seq_q: 4 states, 5 edges; clock dom.clk -> - reset !dom.rst_n -> `SEQ(0) "
        "recovery !(!dom.rst_n) -> `SEQ(0)"}},
      {"Verilog-1995 ports and the sixteen states of a test access port",
       {"jtag_tap.v"},
       {"structure jtag_tap",
        "fsm jtag_tap · state: 16 states, 32 edges; clock tck -> - reset !trst_n -> "
        "TEST_LOGIC_RESET recovery otherwise -> TEST_LOGIC_RESET"}},
      {"generate if choosing the storage",
       {"sram_ctrl.sv"},
       {"instance u_ram of spram_macro", "instance u_ram of spram_macro", "structure spram_macro",
        "structure sram_ctrl",
        "fsm sram_ctrl · state: 6 states, 10 edges; clock clk -> - entry rst -> IDLE recovery "
        "otherwise -> IDLE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    for (const std::string& file : c.files)
      workspace.dispatch(hdl_test::open_request(fixture(file), lexer::Language::sv, file));
    EXPECT_EQ(outline(workspace, c.files.back()), c.expected);
  }
  // Without its header the machine is incomplete, and still no error.
  Workspace alone;
  alone.dispatch(hdl_test::open_request(fixture("i2c_master.v"), lexer::Language::sv, "i2c_master.v"));
  EXPECT_EQ(outline(alone, "i2c_master.v"),
            (std::vector<std::string>{"structure i2c_master incomplete",
                                      "fsm i2c_master · state incomplete: 6 states, 0 edges;"}));
}

// The interface the machine's clock and reset come from, and the unit using it.
constexpr const char* kControlIf = R"(interface ctl_if (
  input logic clk,
  input logic rst_n
);
  logic go;
  modport dev (input clk, rst_n, go);
endinterface
)";

// The same with the clock and reset as signals of the interface's body.
constexpr const char* kBodyControlIf = R"(interface ctl_if;
  logic clk;
  logic rst_n;
  logic go;
  modport dev (input clk, rst_n, go);
endinterface
)";

constexpr const char* kSequencer = R"(module seq (
  ctl_if.dev bus,
  output logic busy
);
  typedef enum logic [1:0] {IDLE, RUN, DONE} state_e;
  state_e state, state_n;
  always_comb begin
    state_n = state;
    case (state)
      IDLE: if (bus.go) state_n = RUN;
      RUN: state_n = DONE;
      DONE: state_n = IDLE;
      default: state_n = IDLE;
    endcase
  end
  always_ff @(posedge bus.clk or negedge bus.rst_n) begin
    if (!bus.rst_n) state <= IDLE;
    else state <= state_n;
  end
  assign busy = state != IDLE;
endmodule
)";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A machine clocked and reset through an interface port (posedge bus.clk, !bus.rst_n) has
// the interface's scalar ports or body signals as its clock and reset, as its own ports
// would be.
TEST(RealCoreFiles, MachinesClockedThroughAnInterfacePort) {
  const std::string clocked =
      "fsm seq · state: 3 states, 3 edges; clock bus.clk -> - reset !bus.rst_n -> IDLE "
      "recovery otherwise -> IDLE";
  const std::string unclocked =
      "fsm seq · state: 3 states, 3 edges; entry !bus.rst_n -> IDLE recovery otherwise -> IDLE";
  const struct {
    const char* name;
    std::string interface;  // empty: not in the project
    std::string unit;
    std::string machine;
  } cases[] = {
      {"through a modport", kControlIf, kSequencer, clocked},
      {"through the interface itself", kControlIf,
       replaced(kSequencer, "ctl_if.dev bus", "ctl_if bus"), clocked},
      {"an interface that is not open", "", kSequencer, unclocked},
      // A generic interface port names no interface: its members stay unknown, the
      // machine and the module's structure do not.
      {"a generic interface port", kControlIf,
       replaced(kSequencer, "ctl_if.dev bus", "interface bus"), unclocked},
      {"a generic interface port with a modport", kControlIf,
       replaced(kSequencer, "ctl_if.dev bus", "interface.dev bus"), unclocked},
      {"a generic interface port after a directed port", "",
       replaced(kSequencer, "ctl_if.dev bus,\n  output logic busy",
                "output logic busy,\n  interface bus"),
       unclocked},
      {"a clock the interface declares with a width",
       replaced(kControlIf, "input logic clk", "input logic [1:0] clk"), kSequencer,
       "fsm seq · state: 3 states, 3 edges; reset !bus.rst_n -> IDLE recovery otherwise -> IDLE"},
      {"a member of another name", kControlIf,
       replaced(kSequencer, "posedge bus.clk", "posedge bus.clock"),
       "fsm seq · state: 3 states, 3 edges; reset !bus.rst_n -> IDLE recovery otherwise -> IDLE"},
      {"a clock and reset of the interface's body", kBodyControlIf, kSequencer, clocked},
      {"the same through the interface itself", kBodyControlIf,
       replaced(kSequencer, "ctl_if.dev bus", "ctl_if bus"), clocked},
      {"a body clock with a width", replaced(kBodyControlIf, "logic clk;", "logic [1:0] clk;"),
       kSequencer,
       "fsm seq · state: 3 states, 3 edges; reset !bus.rst_n -> IDLE recovery otherwise -> IDLE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    if (!c.interface.empty())
      workspace.dispatch(hdl_test::open_request(c.interface, lexer::Language::sv, "ctl_if.sv"));
    workspace.dispatch(hdl_test::open_request(c.unit, lexer::Language::sv, "seq.sv"));
    const std::vector<std::string> lines = outline(workspace, "seq.sv");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "structure seq");
    EXPECT_EQ(lines[1], c.machine);
  }

  // The unit's own instance of the interface stands for its members as a port of it does.
  const auto owning = [](const std::string& instance) {
    return replaced(replaced(kSequencer, "ctl_if.dev bus,", "input logic clk, rst_n,"),
                    "output logic busy\n);\n", "output logic busy\n);\n  " + instance + "\n");
  };
  const struct {
    const char* name;
    std::string interface;
    std::string unit;
    std::string machine;
  } owned[] = {
      {"its own instance, the clock a port of the interface", kControlIf,
       owning("ctl_if bus (.clk, .rst_n);"), clocked},
      {"its own instance, the clock a signal of the body", kBodyControlIf, owning("ctl_if bus ();"),
       clocked},
      {"its own instance, the clock of the body with a width",
       replaced(kBodyControlIf, "logic clk;", "logic [1:0] clk;"), owning("ctl_if bus ();"),
       "fsm seq · state: 3 states, 3 edges; reset !bus.rst_n -> IDLE recovery otherwise -> IDLE"},
      {"an element of its own instance array",
       kBodyControlIf,
       replaced(replaced(replaced(owning("ctl_if bus [2] ();"), "bus.clk", "bus[0].clk"),
                         "negedge bus.rst_n", "negedge bus[0].rst_n"),
                "!bus.rst_n", "!bus[0].rst_n"),
       "fsm seq · state: 3 states, 3 edges; entry !bus[0].rst_n -> IDLE recovery otherwise -> "
       "IDLE"},
  };
  for (const auto& c : owned) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    workspace.dispatch(hdl_test::open_request(c.interface, lexer::Language::sv, "ctl_if.sv"));
    workspace.dispatch(hdl_test::open_request(c.unit, lexer::Language::sv, "seq.sv"));
    const std::vector<std::string> lines = outline(workspace, "seq.sv");
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "instance bus of ctl_if");
    EXPECT_EQ(lines[1], "structure seq");
    EXPECT_EQ(lines[2], c.machine);
  }

  // Edits of the interface reach the machine through the unit's kept views.
  Workspace workspace;
  workspace.dispatch(hdl_test::open_request(kControlIf, lexer::Language::sv, "ctl_if.sv"));
  workspace.dispatch(hdl_test::open_request(kSequencer, lexer::Language::sv, "seq.sv"));
  ASSERT_EQ(outline(workspace, "seq.sv").back(), clocked);
  std::string text = kControlIf;
  const auto edit = [&](const std::string& from, const std::string& to) {
    ASSERT_TRUE(edit_first(workspace, "ctl_if.sv", text, from, to));
  };
  edit("input logic clk", "input logic [1:0] clk");
  EXPECT_EQ(outline(workspace, "seq.sv").back(),
            "fsm seq · state: 3 states, 3 edges; reset !bus.rst_n -> IDLE recovery otherwise -> "
            "IDLE");
  edit("input logic [1:0] clk", "input logic clk");
  EXPECT_EQ(outline(workspace, "seq.sv").back(), clocked);

  // So do edits of the interface's body.
  Workspace body;
  body.dispatch(hdl_test::open_request(kBodyControlIf, lexer::Language::sv, "ctl_if.sv"));
  body.dispatch(hdl_test::open_request(kSequencer, lexer::Language::sv, "seq.sv"));
  ASSERT_EQ(outline(body, "seq.sv").back(), clocked);
  std::string body_text = kBodyControlIf;
  ASSERT_TRUE(edit_first(body, "ctl_if.sv", body_text, "logic clk;", "logic [1:0] clk;"));
  EXPECT_EQ(outline(body, "seq.sv").back(),
            "fsm seq · state: 3 states, 3 edges; reset !bus.rst_n -> IDLE recovery otherwise -> "
            "IDLE");
  ASSERT_TRUE(edit_first(body, "ctl_if.sv", body_text, "logic [1:0] clk;", "logic clk;"));
  EXPECT_EQ(outline(body, "seq.sv").back(), clocked);
}

// Macro uses inside a unit's processes and continuous assignments: the structure is whole,
// and no use waits for preprocessing, when every macro used stands for certain for a
// constant that names nothing, defined in the file or in an open header it includes.
TEST(RealCoreFiles, StructureReadWholeThroughCertainMacroUses) {
  const std::string codes = "`define ST_IDLE 2'd0\n`define ST(n) (2'd0 + (n))\n";
  const auto unit = [](const std::string& head, const std::string& uses) {
    return head +
           "module pulse (input logic clk, input logic rst_n, input logic go,\n"
           "              output logic busy);\n"
           "  logic [1:0] state;\n"
           "  always_ff @(posedge clk or negedge rst_n)\n"
           "    if (!rst_n) state <= `ST_IDLE;\n"
           "    else case (state)\n"
           "      `ST_IDLE: if (go) state <= `ST(1);\n"
           "      `ST(1): state <= `ST(2);\n"
           "      default: state <= `ST_IDLE;\n"
           "    endcase\n" +
           uses + "endmodule\n";
  };
  const std::string uses = "  assign busy = state != `ST_IDLE && state != `ST(3);\n";
  const struct {
    const char* name;
    std::string header;  // opened as codes.vh; empty: none
    std::string text;
    bool whole;
    std::size_t pending;  // pending-preprocessing warnings left
  } cases[] = {
      {"defined in the file", "", unit(codes, uses), true, 0},
      {"from an open header", codes, unit("`include \"codes.vh\"\n", uses), true, 1},
      {"from a header that is not open", "", unit("`include \"codes.vh\"\n", uses), false, 9},
      {"a macro naming a signal", "",
       unit(codes + "`define BUSY_FROM state\n", "  assign busy = `BUSY_FROM != `ST_IDLE;\n"),
       false, 1},
      {"a macro nobody defines", "", unit(codes, "  assign busy = state != `ST_GONE;\n"), false, 1},
      {"defined under a condition", "",
       unit("`ifdef FAST\n" + codes + "`endif\n", uses), false, 10},
      {"a call with one actual too many", "",
       unit(codes, "  assign busy = state != `ST(3, 1);\n"), false, 1},
      {"a macro called as a statement", "",
       unit(codes + "`define NOTE(m) $display(m)\n",
            "  always @(posedge clk) `NOTE(\"tick\");\n  assign busy = 1'b0;\n"),
       false, 1},
  };
  // Whether the structure is whole, and the pending-preprocessing warnings; no error.
  const auto reading = [](Workspace& workspace) {
    const auto reply =
        json::parse(workspace.dispatch(R"({"op":"analyze","document":"pulse.sv"})"));
    if (!reply.ok() || !reply.value().find("result")) return std::make_pair(false, ~std::size_t{0});
    const json::Value& result = *reply.value().find("result");
    std::size_t pending = 0;
    for (const json::Value& d : result.find("syntax")->find("diagnostics")->as_array()) {
      EXPECT_NE(text_of(d, "severity"), "error") << text_of(d, "message");
      pending += text_of(d, "code") == "PREPROCESS_PENDING";
    }
    const json::Value& structure = result.find("views")->as_array().front();
    EXPECT_EQ(text_of(structure, "kind"), "structure");
    return std::make_pair(structure.find("complete")->as_bool(), pending);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    if (!c.header.empty())
      workspace.dispatch(hdl_test::open_request(c.header, lexer::Language::sv, "codes.vh"));
    workspace.dispatch(hdl_test::open_request(c.text, lexer::Language::sv, "pulse.sv"));
    EXPECT_EQ(reading(workspace), std::make_pair(c.whole, c.pending));
  }

  // Edits of the header reach the unit: a code that comes to name a signal leaves it unread.
  Workspace workspace;
  std::string header = codes;
  workspace.dispatch(hdl_test::open_request(header, lexer::Language::sv, "codes.vh"));
  workspace.dispatch(
      hdl_test::open_request(unit("`include \"codes.vh\"\n", uses), lexer::Language::sv, "pulse.sv"));
  ASSERT_EQ(reading(workspace), std::make_pair(true, std::size_t{1}));
  ASSERT_TRUE(edit_first(workspace, "codes.vh", header, "ST_IDLE 2'd0", "ST_IDLE state"));
  EXPECT_EQ(reading(workspace), std::make_pair(false, std::size_t{8}));
  ASSERT_TRUE(edit_first(workspace, "codes.vh", header, "ST_IDLE state", "ST_IDLE 2'd0"));
  EXPECT_EQ(reading(workspace), std::make_pair(true, std::size_t{1}));
}

// Declarations of a generate block are its own: per-lane handshake machines in a generate
// loop and a watchdog whose block declares its own state under the same name (lane_ctrl), or
// per-port trackers in a loop and the arbiter's own state declared after it (port_arb). Each
// machine has its own state's type, processes and decodes; the structure view, which names
// signals by name, would draw the two states as one and is not whole. Edits inside a block,
// and a declaration renamed and named back, read as a fresh open.
TEST(RealCoreFiles, GenerateBlocksDeclareTheirOwnSignals) {
  // Each machine's title, states and edges, then its processes and action targets.
  const auto machines = [](Workspace& workspace, const std::string& name) {
    std::vector<std::string> lines = outline(workspace, name);
    const auto reply = json::parse(
        workspace.dispatch(R"({"op":"analyze","document":")" + name + R"("})"));
    for (const json::Value& view : reply.value().find("result")->find("views")->as_array()) {
      if (text_of(view, "kind") != "fsm") continue;
      std::string line = "  processes";
      for (const json::Value& p : view.find("fsm")->find("processes")->as_array())
        line += " " + text_of(p, "name") + "/" + text_of(p, "role");
      line += "; actions";
      for (const json::Value& a : view.find("fsm")->find("actions")->as_array())
        line += " " + text_of(a, "target");
      lines.push_back(line);
    }
    return lines;
  };
  struct Step {
    std::string from, to;
    bool whole;  // the structure view
  };
  const struct {
    std::string name;
    std::vector<std::string> expected;
    std::vector<Step> steps;
  } files[] = {
      {"lane_ctrl.sv",
       {"structure lane_ctrl incomplete",
        "fsm lane_ctrl \u00b7 st_q: 3 states, 3 edges; clock clk_i -> - reset !rst_ni -> LnIdle "
        "recovery !(!rst_ni) -> LnIdle",
        "fsm lane_ctrl \u00b7 st_q: 2 states, 2 edges; clock clk_i -> - reset !rst_ni -> WdRun "
        "recovery !(!rst_ni) -> WdRun",
        "  processes always_ff 1/state; actions gnt_o[i]",
        "  processes always_ff 3/state; actions cnt_q cnt_q wdog_o"},
       {{"cnt_q == 4'hf", "cnt_q == 4'he", false},
        {"wd_state_e st_q;", "wd_state_e wd_q;", true},
        {"wd_state_e wd_q;", "wd_state_e st_q;", false},
        {"cnt_q == 4'he", "cnt_q == 4'hf", false}}},
      {"port_arb.sv",
       {"structure port_arb incomplete",
        "fsm port_arb \u00b7 st_q: 2 states, 2 edges; clock clk_i -> - reset !rst_ni -> PtIdle "
        "recovery !(!rst_ni) -> PtIdle",
        "fsm port_arb \u00b7 st_q: 3 states, 3 edges; clock clk_i -> - reset !rst_ni -> ArIdle "
        "recovery !(!rst_ni) -> ArIdle",
        "  processes always_ff 1/state; actions pend_o[p]",
        "  processes always_ff 3/state; actions busy_o"},
       {{"ArWait:  if (ack_i)", "ArWait:  if (!ack_i)", false},
        {"arb_state_e st_q;", "arb_state_e ar_q;", true},
        {"arb_state_e ar_q;", "arb_state_e st_q;", false},
        {"ArWait:  if (!ack_i)", "ArWait:  if (ack_i)", false}}},
      // The loop's only item and the generate case's items declare what the unit declares
      // again, without begin/end.
      {"lane_mux.sv",
       {"structure lane_mux incomplete",
        "fsm lane_mux \u00b7 lane: 4 states, 4 edges; clock clk_i -> - reset !rst_ni -> Lane0 "
        "enable valid_i -> - recovery !(!rst_ni) \u2227 valid_i -> Lane0",
        "fsm lane_mux \u00b7 hold: 2 states, 2 edges; clock clk_i -> - reset !rst_ni -> HoldOff "
        "recovery !(!rst_ni) -> HoldOff",
        "  processes always_ff 2/state; actions byte_o", "  processes always_ff 3/state; actions last_o"},
       {{"default: logic [15:0] hold;", "default: logic [15:0] hold_w;", false},
        {"0:       logic [7:0] hold;", "0:       logic [7:0] hold_n;", false},
        {"wire [7:0] lane =", "wire [7:0] lane_b =", true},
        {"wire [7:0] lane_b =", "wire [7:0] lane =", false},
        {"0:       logic [7:0] hold_n;", "0:       logic [7:0] hold;", false},
        {"default: logic [15:0] hold_w;", "default: logic [15:0] hold;", false}}},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    Workspace workspace;
    workspace.dispatch(
        hdl_test::open_request(fixture(file.name), lexer::Language::sv, file.name));
    ASSERT_EQ(machines(workspace, file.name), file.expected);

    std::string text = fixture(file.name);
    for (const Step& step : file.steps) {
      SCOPED_TRACE(step.from + " -> " + step.to);
      ASSERT_TRUE(edit_first(workspace, file.name, text, step.from, step.to));
      Workspace fresh;
      fresh.dispatch(hdl_test::open_request(text, lexer::Language::sv, file.name));
      const std::vector<std::string> lines = machines(workspace, file.name);
      EXPECT_EQ(lines, machines(fresh, file.name));
      ASSERT_FALSE(lines.empty());
      const std::string structure = "structure " + file.name.substr(0, file.name.find('.'));
      EXPECT_EQ(lines.front(), step.whole ? structure : structure + " incomplete");
    }
    EXPECT_EQ(machines(workspace, file.name), file.expected);
  }
}

// Ranges of case inside name the states whose codes they hold: over an enumeration of the
// unit's own as over one of a package, or over plain constants, with bounds written plainly or
// as macro calls.
TEST(RealCoreFiles, CaseInsideRangesOverTheStates) {
  const std::string package =
      "package ph_pkg;\n  typedef enum logic [2:0] {P0, P1, P2, P3} phase_e;\nendpackage\n";
  const auto unit = [](const std::string& head, const std::string& types,
                       const std::string& range) {
    return head +
           "`define PH(n) (3'd0 + (n))\n"
           "module phase_seq (input logic clk, input logic rst_n, input logic go);\n" +
           types +
           "  phase_e phase;\n"
           "  always_ff @(posedge clk or negedge rst_n)\n"
           "    if (!rst_n) phase <= P0;\n"
           "    else\n"
           "      unique case (phase) inside\n"
           "        P0: if (go) phase <= P1;\n"
           "        " + range + ": phase <= P3;\n"
           "        P3: phase <= P0;\n"
           "        default: phase <= P0;\n"
           "      endcase\n"
           "endmodule\n";
  };
  const std::string own = "  typedef enum logic [2:0] {P0, P1, P2, P3} phase_e;\n";
  // Another enumeration of the same base type: none of its members is in the range.
  const std::string two = own + "  typedef enum logic [2:0] {Q0, Q1, Q2, Q3} other_e;\n";
  const std::string imported = package + "import ph_pkg::*;\n";
  const auto plain = [](const std::string& type) {
    return "  typedef logic [2:0] phase_e;\n  localparam " + type +
           " P0 = 3'd0, P1 = 3'd1, P2 = 3'd2, P3 = 3'd3;\n";
  };
  const std::string machine =
      "fsm phase_seq · phase: 4 states, 4 edges; clock clk -> - reset !rst_n -> P0 recovery "
      "!(!rst_n) -> P0";
  const struct {
    const char* name;
    std::string text;
    std::string structure = "structure phase_seq";
  } cases[] = {
      {"the unit's own enumeration", unit("", own, "[P1:P2]")},
      {"bounds calling a macro", unit("", own, "[`PH(1):`PH(2)]")},
      {"two enumerations of one base type", unit("", two, "[P1:P2]")},
      // Macro uses in declarations are left to preprocessing: the structure is not called whole.
      {"codes calling a macro",
       unit("",
            "  typedef enum logic [2:0] {P0 = `PH(0), P1 = `PH(1), P2 = `PH(2), P3 = `PH(3)} "
            "phase_e;\n",
            "[`PH(1):`PH(2)]"),
       "structure phase_seq incomplete"},
      {"a package's enumeration", unit(imported, "", "[P1:P2]")},
      {"a package's enumeration, bounds calling a macro", unit(imported, "", "[`PH(1):`PH(2)]")},
      // Without an enumeration the codes are plain constants: of the state's type as written
      // or as read, or assigned to the state.
      {"constants of the state's type", unit("", plain("phase_e"), "[P1:P2]")},
      {"constants of another vector type of its width", unit("", plain("[2:0]"), "[P1:P2]")},
      {"constants, bounds calling a macro", unit("", plain("logic [2:0]"), "[`PH(1):`PH(2)]")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    workspace.dispatch(hdl_test::open_request(c.text, lexer::Language::sv, "phase.sv"));
    const std::vector<std::string> lines = outline(workspace, "phase.sv");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), machine);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.structure), lines.end())
        << ::testing::PrintToString(lines);
  }
}

// Ports with unpacked dimensions after their name (data arrays, interface arrays) are ports
// like any other: instances of their unit connect them without an error.
TEST(RealCoreFiles, ArrayPortsConnectLikeOthers) {
  const std::string bus = "interface ch_if;\n  logic req;\n  modport sink (input req);\nendinterface\n";
  const struct {
    const char* name;
    std::string port;        // the unit's last port
    std::string actual;      // what the top declares and connects to it
  } cases[] = {
      {"a data array", "input logic [7:0] d [4]", "logic [7:0] d [4];"},
      {"two unpacked dimensions", "input logic [7:0] d [2][4]", "logic [7:0] d [2][4];"},
      {"a parameterised range", "input logic [7:0] d [0:N-1]", "logic [7:0] d [0:3];"},
      {"an interface array", "ch_if.sink d [4]", "ch_if d [4] ();"},
      {"an interface array without a modport", "ch_if d [4]", "ch_if d [4] ();"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = bus + "module sink #(parameter int N = 4) (\n  input logic clk,\n  " +
                             c.port + "\n);\nendmodule\n" +
                             "module top (input logic clk);\n  " + c.actual +
                             "\n  sink u_sink (.clk, .d);\nendmodule\n";
    Workspace workspace;
    workspace.dispatch(hdl_test::open_request(text, lexer::Language::sv, "top.sv"));
    const std::vector<std::string> lines = outline(workspace, "top.sv");
    const bool erred = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.rfind("error ", 0) == 0;
    });
    EXPECT_FALSE(erred) << ::testing::PrintToString(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "structure top"), 1)
        << ::testing::PrintToString(lines);
  }
}

// Constructs compilers accept: gate primitives (built into the language, no unit to find),
// aliases and defparams leave the structure partial without an error; a final block is a procedure as
// an initial one is, a let names what its uses expand, a continuous assignment's delay
// and drive strength stand before its target, real, string, event and handle variables
// and every kind of net declare as logic does; default clocking and reset, coverage and
// timing checks are no part of the structure; a read through a generate block's name is
// valid, its signal not drawn; a virtual interface is a variable of its type; a primitive's
// instance without a name is not drawn, and the structure is partial.
TEST(RealCoreFiles, ValidConstructsGetNoErrors) {
  const std::string head = "module glue (input logic clk, a, b, c, en, output logic y, z);\n"
                           "  logic n1, n2, q;\n";
  const struct {
    const char* name;
    std::string body;
    std::vector<std::string> expected;
  } cases[] = {
      {"named gates and a delay",
       "  and g_and (n1, a, b);\n  nand #(1, 2) g_nand (n2, a, c);\n"
       "  bufif1 g_tri (z, n1, en);\n  assign y = n2;\n",
       {"structure glue incomplete"}},
      {"an unnamed gate only", "  assign n1 = a & b;\n  not (y, n1);\n",
       {"structure glue incomplete"}},
      {"gates among instances",
       "  or g_or (n1, a, b), g_nor (n2, a, c);\n  sub u_sub (.x(n1), .o(y));\n",
       {"instance u_sub of sub", "structure glue incomplete", "structure sub"}},
      {"a pull-up", "  pullup (z);\n  assign y = a;\n", {"structure glue incomplete"}},
      {"a final block",
       "  always_ff @(posedge clk) q <= a;\n  assign y = q;\n"
       "  final begin\n    $display(\"q=%b\", q);\n  end\n",
       {"structure glue"}},
      {"a let", "  let max(x, w) = (x > w) ? x : w;\n  assign y = max(a, b);\n",
       {"structure glue"}},
      {"delayed continuous assignments",
       "  wire w1;\n  assign #2 y = a;\n  assign #(1, 2) z = b;\n"
       "  assign (strong0, weak1) #1.5 w1 = c;\n",
       {"structure glue"}},
      {"an alias", "  wire [3:0] lo, hi;\n  alias lo = hi;\n  assign y = lo[0];\n",
       {"structure glue incomplete"}},
      {"a defparam", "  sub u_sub (.x(a), .o(y));\n  defparam u_sub.P = 3;\n",
       {"instance u_sub of sub", "structure glue incomplete", "structure sub"}},
      {"real, string, event and handle variables",
       "  real r;\n  realtime t_q;\n  shortreal ratio;\n  string tag = \"glue\";\n"
       "  event done;\n  chandle ctx;\n  var vq;\n"
       "  always_ff @(posedge clk) begin\n    r <= r + 1.0;\n    t_q <= $realtime;\n"
       "    ratio <= ratio * 0.5;\n    vq <= a;\n  end\n"
       "  initial begin\n    real start;\n    string msg;\n    start = $realtime;\n"
       "    msg = $sformatf(\"%s %f\", tag, start);\n  end\n"
       "  assign y = vq ^ (r > 2.0) ^ (t_q > 0) ^ (ratio < 1.0) ^ (tag == \"x\") ^ (ctx == null);\n",
       {"structure glue"}},
      {"a default reset of assertions and a covergroup",
       "  default clocking cb @(posedge clk); endclocking\n  default disable iff (en);\n"
       "  covergroup cg_ab with function sample(logic v);\n"
       "    cp_v: coverpoint v { bins one = {1}; }\n    x_vb: cross cp_v, b;\n  endgroup\n"
       "  cg_ab cov = new();\n"
       "  function automatic logic inv(input logic v);\n    return !v;\n  endfunction\n"
       "  a_ab: assert property (a |=> b);\n  assign y = inv(a);\n",
       {"structure glue"}},
      {"timing checks of a cell",
       "  always @(posedge clk) q <= a;\n  assign y = q;\n"
       "  specify\n    specparam tSetup = 0.2;\n    (posedge clk => (y +: a)) = (0.3, 0.4);\n"
       "    $setup(a, posedge clk, tSetup);\n  endspecify\n",
       {"structure glue"}},
      {"a generate block reading its neighbour's signal",
       "  for (genvar i = 0; i < 2; i++) begin : g_sync\n    logic r;\n"
       "    if (i == 0) begin : g_first\n      always_ff @(posedge clk) r <= a;\n"
       "    end else begin : g_rest\n      always_ff @(posedge clk) r <= g_sync[i - 1].r;\n"
       "    end\n  end\n  assign y = g_sync[1].r;\n",
       {"structure glue incomplete"}},
      {"nets with strengths and delays",
       "  parameter int D = 2;\n  wire #D dw = a;\n  wire (strong0, weak1) sw = b;\n"
       "  trireg (small) #(0, 0, 50) cap;\n  assign cap = c;\n"
       "  assign y = dw ^ sw ^ cap;\n",
       {"structure glue"}},
      {"virtual interface handles",
       "  virtual interface sub_if vi;\n  virtual sub_if #(.W(2)) vp;\n"
       "  virtual sub_if #(.W(2)).mp vm;\n  sub_if #(.W(2)) u_if (.clk(clk));\n"
       "  initial begin\n    vi = u_if;\n    vp = u_if;\n    vm = u_if;\n  end\n"
       "  assign y = a;\n",
       {"instance u_if of sub_if", "structure glue", "structure sub_if"}},
      {"an instance of a primitive without a name",
       "  udp_inv (y, a);\n  udp_inv u_inv (z, b);\n", {"instance u_inv of udp_inv",
       "structure glue incomplete", "structure udp_inv incomplete"}},
      {"an elaboration task", "  if (0) $error(\"never\");\n  assign y = a;\n",
       {"structure glue"}},
      // Names nothing declares are nets of the default type: a continuous assignment's
      // target, and single names connected to instance ports.
      {"nets declared implicitly",
       "  assign both = a & b;\n  sub u_sub (.x(both), .o(mid));\n  sub u_s2 (mid, z);\n"
       "  assign y = both ^ mid;\n",
       {"instance u_sub of sub", "instance u_s2 of sub", "structure glue incomplete",
        "structure sub"}},
      {"every net type",
       "  tri t1 = a;\n  wand wa = b;\n  wor wo = c;\n  tri0 pd;\n  tri1 pu;\n  triand ta;\n"
       "  trior tr;\n  trireg keep;\n  uwire uw = en;\n  supply0 gnd;\n  supply1 vdd;\n"
       "  assign pd = a;\n  assign pu = b;\n  assign ta = c;\n  assign tr = en;\n"
       "  assign keep = a;\n"
       "  assign y = t1 ^ wa ^ wo ^ pd ^ pu ^ ta ^ tr ^ keep ^ uw ^ gnd ^ vdd;\n",
       {"structure glue"}},
  };
  const std::string sub = "module sub #(parameter int P = 1) (input logic x, output logic o);\n"
                          "  assign o = x ^ P[0];\nendmodule\n";
  const std::string sub_if = "interface sub_if #(parameter int W = 1) (input logic clk);\n"
                             "  logic [W-1:0] data;\n  modport mp (input data);\nendinterface\n";
  const std::string udp_inv =
      "primitive udp_inv (output o, input i);\n  table\n    0 : 1;\n    1 : 0;\n"
      "  endtable\nendprimitive\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    const std::string text = head + c.body + "endmodule\n" +
                             (c.body.find("sub u_sub") != std::string::npos ? sub : "") +
                             (c.body.find("sub_if") != std::string::npos ? sub_if : "") +
                             (c.body.find("udp_inv") != std::string::npos ? udp_inv : "");
    workspace.dispatch(hdl_test::open_request(text, lexer::Language::sv, "glue.sv"));
    EXPECT_EQ(outline(workspace, "glue.sv"), c.expected);
  }
}

// Ports and connections under conditional directives, as cores with optional power pins
// write them (`ifdef USE_POWER_PINS around port names, their declarations and their
// connections): each port keeps the direction its declaration gives, the macro name after the
// directive types nothing, the connections read as named, and nothing is an error; what the
// directives choose is not read, so the structures are partial.
TEST(RealCoreFiles, PortsAndConnectionsUnderConditionalDirectives) {
  const std::string cell = R"(module pwr_cell (
`ifdef USE_POWER_PINS
  vccd1, vssd1,
`endif
  clk, d, q);
`ifdef USE_POWER_PINS
  inout vccd1, vssd1;
`endif
  input clk, d;
  output q;
  reg q;
  always @(posedge clk) q <= d;
endmodule
)";
  const struct {
    const char* name;
    std::string top;
    std::vector<std::string> expected;
  } cases[] = {
      {"names listed and connected under `ifdef",
       R"(module pwr_top (
`ifdef USE_POWER_PINS
  vccd1, vssd1,
`endif
  clk, d, q);
`ifdef USE_POWER_PINS
  inout vccd1, vssd1;
`endif
  input clk, d;
  output q;
  pwr_cell u_cell (
`ifdef USE_POWER_PINS
    .vccd1(vccd1), .vssd1(vssd1),
`endif
    .clk(clk), .d(d), .q(q));
endmodule
)",
       {"instance u_cell of pwr_cell", "structure pwr_cell incomplete",
        "structure pwr_top incomplete", "pwr_cell: vccd1 inout, vssd1 inout, clk input, "
        "d input, q output", "pwr_top: vccd1 inout, vssd1 inout, clk input, d input, q output"}},
      {"the directive after a connection, `ifndef and `else",
       R"(module pwr_top (vccd1, vssd1, clk, d, q);
  inout vccd1, vssd1;
  input clk, d;
  output q;
  pwr_cell u_cell (.clk(clk), .d(d), .q(q)
`ifndef NO_POWER_PINS
    , .vccd1(vccd1), .vssd1(vssd1)
`else
`endif
  );
endmodule
)",
       {"instance u_cell of pwr_cell", "structure pwr_cell incomplete",
        "structure pwr_top incomplete", "pwr_cell: vccd1 inout, vssd1 inout, clk input, "
        "d input, q output", "pwr_top: vccd1 inout, vssd1 inout, clk input, d input, q output"}},
      {"one port in each arm, named and in order; `undef",
       R"(module pwr_top (vccd1, vssd1, clk, d, q, q2);
  inout vccd1, vssd1;
  input clk, d;
  output q, q2;
  pwr_cell u_cell (
`ifdef FAST
    .d(d),
`elsif SLOW
    .d(q2),
`else
  `ifdef GATED
    .d(clk),
  `endif
`endif
    .clk(clk),
`undef GATED
    .q(q), .vccd1(vccd1), .vssd1(vssd1));
  pwr_cell u_pos (
`ifdef FAST
    vccd1, vssd1, clk, d, q2
`else
    vccd1, vssd1, clk, q, q2
`endif
  );
endmodule
)",
       {"instance u_cell of pwr_cell", "instance u_pos of pwr_cell",
        "structure pwr_cell incomplete", "structure pwr_top incomplete",
        "pwr_cell: vccd1 inout, vssd1 inout, clk input, d input, q output",
        "pwr_top: vccd1 inout, vssd1 inout, clk input, d input, q output, q2 output"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    workspace.dispatch(hdl_test::open_request(cell + c.top, lexer::Language::sv, "pwr.v"));
    std::vector<std::string> lines = outline(workspace, "pwr.v");
    const auto reply = json::parse(workspace.dispatch(R"({"op":"analyze","document":"pwr.v"})"));
    ASSERT_TRUE(reply.ok());
    for (const json::Value& module :
         reply.value().find("result")->find("syntax")->find("modules")->as_array()) {
      std::string ports = text_of(module, "name") + ":";
      for (const json::Value& port : module.find("interface")->find("ports")->as_array())
        ports += (ports.back() == ':' ? " " : ", ") + text_of(port, "name") + " " +
                 text_of(port, "direction");
      lines.push_back(ports);
    }
    EXPECT_EQ(lines, c.expected);
  }
}

// A user-defined primitive is a unit its instances resolve to: drawn as a leaf with its ports,
// a delay after its name (#1, #(1, 2)) no parameter; its own structure shows no table and is
// not whole. A program is a unit of test code its instance resolves to, and sees the DPI
// imports of the file (after an interface class's prototypes); a checker's instance
// connects its formals as inputs. Edits in a table and of an
// instance's unit read as a fresh open.
TEST(RealCoreFiles, PrimitivesProgramsAndCheckersAreUnits) {
  // The outline, then each instance's pins as "name direction: value".
  const auto pins = [](Workspace& workspace, const std::string& name) {
    std::vector<std::string> lines = outline(workspace, name);
    const auto reply = json::parse(
        workspace.dispatch(R"({"op":"analyze","document":")" + name + R"("})"));
    for (const json::Value& module :
         reply.value().find("result")->find("syntax")->find("modules")->as_array())
      for (const json::Value& region : module.find("regions")->as_array()) {
        const json::Value* instance = region.find("instance");
        if (!instance || !instance->is_object() || !instance->find("view")->is_object()) continue;
        std::string line = "  " + text_of(region, "name");
        for (const json::Value& pin : instance->find("view")->find("pins")->as_array())
          line += " " + text_of(pin, "name") + " " + text_of(pin, "direction") + ": " +
                  text_of(pin, "value") + (pin.find("valid")->as_bool() ? "" : " invalid");
        lines.push_back(line);
      }
    return lines;
  };
  const std::vector<std::string> cells = {
      "instance u_any of udp_and2",
      "instance u_lat of udp_dlatch",
      "instance u_mux of udp_mux2",
      "structure udp_mux2 incomplete",
      "structure udp_and2 incomplete",
      "structure udp_dlatch incomplete",
      "structure cg_cell",
      "  u_any y output: en_any a input: en | te b input: 1'b1",
      "  u_lat q output: en_l d input: en_any en input: ~clk",
      "  u_mux out output: y a input: d0 b input: d1 sel input: en_l"};
  Workspace workspace;
  std::string text = fixture("cell_lib.v");
  workspace.dispatch(hdl_test::open_request(text, lexer::Language::sv, "cell_lib.v"));
  ASSERT_EQ(pins(workspace, "cell_lib.v"), cells);
  const struct {
    std::string from, to;
    bool resolved;  // every instance
  } steps[] = {
      {"1 1  : ? : 1;", "1 1  : ? : 0;", true},
      {"udp_mux2 #1 u_mux", "udp_mux3 #1 u_mux", false},
      {"primitive udp_and2 (output y", "primitive udp_and (output y", false},
      {"primitive udp_and (output y", "primitive udp_and2 (output y", false},
      {"udp_mux3 #1 u_mux", "udp_mux2 #1 u_mux", true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.from + " -> " + step.to);
    ASSERT_TRUE(edit_first(workspace, "cell_lib.v", text, step.from, step.to));
    Workspace fresh;
    fresh.dispatch(hdl_test::open_request(text, lexer::Language::sv, "cell_lib.v"));
    const std::vector<std::string> lines = pins(workspace, "cell_lib.v");
    EXPECT_EQ(lines, pins(fresh, "cell_lib.v"));
    EXPECT_EQ(lines.front().rfind("error ", 0) != 0, step.resolved) << lines.front();
  }
  EXPECT_EQ(pins(workspace, "cell_lib.v"), cells);

  const std::string bench =
      "checker req_ack (logic clk, logic [0:0] req, ack);\n"
      "  a_req: assert property (@(posedge clk) req |-> ##[1:3] ack);\nendchecker\n"
      "interface class sink_if;\n  pure virtual function void put(int item);\nendclass\n"
      "import \"DPI-C\" context function int ref_model(input int data);\n"
      "interface tb_if (input logic clk);\n  logic req, ack;\nendinterface\n"
      "program automatic tb_prog (tb_if bus, input logic clk);\n"
      "  int sent;\n"
      "  initial begin\n    repeat (4) @(posedge clk);\n    bus.req <= 1'b1;\n"
      "    wait (bus.ack);\n    sent = ref_model(sent);\n  end\n"
      "endprogram\n"
      "module tb;\n  logic clk = 1'b0;\n  always #5 clk = ~clk;\n"
      "  tb_if bus (.clk(clk));\n  tb_prog u_prog (.bus(bus), .clk(clk));\n"
      "  assign bus.ack = bus.req;\n  req_ack u_chk (clk, bus.req, bus.ack);\nendmodule\n";
  Workspace tests;
  tests.dispatch(hdl_test::open_request(bench, lexer::Language::sv, "tb.sv"));
  EXPECT_EQ(pins(tests, "tb.sv"),
            (std::vector<std::string>{"instance bus of tb_if", "instance u_prog of tb_prog",
                                      "instance u_chk of req_ack", "structure req_ack",
                                      "structure tb_if", "structure tb_prog", "structure tb",
                                      "  bus clk input: clk",
                                      "  u_prog bus interface: bus clk input: clk",
                                      "  u_chk clk input: clk req input: bus.req ack input: bus.ack"}));
  // The checker's own view shows its formals as inputs; its definition gives their types,
  // a formal without one taking the type before it.
  const auto reply = json::parse(tests.dispatch(R"({"op":"analyze","document":"tb.sv"})"));
  std::vector<std::string> formals;
  for (const json::Value& view : reply.value().find("result")->find("views")->as_array())
    if (text_of(view, "title") == "req_ack")
      for (const json::Value& node : view.find("nodes")->as_array())
        formals.push_back(text_of(node, "label") + " " + text_of(node, "kind"));
  EXPECT_EQ(formals, (std::vector<std::string>{"ack input", "clk input", "req input"}));
  formals.clear();
  for (const json::Value& module :
       reply.value().find("result")->find("syntax")->find("modules")->as_array())
    if (text_of(module, "name") == "req_ack")
      for (const json::Value& port : module.find("interface")->find("ports")->as_array()) {
        const json::Value* width = port.find("width");
        formals.push_back(text_of(port, "name") + " " + text_of(port, "type_text") +
                          (width && width->is_string() ? " [" + width->as_string() + "]" : ""));
      }
  EXPECT_EQ(formals,
            (std::vector<std::string>{"clk logic", "req logic [0:0] [0:0]", "ack logic [0:0] [0:0]"}));
  // A primitive's table warning names the primitive, not a module.
  const auto cell = json::parse(workspace.dispatch(R"({"op":"analyze","document":"cell_lib.v"})"));
  std::set<std::string> warnings;
  for (const json::Value& d :
       cell.value().find("result")->find("syntax")->find("diagnostics")->as_array())
    warnings.insert(text_of(d, "message"));
  EXPECT_EQ(warnings, (std::set<std::string>{
                          "table analysis is not implemented; this primitive's projection is partial"}));
}

// A bind statement in one file adds an instance to a unit of another: that unit's structure
// does not show it and is not called complete, while the bind stands.
TEST(RealCoreFiles, UnitsBoundIntoFromAnotherFile) {
  const std::string fifo = "module fifo (input logic clk, output logic full);\n"
                           "  assign full = 1'b0;\nendmodule\n";
  const std::string checker = "module chk (input logic clk, input logic full);\nendmodule\n";
  const struct {
    const char* name;
    std::string checks;  // the other file
    bool complete;
  } cases[] = {
      {"bound from the other file", checker + "bind fifo chk u_chk (.*);\n", false},
      {"bound to its instances", checker + "bind fifo : top.u_a chk u_chk (.*);\n", false},
      {"bound inside a test bench", checker + "module tb;\n  bind fifo chk u_chk (.*);\nendmodule\n",
       false},
      {"another unit bound", checker + "bind fifo_ctl chk u_chk (.*);\n", true},
      {"no bind", checker, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    workspace.dispatch(hdl_test::open_request(c.checks, lexer::Language::sv, "checks.sv"));
    workspace.dispatch(hdl_test::open_request(fifo, lexer::Language::sv, "fifo.sv"));
    EXPECT_EQ(outline(workspace, "fifo.sv"),
              std::vector<std::string>{c.complete ? "structure fifo" : "structure fifo incomplete"});
    // The file holding the bind only warns; its own units are whole.
    EXPECT_EQ(outline(workspace, "checks.sv").front(), "structure chk");
  }

  // Removing the bind, and writing it again, reach the target's view.
  Workspace workspace;
  std::string checks = checker + "bind fifo chk u_chk (.*);\n";
  workspace.dispatch(hdl_test::open_request(checks, lexer::Language::sv, "checks.sv"));
  workspace.dispatch(hdl_test::open_request(fifo, lexer::Language::sv, "fifo.sv"));
  const auto edit = [&](const std::string& from, const std::string& to) {
    ASSERT_TRUE(edit_first(workspace, "checks.sv", checks, from, to));
  };
  ASSERT_EQ(outline(workspace, "fifo.sv"), std::vector<std::string>{"structure fifo incomplete"});
  edit("bind fifo", "// nd fifo");
  EXPECT_EQ(outline(workspace, "fifo.sv"), std::vector<std::string>{"structure fifo"});
  edit("// nd fifo", "bind fifo");
  EXPECT_EQ(outline(workspace, "fifo.sv"), std::vector<std::string>{"structure fifo incomplete"});
}

}  // namespace
}  // namespace hdl_engine
