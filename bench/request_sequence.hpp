// The request texts that the native dispatch benchmark and the WebAssembly one in node both
// send, in order, on the large SystemVerilog shapes (a 100 KB module): an "open" and an
// "analyze" from scratch (the first two), the page's keystroke (a space typed inside a process
// past the middle, then the four derives the analysis worker sends: the next five), then an
// "analyze" of the state reached.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bench/designs.hpp"
#include "engine/json/writer.hpp"

namespace hdl_bench {

// Which requests of the sequence make the two figures compared: [first, last).
constexpr std::size_t kOpenAnalyzeFirst = 0, kOpenAnalyzeLast = 2;
constexpr std::size_t kKeystrokeFirst = 2, kKeystrokeLast = 7;

// On the large unit, or with `shape` on the same unit opened without its packages; `bytes`
// grows the unit past its usual size.
inline std::vector<std::string> request_sequence(Shape shape = Shape::one_unit, std::size_t bytes = 0) {
  const std::string text = design(Language::sv, shape, bytes != 0 ? bytes : core_bytes(Language::sv));
  // ASCII text: the byte offset is the UTF-16 offset the edit names.
  const std::size_t at = inside_process(text);
  const std::string document = R"("document":"bench.sv")";
  std::string open = R"({"op":"open",)" + document + R"(,"language":"sv","text":)";
  hdl_engine::json::append_quoted(open, text);
  open += "}";
  const std::string analyze = R"({"op":"analyze",)" + document + "}";
  std::vector<std::string> requests = {
      open,
      analyze,
      R"({"op":"edit",)" + document + R"(,"revision":0,"changes":[{"from":)" + std::to_string(at) +
          R"(,"to":)" + std::to_string(at) + R"(,"insert":" "}]})",
  };
  for (int stage = 1; stage <= 4; ++stage)
    requests.push_back(R"({"op":"derive",)" + document + R"(,"revision":1})");
  requests.push_back(analyze);
  return requests;
}

}  // namespace hdl_bench
