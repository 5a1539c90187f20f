// Core files written the way open SystemVerilog and Verilog designs are (packages and typed enums,
// interfaces with modports, parameterised FIFOs in generate loops, one-hot machines, casez,
// `include'd state codes): valid code gets no error, every machine is found whole and every
// instance is drawn.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tests/edit_steps.hpp"
#include "engine/tests/fsm_view_lines.hpp"

namespace hdl_engine {
namespace {

using fsm_lines::text_of;

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(HDL_TEST_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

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
      // The structure view stays incomplete: macro uses in it are not expanded.
      {"Verilog machine with its codes in an included header",
       {"i2c_defs.vh", "i2c_master.v"},
       {"structure i2c_master incomplete",
        "fsm i2c_master · state: 6 states, 8 edges; clock clk -> - reset rst -> `I2C_IDLE "
        "recovery !(rst) -> `I2C_IDLE"}},
      // The receiver's structure is incomplete for its `ifdef SIMULATION block.
      {"Verilog-2001 receivers in a generate loop",
       {"uart_rx.v"},
       {"instance rx of uart_rx", "structure uart_rx incomplete",
        "fsm uart_rx · state: 5 states, 6 edges; clock clk -> - reset rst -> S_IDLE recovery "
        "otherwise -> S_IDLE",
        "structure uart_rx_pair"}},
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

}  // namespace
}  // namespace hdl_engine
