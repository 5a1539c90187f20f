// "designer-fsm-prepare" of a flat machine of 50 states and of a composite machine with 10
// child diagrams, each in a generated project of 200 HDL files and 200 drawings, against one
// inspection of that project: a preparation should cost at most a few inspections.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/designer/layout/prepare.hpp"
#include "app/designer/project.hpp"
#include "bench/designer_runs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace hdl_app::designer;

using hdl_bench::write_file;
using hdl_bench::designer_drawing;

// A module whose machine steps through n states on go.
std::string machine(const std::string& name, int n) {
  // Each arm moves to the next state and the modulo closes the ring: with n = 3, S0 goes to S1, S1
  // to S2 and S2 back to S0. The enum is 8 bits wide, so n can be at most 256.
  std::string states, arms;
  for (int i = 0; i < n; ++i) {
    states += (i ? ", S" : "S") + std::to_string(i);
    arms += "      S" + std::to_string(i) + ": if (go) state <= S" + std::to_string((i + 1) % n) + ";\n";
  }
  return "module " + name + "(input logic clk, go);\n  typedef enum logic [7:0] {" + states +
         "} st_t;\n  st_t state;\n  always_ff @(posedge clk)\n    case (state)\n" + arms + "    endcase\nendmodule\n";
}

// The record id is what routes point at, while i gives the uid and the name, which must match an
// enum literal of machine(). The circle is 40 wide: x = 100 gives "100,0,140,40".
std::string state(int id, int i, int x) {
  return "  *" + std::to_string(id) + " (State uid \"s" + std::to_string(i) + "\" name (Text st \"S" + std::to_string(i) +
         "\") shape (Circle xt \"" + std::to_string(x) + ",0," + std::to_string(x + 40) + ",40\"))\n";
}

// Takes record ids, not state numbers. The line runs at mid-height from the right edge of a circle
// at x to the left edge of one at x + 100, so callers must place neighbours 100 apart.
std::string route(int id, int from, int to, int x) {
  return "  *" + std::to_string(id) + " (Transition uid \"t" + std::to_string(id) + "\" start &" + std::to_string(from) +
         " end &" + std::to_string(to) + " cond (Text st \"go\") shape (Spline pts [\"" + std::to_string(x + 40) +
         ",20\" \"" + std::to_string(x + 100) + ",20\"]))\n";
}

std::string flat_body(int n) {
  std::string out = "*9000 (Design topDiagram &9001)\n*9001 (StateDiagram uid \"sm\" children [\n";
  // State i gets record id i + 1 and routes count from 1000, so n must stay below 1000 to keep ids
  // distinct. For 50 states that is ids 1 to 50 and routes 1000 to 1048.
  for (int i = 0; i < n; ++i) out += state(i + 1, i, i * 100);
  for (int i = 0; i + 1 < n; ++i) out += route(1000 + i, i + 1, i + 2, i * 100);
  return out + "])";
}

// Ten composite states, each owning a diagram of two states and the route between them.
std::string composite_body(int children) {
  std::string out = "*9000 (Design topDiagram &9001)\n*9001 (StateDiagram uid \"root\" children [\n";
  for (int k = 0; k < children; ++k)
    out += "  (CompositeState uid \"c" + std::to_string(k) + "\" name (Text st \"g" + std::to_string(k) +
           "\") shape (Rectangle xt \"" + std::to_string(k * 300) + ",0," + std::to_string(k * 300 + 200) +
           ",200\") childDiagram &" + std::to_string(9100 + k) + ")\n";
  out += "])\n";
  // State numbers run on across the children, so no name repeats: child 3 is diagram 9103 with S6
  // and S7 as records 7 and 8, joined by route 1003. The module therefore needs twice as many
  // states as there are children.
  for (int k = 0; k < children; ++k) {
    out += "*" + std::to_string(9100 + k) + " (StateDiagram uid \"k" + std::to_string(k) + "\" children [\n";
    out += state(2 * k + 1, 2 * k, 0) + state(2 * k + 2, 2 * k + 1, 100) + route(1000 + k, 2 * k + 1, 2 * k + 2, 0);
    out += "])\n";
  }
  return out;
}

// The generated projects, removed when the program ends.
struct Projects {
  std::vector<fs::path> roots;
  ~Projects() {
    // The error_code overload keeps a failed removal from throwing out of a destructor at exit.
    std::error_code ignored;
    for (const fs::path& root : roots) fs::remove_all(root, ignored);
  }
};

// 199 small modules with a drawing each, and the target with its own.
std::string make_project(const std::string& tag, int states, const std::string& body) {
  static Projects projects;
  const fs::path root = fs::temp_directory_path() / ("hdl-vorlen-fsm-prepare-bench-" + tag);
  // Clears what an interrupted run left under the same fixed name. Each project needs its own tag,
  // or the second call would delete the first one's files.
  fs::remove_all(root);
  projects.roots.push_back(root);
  write_file(root / "p.hdp", "[hdl]\nlib = lib/hdl\n[hds]\nlib = lib/hds\n");
  for (int i = 0; i < 199; ++i) {
    const std::string name = "filler" + std::to_string(i);
    write_file(root / "lib/hdl" / (name + ".sv"), machine(name, 3));
    write_file(root / "lib/hds" / name / "fsm.sm",
          designer_drawing(name, "*1 (Design topDiagram &2)\n*2 (StateDiagram uid \"x\" children [" + state(3, 0, 0) + "])"));
  }
  // The states count must cover the names drawn in body: S0 to S49 for the flat one, S0 to S19 for
  // the composite.
  write_file(root / "lib/hdl/top.sv", machine("top", states));
  write_file(root / "lib/hds/top/fsm.sm", designer_drawing("top", body));
  return (root / "p.hdp").string();
}

const std::string& flat_project() {
  // Written once on first use and shared by both benchmarks of this project; as an argument it is
  // evaluated before the measuring helper starts.
  static const std::string path = make_project("flat", 50, flat_body(50));
  return path;
}
const std::string& composite_project() {
  static const std::string path = make_project("composite", 20, composite_body(10));
  return path;
}

// The uid selects the diagram to prepare and must equal the one written in the body: "sm" from
// flat_body, "root" from composite_body.
void prepare(benchmark::State& state, const std::string& path, const std::string& uid) {
  hdl_bench::prepare_layout(state, layout::Request{path, "lib", "lib/hds/top/fsm.sm", uid, 1, {0, 0}});
}

void BM_InspectFlatProject(benchmark::State& state) { hdl_bench::inspect_project(state, flat_project()); }
void BM_PrepareFlat50(benchmark::State& state) { prepare(state, flat_project(), "sm"); }
void BM_InspectCompositeProject(benchmark::State& state) { hdl_bench::inspect_project(state, composite_project()); }
void BM_PrepareComposite10(benchmark::State& state) { prepare(state, composite_project(), "root"); }

BENCHMARK(BM_InspectFlatProject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareFlat50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectCompositeProject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareComposite10)->Unit(benchmark::kMillisecond);

}  // namespace
