// Real cores the engine reads whole: subprograms inside a module, record registers reset in
// the combinational process, and units whose package is not open.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/machines.hpp"
#include "engine/document/document.hpp"
#include "engine/json/reader.hpp"
#include "engine/tests/edit_as_fresh.hpp"
#include "engine/tests/edit_steps.hpp"
#include "engine/tests/fsm_edit_fixtures.hpp"
#include "engine/tests/fsm_view_lines.hpp"
#include "engine/tests/machine_metadata.hpp"
#include "engine/tests/request_texts.hpp"

namespace hdl_engine {
namespace {

using namespace fsm_lines;
using lexer::Language;

// Each view as "kind id" with " incomplete" when it is not whole, then every diagnostic as
// "severity CODE: message".
std::vector<std::string> views_and_diagnostics(const std::string& text, Language language) {
  const Analysis a = analyze(text, language);
  std::vector<std::string> lines;
  // Views come first in the order the analysis gives them, diagnostics after, with no sorting. The
  // expected lists are compared as written, so a view that changes place fails a case just as a
  // missing one does.
  for (const json::Value& view : a.result.find("views")->as_array())
    lines.push_back(text_of(view, "kind") + " " + named(a, text_of(view, "id")) +
                    (view.find("complete")->as_bool() ? "" : " incomplete"));
  // Diagnostics of every severity are kept. An expected list that ends with its views therefore
  // also claims that the text raises no warning and no error at all.
  for (const json::Value& d : a.result.find("syntax")->find("diagnostics")->as_array())
    lines.push_back(text_of(d, "severity") + " " + text_of(d, "code") + ": " +
                    text_of(d, "message"));
  return lines;
}

// A two-process machine with a function and a task declared between its signals and its always
// blocks. Those blocks stand after both subprograms, so the machine can be found only if the
// reader gets past endfunction and endtask correctly. The function is called from the CrcShift
// branch; the task is never called and is there to be read. The states come from a package in the
// same text, imported in the module header.
const std::string kCrcUnit = R"(package crc_pkg;
  typedef enum logic [1:0] {CrcIdle, CrcShift, CrcDone} crc_state_e;
endpackage

module crc_unit
  import crc_pkg::*;
(
  input  logic       clk_i,
  input  logic       rst_ni,
  input  logic       start_i,
  input  logic [7:0] data_i,
  output logic [3:0] crc_o,
  output logic       done_o
);
  crc_state_e state_q, state_d;
  logic [3:0] crc_q, crc_d;
  logic [2:0] bit_q, bit_d;

