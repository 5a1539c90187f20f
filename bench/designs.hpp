// Generated designs shared by the benchmarks, in two shapes: many small units (accumulators
// with a small state machine, an instance and comments), and one large unit shaped like a real
// core (a SystemVerilog module or a VHDL entity and architecture holding most of the text).
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/lexer/language.hpp"

namespace hdl_bench {

using hdl_engine::lexer::Language;

// The third shape is the large unit opened without its packages, as a file opened alone is:
// a few hundred of its names are declared elsewhere and resolve to nothing.
enum class Shape : int { many_units = 0, one_unit = 1, foreign_names = 2 };

// Any value other than the first two falls through to "foreign_names", so a new shape needs a
// branch of its own here.
inline const char* shape_name(Shape shape) {
  return shape == Shape::many_units  ? "many_units"
         : shape == Shape::one_unit ? "one_unit"
                                     : "foreign_names";
}

// Labels a benchmark whose first two arguments are the language and the shape:
// "sv many_units 1024 KB".
template <class State>
void label(State& state, std::size_t bytes) {
  // State is a template parameter, so this header does not have to include the benchmark library.
  // A first argument of 0 means SystemVerilog and any other value VHDL. The size is divided as an
  // integer: 1048576 bytes give 1024 KB, and a remainder is dropped.
  state.SetLabel(std::string(state.range(0) == 0 ? "sv " : "vhdl ") +
                 shape_name(static_cast<Shape>(state.range(1))) + " " +
                 std::to_string(bytes / 1024) + " KB");
}

// A small deterministic generator, so every run measures the same text.
class Dice {
 public:
  // Two generators with the same seed give the same sequence, so the callers below pass fixed
  // seeds.
  explicit Dice(std::uint64_t seed = 0x9E3779B97F4A7C15ull) : state_(seed) {}
  // One step of a linear congruential generator modulo 2^64, where the unsigned overflow is
  // intended. The result is taken from the top of the state because the low bits of such a
  // generator repeat after short periods. Shifting by 33 leaves 31 bits, so the result is below
  // 2^31.
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // n must not be zero, since it is the divisor. The result runs from 0 to n - 1.
  std::uint32_t below(std::uint32_t n) { return next() % n; }
  // Both ends are included, and low must not exceed high: between(10, 40) is 10 + below(31), which
  // gives 10 to 40.
  std::uint32_t between(std::uint32_t low, std::uint32_t high) { return low + below(high - low + 1); }
  std::string number(std::uint32_t n) { return std::to_string(below(n)); }
  std::string hex(int digits) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < digits; ++i) out += kHex[below(16)];
    return out;
  }
  template <std::size_t N>
  const char* pick(const char* const (&words)[N]) {
    // The array's length is deduced at compile time, so a word list can grow without a count to
    // update. A different length does change which words the same seed picks.
    return words[below(static_cast<std::uint32_t>(N))];
  }

 private:
  // Every draw advances this state, so adding, removing or moving a single draw changes all the
  // generated text that follows it, and timings from before and after are no longer taken on the
  // same input.
  std::uint64_t state_;
};

// The unit number goes into the module name and the instance name, so units can be joined in one
// file without clashing. Two pieces of the wording are relied on elsewhere: the project benchmark
// renames "acc_" and binds drawings to the numbered modules, and one_character_edit searches for
// "count <= count + 1".
inline std::string sv_unit(int unit) {
  const std::string n = std::to_string(unit);
  return "// Accumulator " + n + " with a small control state machine.\n"
         "module acc_" + n + " #(parameter int WIDTH = 8, parameter int LIMIT = 200) (\n"
         "  input  logic             clk,\n  input  logic             rst_n,\n"
         "  input  logic             start,\n  input  logic [WIDTH-1:0] sample,\n"
         "  output logic [WIDTH-1:0] total,\n  output logic             done\n);\n"
         "  typedef enum logic [1:0] {IDLE, RUN, HOLD} state_t;\n"
         "  state_t state, next_state;\n  logic [WIDTH-1:0] sum;\n  logic [7:0] count;\n"
         "  always_ff @(posedge clk or negedge rst_n) begin\n"
         "    if (!rst_n) begin\n      state <= IDLE;\n      sum <= '0;\n      count <= 0;\n"
         "    end else begin\n      state <= next_state;\n"
         "      if (state == RUN) begin\n        sum <= sum + sample;\n"
         "        count <= count + 1;\n      end\n    end\n  end\n"
         "  always_comb begin\n    next_state = state;\n    case (state)\n"
         "      IDLE: if (start) next_state = RUN;\n"
         "      RUN: if (count == LIMIT) next_state = HOLD;\n"
         "      default: next_state = IDLE;\n    endcase\n  end\n"
         "  assign total = sum;\n  assign done = state == HOLD;\n"
         "  filter #(.WIDTH(WIDTH)) f_" + n + " (.clk(clk), .d(sample), .q());\n"
         "endmodule\n\n";
}

