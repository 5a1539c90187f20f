// Verilog machines whose state codes are object-like macros (`define S_IDLE 2'd0): read as
// the same machine written with localparams, the states named as the code uses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/document/document.hpp"
#include "engine/fsm/encoding/macro_calls.hpp"
#include "engine/tests/edit_as_fresh.hpp"
#include "engine/tests/edit_steps.hpp"
#include "engine/tests/fsm_view_lines.hpp"

namespace hdl_engine {
namespace {

using namespace fsm_lines;
using lexer::Language;

std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A one-process machine with a synchronous reset, as Verilog-2001 cores write it.
const std::string kShifter = R"(`define S_IDLE 2'd0
`define S_LOAD 2'd1
`define S_SHIFT 2'd2 // counting
`define S_DONE 2'd3

module shifter (
  input  wire       clk,
  input  wire       rst,
  input  wire       start,
  input  wire [7:0] din,
  output reg  [7:0] dout,
  output reg        done
);
  reg [1:0] state;
  reg [2:0] count;

  always @(posedge clk) begin
    if (rst) begin
      state <= `S_IDLE;
      count <= 3'd0;
      done  <= 1'b0;
      dout  <= 8'd0;
    end else begin
      case (state)
        `S_IDLE: begin
          done <= 1'b0;
          if (start) state <= `S_LOAD;
        end
        `S_LOAD: begin
          dout  <= din;
          count <= 3'd0;
          state <= `S_SHIFT;
        end
        `S_SHIFT: begin
          dout  <= {dout[6:0], 1'b0};
          count <= count + 3'd1;
          if (count == 3'd7) state <= `S_DONE;
        end
        `S_DONE: begin
          done  <= 1'b1;
          state <= `S_IDLE;
        end
        default: state <= `S_IDLE;
      endcase
    end
  end
endmodule
)";

// Two processes, one-hot codes, an asynchronous reset and a state decoded outside the case.
const std::string kHandshake = R"(`define H_IDLE 3'b001
`define H_REQ  3'b010
`define H_ACK  3'b100

module handshake (
  input  wire clk,
  input  wire rst_n,
  input  wire go,
  input  wire ack,
  output wire req
);
  reg [2:0] state, next_state;

  always @(posedge clk or negedge rst_n)
    if (!rst_n) state <= `H_IDLE;
    else        state <= next_state;

  always @(*) begin
    next_state = state;
    case (state)
      `H_IDLE: if (go) next_state = `H_REQ;
      `H_REQ:  if (ack) next_state = `H_ACK;
      `H_ACK:  if (!ack) next_state = `H_IDLE;
      default: next_state = `H_IDLE;
    endcase
  end

  assign req = (state == `H_REQ);
endmodule
)";

// The same machine with its codes as localparams after `anchor`.
std::string localparam_form(const std::string& text, const std::string& prefix,
                            const std::string& anchor, const std::string& codes) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at + 1);
    if (line.rfind("`define ", 0) != 0) out += line;
    at = end + 1;
  }
  out = replaced_all(out, "`" + prefix, prefix);
  const std::size_t place = out.find(anchor);
  EXPECT_NE(place, std::string::npos);
  return out.insert(place + anchor.size(), "\n  localparam " + codes + ";");
}

std::vector<std::string> machine_in_full(const std::string& text, Language language);

// The machine in full with its states by name only (a macro state stands at its first case
// choice, a localparam one at its declaration), backticks dropped, and no preprocessing
// warning.
std::vector<std::string> compared(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : machine_in_full(text, Language::sv)) {
    if (line == "diagnostic PREPROCESS_PENDING") continue;
    out.push_back(replaced_all(line, "`", ""));
  }
  const Analysis a = analyze(text, Language::sv);
  for (const json::Value& view : a.result.find("views")->as_array()) {
    if (text_of(view, "kind") != "fsm" || out.size() < 2) continue;
    out[1] = "states";
    for (const json::Value& node : view.find("nodes")->as_array())
      out[1] += " " + replaced_all(text_of(node, "id"), "`", "");
  }
  return out;
}

