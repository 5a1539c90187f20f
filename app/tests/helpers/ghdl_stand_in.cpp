// A stand-in for ghdl in the VHDL run's tests: each step says what it was given, the run step
// writes a run log with GHDL's stop notice and a warning, and a trace only when asked to.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  const std::string step = argc > 1 ? argv[1] : "";
  if (step == "--version") return 0;  // an empty version log
  if (step == "-i" || step == "-m") {
    std::cout << (step == "-i" ? "imported" : "made");
    for (int i = 2; i < argc; ++i) std::cout << ' ' << argv[i];
    std::cout << '\n';
    return 0;
  }
  if (step == "-r") {
    std::cout << "simulation stopped @20001fs\r\nwarning: something odd\r\nsimulation stopped\n";
    if (std::getenv("HDL_STAND_IN_TRACE") != nullptr) {
      std::ofstream("trace.vcd") << "$timescale 1 fs $end\n"
                                    "$scope module zuzuzoviz_vhdl_preview_0 $end\n"
                                    "$scope module dut $end\n"
                                    "$var reg 1 ! q $end\n"
                                    "$upscope $end\n$upscope $end\n$enddefinitions $end\n"
                                    "#0\n0!\n#20000000\n1!\n";
    }
    return 0;
  }
  return 2;
}
