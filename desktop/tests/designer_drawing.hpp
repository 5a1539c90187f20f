// The drawing the desktop's Designer import tests share: the two-state machine "sm" of m.sv
// (app/tests' kStartStop) with both routes drawn, in the Designer's own units (a state 4000
// across), as the Designer writes its state diagrams.
#pragma once

#include <string>

namespace hdl_vorlen_desktop::testing {

inline const std::string kStartStopBody =
    "*90 (Design name (Text st \"control\") topDiagram &91)\n*91 (StateDiagram uid \"sm\" children [\n"
    "  *1 (State uid \"idle\" name (Text st \"IDLE\") shape (Circle xt \"15000,10000,19000,14000\"))\n"
    "  *2 (State uid \"run\" name (Text st \"RUN\") shape (Circle xt \"29000,10000,33000,14000\"))\n"
    "  *3 (Transition uid \"go\" start &1 end &2 cond (Text st \"start\") shape (Spline pts "
    "[\"19000,12000\" \"24000,11000\" \"29000,12000\"]))\n"
    "  *4 (Transition uid \"back\" start &2 end &1 cond (Text st \"stop\") shape (Spline pts "
    "[\"31000,14000\" \"24000,16000\" \"17000,14000\"]))\n])\n";

// A state-machine drawing bound to `entity` whose model holds `body`.
inline std::string machine_drawing(const std::string& entity, const std::string& body) {
  return "DocumentHdrVersion \"5.1\"\nmodel (StateMachine\n  VExpander (VariableExpander vvMap [\n"
         "    (vvPair variable \"entity_name\" value \"" + entity + "\")\n  ])\n" + body + ")\n";
}

}  // namespace hdl_vorlen_desktop::testing
