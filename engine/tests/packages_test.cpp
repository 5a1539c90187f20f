// Packages, imports, typed interfaces and instances across the documents of a project, read on
// the snapshot: what the library holds, which instances bind whole, and every error.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/document/document.hpp"
#include "engine/json/reader.hpp"
#include "engine/tests/edit_steps.hpp"
#include "engine/tests/fresh_compare.hpp"
#include "engine/tests/snapshot_lines.hpp"
#include "engine/json/writer.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_engine {
namespace {

using lexer::Language;
using Strings = std::vector<std::string>;

// The pointers are borrowed. Their strings have to live until open_request() has copied them into
// the request text.
struct Source {
  const char* name;
  Language language;
  const char* text;
};

// Goes through the JSON writer so that line breaks and quotes in HDL text, such as the ones around
// "DPI-C", arrive escaped inside a request.
std::string quoted(const std::string& text) { return json::to_string(json::Value(text)); }

std::string open_request(const Source& source) {
  return R"({"op":"open","document":)" + quoted(source.name) + R"(,"language":)" +
         (source.language == Language::sv ? "\"sv\"" : "\"vhdl\"") + R"(,"text":)" +
         quoted(source.text) + "}";
}

// Returns the "result" member by value, because the parsed reply it belongs to is local. A reply
// that does not parse records a failure and yields a null value.
json::Value analyze(Workspace& workspace, const std::string& name) {
  const std::string reply =
      workspace.dispatch(R"({"op":"analyze","document":)" + quoted(name) + "}");
  auto value = json::parse(reply);
  EXPECT_TRUE(value.ok()) << reply;
  // The ASSERT macros cannot be used in a function that returns a value, so the failed case is
  // left by hand after the EXPECT above has recorded it.
  if (!value.ok()) return json::Value();
  EXPECT_TRUE(value.value().find("ok")->as_bool()) << reply;
  return *value.value().find("result");
}

// Every error-level diagnostic as "CODE message".
Strings errors(const json::Value& snapshot) {
  // Lines keep the order of the snapshot, and callers compare the complete list, so an additional
  // error fails a test just as a lost one does. Diagnostics of other severities are passed over.
  Strings out;
  for (const json::Value& d : snapshot.find("syntax")->find("diagnostics")->elements())
    if (d.find("severity")->as_string() == "error")
      out.push_back(d.find("code")->as_string() + " " + d.find("message")->as_string());
  return out;
}

// Every procedural region of the last unit as "name: reads / writes".
Strings regions(const json::Value& snapshot) {
  Strings out;
  // Ends up on the last unit, which is why the texts below put the unit under test at the end. A
  // snapshot without modules leaves it null and gives an empty list.
  const json::Value* last = nullptr;
  for (const json::Value& m : snapshot.find("syntax")->find("modules")->elements()) last = &m;
  if (!last) return out;
  // Separates names with one blank and turns an empty list into nothing. A region that reads no
  // signals therefore shows two blanks before the slash, as in "assign a_o:  / a_o".
  const auto joined = [](const json::Value& list) {
    std::string text;
    for (const json::Value& name : list.elements())
      text += (text.empty() ? "" : " ") + name.as_string();
    return text;
  };
  for (const json::Value& r : last->find("regions")->elements()) {
    // A region with a non-null instance stands for an instantiation; those are checked through
    // hdl_test::instance_lines instead.
    const json::Value* instance = r.find("instance");
    if (instance && !instance->is_null()) continue;
    out.push_back(r.find("name")->as_string() + ": " + joined(*r.find("reads")) + " / " +
                  joined(*r.find("writes")));
  }
  return out;
}

// The state-machine views as "state -> its states".
Strings machines(const json::Value& snapshot) {
  Strings out;
  for (const json::Value& view : snapshot.find("views")->elements()) {
    if (view.find("kind")->as_string() != "fsm") continue;
    // Prints node labels as they stand, in view order. For a VHDL machine these are lower case, as
    // in "s_idle s_load s_run"; machine_lines() further down maps keys to their spellings instead.
    std::string line = view.find("title")->as_string() + ":";
    for (const json::Value& node : view.find("nodes")->elements())
      if (node.find("kind")->as_string() == "state") line += " " + node.find("label")->as_string();
    out.push_back(line);
  }
  return out;
}

// Each library record of a package as "name: parameter:type_text=default ...".
Strings packages(const json::Value& snapshot) {
  Strings out;
  for (const json::Value& d : snapshot.find("library")->elements()) {
    const json::Value* kind = d.find("kind");
    // Library records of other kinds, or with no kind at all, are skipped. A null default is left
    // out along with its equals sign, so an enumeration literal without a value reads
    // "s_idle:state_t".
    if (!kind || kind->as_string() != "package") continue;
    std::string line = d.find("name")->as_string() + ":";
    for (const json::Value& p : d.find("parameters")->elements()) {
      line += " " + p.find("name")->as_string() + ":" + p.find("type_text")->as_string();
      if (!p.find("default")->is_null()) line += "=" + p.find("default")->as_string();
    }
    out.push_back(line);
  }
  return out;
}

// The order of the members matters: rows fill them by position, so a row that wants machines but
// not regions has to pass std::nullopt in between.
struct Case {
  const char* name;
  std::vector<Source> sources;
  // The document checked: its errors and instances.
  const char* checked;
  Strings errors;
  // Compared in each case, so leaving it out states that the checked document has no instances.
  Strings instances = {};
  // When given: the last unit's regions, the machines.
  std::optional<Strings> regions = std::nullopt;
  // An unset value skips the comparison, whereas an empty list would demand that there are no
  // machines.
  std::optional<Strings> machines = std::nullopt;
};

// Each case gets its own workspace. All sources are opened before the one analysis, so the checked
// document sees every other document of the case, whatever their order in the list.
void check(const Case& c) {
  SCOPED_TRACE(c.name);
  Workspace workspace;
  for (const Source& source : c.sources) workspace.dispatch(open_request(source));
  const json::Value snapshot = analyze(workspace, c.checked);
  EXPECT_EQ(errors(snapshot), c.errors);
  EXPECT_EQ(hdl_test::instance_lines(snapshot), c.instances);
  if (c.regions) {
    EXPECT_EQ(regions(snapshot), *c.regions);
  }
  if (c.machines) {
    EXPECT_EQ(machines(snapshot), *c.machines);
  }
}

// Shared by several tests that depend on its exact text: the library test repeats its types
// including the blanks, and the editing test searches for "localparam int unsigned XLEN". A change
// here has to be carried into those expectations.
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
  // The import stands before the parameter list, so names of the package already occur in
  // parameter types, defaults and port types. If the header import came too late for them, the
  // interface would not be whole and the instances in top.sv could not bind.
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
  // Three ways to connect the same ports. u_stage uses names and the short form .clk_i,
  // u_by_position leaves its fifth place empty, and u_wild lets .* take clk_i, rst_ni and req_i
  // from this module. Its explicit .pc_o() keeps that port open although core_top has a pc_o of
  // its own.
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
  // An open port is still listed, with nothing after its equals sign, so it can be told apart from
  // a port that was lost.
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
  // Record types appear in a generate, a process, a function inside that process and a block.
  // Their fields must not be taken for signals or reported as unresolved. Two of the traps are
  // pair_t, declared twice with different fields, and the field oe, which has the name of a port.
  // r reaches its record through a subtype.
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
      type acc_t is record
        count : natural;
        hit   : std_ulogic;
      end record;
      variable acc : acc_t;
      function hit_of (a : acc_t) return std_ulogic is
        type pair_t is record x, y : std_ulogic; end record;
        variable p : pair_t;
      begin
        p.x := a.hit;
        return p.x;
      end function hit_of;
    begin
      if rising_edge(clk) then
        acc.hit := '1';
        r.oe <= hit_of(acc);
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
  // Opened without naming a library. The instances below reach this one entity through corelib as
  // well as through work.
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
  // u_work also names an architecture and connects by position, so clk, s and y must land on clk,
  // d and q. u_missing has the same kind of prefix but no entity behind it.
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
  // An instance without a definition is still listed, with "?" in place of its connections, next
  // to the error that names what was looked for.
  check({"any library prefix",
         {fifo, top},
         "top.vhd",
         {"MODULE_INSTANCE u_missing: Definition for fifo_missing is not in the loaded project."},
         {"u_lib: fifo clk=clk d=a q=s", "u_work: fifo clk=clk d=s q=y", "u_missing: fifo_missing ?"}});
}


