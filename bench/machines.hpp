// State-machine designs for benchmarks: machines of one and two processes in both languages,
// 4 to 16 states with resets, enables and outputs; every third with an interrupt port (its
// metadata record around the port's name, its "if" after the case statement) and every third
// with a nested machine whose transitions all wait for the outer machine's first state.
// Either one unit per machine or all machines in one unit. Beside them, machines written the
// way real cores write them: qualified and attributed cases, system tasks, a loop and a case in
// state branches, a state named only by its declaration, a parenthesised selector, "is" after
// the sensitivity list and a clock tested with 'event.
#pragma once

#include <string>

#include "bench/designs.hpp"

namespace hdl_bench::machines {

// Joins `prefix0` to `prefix(count-1)` and puts the separator before each item but the first:
// list(3, "K1_A", ", ") gives "K1_A0, K1_A1, K1_A2". A count of 0 gives an empty string.
inline std::string list(int count, const std::string& prefix, const char* separator) {
  std::string out;
  for (int s = 0; s < count; ++s) out += (s ? separator : "") + prefix + std::to_string(s);
  return out;
}

// Hides `hdl_bench::Shape` inside this namespace, which is why the functions below spell the other
// one out in full.
struct Shape {
  // Must be at least 1, because the `step` lambdas take a remainder by it, and at most 16, because
  // the SystemVerilog enum is four bits wide.
  int states = 4;
  bool two_processes = false;
  bool interrupt = false;
  bool nested = false;
};

// One machine's ports (each line ending in ",\n" or "") and its body. Names carry `k` so
// that machines can share a unit.
struct Parts {
  // unit() writes the `go` port after these, so each port must already end with its language's
  // separator: a comma in SystemVerilog, a semicolon in VHDL.
  std::string ports;
  // Kept apart from the body because VHDL needs all declarations before the architecture's
  // "begin"; with several machines in one unit the two texts are collected separately.
  std::string declarations;
  std::string body;
};

// `machine` is the name of the state signal. It appears twice, as the interrupt's machine and in
// the "fsm:" key of the view, and the two must agree.
inline std::string record(const std::string& id, const std::string& machine, bool vhdl) {
  const std::string json = "{\"id\":\"" + id + "\",\"interrupt\":{\"machine\":\"" + machine +
                           "\"},\"target\":\"signal\",\"version\":1,\"views\":{\"fsm:" + machine +
                           "\":{\"height\":36,\"width\":36,\"x\":10.0,\"y\":20.0}}}";
  // A VHDL comment runs to the end of its line, so the newline closes it; the SystemVerilog block
  // comment closes itself and lets the port name follow on the same line.
  return vhdl ? "-- @vorlen.begin " + json + "\n" : "/* @vorlen.begin " + json + " */ ";
}

inline Parts sv_machine(int k, const Shape& shape) {
  const std::string m = std::to_string(k);
  // Enum literals belong to the scope of the whole module, so the machine's number is part of each
  // state name; without it two machines in one unit would both declare S0.
  const std::string s = "K" + m + "_S";
  const std::string state = "state_" + m;
  const std::string next = "next_" + m;
  // Name of the state `by` places on, wrapping at the end: with 4 states, step(3, 1) is S0 and
  // step(3, 2) is S1.
  const auto step = [&](int from, int by) { return s + std::to_string((from + by) % shape.states); };
  Parts p;
  p.ports = "  output logic busy_" + m + ",\n";
  if (shape.interrupt)
    p.ports += "  input logic " + record("irq_" + m, state, false) + "irq_" + m +
               " /* @vorlen.end irq_" + m + " */,\n";
  p.declarations = "  typedef enum logic [3:0] {" + list(shape.states, s, ", ") + "} st_" + m +
                   "_t;\n  st_" + m + "_t " + state + ", " + next + ";\n";
  const std::string irq = shape.interrupt ? "      if (irq_" + m + ") " : "";
  if (!shape.two_processes) {
    p.body = "  always_ff @(posedge clk or negedge rst_n)\n    if (!rst_n) begin " + state +
             " <= " + s + "0; busy_" + m + " <= 0; end\n    else if (en) begin\n      case (" +
             state + ")\n";
    // Every state gets two ways out, one place on with `go` and two places on without it. With 5
    // states, state 4 goes to S0 or S1.
    for (int i = 0; i < shape.states; ++i)
      p.body += "        " + s + std::to_string(i) + ": if (go) begin " + state + " <= " +
                step(i, 1) + "; busy_" + m + " <= 1; end else " + state + " <= " + step(i, 2) +
                ";\n";
    // Catches the codes that the four-bit enum can hold but the loop did not list: twelve of them
    // with 4 states, none with 16.
    p.body += "        default: " + state + " <= " + s + "0;\n      endcase\n";
    // Must come after "endcase": the last nonblocking assignment to a signal in a block wins, so
    // the interrupt overrides whatever transition the case chose. It sits inside the `en` branch
    // and so waits for the enable too.
    if (shape.interrupt) p.body += irq + state + " <= " + s + "1;\n";
    p.body += "    end\n";
  } else {
    // The combinational block gives `next` and `busy` a value before the case, so that both are
    // assigned on every path and no latch is implied.
    p.body = "  always_ff @(posedge clk or negedge rst_n)\n    if (!rst_n) " + state + " <= " +
             s + "0; else if (en) " + state + " <= " + next + ";\n"
             "  always_comb begin\n    " + next + " = " + state + ";\n    busy_" + m +
             " = 0;\n    case (" + state + ")\n";
    // Without `go` the machine moves three places on here, not two. With 4 states that is one
    // place back, S0 to S3; with 6 it is S0 to S3 and S3 to S0.
    for (int i = 0; i < shape.states; ++i)
      p.body += "      " + s + std::to_string(i) + ": begin busy_" + m + " = 1; if (go) " +
                next + " = " + step(i, 1) + "; else " + next + " = " + step(i, 3) + "; end\n";
    p.body += "      default: " + next + " = " + s + "0;\n    endcase\n";
    // Follows the case so that this blocking assignment replaces the value chosen there. The
    // register still takes it only when `en` is high.
    if (shape.interrupt) p.body += "    if (irq_" + m + ") " + next + " = " + s + "1;\n";
    p.body += "  end\n";
  }
  if (shape.nested) {
    const std::string sub = "sub_" + m;
    const std::string a = "K" + m + "_A";
    p.declarations += "  typedef enum logic [1:0] {" + list(3, a, ", ") + "} sub_" + m +
                      "_t;\n  sub_" + m + "_t " + sub + ";\n";
    p.body += "  always_ff @(posedge clk)\n    case (" + sub + ")\n";
    // The inner machine goes round A0, A1, A2, A0 and moves only on clock edges where the outer
    // state is S0; otherwise it holds.
    for (int i = 0; i < 3; ++i)
      p.body += "      " + a + std::to_string(i) + ": if (" + state + " == " + s + "0) " + sub +
                " <= " + a + std::to_string((i + 1) % 3) + ";\n";
    p.body += "    endcase\n";
  }
  return p;
}

// Counterpart of sv_machine with the same step distances, 1 and 2 in one process, 1 and 3 in two.
// A change to the transitions there belongs here as well.
inline Parts vhdl_machine(int k, const Shape& shape) {
  const std::string m = std::to_string(k);
  const std::string s = "k" + m + "_s";
  const std::string state = "state_" + m;
  const std::string next = "next_" + m;
  const auto step = [&](int from, int by) { return s + std::to_string((from + by) % shape.states); };
  Parts p;
  p.ports = "    busy_" + m + " : out std_logic;\n";
  // Both records are line comments, so the port name and the ": in boolean" after it need lines of
  // their own. The port is a boolean, which lets the "if" below test it without comparing it to
  // '1'.
  if (shape.interrupt)
    p.ports += record("irq_" + m, state, true) + "    irq_" + m + "\n-- @vorlen.end irq_" + m +
               "\n    : in boolean;\n";
  p.declarations = "  type st_" + m + "_t is (" + list(shape.states, s, ", ") + ");\n  signal " +
                   state + ", " + next + " : st_" + m + "_t;\n";
  if (!shape.two_processes) {
    // Reset is tested before the clock edge and outside `en`, so it acts at once whether or not
    // the machine is enabled.
    p.body = "  process (clk, rst_n) begin\n    if rst_n = '0' then " + state + " <= " + s +
             "0; busy_" + m + " <= '0';\n    elsif rising_edge(clk) then\n      if en = '1' then\n"
             "        case " + state + " is\n";
    for (int i = 0; i < shape.states; ++i)
      p.body += "          when " + s + std::to_string(i) + " => if go = '1' then " + state +
                " <= " + step(i, 1) + "; busy_" + m + " <= '1'; else " + state + " <= " +
                step(i, 2) + "; end if;\n";
    // The loop has already listed every literal of the type, so no state value selects this
    // branch; it only adds one more transition to the text.
    p.body += "          when others => " + state + " <= " + s + "0;\n        end case;\n";
    // A later signal assignment in the same process replaces an earlier one, so this has to stay
    // behind "end case" to override the transition.
    if (shape.interrupt)
      p.body += "        if irq_" + m + " then " + state + " <= " + s + "1; end if;\n";
    p.body += "      end if;\n    end if;\n  end process;\n";
  } else {
    // The second process first assigns the defaults, hold the state and `busy` low; the branches
    // that follow replace them where they assign again.
    p.body = "  process (clk, rst_n) begin\n    if rst_n = '0' then " + state + " <= " + s +
             "0;\n    elsif rising_edge(clk) then\n      if en = '1' then " + state + " <= " +
             next + "; end if;\n    end if;\n  end process;\n"
             "  process (" + state + ", go) begin\n    " + next + " <= " + state + ";\n    busy_" +
             m + " <= '0';\n    case " + state + " is\n";
    for (int i = 0; i < shape.states; ++i)
      p.body += "      when " + s + std::to_string(i) + " => busy_" + m + " <= '1'; if go = '1' "
                "then " + next + " <= " + step(i, 1) + "; else " + next + " <= " + step(i, 3) +
                "; end if;\n";
    p.body += "      when others => " + next + " <= " + s + "0;\n    end case;\n";
    if (shape.interrupt) p.body += "    if irq_" + m + " then " + next + " <= " + s + "1; end if;\n";
    p.body += "  end process;\n";
  }
  if (shape.nested) {
    const std::string sub = "sub_" + m;
    const std::string a = "k" + m + "_a";
    p.declarations += "  type sub_" + m + "_t is (" + list(3, a, ", ") + ");\n  signal " + sub +
                      " : sub_" + m + "_t;\n";
    p.body += "  process (clk) begin\n    if rising_edge(clk) then\n      case " + sub + " is\n";
    // Same ring of three as in sv_machine: a2 leads back to a0 through the remainder by 3.
    for (int i = 0; i < 3; ++i)
      p.body += "        when " + a + std::to_string(i) + " => if " + state + " = " + s +
                "0 then " + sub + " <= " + a + std::to_string((i + 1) % 3) + "; end if;\n";
    p.body += "      end case;\n    end if;\n  end process;\n";
  }
  return p;
}

// Draws from the dice once per machine, so machines must be built in order of `k`. The other
// choices repeat every six: 0 is one process with an interrupt, 1 two with a nested machine, 2 one
// plain, 3 two with an interrupt, 4 one with a nested machine, 5 two plain.
inline Shape shape_of(Dice& dice, int k) {
  Shape shape;
  shape.states = static_cast<int>(dice.between(4, 16));
  shape.two_processes = k % 2 == 1;
  shape.interrupt = k % 3 == 0;
  shape.nested = k % 3 == 1;
  return shape;
}

// Supplies the signals that all bodies share (clk, rst_n, en, go). `go` comes last because it
// closes the port list, which also keeps the list valid when `ports` is empty.
inline std::string unit(Language language, const std::string& name, const std::string& ports,
                        const std::string& declarations, const std::string& body) {
  if (language == Language::sv)
    return "module " + name + " (input logic clk, input logic rst_n, input logic en,\n" + ports +
           "  input logic go);\n" + declarations + body + "endmodule\n\n";
  // A library and use clause covers only the design unit that follows it, and that entity's
  // architecture, so the clauses are repeated for every entity.
  return "library ieee;\nuse ieee.std_logic_1164.all;\nentity " + name +
         " is\n  port (clk, rst_n, en : in std_logic;\n" + ports + "    go : in std_logic);\n"
         "end entity;\narchitecture rtl of " + name + " is\n" + declarations + "begin\n" + body +
         "end architecture;\n\n";
}

// `count` machines, one unit each.
inline std::string many_units(Language language, int count, std::uint64_t seed) {
  Dice dice(seed);
  std::string out;
  for (int k = 0; k < count; ++k) {
    // Only the chosen branch is evaluated, so each machine costs exactly one draw from the dice.
    const Parts p = language == Language::sv ? sv_machine(k, shape_of(dice, k))
                                             : vhdl_machine(k, shape_of(dice, k));
    out += unit(language, "fsm_" + std::to_string(k), p.ports, p.declarations, p.body);
  }
  return out;
}

// Machines from `make` (language, index) until the text reaches `bytes`, in one unit or one
// unit each.
template <class Make>
std::string assembled(Language language, hdl_bench::Shape shape, std::size_t bytes, Make make) {
  // Either `out` grows or the other three do, never both, which is why the loop can simply add up
  // all four sizes.
  std::string ports, declarations, body, out;
  // The size is tested before each machine, so the text may pass `bytes` by part of the last one.
  // In the single unit the module or entity wrapper is not counted. With `bytes` at 0 no machine
  // is made, and the single unit comes out empty.
  for (int k = 0; ports.size() + declarations.size() + body.size() + out.size() < bytes; ++k) {
    // `make` is called once per index, in rising order from 0; design() relies on this for its
    // dice.
    const Parts p = make(k);
    // Any shape other than many_units falls through to the single unit.
    if (shape == hdl_bench::Shape::many_units) {
      out += unit(language, "fsm_" + std::to_string(k), p.ports, p.declarations, p.body);
      continue;
    }
    ports += p.ports;
    declarations += p.declarations;
    body += p.body;
  }
  return shape == hdl_bench::Shape::many_units ? out
                                               : unit(language, "core", ports, declarations, body);
}

// Machines until the text reaches `bytes`, in one unit or one unit each.
inline std::string design(Language language, hdl_bench::Shape shape, std::size_t bytes) {
  Dice dice(language == Language::sv ? 7 : 11);
  // The dice is captured by reference so that the draws continue from machine to machine; one
  // created inside the lambda would start from its seed again for every `k`.
  return assembled(language, shape, bytes, [&](int k) {
    return language == Language::sv ? sv_machine(k, shape_of(dice, k))
                                    : vhdl_machine(k, shape_of(dice, k));
  });
}

// Takes no Shape: these machines all have the same five states and differ only in the number in
// their names and messages.
inline Parts sv_real_machine(int k) {
  const std::string m = std::to_string(k);
  const std::string s = "K" + m + "_";
  const std::string q = "st_q_" + m, d = "st_d_" + m, acc = "acc_" + m, i = "i_" + m;
  Parts p;
  p.ports = "  input logic [3:0] din_" + m + ",\n  output logic [3:0] sum_" + m + ",\n";
  // The states are plain constants and the registers plain vectors, so no enum type links them.
  // DONE has no branch of its own in the case below and leaves through the default, as would the
  // unused codes 5 to 7.
  p.declarations = "  localparam logic [2:0] " + s + "IDLE = 3'd0, " + s + "LOAD = 3'd1, " + s +
                   "SUM = 3'd2, " + s + "WAIT = 3'd3, " + s + "DONE = 3'd4;\n  (* keep *) logic [2:0] " +
                   q + ", " + d + ";\n  logic [3:0] " + acc + ";\n  integer " + i + ";\n";
  // `acc` is cleared on every evaluation and counts the set bits of `din` only in SUM, so the
  // output is 0 in the other states; din 4'b1011 gives 3. IDLE waits for `go` or `en`, WAIT holds
  // until `en`, and LOAD and SUM each pass on after one clock.
  p.body = "  always_comb begin\n    " + d + " = " + q + ";\n    " + acc + " = 4'd0;\n"
           "    (* parallel_case *) unique case (" + q + ")\n"
           "      " + s + "IDLE: priority if (go || en) " + d + " = " + s + "LOAD;\n"
           "      " + s + "LOAD: begin $display(\"load " + m + "\"); " + d + " = " + s + "SUM; end\n"
           "      " + s + "SUM: begin\n        for (" + i + " = 0; " + i + " < 4; " + i + " = " + i +
           " + 1) if (din_" + m + "[" + i + "]) " + acc + " = " + acc + " + 4'd1;\n        " + d +
           " = " + s + "WAIT;\n      end\n"
           "      " + s + "WAIT: case (en) 1'b1: " + d + " = " + s + "DONE; default: " + d + " = " + s +
           "WAIT; endcase\n"
           "      default: " + d + " = " + s + "IDLE;\n    endcase\n  end\n"
           "  always_ff @(posedge clk or negedge rst_n)\n    if (!rst_n) " + q + " <= " + s +
           "IDLE;\n    else " + q + " <= " + d + ";\n  assign sum_" + m + " = " + acc + ";\n";
  return p;
}

inline Parts vhdl_real_machine(int k) {
  const std::string m = std::to_string(k);
  const std::string s = "k" + m + "_";
  const std::string st = "st_" + m, next = "st_next_" + m, acc = "acc_" + m;
  Parts p;
  p.ports = "    din_" + m + " : in std_logic_vector(3 downto 0);\n";
  // Five literals, of which `done` gets no "when" of its own: the state process reaches it from
  // `wait` and leaves it through "when others".
  p.declarations = "  type st_" + m + "_t is (" + s + "idle, " + s + "load, " + s + "sum, " + s +
                   "wait, " + s + "done);\n  signal " + st + ", " + next + " : st_" + m +
                   "_t;\n  signal " + acc + " : natural range 0 to 15;\n";
  p.body = "  process (rst_n, clk) is\n  begin\n    if rst_n = '0' then " + st + " <= " + s +
           "idle;\n    elsif clk'event and clk = '1' then " + st + " <= " + next +
           "; end if;\n  end process;\n"
           "  process (" + st + ", go, en, din_" + m + ", " + acc + ") is\n  begin\n    " + next +
           " <= " + st + ";\n    case (" + st + ") is\n"
           "      when " + s + "idle => if (go = '1') or (en = '1') then " + next + " <= " + s +
           "load; end if;\n"
           "      when " + s + "load => " + next + " <= " + s + "sum;\n"
           "      when " + s + "sum =>\n        bits_" + m + " : for i in 0 to 3 loop\n"
           "          if din_" + m + "(i) = '1' then " + acc + " <= " + acc + " + 1; end if;\n"
           "        end loop bits_" + m + ";\n        " + next + " <= " + s + "wait;\n"
           "      when " + s + "wait =>\n        case en is when '1' => " + next + " <= " + s +
           "done; when others => " + next + " <= " + s + "wait; end case;\n"
           "      when others => " + next + " <= " + s + "idle;\n    end case;\n  end process;\n";
  return p;
}

// Machines written as real cores write them until the text reaches `bytes`, in one unit or
// one unit each.
inline std::string real_design(Language language, hdl_bench::Shape shape, std::size_t bytes) {
  // Nothing is drawn here, so each machine depends on its index alone.
  return assembled(language, shape, bytes, [&](int k) {
    return language == Language::sv ? sv_real_machine(k) : vhdl_real_machine(k);
  });
}

// Where a character typed inside a state branch of real_design lands: at the start of the
// SUM branch's body past the middle of the text.
inline std::size_t inside_state_branch(const std::string& text, Language language) {
  // These strings must match the SUM branches written by sv_real_machine and vhdl_real_machine to
  // the character, newline included. Neither the state's declaration nor the assignments to it
  // match, since other characters follow the name there.
  const std::string marker = language == Language::sv ? "_SUM: begin\n" : "_sum =>\n";
  std::size_t at = text.find(marker, text.size() / 2);
  // A short text may have its only SUM branch in the first half, so the search starts over from
  // the beginning.
  if (at == std::string::npos) at = text.find(marker);
  // Skipping the marker gives the offset of the first character on the line after the branch's
  // opening. A text without the marker, such as one from design(), yields its middle instead,
  // which need not lie in a state branch.
  return at == std::string::npos ? text.size() / 2 : at + marker.size();
}

}  // namespace hdl_bench::machines
