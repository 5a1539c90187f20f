// The window-capture facility: the calling window's geometry, the process's top-level windows,
// and one window's pixels. Every call comes from a pool thread; the shell answers it on the
// main thread while the caller waits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text/result.hpp"

namespace hdl_vorlen_desktop::platform {

// All in physical pixels; positions on the screen except the web view's, which is inside the window.
struct WindowGeometry {
  double scale = 1;  // physical pixels per CSS pixel
  std::int64_t client_x = 0, client_y = 0;
  std::int64_t webview_x = 0, webview_y = 0;
  std::string title;
};

struct TopLevelWindow {
  std::uint64_t handle = 0;  // the facility's own name for the window
  bool own_process = false;
  std::optional<std::string> title;  // none when it cannot be read
  bool minimised = false;
};

// 8-bit RGBA, rows of width * 4 bytes from the top; the window's position on the screen.
struct RgbaImage {
  std::uint32_t width = 0, height = 0;
  std::int64_t x = 0, y = 0;
  std::vector<std::uint8_t> pixels;
};

class WindowCapture {
 public:
  virtual ~WindowCapture() = default;
  // The window under the label: scale, client and web view positions, title; the shell's text.
  virtual hdl_engine::Result<WindowGeometry> geometry(std::string_view label) = 0;
  virtual hdl_engine::Result<std::vector<TopLevelWindow>> top_level_windows() = 0;
  // The window as it shows once its next frame is drawn; the facility's text.
  virtual hdl_engine::Result<RgbaImage> capture(std::uint64_t handle) = 0;
};

}  // namespace hdl_vorlen_desktop::platform