TEST(Packages, SystemVerilogPackagesInTheLibrary) {
  Workspace workspace;
  workspace.dispatch(open_request({"core_pkg.sv", Language::sv, kSvPackage}));
  const json::Value snapshot = analyze(workspace, "core_pkg.sv");
  EXPECT_EQ(errors(snapshot), Strings{});
  // Each enumeration member is listed as a value of its type, ahead of the type itself. Types have
  // the word "type" in the type place and their source text as default, with line breaks and inner
  // blanks kept. Values such as 32'h1A11_0800 are not normalised.
  EXPECT_EQ(packages(snapshot),
            Strings{"core_pkg: XLEN:int unsigned=32 BOOT_ADDR:logic [31:0]=32'h1A11_0800 "
                    "PRIV_U:priv_lvl_e=2'b00 PRIV_S:priv_lvl_e=2'b01 PRIV_M:priv_lvl_e=2'b11 "
                    "priv_lvl_e:type=enum logic [1:0] {PRIV_U = 2'b00, PRIV_S = 2'b01, PRIV_M = "
                    "2'b11} word_t:type=logic [XLEN-1:0] req_t:type=struct packed {\n    logic   "
                    "valid;\n    word_t  addr;\n  }"});
}

// The component core_leaf declares two ports, while the entity of that name in leaf.vhd has four;
// InstancesWithPackageTypedPortsBind relies on this difference. The first constant line is also
// the text that the editing tests search for.
constexpr const char* kVhdlPackage = R"(library ieee;
use ieee.std_logic_1164.all;

