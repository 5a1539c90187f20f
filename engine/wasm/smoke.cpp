// A minimal export that proves the engine library links into a module importing nothing:
// it reads a JSON text from linear memory and answers the length of its compact form.
#include <cstdint>
#include <string_view>

#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

extern "C" __attribute__((used, export_name("hdl_smoke"))) std::int32_t hdl_smoke(
    const char* text, std::uint32_t length) {
  try {
    auto value = hdl_engine::json::parse(std::string_view(text, length));
    if (!value.ok()) return -1;
    return static_cast<std::int32_t>(hdl_engine::json::to_string(value.value()).size());
  } catch (...) {
    return -2;
  }
}

extern "C" __attribute__((used, export_name("hdl_smoke_buffer"))) char* hdl_smoke_buffer() {
  static char buffer[256];
  return buffer;
}