std::vector<std::string> machine_in_full(const std::string& text, Language language) {
  std::vector<std::string> lines = machines(text, language);
  const Analysis a = analyze(text, language);
  for (const json::Value& view : a.result.find("views")->as_array()) {
    if (text_of(view, "kind") != "fsm") continue;
    const json::Value& fsm = *view.find("fsm");
    for (const json::Value& control : fsm.find("controls")->as_array()) {
      const json::Value* target = control.find("target");
      lines.push_back("control " + text_of(control, "kind") + " [" + text_of(control, "label") +
                      "] to " + (target && target->is_string() ? target->as_string() : "-"));
    }
    for (const json::Value& action : fsm.find("actions")->as_array())
      lines.push_back("action " + text_of(action, "target") + " := " +
                      text_of(action, "value") + " in " + text_of(action, "state"));
  }
  for (const json::Value& d : a.result.find("syntax")->find("diagnostics")->as_array())
    lines.push_back("diagnostic " + text_of(d, "code"));
  return lines;
}

// One machine, called incomplete, and no error-level diagnostic: codes the engine cannot read
// for certain leave the machine open, never the text in error.
void expect_one_incomplete_machine(const std::string& text) {
  const Analysis a = analyze(text, Language::sv);
  std::size_t machines = 0;
  for (const json::Value& view : a.result.find("views")->as_array()) {
    if (text_of(view, "kind") != "fsm") continue;
    ++machines;
    EXPECT_FALSE(view.find("complete")->as_bool());
  }
  EXPECT_EQ(machines, 1u);
  for (const json::Value& d : a.result.find("syntax")->find("diagnostics")->as_array())
    EXPECT_NE(text_of(d, "severity"), "error") << text_of(d, "message");
}

TEST(MacroCodes, MachineIsItsLocalparamForm) {
  const std::string shifter_codes =
      "[1:0] S_IDLE = 2'd0, S_LOAD = 2'd1, S_SHIFT = 2'd2, S_DONE = 2'd3";
  const std::string handshake_codes = "[2:0] H_IDLE = 3'b001, H_REQ = 3'b010, H_ACK = 3'b100";
  // Codes defined inside the module, before the machine, read the same.
  const std::string inner =
      replaced_all(replaced_all(kShifter, "`define S_IDLE 2'd0\n`define S_LOAD 2'd1\n", ""),
                   "  reg [2:0] count;\n", "  reg [2:0] count;\n`define S_IDLE 2'd0\n"
                                           "`define S_LOAD (`S_IDLE + 2'd1)\n");
  const struct {
    const char* name;
    std::string text;
    std::string localparams;
  } cases[] = {
      {"one process", kShifter, localparam_form(kShifter, "S_", "reg [2:0] count;", shifter_codes)},
      {"two processes", kHandshake,
       localparam_form(kHandshake, "H_", "reg [2:0] state, next_state;", handshake_codes)},
      {"defined in the module", inner,
       localparam_form(kShifter, "S_", "reg [2:0] count;", shifter_codes)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> expected = compared(c.localparams);
    ASSERT_GE(expected.size(), 3u);
    EXPECT_EQ(expected[0].find("incomplete"), std::string::npos);
    EXPECT_EQ(compared(c.text), expected);
  }
  // The states keep the names the code uses, and the reset enters the machine (before, with
  // no codes read, it was taken for an enable).
  const std::vector<std::string> lines = machine_in_full(kShifter, Language::sv);
  EXPECT_EQ(lines[1].substr(0, 42), "states `S_DONE@`S_DONE `S_IDLE@`S_IDLE `S_");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "control entry [rst] to `S_IDLE"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "transition:r0:11 `S_SHIFT->`S_DONE [!(rst) ∧ count == 3'd7] (count == 3'd7)"),
            lines.end());
}

