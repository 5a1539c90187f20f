// PNG header reading and encoding through libpng.
#include "desktop/encoding/png.hpp"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

namespace hdl_vorlen_desktop::encoding {
namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint32_t big_endian(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

struct Sink {
  std::string* out;
  bool out_of_memory = false;
  char message[256] = {};
};

void append_data(png_structp png, png_bytep data, std::size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  try {
    sink->out->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    sink->out_of_memory = true;
  }
  // Outside the handler: the error leaves by longjmp.
  if (sink->out_of_memory) png_error(png, "The PNG image does not fit in memory.");
}

void flush_data(png_structp) {}

// Keeps the text; libpng then leaves through its jump buffer.
void keep_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
  std::strncpy(sink->message, message ? message : "unknown error", sizeof sink->message - 1);
}

void ignore_warning(png_structp, png_const_charp) {}

// Only plain values live in this frame, so that libpng's longjmp skips no destructor.
bool write_png(Sink& sink, png_bytep* rows, std::uint32_t width, std::uint32_t height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, keep_error, ignore_warning);
  if (!png) {
    std::strncpy(sink.message, "The PNG encoder could not be started.", sizeof sink.message - 1);
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::strncpy(sink.message, "The PNG encoder could not be started.", sizeof sink.message - 1);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, append_data, flush_data);
  // Fastest deflate and no row filters: on screen pictures (flat areas, text) filtering costs
  // half again the time and saves nothing, and a report's picture must appear without a wait.
  png_set_compression_level(png, 1);
  png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::optional<PngSize> png_size(std::string_view bytes) {
  // Signature, then the first chunk: its length (13), its type "IHDR" and its data.
  if (bytes.size() < 8 + 8 + 13) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (std::memcmp(p, kSignature, 8) != 0) return std::nullopt;
  if (big_endian(p + 8) != 13 || std::memcmp(p + 12, "IHDR", 4) != 0) return std::nullopt;
  return PngSize{big_endian(p + 16), big_endian(p + 20)};
}

hdl_engine::Result<std::string> encode_png(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                           std::size_t stride) {
  if (width == 0 || height == 0) return hdl_engine::Error{"A PNG image needs at least one pixel."};
  std::string out;
  std::vector<png_bytep> rows;
  try {
    rows.resize(height);
    // A screen's flat areas deflate to a few percent of the pixels: room for that much once.
    out.reserve(static_cast<std::size_t>(width) * height * 4 / 16 + 1024);
  } catch (const std::bad_alloc&) {
    return hdl_engine::Error{"The PNG image does not fit in memory."};
  }
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(rgba + y * stride);
  Sink sink{&out};
  if (!write_png(sink, rows.data(), width, height)) return hdl_engine::Error{std::string(sink.message)};
  return out;
}

}  // namespace hdl_vorlen_desktop::encoding
