// Packages, imports, typed interfaces and instances across the documents of a project, read on
// the snapshot: what the library holds, which instances bind whole, and every error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine {
namespace {

using lexer::Language;
using Strings = std::vector<std::string>;

struct Source {
  const char* name;
  Language language;
  const char* text;
};

std::string quoted(const std::string& text) { return json::to_string(json::Value(text)); }

std::string open_request(const Source& source) {
  return R"({"op":"open","document":)" + quoted(source.name) + R"(,"language":)" +
         (source.language == Language::sv ? "\"sv\"" : "\"vhdl\"") + R"(,"text":)" +
         quoted(source.text) + "}";
}

json::Value analyze(Workspace& workspace, const std::string& name) {
  const std::string reply =
      workspace.dispatch(R"({"op":"analyze","document":)" + quoted(name) + "}");
  auto value = json::parse(reply);
  EXPECT_TRUE(value.ok()) << reply;
  if (!value.ok()) return json::Value();
  EXPECT_TRUE(value.value().find("ok")->as_bool()) << reply;
  return *value.value().find("result");
}

// Every error-level diagnostic as "CODE message".
Strings errors(const json::Value& snapshot) {
  Strings out;
  for (const json::Value& d : snapshot.find("syntax")->find("diagnostics")->elements())
    if (d.find("severity")->as_string() == "error")
      out.push_back(d.find("code")->as_string() + " " + d.find("message")->as_string());
  return out;
}

// Every instance as "name: unit pin=value ..." with "!" after a pin that is not valid; "?"
// stands for an instance without a definition.
Strings instances(const json::Value& snapshot) {
  Strings out;
  for (const json::Value& m : snapshot.find("syntax")->find("modules")->elements())
    for (const json::Value& r : m.find("regions")->elements()) {
      const json::Value* instance = r.find("instance");
      if (!instance || instance->is_null()) continue;
      const json::Value& view = *instance->find("view");
      std::string line = r.find("name")->as_string() + ": " + view.find("unit")->as_string();
      if (view.find("definition")->is_null()) line += " ?";
      for (const json::Value& pin : view.find("pins")->elements())
        line += " " + pin.find("name")->as_string() + "=" + pin.find("value")->as_string() +
                (pin.find("valid")->as_bool() ? "" : "!");
      out.push_back(line);
    }
  return out;
}

struct Case {
  const char* name;
  std::vector<Source> sources;
  // The document checked: its errors and instances.
  const char* checked;
  Strings errors;
  Strings instances = {};
};

void check(const Case& c) {
  SCOPED_TRACE(c.name);
  Workspace workspace;
  for (const Source& source : c.sources) workspace.dispatch(open_request(source));
  const json::Value snapshot = analyze(workspace, c.checked);
  EXPECT_EQ(errors(snapshot), c.errors);
  EXPECT_EQ(instances(snapshot), c.instances);
}

constexpr const char* kSvPackage = R"(package core_pkg;
  localparam int unsigned XLEN = 32;
  parameter logic [31:0] BOOT_ADDR = 32'h1A11_0800;
  typedef enum logic [1:0] {PRIV_U = 2'b00, PRIV_S = 2'b01, PRIV_M = 2'b11} priv_lvl_e;
  typedef logic [XLEN-1:0] word_t;
  typedef struct packed {
    logic   valid;
    word_t  addr;
  } req_t;
endpackage
)";

TEST(Packages, HeaderImportsKeepInterfacesComplete) {
  const Source stage{"stage.sv", Language::sv, R"(module core_stage import core_pkg::*; #(
  parameter int unsigned HaltAddr = 32'h1A110800,
  parameter word_t       ResetPc  = BOOT_ADDR
) (
  input  logic                clk_i,
  input  logic                rst_ni,
  input  core_pkg::priv_lvl_e priv_mode_i,
  input  req_t                req_i,
  output logic [XLEN-1:0]     pc_o
);
  word_t pc_q;
  always_ff @(posedge clk_i or negedge rst_ni) begin
    if (!rst_ni)          pc_q <= ResetPc;
    else if (req_i.valid) pc_q <= req_i.addr;
  end
  assign pc_o = (priv_mode_i == PRIV_M) ? pc_q : HaltAddr;
endmodule
)"};
  const Source top{"top.sv", Language::sv, R"(module core_top
  import core_pkg::req_t, core_pkg::XLEN;
(
  input  logic            clk_i,
  input  logic            rst_ni,
  input  req_t            req_i,
  output logic [XLEN-1:0] pc_o
);
  core_stage #(.HaltAddr(32'h0), .ResetPc(core_pkg::BOOT_ADDR)) u_stage (
    .clk_i,
    .rst_ni,
    .priv_mode_i(core_pkg::PRIV_M),
    .req_i      (req_i),
    .pc_o       (pc_o)
  );
  core_stage u_by_position (clk_i, rst_ni, core_pkg::PRIV_U, req_i, );
  core_stage u_wild (.*, .priv_mode_i(core_pkg::PRIV_S), .pc_o());
endmodule
)"};
  const Source package{"core_pkg.sv", Language::sv, kSvPackage};
  check({"the stage itself", {package, stage, top}, "stage.sv", {}});
  check({"instances of it",
         {package, stage, top},
         "top.sv",
         {},
         {"u_stage: core_stage clk_i=clk_i rst_ni=rst_ni priv_mode_i=core_pkg::PRIV_M "
          "req_i=req_i pc_o=pc_o",
          "u_by_position: core_stage clk_i=clk_i rst_ni=rst_ni priv_mode_i=core_pkg::PRIV_U "
          "req_i=req_i pc_o=",
          "u_wild: core_stage clk_i=clk_i rst_ni=rst_ni priv_mode_i=core_pkg::PRIV_S "
          "req_i=req_i pc_o="}});
}