// Macros that cannot be read as constants there leave the machine incomplete, and valid code
// gets no error for them.
TEST(MacroCodes, UnreadMacrosLeaveTheMachineIncomplete) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"not defined in the file", replaced_all(kShifter, "`define S_LOAD 2'd1\n", "")},
      {"defined under a condition",
       replaced_all(kShifter, "`define S_LOAD 2'd1\n", "`ifdef WIDE\n`define S_LOAD 2'd1\n`endif\n")},
      {"defined again otherwise",
       replaced_all(kShifter, "`define S_LOAD 2'd1\n", "`define S_LOAD 2'd1\n`define S_LOAD 2'd2\n")},
      {"undefined again",
       replaced_all(kShifter, "`define S_DONE 2'd3\n", "`define S_DONE 2'd3\n`undef S_LOAD\n")},
      {"defined after the module", replaced_all(kShifter, "`define S_LOAD 2'd1\n", "") +
                                       "`define S_LOAD 2'd1\n"},
      {"taking arguments", replaced_all(replaced_all(kShifter, "`define S_LOAD 2'd1",
                                                     "`define S_LOAD(x) (x)"),
                                        "state <= `S_LOAD;", "state <= `S_LOAD(2'd1);")},
      {"after an include", "`include \"codes.vh\"\n" + kShifter},
      {"continued over lines",
       replaced_all(kShifter, "`define S_LOAD 2'd1", "`define S_LOAD \\\n  2'd1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_one_incomplete_machine(c.text);
  }
}

// Localparam codes written as calls of a macro taking arguments (one-hot codes from a bit
// index) read as the same codes written out; a call that cannot be expanded for certain
// leaves the machine incomplete, with no error.
TEST(MacroCodes, LocalparamsFromMacrosTakingArguments) {
  const std::string anchor = "reg [2:0] state, next_state;";
  const std::string written = localparam_form(kHandshake, "H_", anchor,
                                              "[2:0] H_IDLE = 3'b001, H_REQ = 3'b010, "
                                              "H_ACK = 3'b100");
  // The handshake with `definitions` in place of its `define lines and `codes` as its
  // localparams.
  const auto called = [&](const std::string& definitions, const std::string& codes) {
    return definitions + localparam_form(kHandshake, "H_", anchor, codes);
  };
  const std::string bit = "`define H_BIT(i) (3'b001 << (i))\n";
  const std::string bits = "[2:0] H_IDLE = `H_BIT(0), H_REQ = `H_BIT(1), H_ACK = `H_BIT(2)";
  const struct {
    const char* name;
    std::string text;
    bool read;
  } cases[] = {
      {"one argument", called(bit, bits), true},
      {"two arguments, spaced and nested",
       called("`define H_SUM(a, b) ((a) + (b))\n", "[2:0] H_IDLE = `H_SUM(3'b001, 0), "
              "H_REQ = `H_SUM (3'b001, (3'b001)), H_ACK = `H_SUM(`H_SUM(3'b010, 1), 1)"),
       true},
      {"calling another macro", called(bit + "`define H_NEXT(i) `H_BIT((i) + 1)\n",
                                       "[2:0] H_IDLE = `H_BIT(0), H_REQ = `H_NEXT(0), "
                                       "H_ACK = `H_NEXT(1)"),
       true},
      {"a formal's name inside a literal", called("`define H_B(b) (3'b001 << b)\n",
                                                  "[2:0] H_IDLE = `H_B(0), H_REQ = `H_B(1), "
                                                  "H_ACK = `H_B(2)"),
       true},
      {"one actual too many", called(bit, replaced_all(bits, "`H_BIT(2)", "`H_BIT(2, 1)")),
       false},
      {"token pasting", called("`define H_CODE(n) 3'd``n\n",
                               "[2:0] H_IDLE = `H_CODE(1), H_REQ = `H_CODE(2), "
                               "H_ACK = `H_CODE(4)"),
       false},
      {"defined under a condition", called("`ifdef ONE_HOT\n" + bit + "`endif\n", bits), false},
      {"undefined again", called(bit + "`undef H_BIT\n", bits), false},
      {"defined again otherwise", called(bit + "`define H_BIT(i) (3'b100 >> (i))\n", bits),
       false},
      {"also defined without arguments", called(bit + "`define H_BIT 3'b001\n", bits), false},
  };
  const std::vector<std::string> expected = compared(written);
  ASSERT_GE(expected.size(), 3u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.read) {
      EXPECT_EQ(compared(c.text), expected);
      continue;
    }
    expect_one_incomplete_machine(c.text);
  }
}

