// Reading and writing a large snapshot-shaped JSON document.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/steady_heap.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace {

using hdl_engine::json::Value;

// Many small objects with strings, integers and some floats, as engine snapshots are.
Value make_snapshot(std::size_t tokens) {
  // Words cycle by 10 and kinds by 5, so a word always gets the same kind, whether or not it fits:
  // "always_ff" is a "space". Just the form of the data counts here. The last word ends in a line
  // feed, which has to be escaped.
  static const char* kKinds[] = {"word", "space", "operator", "number", "comment"};
  static const char* kWords[] = {"assign", "always_ff", "posedge", "clk", "q_next", "<=",
                                 "begin", "end", "state", "// next state\n"};
  Value root = Value::object();
  Value list = Value::array();
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < tokens; ++i) {
    std::string text = kWords[i % 10];
    Value token = Value::object();
    token.set("id", i + 1);
    token.set("kind", kKinds[i % 5]);
    Value span = Value::object();
    // Spans are half-open and follow each other without gaps: "assign" covers 0 to 6, "always_ff"
    // 6 to 15. The offset therefore moves on after both ends are set.
    span.set("end", offset + text.size());
    span.set("start", offset);
    token.set("span", std::move(span));
    token.set("text", text);
    offset += text.size();
    list.push(std::move(token));
  }
  root.set("tokens", std::move(list));
  Value nodes = Value::array();
  // One node for every eight tokens, 12,500 for 100,000.
  for (std::size_t i = 0; i < tokens / 8; ++i) {
    Value node = Value::object();
    node.set("id", "region:" + std::to_string(i) + ":p" + std::to_string(i));
    // Steps of 12.5 are exact in binary and print short. Multiples of 0.1 mostly are not: 0.1 * 3
    // is 0.30000000000000004, so `y` also exercises long decimals.
    node.set("x", 40.0 + static_cast<double>(i % 97) * 12.5);
    node.set("y", 0.1 * static_cast<double>(i));
    node.set("width", 120.0);
    node.set("complete", i % 3 != 0);
    node.set("label", nullptr);
    nodes.push(std::move(node));
  }
  root.set("nodes", std::move(nodes));
  root.set("revision", 42);
  return root;
}

// The value is destroyed at the end of each iteration, so releasing the tree counts as part of
// reading it.
void read_repeatedly(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto value = hdl_engine::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_ReadTree(benchmark::State& state) {
  read_repeatedly(state, hdl_engine::json::to_string(make_snapshot(100000)));
}
BENCHMARK(BM_ReadTree)->Unit(benchmark::kMillisecond);

// A file's bytes as an array of numbers, as a saved copy's request carries its drawing.
void BM_ReadByteArray(benchmark::State& state) {
  hdl_engine::json::Bytes bytes(8u << 20);
  // The cast keeps the low eight bits, which mixes numbers of one to three digits: index 0 gives
  // 0, 1 gives 131, 2 gives 6 and 7 gives 150.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 7);
  read_repeatedly(state, hdl_engine::json::to_string(Value::bytes(std::move(bytes))));
}
BENCHMARK(BM_ReadByteArray)->Unit(benchmark::kMillisecond);

void BM_WriteTree(benchmark::State& state) {
  const Value value = make_snapshot(100000);
  std::string out;
  for (auto _ : state) {
    // write() adds to the string, so it must be emptied first. Clearing normally keeps the memory,
    // and later iterations then measure writing without the string's growth.
    out.clear();
    hdl_engine::json::write(out, value);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_WriteTree)->Unit(benchmark::kMillisecond);

}  // namespace