  function automatic logic [3:0] crc_step(input logic [3:0] crc, input logic b);
    logic fb;
    fb = crc[3] ^ b;
    return {crc[2:0], 1'b0} ^ (fb ? 4'h3 : 4'h0);
  endfunction

  task automatic clear_crc(output logic [3:0] crc);
    crc = 4'h0;
  endtask

  always_comb begin
    state_d = state_q;
    crc_d   = crc_q;
    bit_d   = bit_q;
    unique case (state_q)
      CrcIdle:  if (start_i) begin
        state_d = CrcShift;
        crc_d   = 4'h0;
        bit_d   = 3'd0;
      end
      CrcShift: begin
        crc_d = crc_step(crc_q, data_i[bit_q]);
        bit_d = bit_q + 3'd1;
        if (bit_q == 3'd7) state_d = CrcDone;
      end
      CrcDone:  state_d = CrcIdle;
      default:  state_d = CrcIdle;
    endcase
  end

  always_ff @(posedge clk_i or negedge rst_ni) begin
    if (!rst_ni) begin
      state_q <= CrcIdle;
      crc_q   <= 4'h0;
      bit_q   <= 3'd0;
    end else begin
      state_q <= state_d;
      crc_q   <= crc_d;
      bit_q   <= bit_d;
    end
  end

  assign crc_o  = crc_q;
  assign done_o = (state_q == CrcDone);
endmodule
)";

// Functions and tasks hold statements only: the module and its machine stay whole. A
// subprogram left open swallows the rest of the module, which is then partial.
TEST(RealCores, SubprogramsKeepTheModuleWhole) {
  // The cut falls at the first "  endtask", so the function before it is still closed and only the
  // task is open. Everything from that line on is gone, the always blocks included, which is why
  // the second case expects no fsm line.
  const std::string open = kCrcUnit.substr(0, kCrcUnit.find("  endtask"));
  // The closed text expects three views and no diagnostic. In the open one the " incomplete" mark
  // sits on the module that holds the task, while the other structure view stays whole, so the
  // damage must not spread to a neighbouring unit.
  expect_cases(
      {
          {"closed", Language::sv, kCrcUnit, {"structure module:1", "structure module:33", "fsm fsm:r0:state_q"}},
          {"task left open", Language::sv, open + "endmodule\n",
           {"structure module:1", "structure module:33 incomplete",
            "warning UNSUPPORTED_CONSTRUCT: task analysis is not implemented; this module's "
            "projection is partial"}},
      },
      views_and_diagnostics);
}

// A VHDL-2008 frame assembler: a delimited comment before a function, a state branch shared
// by two states that asks which one it is in, positional instances in a for-generate, and a
// second entity whose one-process machine is a variable of a type of its process.
const std::string kFrameControl = R"(--------------------------------------------------------------------------------
-- frame_ctl : frame assembler with CRC, a per-lane credit tracker and a small
-- register file. VHDL-2008.
--------------------------------------------------------------------------------
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;
use ieee.math_real.all;

entity frame_ctl is
  generic (
    G_LANES      : positive := 2;
    G_MAX_LEN    : positive := 64;
    G_CRC_POLY   : std_logic_vector(15 downto 0) := x"1021"
  );
  port (
    clk        : in  std_logic;
    arst_n     : in  std_logic;
    start      : in  std_logic;
    abort      : in  std_logic;
    len        : in  unsigned(integer(ceil(log2(real(G_MAX_LEN)))) downto 0);
    byte_in    : in  std_logic_vector(7 downto 0);
    byte_vld   : in  std_logic;
    byte_rdy   : out std_logic;
    tx_data    : out std_logic_vector(7 downto 0);
    tx_vld     : out std_logic;
    tx_last    : out std_logic;
    credit_ret : in  std_logic_vector(G_LANES - 1 downto 0);
    credit_ok  : out std_logic_vector(G_LANES - 1 downto 0);
    busy       : out std_logic
  );
begin
  assert G_MAX_LEN >= 4
    report "frame_ctl: G_MAX_LEN must be at least 4"
    severity failure;
end entity frame_ctl;

architecture rtl of frame_ctl is

  constant LEN_W : natural := integer(ceil(log2(real(G_MAX_LEN)))) + 1;

  type frame_state_t is (F_IDLE, F_HDR0, F_HDR1, F_BODY, F_CRC_HI, F_CRC_LO, F_GAP);
  attribute enum_encoding : string;
  attribute enum_encoding of frame_state_t : type is "0000001 0000010 0000100 0001000 0010000 0100000 1000000";

  signal cur_st, nxt_st : frame_state_t;
  signal remain     : unsigned(LEN_W - 1 downto 0);
  signal crc        : std_logic_vector(15 downto 0);
  signal crc_en     : std_logic;
  signal crc_clr    : std_logic;
  signal out_byte   : std_logic_vector(7 downto 0);
  signal gap_cnt    : natural range 0 to 3;

  /* CRC-16, one byte per clock; the polynomial comes from the generic.
     Written as a function so synthesis unrolls it. */
  function crc16_byte (c : std_logic_vector(15 downto 0);
                       d : std_logic_vector(7 downto 0);
                       poly : std_logic_vector(15 downto 0))
    return std_logic_vector is
    variable r : std_logic_vector(15 downto 0) := c;
  begin
    for i in 7 downto 0 loop
      if (r(15) xor d(i)) = '1' then
        r := (r(14 downto 0) & '0') xor poly;
      else
        r := r(14 downto 0) & '0';
      end if;
    end loop;
    return r;
  end function;

  impure function header_byte (sel : natural) return std_logic_vector is
  begin
    if sel = 0 then
      return std_logic_vector'(x"A5");
    end if;
    return std_logic_vector(resize(remain, 8));
  end function;

  component credit_lane is
    generic (MAX_CREDITS : natural := 4);
    port (clk, arst_n : in std_logic;
          take, give  : in std_logic;
          ok          : out std_logic;
          credits     : out natural range 0 to MAX_CREDITS);
  end component;

  signal take : std_logic;

begin

  -- state register with asynchronous active-low reset
  st_reg : process (clk, arst_n)
  begin
    if arst_n = '0' then
      cur_st <= F_IDLE;
    elsif rising_edge(clk) then
      cur_st <= nxt_st;
    end if;
  end process st_reg;

  st_next : process (all)
  begin
    nxt_st <= cur_st;
    case cur_st is
      when F_IDLE =>
        if start = '1' and len /= 0 then
          nxt_st <= F_HDR0;
        end if;
      when F_HDR0 =>
        nxt_st <= F_HDR1;
      when F_HDR1 =>
        nxt_st <= F_BODY;
      when F_BODY =>
        if abort then
          nxt_st <= F_GAP;
        elsif byte_vld = '1' and remain = 1 then
          nxt_st <= F_CRC_HI;
        end if;
      when F_CRC_HI =>
        nxt_st <= F_CRC_LO;
      when F_CRC_LO | F_GAP =>
        if gap_cnt = 3 or cur_st = F_CRC_LO then
          nxt_st <= F_GAP when cur_st = F_CRC_LO else F_IDLE;
        end if;
    end case;
  end process st_next;

  counters : process (clk, arst_n)
  begin
    if arst_n = '0' then
      remain  <= (others => '0');
      gap_cnt <= 0;
    elsif rising_edge(clk) then
      if cur_st = F_IDLE and start = '1' then
        remain <= resize(len, LEN_W);
      elsif cur_st = F_BODY and byte_vld = '1' then
        remain <= remain - 1;
      end if;
      if cur_st = F_GAP then
        gap_cnt <= gap_cnt + 1 when gap_cnt < 3 else 0;
      else
        gap_cnt <= 0;
      end if;
    end if;
  end process counters;

  crc_clr <= '1' when cur_st = F_IDLE else '0';
  crc_en  <= '1' when (cur_st = F_BODY and byte_vld = '1') or cur_st = F_HDR0 or cur_st = F_HDR1 else '0';

  crc_reg : process
  begin
    wait until rising_edge(clk);
    if crc_clr = '1' then
      crc <= (others => '1');
    elsif crc_en = '1' then
      crc <= crc16_byte(crc, out_byte, G_CRC_POLY);
    end if;
  end process crc_reg;

  with cur_st select out_byte <=
    header_byte(0)    when F_HDR0,
    header_byte(1)    when F_HDR1,
    byte_in           when F_BODY,
    crc(15 downto 8)  when F_CRC_HI,
    crc(7 downto 0)   when F_CRC_LO,
    (others => '0')   when others;

  tx_data  <= out_byte;
  tx_vld   <= '1' when cur_st = F_HDR0 or cur_st = F_HDR1 or cur_st = F_CRC_HI or cur_st = F_CRC_LO
                       or (cur_st = F_BODY and byte_vld = '1') else '0';
  tx_last  <= '1' when cur_st = F_CRC_LO else '0';
  byte_rdy <= '1' when cur_st = F_BODY else '0';
  busy     <= '0' when cur_st = F_IDLE else '1';
  take     <= '1' when cur_st = F_HDR0 else '0';

  g_credit : for l in 0 to G_LANES - 1 generate
    -- positional association, as older code often has it
    u_cl : credit_lane
      generic map (4)
      port map (clk, arst_n, take, credit_ret(l), credit_ok(l), open);
  end generate g_credit;

end architecture rtl;

--------------------------------------------------------------------------------
library ieee;
use ieee.std_logic_1164.all;

entity credit_lane is
  generic (MAX_CREDITS : natural := 4);
  port (clk, arst_n : in std_logic;
        take, give  : in std_logic;
        ok          : out std_logic;
        credits     : out natural range 0 to MAX_CREDITS);
end entity credit_lane;

architecture rtl of credit_lane is
begin
  track : process (clk, arst_n)
    type lane_st_t is (L_FULL, L_PART, L_EMPTY);
    variable st  : lane_st_t;
    variable cnt : natural range 0 to MAX_CREDITS;
  begin
    if arst_n = '0' then
      st  := L_FULL;
      cnt := MAX_CREDITS;
    elsif rising_edge(clk) then
      if take = '1' and give = '0' and cnt > 0 then
        cnt := cnt - 1;
      elsif give = '1' and take = '0' and cnt < MAX_CREDITS then
        cnt := cnt + 1;
      end if;
      case st is
        when L_FULL  => if cnt < MAX_CREDITS then st := L_PART; end if;
        when L_PART  =>
          if cnt = 0 then
            st := L_EMPTY;
          elsif cnt = MAX_CREDITS then
            st := L_FULL;
          end if;
        when L_EMPTY => if cnt > 0 then st := L_PART; end if;
      end case;
    end if;
    ok      <= '0' when st = L_EMPTY else '1';
    credits <= cnt;
  end process track;
end architecture rtl;
)";

// Checks the core in two steps: first that every unit and both machines are found whole, then that
// the branch shared by F_CRC_LO and F_GAP is split correctly between its two states.
TEST(RealCores, DeclarativePartsAndDelimitedCommentsOfAVhdl2008Core) {
  // Four structure views for two entities and two architectures, and one machine in each
  // architecture. The list has no diagnostic line, so the assertion in the entity, the
  // enum_encoding attributes, the delimited comment and the component declaration must all pass
  // without a warning.
  expect_cases({{"frame_ctl", Language::vhdl, kFrameControl,
                 {"structure module:41", "structure module:307", "fsm fsm:r1:cur_st",
                  "structure module:1750", "structure module:1832", "fsm fsm:r0:st"}}}, views_and_diagnostics);
  // The shared branch gives each of its states its own way out, and no edge that its test
  // rules out.
  const std::vector<std::string> lines = machines(kFrameControl, Language::vhdl);
  // Collects only the edges that leave the two states of the shared branch. The arrow in the
  // search text is what selects sources: an edge such as the one from F_CRC_HI to F_CRC_LO names
  // f_crc_lo as its target and is not picked up.
  std::vector<std::string> shared;
  // Cutting each line after its first space drops the transition's id, so the check rests on the
  // states and the guard and not on how transitions are numbered.
  for (const std::string& line : lines)
    if (line.find("f_crc_lo->") != std::string::npos || line.find("f_gap->") != std::string::npos)
      shared.push_back(line.substr(line.find(' ') + 1));
  // The branch assigns F_GAP when cur_st = F_CRC_LO and F_IDLE otherwise. Taken blindly for two
  // states that would make four edges. Since the state is known on each side, F_CRC_LO can only
  // reach F_GAP and F_GAP can only reach F_IDLE, which leaves two. The outer condition is kept as
  // the source writes it for both, even though its second half is already decided by the state.
  EXPECT_EQ(shared, (std::vector<std::string>{
                        "f_crc_lo->f_gap [gap_cnt = 3 or cur_st = F_CRC_LO]",
                        "f_gap->f_idle [gap_cnt = 3 or cur_st = F_CRC_LO]"}));
}

// The machines as lines, then each machine's controls as "kind [label] to target".
std::vector<std::string> machines_and_controls(const std::string& text, Language language) {
  // The machine lines go first and the controls are appended, so the first line names the machine
  // and the last is its last control. The record test reads front() and back() on the strength of
  // this order.
  std::vector<std::string> lines = machines(text, language);
  // The lines above are plain strings, so the text is analysed here as well to get at the controls
  // in the result itself.
  const Analysis a = analyze(text, language);
  for (const json::Value& view : a.result.find("views")->as_array()) {
    // Skipping the other kinds first matters, because the next step dereferences the view's "fsm"
    // member without a check.
    if (text_of(view, "kind") != "fsm") continue;
    // The label is the signal or condition that drives the control. A clock leads to no state, and
    // the expected lists show "-" in the place of its target.
    for (const json::Value& c : view.find("fsm")->find("controls")->as_array())
      lines.push_back(text_of(c, "kind") + " [" + text_of(c, "label") + "] to " +
                      text_of(c, "target"));
  }
  return lines;
}

// Builds a variant of a fixture by changing the first occurrence of a piece of text. The string is
// taken by value, so the shared constant is not touched, and calls can be nested to make several
// changes.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  // Guards against a fixture that has been reworded: without this the variant would equal the
  // original and its case would test nothing new. It is EXPECT and not ASSERT because a fatal
  // assertion can only be used in a function that returns void.
  EXPECT_NE(at, std::string::npos) << from;
  // The text is returned unchanged when the piece is missing, since std::string::replace throws on
  // a position past the end.
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// All registers live in one record: r holds the current values and rin the next ones. The process
// comb copies r into v, changes single fields, and hands v to rin; seq does nothing but load rin
// into r. The state is thus a field, read as r.state and written as v.state. The reset stands
// after the case, so when rst is '1' it overrides whatever the case chose, and the clocked process
// shows no reset of its own.
const std::string kUartReceiver = R"(library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity uart_rx is
  generic (G_CLKS_PER_BIT : positive := 16);
  port (clk   : in  std_logic;
        rst   : in  std_logic;
        rxd   : in  std_logic;
        data  : out std_logic_vector(7 downto 0);
        valid : out std_logic);
end entity uart_rx;

architecture rtl of uart_rx is
  type rx_state_t is (RX_IDLE, RX_START, RX_DATA, RX_STOP);