// A formal used several times, the macro called within its own actuals: the text grows
// exponentially with the nesting (a few hundred bytes would take gigabytes), so past the size
// of any real constant it is not expanded.
TEST(MacroCodes, CallsGrowingPastAnyConstantAreNotExpanded) {
  const std::map<std::string, std::string> macros = {{"`M(", "i) ((i) + (i) - (i) + (i) - (i))"}};
  std::string call = "3'b001";
  const auto nest = [&](int times) {
    for (int i = 0; i < times; ++i) call = "`M(" + call + ")";
  };
  nest(3);
  const std::optional<std::string> small = fsm::encoding::expand_macro_calls(call, macros);
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(std::count(small->begin(), small->end(), 'b'), 125);
  nest(4);
  EXPECT_FALSE(fsm::encoding::expand_macro_calls(call, macros).has_value());
}

// Case choices and assigned values that call a macro (`ST(1): state <= `ST(2);) read as the
// machine written with one object-like macro per code, the states named by their calls; a
// call that cannot be expanded for certain leaves the machine incomplete, with no error.
TEST(MacroCodes, CaseChoicesCallingMacros) {
  // The machine with its `define lines replaced by `definition` and each code's macro by a
  // call of it (`S_LOAD -> `S_AT(1)); and the lines of a machine read so with its calls
  // named as the codes' macros again.
  const auto calling = [](const std::string& text, const std::string& definition,
                          const std::vector<std::pair<std::string, std::string>>& calls) {
    std::string out = definition;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at + 1);
      if (line.rfind("`define ", 0) != 0) out += line;
      at = end + 1;
    }
    for (const auto& [use, call] : calls) out = replaced_all(out, use, call);
    return out;
  };
  // States stand by their key, the call's blanks left out; they are listed by name.
  const auto named_back = [](std::vector<std::string> lines,
                             const std::vector<std::pair<std::string, std::string>>& calls) {
    for (std::string& line : lines)
      for (const auto& [use, call] : calls) {
        line = replaced_all(line, call.substr(1), use.substr(1));
        line = replaced_all(line, replaced_all(call.substr(1), " ", ""), use.substr(1));
      }
    if (lines.size() > 1 && lines[1].rfind("states ", 0) == 0) {
      std::vector<std::string> names;
      std::size_t at = 7;
      for (std::size_t space; (space = lines[1].find(' ', at)) != std::string::npos; at = space + 1)
        names.push_back(lines[1].substr(at, space - at));
      names.push_back(lines[1].substr(at));
      std::sort(names.begin(), names.end());
      lines[1] = "states";
      for (const std::string& name : names) lines[1] += " " + name;
    }
    return lines;
  };
  const std::vector<std::pair<std::string, std::string>> shifter = {
      {"`S_IDLE", "`S_AT(0)"}, {"`S_LOAD", "`S_AT(1)"}, {"`S_SHIFT", "`S_AT(2)"},
      {"`S_DONE", "`S_AT(3)"}};
  const std::vector<std::pair<std::string, std::string>> handshake = {
      {"`H_IDLE", "`H_BIT(0)"}, {"`H_REQ", "`H_BIT(1)"}, {"`H_ACK", "`H_BIT(2)"}};
  const std::string at = "`define S_AT(n) (2'd0 + (n))\n";
  const std::string bit = "`define H_BIT(i) (3'b001 << (i))\n";
  const struct {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> calls;
    std::string same_as;  // empty: not read
  } cases[] = {
      {"one process", calling(kShifter, at, shifter), shifter, kShifter},
      {"two processes, one-hot", calling(kHandshake, bit, handshake), handshake, kHandshake},
      {"spaced calls", calling(kHandshake, bit, {{"`H_IDLE", "`H_BIT (0)"},
                                                 {"`H_REQ", "`H_BIT( 1 )"},
                                                 {"`H_ACK", "`H_BIT(2)"}}),
       {{"`H_IDLE", "`H_BIT (0)"}, {"`H_REQ", "`H_BIT( 1 )"}, {"`H_ACK", "`H_BIT(2)"}},
       kHandshake},
      {"one actual too many",
       calling(kShifter, at, {{"`S_IDLE", "`S_AT(0)"}, {"`S_LOAD", "`S_AT(1, 0)"},
                              {"`S_SHIFT", "`S_AT(2)"}, {"`S_DONE", "`S_AT(3)"}}),
       shifter, ""},
      {"defined under a condition",
       calling(kShifter, "`ifdef SLOW\n" + at + "`endif\n", shifter), shifter, ""},
      {"token pasting", calling(kShifter, "`define S_AT(n) 2'd``n\n", shifter), shifter, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.same_as.empty()) {
      expect_one_incomplete_machine(c.text);
      continue;
    }
    const std::vector<std::string> expected = compared(c.same_as);
    ASSERT_GE(expected.size(), 3u);
    EXPECT_EQ(named_back(compared(c.text), c.calls), expected);
  }
}

