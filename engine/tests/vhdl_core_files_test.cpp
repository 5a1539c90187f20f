// VHDL core files written the way open designs are (Wishbone and AXI4-Stream slaves with
// record ports and a record machine, resets switched by a generic, packages named only by
// selected names, std_logic_vector states with constants, 'event clocks, generate loops of
// component instances, case-generate, guarded blocks, wait-until processes, use work.all,
// entity instances in generate loops, components from a package): valid code gets
// no error, every machine is found whole with its clock and reset, every instance is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/tests/edit_steps.hpp"
#include "engine/tests/fixture_files.hpp"
#include "engine/tests/fsm_view_lines.hpp"

namespace hdl_engine {
namespace {

using fsm_lines::text_of;
using hdl_test::fixture;

// A text opened alone as t.vhd and analyzed: every diagnostic that is not a hint, and what the
// regions named in `regions` read.
struct DiagnosticsAndReads {
  std::vector<std::string> diagnostics;
  std::vector<std::string> reads;
};
DiagnosticsAndReads diagnostics_and_reads(const std::string& text,
                                          const std::vector<std::string>& regions) {
  Workspace workspace;
  workspace.dispatch(hdl_test::open_request(text, lexer::Language::vhdl, "t.vhd"));
  const auto reply = json::parse(workspace.dispatch(R"({"op":"analyze","document":"t.vhd"})"));
  DiagnosticsAndReads out;
  if (!reply.ok() || !reply.value().find("result")) return {{"no reply"}, {}};
  const json::Value& result = *reply.value().find("result");
  for (const json::Value& d : result.find("syntax")->find("diagnostics")->as_array())
    if (text_of(d, "severity") != "hint")
      out.diagnostics.push_back(text_of(d, "severity") + " " + text_of(d, "message"));
  for (const json::Value& module : result.find("syntax")->find("modules")->as_array())
    for (const json::Value& region : module.find("regions")->as_array())
      if (std::find(regions.begin(), regions.end(), text_of(region, "name")) != regions.end())
        for (const json::Value& read : region.find("reads")->as_array())
          out.reads.push_back(read.as_string());
  return out;
}

// Per view of the document: its kind, title and completeness; each machine's states, edges
// and controls (kind, label, target, edge); each instance with its unit and the generics it
// sets; every diagnostic that is not a hint. With `with_actions`, each machine's action targets;
// with `with_edges`, each edge with its label.
std::vector<std::string> outline(Workspace& workspace, const std::string& document,
                                 bool with_actions = false, bool with_edges = false) {
  const auto reply =
      json::parse(workspace.dispatch(R"({"op":"analyze","document":")" + document + "\"}"));
  std::vector<std::string> lines;
  if (!reply.ok() || !reply.value().find("result")) return {"no reply"};
  const json::Value& result = *reply.value().find("result");
  for (const json::Value& d : result.find("syntax")->find("diagnostics")->as_array())
    if (text_of(d, "severity") != "hint")
      lines.push_back(text_of(d, "severity") + " " + text_of(d, "message"));
  for (const json::Value& view : result.find("views")->as_array()) {
    std::string line = text_of(view, "kind") + " " + text_of(view, "title") +
                       (view.find("complete")->as_bool() ? "" : " incomplete");
    if (text_of(view, "kind") == "fsm") {
      line += ":";
      for (const json::Value& node : view.find("nodes")->as_array())
        line += " " + text_of(node, "id");
      line += "; " + std::to_string(view.find("edges")->as_array().size()) + " edges";
    }
    lines.push_back(line);
    if (text_of(view, "kind") == "fsm") {
      for (const json::Value& control : view.find("fsm")->find("controls")->as_array())
        lines.push_back("  " + text_of(control, "kind") + " [" + text_of(control, "label") +
                        "] -> " + text_of(control, "target") + " " + text_of(control, "edge"));
      if (with_edges)
        for (const json::Value& edge : view.find("edges")->as_array())
          lines.push_back("    edge " + text_of(edge, "from") + " > " + text_of(edge, "to") +
                          " [" + text_of(edge, "label") + "]");
      if (with_actions) {
        std::string targets = "    actions";
        for (const json::Value& action : view.find("fsm")->find("actions")->as_array())
          targets += " " + text_of(action, "target");
        lines.push_back(targets);
      }
    }
    for (const json::Value& node : view.find("nodes")->as_array()) {
      const json::Value* instance = node.find("instance");
      if (!instance || !instance->is_object()) continue;
      std::string entry = "  instance " + text_of(node, "label") + " of " +
                          text_of(*instance, "unit");
      for (const json::Value& p : instance->find("parameters")->as_array())
        if (p.find("overridden")->as_bool())
          entry += " " + text_of(p, "name") + "=" + text_of(p, "value");
      for (const json::Value& pin : instance->find("pins")->as_array())
        if (!pin.find("valid")->as_bool()) entry += " invalid pin " + text_of(pin, "name");
      lines.push_back(entry);
    }
  }
  return lines;
}

TEST(VhdlCoreFiles, MachinesInstancesAndViews) {
  const struct {
    const char* name;
    std::vector<std::string> files;  // opened together; the last one is looked at
    std::vector<std::string> expected;
  } cases[] = {
      // The asynchronous reset switched on by a generic is the reset; its synchronous twin in
      // the combinational process, switched on by the generic's negation, is an entry.
      {"Wishbone slave: record ports, a record machine, a reset switched by a generic",
       {"wb_pkg.vhd", "wb_timer.vhd"},
       {"structure wb_timer", "structure wb_timer (rtl)",
        "fsm wb_timer (rtl) \u00b7 r.cyc: cyc_ack cyc_error cyc_idle cyc_read cyc_write; 7 edges",
        "  clock [clk_i] -> - rising", "  reset [G_ASYNC_RST and rst_ni = '0'] -> cyc_idle falling",
        "  entry [not G_ASYNC_RST and rst_ni = '0'] -> cyc_idle -"}},
      // S_ABORT is left only through the others branch, which is the recovery.
      {"SPI slave in VHDL-93: vector states with constants, states selected through the package",
       {"spi_pkg.vhd", "spi_slave.vhd"},
       {"structure spi_slave", "structure spi_slave (rtl)",
        "fsm spi_slave (rtl) \u00b7 state: s_abort s_done s_idle s_shift; 4 edges",
        "  clock [clk] -> - rising", "  reset [rst_n = '0'] -> s_idle falling",
        "  recovery [not (rst_n = '0') \u2227 clk'event and clk = '1' \u2227 cs_q(1) = '1'] -> "
        "s_idle -",
        "fsm spi_slave (rtl) \u00b7 phase: spi_pkg.ph_addr spi_pkg.ph_cmd spi_pkg.ph_data "
        "spi_pkg.ph_turn; 4 edges",
        "  clock [clk] -> - rising", "  reset [rst_n = '0'] -> spi_pkg.ph_cmd falling",
        "  entry [not (rst_n = '0') \u2227 clk'event and clk = '1' \u2227 cs_q(1) = '1'] -> "
        "spi_pkg.ph_cmd -",
        "  enable [word_end = '1'] -> - -"}},
      {"SPI top: a component instance with positional maps, bound by a configuration",
       {"spi_pkg.vhd", "spi_slave.vhd", "spi_top.vhd"},
       {"structure spi_top", "structure spi_top (struct)", "  instance u_slave of spi_slave"}},
      {"AXI4-Stream framer naming its package's types and states without a use clause",
       {"axis_pkg.vhd", "axis_framer.vhd"},
       {"structure axis_framer", "structure axis_framer (rtl)",
        "fsm axis_framer (rtl) \u00b7 r.st: work.axis_pkg.pk_body work.axis_pkg.pk_flush "
        "work.axis_pkg.pk_header work.axis_pkg.pk_length work.axis_pkg.pk_pad; 6 edges",
        "  clock [aclk] -> - rising",
        "  entry [rising_edge(aclk) \u2227 aresetn = '0'] -> work.axis_pkg.pk_header -",
        "  enable [m_axis_i.tready = '1' or r.out_q.tvalid = '0'] -> - -"}},
      {"a wait-until lane machine with an enum_encoding attribute",
       {"crc_lane.vhd"},
       {"structure crc_lane", "structure crc_lane (rtl)",
        "fsm crc_lane (rtl) \u00b7 state: l_check l_hold l_shift l_wait; 4 edges",
        "  clock [clk] -> - rising", "  entry [rising_edge(clk) \u2227 srst = '1'] -> l_wait -"}},
      {"lanes in a for-generate, if-generate, case-generate and a guarded block",
       {"crc_lane.vhd", "crc_bank.vhd"},
       {"structure crc_bank", "structure crc_bank (struct) incomplete",
        "  instance u_lane of crc_lane g_len=G_LEN g_poly=C_POLYS(i mod 4)"}},
      // Every package name is selected through the package, which use work.all; makes visible.
      {"APB command engine: two-process records, use work.all, package subprograms",
       {"apbctl_pkg.vhd", "apbctl.vhd"},
       {"structure apbctl", "structure apbctl (rtl)",
        "fsm apbctl (rtl) \u00b7 r.state: apbctl_pkg.cmd_done apbctl_pkg.cmd_idle "
        "apbctl_pkg.cmd_load apbctl_pkg.cmd_shift apbctl_pkg.cmd_wait; 5 edges",
        "  clock [clk] -> - rising",
        "  reset [G_ASYNC_RESET and rstn = '0'] -> apbctl_pkg.cmd_idle falling",
        "  entry [not G_ASYNC_RESET and rstn = '0'] -> apbctl_pkg.cmd_idle -"}},
      // The bit engine enters the state its command machine chose (bit_state <= bit_kind): that
      // transition's target is unknown, so the machine is not whole. The command machine is an
      // if/elsif chain over its vector, no case: not a machine here.
      {"I2C byte master: an enumeration bit engine beside a vector command machine",
       {"i2c_byte.vhd"},
       {"warning Cannot resolve bit_kind to one state after HDL type conversion.",
        "structure i2c_byte", "structure i2c_byte (rtl)",
        "fsm i2c_byte (rtl) \u00b7 bit_state incomplete: b_data b_idle b_start b_stop; 3 edges",
        "  clock [clk] -> - rising", "  entry [rising_edge(clk) \u2227 rst = '1'] -> b_idle -"}},
      {"lane arbiter: a grant machine with a loop over the requests",
       {"lane_arb.vhd"},
       {"structure lane_arb", "structure lane_arb (rtl)",
        "fsm lane_arb (rtl) \u00b7 state: arb_grant arb_hold arb_idle; 3 edges",
        "  clock [clk] -> - rising", "  reset [rst = '1'] -> arb_idle rising"}},
      {"lane array: entity instances in a for-generate, a component of a package",
       {"lane_comp_pkg.vhd", "lane_fifo.vhd", "lane_arb.vhd", "lane_array.vhd"},
       {"structure lane_array", "structure lane_array (struct)",
        "  instance u_fifo of lane_fifo width=8 depth_log2=3 + i mod 2",
        "  instance u_arb of lane_arb n=LANES"}},
      // Without its package every name selected through it may be one of that package's:
      // nothing is an error, and the machine cannot be read whole.
      {"APB command engine with its package not open",
       {"apbctl.vhd"},
       {"warning Unresolved signal or state: apbctl_pkg", "structure apbctl",
        "structure apbctl (rtl) incomplete"}},
      // ST_DONE is left only through the others branch, which is the recovery.
      {"SPI master in VHDL-93: a divider process, a package function in the machine",
       {"spim_pkg.vhd", "spim_core.vhd"},
       {"structure spim_core", "structure spim_core (rtl)",
        "fsm spim_core (rtl) \u00b7 state: st_done st_high st_idle st_low st_parity st_setup; "
        "6 edges",
        "  clock [clk] -> - rising", "  reset [rst = '1'] -> st_idle rising",
        "  recovery [not (rst = '1') \u2227 clk'event and clk = '1'] -> st_idle -"}},
      {"SPI bank: a package component bound by a configuration, entity instances in blocks of "
       "a generate loop",
       {"spim_pkg.vhd", "spim_core.vhd", "spim_bank.vhd"},
       {"structure spim_bank", "structure spim_bank (struct)",
        "  instance u_first of spim_core data_w=8 clk_div=2",
        "  instance u_spi of spim_core data_w=8 * i clk_div=2 + i"}},
      // Each machine's state is the signal its own process sees: the channel's in the
      // for-generate, the watchdog's in its block (another type under the same name). Neither
      // takes the other's processes or decodes as its own. The structure view, naming signals
      // by name, would draw the two as one: it is not whole.
      {"channel controllers: a machine per generate, a block with its own state of one name",
       {"ch_ctrl.vhd"},
       {"structure ch_ctrl", "structure ch_ctrl (rtl) incomplete",
        "fsm ch_ctrl (rtl) \u00b7 st: ch_grant ch_hold ch_idle; 3 edges",
        "  clock [clk] -> - rising", "  reset [rstn = '0'] -> ch_idle falling",
        "    actions gnt(i)",
        "fsm ch_ctrl (rtl) \u00b7 st: wd_bark wd_run; 2 edges",
        "  clock [clk] -> - rising",
        "  entry [clk'event and clk = '1' \u2227 rstn = '0'] -> wd_run -",
        "    actions cnt cnt wdog"}},
      // The unit's process after the generate sees the unit's own signal again.
      {"pace controller: an if-generate hiding the architecture's state signal",
       {"pace_ctrl.vhd"},
       {"structure pace_ctrl", "structure pace_ctrl (rtl) incomplete",
        "fsm pace_ctrl (rtl) \u00b7 st: a_hold a_off a_on; 3 edges",
        "  clock [clk] -> - rising", "  entry [rising_edge(clk) \u2227 rst = '1'] -> a_off -",
        "    actions fast",
        "fsm pace_ctrl (rtl) \u00b7 st: r_busy r_idle; 2 edges",
        "  clock [clk] -> - rising", "  entry [rising_edge(clk) \u2227 rst = '1'] -> r_idle -",
        "    actions busy"}},
      // The synchronous reset loads the whole record from a constant (v := RES;).
      {"UART receiver: two-process record machine, a reset switched by a generic",
       {"uart_rx.vhd"},
       {"structure uart_rx", "structure uart_rx (rtl)",
        "fsm uart_rx (rtl) \u00b7 r.state: databits hold idle startbit stopbit; 6 edges",
        "  clock [clk] -> - rising", "  reset [not SYNC_RST and rstn = '0'] -> idle falling",
        "  entry [SYNC_RST and rstn = '0'] -> idle -"}},
      // The function's bare "end;" is followed by a use clause of the declarative part: the
      // unit goes on. The case is over the variable copy (case v.state after v := r;): it
      // reads the register record's state, which the clocked process stores (r <= rin;) and
      // loads whole from a constant under the synchronous reset.
      {"packet checker: two-process records, a use clause after a function, a matching case",
       {"pkt_pkg.vhd", "pkt_engine.vhd"},
       {"structure pkt_engine", "structure pkt_engine (rtl)",
        "fsm pkt_engine (rtl) \u00b7 r.state: ps_check ps_drop ps_header ps_idle ps_payload; "
        "6 edges",
        "  clock [clk] -> - rising", "  entry [rising_edge(clk) \u2227 rst = '1'] -> ps_idle -",
        "  recovery [otherwise] -> ps_idle -",
        "    actions v.o.valid v.len v.cnt v.par v.par v.cnt v.o.valid v.o.data v.o.err v.drops"}},
      // The same over a nested record, with an asynchronous reset; the state type's 'pos
      // names no signal.
      {"DMA channel: a case over the record copy, an alias of a nested field, 'pos, a "
       "postponed checker",
       {"soc_pkg.vhd", "dma_ch.vhd"},
       {"structure dma_ch", "structure dma_ch (rtl)",
        "fsm dma_ch (rtl) \u00b7 r.state: ch_done ch_err ch_idle ch_req ch_wait; 6 edges",
        "  clock [clk] -> - rising", "  reset [rst_n = '0'] -> ch_idle falling",
        "    actions v.done v.req.addr v.req.valid v.beats v.req.valid v.beats v.req.addr "
        "v.req.valid v.done"}},
      // Branches shared by two states tell them apart through the copy (if v.state = ...):
      // each state takes only its own edges, under the guards left once the test is decided.
      {"command sequencer: shared branches testing the record copy's state",
       {"cmd_seq.vhd"},
       {"structure cmd_seq", "structure cmd_seq (rtl)",
        "fsm cmd_seq (rtl) \u00b7 r.state: sq_arm sq_done sq_fire sq_hold sq_idle; 5 edges",
        "  clock [clk] -> - rising", "  entry [rising_edge(clk) \u2227 rst = '1'] -> sq_idle -",
        "    edge sq_idle > sq_arm [go = '1']", "    edge sq_arm > sq_fire [v.cnt = G_WAIT]",
        "    edge sq_fire > sq_hold [always]", "    edge sq_hold > sq_done [ack = '1']",
        "    edge sq_done > sq_idle [always]"}},
      // A test of the copy after the branch has written its state asks where the branch is
      // going: both states of the data branch take its edges. Under the test, or in the if
      // after its arm, a write leaves the test deciding which state the branch left.
      {"burst reader: a shared branch that sets the copy's state before testing it",
       {"burst_rd.vhd"},
       {"structure burst_rd", "structure burst_rd (rtl)",
        "fsm burst_rd (rtl) \u00b7 r.state: rd_addr rd_data rd_done rd_err rd_idle; 10 edges",
        "  clock [clk] -> - rising", "  entry [rising_edge(clk) \u2227 rst = '1'] -> rd_idle -",
        "    edge rd_err > rd_idle [always]", "    edge rd_err > rd_addr [retry = '1']",
        "    edge rd_idle > rd_addr [go = '1']", "    edge rd_addr > rd_data [always]",
        "    edge rd_data > rd_data [always]",
        "    edge rd_addr > rd_done [v.state = RD_DATA and last = '1']",
        "    edge rd_data > rd_done [v.state = RD_DATA and last = '1']",
        "    edge rd_addr > rd_err [v.state = RD_DATA \u2227 err = '1']",
        "    edge rd_data > rd_err [v.state = RD_DATA \u2227 err = '1']",
        "    edge rd_done > rd_idle [always]"}},
      // The reset constant gives the record's elements by position, the state second.
      {"UART transmitter: a record reset by a positional aggregate, next states in nested ifs",
       {"uart_tx.vhd"},
       {"structure uart_tx", "structure uart_tx (rtl)",
        "fsm uart_tx (rtl) \u00b7 r.state: tx_bits tx_idle tx_par tx_start tx_stop; 7 edges",
        "  clock [clk] -> - rising", "  reset [rst_n = '0'] -> tx_idle falling",
        "    edge tx_idle > tx_start [start = '1']", "    edge tx_start > tx_bits [tick]",
        "    edge tx_bits > tx_par [tick \u2227 r.bit_n = 7 \u2227 parity = '1']",
        "    edge tx_bits > tx_stop [tick \u2227 r.bit_n = 7 \u2227 not (parity = '1')]",
        "    edge tx_par > tx_stop [tick]", "    edge tx_stop > tx_start [tick \u2227 start = '1']",
        "    edge tx_stop > tx_idle [tick \u2227 not (start = '1')]"}},
      {"link controller: the state a subtype of the package's enumeration",
       {"link_pkg.vhd", "link_ctl.vhd"},
       {"structure link_ctl", "structure link_ctl (rtl)",
        "fsm link_ctl (rtl) \u00b7 state: ls_crc ls_data ls_idle ls_sync; 5 edges",
        "  clock [clk] -> - rising", "  entry [rising_edge(clk) \u2227 rst = '1'] -> ls_idle -"}},
      {"packet lanes: entity instances with record ports in a for-generate, an if-generate "
       "with else, a component instance",
       {"pkt_pkg.vhd", "pkt_engine.vhd", "baud_gen.vhd", "pkt_top.vhd"},
       {"structure pkt_top", "structure pkt_top (struct)",
        "  instance u_eng of pkt_engine g_max_len=32 * (i + 1) g_check=i mod 2 = 0",
        "  instance u_baud of baud_gen div=16"}},
      // S_GAP is left only through the others branch, which is the recovery.
      {"baud generator in VHDL-93: two architectures, a variable as state, a configuration",
       {"baud_gen.vhd"},
       {"structure baud_gen", "structure baud_gen (counter)", "structure baud_gen (seq)",
        "fsm baud_gen (seq) \u00b7 st: s_gap s_off s_pulse s_wait; 3 edges",
        "  clock [clk] -> - rising", "  reset [rst_n = '0'] -> s_off falling",
        "  recovery [not (rst_n = '0') \u2227 clk'event and clk = '1' \u2227 en = '0'] -> s_off -",
        "  recovery [not (rst_n = '0') \u2227 clk'event and clk = '1' \u2227 not (en = '0')] -> "
        "s_wait -",
        "    actions cnt tick_i tick_i cnt cnt tick_i"}},
      // The lane instances associate their record port element by element, which the
      // structure does not read: a warning, and the view is not whole.
      {"ring of stages: element associations, elsif/else and case generates, a block machine",
       {"pkt_pkg.vhd", "pkt_engine.vhd", "baud_gen.vhd", "ring_top.vhd"},
       {"warning The instance u_eng of pkt_engine is not shown in the structure: a formal of "
        "its maps names part of a port or converts it.",
        "structure ring_top", "structure ring_top (rtl) incomplete",
        "  instance u_b0 of baud_gen div=4", "  instance u_b0 of baud_gen",
        "  instance u_b1 of baud_gen div=32",
        "fsm ring_top (rtl) \u00b7 ost: o_hold o_send o_wait; 3 edges",
        "  clock [clk] -> - rising", "  entry [rising_edge(clk) \u2227 rst = '1'] -> o_wait -"}},
      // PS_DROP, of the package's type, is entered only through the others branch.
      {"handshake controller: a package state only the recovery enters, a record machine",
       {"pkt_pkg.vhd", "hs_ctrl.vhd"},
       {"structure hs_ctrl", "structure hs_ctrl (rtl)",
        "fsm hs_ctrl (rtl) \u00b7 state_reg: ps_check ps_drop ps_header ps_idle ps_payload; "
        "4 edges",
        "  clock [clk] -> - rising", "  reset [arst_n = '0'] -> ps_idle falling",
        "  recovery [otherwise] -> ps_drop -",
        "fsm hs_ctrl (rtl) \u00b7 r.mode: m_burst m_fast m_slow; 4 edges",
        "  clock [clk] -> - rising", "  reset [arst_n = '0'] -> m_slow falling"}},
      // OUTPUT (textio), FLOOR (math_real) and HT (standard) are the libraries' names.
      {"testbench: textio lines, math_real, standard characters, a concurrent assertion",
       {"pkt_pkg.vhd", "hs_ctrl.vhd", "tb_hs.vhd"},
       {"structure tb_hs", "structure tb_hs (sim)", "  instance dut of hs_ctrl"}},
      {"lexical corners: character literals beside ticks, sized literals, extended names",
       {"lex_mix.vhd"},
       {"structure lex_mix", "structure lex_mix (rtl)",
        "fsm lex_mix (rtl) \u00b7 st: st_done st_idle st_run; 3 edges",
        "  clock [clk] -> - rising", "  entry [rising_edge(clk) \u2227 rst = '1'] -> st_idle -",
        "  recovery [rising_edge(clk) \u2227 not (rst = '1')] -> st_idle -"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    for (const std::string& file : c.files)
      workspace.dispatch(hdl_test::open_request(fixture(file), lexer::Language::vhdl, file));
    const bool with_actions =
        std::any_of(c.expected.begin(), c.expected.end(),
                    [](const std::string& line) { return line.rfind("    actions", 0) == 0; });
    const bool with_edges =
        std::any_of(c.expected.begin(), c.expected.end(),
                    [](const std::string& line) { return line.rfind("    edge ", 0) == 0; });
    EXPECT_EQ(outline(workspace, c.files.back(), with_actions, with_edges), c.expected);
  }
}

// A branch shared by two states that writes the state and then tests it: a variable holds the
// new value at once, so the test asks where the branch is going and both states take the
// edge; a signal still holds the state the branch left, so the test decides it. A write under
// the test itself, or in another choice of a case inside the branch, does not run before the
// test, which still decides; SystemVerilog's blocking writes follow the same rule.
TEST(VhdlCoreFiles, StateTestsAfterAWriteInASharedBranch) {
  const auto unit = [](const std::string& declaration, const std::string& op) {
    return "library ieee;\nuse ieee.std_logic_1164.all;\n"
           "entity hs_seq is\n  port (clk, rst, go : in std_logic; busy : out std_logic);\n"
           "end entity;\narchitecture rtl of hs_seq is\n"
           "  type hs_t is (H_IDLE, H_REQ, H_ACK);\n" +
           (declaration == "signal" ? "  signal st : hs_t;\n" : std::string()) +
           "begin\n  seq : process (clk) is\n" +
           (declaration == "variable" ? "    variable st : hs_t;\n" : std::string()) +
           "  begin\n    if rising_edge(clk) then\n      case st is\n"
           "        when H_IDLE =>\n          if go = '1' then st " + op + " H_REQ; end if;\n"
           "        when H_REQ | H_ACK =>\n          st " + op + " H_ACK;\n"
           "          if st = H_ACK then\n            if go = '0' then st " + op +
           " H_IDLE; end if;\n          end if;\n"
           "      end case;\n      busy <= '1';\n    end if;\n  end process seq;\n"
           "end architecture rtl;\n";
  };
  // A record machine whose branch shared by LK_IDLE and LK_TRAIN holds a case over the mode.
  const auto nested = [](const std::string& shared) {
    return "library ieee;\nuse ieee.std_logic_1164.all;\n"
           "entity lk_ctl is\n  port (clk, rst, go, mode : in std_logic; up : out std_logic);\n"
           "end entity;\narchitecture rtl of lk_ctl is\n"
           "  type lk_t is (LK_IDLE, LK_TRAIN, LK_UP);\n"
           "  type reg_t is record\n    state : lk_t;\n    up : std_logic;\n  end record;\n"
           "  signal r, rin : reg_t;\nbegin\n  comb : process (r, go, mode) is\n"
           "    variable v : reg_t;\n  begin\n    v := r;\n    case v.state is\n"
           "      when LK_IDLE | LK_TRAIN =>\n        case mode is\n" + shared +
           "        end case;\n      when LK_UP =>\n        v.state := LK_IDLE;\n"
           "    end case;\n    rin <= v;\n  end process comb;\n"
           "  regs : process (clk) is\n  begin\n    if rising_edge(clk) then\n"
           "      if rst = '1' then\n        r.state <= LK_IDLE;\n      else\n        r <= rin;\n"
           "      end if;\n    end if;\n  end process regs;\n  up <= r.up;\nend architecture rtl;\n";
  };
  // One register of a blocking machine, or a two-process one (state_q, state_d).
  const auto sv = [](const std::string& shared, bool two_process) {
    const std::string st = two_process ? "state_d" : "state";
    return std::string("module lk_sv (input logic clk, rst, go, mode, done);\n"
                       "  typedef enum logic [1:0] {IDLE, RUN, STOP} st_e;\n") +
           (two_process ? "  st_e state_q, state_d;\n  always_comb begin\n"
                          "    state_d = state_q;\n    case (state_q)\n"
                        : "  st_e state;\n  always_ff @(posedge clk) begin\n"
                          "    if (rst) state = IDLE;\n    else case (state)\n") +
           "      IDLE, RUN: begin\n" + shared + "      end\n      STOP: " + st +
           " = IDLE;\n    endcase\n  end\n" +
           (two_process ? "  always_ff @(posedge clk)\n"
                          "    if (rst) state_q <= IDLE; else state_q <= state_d;\n"
                        : "") +
           "endmodule\n";
  };
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> edges;
    lexer::Language language = lexer::Language::vhdl;
  } cases[] = {
      {"a variable", unit("variable", ":="),
       {"    edge h_idle > h_req [rising_edge(clk) \u2227 go = '1']",
        "    edge h_req > h_ack [rising_edge(clk)]", "    edge h_ack > h_ack [rising_edge(clk)]",
        "    edge h_req > h_idle [rising_edge(clk) \u2227 st = H_ACK \u2227 go = '0']",
        "    edge h_ack > h_idle [rising_edge(clk) \u2227 st = H_ACK \u2227 go = '0']"}},
      {"a signal", unit("signal", "<="),
       {"    edge h_idle > h_req [rising_edge(clk) \u2227 go = '1']",
        "    edge h_req > h_ack [rising_edge(clk)]", "    edge h_ack > h_ack [rising_edge(clk)]",
        "    edge h_ack > h_idle [rising_edge(clk) \u2227 go = '0']"}},
      {"a nested case: the write under the test",
       nested("          when '1' =>\n            if v.state = LK_IDLE then\n"
              "              v.state := LK_UP;\n"
              "              if go = '1' then v.state := LK_TRAIN; end if;\n"
              "            end if;\n          when others =>\n            null;\n"),
       {"    edge lk_idle > lk_up [mode = '1']",
        "    edge lk_idle > lk_train [mode = '1' \u2227 go = '1']",
        "    edge lk_up > lk_idle [always]"}},
      {"a nested case: the write in another choice",
       nested("          when '1' =>\n            v.state := LK_UP;\n"
              "          when others =>\n"
              "            if v.state = LK_IDLE then v.state := LK_TRAIN; end if;\n"),
       {"    edge lk_idle > lk_up [mode = '1']", "    edge lk_train > lk_up [mode = '1']",
        "    edge lk_idle > lk_train [not (mode = '1')]", "    edge lk_up > lk_idle [always]"}},
      {"SystemVerilog: a blocking write, then its test",
       sv("        state = RUN;\n        if (state == RUN) begin if (done) state = STOP; end\n",
          false),
       {"    edge IDLE > RUN [!(rst)]", "    edge RUN > RUN [!(rst)]",
        "    edge IDLE > STOP [!(rst) \u2227 state == RUN \u2227 done]",
        "    edge RUN > STOP [!(rst) \u2227 state == RUN \u2227 done]",
        "    edge STOP > IDLE [!(rst)]"},
       lexer::Language::sv},
      {"SystemVerilog: a nested case, the write in another choice",
       sv("        case (mode)\n          1'b1: state = STOP;\n"
          "          default: if (state == IDLE) state = RUN;\n        endcase\n",
          false),
       {"    edge IDLE > STOP [!(rst) \u2227 mode == 1'b1]",
        "    edge RUN > STOP [!(rst) \u2227 mode == 1'b1]",
        "    edge IDLE > RUN [!(rst) \u2227 !(mode == 1'b1)]", "    edge STOP > IDLE [!(rst)]"},
       lexer::Language::sv},
      {"SystemVerilog: a nested case, the write under the test",
       sv("        case (mode)\n          1'b1: if (state == IDLE) begin\n"
          "            state = STOP;\n            if (go) state = RUN;\n          end\n"
          "          default: ;\n        endcase\n",
          false),
       {"    edge IDLE > STOP [!(rst) \u2227 mode == 1'b1]",
        "    edge IDLE > RUN [!(rst) \u2227 mode == 1'b1 \u2227 go]",
        "    edge STOP > IDLE [!(rst)]"},
       lexer::Language::sv},
      // The next state's default is written before the case; only tests of state_d after
      // the branch's own write to it ask where it is going, as before.
      {"SystemVerilog: a two-process machine",
       sv("        state_d = RUN;\n        if (state_q == IDLE) begin if (go) state_d = STOP; end\n"
          "        if (state_d == RUN) begin if (done) state_d = IDLE; end\n",
          true),
       {"    edge IDLE > RUN [always]", "    edge RUN > RUN [always]",
        "    edge IDLE > STOP [go]", "    edge IDLE > IDLE [state_d == RUN \u2227 done]",
        "    edge RUN > IDLE [state_d == RUN \u2227 done]", "    edge STOP > IDLE [always]"},
       lexer::Language::sv},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    workspace.dispatch(hdl_test::open_request(c.text, c.language, "d"));
    std::vector<std::string> edges;
    for (const std::string& line : outline(workspace, "d", false, true))
      if (line.rfind("    edge ", 0) == 0) edges.push_back(line);
    EXPECT_EQ(edges, c.edges);
  }
}

// A choice written as a range of the state's enumeration names every state between its bounds,
// whichever way it runs; a null range names none, so the machine is not whole. A new
// transition from a state of the range is refused: the branch is shared.
TEST(VhdlCoreFiles, RangeChoicesNameTheStatesTheySpan) {
  const auto unit = [](const std::string& range) {
    return "library ieee;\nuse ieee.std_logic_1164.all;\n"
           "entity tx_pace is\n  port (clk, rst, go, full, empty : in std_logic; drain : out "
           "std_logic);\nend entity;\n"
           "architecture rtl of tx_pace is\n"
           "  type ch_state_t is (CH_IDLE, CH_FILL, CH_HOLD, CH_SEND, CH_DRAIN);\n"
           "  signal ch_q, ch_d : ch_state_t;\nbegin\n"
           "  comb : process (all)\n  begin\n    ch_d <= ch_q;\n    drain <= '0';\n"
           "    case ch_q is\n"
           "      when CH_IDLE =>\n        if go = '1' then ch_d <= CH_FILL; end if;\n"
           "      when " + range + " =>\n        drain <= full;\n"
           "        if full = '1' then ch_d <= CH_DRAIN; end if;\n"
           "      when CH_DRAIN =>\n        if empty = '1' then ch_d <= CH_IDLE; end if;\n"
           "      when others =>\n        ch_d <= CH_IDLE;\n"
           "    end case;\n  end process comb;\n"
           "  regs : process (clk, rst)\n  begin\n    if rst = '1' then\n      ch_q <= CH_IDLE;\n"
           "    elsif rising_edge(clk) then\n      ch_q <= ch_d;\n    end if;\n"
           "  end process regs;\nend architecture rtl;\n";
  };
  const std::vector<std::string> spanned = {
      "structure tx_pace", "structure tx_pace (rtl)",
      "fsm tx_pace (rtl) \u00b7 ch_q: ch_drain ch_fill ch_hold ch_idle ch_send; 5 edges",
      "  clock [clk] -> - rising", "  reset [rst = '1'] -> ch_idle rising",
      "  recovery [otherwise] -> ch_idle -",
      "    edge ch_idle > ch_fill [go = '1']", "    edge ch_fill > ch_drain [full = '1']",
      "    edge ch_hold > ch_drain [full = '1']", "    edge ch_send > ch_drain [full = '1']",
      "    edge ch_drain > ch_idle [empty = '1']",
      "    actions drain drain drain drain"};
  const struct {
    const char* name;
    std::string range;
    std::vector<std::string> expected;
  } cases[] = {
      {"low to high", "CH_FILL to CH_SEND", spanned},
      {"high downto low", "CH_SEND downto CH_FILL", spanned},
      {"a null range", "CH_SEND to CH_FILL",
       {"warning Cannot resolve CH_FILL to one state after HDL type conversion.",
        "warning Cannot resolve CH_DRAIN to one state after HDL type conversion.",
        "warning Cannot resolve CH_IDLE to one state after HDL type conversion.",
        "warning Cannot resolve CH_IDLE to one state after HDL type conversion.",
        "warning Cannot resolve CH_IDLE to one state after HDL type conversion.",
        "structure tx_pace", "structure tx_pace (rtl)",
        "fsm tx_pace (rtl) \u00b7 ch_q incomplete: ch_drain ch_idle; 0 edges",
        "  clock [clk] -> - rising", "  enable [not (rst = '1')] -> - -",
        "    actions drain drain"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    workspace.dispatch(hdl_test::open_request(unit(c.range), lexer::Language::vhdl, "d"));
    EXPECT_EQ(outline(workspace, "d", true, true), c.expected);
  }
  Workspace workspace;
  workspace.dispatch(
      hdl_test::open_request(unit("CH_FILL to CH_SEND"), lexer::Language::vhdl, "d"));
  const std::string shares =
      "This state shares a case branch. Split that branch in HDL before editing its transitions.";
  // A state within the range, not at its bounds, has no branch that names it.
  const std::pair<const char*, std::string> refusals[] = {
      {"ch_fill", shares},
      {"ch_send", shares},
      {"ch_hold", "Choose an unambiguous explicit source-state branch."}};
  for (const auto& [state, sentence] : refusals)
    EXPECT_EQ(text_of(fsm_lines::fsm_request(workspace, "d", "create", state, "ch_idle"), "error"),
              sentence)
        << state;
  const json::Value added = fsm_lines::fsm_request(workspace, "d", "create", "ch_drain", "ch_fill");
  ASSERT_TRUE(added.find("ok")->as_bool()) << json::to_string(added);
}

// A state selected through its package (pkg.S_DONE) that the case has no choice for, one the
// package does not declare, and a package no open document holds, behind each clause that
// lets a unit select through a package.
TEST(VhdlCoreFiles, StatesSelectedThroughTheirPackage) {
  const std::string package =
      "package ctl_pkg is\n  type ctl_state_t is (S_IDLE, S_RUN, S_DONE);\nend package;\n";
  const auto unit = [](const std::string& clause, const std::string& through,
                       const std::string& reached, const std::string& choice) {
    const std::string p = through;
    return "library ieee;\nuse ieee.std_logic_1164.all;\n" + clause +
           "entity ctl is\n  port (clk, rst, go : in std_logic; busy : out std_logic);\n"
           "end entity;\narchitecture rtl of ctl is\n  signal st : " + p + "ctl_state_t;\n"
           "begin\n  process (clk)\n  begin\n    if rising_edge(clk) then\n"
           "      if rst = '1' then\n        st <= " + p + "S_IDLE;\n      else\n"
           "        case st is\n"
           "          when " + p + "S_IDLE => if go = '1' then st <= " + p + "S_RUN; end if;\n"
           "          when " + p + "S_RUN => st <= " + p + reached + ";\n" +
           (choice.empty() ? std::string()
                           : "          when " + p + choice + " => st <= " + p + "S_IDLE;\n") +
           "          when others => st <= " + p + "S_IDLE;\n"
           "        end case;\n      end if;\n    end if;\n  end process;\n"
           "  busy <= go;\nend architecture;\n";
  };
  const struct {
    const char* clause;
    const char* through;
  } clauses[] = {{"use work.all;\n", "ctl_pkg."},
                 {"use work.ctl_pkg;\n", "ctl_pkg."},
                 {"", "work.ctl_pkg."}};
  for (const auto& c : clauses) {
    const std::string p = c.through;  // as written
    std::string k = p;                // as a key
    for (char& ch : k) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string clock = "  clock [clk] -> - rising";
    const std::vector<std::string> controls = {
        clock, "  entry [rising_edge(clk) \u2227 rst = '1'] -> " + k + "s_idle -",
        "  recovery [rising_edge(clk) \u2227 not (rst = '1')] -> " + k + "s_idle -"};
    const auto lines = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
      head.insert(head.end(), tail.begin(), tail.end());
      return head;
    };
    const auto unresolved = [&](const char* state) {
      return "warning Cannot resolve " + p + state + " to one state after HDL type conversion.";
    };
    // After use work.all; the prefix itself may be a package no open document holds.
    const bool every = std::string(c.clause) == "use work.all;\n";
    std::vector<std::string> closed;
    if (every) closed.push_back("warning Unresolved signal or state: ctl_pkg");
    for (const char* state : {"S_IDLE", "S_RUN", "S_DONE", "S_IDLE"})
      closed.push_back(unresolved(state));
    const struct {
      const char* name;
      std::string reached;
      bool open;
      std::vector<std::string> expected;
      std::string choice = {};  // a choice of its own
    } rows[] = {
        {"a state the case has no choice for", "S_DONE", true,
         lines({"structure ctl", "structure ctl (rtl)",
                "fsm ctl (rtl) \u00b7 st: " + k + "s_done " + k + "s_idle " + k + "s_run; 2 edges"},
               controls)},
        {"a state the package does not declare", "S_GONE", true,
         lines({unresolved("S_GONE"), "structure ctl", "structure ctl (rtl)",
                "fsm ctl (rtl) \u00b7 st incomplete: " + k + "s_idle " + k + "s_run; 1 edges"},
               controls)},
        // Only the assignment of the missing name is unresolved: its choice matches no value.
        {"a state the package does not declare, with a choice of its own", "S_GONE", true,
         lines({unresolved("S_GONE"), "structure ctl", "structure ctl (rtl)",
                "fsm ctl (rtl) \u00b7 st incomplete: " + k + "s_gone " + k + "s_idle " + k +
                    "s_run; 2 edges"},
               controls),
         "S_GONE"},
        {"the package not open", "S_DONE", false,
         lines(closed,
               {"structure ctl", every ? "structure ctl (rtl) incomplete" : "structure ctl (rtl)",
                "fsm ctl (rtl) \u00b7 st incomplete: " + k + "s_idle " + k + "s_run; 0 edges",
                clock, "  enable [not (rst = '1')] -> - -"})},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(c.clause) + p + ": " + row.name);
      Workspace workspace;
      if (row.open)
        workspace.dispatch(hdl_test::open_request(package, lexer::Language::vhdl, "ctl_pkg.vhd"));
      workspace.dispatch(hdl_test::open_request(unit(c.clause, p, row.reached, row.choice),
                                                lexer::Language::vhdl, "ctl.vhd"));
      EXPECT_EQ(outline(workspace, "ctl.vhd"), row.expected);
    }
  }
}

// A guarded assignment writes only while its block's guard holds, and the guard reads names
// (the clock) outside the statement: until those are read, the structure is not whole. An
// assignment in a guarded block without the word, or with a delay, is read whole. An edit that
// adds or removes the word gives what a fresh read of the text gives.
std::string guarded_unit(const std::string& statement) {
  return "library ieee;\nuse ieee.std_logic_1164.all;\n"
         "entity reg is\n  port (clk, d, e : in std_logic; q : out std_logic);\nend entity;\n"
         "architecture rtl of reg is\nbegin\n"
         "  b : block (clk'event and clk = '1')\n  begin\n    " +
         statement + "\n  end block b;\nend architecture;\n";
}

TEST(VhdlCoreFiles, GuardedAssignmentsAreNotCalledWhole) {
  struct Case {
    const char* name;
    std::string statement;
    std::string structure;
  };
  const std::vector<Case> cases = {
      {"guarded", "q <= guarded d;", "structure reg (rtl) incomplete"},
      {"guarded with a delay", "q <= guarded transport d after 1 ns;",
       "structure reg (rtl) incomplete"},
      {"guarded conditional", "q <= guarded d when e = '1' else '0';",
       "structure reg (rtl) incomplete"},
      {"guarded selected", "with e select q <= guarded d when '1', '0' when others;",
       "structure reg (rtl) incomplete"},
      // GUARD is the block's own signal (no unresolved name) and stands for the guard.
      {"reading GUARD", "q <= d when GUARD else '0';", "structure reg (rtl) incomplete"},
      {"selecting on GUARD", "with GUARD select q <= d when true, '0' when others;",
       "structure reg (rtl) incomplete"},
      // A process reads the guard through GUARD as well.
      {"a process reading GUARD",
       "p : process (GUARD, d) begin if GUARD then q <= d; else q <= '0'; end if; end process;",
       "structure reg (rtl) incomplete"},
      {"a process in a guarded block", "p : process (clk) begin q <= d; end process;",
       "structure reg (rtl)"},
      {"plain in a guarded block", "q <= d;", "structure reg (rtl)"},
      {"delayed in a guarded block", "q <= transport d after 1 ns;", "structure reg (rtl)"},
  };
  const auto views = [](Workspace& workspace) { return outline(workspace, "reg.vhd"); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    workspace.dispatch(
        hdl_test::open_request(guarded_unit(c.statement), lexer::Language::vhdl, "reg.vhd"));
    const std::vector<std::string> lines = views(workspace);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.structure), lines.end())
        << ::testing::PrintToString(lines);
    for (const std::string& line : lines)
      EXPECT_EQ(line.rfind("error", 0), std::string::npos) << line;
  }