// The VHDL counterpart of sv_unit, with the same behaviour split into an entity and its
// architecture. It keeps the "acc_" prefix and the exact text "count <= count + 1" for the same
// callers. The filter's output q is left out of the port map, which VHDL allows for an output.
inline std::string vhdl_unit(int unit) {
  const std::string n = std::to_string(unit);
  return "-- Accumulator " + n + " with a small control state machine.\n"
         "entity acc_" + n + " is\n  generic (WIDTH : integer := 8; LIMIT : integer := 200);\n"
         "  port (clk : in std_logic; rst_n : in std_logic; start : in std_logic;\n"
         "        sample : in std_logic_vector(WIDTH - 1 downto 0);\n"
         "        total : out std_logic_vector(WIDTH - 1 downto 0); done : out std_logic);\n"
         "end entity acc_" + n + ";\n\narchitecture rtl of acc_" + n + " is\n"
         "  type state_t is (idle, run, hold);\n  signal state, next_state : state_t;\n"
         "  signal sum : unsigned(WIDTH - 1 downto 0);\n  signal count : integer range 0 to 255;\n"
         "begin\n  regs : process (clk, rst_n)\n  begin\n"
         "    if rst_n = '0' then\n      state <= idle;\n      sum <= (others => '0');\n"
         "      count <= 0;\n    elsif rising_edge(clk) then\n      state <= next_state;\n"
         "      if state = run then\n        sum <= sum + unsigned(sample);\n"
         "        count <= count + 1;\n      end if;\n    end if;\n  end process regs;\n\n"
         "  logic : process (state, start, count)\n  begin\n    next_state <= state;\n"
         "    case state is\n      when idle => if start = '1' then next_state <= run; end if;\n"
         "      when run => if count = LIMIT then next_state <= hold; end if;\n"
         "      when others => next_state <= idle;\n    end case;\n  end process;\n\n"
         "  total <= std_logic_vector(sum);\n  done <= '1' when state = hold else '0';\n"
         "  f : entity work.filter generic map (WIDTH => WIDTH)\n"
         "    port map (clk => clk, d => sample);\n"
         "end architecture rtl;\n\n";
}

// The filter every unit instantiates, defined once ahead of the units so that their
// instances resolve.
inline std::string sv_filter() {
  // The parameter and port names here must match the named connections in sv_unit (WIDTH, clk, d,
  // q), or the instances no longer resolve fully.
  return "// Filter stage shared by the accumulators.\n"
         "module filter #(parameter int WIDTH = 8) (\n"
         "  input  logic             clk,\n  input  logic [WIDTH-1:0] d,\n"
         "  output logic [WIDTH-1:0] q\n);\n"
         "  always_ff @(posedge clk) q <= d;\nendmodule\n\n";
}

inline std::string vhdl_filter() {
  // The units name this entity as work.filter and associate WIDTH, clk and d by name, so those
  // names have to stay in step with vhdl_unit.
  return "-- Filter stage shared by the accumulators.\n"
         "entity filter is\n  generic (WIDTH : integer := 8);\n"
         "  port (clk : in std_logic; d : in std_logic_vector(WIDTH - 1 downto 0);\n"
         "        q : out std_logic_vector(WIDTH - 1 downto 0));\n"
         "end entity filter;\n\narchitecture rtl of filter is\nbegin\n"
         "  reg : process (clk)\n  begin\n    if rising_edge(clk) then\n      q <= d;\n"
         "    end if;\n  end process reg;\nend architecture rtl;\n\n";
}

