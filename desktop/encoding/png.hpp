// PNG: the size a header announces, and 8-bit RGBA pixels encoded quickly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/text/result.hpp"

namespace hdl_vorlen_desktop::encoding {

struct PngSize {
  std::uint32_t width = 0, height = 0;
};

// Width and height from the signature and the IHDR chunk, without reading further; none when
// the bytes do not start that way. Zero or huge sizes are the caller's to judge.
std::optional<PngSize> png_size(std::string_view bytes);

// Rows of `width` RGBA pixels, `stride` bytes apart, top row first, as PNG bytes; the
// encoder's text on failure. Tuned for speed over size: a capture must show at once.
hdl_engine::Result<std::string> encode_png(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                           std::size_t stride);

}  // namespace hdl_vorlen_desktop::encoding
