// Fuzz target of the behaviour-model reply reader: any output either fails with one of its
// two sentences or gives a reply that keeps every limit and reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/behavior/records.hpp"
#include "engine/json/writer.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool is_level(char c) { return c == '0' || c == '1' || c == 'x' || c == 'z' || c == 'X' || c == 'Z'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hdl_app::behavior;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto parsed = parse_response(bytes);
  const auto reply = read_reply(bytes);
  if (!parsed.ok()) {
    require(!reply.ok() && reply.error() == "Behavior model returned invalid JSON.");
    return 0;
  }
  if (!reply.ok()) {
    require(reply.error() == "Behavior model returned an invalid protocol response.");
    return 0;
  }
  const Response& r = reply.value();
  require(r.protocol == 1 && r.outputs.size() <= 256 && r.signals.size() <= 256);
  for (const auto& [name, value] : r.outputs) require(!name.empty() && name.size() <= 4096 && value.size() <= 4096);
  for (const Signal& signal : r.signals) {
    require(!signal.name.empty() && signal.name.size() <= 4096);
    require(signal.width >= 1 && signal.width <= 4096);
    require(!signal.samples.empty() && signal.samples.size() <= 8192);
    std::uint64_t time = 0;
    for (const Sample& sample : signal.samples) {
      require(sample.time_ps >= time && (!r.duration_ps || sample.time_ps <= *r.duration_ps));
      time = sample.time_ps;
      require(sample.value.size() == signal.width);
      for (char c : sample.value) require(is_level(c));
    }
  }
  // What is answered reads back as itself.
  const std::string written = hdl_engine::json::to_string(r.to_value());
  const auto again = read_reply(written);
  require(again.ok() && hdl_engine::json::to_string(again.value().to_value()) == written);
  return 0;
}
