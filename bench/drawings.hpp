// Generated Designer drawings shared by the benchmarks: a state diagram of numbered states,
// optionally with transitions, in the record syntax drawings are written in.
#pragma once

#include <cstddef>
#include <string>

namespace hdl_bench {

// One state record as drawings write them: marks, references, quoted texts, point lists.
inline void append_state(std::string& out, std::size_t i) {
  const std::string n = std::to_string(i);
  const std::string x = std::to_string(i % 4096 * 40);
  out += "      *" + n + " (State\n        uid " + n + "\n        name (Text uid " + n +
         "1\n          va (VaSet font \"0,10,Arial\" isHidden 0)\n          xt \"" + x + ",0," + x +
         ",12\"\n          st \"s" + n + "\"\n          blo \"" + x + ",10\"\n        )\n        shape (Circle\n"
         "          va (VaSet fg \"65535,65535,32768\" lineWidth \"1\" lineStyle \"0\")\n          xt \"" +
         x + ",-20," + x + ",20\"\n        )\n        pts [\"" + x + ",0\" \"" + x + ",20\" \"" + x +
         ",40\"]\n        next &" + std::to_string(i == 0 ? 0 : i - 1) + "\n      )\n";
}

// A transition from the previous state to this one, with its condition and action labels.
inline void append_transition(std::string& out, std::size_t i) {
  const std::string n = std::to_string(i);
  const std::string x = std::to_string(i % 4096 * 40);
  out += "      (Transition\n        uid t" + n + "\n        start &" + std::to_string(i - 1) + "\n        end &" + n +
         "\n        cond (Text st \"go" + n + "\")\n        tb (TB\n          condition (Text st \"go" + n + "\" xt \"" +
         x + ",30," + x + ",40\" va (VaSet font \"0,10,Arial\"))\n          actions (Text st \"q <= " + n +
         ";\")\n          shape (Rectangle xt \"" + x + ",30," + x + ",50\")\n        )\n        shape (Spline pts [\"" + x +
         ",0\" \"" + x + ",40\"])\n      )\n";
}

// States until the target size (then blanks up to it), or the given number of states; `model`
// is added to the model record after the diagram.
inline std::string make_drawing(std::size_t target_bytes, std::size_t states, bool transitions = false,
                                const std::string& model = "") {
  std::string out =
      "DocumentHdrVersion \"5.1\"\nversion \"1.0\"\n"
      "defaultState (State shape (Circle va (VaSet fg \"1,1,1\" bg \"2,2,2\")) name (Text va (VaSet font "
      "\"0,9,Arial\")))\nmodel (StateMachine\n  *1 (StateDiagram\n    defaultState (State shape (Circle va "
      "(VaSet lineColor \"3,3,3\")))\n    elements [\n";
  const std::string tail = "    ]\n  )\n" + model + ")\n";
  for (std::size_t i = 0; states ? i < states : out.size() + 1600 + tail.size() < target_bytes; ++i)
  {
    append_state(out, i);
    if (transitions && i > 0) append_transition(out, i);
  }
  out += tail;
  if (!states) out.append(target_bytes - out.size() - 1, ' ').push_back('\n');
  return out;
}

}  // namespace hdl_bench
