// Joining a few text parts with one allocation: identities and names built by the thousand.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace hdl_engine::text {

inline std::string join(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  // Most joins are short: gathered on the stack and copied once, instead of appended part by
  // part with a capacity check each.
  char buffer[128];
  if (size <= sizeof buffer) {
    char* at = buffer;
    for (std::string_view part : parts) {
      if (part.empty()) continue;
      std::char_traits<char>::copy(at, part.data(), part.size());
      at += part.size();
    }
    return std::string(buffer, size);
  }
  std::string out;
  out.reserve(size);
  for (std::string_view part : parts) out += part;
  return out;
}

}  // namespace hdl_engine::text