  // Adding the word and taking it away again, then a read of GUARD, each an edit of the open
  // document.
  Workspace workspace;
  const std::string plain = guarded_unit("q <= d;");
  workspace.dispatch(hdl_test::open_request(plain, lexer::Language::vhdl, "reg.vhd"));
  const std::vector<std::string> before = views(workspace);
  const std::size_t at = plain.find("q <= d;") + 5;
  const std::string reading = " when GUARD else '0'";
  for (const auto& [from, to, insert] :
       std::vector<std::tuple<std::size_t, std::size_t, std::string>>{
           {at, at, "guarded "}, {at, at + 8, ""}, {at + 1, at + 1, reading},
           {at + 1, at + 1 + reading.size(), ""}}) {
    const std::string reply = workspace.dispatch(
        R"({"op":"edit","document":"reg.vhd","revision":)" + std::to_string(fsm_lines::revision_of(workspace, "reg.vhd")) +
        R"(,"changes":[{"from":)" + std::to_string(from) + R"(,"to":)" + std::to_string(to) +
        R"(,"insert":")" + insert + "\"}]}");
    ASSERT_NE(reply.find(R"("ok":true)"), std::string::npos) << reply;
    Workspace fresh;
    for (const auto& [name, document] : workspace.documents())
      fresh.dispatch(hdl_test::open_request(document.graph().text(), lexer::Language::vhdl, name));
    EXPECT_EQ(views(workspace), views(fresh));
  }
  EXPECT_EQ(views(workspace), before);
}

