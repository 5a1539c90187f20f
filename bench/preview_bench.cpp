// Previews through the product against the same simulators run directly: a quick, an RTL and a
// VHDL preview as the application core answers them (plan, work directory, supervised tools
// under their limits, trace reading, reply), and the same tools started straight from this
// program on the same files with the same testbench, one after the other and waited for. The
// two alternate within each iteration so that both see the same load; the time reported is the
// product's, and "direct_ms" and "overhead_pct" (product against direct) come beside it. The
// RTL preview also runs on one large module (about 100 KB). Run by hand; the simulators must be
// installed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core.hpp"
#include "app/simulation/kept_document.hpp"
#include "app/simulation/quick.hpp"
#include "app/simulation/rtl.hpp"
#include "app/simulation/runner.hpp"
#include "app/simulation/vhdl.hpp"
#include "bench/steady_heap.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using hdl_engine::json::Value;

std::string example(const std::string& name) {
  std::ifstream in(std::string(HDL_EXAMPLES) + "/" + name);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One program from an argument vector in the directory, output to tool.log, waited for.
void run_directly(const fs::path& directory, std::vector<std::string> argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = (directory / "tool.log").string();
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int e = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (e != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed in %s\n", argv[0].c_str(), directory.c_str());
    std::abort();
  }
}

// The files a preview writes, then its tools in order: what a user runs by hand.
struct Direct {
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::vector<std::string>> commands;
  void run() const {
    auto work = hdl_app::simulation::WorkDirectory::create("hdl-vorlen-direct-").value();
    for (const auto& [name, text] : files) std::ofstream(work.file(name)) << text;
    for (const auto& command : commands) run_directly(work.path(), command);
    std::ifstream trace(work.file("trace.vcd"));
    benchmark::DoNotOptimize(std::string((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>()));
  }
};

Value scenario_inputs(const std::vector<std::pair<std::string, std::vector<std::pair<int, std::string>>>>& inputs) {
  Value list = Value::array();
  for (const auto& [signal, values] : inputs) {
    Value input = Value::object();
    input.set("signal", Value(signal));
    Value timed = Value::array();
    for (const auto& [time, value] : values) {
      Value pair = Value::array();
      pair.push(Value(std::uint64_t(time)));
      pair.push(Value(value));
      timed.push(std::move(pair));
    }
    input.set("values", std::move(timed));
    list.push(std::move(input));
  }
  return list;
}

std::vector<std::pair<int, std::string>> clock(int periods) {
  std::vector<std::pair<int, std::string>> values;
  for (int t = 0; t < 2 * periods; ++t) values.emplace_back(t * 5000, t % 2 ? "1" : "0");
  return values;
}

struct Case {
  std::string request;  // the application request text
  Direct direct;
};

// The fields every preview request begins with.
Value preview_request(std::string_view op, std::string_view module, const std::string& source) {
  Value request = Value::object();
  request.set("op", Value(op));
  request.set("module", Value(module));
  request.set("revision", Value(std::uint64_t{1}));
  request.set("source", Value(source));
  return request;
}

Case quick_case() {
  Value request = preview_request("quick-simulate", "quick_counter", example("quick_counter.sv"));
  request.set("output", Value("count"));
  request.set("scenario",
              hdl_engine::json::parse(R"({"clock_period_ns":10,"reset_ns":3,"enable":[true,true,false,true]})").value());
  const std::string text = hdl_engine::json::to_string(request);
  auto decoded = hdl_app::simulation::quick::Request::from_content(request).value();
  const auto plan = hdl_app::simulation::quick::plan(decoded).value();
  Direct direct;
  direct.files = {{"timescale.sv", "`timescale 1ps/1ps\n"}, {"design.sv", decoded.source}, {"scenario.sv", plan.testbench}};
  direct.commands = {{"iverilog", "-g2012", "-Wall", "-s", "zuzuzoviz_quick_tb", "-o", "simulation.vvp", "timescale.sv",
                      "design.sv", "scenario.sv"},
                     {"vvp", "-n", "simulation.vvp"}};
  return {text, direct};
}

// A counter with many registers: about 100 KB of one module; `variant` changes one constant.
std::string large_module(int variant = 0) {
  std::string text = "module wide(input logic clk, input logic rst, input logic en, output logic [31:0] sum);\n";
  int n = 0;
  while (text.size() < 100'000) {
    const std::string r = "r" + std::to_string(n);
    text += "  logic [31:0] " + r + ";\n";
    text += "  always_ff @(posedge clk or posedge rst) begin\n    if (rst) " + r + " <= 32'd" + std::to_string(n) +
            ";\n    else if (en) " + r + " <= " + r + " + 32'd" + std::to_string(n % 7 + 1 + (n == 500 ? variant : 0)) +
            ";\n  end\n";
    ++n;
  }
  text += "  assign sum = r0";
  for (int i = 1; i < n; i += 97) text += " ^ r" + std::to_string(i);
  text += ";\nendmodule\n";
  return text;
}

Case rtl_case(bool large, int variant = 0) {
  Value request = large ? preview_request("rtl-simulate", "wide", large_module(variant))
                        : preview_request("rtl-simulate", "counter", example("counter.sv"));
  Value scenario = Value::object();
  scenario.set("duration_ps", Value(std::uint64_t{40000}));
  Value observe = Value::array();
  if (large) {
    observe.push(Value("sum"));
  } else {
    request.set("parameters", hdl_engine::json::parse(R"({"WIDTH":4})").value());
    observe.push(Value("count"));
  }
  scenario.set("observe", std::move(observe));
  scenario.set("inputs", scenario_inputs({{"clk", clock(4)}, {"rst", {{0, "1"}, {12000, "0"}}}, {"en", {{0, "1"}}}}));
  request.set("scenario", std::move(scenario));
  const std::string text = hdl_engine::json::to_string(request);
  const auto plan = hdl_app::simulation::rtl::plan(hdl_app::simulation::rtl::Request::from_value(request).value()).value();
  Direct direct;
  direct.files = {{"timescale.sv", "`timescale 1ps/1ps\n"}, {"source_0.sv", plan.sources[0].text},
                  {"scenario.sv", plan.testbench}};
  direct.commands = {{"iverilog", "-g2012", "-Wall", "-s", plan.top, "-o", "simulation.vvp", "timescale.sv",
                      "source_0.sv", "scenario.sv"},
                     {"vvp", "-n", "simulation.vvp"}};
  return {text, direct};
}

Case vhdl_case() {
  Value request = preview_request("vhdl-simulate", "blinker", example("blinker.vhd"));
  request.set("architecture", Value("rtl"));
  request.set("parameters", hdl_engine::json::parse(R"({"PERIOD":2})").value());
  Value scenario = Value::object();
  scenario.set("duration_ps", Value(std::uint64_t{40000}));
  Value observe = Value::array();
  observe.push(Value("led"));
  scenario.set("observe", std::move(observe));
  scenario.set("inputs", scenario_inputs({{"clk", clock(4)}, {"rst", {{0, "1"}, {12000, "0"}}}}));
  request.set("scenario", std::move(scenario));
  const std::string text = hdl_engine::json::to_string(request);
  const auto plan = hdl_app::simulation::vhdl::plan(hdl_app::simulation::vhdl::Request::from_value(request).value()).value();
  Direct direct;
  direct.files = {{"source_0.vhd", plan.sources[0].text},
                  {"scenario.vhd", plan.testbench},
                  {"wave.opt", hdl_app::simulation::vhdl::wave_options(plan.top, plan.instance, plan.scenario.observe)}};
  direct.commands = {{"ghdl", "-i", "--std=08", "source_0.vhd", "scenario.vhd"},
                     {"ghdl", "-m", "--std=08", plan.top},
                     {"ghdl", "-r", "--std=08", plan.top, "--assert-level=error", "--vcd=trace.vcd",
                      "--read-wave-opt=wave.opt"}};
  return {text, direct};
}

// Runs the direct path and then the product's, once each per iteration; the product's time is
// the iteration's, both means and the overhead are counters beside it.
template <class DirectRun, class ProductRun>
void alternate(benchmark::State& state, DirectRun direct_run, ProductRun product_run) {
  double product = 0;
  double direct = 0;
  for (auto _ : state) {
    const auto a = Clock::now();
    direct_run();
    const auto b = Clock::now();
    product_run();
    const auto d = Clock::now();
    direct += std::chrono::duration<double>(b - a).count();
    product += std::chrono::duration<double>(d - b).count();
    state.SetIterationTime(std::chrono::duration<double>(d - b).count());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["direct_ms"] = direct / n * 1e3;
  state.counters["product_ms"] = product / n * 1e3;
  state.counters["overhead_pct"] = (product - direct) / direct * 100;
}

void measure(benchmark::State& state, const Case& c) {
  hdl_app::ApplicationCore core;
  // Once before the clock runs: the version answer is kept from here on, as in a session.
  if (core.request(c.request).rfind(R"({"ok":true)", 0) != 0) {
    state.SkipWithError(core.request(c.request).c_str());
    return;
  }
  c.direct.run();
  alternate(state, [&] { c.direct.run(); },
            [&] {
              const std::string reply = core.request(c.request);
              if (reply.rfind(R"({"ok":true)", 0) != 0) state.SkipWithError(reply.c_str());
            });
}

void BM_QuickPreview(benchmark::State& state) {
  static const Case c = quick_case();
  measure(state, c);
}
void BM_RtlPreview(benchmark::State& state) {
  static const Case c = rtl_case(false);
  measure(state, c);
}
void BM_RtlPreviewOneLargeModule(benchmark::State& state) {
  static const Case c = rtl_case(true);
  measure(state, c);
}
// The same after an edit: every run's source differs from the last one's in one constant, as
// when a user previews again after a change.
void BM_RtlPreviewOneLargeModuleEdited(benchmark::State& state) {
  static const Case cases[2] = {rtl_case(true, 0), rtl_case(true, 1)};
  hdl_app::ApplicationCore core;
  for (const Case& c : cases) {
    const std::string reply = core.request(c.request);
    if (reply.rfind(R"({"ok":true)", 0) != 0) {
      state.SkipWithError(reply.c_str());
      return;
    }
    c.direct.run();
  }
  int k = 0;
  alternate(state, [&] { cases[k].direct.run(); },
            [&] {
              const std::string reply = core.request(cases[k].request);
              if (reply.rfind(R"({"ok":true)", 0) != 0) state.SkipWithError(reply.c_str());
              k ^= 1;
            });
}
void BM_VhdlPreview(benchmark::State& state) {
  static const Case c = vhdl_case();
  measure(state, c);
}

// What the runner adds to one program that does nothing: the limits, the log, and the
// supervisor's start (argument 0) or a supervisor kept from run to run, as a core keeps one
// (argument 1).
void BM_RunToolAlone(benchmark::State& state) {
  auto work = hdl_app::simulation::WorkDirectory::create("hdl-vorlen-direct-").value();
  hdl_app::process::Supervisor kept = hdl_app::simulation::simulation_tools();
  alternate(state, [&] { run_directly(work.path(), {"true"}); },
            [&] {
              benchmark::DoNotOptimize(state.range(0) ? hdl_app::simulation::run_tool(kept, "true", {}, work.path())
                                                      : hdl_app::simulation::run_tool("true", {}, work.path()));
            });
}

// The product's own work before any tool runs: decoding and planning (the engine's analysis).
void BM_RtlPlanAlone(benchmark::State& state) {
  static const Case small = rtl_case(false);
  static const Case large = rtl_case(true);
  const Case& c = state.range(0) ? large : small;
  const Value request = hdl_engine::json::parse(c.request).value();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        hdl_app::simulation::rtl::plan(hdl_app::simulation::rtl::Request::from_value(request).value()));
}

// The plan with the document kept from the plan before: of the same source (argument 0), or of
// one that differs in one constant (argument 1).
void BM_RtlPlanKept(benchmark::State& state) {
  static const Case cases[2] = {rtl_case(true, 0), rtl_case(true, 1)};
  const Value requests[2] = {hdl_engine::json::parse(cases[0].request).value(),
                             hdl_engine::json::parse(cases[1].request).value()};
  hdl_app::simulation::KeptDocument kept;
  int k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        hdl_app::simulation::rtl::plan(hdl_app::simulation::rtl::Request::from_value(requests[k]).value(), &kept));
    if (state.range(0)) k ^= 1;
  }
}

// The same through the application core ("rtl-simulation-plan"): reading the request text,
// decoding, planning and writing the reply.
void BM_RtlPlanRequest(benchmark::State& state) {
  static const Case small = rtl_case(false);
  static const Case large = rtl_case(true);
  const Case& c = state.range(0) ? large : small;
  Value request = hdl_engine::json::parse(c.request).value();
  request.set("op", Value("rtl-simulation-plan"));
  const std::string text = hdl_engine::json::to_string(request);
  hdl_app::ApplicationCore core;
  for (auto _ : state) benchmark::DoNotOptimize(core.request(text));
}

BENCHMARK(BM_RtlPlanAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtlPlanKept)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtlPlanRequest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunToolAlone)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_QuickPreview)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_RtlPreview)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_RtlPreviewOneLargeModule)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_RtlPreviewOneLargeModuleEdited)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_VhdlPreview)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