TEST(Packages, VhdlRecordsInEveryDeclarativePartAreDeclarations) {
  const Source unit{"ctrl.vhd", Language::vhdl, R"(library ieee;
use ieee.std_logic_1164.all;

entity ctrl is
  generic (N : positive := 2);
  port (clk : in std_ulogic; oe : out std_ulogic_vector(N-1 downto 0));
end entity ctrl;

architecture rtl of ctrl is
  type state_t is (IDLE, RUN);
begin
  g_lane : for i in 0 to N-1 generate
    type ctrl_t is record
      state : state_t;
      oe    : std_ulogic;
    end record ctrl_t;
    subtype lane_t is ctrl_t;
    signal r : lane_t;
  begin
    p_reg : process (clk) is
    begin
      if rising_edge(clk) then
        r.oe <= '1';
      end if;
    end process p_reg;
    oe(i) <= r.oe;
  end generate g_lane;

  b_misc : block is
    type pair_t is record
      a : std_ulogic;
      b : std_ulogic;
    end record;
    signal p : pair_t;
  begin
    p.a <= p.b;
  end block b_misc;
end architecture rtl;
)"};
  check({"generate and block declarative parts", {unit}, "ctrl.vhd", {}});
}

TEST(Packages, VhdlLibraryPrefixResolvesInTheOneLibrary) {
  const Source fifo{"fifo.vhd", Language::vhdl, R"(library ieee;
use ieee.std_logic_1164.all;

entity fifo is
  generic (DEPTH : natural := 4);
  port (clk : in std_logic; d : in std_logic; q : out std_logic);
end entity;

architecture rtl of fifo is
begin
  q <= d when rising_edge(clk);
end architecture;
)"};
  const Source top{"top.vhd", Language::vhdl, R"(library ieee, corelib;
use ieee.std_logic_1164.all;

entity top is
  port (clk : in std_logic; a : in std_logic; y : out std_logic);
end entity top;

architecture rtl of top is
  signal s : std_logic;
begin
  u_lib : entity corelib.fifo generic map (DEPTH => 8) port map (clk => clk, d => a, q => s);
  u_work : entity work.fifo(rtl) port map (clk, s, y);
  u_missing : entity corelib.fifo_missing port map (clk => clk);
end architecture rtl;
)"};
  check({"any library prefix",
         {fifo, top},
         "top.vhd",
         {"MODULE_INSTANCE u_missing: Definition for fifo_missing is not in the loaded project."},
         {"u_lib: fifo clk=clk d=a q=s", "u_work: fifo clk=clk d=s q=y", "u_missing: fifo_missing ?"}});
}

}  // namespace
}  // namespace hdl_engine