// The machines of a document as `edges_of` gives them, with their controls, and any
// error-level diagnostic.
std::vector<std::string> machine_of(Workspace& workspace, const std::string& document) {
  std::vector<std::string> lines = edges_of(workspace, document);
  const auto reply =
      json::parse(workspace.dispatch(R"({"op":"analyze","document":")" + document + "\"}"));
  const json::Value& result = *reply.value().find("result");
  for (const json::Value& view : result.find("views")->as_array()) {
    if (text_of(view, "kind") != "fsm") continue;
    for (const json::Value& control : view.find("fsm")->find("controls")->as_array())
      lines.push_back("control " + text_of(control, "kind") + " [" + text_of(control, "label") +
                      "] to " + text_of(control, "target"));
  }
  for (const json::Value& d : result.find("syntax")->find("diagnostics")->as_array())
    if (text_of(d, "severity") == "error") lines.push_back("error " + text_of(d, "message"));
  return lines;
}

// The shifter with its `define lines moved into a header (with what the header writes before
// and after them) and an `include of `include` in their place.
struct Split {
  std::string header;
  std::string unit;
};
Split split_shifter(const std::string& include, const std::string& before_defines = "",
                    const std::string& after_defines = "") {
  // The `define lines stand before the module.
  const std::size_t module = kShifter.find("module shifter");
  return {before_defines + kShifter.substr(0, module) + after_defines,
          "`include \"" + include + "\"\n\n" + kShifter.substr(module)};
}