package core_pkg is
  constant DATA_W, ADDR_W : natural := 8;
  type state_t is (S_IDLE, S_LOAD, S_RUN);
  subtype word_t is std_ulogic_vector(DATA_W-1 downto 0);
  type req_t is record
    valid : std_ulogic;
    data  : word_t;
  end record req_t;
  component core_leaf is
    port (d : in word_t; q : out word_t);
  end component core_leaf;
  function parity (w : word_t) return std_ulogic;
end package core_pkg;

package body core_pkg is
  function parity (w : word_t) return std_ulogic is
    variable p : std_ulogic := '0';
  begin
    for i in w'range loop
      p := p xor w(i);
    end loop;
    return p;
  end function parity;
end package body core_pkg;
)";

TEST(Packages, VhdlPackagesInTheLibrary) {
  Workspace workspace;
  workspace.dispatch(open_request({"core_pkg.vhd", Language::vhdl, kVhdlPackage}));
  const json::Value snapshot = analyze(workspace, "core_pkg.vhd");
  EXPECT_EQ(errors(snapshot), Strings{});
  // Names come out in lower case because VHDL ignores case, but type texts keep their spelling, as
  // in "DATA_W-1". The one declaration of two constants gives two entries, both with the default
  // 8. The component and the local variables of the body do not appear.
  EXPECT_EQ(packages(snapshot),
            Strings{"core_pkg: data_w:natural=8 addr_w:natural=8 s_idle:state_t s_load:state_t "
                    "s_run:state_t state_t:type=(S_IDLE, S_LOAD, S_RUN) "
                    "word_t:type=std_ulogic_vector(DATA_W-1 downto 0) req_t:type=record\n"
                    "    valid : std_ulogic;\n    data  : word_t;\n  end record req_t "
                    "parity:function"});
}

