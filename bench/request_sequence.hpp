// The request texts that the native dispatch benchmark and the WebAssembly one in node both
// send, in order: a 100 KB SystemVerilog file opened, one character typed past its middle,
// four derives to stage 4, then an analysis.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bench/designs.hpp"
#include "engine/json/writer.hpp"

namespace hdl_bench {

inline std::vector<std::string> request_sequence() {
  const std::string text = design(Language::sv, 100 * 1024);
  const std::string marker = "count <= count + 1";
  // ASCII text: the byte offset is the UTF-16 offset the edit names.
  const std::size_t at = text.find(marker, text.size() / 2) + marker.size() - 1;
  const std::string document = R"("document":"bench.sv")";
  std::string open = R"({"op":"open",)" + document + R"(,"text":)";
  hdl_engine::json::append_quoted(open, text);
  open += "}";
  std::vector<std::string> requests = {
      open,
      R"({"op":"edit",)" + document + R"(,"revision":0,"changes":[{"from":)" + std::to_string(at) +
          R"(,"to":)" + std::to_string(at + 1) + R"(,"insert":"2"}]})",
  };
  for (int stage = 1; stage <= 4; ++stage)
    requests.push_back(R"({"op":"derive",)" + document + R"(,"revision":1})");
  requests.push_back(R"({"op":"analyze",)" + document + "}");
  return requests;
}

}  // namespace hdl_bench