namespace core {

// Short stems that name() joins in pairs. There are 24 of them, so 576 pairs are possible and
// repeats are to be expected; uniqueness has to come from the suffix.
inline const char* const kStems[] = {"rx", "tx", "req", "rsp", "cmd", "dat", "wr", "rd", "cfg",
                                     "irq", "dma", "buf", "pkt", "hdr", "crc", "seq", "tag",
                                     "addr", "len", "err", "ack", "sel", "mux", "acc"};
inline const char* const kOps[] = {"+", "-", "^", "&", "|"};

// Converts ASCII letters without consulting the locale, and works on its own copy, so the caller's
// register name keeps its case.
inline std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Gives names such as "rx_tx_q3" for the suffix "_q3". The same stem may be drawn twice and the
// same pair may come up again, so the caller must pass a suffix that is unique in the whole
// design.
inline std::string name(Dice& dice, const std::string& suffix) {
  return std::string(dice.pick(kStems)) + "_" + dice.pick(kStems) + suffix;
}

// One block of the SystemVerilog core: its registers, a state machine of 10 to 40 states, a
// datapath case, pipeline registers, continuous assignments and one instance. Every name
// carries the block number, so blocks never clash.
// With `foreign`, every state's condition compares with a constant of the package the module
// imports, which is not open: one name declared elsewhere per state.
inline void sv_block(std::string& decls, std::string& body, Dice& dice, int block,
                     bool foreign = false) {
  const std::string b = std::to_string(block);
  // At most 40 states, which fit the 64 values of the 6-bit enumeration declared below. Raising
  // the limit past 64 would need a wider type.
  const int states = static_cast<int>(dice.between(10, 40));
  const std::string st = "st" + b;
  decls += "\n  // ---- Block " + b + ": " + dice.pick(kStems) + " engine ----\n";
  decls += "  typedef enum logic [5:0] {\n";
  // The last enumerator takes no comma, since SystemVerilog does not allow a trailing one in the
  // list.
  for (int s = 0; s < states; ++s)
    decls += "    " + st + "_S" + std::to_string(s) + (s + 1 < states ? ",\n" : "\n");
  decls += "  } " + st + "_t;\n";
  decls += "  " + st + "_t " + st + "_q, " + st + "_d;\n";
  // Each of the six registers has its own suffix letter followed by the block number, so they stay
  // distinct even when their stems are equal. The code below refers to them by index, and each
  // index has a fixed part in the logic.
  const std::string reg[6] = {name(dice, "_q" + b), name(dice, "_r" + b), name(dice, "_p" + b),
                              name(dice, "_c" + b), name(dice, "_s" + b), name(dice, "_v" + b)};
  // The drawn number is the top bit, so widths run from 2 to 32 bits. Each register is declared
  // together with its "_nx" partner, which holds the next value. Each partner is driven by one
  // process: index 0 by the state machine, 1 by the datapath, 2 and 3 by the bookkeeping, and 4
  // and 5 by a process each.
  for (int i = 0; i < 6; ++i)
    decls += "  logic [" + std::to_string(dice.between(1, 31)) + ":0] " + reg[i] + ", " + reg[i] +
             "_nx; // " + dice.pick(kStems) + " register\n";
  decls += "  logic " + reg[0] + "_vld, " + reg[1] + "_rdy, " + reg[2] + "_err;\n";
  decls += "  localparam int LIM" + b + " = " + dice.number(4096) + ";\n";

  // Registers with reset and enables.
  body += "\n  // Block " + b + " registers.\n";
  body += "  always_ff @(posedge clk or negedge rst_n) begin\n    if (!rst_n) begin\n";
  body += "      " + st + "_q <= " + st + "_S0;\n";
  for (int i = 0; i < 6; ++i) body += "      " + reg[i] + " <= '0;\n";
  body += "    end else begin\n      " + st + "_q <= " + st + "_d;\n";
  // The enable compares a register with the next value of its neighbour, and % 6 leads the last
  // one back to the first: for i = 5 it reads reg[0]. The six registers thus refer to each other
  // in a ring, which gives name resolution cross references to follow.
  for (int i = 0; i < 6; ++i) {
    body += "      if (" + reg[(i + 1) % 6] + "_nx != " + reg[i] + ") begin\n";
    body += "        " + reg[i] + " <= " + reg[i] + "_nx;\n      end\n";
  }
  body += "    end\n  end\n";

  // The state machine.
  body += "\n  // Block " + b + " control: " + std::to_string(states) + " states.\n";
  // The current state is assigned before the case, so a state whose conditions are all false holds
  // its value and no latch is implied. The next line does the same for the first register.
  body += "  always_comb begin\n    " + st + "_d = " + st + "_q;\n";
  body += "    " + reg[0] + "_nx = " + reg[0] + ";\n    case (" + st + "_q)\n";
  for (int s = 0; s < states; ++s) {
    // The target lies one to three states ahead and wraps at the end: with 10 states, state 9 and
    // a draw of 2 give (9 + 1 + 2) % 10 = 2.
    const std::string next = st + "_S" + std::to_string((s + 1 + dice.below(3)) % states);
    body += "      " + st + "_S" + std::to_string(s) + ": begin\n";
    // A foreign constant is built from a register name and the state number: state 7 takes reg[7 %
    // 6], so "rx_tx_r3" gives K_RX_TX_R3_S7. The plain form draws a number here and the foreign
    // form does not, so the sequences part at this point and the two designs differ in more than
    // their constants.
    body += "        if (" + reg[dice.below(6)] + " == " +
            (foreign ? "K_" + upper(reg[s % 6]) + "_S" + std::to_string(s)
                     : std::to_string(dice.below(64))) +
            " && cfg_en_i) begin\n";
    body += "          " + st + "_d = " + next + ";\n";
    body += "          " + reg[0] + "_nx = " + reg[1] + " " + dice.pick(kOps) + " " +
            std::to_string(dice.below(16)) + ";\n";
    body += "        end else if (" + reg[2] + "_err) begin\n          " + st + "_d = " + st +
            "_S0;\n        end\n      end\n";
  }
  // Encodings that no state uses, such as 10 to 63 in a machine of 10 states, return to the first
  // state.
  body += "      default: " + st + "_d = " + st + "_S0;\n    endcase\n  end\n";

  // A datapath selected by an opcode.
  const int ops = static_cast<int>(dice.between(10, 16));
  body += "\n  always_comb begin // block " + b + " datapath\n";
  body += "    " + reg[1] + "_nx = " + reg[1] + ";\n    case (op_i[3:0])\n";
  // The selector has four bits, and at most 16 operations are generated, so the labels stay within
  // 4'd0 to 4'd15. The default below covers the values left over when fewer are drawn.
  for (int o = 0; o < ops; ++o)
    body += "      4'd" + std::to_string(o) + ": " + reg[1] + "_nx = " + reg[2] + " " +
            dice.pick(kOps) + " " + reg[3] + ";\n";
  body += "      default: " + reg[1] + "_nx = '0;\n    endcase\n  end\n";

  // Pipeline and bookkeeping processes.
  body += "\n  always_comb begin\n    " + reg[2] + "_nx = " + reg[2] + ";\n    " + reg[3] +
          "_nx = " + reg[3] + ";\n";
  // Both next values are held by the defaults above. While the block is valid, exactly one of the
  // two registers moves: up by one when ready, otherwise the other goes down by one.
  body += "    if (" + reg[0] + "_vld) begin\n      if (" + reg[1] + "_rdy) " + reg[2] +
          "_nx = " + reg[2] + " + 1;\n      else " + reg[3] + "_nx = " + reg[3] +
          " - 1;\n    end\n  end\n";
  // Unlike its siblings, this next value is itself clocked, so a change reaches the register one
  // edge later, through the register process above.
  body += "  always_ff @(posedge clk) begin\n    if (" + reg[4] + " > LIM" + b + ") " + reg[4] +
          "_nx <= '0;\n    else " + reg[4] + "_nx <= " + reg[4] + " + " + reg[5] + ";\n  end\n";
  body += "  always_comb " + reg[5] + "_nx = " + reg[5] + " " + dice.pick(kOps) + " " + reg[0] +
          ";\n";

  // Continuous assignments.
  body += "\n  assign " + reg[0] + "_vld = " + st + "_q != " + st + "_S0;\n";
  // The block number indexes ready_i here and status_o below. Both ports are 64 bits wide, so
  // blocks 0 to 63 fall inside them.
  body += "  assign " + reg[1] + "_rdy = ~" + reg[2] + "_err & ready_i[" + b + "];\n";
  body += "  assign " + reg[2] + "_err = " + reg[3] + " > LIM" + b + ";\n";
  body += "  assign status_o[" + b + "] = " + reg[0] + "_vld | " + reg[2] + "_err;\n";

  // One instance with parameters and named connections.
  body += "\n  sync_fifo #(\n    .DEPTH(" + std::to_string(8 << dice.below(4)) +
          "),\n    .WIDTH(32)\n  ) u_fifo_" + b + " (\n";
  body += "    .clk   (clk),\n    .rst_n (rst_n),\n    .push  (" + reg[0] + "_vld),\n";
  body += "    .din   ({" + reg[1] + ", " + reg[2] + "}),\n    .pop   (" + reg[1] + "_rdy),\n";
  body += "    .dout  (fifo_q" + b + "),\n    .full  (),\n    .empty (fifo_e" + b + ")\n  );\n";
  // These are used by the instance just written to the body, yet may be added afterwards: sv_core
  // puts all of decls ahead of all of body, so declarations still come first in the finished text.
  decls += "  logic [31:0] fifo_q" + b + ";\n  logic fifo_e" + b + ";\n";
}

// The fixed seed makes the text depend on bytes and foreign alone. The header is written first,
// then whole blocks are added until the size is reached, so the result usually runs past bytes by
// part of a block.
inline std::string sv_core(std::size_t bytes, bool foreign = false) {
  Dice dice(0x5EEDCAFEull);
  std::string head =
      "// Generated core: one module holding its whole design, as real cores do.\n"
      "`timescale 1ns/1ps\n\n"
      "module core_top #(\n  parameter int DATA_W = 32,\n  parameter int ADDR_W = 16,\n"
      "  parameter int LANES  = 4\n) (\n  input  logic              clk,\n"
      "  input  logic              rst_n,\n  input  logic              cfg_en_i,\n"
      "  input  logic [7:0]        op_i,\n  input  logic [63:0]       ready_i,\n"
      "  output logic [63:0]       status_o";
  // The fixed ports end without a comma, so each generated port starts with one and the list needs
  // no special case at its end. The port number at the end of the name keeps all 60 distinct.
  for (int p = 0; p < 60; ++p) {
    const bool in = dice.below(2) == 0;
    head += ",\n  " + std::string(in ? "input  logic" : "output logic") + " [" +
            std::to_string(dice.between(1, 31)) + ":0] " + name(dice, in ? "_i" : "_o") +
            std::to_string(p);
  }
  head += "\n);\n";
  if (foreign) head += "  import core_pkg::*;\n";
  // Declarations and logic grow in separate strings because each block adds to both, while the
  // finished module needs the declarations ahead of their uses.
  std::string decls;
  std::string body;
  // The 12 leaves room for the closing "endmodule" line. If the header alone already reaches
  // bytes, no block is written and the module has just its ports.
  for (int block = 0; head.size() + decls.size() + body.size() + 12 < bytes; ++block)
    sv_block(decls, body, dice, block, foreign);
  return head + decls + body + "\nendmodule\n";
}

// One block of the VHDL core: its signals, two processes with long case statements, ten
// concurrent assignments and one entity instance.
// With `foreign`, every state's second condition compares with a constant of the package the
// architecture uses, which is not open.
inline void vhdl_block(std::string& decls, std::string& body, Dice& dice, int block,
                       bool foreign = false) {
  const std::string b = std::to_string(block);
  const int states = static_cast<int>(dice.between(20, 30));
  const std::string st = "st" + b;
  decls += "\n  -- Block " + b + ": " + dice.pick(kStems) + " engine\n";
  decls += "  type " + st + "_t is (";
  // A line break follows every eighth literal (s % 8 == 7), which keeps the lines of a list of 20
  // to 30 states short. The last literal gets no separator.
  for (int s = 0; s < states; ++s)
    decls += st + "_s" + std::to_string(s) + (s + 1 < states ? (s % 8 == 7 ? ",\n    " : ", ") : "");
  decls += ");\n  signal " + st + "_q, " + st + "_d : " + st + "_t;\n";
  std::string sig[14];
  // The suffix holds the block and the index, so signal 5 of block 3 ends in "_3_5" and cannot
  // clash whatever stems are drawn. The index also decides what drives a signal: 0 to 3 belong to
  // the control process, 7 to the datapath, and 8 to 13 to the concurrent assignments.
  for (int i = 0; i < 14; ++i) {
    sig[i] = name(dice, "_" + b + "_" + std::to_string(i));
    decls += "  signal " + sig[i] + " : std_logic_vector(" + std::to_string(dice.between(1, 31)) +
             " downto 0); -- " + dice.pick(kStems) + "\n";
  }
  decls += "  constant LIM" + b + " : integer := " + dice.number(4096) + ";\n";

  body += "\n  -- Block " + b + " control: " + std::to_string(states) + " states.\n";
  body += "  ctl" + b + " : process (clk, rst_n)\n  begin\n    if rst_n = '0' then\n";
  body += "      " + st + "_q <= " + st + "_s0;\n";
  for (int i = 0; i < 4; ++i) body += "      " + sig[i] + " <= (others => '0');\n";
  body += "    elsif rising_edge(clk) then\n      case " + st + "_q is\n";
  for (int s = 0; s < states; ++s) {
    const std::string next = st + "_s" + std::to_string((s + 1 + dice.below(3)) % states);
    body += "        when " + st + "_s" + std::to_string(s) + " =>\n";
    body += "          if " + sig[dice.below(14)] + "(0) = '1' and cfg_en_i = '1' then\n";
    body += "            " + st + "_q <= " + next + ";\n";
    // The target is drawn from signals 0 to 3, which this process also resets, and the source from
    // 4 to 13, so the process assigns nothing that the datapath or the concurrent statements
    // drive.
    body += "            " + sig[dice.below(4)] + " <= " + sig[4 + dice.below(10)] + ";\n";
    // State 17 takes sig[17 % 14], so a name ending in "_3_3" gives a constant ending in
    // "_3_3_S17". Neither form draws a number here, so unlike the SystemVerilog core, a given
    // block is the same in both shapes but for these operands.
    body += "          elsif " + sig[5] + " = " +
            (foreign ? "K_" + upper(sig[s % 14]) + "_S" + std::to_string(s) : sig[6]) +
            " then\n";
    body += "            " + st + "_q <= " + st + "_s0;\n          end if;\n";
    body += "          " + sig[dice.below(4)] + " <= std_logic_vector(unsigned(" +
            sig[4 + dice.below(10)] + ") + " + std::to_string(dice.below(16)) + ");\n";
  }
  body += "        when others =>\n          " + st + "_q <= " + st + "_s0;\n      end case;\n";
  body += "    end if;\n  end process ctl" + b + ";\n";

  const int ops = static_cast<int>(dice.between(12, 20));
  body += "\n  dp" + b + " : process (op_i, " + sig[4] + ", " + sig[5] + ")\n  begin\n";
  body += "    " + sig[7] + " <= " + sig[8] + ";\n    case op_i(4 downto 0) is\n";
  // Writes o as five binary digits, highest bit first: 5 becomes "00101" and 19 becomes "10011".
  // At most 20 operations are generated, so five bits are enough.
  for (int o = 0; o < ops; ++o)
    body += "      when \"" + std::string(1, "01"[o >> 4 & 1]) + std::string(1, "01"[o >> 3 & 1]) +
            std::string(1, "01"[o >> 2 & 1]) + std::string(1, "01"[o >> 1 & 1]) +
            std::string(1, "01"[o & 1]) + "\" => " + sig[7] + " <= " + sig[4] + " " +
            (dice.below(2) ? "xor " : "and ") + sig[5] + ";\n";
  // VHDL requires a case to cover all values of its selector, and the generated choices cover at
  // most 20 of them, so this branch cannot be dropped.
  body += "      when others => " + sig[7] + " <= (others => '0');\n    end case;\n";
  body += "  end process;\n";

  body += "\n";
  // The target index cycles through 8 to 13: i = 7 gives 8 + 1 = 9. Every third statement assigns
  // a whole vector under a condition, and the others combine single bits, one of them from
  // ready_i, whose 64 bits admit block numbers up to 63.
  for (int i = 0; i < 10; ++i) {
    const int t = 8 + i % 6;
    if (i % 3 == 0)
      body += "  " + sig[t] + " <= " + sig[dice.below(8)] + " when " + st + "_q = " + st +
              "_s" + std::to_string(dice.below(states)) + " else (others => '0');\n";
    else
      body += "  " + sig[t] + "(0) <= " + sig[dice.below(8)] + "(0) " +
              (dice.below(2) ? "or " : "and ") + "ready_i(" + b + ");\n";
  }

  body += "\n  u_fifo" + b + " : entity work.sync_fifo\n    generic map (DEPTH => " +
          std::to_string(8 << dice.below(4)) + ", WIDTH => 32)\n";
  body += "    port map (\n      clk   => clk,\n      rst_n => rst_n,\n      push  => " + sig[0] +
          "(0),\n      din   => fifo_d" + b + ",\n      pop   => " + sig[1] +
          "(0),\n      dout  => fifo_q" + b + ",\n      full  => open,\n      empty => fifo_e" +
          b + "\n    );\n";
  // Added after the instance that uses them, which works because vhdl_core places all declarations
  // before the architecture's "begin". Their 32 bits match the WIDTH passed to the FIFO.
  decls += "  signal fifo_d" + b + ", fifo_q" + b + " : std_logic_vector(31 downto 0);\n";
  decls += "  signal fifo_e" + b + " : std_logic;\n";
}

// Works like sv_core, with a seed of its own. The foreign form adds its use clause ahead of the
// entity, where it also holds for the entity's architecture.
inline std::string vhdl_core(std::size_t bytes, bool foreign = false) {
  Dice dice(0xC0FFEE11ull);
  std::string head =
      std::string("-- Generated core: one entity and one architecture holding the whole design.\n"
                  "library ieee;\nuse ieee.std_logic_1164.all;\nuse ieee.numeric_std.all;\n") +
      (foreign ? "use work.core_pkg.all;\n" : "") + "\n"
      "entity core_top is\n  generic (\n    DATA_W : natural := 32;\n    LANES  : natural := 4\n"
      "  );\n  port (\n    clk      : in  std_logic;\n    rst_n    : in  std_logic;\n"
      "    cfg_en_i : in  std_logic;\n    op_i     : in  std_logic_vector(7 downto 0);\n"
      "    ready_i  : in  std_logic_vector(63 downto 0)";
  // VHDL allows no semicolon after the last port, so each added port brings the separator in front
  // of itself.
  for (int p = 0; p < 40; ++p) {
    const bool in = dice.below(2) == 0;
    head += ";\n    " + name(dice, in ? "_i" : "_o") + std::to_string(p) + " : " +
            (in ? "in  " : "out ") + "std_logic_vector(" + std::to_string(dice.between(1, 31)) +
            " downto 0)";
  }
  head += "\n  );\nend entity core_top;\n\narchitecture rtl of core_top is\n";
  std::string decls;
  std::string body;
  // The 40 allows for "begin" and the closing line, which are added after the loop. Blocks are
  // added whole, so the text can run past bytes.
  for (int block = 0; head.size() + decls.size() + body.size() + 40 < bytes; ++block)
    vhdl_block(decls, body, dice, block, foreign);
  return head + decls + "begin\n" + body + "\nend architecture rtl;\n";
}

}  // namespace core

