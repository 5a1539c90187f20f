// Shared by the layout import tests: a small state machine in HDL derived to completion, a
// hand-written drawing inspected, and a request that places it in the world.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/designer/drawing_report.hpp"
#include "app/designer/layout/attach.hpp"
#include "app/designer/layout/request.hpp"
#include "engine/document/document.hpp"
#include "engine/presentation/compose/composition.hpp"

namespace hdl_app::designer::layout::testing {

// IDLE counts and leaves for RUN on start, setting busy on the way; RUN clears busy and
// returns at once.
inline constexpr const char* kMachine =
    "module m(input logic clk, start, output logic busy, output logic [7:0] count);\n"
    "  typedef enum logic [1:0] {IDLE, RUN} st_t;\n"
    "  st_t state;\n"
    "  always_ff @(posedge clk)\n"
    "    case (state)\n"
    "      IDLE: begin count <= count + 1; if (start) begin state <= RUN; busy <= 1; end end\n"
    "      RUN: begin state <= IDLE; busy <= 0; end\n"
    "    endcase\n"
    "endmodule\n";

// IDLE leaves for RUN on start, RUN returns on stop: every transition has a condition.
inline constexpr const char* kStartStop =
    "module m(input logic clk, start, stop);\n"
    "  typedef enum logic [1:0] {IDLE, RUN} st_t;\n"
    "  st_t state;\n"
    "  always_ff @(posedge clk)\n"
    "    case (state)\n"
    "      IDLE: if (start) state <= RUN;\n"
    "      RUN: if (stop) state <= IDLE;\n"
    "    endcase\n"
    "endmodule\n";

// A controller as HDL Designer generates VHDL from its drawing: priority chains and a wait
// state give several transitions between the same two states, the else branches and the
// unconditional return transitions of their own.
inline const std::string kGeneratedVhdl = R"(-- VHDL Entity traffic.ctl.symbol
--
-- Created:
--          by - student.lab (pc12)
--
LIBRARY ieee;
USE ieee.std_logic_1164.all;

ENTITY ctl IS
   PORT(
      clk   : IN     std_logic;
      rst   : IN     std_logic;
      go    : IN     std_logic;
      stop  : IN     std_logic;
      err   : IN     std_logic;
      done  : IN     std_logic;
      abort : IN     std_logic;
      busy  : OUT    std_logic
   );
END ctl ;

ARCHITECTURE fsm OF ctl IS
   TYPE STATE_TYPE IS (
      s_idle,
      s_run,
      s_wait,
      s_fault
   );
   SIGNAL current_state : STATE_TYPE;
   SIGNAL next_state : STATE_TYPE;
BEGIN
   clocked_proc : PROCESS (clk, rst)
   BEGIN
      IF (rst = '1') THEN
         current_state <= s_idle;
      ELSIF (clk'EVENT AND clk = '1') THEN
         current_state <= next_state;
      END IF;
   END PROCESS clocked_proc;

   nextstate_proc : PROCESS (current_state, go, stop, err, done, abort)
   BEGIN
      CASE current_state IS
      WHEN s_idle =>
         IF (go = '1') THEN
            next_state <= s_run;
         ELSE
            next_state <= s_idle;
         END IF;
      WHEN s_run =>
         IF (stop = '1') THEN
            next_state <= s_idle;
         ELSIF (err = '1') THEN
            next_state <= s_idle;
         ELSE
            next_state <= s_wait;
         END IF;
      WHEN s_wait =>
         IF (done = '1') THEN
            next_state <= s_fault;
         ELSIF (abort = '1') THEN
            next_state <= s_fault;
         ELSE
            next_state <= s_wait;
         END IF;
      WHEN s_fault =>
         next_state <= s_idle;
      WHEN OTHERS =>
         next_state <= s_idle;
      END CASE;
   END PROCESS nextstate_proc;

   output_proc : PROCESS (current_state)
   BEGIN
      busy <= '0';
      CASE current_state IS
      WHEN s_run =>
         busy <= '1';
      WHEN OTHERS =>
         NULL;
      END CASE;
   END PROCESS output_proc;
END fsm;
)";

// A state record of a drawing with its uid and name.
inline std::string state(const std::string& uid, const std::string& name) {
  return "(State uid \"" + uid + "\" name (Text st \"" + name + "\"))";
}

// The root diagram "root" (held by a design record named "ctl") with IDLE and a composite state
// "busy" whose child diagram "kid" holds RUN.
inline const std::string kComposite =
    "*9 (Design uid \"d\" name (Text st \"ctl\") topDiagram &2)\n"
    "*2 (StateDiagram uid \"root\" children [" + state("s1", "IDLE") +
    " (CompositeState uid \"c1\" name (Text st \"busy\") childDiagram &5)])\n"
    "*5 (StateDiagram uid \"kid\" children [" + state("s2", "RUN") + "])";

class Hdl {
 public:
  explicit Hdl(std::string text, hdl_engine::lexer::Language language = hdl_engine::lexer::Language::sv)
      : text_(std::move(text)), document_(hdl_engine::Document::create(text_, language)) {
    const auto finished = document_.finish();
    EXPECT_TRUE(finished.ok()) << (finished.ok() ? "" : finished.error());
  }
  Hdl(const Hdl&) = delete;
  Hdl& operator=(const Hdl&) = delete;