TEST(Packages, SystemVerilogImportsAndQualifiedNames) {
  const Source package{"core_pkg.sv", Language::sv, kSvPackage};
  // Each case checks a document called m.sv. A case that leaves out the package runs without any
  // definition of it.
  const auto unit = [](const char* name, const char* text) { return Source{name, Language::sv, text}; };
  // PRIV_M and PRIV_U resolve to constants, so they are missing from the reads. The register reads
  // its clock and itself.
  check({"wildcard in the body",
         {package, unit("m.sv", R"(module m (input logic clk_i, output logic [1:0] mode_o);
  import core_pkg::*;
  priv_lvl_e mode_q;
  always_ff @(posedge clk_i) mode_q <= (mode_q == PRIV_M) ? PRIV_U : PRIV_M;
  assign mode_o = mode_q;
endmodule
)")},
         "m.sv",
         {},
         {},
         Strings{"always_ff 1: clk_i mode_q / mode_q", "assign mode_o: mode_q / mode_o"}});
  // Both packages names in the import resolve, but PRIV_M is an error although it sits in the same
  // open package: an import by name must not bring in its neighbours.
  check({"by name: only that name",
         {package, unit("m.sv", R"(module m (output logic [31:0] a_o, output logic b_o);
  import core_pkg::BOOT_ADDR, core_pkg::XLEN;
  assign a_o = BOOT_ADDR + XLEN;
  assign b_o = PRIV_M;
endmodule
)")},
         "m.sv",
         {"UNRESOLVED_NAME Unresolved signal or state: PRIV_M"}});
  // An import ahead of the module reaches into its port list, where XLEN is used. Names written
  // with core_pkg:: need no import. All of them are constants, so both regions read nothing.
  check({"file-level import and qualified names",
         {package, unit("m.sv", R"(import core_pkg::XLEN;

module m (output logic [XLEN-1:0] a_o, output logic b_o);
  assign a_o = core_pkg::BOOT_ADDR;
  assign b_o = core_pkg::PRIV_M == core_pkg::PRIV_U;
endmodule
)")},
         "m.sv",
         {},
         {},
         Strings{"assign a_o:  / a_o", "assign b_o:  / b_o"}});
  // A colon has three meanings here. After valid, addr and default it ends a pattern key, which is
  // no read; in sel_i ? a_i : BOOT_ADDR it splits a conditional whose parts are read; in a_i[15:0]
  // it bounds a range. Treating the conditional's colon as a key would lose a_i.
  check({"assignment patterns name members; a conditional inside one still reads",
         {package, unit("m.sv", R"(module m import core_pkg::*; (input logic sel_i, input word_t a_i,
                                           output req_t req_o, output word_t b_o);
  assign req_o = '{valid: sel_i, addr: sel_i ? a_i : BOOT_ADDR, default: '0};
  assign b_o   = {a_i[15:0], sel_i ? a_i[31:16] : 16'h0};
endmodule
)")},
         "m.sv",
         {},
         {},
         Strings{"assign req_o: a_i sel_i / req_o", "assign b_o: a_i sel_i / b_o"}});
  // File-level declarations count from where they stand. Module early uses WIDTH before its
  // declaration and gets the one error, while m comes after it and resolves. In m the function,
  // the constants and the enumeration members are no signals, which leaves d_i as the single read.
  check({"the file's own constants, subprograms and literals outside every unit",
         {unit("m.sv", R"(module early (output logic [7:0] a_o);
  assign a_o = WIDTH;
endmodule

import "DPI-C" context function int c_seed(input int s);
localparam int unsigned WIDTH = 8, DEPTH = 4;
parameter logic [7:0] Mask [2] = '{8'hF0, 8'h0F};
typedef enum logic [1:0] {MODE_A, MODE_B = 2'd2} mode_e;

function automatic logic [WIDTH-1:0] swap(input logic [WIDTH-1:0] x);
  return {x[3:0], x[7:4]};
endfunction

module m (input logic [WIDTH-1:0] d_i, output logic [WIDTH-1:0] q_o, output mode_e mode_o);
  assign q_o    = swap(d_i) & Mask[0] | DEPTH;
  assign mode_o = d_i[0] ? MODE_A : MODE_B;
endmodule
)")},
         "m.sv",
         {"UNRESOLVED_NAME Unresolved signal or state: WIDTH"},
         {},
         Strings{"assign q_o: d_i / q_o", "assign mode_o: d_i / mode_o"}});
  // Having the package open in the project is not enough to make its names visible.
  check({"without an import the names are unresolved",
         {package, unit("m.sv", R"(module m (output logic [31:0] a_o);
  assign a_o = BOOT_ADDR;
endmodule
)")},
         "m.sv",
         {"UNRESOLVED_NAME Unresolved signal or state: BOOT_ADDR"}});
  // XLEN is a port here and BOOT_ADDR a local signal, so both must show up as reads. If the
  // package's constants won, they would vanish from the reads as PRIV_M does.
  check({"the unit's own declaration stands over the package's",
         {package, unit("m.sv", R"(module m import core_pkg::*; (input logic [31:0] XLEN, output logic [31:0] a_o);
  logic [31:0] BOOT_ADDR;
  assign BOOT_ADDR = XLEN;
  assign a_o = BOOT_ADDR + PRIV_M;
endmodule
)")},
         "m.sv",
         {},
         {},
         Strings{"assign BOOT_ADDR: XLEN / BOOT_ADDR", "assign a_o: BOOT_ADDR / a_o"}});
  // The import itself vouches for the name, so its use is no error even though nothing is known
  // about its value or type.
  check({"an explicitly imported name of a package that is not open",
         {unit("m.sv", R"(module m import prim_pkg::ImplGeneric; (output logic a_o);
  assign a_o = ImplGeneric == 0;
endmodule
)")},
         "m.sv",
         {}});
  // The case values and the assigned states are declared in another document; the machine can be
  // recognised just when the wildcard import leads to the enumeration behind priv_lvl_e.
  check({"a state variable of an imported enumeration is a machine",
         {package, unit("m.sv", R"(module m import core_pkg::*; (input logic clk_i, input logic go_i);
  priv_lvl_e state_q, state_d;
  always_comb begin
    state_d = state_q;
    unique case (state_q)
      PRIV_U: if (go_i) state_d = PRIV_S;
      PRIV_S: state_d = PRIV_M;
      PRIV_M: state_d = PRIV_U;
      default: state_d = PRIV_U;
    endcase
  end
  always_ff @(posedge clk_i) state_q <= state_d;
endmodule
)")},
         "m.sv",
         {},
         {},
         std::nullopt,
         Strings{"m · state_q: PRIV_M PRIV_S PRIV_U"}});
}

TEST(Packages, VhdlUseClausesAndSelectedNames) {
  const Source package{"core_pkg.vhd", Language::vhdl, kVhdlPackage};
  const auto unit = [](const char* text) { return Source{"u.vhd", Language::vhdl, text}; };
  // The use clause stands before the entity, yet the architecture needs it too, for state_t, the
  // state literals, DATA_W and parity. Its corelib prefix leads to a package that was opened
  // without a library name.
  check({"use all in the context clause, seen by the architecture",
         {package, unit(R"(library ieee, corelib;
use ieee.std_logic_1164.all;
use corelib.core_pkg.all;

entity u is
  port (clk : in std_ulogic; req : in req_t; q : out word_t; busy : out std_ulogic);
end entity u;

architecture rtl of u is
  signal state, state_next : state_t;
begin
  p_next : process (all) is
  begin
    state_next <= state;
    case state is
      when S_IDLE => if req.valid = '1' then state_next <= S_LOAD; end if;
      when S_LOAD => state_next <= S_RUN;
      when S_RUN  => state_next <= S_IDLE;
    end case;
  end process p_next;

  p_reg : process (clk) is
  begin
    if rising_edge(clk) then
      state <= state_next;
      q     <= req.data xor std_ulogic_vector(to_unsigned(DATA_W, DATA_W));
    end if;
  end process p_reg;

  busy <= parity(req.data) when state /= S_IDLE else '0';
end architecture rtl;
)")},
         "u.vhd",
         {},
         {},
         std::nullopt,
         Strings{"u (rtl) · state: s_idle s_load s_run"}});
  // The clause before the architecture brings in DATA_W alone, so the bare ADDR_W is the single
  // error, reported in lower case. The same constant written as corelib.core_pkg.ADDR_W resolves,
  // and so does a name through work.
  check({"use of one name; selected names need no clause",
         {package, unit(R"(library corelib;

entity u is
  port (q : out natural; r : out natural);
end entity u;

use corelib.core_pkg.DATA_W;
architecture rtl of u is
begin
  q <= DATA_W + ADDR_W;
  r <= corelib.core_pkg.ADDR_W + work.core_pkg.DATA_W;
end architecture rtl;
)")},
         "u.vhd",
         {"UNRESOLVED_NAME Unresolved signal or state: addr_w"}});
  // Both architectures contain the same assignment, but one error is expected. The architecture of
  // first inherits the clause from its entity, and second starts again without it.
  check({"a context clause belongs to the next unit only",
         {package, unit(R"(use work.core_pkg.all;
entity first is
  port (q : out natural);
end entity first;

architecture rtl of first is
begin
  q <= DATA_W;
end architecture rtl;

entity second is
  port (q : out natural);
end entity second;

architecture rtl of second is
begin
  q <= DATA_W;
end architecture rtl;
)")},
         "u.vhd",
         {"UNRESOLVED_NAME Unresolved signal or state: data_w"}});
}

TEST(Packages, InstancesWithPackageTypedPortsBind) {
  const Source package{"core_pkg.vhd", Language::vhdl, kVhdlPackage};
  // The ports and the generic have types from the package, which must not keep the interface from
  // being complete.
  const Source leaf{"leaf.vhd", Language::vhdl, R"(library ieee;
use ieee.std_logic_1164.all;
use work.core_pkg.all;

entity core_leaf is
  generic (INIT : word_t := (others => '0'));
  port (clk : in std_ulogic; req : in req_t; d : in word_t; q : out word_t);
end entity core_leaf;

architecture rtl of core_leaf is
begin
  q <= d when req.valid = '1' else INIT;
end architecture rtl;
)"};
  // u_first names the entity directly. u_second uses the bare name, which the package also
  // declares as a component, and passes four actuals by position.
  const Source top{"top.vhd", Language::vhdl, R"(library ieee, corelib;
use ieee.std_logic_1164.all;
use corelib.core_pkg.all;

entity top is
  port (clk : in std_ulogic; req : in req_t; q : out word_t);
end entity top;

architecture rtl of top is
  signal mid : word_t;
begin
  u_first : entity corelib.core_leaf
    generic map (INIT => (others => '1'))
    port map (clk => clk, req => req, d => req.data, q => mid);
  u_second : core_leaf port map (clk, req, mid, q);
end architecture rtl;
)"};
  // The four actuals of u_second land on clk, req, d and q, which are the ports of the entity; the
  // component in the package has just d and q. An actual that selects a field, such as req.data,
  // is shown whole.
  check({"by name with a library prefix, by position through the component",
         {package, leaf, top},
         "top.vhd",
         {},
         {"u_first: core_leaf clk=clk req=req d=req.data q=mid",
          "u_second: core_leaf clk=clk req=req d=mid q=q"}});
}


// Edits that make, break and move import and use clauses: after each, the document carried
// through them shows what a fresh document of its text shows.
TEST(Packages, EditsOfClausesEqualAFreshDocument) {
  // Steps build on each other: each find text must occur in what the steps before it left behind,
  // and its first occurrence is replaced.
  struct Step {
    const char* find;
    const char* replace;
  };
  const auto run = [](const std::string& start, Language language, const std::vector<Step>& steps) {
    // One document lives through all steps, so whatever it keeps from earlier states is put to the
    // test. The comparison document is built anew from the current text after each step.
    Document carried = Document::create(start, language);
    ASSERT_TRUE(carried.finish().ok());
    for (const Step& step : steps) {
      SCOPED_TRACE(step.replace);
      // A step whose text is not found ends the run here, because comparing an unchanged document
      // would prove nothing. An ASSERT inside the lambda leaves the lambda, not the test.
      ASSERT_TRUE(hdl_test::replace_first(carried, step.find, step.replace));
      ASSERT_TRUE(carried.finish().ok());
      Document fresh = Document::create(carried.graph().text(), language);
      ASSERT_TRUE(fresh.finish().ok());
      const std::string a = hdl_test::normalized_snapshot(carried);
      const std::string b = hdl_test::normalized_snapshot(fresh, false);
      // Comparing to a bool makes a mismatch print the result of first_difference() instead of two
      // complete snapshots.
      ASSERT_TRUE(a == b) << hdl_test::first_difference(a, b);
    }
  };
  // The clause is commented out and restored, then its keyword becomes the identifier fuse and is
  // restored again. After that come a change of case, a different library name, a clause for a
  // single name, and finally the loss of the constant it names. Some of these edits touch just a
  // character or two in front of the clause, yet change the meaning of names further down.
  run(std::string(kVhdlPackage) + R"(
library corelib;
use corelib.core_pkg.all;
entity u is port (q : out natural); end entity u;
architecture rtl of u is
begin
  q <= DATA_W + corelib.core_pkg.ADDR_W;
end architecture rtl;
)",
      Language::vhdl,
      {{"use corelib.core_pkg.all;", "-- use corelib.core_pkg.all;"},
       {"-- use corelib", "use corelib"},
       {"use corelib.core_pkg.all", "fuse corelib.core_pkg.all"},
       {"fuse corelib", "use corelib"},
       {"library corelib;", "LIBRARY corelib;"},
       {"LIBRARY corelib;", "library corelib_x;"},
       {"use corelib.core_pkg.all", "USE corelib.core_pkg.DATA_W"},
       {"constant DATA_W, ADDR_W", "constant DATA_X, ADDR_W"}});
  // The same idea for SystemVerilog: the wildcard shrinks to one name, the keyword disappears into
  // a comment, and reimport turns it into an identifier. The last step leaves the import alone and
  // renames XLEN inside the package, so that its use in m loses its target.
  run(std::string(kSvPackage) + R"(
module m import core_pkg::*; (output logic [31:0] a_o);
  assign a_o = BOOT_ADDR + XLEN;
endmodule
)",
      Language::sv,
      {{"import core_pkg::*;", "import core_pkg::XLEN;"},
       {"import core_pkg::XLEN", "/* import */ core_pkg::XLEN"},
       {"/* import */ core_pkg::XLEN", "import core_pkg::*"},
       {"import core_pkg::*", "reimport core_pkg::*"},
       {"reimport core_pkg::*", "import core_pkg::*"},
       {"localparam int unsigned XLEN", "localparam int unsigned YLEN"}});
}


// The package in another document, changed: its importer re-derives to what a fresh project of
// the same texts shows, the library and the errors included.
TEST(Packages, AChangedPackageReDerivesItsImporter) {
  const Source package{"core_pkg.vhd", Language::vhdl, kVhdlPackage};
  // The importer is never edited in this test; what changes in its results comes from the package.
  // lane_state_t is declared in neither document, and no error is expected for it.
  const Source importer{"u.vhd", Language::vhdl, R"(library corelib;
use corelib.core_pkg.all;
entity u is port (q : out natural; s : out lane_state_t); end entity u;
architecture rtl of u is
begin
  q <= DATA_W;
end architecture rtl;
)"};
  Workspace workspace;
  workspace.dispatch(open_request(package));
  workspace.dispatch(open_request(importer));
  // This analysis has to come before the first edit, so that there is a result for the importer
  // that the edit must replace.
  EXPECT_EQ(errors(analyze(workspace, "u.vhd")), Strings{});
  // Looks up the offset and the revision anew for each call, as the previous edit has changed both
  // the text and the document. The range from at to at + find.size() is replaced by the new text.
  const auto edit = [&](const std::string& find, const std::string& by) {
    const Document& document = workspace.documents().at("core_pkg.vhd");
    const std::size_t at = document.graph().text().find(find);
    ASSERT_NE(at, std::string::npos) << find;
    const std::string reply = workspace.dispatch(
        R"({"op":"edit","document":"core_pkg.vhd","revision":)" +
        std::to_string(document.revision()) + R"(,"changes":[{"from":)" + std::to_string(at) +
        R"(,"to":)" + std::to_string(at + find.size()) + R"(,"insert":)" + quoted(by) + "}]}");
    ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
  };
  // Opens the present texts of all documents in a second workspace and compares the two replies
  // character by character. The list of errors is then checked as well, since two equal replies
  // could still both be wrong.
  const auto same_as_fresh = [&](const Strings& expected) {
    Workspace fresh;
    for (const auto& [name, document] : workspace.documents())
      fresh.dispatch(open_request({name.c_str(), document.language(), document.graph().text().c_str()}));
    const std::string analyze_u = R"({"op":"analyze","document":"u.vhd"})";
    const std::string carried = workspace.dispatch(analyze_u);
    EXPECT_EQ(carried, fresh.dispatch(analyze_u));
    EXPECT_EQ(errors(*json::parse(carried).value().find("result")), expected);
  };
  // Renaming the constant leaves DATA_W in u.vhd without a declaration. The next edit puts it
  // back, and the error has to go away again.
  edit("constant DATA_W, ADDR_W", "constant DATA_X, ADDR_W");
  same_as_fresh({"UNRESOLVED_NAME Unresolved signal or state: data_w"});
  edit("constant DATA_X, ADDR_W", "constant DATA_W, ADDR_W");
  same_as_fresh({});
  // The package it imports is no longer open: its names may come from there, no error.
  edit("package core_pkg is", "package other_pkg is");
  same_as_fresh({});
}

// Each state-machine view as "title complete|incomplete: from>to ..." with states spelled as
// the view spells them, then every FSM_STATE_ENCODING warning.
Strings machine_lines(const json::Value& snapshot) {
  Strings out;
  for (const json::Value& view : snapshot.find("views")->elements()) {
    if (view.find("kind")->as_string() != "fsm") continue;
    const json::Value* spellings = view.find("spellings");
    // Edges refer to states by key. The key itself is printed when the view has no spellings or
    // none for this key, so a missing spelling shows up in the comparison and does not stop the
    // test.
    const auto spelled = [&](const json::Value& key) {
      const json::Value* found = spellings ? spellings->find(key.as_string()) : nullptr;
      return found ? found->as_string() : key.as_string();
    };
    std::string line = view.find("title")->as_string() +
                       (view.find("complete")->as_bool() ? " complete:" : " incomplete:");
    for (const json::Value& edge : view.find("edges")->elements())
      line += " " + spelled(*edge.find("from")) + ">" + spelled(*edge.find("to"));
    out.push_back(line);
  }
  // Encoding messages are added after all machines. An expectation that lists machines alone
  // therefore also states that there are no such messages.
  for (const json::Value& d : snapshot.find("syntax")->find("diagnostics")->elements())
    if (d.find("code")->as_string() == "FSM_STATE_ENCODING")
      out.push_back(d.find("message")->as_string());
  return out;
}

// stream_state_e writes out its values, while link_e leaves them to the language, which counts 0,
// 1, 2. The last test searches for the lines of S_BODY and S_DRAIN including the line break and
// indentation, so their layout matters.
constexpr const char* kStreamPackage = R"(package stream_pkg;
  localparam int unsigned BEATS = 4;
  typedef enum logic [1:0] {
    S_IDLE = 2'd0,
    S_HEAD = 2'd1,
    S_BODY = 2'd2,
    S_DRAIN = 2'd3
  } stream_state_e;
  typedef enum {LINK_DOWN, LINK_TRAIN, LINK_UP} link_e;
endpackage
)";

// States of an enumeration a package declares: the machine is whole, its values resolve to its
// states (a state reached only through the default branch too) and they keep the package's
// spelling, in the package's own document or in another.
TEST(Packages, MachinesOverImportedEnumerationsAreComplete) {
  const Source sv_package{"stream_pkg.sv", Language::sv, kStreamPackage};
  // S_DRAIN has no branch of its own and is reached from S_BODY alone. It must still count as a
  // state of the machine, with default standing for it.
  const char* const sv_stage = R"(module stream_stage
  import stream_pkg::*;
#(
  parameter int unsigned W = 8
) (
  input  logic         clk_i,
  input  logic         rst_ni,
  input  logic         valid_i,
  input  logic         last_i,
  output logic         busy_o
);
  stream_state_e state_q, state_d;
  logic [$clog2(BEATS)-1:0] beat_q;

  always_ff @(posedge clk_i or negedge rst_ni) begin
    if (!rst_ni) state_q <= S_IDLE;
    else         state_q <= state_d;
  end

  always_comb begin
    state_d = state_q;
    unique case (state_q)
      S_IDLE: if (valid_i) state_d = S_HEAD;
      S_HEAD: state_d = S_BODY;
      S_BODY: begin
        if (last_i) state_d = S_DRAIN;
      end
      default: state_d = S_IDLE;
    endcase
  end
  assign busy_o = state_q != S_IDLE;
endmodule
)";
  // This machine has one register and no separate next-state signal, and its type and members are
  // imported one by one inside the body.
  const char* const sv_link = R"(module link_ctrl (
  input logic clk_i,
  input logic rst_ni,
  input logic lock_i,
  input logic loss_i
);
  import stream_pkg::link_e, stream_pkg::LINK_DOWN, stream_pkg::LINK_TRAIN, stream_pkg::LINK_UP;
  link_e link_q;
  always_ff @(posedge clk_i or negedge rst_ni)
    if (!rst_ni) link_q <= LINK_DOWN;
    else begin
      priority case (link_q)
        LINK_DOWN:  link_q <= LINK_TRAIN;
        LINK_TRAIN: if (lock_i) link_q <= LINK_UP;
        LINK_UP:    if (loss_i) link_q <= LINK_DOWN;
      endcase
    end
endmodule
)";
  // Must outlive the table below, which borrows its characters through c_str().
  const std::string one_file = std::string(kStreamPackage) + sv_stage;
  // The expected edges come from branches that name their state. Assignments in default or others,
  // such as the way from S_DRAIN back to S_IDLE, add no edge, and the machine is complete all the
  // same. The VHDL row expects RX_IDLE and the others in the capitals of the package.
  for (const auto& [name, sources, checked, expected] :
       std::vector<std::tuple<const char*, std::vector<Source>, const char*, Strings>>{
           {"a module header import, values written in the package",
            {sv_package, {"stage.sv", Language::sv, sv_stage}},
            "stage.sv",
            {"stream_stage \u00b7 state_q complete: S_IDLE>S_HEAD S_HEAD>S_BODY S_BODY>S_DRAIN"}},
           {"the package in the same file",
            {{"stage.sv", Language::sv, one_file.c_str()}},
            "stage.sv",
            {"stream_stage \u00b7 state_q complete: S_IDLE>S_HEAD S_HEAD>S_BODY S_BODY>S_DRAIN"}},
           {"members imported by name, values implied by their places",
            {sv_package, {"link.sv", Language::sv, sv_link}},
            "link.sv",
            {"link_ctrl \u00b7 link_q complete: LINK_DOWN>LINK_TRAIN LINK_TRAIN>LINK_UP "
             "LINK_UP>LINK_DOWN"}},
           {"a VHDL package's enumeration, one state reached only from others",
            {{"rx_pkg.vhd", Language::vhdl, R"(library ieee;
use ieee.std_logic_1164.all;
package rx_pkg is
  type rx_state_t is (RX_IDLE, RX_START, RX_DATA, RX_FLUSH);
  constant LAST_BIT : natural := 7;
end package rx_pkg;
)"},
             {"rx.vhd", Language::vhdl, R"(library ieee;
use ieee.std_logic_1164.all;
use work.rx_pkg.all;
entity rx is
  port (clk, rst, rx_i, done_i : in std_logic);
end entity rx;
architecture rtl of rx is
  signal state, next_state : rx_state_t;
begin
  state_reg : process (clk)
  begin
    if clk'event and clk = '1' then
      if rst = '1' then
        state <= RX_IDLE;
      else
        state <= next_state;
      end if;
    end if;
  end process state_reg;

  next_state_logic : process (state, rx_i, done_i)
  begin
    next_state <= state;
    case state is
      when RX_IDLE =>
        if rx_i = '0' then
          next_state <= RX_START;
        end if;
      when RX_START =>
        next_state <= RX_DATA;
      when RX_DATA =>
        if done_i = '1' then
          next_state <= RX_FLUSH;
        end if;
      when others =>
        next_state <= RX_IDLE;
    end case;
  end process next_state_logic;
end architecture rtl;
)"}},
            "rx.vhd",
            {"rx (rtl) \u00b7 state complete: RX_IDLE>RX_START RX_START>RX_DATA RX_DATA>RX_FLUSH"}},
       }) {
    SCOPED_TRACE(name);
    Workspace workspace;
    for (const Source& source : sources) workspace.dispatch(open_request(source));
    EXPECT_EQ(machine_lines(analyze(workspace, checked)), expected);
  }
}

// A package whose enumeration changes its values under the same names: the importer's machine
// follows, as a fresh project of the same texts shows it.
TEST(Packages, AChangedImportedEnumerationReDerivesTheMachine) {
  Workspace workspace;
  workspace.dispatch(open_request({"stream_pkg.sv", Language::sv, kStreamPackage}));
  // S_HEAD moves on to a cast number instead of a named state, so the target depends on which
  // member has the value 2 in the package.
  workspace.dispatch(open_request({"m.sv", Language::sv, R"(module m import stream_pkg::*; (
  input logic clk_i,
  input logic go_i
);
  stream_state_e state_q;
  always_ff @(posedge clk_i)
    unique case (state_q)
      S_IDLE:  if (go_i) state_q <= S_HEAD;
      S_HEAD:  state_q <= stream_state_e'(2'd2);
      S_BODY:  state_q <= S_DRAIN;
      S_DRAIN: state_q <= S_IDLE;
    endcase
endmodule
)"}));
  const auto machines_of = [](Workspace& w) {
    return machine_lines(
        *json::parse(w.dispatch(R"({"op":"analyze","document":"m.sv"})")).value().find("result"));
  };
  // With S_BODY = 2 the cast leads to S_BODY. Analysing now also gives the workspace a machine
  // that the edit below has to replace.
  EXPECT_EQ(machines_of(workspace),
            Strings{"m \u00b7 state_q complete: S_IDLE>S_HEAD S_HEAD>S_BODY S_BODY>S_DRAIN "
                    "S_DRAIN>S_IDLE"});
  const Document& document = workspace.documents().at("stream_pkg.sv");
  // Covers both members, so that one edit swaps their values. Two separate edits would pass
  // through a state in which both have the same value.
  const std::string find = "S_BODY = 2'd2,\n    S_DRAIN = 2'd3";
  const std::size_t at = document.graph().text().find(find);
  ASSERT_NE(at, std::string::npos);
  // In the raw string, \n stays a backslash and an n. It is the JSON reader that turns it into a
  // line break in the inserted text.
  const std::string reply = workspace.dispatch(
      R"({"op":"edit","document":"stream_pkg.sv","revision":)" +
      std::to_string(document.revision()) + R"(,"changes":[{"from":)" + std::to_string(at) +
      R"(,"to":)" + std::to_string(at + find.size()) +
      R"(,"insert":"S_BODY = 2'd3,\n    S_DRAIN = 2'd2"}]})");
  ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
  Workspace fresh;
  for (const auto& [name, doc] : workspace.documents())
    fresh.dispatch(open_request({name.c_str(), doc.language(), doc.graph().text().c_str()}));
  // The value 2 now belongs to S_DRAIN, so S_HEAD leads there although m.sv has not changed.
  // S_BODY keeps its outgoing edge but is no longer entered from anywhere.
  const Strings expected{
      "m \u00b7 state_q complete: S_IDLE>S_HEAD S_HEAD>S_DRAIN S_BODY>S_DRAIN S_DRAIN>S_IDLE"};
  EXPECT_EQ(machines_of(workspace), expected);
  EXPECT_EQ(machines_of(fresh), expected);
}

}  // namespace
}  // namespace hdl_engine