// Stops after the first unit that reaches bytes, so the text is never shorter than asked and no
// unit is cut off. With a size below the filter's own length, the filter is all there is.
inline std::string many_units(Language language, std::size_t bytes) {
  std::string out = language == Language::sv ? sv_filter() : vhdl_filter();
  for (int unit = 0; out.size() < bytes; ++unit)
    out += language == Language::sv ? sv_unit(unit) : vhdl_unit(unit);
  return out;
}

inline std::string one_unit(Language language, std::size_t bytes) {
  return language == Language::sv ? core::sv_core(bytes) : core::vhdl_core(bytes);
}

// The large unit with a few hundred references to constants of a package that is not open.
inline std::string foreign_names(Language language, std::size_t bytes) {
  return language == Language::sv ? core::sv_core(bytes, true) : core::vhdl_core(bytes, true);
}

// The package the foreign shape imports, "core_pkg": a constant for every name K_... the
// design's text uses, in the order first used, and an enumeration and a type besides.
inline std::string core_package(Language language, const std::string& design) {
  std::string constants;
  // Holds the words met so far, each with a space on both sides. Searching with the spaces keeps a
  // name ending in "_S1" from being taken as seen because one ending in "_S10" is.
  std::string seen = " ";
  for (std::size_t at = design.find("K_"); at != std::string::npos; at = design.find("K_", at)) {
    std::size_t end = at + 2;
    while (end < design.size() && (std::isalnum(static_cast<unsigned char>(design[end])) ||
                                   design[end] == '_'))
      ++end;
    const std::string word = design.substr(at, end - at);
    // Continuing after the whole word matters because a stem can itself contain the pattern: in
    // K_ACK_RX_Q0_S0 a search from the next character would find a second "K_" inside "ACK_" and
    // declare a constant nobody uses.
    at = end;
    if (seen.find(" " + word + " ") != std::string::npos) continue;
    seen += word + " ";
    // The value is the length of the list of seen words modulo 64, so it is repeatable and stays
    // from 0 to 63. If the first word is K_RX_TX_Q0_S0, with 13 characters, the list is 15 long
    // and the value is 15.
    constants += language == Language::sv ? "  localparam int unsigned " + word + " = " +
                                                std::to_string(seen.size() % 64) + ";\n"
                                          : "  constant " + word + " : natural := " +
                                                std::to_string(seen.size() % 64) + ";\n";
  }
  if (language == Language::sv)
    return "package core_pkg;\n" + constants +
           "  typedef enum logic [1:0] {MODE_OFF, MODE_ON, MODE_TEST} mode_e;\n"
           "  typedef logic [31:0] word_t;\nendpackage\n";
  return "package core_pkg is\n" + constants +
         "  type mode_t is (MODE_OFF, MODE_ON, MODE_TEST);\n"
         "  subtype word_t is std_logic_vector(31 downto 0);\nend package core_pkg;\n";
}

