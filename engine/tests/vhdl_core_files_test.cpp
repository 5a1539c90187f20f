// VHDL core files written the way open designs are (Wishbone and AXI4-Stream slaves with
// record ports and a record machine, resets switched by a generic, packages named only by
// selected names, std_logic_vector states with constants, 'event clocks, generate loops of
// component instances, case-generate, guarded blocks, wait-until processes): valid code gets
// no error, every machine is found whole with its clock and reset, every instance is drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tests/edit_steps.hpp"
#include "engine/tests/fixture_files.hpp"
#include "engine/tests/fsm_view_lines.hpp"

namespace hdl_engine {
namespace {

using fsm_lines::text_of;
using hdl_test::fixture;

// Per view of the document: its kind, title and completeness; each machine's states, edges
// and controls (kind, label, target, edge); each instance with its unit and the generics it
// sets; every diagnostic that is not a hint.
std::vector<std::string> outline(Workspace& workspace, const std::string& document) {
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
    if (text_of(view, "kind") == "fsm")
      for (const json::Value& control : view.find("fsm")->find("controls")->as_array())
        lines.push_back("  " + text_of(control, "kind") + " [" + text_of(control, "label") +
                        "] -> " + text_of(control, "target") + " " + text_of(control, "edge"));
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
       {"structure crc_bank", "structure crc_bank (struct)",
        "  instance u_lane of crc_lane g_len=G_LEN g_poly=C_POLYS(i mod 4)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    for (const std::string& file : c.files)
      workspace.dispatch(hdl_test::open_request(fixture(file), lexer::Language::vhdl, file));
    EXPECT_EQ(outline(workspace, c.files.back()), c.expected);
  }
}

}  // namespace
}  // namespace hdl_engine