  type rx_reg_t is record
    state : rx_state_t;
    ticks : natural range 0 to G_CLKS_PER_BIT - 1;
    bits  : natural range 0 to 7;
    shift : std_logic_vector(7 downto 0);
    valid : std_logic;
  end record;

  constant C_RX_RESET : rx_reg_t := (
    state => RX_IDLE,
    ticks => 0,
    bits  => 0,
    shift => (others => '0'),
    valid => '0');

  signal r, rin : rx_reg_t;
begin
  comb : process (all)
    variable v : rx_reg_t;
  begin
    v       := r;
    v.valid := '0';
    case r.state is
      when RX_IDLE =>
        if rxd = '0' then
          v.ticks := 0;
          v.state := RX_START;
        end if;
      when RX_START =>
        if r.ticks = G_CLKS_PER_BIT / 2 then
          v.ticks := 0;
          v.bits  := 0;
          v.state := RX_DATA;
        else
          v.ticks := r.ticks + 1;
        end if;
      when RX_DATA =>
        if r.ticks = G_CLKS_PER_BIT - 1 then
          v.ticks := 0;
          v.shift := rxd & r.shift(7 downto 1);
          if r.bits = 7 then
            v.state := RX_STOP;
          else
            v.bits := r.bits + 1;
          end if;
        else
          v.ticks := r.ticks + 1;
        end if;
      when RX_STOP =>
        if r.ticks = G_CLKS_PER_BIT - 1 then
          v.valid := rxd;
          v.state := RX_IDLE;
        else
          v.ticks := r.ticks + 1;
        end if;
    end case;
    if rst = '1' then
      v := C_RX_RESET;
    end if;
    rin <= v;
  end process comb;

