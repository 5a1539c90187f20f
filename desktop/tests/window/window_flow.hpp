// Starting the real program with test steps, and reading its results and pictures.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "desktop/assets/assets.hpp"
#include "desktop/tests/program_support.hpp"
#include "engine/json/reader.hpp"
#include "engine/json/writer.hpp"

namespace hdl_vorlen_desktop::testing::window {

namespace fs = std::filesystem;
namespace json = hdl_engine::json;

inline bool has_asset(std::string_view key) {
  return hdl_vorlen_desktop::assets::find_asset(hdl_vorlen_desktop::assets::embedded_assets(), key) != nullptr;
}

struct Flow {
  fs::path home;
  json::Array steps;

  Flow& script(const std::string& body) {
    steps.push_back(json::Value(json::Object{{"script", json::Value(body)}}));
    return *this;
  }
  Flow& step(json::Object step) {
    steps.push_back(json::Value(std::move(step)));
    return *this;
  }

  // The program started: the test build unless a copy of it is named.
  std::string program = HDL_VORLEN_PROGRAM;

  // One start of the program with the steps, and how it ended; its results are in the report.
  hdl_vorlen_desktop::testing::Outcome start() {
    const fs::path steps_file = home / "steps.json", report = home / "report.json";
    std::ofstream(steps_file) << json::to_string(json::Value(steps));
    fs::remove(report);
    auto env =
        hdl_vorlen_desktop::testing::environment_without({"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "ASAN_OPTIONS"});
    // Under the sanitizers: the toolkits keep their allocations until the process ends.
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    env.push_back("HDL_VORLEN_TEST_STEPS=" + steps_file.string());
    env.push_back("HDL_VORLEN_TEST_REPORT=" + report.string());
    return hdl_vorlen_desktop::testing::run({}, "", false, &env, program);
  }

  // One start of the program; the results of its steps, the first being the window as its
  // page finished loading.
  // The toolkit's script engine has been seen to crash its web process now and then on a busy
  // machine, in code of its own; that start is run once more, and said. Any other end, a second
  // crash included, is the test's result.
  json::Array run() {
    for (int start_number = 1;; ++start_number) {
      const auto outcome = start();
      std::ifstream in(home / "report.json");
      auto parsed = json::parse(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
      if (start_number == 1 && outcome.code == 0 && web_process_crashed(parsed)) {
        std::fprintf(stderr, "the web process crashed; the program is started once more with the same steps\n");
        continue;
      }
      EXPECT_EQ(outcome.code, 0) << outcome.err;
      EXPECT_TRUE(parsed.ok()) << "no report; " << outcome.err;
      steps.clear();
      return parsed.ok() && parsed.value().is_array() ? parsed.value().as_array() : json::Array();
    }
  }

 private:
  template <typename Parsed>
  static bool web_process_crashed(const Parsed& parsed) {
    if (!parsed.ok() || !parsed.value().is_array() || parsed.value().as_array().empty()) return false;
    const auto& last = parsed.value().as_array().back();
    if (!last.is_object()) return false;
    const auto* error = last.find("error");
    return error && error->is_string() && error->as_string() == "the web process crashed";
  }
};

// The profiles a test process made, removed when it ends; kept when a test failed, to be looked at.
struct Homes {
  std::vector<fs::path> made;
  ~Homes() {
    if (::testing::UnitTest::GetInstance()->Failed()) return;
    std::error_code ignored;
    for (const auto& home : made) fs::remove_all(home, ignored);
  }
};

inline fs::path fresh_home(const std::string& name) {
  // One folder per test process, so that two test runs at once never share a profile.
  const fs::path home =
      fs::path(::testing::TempDir()) / ("hdl-vorlen-window-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home / "cache");
  static Homes homes;
  homes.made.push_back(home);
  return home;
}

// Pictures stay in the build folder beside the main window's, to be looked at.
inline fs::path kept_picture(const char* name) {
  const fs::path png = fs::path(HDL_WINDOW_PICTURE).parent_path() / name;
  fs::remove(png);
  return png;
}

// A script that starts a call (the invoke's arguments as script text) without waiting for
// it, so that later steps can answer what it shows; kAnswer waits for its answer.
inline std::string asking(const std::string& call) {
  return "window.__answer = 'pending';\n"
         "window.__HDL_VORLEN__.invoke(" + call + ").then((v) => (window.__answer = JSON.stringify(v)),\n"
         "  (e) => (window.__answer = 'error ' + e));\n"
         "return 'asked';";
}
inline constexpr const char* kAnswer = R"js(
  while (window.__answer === "pending") await new Promise((r) => setTimeout(r, 10));
  return window.__answer;)js";

// The text of a template literal in one of the page's source files, found by what opens it;
// empty when it is missing or carries escapes or substitutions, so that one added later fails
// plainly instead of being read wrong.
inline std::string template_literal(const char* path, const std::string& opening) {
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t start = text.find(opening);
  if (start == std::string::npos) return {};
  const std::size_t from = start + opening.size();
  const std::size_t end = text.find('`', from);
  if (end == std::string::npos) return {};
  std::string source = text.substr(from, end - from);
  if (source.find('\\') != std::string::npos || source.find("${") != std::string::npos) return {};
  return source;
}

// Whether xdotool, which the real-pointer steps drive, is on the PATH.
inline bool have_xdotool() {
  const char* path = std::getenv("PATH");
  for (std::string rest = path ? path : ""; !rest.empty();) {
    const std::size_t colon = rest.find(':');
    const std::string dir = rest.substr(0, colon);
    if (!dir.empty() && ::access((fs::path(dir) / "xdotool").c_str(), X_OK) == 0) return true;
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
  }
  return false;
}

// Page-script helpers: a short wait, and waiting for a test to hold (its value returned) or
// failing with what was waited for.
inline constexpr const char* kWaiting = R"js(
  const frame = () => new Promise((r) => setTimeout(r, 20));
  const until = async (test, what, tries = 1500) => {
    for (let i = 0; i < tries; i++) {
      const got = test();
      if (got) return got;
      await frame();
    }
    throw new Error("waited in vain for " + what);
  };
)js";

// Page-script helpers after kWaiting: waiting for a current analysis, and replacing the text of
// the document on tab `tab` as typed, then waiting until the editor holds `marker` and the
// analysis of the typed text is current.
inline constexpr const char* kTypeOver = R"js(
  const current = () => until(() => document.querySelector("main[data-analysis-state=current]"), "the analysis");
  const typeOver = async (tab, text, marker) => {
    (await until(() => [...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === tab), tab)).click();
    await current();
    const content = document.querySelector(".cm-content");
    content.focus();
    const all = document.createRange();
    all.selectNodeContents(content);
    getSelection().removeAllRanges();
    getSelection().addRange(all);
    document.execCommand("insertText", false, text);
    await until(() => content.textContent.includes(marker), "the typed design");
    await current();
  };
)js";

inline std::string value_text(const json::Array& results, std::size_t i) {
  if (i >= results.size()) return "<missing>";
  const json::Value* value = results[i].find("value");
  if (!value) return "<error " + json::to_string(results[i]) + ">";
  return value->is_string() ? value->as_string() : json::to_string(*value);
}

// A step's value, given as JSON text by its script, read back; null when it is not JSON.
inline json::Value value_of(const json::Array& results, std::size_t i) {
  auto parsed = json::parse(value_text(results, i));
  return parsed.ok() ? std::move(parsed.value()) : json::Value();
}

inline std::string window_text(const json::Array& results, std::size_t i) {
  return i < results.size() ? json::to_string(results[i]) : "<missing>";
}

// A script value's whole number (-1 when missing), and its [left, top, width, height] box.
inline int number(const json::Value& o, const char* key) {
  const json::Value* v = o.find(key);
  return v && v->is_number() ? static_cast<int>(v->as_f64()) : -1;
}

inline std::array<int, 4> box(const json::Value& o, const char* key) {
  const json::Value* v = o.find(key);
  if (!v || !v->is_array() || v->as_array().size() != 4) return {0, 0, 0, 0};
  std::array<int, 4> b{};
  for (std::size_t i = 0; i < 4; ++i) b[i] = static_cast<int>(v->as_array()[i].as_f64());
  return b;
}

// Pixels of a PNG: its size, how many colours, and the share of the most common one.
struct Picture {
  int width = 0, height = 0;
  std::size_t colours = 0;
  double commonest = 0;
};

inline Picture look_at(const fs::path& png) {
  Picture p;
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return p;
  p.width = cairo_image_surface_get_width(s);
  p.height = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  std::map<std::uint32_t, std::size_t> counts;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) ++counts[reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xffffff];
  std::size_t top = 0;
  for (auto& [colour, n] : counts) top = std::max(top, n);
  p.colours = counts.size();
  p.commonest = static_cast<double>(top) / (static_cast<double>(p.width) * p.height);
  cairo_surface_destroy(s);
  return p;
}

// How far two RGB colours lie apart in each of their channels.
inline std::array<int, 3> channels_apart(std::uint32_t a, std::uint32_t b) {
  std::array<int, 3> apart{};
  for (int i = 0; i < 3; ++i)
    apart[i] = std::abs(static_cast<int>((a >> (8 * i)) & 0xff) - static_cast<int>((b >> (8 * i)) & 0xff));
  return apart;
}

// Whether two RGB colours differ by at most `tolerance` in each channel.
inline bool close_to(std::uint32_t c, std::uint32_t colour, int tolerance) {
  const auto apart = channels_apart(c, colour);
  return std::max({apart[0], apart[1], apart[2]}) <= tolerance;
}

// How many pixels of a PNG lie near a colour (each channel within 16), and the colour at a point.
struct Pixels {
  std::size_t near = 0;
  std::uint32_t at = 0;
};

inline Pixels pixels_of(const fs::path& png, std::uint32_t colour, int x, int y) {
  Pixels p;
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    const int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) {
        const std::uint32_t c = reinterpret_cast<const std::uint32_t*>(data + row * stride)[col] & 0xffffff;
        if (row == y && col == x) p.at = c;
        if (close_to(c, colour, 16)) ++p.near;
      }
    }
  }
  cairo_surface_destroy(s);
  return p;
}

