// Capturing the application's window for a problem report: the picked area mapped from CSS
// pixels into the captured image, cut out and encoded as PNG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/platform/window_capture.hpp"
#include "engine/json/value.hpp"
#include "engine/text/result.hpp"

namespace hdl_vorlen_desktop::feedback {

// The picked area in CSS pixels, relative to the page's viewport.
struct Bounds {
  double x = 0, y = 0, width = 0, height = 0;
};

// Null or absent: none. Otherwise {x, y, width, height} or [x, y, width, height], numbers;
// anything else fails with the JSON reader's message.
hdl_engine::Result<std::optional<Bounds>> decode_bounds(const hdl_engine::json::Value* value);

// Whole pixels of the captured image.
struct Crop {
  std::uint32_t left = 0, top = 0, width = 0, height = 0;
};

// The area in the image: scaled, moved by the web view's place in the window and by the
// client area's place against the captured window; none unless it lies wholly inside.
std::optional<Crop> crop_in_image(const Bounds& bounds, const platform::WindowGeometry& geometry,
                                  std::int64_t window_x, std::int64_t window_y, std::uint32_t image_width,
                                  std::uint32_t image_height);

struct Capture {
  std::string base64;
  std::uint32_t width = 0, height = 0;
};

// The whole capture after the geometry is known (on the blocking pool): the window found by
// title, captured, cut and encoded; the sentence on failure.
hdl_engine::Result<Capture> capture_window(platform::WindowCapture& facility, const platform::WindowGeometry& geometry,
                                           const std::optional<Bounds>& bounds);

// {"base64":…,"height":…,"width":…}
std::string capture_json(const Capture& capture);

}  // namespace hdl_vorlen_desktop::feedback