// Codes from an included project file read as the same codes written in the file; whatever
// leaves the header's text uncertain leaves the machine incomplete, with no error.
TEST(MacroCodes, CodesFromAnIncludedHeader) {
  const std::vector<std::string> whole = [] {
    Workspace workspace;
    workspace.dispatch(hdl_test::open_request(kShifter, Language::sv, "shifter.v"));
    return machine_of(workspace, "shifter.v");
  }();
  ASSERT_GE(whole.size(), 2u);
  ASSERT_EQ(whole[0], "complete");
  const std::string guard_open = "`ifndef SHIFTER_CODES_VH\n`define SHIFTER_CODES_VH\n";
  const std::string guard_close = "\n`endif // SHIFTER_CODES_VH\n";
  const std::string unit_part = kShifter.substr(kShifter.find("module shifter"));
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> documents;  // name, text; the unit last
    bool read;
  } cases[] = {
      {"header of that name",
       {{"shifter_codes.vh", split_shifter("shifter_codes.vh").header},
        {"shifter.v", split_shifter("shifter_codes.vh").unit}},
       true},
      {"header in a folder, with an include guard",
       {{"rtl/include/shifter_codes.vh",
         split_shifter("", guard_open, guard_close).header},
        {"rtl/shifter.v", split_shifter("shifter_codes.vh").unit}},
       true},
      {"include guard in the file itself",
       {{"shifter.v", split_shifter("", guard_open, guard_close).header + unit_part}},
       true},
      {"no such file", {{"shifter.v", split_shifter("shifter_codes.vh").unit}}, false},
      {"two files of that name",
       {{"a/shifter_codes.vh", split_shifter("").header},
        {"b/shifter_codes.vh", split_shifter("").header},
        {"shifter.v", split_shifter("shifter_codes.vh").unit}},
       false},
      {"a name that only ends alike",
       {{"my_shifter_codes.vh", split_shifter("").header},
        {"shifter.v", split_shifter("shifter_codes.vh").unit}},
       false},
      {"header including another file",
       {{"shifter_codes.vh", split_shifter("", "`include \"widths.vh\"\n").header},
        {"shifter.v", split_shifter("shifter_codes.vh").unit}},
       false},
      {"header including a project header",
       {{"shifter_states.vh", split_shifter("", guard_open, guard_close).header},
        {"shifter_codes.vh", "`ifndef CODES_VH\n`define CODES_VH\n`include \"shifter_states.vh\"\n"
                             "`endif\n"},
        {"shifter.v", split_shifter("shifter_codes.vh").unit}},
       true},
      {"headers including each other",
       {{"a.vh", "`include \"shifter_codes.vh\"\n"},
        {"shifter_codes.vh", "`include \"a.vh\"\n" + split_shifter("").header},
        {"shifter.v", split_shifter("shifter_codes.vh").unit}},
       false},
      {"header including a header that gives a code otherwise",
       {{"shifter_states.vh", split_shifter("").header},
        {"shifter_codes.vh", "`define S_LOAD 2'd2\n`include \"shifter_states.vh\"\n"},
        {"shifter.v", split_shifter("shifter_codes.vh").unit}},
       false},
      {"header including a header whose code it undefines",
       {{"shifter_states.vh", split_shifter("").header},
        {"shifter_codes.vh", "`include \"shifter_states.vh\"\n`undef S_LOAD\n"},
        {"shifter.v", split_shifter("shifter_codes.vh").unit}},
       false},
      {"guard with another branch",
       {{"shifter_codes.vh",
         split_shifter("", guard_open, "`else\n`define S_LOAD 2'd2" + guard_close).header},
        {"shifter.v", split_shifter("shifter_codes.vh").unit}},
       false},
      {"include under a condition",
       {{"shifter_codes.vh", split_shifter("").header},
        {"shifter.v", "`ifdef CODES\n`include \"shifter_codes.vh\"\n`endif\n\n" + unit_part}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace workspace;
    for (const auto& [name, text] : c.documents)
      workspace.dispatch(hdl_test::open_request(text, Language::sv, name));
    const std::vector<std::string> lines = machine_of(workspace, c.documents.back().first);
    if (c.read) {
      EXPECT_EQ(lines, whole);
      continue;
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "incomplete");
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("error", 0), std::string::npos) << line;
  }

  // Edits of the header reach the unit that includes it, through its kept views.
  Workspace workspace;
  const Split split = split_shifter("shifter_codes.vh", guard_open, guard_close);
  workspace.dispatch(hdl_test::open_request(split.header, Language::sv, "shifter_codes.vh"));
  workspace.dispatch(hdl_test::open_request(split.unit, Language::sv, "shifter.v"));
  ASSERT_EQ(machine_of(workspace, "shifter.v"), whole);
  const auto edit_header = [&](const std::string& from, const std::string& to) {
    const std::string request =
        R"({"op":"edit","document":"shifter_codes.vh","revision":)" +
        std::to_string(revision_of(workspace, "shifter_codes.vh")) + R"(,"changes":[{"from":)" +
        std::to_string(split.header.find(from)) + R"(,"to":)" +
        std::to_string(split.header.find(from) + from.size()) + R"(,"insert":)" +
        json::to_string(json::Value(to)) + "}]}";
    const auto reply = json::parse(workspace.dispatch(request));
    ASSERT_TRUE(reply.ok() && reply.value().find("ok")->as_bool()) << request;
  };
  edit_header("`define S_LOAD 2'd1\n", std::string(std::string("`define S_LOAD 2'd1\n").size(), ' '));
  EXPECT_EQ(machine_of(workspace, "shifter.v")[0], "incomplete");
  edit_header("`define S_LOAD 2'd1\n", "`define S_LOAD 2'd1\n");
  EXPECT_EQ(machine_of(workspace, "shifter.v"), whole);

  // And edits of a header that header includes, two levels down.
  Workspace nested;
  const std::string inner = split_shifter("").header;
  nested.dispatch(hdl_test::open_request(inner, Language::sv, "shifter_states.vh"));
  nested.dispatch(hdl_test::open_request("`include \"shifter_states.vh\"\n", Language::sv,
                                         "shifter_codes.vh"));
  nested.dispatch(hdl_test::open_request(split.unit, Language::sv, "shifter.v"));
  ASSERT_EQ(machine_of(nested, "shifter.v"), whole);
  const auto edit_inner = [&](const std::string& from, const std::string& to) {
    const std::string request =
        R"({"op":"edit","document":"shifter_states.vh","revision":)" +
        std::to_string(revision_of(nested, "shifter_states.vh")) + R"(,"changes":[{"from":)" +
        std::to_string(inner.find(from)) + R"(,"to":)" +
        std::to_string(inner.find(from) + from.size()) + R"(,"insert":)" +
        json::to_string(json::Value(to)) + "}]}";
    const auto reply = json::parse(nested.dispatch(request));
    ASSERT_TRUE(reply.ok() && reply.value().find("ok")->as_bool()) << request;
  };
  edit_inner("`define S_LOAD 2'd1\n", std::string(std::string("`define S_LOAD 2'd1\n").size(), ' '));
  EXPECT_EQ(machine_of(nested, "shifter.v")[0], "incomplete");
  edit_inner("`define S_LOAD 2'd1\n", "`define S_LOAD 2'd1\n");
  EXPECT_EQ(machine_of(nested, "shifter.v"), whole);
}

