// The quick counter simulation: a recognised counter of one SystemVerilog source driven by a
// generated testbench under Icarus Verilog, its clock, reset, enable and output read back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/simulation/generation.hpp"
#include "app/waveform/vcd.hpp"
#include "engine/json/decode.hpp"
#include "engine/json/value.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/recognition/counters.hpp"
#include "engine/text/result.hpp"

namespace hdl_app::simulation {

struct Simulators;
class KeptDocument;

// "dut.{name}" for each name, in order.
std::vector<std::string> dut_paths(const std::vector<std::string>& names);

namespace quick {

// The stimulus. Its keys are strict: any other key fails to decode.
struct Scenario {
  std::uint32_t clock_period_ns = 0;
  std::uint32_t reset_ns = 0;
  std::vector<bool> enable;  // one sample per clock period
  std::map<std::string, bool> inputs;  // constant scalar inputs, by name

  static hdl_engine::Result<Scenario> from_content(const hdl_engine::json::Value& value);
  hdl_engine::json::Value to_value() const;
};

// Decoded from the application request itself, whose other keys ("op") are ignored.
struct Request {
  std::string source;
  std::string module;
  std::string output;
  std::uint64_t revision = 0;
  Scenario scenario;

  static hdl_engine::Result<Request> from_content(const hdl_engine::json::Value& value);
};

struct Outcome {
  std::uint64_t revision = 0;
  hdl_engine::recognition::Counter counter;
  Scenario scenario;  // inputs completed with every constant the testbench drove
  std::string simulator;
  std::uint64_t duration_fs = 0;
  std::vector<waveform::Signal> signals;
  std::string diagnostics;  // the compile step's log

  hdl_engine::json::Value to_value() const;
};

// Everything decided before a program runs: the checks passed, the testbench written.
struct Plan {
  hdl_engine::recognition::Counter counter;
  Scenario scenario;                  // inputs completed
  std::vector<std::string> observed;  // clock, reset, enable when there is one, output
  std::string testbench;
  std::uint64_t duration_fs = 0;
};

// The checks in their order and the testbench; no file is written and nothing runs. The
// source is derived through `kept` when given, which keeps its document for the next plan.
hdl_engine::Result<Plan> plan(const Request& request, KeptDocument* kept = nullptr);
// The plan run under iverilog and vvp in a work directory that is gone on return; the
// version answers and the supervisor of `kept` when given. With a generation check every
// tool run tests it, and a job superseded after the last tool reads no trace.
hdl_engine::Result<Outcome> simulate(Request request, Simulators* kept = nullptr,
                                     const Generation* generation = nullptr);

bool contains_name(const std::string& name, const std::vector<std::string>& names);
const hdl_engine::model::Module* find_module(const std::vector<hdl_engine::model::Module>& modules,
                                             const std::string& name);
std::string counter_module_not_found();
// The declarations whose direction is exactly "input", vectors included.
std::vector<const hdl_engine::model::Declaration*> input_ports(
    const std::vector<hdl_engine::model::Declaration>& declarations);
// A scenario input that is no input port, or that is one of the controls.
bool has_unavailable_input(const std::vector<std::string>& scenario_inputs,
                           const std::vector<const hdl_engine::model::Declaration*>& ports,
                           const std::vector<std::string>& controls);

}  // namespace quick
}  // namespace hdl_app::simulation