  seq : process (clk)
  begin
    if rising_edge(clk) then
      r <= rin;
    end if;
  end process seq;

  data  <= r.shift;
  valid <= r.valid;
end architecture rtl;
)";

// A record's next value reset whole in the combinational process resets the machine's state
// at the next clock, as a synchronous reset does.
TEST(RealCores, RecordsResetInTheCombinationalProcess) {
  // Only writes to v.state make edges. The branches that just count ticks add none, and staying in
  // a state is not drawn. Nested conditions are joined: reaching RX_STOP needs both the tick test
  // and r.bits = 7, so that edge carries the two with ∧. The reset appears as an "entry" control,
  // not as an edge from each state.
  const std::vector<std::string> uart = {
      "fsm:r0:r.state",
      "states rx_data@RX_DATA rx_idle@RX_IDLE rx_start@RX_START rx_stop@RX_STOP",
      "transition:r0:3 rx_idle->rx_start [rxd = '0']",
      "transition:r0:6 rx_start->rx_data [r.ticks = G_CLKS_PER_BIT / 2]",
      "transition:r0:10 rx_data->rx_stop [r.ticks = G_CLKS_PER_BIT - 1 ∧ r.bits = 7]",
      "transition:r0:14 rx_stop->rx_idle [r.ticks = G_CLKS_PER_BIT - 1]",
      "next v.state; r0 next-state r1 register", "clock [clk] to -",
      "entry [rst = '1'] to rx_idle"};
  // Both cases share one expected list. The entry state has to be found whether the record is
  // reset through a named constant, whose state field is RX_IDLE, or through an aggregate written
  // in place with its fields in another order.
  expect_cases(
      {
          {"record reset in the combinational process", Language::vhdl, kUartReceiver, uart},
          {"record reset by an aggregate in place", Language::vhdl,
           replaced(kUartReceiver, "v := C_RX_RESET;",
                    "v := (state => RX_IDLE, shift => (others => '0'), others => 0);"),
           uart},
      },
      machines_and_controls);
  // The machine stays editable: a new transition lands in its state's branch.
  Workspace workspace;
  // No name is given here; the document is reached as "d" in the requests and lookups that follow.
  workspace.dispatch(hdl_test::open_request(kUartReceiver, Language::vhdl));
  // The reply carries a prepared edit. The document's text is read again only after apply_prepared
  // has put that edit into the workspace.
  const json::Value added = fsm_request(workspace, "d", "create", "rx_stop", "rx_start");
  // Fatal, because the next line dereferences "result"; the whole reply is printed to show why the
  // edit was refused.
  ASSERT_TRUE(added.find("ok")->as_bool()) << json::to_string(added);
  ASSERT_TRUE(hdl_test::apply_prepared(workspace, *added.find("result")));
  const std::string text = workspace.documents().at("d").graph().text();
  // The search starts at the RX_STOP branch because RX_IDLE already holds the same assignment
  // further up. Ending before "end case;" keeps the new line inside the branch and ahead of the
  // reset that must still override it. If the assignment is missing, find returns npos, which is
  // not less than the other position, so the check fails as it should.
  EXPECT_LT(text.find("v.state := RX_START;", text.find("when RX_STOP =>")),
            text.find("end case;"));
  // The edited text is analysed afresh: the machine must still be known by the same name and still
  // enter RX_IDLE on reset.
  const std::vector<std::string> lines = machines_and_controls(text, Language::vhdl);
  EXPECT_EQ(lines.front(), "fsm:r0:r.state");
  EXPECT_EQ(lines.back(), "entry [rst = '1'] to rx_idle");
  // The edge was created without a condition, so its guard reads "always". Counting to exactly one
  // rules out both a lost edge and one written twice.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "transition:r0:13 rx_stop->rx_start [always]"),
            1);
}