// How many pixels inside a box of a PNG lie near a colour (each channel within `tolerance`).
inline std::size_t near_in(const fs::path& png, std::uint32_t colour, int x, int y, int width, int height,
                           int tolerance = 24) {
  std::size_t near = 0;
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int row = std::max(0, y); row < std::min(h, y + height); ++row) {
      for (int col = std::max(0, x); col < std::min(w, x + width); ++col) {
        const std::uint32_t c = reinterpret_cast<const std::uint32_t*>(data + row * stride)[col] & 0xffffff;
        if (close_to(c, colour, tolerance)) ++near;
      }
    }
  }
  cairo_surface_destroy(s);
  return near;
}

// The main page once it shows the dark theme (the default), after a round trip to the desktop.
inline constexpr const char* kDarkApplied = R"js(
  while (document.documentElement.dataset.theme !== "dark") await new Promise((r) => requestAnimationFrame(r));
  await new Promise((r) => requestAnimationFrame(r));
  await window.__HDL_VORLEN__.invoke("engine_request", { input: '{"op":"app-info"}' });
  return document.documentElement.dataset.theme;)js";

// On the settings page: choose Light, wait for the page's own broadcast to come back, and count
// what the page wrote and announced meanwhile.
inline constexpr const char* kChooseLight = R"js(
  const key = "zuzuzoviz.preferences.v1";
  const seen = { writes: 0, changed: 0 };
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (k, v) {
    if (k === key) seen.writes += 1;
    return setItem.call(this, k, v);
  };
  addEventListener("zuzuzoviz-preferences-changed", () => (seen.changed += 1));
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  let heard;
  const echo = new Promise((resolve) => {
    heard = window.__HDL_VORLEN__.listen("preferences-changed", (e) => resolve(e.payload));
  });
  await heard;
  const tab = () => [...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === "Appearance");
  while (!tab()) await frame();
  tab().click();
  let select;
  while (!(select = document.querySelector("select"))) await frame();
  select.value = "light";
  select.dispatchEvent(new Event("change", { bubbles: true }));
  const message = await echo;
  while (document.documentElement.dataset.theme !== "light") await frame();
  await frame();
  await frame();
  await window.__HDL_VORLEN__.invoke("engine_request", { input: '{"op":"app-info"}' });
  return [message.sequence, message.preferences.appearance.selected, seen.writes, seen.changed,
          document.documentElement.dataset.theme, document.querySelector("[role=alert]").textContent];)js";

}  // namespace hdl_vorlen_desktop::testing::window