// The package a unit reaches through use work.all; edited, and the clause itself edited: each
// step reads as a fresh open of the same texts, and the last as the first.
TEST(VhdlCoreFiles, PackagesReachedThroughUseAllFollowTheirEdits) {
  Workspace workspace;
  for (const std::string file : {"apbctl_pkg.vhd", "apbctl.vhd"})
    workspace.dispatch(hdl_test::open_request(fixture(file), lexer::Language::vhdl, file));
  const std::vector<std::string> before = outline(workspace, "apbctl.vhd");
  // `machine`: how the machine's line begins (with CMD_WAIT gone from the package, the
  // machine still stands, not whole).
  const std::string whole = "fsm apbctl (rtl) \u00b7 r.state: ";
  const std::string partial = "fsm apbctl (rtl) \u00b7 r.state incomplete: ";
  const struct {
    const char* document;
    std::string from, to;
    const std::string& machine;
  } steps[] = {
      {"apbctl_pkg.vhd", "CMD_WAIT, CMD_DONE", "CMD_DONE", partial},
      {"apbctl_pkg.vhd", "CMD_SHIFT, CMD_DONE", "CMD_SHIFT, CMD_WAIT, CMD_DONE", whole},
      {"apbctl.vhd", "use work.all;", "use work.apbctl_pkg;", whole},
      {"apbctl.vhd", "use work.apbctl_pkg;", "use work.all;", whole},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.from + " -> " + step.to);
    const std::string text = workspace.documents().at(step.document).graph().text();
    const std::size_t at = text.find(step.from);
    ASSERT_NE(at, std::string::npos);
    json::Value change = json::Value::object();
    change.set("from", static_cast<std::int64_t>(at));
    change.set("to", static_cast<std::int64_t>(at + step.from.size()));
    change.set("insert", step.to);
    json::Value changes = json::Value::array();
    changes.push(change);
    json::Value request = json::Value::object();
    request.set("op", "edit");
    request.set("document", step.document);
    request.set("revision",
                static_cast<std::int64_t>(fsm_lines::revision_of(workspace, step.document)));
    request.set("changes", changes);
    const std::string reply = workspace.dispatch(json::to_string(request));
    ASSERT_NE(reply.find(R"("ok":true)"), std::string::npos) << reply;
    Workspace fresh;
    for (const std::string file : {"apbctl_pkg.vhd", "apbctl.vhd"})
      fresh.dispatch(hdl_test::open_request(workspace.documents().at(file).graph().text(),
                                            lexer::Language::vhdl, file));
    const std::vector<std::string> lines = outline(workspace, "apbctl.vhd");
    EXPECT_EQ(lines, outline(fresh, "apbctl.vhd"));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.rfind(step.machine, 0) == 0;
    })) << ::testing::PrintToString(lines);
  }
  EXPECT_EQ(outline(workspace, "apbctl.vhd"), before);
}