inline std::string design(Language language, Shape shape, std::size_t bytes) {
  // The switch has no default, so a compiler can warn when a new shape is not handled. A number
  // cast to Shape that matches none of them reaches the return below and gives an empty text.
  switch (shape) {
    case Shape::many_units: return many_units(language, bytes);
    case Shape::one_unit: return one_unit(language, bytes);
    case Shape::foreign_names: return foreign_names(language, bytes);
  }
  return {};
}

// The many-units design.
inline std::string design(Language language, std::size_t bytes) {
  return many_units(language, bytes);
}

// The large shapes' usual sizes: a 100 KB module, a 75 KB architecture.
inline std::size_t core_bytes(Language language) {
  return language == Language::sv ? 100 << 10 : 75 << 10;
}

// Where a character typed inside a process body lands: just after the assignment operator of
// the first nonblocking assignment that starts past the middle of the text.
inline std::size_t inside_process(const std::string& text) {
  // The search includes the spaces around the operator, and adding 3 steps over the first space
  // and "<=", landing before the second space. A text with no match past the middle uses its first
  // match, and one with none at all gets the plain middle.
  std::size_t at = text.find(" <= ", text.size() / 2);
  if (at == std::string::npos) at = text.find(" <= ");
  return at == std::string::npos ? text.size() / 2 : at + 3;
}

