// The input layout shared by the fuzz targets that edit a text: one byte whose lowest bit
// picks the language, two bytes that place an edit, then the text; a 0x1E byte in the text, if
// any, splits it into the base text and the inserted text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/lexer/language.hpp"

namespace hdl_fuzz {

struct EditInput {
  hdl_engine::lexer::Language language;
  std::string base;
  std::string insert;
  // The replaced range of the base text.
  std::size_t from = 0;
  std::size_t to = 0;

  std::string edited() const {
    std::string out = base;
    out.replace(from, to - from, insert);
    return out;
  }
};

// `on_characters`: the range is moved onto character boundaries, so the edited text stays
// valid UTF-8 when the base is.
inline std::optional<EditInput> edit_input(const std::uint8_t* data, std::size_t size,
                                           bool on_characters) {
  if (size < 3) return std::nullopt;
  EditInput in;
  in.language = (data[0] & 1) ? hdl_engine::lexer::Language::vhdl : hdl_engine::lexer::Language::sv;
  const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::size_t split = text.find('\x1E');
  in.base = text.substr(0, split);
  in.insert = split == std::string::npos ? std::string() : text.substr(split + 1);
  const auto continuation = [&](std::size_t at) {
    return on_characters && at < in.base.size() &&
           (static_cast<unsigned char>(in.base[at]) & 0xC0) == 0x80;
  };
  in.from = in.base.size() * data[1] / 255;
  while (in.from > 0 && continuation(in.from)) --in.from;
  in.to = std::min(in.base.size(), in.from + data[2] % 16);
  while (continuation(in.to)) ++in.to;
  return in;
}

}  // namespace hdl_fuzz