// A bare "end;" closes a subprogram body or a generate alternative as well as a unit: the unit
// goes on past those, and ends at its own (before the next unit's context clause too). Per
// unit: its kind and how many regions it holds.
TEST(VhdlCoreFiles, BareEndsOfSubprogramsAndAlternativesKeepTheUnit) {
  const std::string entity =
      "library ieee;\nuse ieee.std_logic_1164.all;\n"
      "entity fend is\n  port (clk, d : in std_logic; q : out std_logic);\nend;\n";
  const std::string process =
      "  process (clk) begin\n    if rising_edge(clk) then r <= inv(d); end if;\n"
      "  end process;\n  q <= r;\nend;\n";
  const std::string function =
      "  function inv (x : std_logic) return std_logic is\n  begin\n    return not x;\n  end;\n";
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  } cases[] = {
      {"a function of the architecture",
       entity + "architecture rtl of fend is\n" + function + "  signal r : std_logic;\nbegin\n" +
           process,
       {"entity 0", "architecture 2"}},
      {"a procedure of a process",
       entity + "architecture rtl of fend is\n  signal r : std_logic;\nbegin\n"
                "  process (clk)\n    procedure hold is\n    begin\n      null;\n    end;\n"
                "  begin\n    if rising_edge(clk) then hold; r <= d; end if;\n  end process;\n"
                "  q <= r;\nend;\n",
       {"entity 0", "architecture 2"}},
      {"alternatives of a case-generate",
       entity + "architecture rtl of fend is\n  signal r : std_logic;\nbegin\n"
                "  g : case 1 generate\n    when 0 =>\n      r <= d;\n    end;\n"
                "    when others =>\n      r <= not d;\n    end;\n  end generate g;\n"
                "  q <= r;\nend;\n",
       {"entity 0", "architecture 3"}},
      // Use clauses stand in a declarative part too: a declaration or "begin" after them
      // says the unit goes on.
      {"use clauses after a function of the architecture",
       entity + "architecture rtl of fend is\n" + function +
           "  use ieee.std_logic_1164.std_logic, ieee.std_logic_1164.rising_edge;\n"
           "  use work.all;\n  signal r : std_logic;\nbegin\n" + process,
       {"entity 0", "architecture 2"}},
      {"a use clause after a procedure of a process, before its begin",
       entity + "architecture rtl of fend is\n  signal r : std_logic;\nbegin\n"
                "  process (clk)\n    procedure hold is\n    begin\n      null;\n    end;\n"
                "    use ieee.std_logic_1164.all;\n"
                "  begin\n    if rising_edge(clk) then hold; r <= d; end if;\n  end process;\n"
                "  q <= r;\nend;\n",
       {"entity 0", "architecture 2"}},
      {"the next unit's use clauses after the architecture's bare end",
       entity + "architecture rtl of fend is\n" + function + "  signal r : std_logic;\nbegin\n" +
           process + "use std.textio.all;\nuse work.all;\nentity fend2 is\nend;\n",
       {"entity 0", "architecture 2", "entity 0"}},
      // So do VHDL-2008 packages and package instances; after the architecture's bare end
      // they are the next units.
      {"a package instance and a package after a function of the architecture",
       entity + "architecture rtl of fend is\n" + function +
           "  package fifo8 is new work.gen_fifo_pkg generic map (DEPTH => 8);\n"
           "  package defs is\n    constant C_ON : std_logic := '1';\n  end package defs;\n"
           "  signal r : std_logic;\nbegin\n"
           "  process (clk) begin\n    if rising_edge(clk) then r <= inv(d) and defs.C_ON; end if;\n"
           "  end process;\n  q <= r;\nend;\n",
       {"entity 0", "architecture 2"}},
      {"a package and a package instance after the architecture's bare end",
       entity + "architecture rtl of fend is\n" + function + "  signal r : std_logic;\nbegin\n" +
           process + "package defs is\n  constant C_ON : bit := '1';\nend;\n"
           "package fifo8 is new work.gen_fifo_pkg generic map (DEPTH => 8);\n"
           "entity fend2 is\nend;\n",
       {"entity 0", "architecture 2", "package 0", "entity 0"}},
      {"the next unit's context clause after the entity",
       "library ieee;\nuse ieee.std_logic_1164.all;\nentity fend is\n"
       "  port (clk, d : in std_logic; q : out std_logic);\nend;\nuse work.all;\n"
       "library ieee;\nuse ieee.std_logic_1164.all;\n"
       "architecture rtl of fend is\n" + function + "  signal r : std_logic;\nbegin\n" + process,
       {"entity 0", "architecture 2"}},
      // A package body's subprograms end bare, and so may the body: the next unit after
      // that bare end says the body is over, however far a later "end package" stands.
      {"package bodies ending bare before the next units",
       "package p1 is\n  function inv (x : bit) return bit;\nend;\n"
       "package body p1 is\n  function inv (x : bit) return bit is\n  begin\n"
       "    return not x;\n  end;\nend;\n"
       "package p2 is\n  constant c : bit := '1';\nend;\npackage body p2 is\nend;\n"
       "use work.p1.all;\nentity e is\nend;\narchitecture a of e is\n"
       "  package loc is\n    constant k : bit := '0';\n  end package loc;\n"
       "  signal s : bit;\nbegin\n  s <= inv(loc.k);\nend;\n",
       {"package 0", "package 0", "entity 0", "architecture 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    workspace.dispatch(hdl_test::open_request(c.text, lexer::Language::vhdl, "fend.vhd"));
    const auto reply = json::parse(workspace.dispatch(R"({"op":"analyze","document":"fend.vhd"})"));
    ASSERT_TRUE(reply.ok());
    const json::Value& result = *reply.value().find("result");
    std::vector<std::string> units;
    for (const json::Value& module : result.find("syntax")->find("modules")->as_array())
      units.push_back(text_of(module, "kind") + " " +
                      std::to_string(module.find("regions")->as_array().size()));
    EXPECT_EQ(units, c.expected);
    for (const json::Value& d : result.find("syntax")->find("diagnostics")->as_array())
      EXPECT_NE(text_of(d, "severity"), "error") << text_of(d, "message");
  }
}

// Instantiations whose maps name a formal's element, slice or conversion, or that instantiate
// a configuration: valid code the structure does not draw, so a warning and a view that is
// not whole, never an error. Other labelled statements are what they were. Per case: the
// diagnostics, the structure view and its instances; then an edit before the instance, and
// one that makes the formal a port name and back, each step read as a fresh open.
TEST(VhdlCoreFiles, InstancesTheOutlineDoesNotReadAreNotCalledWhole) {
  const std::string head =
      "library ieee;\nuse ieee.std_logic_1164.all;\n"
      "entity leaf is\n  port (d : in std_logic_vector(1 downto 0); q : out std_logic);\nend;\n"
      "architecture rtl of leaf is\nbegin\n  q <= d(0) xor d(1);\nend;\n"
      "configuration leaf_cfg of leaf is\n  for rtl\n  end for;\nend;\n"
      "library ieee;\nuse ieee.std_logic_1164.all;\n"
      "entity top is\n  port (a, b : in std_logic; y : out std_logic);\nend;\n"
      "architecture rtl of top is\n  signal n : std_logic;\n  signal nb : bit;\n"
      "  function to_b (s : std_logic) return bit is\n  begin\n    return to_bit(s);\n  end;\n"
      "begin\n";
  const std::string tail = "end;\n";
  const std::vector<std::string> units = {"structure leaf", "structure leaf (rtl)",
                                          "structure top"};
  const std::string unread_leaf =
      "warning The instance u of leaf is not shown in the structure: a formal of its maps names "
      "part of a port or converts it.";
  const std::vector<std::string> drawn = {"structure leaf", "structure leaf (rtl)",
                                          "structure top", "structure top (rtl)",
                                          "  instance u of leaf"};
  const struct {
    const char* name;
    std::string statements;
    std::vector<std::string> expected;
    // An edit that makes the instance one the structure reads (none: it is one already).
    std::string from, to;
  } cases[] = {
      {"elements of a vector port, one by one",
       "  u : entity work.leaf port map (d(0) => a, d(1) => b, q => y);\n",
       {unread_leaf, units[0], units[1], units[2], "structure top (rtl) incomplete"},
       "d(0) => a, d(1) => b", "d => a & b"},
      {"a slice of a port, an entity with its architecture",
       "  u : entity work.leaf(rtl) port map (d(1 downto 0) => a & b, q => y);\n",
       {unread_leaf, units[0], units[1], units[2], "structure top (rtl) incomplete"},
       "d(1 downto 0) =>", "d =>"},
      {"a conversion of an output formal",
       "  u : entity work.leaf port map (d => a & b, to_b(q) => nb);\n"
       "  y <= to_stdulogic(nb);\n",
       {unread_leaf, units[0], units[1], units[2], "structure top (rtl) incomplete"},
       "to_b(q) => nb", "q => n"},
      {"a configuration",
       "  u : configuration work.leaf_cfg port map (d => a & b, q => y);\n",
       {"warning The instance u of leaf_cfg is not shown in the structure: it instantiates a "
        "configuration.",
        units[0], units[1], units[2], "structure top (rtl) incomplete"},
       "configuration work.leaf_cfg", "entity work.leaf"},
      {"a plain entity instance", "  u : entity work.leaf port map (d => a & b, q => y);\n",
       drawn, "", ""},
      {"an unread instance whose ';' is not typed yet, before a plain one",
       "  u : entity work.leaf port map (d(0) => a, d(1) => b, q => y)\n"
       "  u2 : entity work.leaf port map (d => a & b, q => n);\n",
       {units[0], units[1], units[2], "structure top (rtl)", "  instance u2 of leaf"}, "", ""},
      // A block's ports joined to the unit's signals through its port map.
      {"a block with ports and a port map",
       "  b_and : block\n    port (i0, i1 : in std_logic; o : out std_logic);\n"
       "    port map (i0 => a, i1 => b, o => y);\n  begin\n    o <= i0 and i1;\n"
       "  end block b_and;\n",
       {"warning The port map of the block b_and is not shown in the structure.", units[0],
        units[1], units[2], "structure top (rtl) incomplete"},
       "", ""},
      {"labelled assignments and an assertion",
       "  s1 : n <= a and b;\n  s2 : y <= n;\n  c1 : assert a = b report \"differ\";\n",
       {units[0], units[1], units[2], "structure top (rtl)"}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = head + c.statements + tail;
    Workspace workspace;
    workspace.dispatch(hdl_test::open_request(text, lexer::Language::vhdl, "top.vhd"));
    EXPECT_EQ(outline(workspace, "top.vhd"), c.expected);
    if (c.from.empty()) continue;
    // An edit before the instance, which the outline takes over as it was read; then the
    // formal made a port name and back.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"bit;", "bit := '0';"},
                                   std::pair{c.from, c.to}, std::pair{c.to, c.from}}) {
      ASSERT_TRUE(fsm_lines::edit_first(workspace, "top.vhd", text, from, to));
      Workspace fresh;
      fresh.dispatch(hdl_test::open_request(text, lexer::Language::vhdl, "top.vhd"));
      const std::vector<std::string> lines = outline(workspace, "top.vhd");
      EXPECT_EQ(lines, outline(fresh, "top.vhd")) << text;
      EXPECT_EQ(lines, from == c.from ? drawn : c.expected);
    }
    EXPECT_EQ(outline(workspace, "top.vhd"), c.expected);
  }
}

