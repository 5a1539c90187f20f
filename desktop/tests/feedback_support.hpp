// Problem reports for tests: a private data folder, reports as the page builds them, and
// PNG headers made to measure.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "desktop/build_settings.hpp"
#include "desktop/encoding/base64.hpp"
#include "desktop/encoding/png.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace hdl_vorlen_desktop::testing {

namespace fs = std::filesystem;

// $XDG_DATA_HOME pointed at a fresh folder of this test process for the test's life.
struct DataHome {
  fs::path root;
  explicit DataHome(const std::string& name)
      : root(fs::path(::testing::TempDir()) / ("hdl-feedback-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(root);
    fs::create_directories(root);
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
  }
  ~DataHome() {
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(root);
  }
  fs::path outbox() const { return root / std::string(build_settings::kApplicationId) / "report-outbox"; }
};

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void put_be32(std::string& out, std::uint32_t n) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>((n >> shift) & 0xff));
}

// The signature and an IHDR chunk announcing the size, and nothing more: only the header is read.
inline std::string png_header(std::uint32_t width, std::uint32_t height) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string chunk = "IHDR";
  put_be32(chunk, width);
  put_be32(chunk, height);
  chunk += std::string("\x08\x06\x00\x00\x00", 5);
  put_be32(png, 13);
  png += chunk;
  put_be32(png, static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size())));
  return png;
}

inline constexpr const char* kReportId = "3f2a9c1e-7b4d-4e8a-9f10-2c6d8e4b1a57";

// A report as the page queues it, with a tiny real picture.
inline hdl_engine::json::Value page_report(const std::string& id = kReportId, const std::string& summary = "Wires cross") {
  namespace json = hdl_engine::json;
  const std::uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  const std::string png = encoding::encode_png(pixels, 2, 2, 8).value();
  auto parsed = json::parse(R"({"schemaVersion":1,"description":"The FSM view draws a wire through a state.",
    "selection":{"surface":"native","label":"","bounds":{"x":0,"y":0,"width":2,"height":2}},
    "annotations":[{"text":"here","bounds":{"x":1,"y":1,"width":1,"height":1}}],
    "app":{"platform":"web","version":"9.9.9"}})");
  json::Value report = parsed.value();
  report.set("id", json::Value(id));
  report.set("summary", json::Value(summary));
  json::Value shot = json::Value::object();
  shot.set("mediaType", json::Value("image/png"));
  shot.set("base64", json::Value(encoding::base64_encode(png)));
  report.set("screenshot", std::move(shot));
  return report;
}

inline std::string quoted(const std::string& text) {
  std::string out;
  hdl_engine::json::append_quoted(out, text);
  return out;
}

}  // namespace hdl_vorlen_desktop::testing
