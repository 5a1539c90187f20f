// Fuzz target of the value change dump reader: any text either fails with a sentence or gives
// signals that keep the reader's promises.
//
// Input: one byte choosing the requested names, the end time and the scope, then the trace.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/waveform/vcd.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool is_logic(char c) {
  return c == '0' || c == '1' || c == 'x' || c == 'z' || c == 'u' || c == 'w' || c == 'h' || c == 'l' ||
         c == '-';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const std::string_view trace(reinterpret_cast<const char*>(data + 1), size - 1);
  static const char* const kNames[] = {"clk", "rst", "en", "count", "load", "q", "data", "flag"};
  std::vector<std::string> names;
  for (int i = 0; i < 8; ++i)
    if (choice >> i & 1) names.emplace_back(kNames[i]);
  static const std::uint64_t kEnds[] = {40'000'000, 50'000'000, 60'000'000, 10'000};
  static const char* const kScopes[] = {nullptr, "tb", "tb.dut", "dut"};
  for (std::uint64_t end_fs : kEnds) {
    for (const char* scope_name : kScopes) {
      std::optional<std::string_view> scope;
      if (scope_name) scope = scope_name;
      auto read = hdl_app::waveform::read_vcd(trace, names, end_fs, scope);
      if (!read.ok()) {
        require(!read.error().empty());
        continue;
      }
      require(read.value().size() <= names.size());
      std::size_t position = 0;
      for (const auto& signal : read.value()) {
        // In the order of the request.
        while (position < names.size() && names[position] != signal.name) ++position;
        require(position < names.size());
        require(signal.width >= 1 && signal.width <= 4096 && !signal.samples.empty());
        std::uint64_t time = 0;
        const std::string* previous = nullptr;
        for (const auto& sample : signal.samples) {
          require(sample.time_fs >= time && sample.time_fs <= end_fs);
          time = sample.time_fs;
          require(sample.value.size() == signal.width);
          for (char c : sample.value) require(is_logic(c));
          require(!previous || *previous != sample.value);
          previous = &sample.value;
        }
      }
    }
  }
  return 0;
}
