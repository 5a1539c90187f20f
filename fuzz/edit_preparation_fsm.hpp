// The "fsm" row of the edit-preparation fuzz target: random state-machine edits against a few
// machines of both languages with transition metadata (or the input's own text).
// Bytes 1-5: the action (byte 1 modulo 6: "create", "reconnect", "state", "interrupt", "CREATE"
// or the first text segment; the rest of it: name, identity and position of a new object), the source and destination (bytes 2-3: a node of the view, empty, or
// the second segment), the edge (byte 4: 0xFF none, else one of the view's edges or a raw
// span, bit 7 nudging it) and the view (byte 5: which view, machines first; bit 7 nudges its
// span, bit 6 takes another state variable). Every answer is edits or one sentence; edits lie
// inside the text on character boundaries, ascending and apart; the workspace is as it was.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/value.hpp"
#include "engine/workspace/workspace.hpp"

namespace hdl_fuzz {

struct FsmFixture {
  const char* name;
  const char* text;
  hdl_engine::lexer::Language language;
};

inline const FsmFixture kFsmFixtures[] = {
    {"fsm.sv",
     "module m(input logic clk, rst_n, go, output logic busy);\n"
     "  typedef enum logic [1:0] {IDLE, RUN, DONE, WAIT} st_t;\n"
     "  st_t state;\n"
     "  always_ff @(posedge clk or negedge rst_n)\n"
     "    if (!rst_n) state <= IDLE;\n"
     "    else case (state)\n"
     "      IDLE: if (go) state <= RUN; //&id=t_go\n"
     "      RUN: begin\n"
     "/* @vorlen.begin {\"id\":\"t_run\",\"target\":\"transition\",\"version\":1,\"views\":{}} */\n"
     "        state <= DONE;\n"
     "/* @vorlen.end t_run */\n"
     "      end\n"
     "      DONE, WAIT: state <= IDLE; // back\n"
     "    endcase\n"
     "endmodule\n"
     "/* @vorlen.data\n"
     "t_go = transition(_,_,_,_,{\"label\":{\"x\":1,\"y\":2}})\n"
     "*/\n",
     hdl_engine::lexer::Language::sv},
    {"fsm.vhd",
     "entity m is port (clk, go : in bit); end m;\n"
     "architecture rtl of m is\n"
     "  type st is (Idle, Run, Done);\n"
     "  signal state : st;\n"
     "begin\n"
     "  process (clk) begin\n"
     "    if rising_edge(clk) then\n"
     "      case state is\n"
     "        when Idle => if go = '1' then state <= Run; end if; --&id=t_go\n"
     "        when Run =>\n"
     "-- @vorlen.begin {\"id\":\"t_run\",\"target\":\"transition\",\"version\":1,\"views\":{}}\n"
     "          state <= Done;\n"
     "-- @vorlen.end t_run\n"
     "        when Done => state <= Idle; -- back\n"
     "      end case;\n"
     "    end if;\n"
     "  end process;\n"
     "end rtl;\n"
     "-- @vorlen.data\n"
     "-- t_go = transition(_,_,_,_,{\"label\":{\"x\":1,\"y\":2}})\n"
     "-- @vorlen.enddata\n",
     hdl_engine::lexer::Language::vhdl},
    {"fsm_crlf.sv",
     "module c(input logic clk, a);\r\n"
     "  typedef enum {S0, S1, S2} s_t;\r\n"
     "  s_t s, n;\r\n"
     "  always_ff @(posedge clk) s <= n;\r\n"
     "  always_comb begin\r\n"
     "    n = s;\r\n"
     "    case (s)\r\n"
     "      S0: if (a) n = S1; /* \xC3\xA9 */\r\n"
     "      S1: n = S2;\r\n"
     "      S2: begin n = S0; end\r\n"
     "    endcase\r\n"
     "  end\r\n"
     "endmodule\r\n",
     hdl_engine::lexer::Language::sv},
    {"fsm_irq.sv",
     "module q(input logic clk, input logic /* @vorlen.begin {\"id\":\"i1\",\"interrupt\":"
     "{\"machine\":\"state\"},\"target\":\"signal\",\"version\":1,\"views\":{}} */ irq "
     "/* @vorlen.end i1 */, output logic busy);\n"
     "  typedef enum logic [1:0] {IDLE, RUN, ISR} st_t;\n"
     "  st_t state;\n"
     "  always_ff @(posedge clk) begin\n"
     "    case (state)\n"
     "      IDLE: state <= RUN;\n"
     "      RUN: begin busy <= 1; state <= IDLE; end\n"
     "      ISR: state <= IDLE;\n"
     "    endcase\n"
     "    if (irq) state <= ISR;\n"
     "  end\n"
     "endmodule\n",
     hdl_engine::lexer::Language::sv},
};

inline void fsm_require(bool condition) {
  if (!condition) std::abort();
}

inline bool on_boundary(const std::string& text, std::uint64_t at) {
  return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// `selected` names an open document: the input's own text, or empty for a fixture of byte 0.
inline void fsm_case(hdl_engine::Workspace& workspace, std::string selected, const std::uint8_t* data,
                     bool stale, const std::vector<std::string>& parts) {
  using namespace hdl_engine;
  if (selected.empty()) {
    const FsmFixture& fixture = kFsmFixtures[data[0] >> 1 & 3];
    Request open;
    open.op = "open";
    open.document = selected = fixture.name;
    open.text = fixture.text;
    open.language = fixture.language;
    fsm_require(workspace.request(std::move(open)).ok());
  }
  Request analyze;
  analyze.op = "analyze";
  analyze.document = selected;
  fsm_require(workspace.request(std::move(analyze)).ok());
  const Document& document = workspace.documents().at(selected);
  const std::string text = document.graph().text();
  const std::uint64_t revision = document.revision();
  // The machines first, so that small picks find one.
  std::vector<const model::Graphic*> views;
  for (const model::Graphic& view : document.views())
    if (view.fsm) views.push_back(&view);
  for (const model::Graphic& view : document.views())
    if (!view.fsm) views.push_back(&view);

  const auto segment = [&](std::size_t i) { return i < parts.size() ? parts[i] : std::string(); };
  fsm::edit::Edit edit;
  const char* const actions[] = {"create", "reconnect", "state", "interrupt", "CREATE"};
  edit.action = data[1] % 6 < 5 ? actions[data[1] % 6] : segment(0);
  // The rest of byte 1 gives a new state's or interrupt's name, identity and position.
  const unsigned extra = data[1] / 6;
  if (extra % 3 == 1) edit.name = "N" + std::to_string(data[2]);
  if (extra % 3 == 2) edit.name = segment(2);
  if (extra / 3 % 2) edit.id = data[3] % 2 ? segment(3) : "new_" + std::to_string(data[3]);
  const double coordinates[] = {0, double(data[2]) + 0.25, std::nan(""), HUGE_VAL};
  if (extra / 6 % 4) edit.position = std::pair{coordinates[extra / 6 % 4], double(data[3])};
  const model::Graphic* view = nullptr;
  if (!views.empty()) view = views[(data[5] & 63) % views.size()];
  if (view) {
    edit.graphic_span = view->span;
    if (data[5] & 128) edit.graphic_span.end += 1;
    edit.state = view->fsm && !(data[5] & 64) ? view->fsm->state : segment(1);
    const auto node = [&](std::uint8_t pick) {
      if (pick < view->nodes.size()) return view->nodes[pick].id.str();
      return pick % 2 ? segment(1) : std::string();
    };
    edit.from = node(data[2]);
    edit.to = node(data[3]);
    if (data[4] != 0xFF) {
      const std::uint8_t pick = data[4] & 127;
      source::Span span = pick < view->edges.size()
                              ? view->edges[pick].span
                              : source::Span{std::uint64_t{pick} * 5, std::uint64_t{pick} * 5 + 7};
      if (data[4] & 128) span.end += 1;
      edit.edge_span = span;
    }
  } else {
    edit.graphic_span = {data[2], data[3]};
    edit.state = segment(1);
  }

  Request request;
  request.op = "fsm";
  request.document = selected;
  request.revision = stale ? revision + 1 : revision;
  request.fsm = edit;
  auto answer = workspace.request(std::move(request));
  const Document& after = workspace.documents().at(selected);
  fsm_require(after.revision() == revision && after.graph().text() == text);
  if (!answer.ok()) {
    fsm_require(!answer.error().empty());
    return;
  }
  fsm_require(!stale && answer.value().find("revision")->as_u64() == revision);
  std::uint64_t last = 0;
  for (const json::Value& prepared : answer.value().find("edits")->as_array()) {
    const json::Value& span = *prepared.find("span");
    const std::uint64_t start = span.find("start")->as_u64();
    const std::uint64_t end = span.find("end")->as_u64();
    fsm_require(last <= start && start <= end && end <= text.size());
    fsm_require(on_boundary(text, start) && on_boundary(text, end));
    last = end;
  }
}

}  // namespace hdl_fuzz