  const std::string& text() const { return text_; }
  ModuleFacts facts() const { return ModuleFacts::of(document_); }
  const std::vector<hdl_engine::model::Graphic>& views() const { return document_.views(); }
  const hdl_engine::model::Graphic& fsm() const {
    for (const auto& view : document_.views())
      if (view.kind == "fsm" && view.fsm) return view;
    ADD_FAILURE() << "no state machine";
    return document_.views().front();
  }
  const hdl_engine::model::ViewNode& node(std::string_view label) const {
    for (const auto& n : fsm().nodes)
      if (n.label == label) return n;
    ADD_FAILURE() << "no state " << label;
    return fsm().nodes.front();
  }
  const hdl_engine::model::Edge& edge(std::string_view label) const {
    for (const auto& e : fsm().edges)
      if (e.label == label) return e;
    ADD_FAILURE() << "no transition " << label;
    return fsm().edges.front();
  }
  // The text with the edits applied.
  std::string applied(const std::vector<hdl_engine::presentation::SourceEdit>& edits) const {
    hdl_engine::presentation::compose::Composition composition(text_);
    const auto failed = composition.apply(edits);
    EXPECT_FALSE(failed) << *failed;
    return composition.text();
  }

 private:
  std::string text_;
  hdl_engine::Document document_;
};

class Drawing {
 public:
  // A drawing whose model record holds `model`.
  explicit Drawing(const std::string& model) {
    auto parsed = NativeDocument::parse("DocumentHdrVersion \"5.1\"\nmodel (StateMachine\n" + model + "\n)\n");
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error());
    if (!parsed) return;
    document_.emplace(std::move(parsed).value());
    auto inspected = inspect(*document_);
    EXPECT_TRUE(inspected.ok()) << (inspected.ok() ? "" : inspected.error());
    if (inspected) inspection_ = std::move(inspected).value();
  }

  const NativeDocument& document() const { return *document_; }
  const DocumentInspection& inspection() const { return inspection_; }
  std::uint64_t index(std::string_view uid) const {
    for (std::size_t i = 0; i < inspection_.elements.size(); ++i)
      if (inspection_.elements[i].uid == uid) return i;
    ADD_FAILURE() << "no element " << uid;
    return 0;
  }
  const NativeElement& element(std::string_view uid) const { return inspection_.elements.at(index(uid)); }

 private:
  std::optional<NativeDocument> document_;
  DocumentInspection inspection_;
};

inline Request request(double scale = 1, std::pair<double, double> origin = {10, 20}, std::string uid = "ab") {
  Request r;
  r.path = "p.hdp";
  r.library = "lib";
  r.design_path = "hds/m/fsm.sm";
  r.machine_uid = std::move(uid);
  r.world_scale = scale;
  r.world_origin = origin;
  return r;
}

}  // namespace hdl_app::designer::layout::testing