// Edits write a state as the code names it (`S_DONE); a new state would need a macro of its
// own and is refused. Every edited text reads as a fresh document does, including a changed
// code outside the module.
TEST(MacroCodes, EditsWriteTheMacroUse) {
  Workspace workspace;
  workspace.dispatch(hdl_test::open_request(kShifter, Language::sv));
  const json::Value moved = fsm_request(workspace, "d", "reconnect", "`S_LOAD", "`S_DONE");
  ASSERT_TRUE(moved.find("ok")->as_bool()) << json::to_string(moved);
  ASSERT_TRUE(hdl_test::apply_prepared(workspace, *moved.find("result")));
  const json::Value created = fsm_request(workspace, "d", "create", "`S_IDLE", "`S_DONE");
  ASSERT_TRUE(created.find("ok")->as_bool()) << json::to_string(created);
  ASSERT_TRUE(hdl_test::apply_prepared(workspace, *created.find("result")));
  const auto source = json::parse(workspace.dispatch(R"({"op":"source","document":"d"})"));
  const std::string text = text_of(*source.value().find("result"), "text");
  EXPECT_NE(text.find("count <= 3'd0;\n          state <= `S_DONE;"), std::string::npos) << text;
  EXPECT_NE(text.find("`S_IDLE: begin\n          state <= `S_DONE;"), std::string::npos) << text;
  const std::vector<std::string> edges = edges_of(workspace, "d");
  EXPECT_EQ(edges, (std::vector<std::string>{"complete", "`S_IDLE->`S_DONE", "`S_IDLE->`S_LOAD",
                                             "`S_LOAD->`S_DONE", "`S_SHIFT->`S_DONE",
                                             "`S_DONE->`S_IDLE"}));
  const json::Value state = state_request(workspace, "d", "S_WAIT", "s-wait");
  EXPECT_EQ(text_of(state, "error"),
            "This state machine's codes are macros. Add a state with its `define in HDL.");

  Document document = Document::create(kShifter, Language::sv);
  ASSERT_TRUE(document.finish().ok());
  hdl_test::edit_as_fresh(document, "`define S_DONE 2'd3", "`define S_DONE 2'd2");
  hdl_test::edit_as_fresh(document, "`define S_DONE 2'd2", "`define S_DONE 2'd3");
  hdl_test::edit_as_fresh(document, "state <= `S_SHIFT;", "state <= `S_DONE;");
}

}  // namespace
}  // namespace hdl_engine
