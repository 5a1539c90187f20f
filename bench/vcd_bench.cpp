// The value change dump reader on generated traces of many counters: one at the runner's
// 2 MiB trace cap and one of about 50 MB. Bytes per second are the figure to watch.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/waveform/vcd.hpp"
#include "bench/steady_heap.hpp"

namespace {

// The printable identifier codes the simulators use: "!" onwards, more characters as needed.
std::string code(std::size_t n) {
  std::string out;
  do {
    out += static_cast<char>('!' + n % 94);
    n /= 94;
  } while (n != 0);
  return out;
}

struct Trace {
  std::string text;
  std::uint64_t end_fs = 0;
};

// Counters of 16 bits, each in its own scope below tb, with a shared clock that toggles
// every 5 ns; every counter counts up on each rising edge at its own step. Written the way
// iverilog writes: tabbed header sections, a range token of its own, $dumpvars at time 0.
Trace counters_trace(std::size_t counters, std::size_t at_least_bytes) {
  Trace trace;
  std::string& t = trace.text;
  t += "$date\n\tFri Dec 18 00:00:00 2026\n$end\n$version\n\tIcarus Verilog\n$end\n";
  t += "$timescale\n\t1ps\n$end\n$scope module tb $end\n";
  t += "$var reg 1 ! clk $end\n$var reg 1 \" rst $end\n$var reg 1 # en $end\n";
  for (std::size_t i = 0; i < counters; ++i) {
    t += "$scope module c" + std::to_string(i) + " $end\n";
    t += "$var reg 16 " + code(i + 3) + " count [15:0] $end\n$upscope $end\n";
  }
  t += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n0!\n1\"\n1#\n";
  for (std::size_t i = 0; i < counters; ++i) t += "b0 " + code(i + 3) + "\n";
  t += "$end\n";
  std::vector<std::uint32_t> values(counters, 0);
  std::uint64_t time_ps = 0;
  bool clock = false;
  while (t.size() < at_least_bytes) {
    time_ps += 5000;
    clock = !clock;
    t += "#" + std::to_string(time_ps) + "\n";
    t += clock ? "1!\n" : "0!\n";
    if (time_ps == 5000) t += "0\"\n";
    if (!clock) continue;
    for (std::size_t i = 0; i < counters; ++i) {
      values[i] = (values[i] + 1 + static_cast<std::uint32_t>(i % 7)) & 0xFFFF;
      t += 'b';
      bool leading = true;
      for (int bit = 15; bit >= 0; --bit) {
        const bool one = values[i] >> bit & 1;
        if (one) leading = false;
        if (!leading || bit == 0) t += one ? '1' : '0';
      }
      t += ' ';
      t += code(i + 3);
      t += '\n';
    }
  }
  trace.end_fs = time_ps * 1000;
  return trace;
}

void read_counters(benchmark::State& state, std::size_t counters, std::size_t bytes) {
  const Trace trace = counters_trace(counters, bytes);
  // What a quick simulation observes: the controls and one counter's output.
  const std::vector<std::string> names = {"clk", "rst", "en", "c7.count"};
  for (auto _ : state) {
    auto read = hdl_app::waveform::read_vcd(trace.text, names, trace.end_fs, std::string_view("tb"));
    if (!read.ok()) state.SkipWithError(read.error().c_str());
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(trace.text.size()));
}

}  // namespace

BENCHMARK_CAPTURE(read_counters, cap_2MiB_64_counters, 64, 2'097'152 - 4096)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_counters, about_50MB_256_counters, 256, 50'000'000)->Unit(benchmark::kMillisecond);