// Names that the standard packages declare: those of a package the unit uses whole, and the
// characters and file modes of STANDARD, which every unit sees. A unit's own declaration of
// such a name is its own signal, read as any other. Per case: the diagnostics and what the
// assignment to y reads.
TEST(VhdlCoreFiles, StandardPackageNamesAreNoUnresolvedSignals) {
  const auto unit = [](const std::string& clauses, const std::string& declarations,
                       const std::string& statements) {
    return "library ieee;\nuse ieee.std_logic_1164.all;\n" + clauses +
           "entity t is\n  port (clk : in std_logic; y : out real; c : out character);\nend;\n"
           "architecture sim of t is\n" + declarations + "begin\n" + statements + "end;\n";
  };
  const std::string log =
      "  p : process (clk)\n    variable l : line;\n  begin\n"
      "    if rising_edge(clk) then\n      write(l, string'(\"tick\") & HT);\n"
      "      writeline(output, l);\n    end if;\n  end process;\n";
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> diagnostics;
    std::vector<std::string> reads;  // of the region "assign y" or "assign c"
  } cases[] = {
      {"textio's output and a character of STANDARD",
       unit("use std.textio.all;\n", "", log + "  c <= LF;\n"), {}, {}},
      {"math_real's constants and functions",
       unit("use ieee.math_real.all;\n", "", "  y <= floor(MATH_PI * 2.0);\n"), {}, {}},
      {"a signal of the unit's own named as a textio object",
       unit("use std.textio.all;\n", "  signal output : real;\n",
            "  output <= 1.0;\n  y <= output;\n"),
       {},
       {"output"}},
      {"math_real not used: its constant is unknown",
       unit("", "", "  y <= MATH_PI;\n"), {"error Unresolved signal or state: math_pi"}, {"math_pi"}},
      {"a character designs name signals after, undeclared",
       unit("", "", "  c <= ack;\n"), {"error Unresolved signal or state: ack"}, {"ack"}},
      {"a signal named like a character, written but undeclared",
       unit("", "", "  ff <= c;\n  c <= LF;\n"), {"error Unresolved signal or state: ff"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DiagnosticsAndReads got = diagnostics_and_reads(c.text, {"assign y", "assign c"});
    EXPECT_EQ(got.diagnostics, c.diagnostics);
    EXPECT_EQ(got.reads, c.reads);
  }
}

// Attributes that only a type takes (state_t'pos, 'val, 'succ, 'image) name a type before
// the tick, never a signal; before any other attribute the word stays a name that is read.
// Per case: the diagnostics and what the assignment to y reads.
TEST(VhdlCoreFiles, TypeAttributesNameNoSignals) {
  const auto unit = [](const std::string& statements) {
    return "library ieee;\nuse ieee.std_logic_1164.all;\n"
           "entity t is\n  port (n : in integer; y : out integer; s : out string(1 to 4));\n"
           "end;\narchitecture rtl of t is\n  type state_t is (IDLE, RUN, DONE);\n"
           "  signal st, nx : state_t;\nbegin\n  nx <= state_t'val(n);\n" +
           statements + "end;\n";
  };
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> diagnostics;
    std::vector<std::string> reads;  // of the region "assign y"
  } cases[] = {
      {"'pos of the state", unit("  y <= state_t'pos(st);\n"), {}, {"st"}},
      {"'pos of 'succ", unit("  y <= state_t'pos(state_t'succ(nx)) + 1;\n"), {}, {"nx"}},
      {"'image", unit("  s <= state_t'image(st);\n  y <= n;\n"), {}, {"n"}},
      {"an undeclared signal's 'length", unit("  y <= gone'length;\n"),
       {"error Unresolved signal or state: gone"}, {"gone"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DiagnosticsAndReads got = diagnostics_and_reads(c.text, {"assign y"});
    EXPECT_EQ(got.diagnostics, c.diagnostics);
    EXPECT_EQ(got.reads, c.reads);
  }
}

// A generate that declares the architecture's state name again, edited: inside the generate
// (its declarations as they were), then its declaration renamed and named back. Each step reads
// as a fresh open of the text, the structure whole only while no name is declared twice, and
// the last step as the first.
TEST(VhdlCoreFiles, NamesDeclaredAgainInAGenerateFollowTheirEdits) {
  Workspace workspace;
  workspace.dispatch(
      hdl_test::open_request(fixture("pace_ctrl.vhd"), lexer::Language::vhdl, "pace_ctrl.vhd"));
  const std::vector<std::string> before = outline(workspace, "pace_ctrl.vhd", true);
  const struct {
    std::string from, to;
    std::string structure;
  } steps[] = {
      {"st = A_ON", "st = A_HOLD", "structure pace_ctrl (rtl) incomplete"},
      {"signal st : alt_t;", "signal sx : alt_t;", "structure pace_ctrl (rtl)"},
      {"signal sx : alt_t;", "signal st : alt_t;", "structure pace_ctrl (rtl) incomplete"},
      {"st = A_HOLD", "st = A_ON", "structure pace_ctrl (rtl) incomplete"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.from + " -> " + step.to);
    const std::string text = workspace.documents().at("pace_ctrl.vhd").graph().text();
    const std::size_t at = text.find(step.from);
    ASSERT_NE(at, std::string::npos);
    const std::string reply = workspace.dispatch(
        R"({"op":"edit","document":"pace_ctrl.vhd","revision":)" +
        std::to_string(fsm_lines::revision_of(workspace, "pace_ctrl.vhd")) +
        R"(,"changes":[{"from":)" + std::to_string(at) + R"(,"to":)" +
        std::to_string(at + step.from.size()) + R"(,"insert":")" + step.to + "\"}]}");
    ASSERT_NE(reply.find(R"("ok":true)"), std::string::npos) << reply;
    Workspace fresh;
    fresh.dispatch(hdl_test::open_request(workspace.documents().at("pace_ctrl.vhd").graph().text(),
                                          lexer::Language::vhdl, "pace_ctrl.vhd"));
    const std::vector<std::string> lines = outline(workspace, "pace_ctrl.vhd", true);
    EXPECT_EQ(lines, outline(fresh, "pace_ctrl.vhd", true));
    EXPECT_NE(std::find(lines.begin(), lines.end(), step.structure), lines.end())
        << ::testing::PrintToString(lines);
  }
  EXPECT_EQ(outline(workspace, "pace_ctrl.vhd", true), before);
}

// A machine whose case is over the register record's copy, edited: the copy taken from
// another value and given back, the record the clocked process stores renamed and named
// back, a branch retargeted. Each step reads as a fresh open of the text, and the last as
// the first.
TEST(VhdlCoreFiles, CaseOverARecordCopyFollowsItsEdits) {
  Workspace workspace;
  workspace.dispatch(
      hdl_test::open_request(fixture("soc_pkg.vhd"), lexer::Language::vhdl, "soc_pkg.vhd"));
  workspace.dispatch(
      hdl_test::open_request(fixture("dma_ch.vhd"), lexer::Language::vhdl, "dma_ch.vhd"));
  const std::vector<std::string> before = outline(workspace, "dma_ch.vhd", true);
  const std::string copy_machine =
      "fsm dma_ch (rtl) \u00b7 r.state: ch_done ch_err ch_idle ch_req ch_wait; 6 edges";
  const struct {
    std::string from, to;
    std::string machine;
  } steps[] = {
      {"v := r;", "v := C_RESET;",
       "fsm dma_ch (rtl) \u00b7 v.state: ch_done ch_err ch_idle ch_req ch_wait; 6 edges"},
      {"v := C_RESET;", "v := r;", copy_machine},
      {"r <= rin;", "r <= C_RESET;",
       "fsm dma_ch (rtl) \u00b7 v.state: ch_done ch_err ch_idle ch_req ch_wait; 6 edges"},
      {"r <= C_RESET;\n    end if;", "r <= rin;\n    end if;", copy_machine},
      {"v.state := CH_IDLE;", "v.state := CH_ERR;", copy_machine},
      {"v.state := CH_ERR;", "v.state := CH_IDLE;", copy_machine},
      // The element the case reads set before it: the case no longer reads the record.
      {"v.done := '0';", "v.state := CH_IDLE;",
       "fsm dma_ch (rtl) \u00b7 v.state: ch_done ch_err ch_idle ch_req ch_wait; 6 edges"},
      {"v.state := CH_IDLE;\n    case", "v.done := '0';\n    case", copy_machine},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.from + " -> " + step.to);
    const std::string text = workspace.documents().at("dma_ch.vhd").graph().text();
    const std::size_t at = text.find(step.from);
    ASSERT_NE(at, std::string::npos);
    json::Value change = json::Value::object();
    change.set("from", static_cast<std::uint64_t>(at));
    change.set("to", static_cast<std::uint64_t>(at + step.from.size()));
    change.set("insert", step.to);
    json::Value request = json::Value::object();
    request.set("op", "edit");
    request.set("document", "dma_ch.vhd");
    request.set("revision", fsm_lines::revision_of(workspace, "dma_ch.vhd"));
    json::Value changes = json::Value::array();
    changes.push(change);
    request.set("changes", changes);
    const std::string reply = workspace.dispatch(json::to_string(request));
    ASSERT_NE(reply.find(R"("ok":true)"), std::string::npos) << reply;
    Workspace fresh;
    fresh.dispatch(
        hdl_test::open_request(fixture("soc_pkg.vhd"), lexer::Language::vhdl, "soc_pkg.vhd"));
    fresh.dispatch(hdl_test::open_request(workspace.documents().at("dma_ch.vhd").graph().text(),
                                          lexer::Language::vhdl, "dma_ch.vhd"));
    const std::vector<std::string> lines = outline(workspace, "dma_ch.vhd", true);
    EXPECT_EQ(lines, outline(fresh, "dma_ch.vhd", true));
    EXPECT_NE(std::find(lines.begin(), lines.end(), step.machine), lines.end())
        << ::testing::PrintToString(lines);
  }
  EXPECT_EQ(outline(workspace, "dma_ch.vhd", true), before);
}

}  // namespace
}  // namespace hdl_engine
