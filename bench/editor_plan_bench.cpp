// A design-wide rename over 20 documents of 50 KB each, against analysing the same documents
// from scratch: the plan derives private copies without caches, so the two should be close.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/designs.hpp"
#include "engine/workspace/workspace.hpp"

namespace {

using hdl_bench::Language;
using hdl_bench::Shape;

constexpr std::size_t kDocuments = 20;
constexpr std::size_t kBytes = 50 << 10;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The unit every document instantiates, for the one-unit shape.
std::string fifo(Language language) {
  if (language == Language::sv)
    return "module sync_fifo #(parameter int DEPTH = 8, parameter int WIDTH = 8) (\n"
           "  input logic clk, input logic rst_n, input logic push,\n"
           "  input logic [WIDTH-1:0] din, input logic pop,\n"
           "  output logic [WIDTH-1:0] dout, output logic full, output logic empty\n);\n"
           "  assign full = push & pop;\n  assign empty = rst_n;\n  assign dout = din;\n"
           "endmodule\n";
  return "library ieee;\nuse ieee.std_logic_1164.all;\n\n"
         "entity sync_fifo is\n  generic (DEPTH : natural := 8; WIDTH : natural := 8);\n"
         "  port (clk, rst_n, push : in std_logic;\n"
         "        din : in std_logic_vector(WIDTH - 1 downto 0); pop : in std_logic;\n"
         "        dout : out std_logic_vector(WIDTH - 1 downto 0); full, empty : out std_logic);\n"
         "end entity sync_fifo;\n\narchitecture rtl of sync_fifo is\nbegin\n"
         "  full <= push and pop;\n  empty <= rst_n;\n  dout <= din;\nend architecture rtl;\n";
}

// The shared unit's document ("lib") and 20 documents that instantiate it, with units named
// apart; the rename is of a port of the shared unit.
struct Project {
  std::vector<std::pair<std::string, std::string>> documents;
  Language language;
  std::uint64_t offset = 0;
  std::size_t bytes = 0;

  explicit Project(const benchmark::State& state)
      : language(static_cast<Language>(state.range(0))) {
    const bool many = static_cast<Shape>(state.range(1)) == Shape::many_units;
    const std::string shared = many ? (language == Language::sv ? hdl_bench::sv_filter()
                                                                : hdl_bench::vhdl_filter())
                                    : fifo(language);
    documents.push_back({"lib", shared});
    const std::string port = many ? "d" : "push";
    offset = shared.find(language == Language::sv ? " " + port + "," : " " + port + " ") + 1;
    for (std::size_t i = 0; i < kDocuments; ++i) {
      const std::string n = std::to_string(i);
      std::string text = hdl_bench::design(language, static_cast<Shape>(state.range(1)), kBytes);
      if (many) text = replace_all(text.substr(shared.size()), "acc_", "acc_" + n + "_");
      else text = replace_all(text, "core_top", "core_" + n);
      documents.push_back({"unit_" + n, std::move(text)});
    }
    for (const auto& document : documents) bytes += document.second.size();
  }

  hdl_engine::Workspace open() const {
    hdl_engine::Workspace workspace;
    for (const auto& [name, text] : documents) {
      hdl_engine::Request request;
      request.op = "open";
      request.document = name;
      request.text = text;
      request.language = language;
      workspace.request(std::move(request));
    }
    return workspace;
  }

  // Every document derived to completion in a fresh workspace: a preparation request without
  // its payload derives its document fully and answers the missing payload, writing nothing.
  void analyse() const {
    hdl_engine::Workspace workspace = open();
    for (const auto& document : documents) {
      hdl_engine::Request request;
      request.op = "declaration_type";
      request.document = document.first;
      benchmark::DoNotOptimize(workspace.request(std::move(request)).ok());
    }
  }

  // The plan, or false after reporting why there is none.
  bool rename(benchmark::State& state, const hdl_engine::Workspace& workspace) const {
    auto plan = workspace.prepare_editor_action(
        "lib", hdl_engine::editor_assistance::Action::Rename{workspace.project_version(), offset,
                                                             "renamed", true, std::nullopt});
    if (!plan.ok() || plan.value().files.size() != documents.size()) {
      state.SkipWithError(plan.ok() ? "not every document renamed" : plan.error().c_str());
      return false;
    }
    state.counters["occurrences"] = static_cast<double>(plan.value().occurrences);
    return true;
  }
};

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Both in turn in every iteration, each timed in this thread's CPU time, so that a loaded
// machine slows both alike: the counter "ratio" is the rename's time over the analysis's.
void rename_against_analysis(benchmark::State& state) {
  const Project project(state);
  const hdl_engine::Workspace workspace = project.open();
  double scratch = 0;
  double rename = 0;
  for (auto _ : state) {
    double start = thread_seconds();
    project.analyse();
    scratch += thread_seconds() - start;
    start = thread_seconds();
    if (!project.rename(state, workspace)) return;
    rename += thread_seconds() - start;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["scratch_ms"] = scratch * 1e3 / n;
  state.counters["rename_ms"] = rename * 1e3 / n;
  state.counters["ratio"] = rename / scratch;
  hdl_bench::label(state, project.bytes);
}

void shapes(benchmark::internal::Benchmark* b) {
  for (int language : {0, 1})
    for (int shape : {0, 1}) b->Args({language, shape});
}

}  // namespace

BENCHMARK(rename_against_analysis)->Apply(shapes)->Unit(benchmark::kMillisecond);