// Takes three names from ctrl_cfg_pkg in different places: C_RETRIES as the bound of a signal's
// range and in a comparison, C_TIMEOUT in a comparison, and is_idle as a call inside a condition.
// L_FAIL has no way out, which leaves the edge from it to L_IDLE free for the test to add.
const std::string kLinkControl = R"(library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;
use work.ctrl_cfg_pkg.all;

entity link_ctrl is
  port (clk   : in  std_logic;
        rst   : in  std_logic;
        req   : in  std_logic;
        ack   : in  std_logic;
        lines : in  std_logic_vector(3 downto 0);
        busy  : out std_logic;
        fail  : out std_logic);
end entity link_ctrl;

architecture rtl of link_ctrl is
  type link_state_t is (L_IDLE, L_WAIT, L_RETRY, L_FAIL);
  signal state, next_state : link_state_t;
  signal timer             : unsigned(7 downto 0);
  signal tries             : natural range 0 to C_RETRIES;
begin
  next_logic : process (all)
  begin
    next_state <= state;
    case state is
      when L_IDLE =>
        if req = '1' and is_idle(lines) then
          next_state <= L_WAIT;
        end if;
      when L_WAIT =>
        if ack = '1' then
          next_state <= L_IDLE;
        elsif timer = C_TIMEOUT then
          next_state <= L_RETRY;
        end if;
      when L_RETRY =>
        if tries = C_RETRIES then
          next_state <= L_FAIL;
        else
          next_state <= L_WAIT;
        end if;
      when L_FAIL =>
        null;
    end case;
  end process next_logic;

  regs : process (clk)
  begin
    if rising_edge(clk) then
      if rst = '1' then
        state <= L_IDLE;
        timer <= (others => '0');
        tries <= 0;
      else
        state <= next_state;
        if state = L_WAIT then
          timer <= timer + 1;
        else
          timer <= (others => '0');
        end if;
        if state = L_RETRY then
          tries <= tries + 1;
        end if;
      end if;
    end if;
  end process regs;

  busy <= '1' when state /= L_IDLE else '0';
  fail <= '1' when state = L_FAIL else '0';
end architecture rtl;
)";

// Declares exactly the three names the link controller lacks. It is a text of its own so that a
// case can open it beside the controller or leave it out.
const std::string kLinkConfig = R"(library ieee;
use ieee.std_logic_1164.all;

package ctrl_cfg_pkg is
  constant C_TIMEOUT : natural := 200;
  constant C_RETRIES : natural := 3;
  function is_idle (v : std_logic_vector) return boolean;
end package ctrl_cfg_pkg;

package body ctrl_cfg_pkg is
  function is_idle (v : std_logic_vector) return boolean is
  begin
    return v = (v'range => '0');
  end function is_idle;
end package body ctrl_cfg_pkg;
)";