// A text and its copy with one character changed inside a process past the middle: the last
// digit of "count <= count + 1" becomes 2.
inline std::pair<std::shared_ptr<const std::string>, std::shared_ptr<const std::string>>
one_character_edit(const std::string& base) {
  const std::string marker = "count <= count + 1";
  // The base must contain the marker at or after its middle, which holds for a many-units text of
  // several units but not for the large cores, where it does not occur. The marker has 18
  // characters, so adding 17 to its start gives the position of the final "1".
  const std::size_t at = base.find(marker, base.size() / 2) + marker.size() - 1;
  std::string other = base;
  // Replacing one byte by another keeps the length, so all offsets in the two texts agree, in
  // contrast to typed_space.
  other[at] = '2';
  // Each text has its own shared, read-only copy, so neither depends on base staying alive.
  return {std::make_shared<const std::string>(base),
          std::make_shared<const std::string>(std::move(other))};
}

// A text and its copy with a space typed inside a process body past the middle, so that
// everything after it moves by one byte.
inline std::pair<std::shared_ptr<const std::string>, std::shared_ptr<const std::string>>
typed_space(const std::string& base) {
  std::string other = base;
  // The new space lands beside the one already following "<=", so the tokens stay the same and
  // just their positions after this point change.
  other.insert(inside_process(base), " ");
  return {std::make_shared<const std::string>(base),
          std::make_shared<const std::string>(std::move(other))};
}

}  // namespace hdl_bench
