// A report's picture: encoding a 2880 x 1800 window capture as PNG against zlib's compress2 at
// level 1 on the same pixels (the floor any PNG encoder stands on), and its Base64 text.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "desktop/encoding/base64.hpp"
#include "desktop/encoding/png.hpp"
#include "desktop/feedback/outbox.hpp"
#include "engine/json/value.hpp"

namespace {

namespace encoding = hdl_vorlen_desktop::encoding;

constexpr std::uint32_t kWidth = 2880, kHeight = 1800;

// A screen as the workbench shows it: flat panels, a source editor's lines of text, diagram
// blocks with edges, and a gradient bar.
const std::vector<std::uint8_t>& screen() {
  static const std::vector<std::uint8_t> pixels = [] {
    std::vector<std::uint8_t> p(std::size_t{kWidth} * kHeight * 4);
    std::uint32_t noise = 2463534242u;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        std::uint8_t* px = &p[(std::size_t{y} * kWidth + x) * 4];
        std::uint8_t r = 0x1e, g = 0x22, b = 0x2a;  // dark background
        if (y < 48) {
          r = static_cast<std::uint8_t>(0x30 + x * 0x20 / kWidth), g = 0x33, b = 0x3b;
        } else if (x < 1100) {
          // Text: glyph-like marks on lines 36 pixels apart.
          const std::uint32_t line = (y - 48) % 36, column = x % 18;
          noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
          if (line > 8 && line < 28 && column < 14 && ((x / 18 + y / 36) % 7 != 0) && (noise & 3) != 0)
            r = 0xc8, g = 0xd0, b = 0xda;
        } else if ((x / 240 + y / 200) % 3 == 0 && x % 240 > 20 && y % 200 > 30) {
          r = 0x2f, g = 0x4f, b = 0x7f;  // a diagram block
          if (x % 240 == 21 || y % 200 == 31) r = g = b = 0xee;
        } else if (y % 200 == 100) {
          r = 0x7c, g = 0xc4, b = 0xff;  // a wire
        }
        px[0] = r, px[1] = g, px[2] = b, px[3] = 255;
      }
    }
    return p;
  }();
  return pixels;
}

void BM_EncodeCapturePng(benchmark::State& state) {
  const auto& pixels = screen();
  std::size_t size = 0;
  for (auto _ : state) {
    auto png = encoding::encode_png(pixels.data(), kWidth, kHeight, std::size_t{kWidth} * 4);
    size = png.value().size();
    benchmark::DoNotOptimize(png);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size()));
  state.counters["png_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_EncodeCapturePng)->Unit(benchmark::kMillisecond);

void BM_Compress2LevelOne(benchmark::State& state) {
  const auto& pixels = screen();
  std::vector<Bytef> out(compressBound(pixels.size()));
  uLongf size = 0;
  for (auto _ : state) {
    size = static_cast<uLongf>(out.size());
    compress2(out.data(), &size, pixels.data(), pixels.size(), 1);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size()));
  state.counters["deflate_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_Compress2LevelOne)->Unit(benchmark::kMillisecond);

void BM_CaptureBase64(benchmark::State& state) {
  const auto& pixels = screen();
  const std::string png = encoding::encode_png(pixels.data(), kWidth, kHeight, std::size_t{kWidth} * 4).value();
  for (auto _ : state) benchmark::DoNotOptimize(encoding::base64_encode(png));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * png.size()));
}
BENCHMARK(BM_CaptureBase64)->Unit(benchmark::kMillisecond);

// Queuing a report whose picture is this capture, on the window's thread: the report queued
// once, then again (every check, the stored form and the comparison with the file, no write).
void BM_QueueReportAgain(benchmark::State& state) {
  namespace fs = std::filesystem;
  namespace json = hdl_engine::json;
  const fs::path home = fs::temp_directory_path() / ("hdl-capture-bench-" + std::to_string(::getpid()));
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  const auto& pixels = screen();
  const std::string png = encoding::encode_png(pixels.data(), kWidth, kHeight, std::size_t{kWidth} * 4).value();
  json::Value report = json::Value::object();
  report.set("schemaVersion", json::Value(1));
  report.set("id", json::Value("7e3c1b2a-9d4f-4a6e-b812-3c5d7e9f0a1b"));
  report.set("summary", json::Value("Blocks overlap"));
  json::Value shot = json::Value::object();
  shot.set("mediaType", json::Value("image/png"));
  shot.set("base64", json::Value(encoding::base64_encode(png)));
  report.set("screenshot", std::move(shot));
  const auto outbox = hdl_vorlen_desktop::feedback::outbox_dir();
  if (!hdl_vorlen_desktop::feedback::queue_report(outbox, report, "0.1.8").ok()) state.SkipWithError("not queued");
  for (auto _ : state) benchmark::DoNotOptimize(hdl_vorlen_desktop::feedback::queue_report(outbox, report, "0.1.8"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * png.size() * 4 / 3));
  fs::remove_all(home);
}
BENCHMARK(BM_QueueReportAgain)->Unit(benchmark::kMillisecond);

}  // namespace
