// Real cores the engine reads whole: subprograms inside a module, one-hot machines written
// as a case over a constant one, struct and record registers reset as a whole, regions named
// after bit selects, and machines whose states come from a package that is not open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tests/fsm_view_lines.hpp"

namespace hdl_engine {
namespace {

using namespace fsm_lines;
using lexer::Language;

// Each view as "kind id" with " incomplete" when it is not whole, then every diagnostic as
// "severity CODE: message".
std::vector<std::string> views_and_diagnostics(const std::string& text, Language language) {
  const Analysis a = analyze(text, language);
  std::vector<std::string> lines;
  for (const json::Value& view : a.result.find("views")->as_array())
    lines.push_back(text_of(view, "kind") + " " + named(a, text_of(view, "id")) +
                    (view.find("complete")->as_bool() ? "" : " incomplete"));
  for (const json::Value& d : a.result.find("syntax")->find("diagnostics")->as_array())
    lines.push_back(text_of(d, "severity") + " " + text_of(d, "code") + ": " +
                    text_of(d, "message"));
  return lines;
}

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
  const std::string open = kCrcUnit.substr(0, kCrcUnit.find("  endtask"));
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

}  // namespace
}  // namespace hdl_engine
