// What the Designer import benchmarks share: writing their generated files, and the measured
// loops of one project inspection and one layout preparation (a state machine, or a "shape:"
// symbol).
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/designer/layout/prepare.hpp"
#include "app/designer/project.hpp"

namespace hdl_bench {

// The file with its directories.
inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A drawing bound to `entity` through its entity_name, its model holding `body`.
inline std::string designer_drawing(const std::string& entity, const std::string& body) {
  return "DocumentHdrVersion \"5.1\"\nmodel (StateMachine\n  VExpander (VariableExpander\n    vvMap [\n"
         "      (vvPair variable \"entity_name\" value \"" + entity + "\")\n    ]\n  )\n" + body + "\n)\n";
}

inline void inspect_project(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    auto inspection = hdl_app::designer::project::inspect(path);
    if (!inspection) state.SkipWithError(inspection.error().c_str());
    benchmark::DoNotOptimize(inspection);
  }
}

inline void prepare_layout(benchmark::State& state, const hdl_app::designer::layout::Request& request) {
  for (auto _ : state) {
    auto prepared = hdl_app::designer::layout::prepare(request);
    if (!prepared) {
      state.SkipWithError(prepared.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(prepared);
  }
}

}  // namespace hdl_bench