// A unit whose package is not open may see any name from it: what it does not declare is a
// warning, not an error of valid code, and it leaves the machine whole and editable. The
// standard libraries hide nothing: without the clause the same names are errors.
TEST(RealCores, NamesFromAPackageThatIsNotOpen) {
  struct Case {
    const char* name;
    std::string text;
    // When true, the package is opened as a second document in the same workspace.
    bool package_open;
    // The complete list expected, so an empty one means no diagnostic of any kind.
    std::vector<std::string> diagnostics;
  };
  // The two prefixes differ only in severity. The message itself stays the same whether or not a
  // package might supply the name.
  const std::string unseen = "warning UNRESOLVED_NAME: Unresolved signal or state: ";
  const std::string error = "error UNRESOLVED_NAME: Unresolved signal or state: ";
  // Each name is expected once, in lower case and in alphabetical order, although C_RETRIES is
  // used more than once and is_idle comes before C_TIMEOUT in the source. In the last case the
  // work clause is removed, so nothing is left that could bring the names in and the warnings turn
  // into errors.
  const Case cases[] = {
      {"package not open", kLinkControl, false,
       {unseen + "c_retries", unseen + "c_timeout", unseen + "is_idle"}},
      {"package open", kLinkControl, true, {}},
      {"no clause", replaced(kLinkControl, "use work.ctrl_cfg_pkg.all;\n", ""), false,
       {error + "c_retries", error + "c_timeout", error + "is_idle"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new workspace for each case keeps the package opened in one from resolving names in the
    // next.
    Workspace workspace;
    if (c.package_open)
      workspace.dispatch(hdl_test::open_request(kLinkConfig, Language::vhdl, "cfg.vhd"));
    // The controller is opened as "d" in every case, so the requests below need not know whether
    // the package is there.
    workspace.dispatch(hdl_test::open_request(c.text, Language::vhdl, "d"));
    const auto reply = json::parse(workspace.dispatch(R"({"op":"analyze","document":"d"})"));
    std::vector<std::string> diagnostics;
    for (const json::Value& d :
         reply.value().find("result")->find("syntax")->find("diagnostics")->as_array())
      diagnostics.push_back(text_of(d, "severity") + " " + text_of(d, "code") + ": " +
                            text_of(d, "message"));
    // Compares the whole list, so an extra diagnostic fails the case as well.
    EXPECT_EQ(diagnostics, c.diagnostics);
    const std::vector<std::string> edges = edges_of(workspace, "d");
    // Fatal, since front() on an empty vector is undefined.
    ASSERT_FALSE(edges.empty());
    // The first entry tells whether the machine is whole, and the edges follow it. It is
    // "complete" even where the names are errors: an unresolved name in a guard blocks editing,
    // not drawing.
    EXPECT_EQ(edges.front(), "complete");
    // The same request is sent in all three cases; only the expected answer depends on the
    // diagnostics.
    const json::Value added = fsm_request(workspace, "d", "create", "l_fail", "l_idle");
    // Looking at the first diagnostic is enough because each list holds a single severity. rfind
    // with position 0 can match only at the start, so it works as a prefix test.
    if (c.diagnostics.empty() || c.diagnostics.front().rfind("warning", 0) == 0) {
      ASSERT_TRUE(added.find("ok")->as_bool()) << json::to_string(added);
      ASSERT_TRUE(hdl_test::apply_prepared(workspace, *added.find("result")));
      // The edges are read back from the workspace after the edit, which shows that the edit took
      // effect in a text where the names are still unresolved.
      const std::vector<std::string> after = edges_of(workspace, "d");
      EXPECT_EQ(std::count(after.begin(), after.end(), "l_fail->l_idle"), 1);
    } else {
      // The exact message is checked, so a refusal for some other reason does not pass.
      EXPECT_EQ(text_of(added, "error"),
                "Complete the state-machine HDL before editing its transitions.");
    }
  }
}

// The constants are bit positions, not state codes. With state = 4'b0100 the case over 1'b1
// selects state[DATA], and when tick_done holds with bit_idx at 7 it sets next[STOP], giving
// 4'b1000. Clearing next before the case is what leaves a single bit set. The text also brings in
// macros, an `ifdef with both branches, and always blocks without begin, all of which the reader
// must get through to find the machine.
const std::string kUartTransmitter = R"(`timescale 1ns / 1ps
`define TX_IDLE_LEVEL 1'b1

module uart_tx #(
  parameter CLKS_PER_BIT = 16
) (
  input  wire       clk,
  input  wire       rst_n,
  input  wire       go,
  input  wire [7:0] data,
  output reg        txd,
  output wire       busy
);
  localparam IDLE  = 0,
             START = 1,
             DATA  = 2,
             STOP  = 3;

  reg [3:0] state, next;
  reg [4:0] ticks;
  reg [2:0] bit_idx;
  reg [7:0] shift;

  wire tick_done = (ticks == CLKS_PER_BIT - 1);

  always @(posedge clk or negedge rst_n)
    if (!rst_n) begin
      state <= 4'b0001;
    end else begin
      state <= next;
    end

  always @* begin
    next = 4'b0;
    case (1'b1) // synopsys parallel_case full_case
      state[IDLE]:  if (go) next[START] = 1'b1;
                    else    next[IDLE]  = 1'b1;
      state[START]: if (tick_done) next[DATA] = 1'b1;
                    else           next[START] = 1'b1;
      state[DATA]:  if (tick_done && bit_idx == 3'd7) next[STOP] = 1'b1;
                    else                              next[DATA] = 1'b1;
      state[STOP]:  if (tick_done) next[IDLE] = 1'b1;
                    else           next[STOP] = 1'b1;
    endcase
  end

  always @(posedge clk or negedge rst_n)
    if (!rst_n) begin
      ticks   <= 5'd0;
      bit_idx <= 3'd0;
      shift   <= 8'h00;
      txd     <= `TX_IDLE_LEVEL;
    end else begin
      ticks <= (state[IDLE] || tick_done) ? 5'd0 : ticks + 5'd1;
      if (state[IDLE] && go) shift <= data;
      else if (state[DATA] && tick_done) begin
        shift   <= {1'b0, shift[7:1]};
        bit_idx <= bit_idx + 3'd1;
      end
`ifdef UART_TX_PARITY
      txd <= ^shift;
`else
      txd <= state[START] ? 1'b0 : state[DATA] ? shift[0] : `TX_IDLE_LEVEL;
`endif
    end

  assign busy = ~state[IDLE];
endmodule
)";

// A one-hot machine written as a case over a constant one: the states are the names of the
// bits, the register's one-hot reset names one of them. Its edits stay with the HDL.
TEST(RealCores, OneHotMachinesOverAConstantOne) {
  // The next vector is cleared first, so staying in a state has to be written out, and each such
  // else branch becomes a self-loop guarded by the negated condition. The reset value 4'b0001 has
  // only bit 0 set, and IDLE is 0, hence the reset to IDLE. The clock and reset lines must stay
  // last: the variants below append after them or cut them off by position.
  const std::vector<std::string> machine = {
      "fsm:r2:state",
      "states DATA@DATA IDLE@IDLE START@START STOP@STOP",
      "transition:r2:1 IDLE->START [go]",
      "transition:r2:2 IDLE->IDLE [!(go)]",
      "transition:r2:3 START->DATA [tick_done]",
      "transition:r2:4 START->START [!(tick_done)]",
      "transition:r2:5 DATA->STOP [tick_done && bit_idx == 3'd7]",
      "transition:r2:6 DATA->DATA [!(tick_done && bit_idx == 3'd7)]",
      "transition:r2:7 STOP->IDLE [tick_done]",
      "transition:r2:8 STOP->STOP [!(tick_done)]",
      "next next; r1 register r2 next-state",
      "clock [clk] to -",
      "reset [!rst_n] to IDLE"};
  std::vector<std::string> with_default = machine;
  // The default branch belongs to no single state, so it is listed as one recovery control and the
  // transitions stay as they were.
  with_default.push_back("recovery [otherwise] to IDLE");
  // Without its reset the event control holds two edges: no clock either.
  const std::vector<std::string> without_reset(machine.begin(), machine.end() - 2);
  // The bits indexed by an enumeration's literals (implicit values, one given), written in
  // SystemVerilog: the same machine over the literals.
  std::string enum_bits = replaced(
      replaced(kUartTransmitter,
               "  localparam IDLE  = 0,\n             START = 1,\n             DATA  = 2,\n"
               "             STOP  = 3;\n",
               "  typedef enum int unsigned {IDLE, START, DATA = 2, STOP} tx_bit_e;\n"),
      "case (1'b1) // synopsys parallel_case full_case", "unique case (1'b1)");
  // What the reader declines: no machine, and a warning that names the vector.
  const std::vector<std::string> declined = {
      "warning at 1'b1: The one-hot state machine over state is not drawn: only "
      "a case over a constant one whose branches each set one bit of a cleared next-state "
      "vector (next[S] = 1'b1) is read."};
  // Here the register clears itself and sets its own bits in the clocked process, with no separate
  // next vector. It is a real one-hot machine, but not of the form that is read, so the warning is
  // expected instead of a drawing.
  const std::string one_process =
      "module seq (input logic clk, rst_n, go, done, output logic busy);\n"
      "  localparam int IDLE = 0, RUN = 1, WAIT = 2;\n  logic [2:0] state;\n"
      "  always_ff @(posedge clk or negedge rst_n)\n"
      "    if (!rst_n) state <= 3'b001;\n    else begin\n      state <= '0;\n"
      "      unique case (1'b1)\n"
      "        state[IDLE]: if (go) state[RUN] <= 1'b1; else state[IDLE] <= 1'b1;\n"
      "        state[RUN]:  state[WAIT] <= 1'b1;\n"
      "        state[WAIT]: if (done) state[IDLE] <= 1'b1; else state[WAIT] <= 1'b1;\n"
      "        default:     state[IDLE] <= 1'b1;\n      endcase\n    end\n"
      "  assign busy = !state[IDLE];\nendmodule\n";
  // A priority decoder of inputs is no machine, and nothing is said of it.
  const std::string decoder =
      "module pick (input logic [2:0] req, output logic [1:0] gnt);\n"
      "  localparam int A = 0, B = 1, C = 2;\n"
      "  always_comb begin\n    gnt = 2'd0;\n    unique case (1'b1)\n"
      "      req[A]: gnt = 2'd1;\n      req[B]: gnt = 2'd2;\n      req[C]: gnt = 2'd3;\n"
      "    endcase\n  end\nendmodule\n";
  // Apart from the last case, each variant of the transmitter differs from it in one respect, so a
  // wrong answer points at that difference. The last makes two changes: next[STOP] = go alone
  // would bring the warning, but once state loads itself nothing registers the next vector, so the
  // case is no state machine and nothing may be reported. The decoder expects the same silence.
  expect_cases(
      {
          {"one-hot", Language::sv, kUartTransmitter, machine},
          {"with a default branch", Language::sv,
           replaced(kUartTransmitter, "    endcase\n  end\n\n  always @(posedge clk",
                    "      default:      next[IDLE] = 1'b1;\n    endcase\n  end\n\n"
                    "  always @(posedge clk"),
           with_default},
          {"bits by an enumeration's literals", Language::sv, enum_bits, machine},
          // A reset that sets no one bit names no state.
          {"reset to no one state", Language::sv,
           replaced(kUartTransmitter, "state <= 4'b0001;", "state <= 4'b0011;"), without_reset},
          // Anything else is no one-hot machine of this form.
          {"a choice that is no bit select", Language::sv,
           replaced(kUartTransmitter, "state[STOP]:", "go:"), declined},
          {"a bit by a number", Language::sv,
           replaced(kUartTransmitter, "state[STOP]:", "state[3]:"), declined},
          {"a bit set to a signal", Language::sv,
           replaced(kUartTransmitter, "next[STOP] = 1'b1;", "next[STOP] = go;"), declined},
          {"the next vector kept, not cleared", Language::sv,
           replaced(kUartTransmitter, "next = 4'b0;", "next = state;"), declined},
          {"the next vector set whole", Language::sv,
           replaced(kUartTransmitter, "next[STOP] = 1'b1;", "next = 4'b1000;"), declined},
          {"two bits in one choice", Language::sv,
           replaced(kUartTransmitter, "state[STOP]:", "state[STOP], state[3]:"), declined},
          {"the state's own bits set in one process", Language::sv, one_process, declined},
          {"a priority decoder", Language::sv, decoder, {}},
          {"no register loads the state", Language::sv,
           replaced(replaced(kUartTransmitter, "state <= next;", "state <= state;"),
                    "next[STOP] = 1'b1;", "next[STOP] = go;"),
           {}},
      },
      machines_and_controls);

  Workspace workspace;
  workspace.dispatch(hdl_test::open_request(kUartTransmitter));
  // The machine is drawn whole, yet a transition request is refused with a message of its own,
  // distinct from the one for incomplete HDL.
  EXPECT_EQ(text_of(fsm_request(workspace, "d", "create", "STOP", "START"), "error"),
            "This one-hot state machine is edited in its HDL.");

  // What the machine rests on, edited: the same as a fresh document shows.
  Document carried = Document::create(kUartTransmitter, Language::sv);
  // The document must be fully derived before the first edit, so that the edits below update
  // existing results and do not start from nothing.
  ASSERT_TRUE(carried.finish().ok());
  // The edits run in order on one document and build on each other: "state <= state;" can be found
  // only because the step before it wrote it. The reset first moves to 4'b0100, which is bit 2 and
  // so DATA. Later steps make the machine declined, take its register away and give it back, then
  // restore the bit so that it is drawn again. The final pair repeats the loss and return of the
  // register on the drawn machine.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"state <= 4'b0001;", "state <= 4'b0100;"},
           {"STOP  = 3;", "STOP  = 3, DONE = 4;"},
           {"next[STOP] = 1'b1;", "next[STOP] = go;"},
           // Declined, with its warning: edits elsewhere, and of the register.
           {"shift <= data;", "shift <= ~data;"},
           {"state <= next;", "state <= state;"},
           {"state <= state;", "state <= next;"},
           {"next[STOP] = go;", "next[STOP] = 1'b1;"},
           {"state <= next;", "state <= state;"},
           {"state <= state;", "state <= next;"}})
    hdl_test::edit_as_fresh(carried, from, to);
}

// A one-process machine with an asynchronous reset, its next state written in the clocked branch.
const std::string kVhdlOneProcess = R"(library ieee;
use ieee.std_logic_1164.all;

entity door_ctrl is
  port (clk, rst, open_req, closed : in std_logic; motor : out std_logic);
end entity door_ctrl;

architecture rtl of door_ctrl is
  type door_state_t is (SHUT, OPENING, HELD, CLOSING);
  signal state : door_state_t;
  attribute fsm_encoding : string;
  attribute fsm_encoding of state : signal is "sequential";
begin
  ctrl : process (clk, rst)
  begin
    if rst = '1' then
      state <= SHUT;
      motor <= '0';
    elsif clk'event and clk = '1' then
      motor <= '0';
      case state is
        when SHUT =>
          if open_req = '1' then state <= OPENING; end if;
        when OPENING =>
          motor <= '1';
          state <= HELD;
        when HELD =>
          if open_req = '0' then state <= CLOSING; end if;
        when CLOSING =>
          motor <= '1';
          if closed = '1' then state <= SHUT; end if;
      end case;
    end if;
  end process ctrl;
end architecture rtl;
)";

// The page's own instance receives only "open" before its first tidying: a reconciliation of a
// document derived by nothing else answers what one after "analyze" (or after a partial
// derivation) answers, and so does the next one once its edits are applied.
TEST(RealCores, AReconciliationRightAfterOpeningAnswersAsOneAfterAnalysis) {
  struct Case {
    const char* name;
    Language language;
    std::string text;
  };
  // Removes the stored id of one state while the others keep theirs, so known and missing ids meet
  // in one machine. The length 12 is that of " //&id=s_run" with its leading space.
  std::string some_stored = hdl_test::kSvMachine;
  some_stored.replace(some_stored.find(" //&id=s_run"), 12, "");
  // Drops the first endcase line, 12 characters with its indent and newline, to get a text with a
  // syntax error. Should the fixture lose that line, replace throws and the test fails loudly.
  std::string broken = hdl_test::kFsmEditSv;
  broken.replace(broken.find("    endcase\n"), 12, "");
  // The texts range from plain machines without ids through fully and partly stored ones to a
  // broken text and an id that refers to nothing. What they share is only the claim under test, so
  // no expected reply is written out; the workspaces are compared with each other.
  const Case cases[] = {
      {"sv two-process", Language::sv, hdl_test::kFsmEditSv},
      {"vhdl two-process", Language::vhdl, hdl_test::kFsmEditVhdl},
      {"vhdl one-process", Language::vhdl, kVhdlOneProcess},
      {"vhdl record registers", Language::vhdl, kUartReceiver},
      {"sv one-hot", Language::sv, kUartTransmitter},
      {"sv nested machines", Language::sv, hdl_bench::machines::design(Language::sv, hdl_bench::Shape::one_unit, 6 << 10)},
      {"vhdl nested machines", Language::vhdl,
       hdl_bench::machines::design(Language::vhdl, hdl_bench::Shape::many_units, 6 << 10)},
      {"sv stored metadata", Language::sv, hdl_test::kSvMachine},
      {"vhdl stored metadata", Language::vhdl, hdl_test::kVhdlMachine},
      {"sv some states stored", Language::sv, some_stored},
      {"sv syntax error", Language::sv, broken},
      {"sv reference to no record", Language::sv,
       replaced(hdl_test::kFsmEditSv, "DONE: next = IDLE; // back", "DONE: next = IDLE; //&id=ghost")},
  };
  // The request names the revision it is meant for: 0 for the text as opened, 1 once the first
  // edits have been applied.
  const auto reconcile = [](Workspace& w, std::uint64_t revision) {
    return w.dispatch(R"({"op":"reconcile_metadata","document":"d","revision":)" +
                      std::to_string(revision) + "}");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This form of open_request takes the document name first, unlike the calls in the tests
    // above.
    const std::string open = hdl_test::open_request("d", c.text, c.language);
    // Three workspaces get the same text and differ only in what runs before the reconciliation:
    // nothing for page, a full analysis for analysed, and two derive requests for parsed.
    Workspace page, analysed, parsed;
    for (Workspace* w : {&page, &analysed, &parsed}) w->dispatch(open);
    analysed.dispatch(R"({"op":"analyze","document":"d"})");
    for (int stage = 0; stage < 2; ++stage)
      parsed.dispatch(R"({"op":"derive","document":"d","revision":0})");
    const std::string first = reconcile(page, 0);
    // The replies are compared as raw strings, so the ids handed out and the order of the edits
    // must match too, not merely their meaning.
    EXPECT_EQ(first, reconcile(analysed, 0));
    EXPECT_EQ(first, reconcile(parsed, 0));
    const json::Value reply = json::parse(first).value();
    // A refused reconciliation leaves nothing to apply. The refusal itself has already been
    // compared across the three workspaces, so the case is finished here.
    if (!reply.find("ok")->as_bool()) continue;
    const json::Value& result = *reply.find("result");
    // Without edits the text would not change, and the second round at revision 1 would have
    // nothing to stand on.
    if (result.find("edits")->as_array().empty()) continue;
    // Applied, the edits leave a text the next reconciliation finds compact, on both.
    for (Workspace* w : {&page, &analysed})
      ASSERT_NE(w->dispatch(hdl_test::applying("d", result, 0)).find("\"ok\":true"),
                std::string::npos);
    // Analysing again keeps the two apart in the second round: analysed reconciles from full
    // results, page from whatever is left after its edits were applied.
    analysed.dispatch(R"({"op":"analyze","document":"d"})");
    const std::string second = reconcile(page, 1);
    EXPECT_EQ(second, reconcile(analysed, 1));
    // Reconciling must settle after one round: its own edits may not call for more. Only the first
    // 300 characters are printed, as a reply for the larger designs can be long.
    EXPECT_NE(second.find(R"("edits":[])"), std::string::npos) << second.substr(0, 300);
  }
}

}  // namespace
}  // namespace hdl_engine
