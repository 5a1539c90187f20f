// The capture of the application's window: finding it, mapping the picked area, cutting and encoding.
#include "desktop/feedback/capture.hpp"

#include <cmath>

#include "desktop/encoding/base64.hpp"
#include "desktop/encoding/png.hpp"
#include "desktop/feedback/outbox.hpp"
#include "engine/json/decode.hpp"
#include "engine/json/messages.hpp"
#include "engine/json/writer.hpp"

namespace hdl_vorlen_desktop::feedback {
namespace {

namespace json = hdl_engine::json;
using hdl_engine::Error;
using hdl_engine::Result;

// This order is shared with the fields array in decode_bounds and is also the order of the array
// form; changing one without the other would swap coordinates.
constexpr const char* kKeys[] = {"x", "y", "width", "height"};

bool read_number(const json::Value& value, double& out, std::string& error) {
  json::NodeContext context;
  if (json::F64::node(context, value, out)) return true;
  error = context.error;
  return false;
}

}  // namespace

// Absent or null is a success without bounds, which capture_window takes as the whole picture.
// Otherwise the four numbers come as an object, whose extra keys are ignored, or as an array of
// exactly four. Whether the area makes sense is left to crop_in_image.
Result<std::optional<Bounds>> decode_bounds(const json::Value* value) {
  if (!value || value->is_null()) return std::optional<Bounds>();
  Bounds bounds;
  double* fields[] = {&bounds.x, &bounds.y, &bounds.width, &bounds.height};
  std::string error;
  if (value->is_object()) {
    for (int i = 0; i < 4; ++i) {
      const json::Value* field = value->find(kKeys[i]);
      if (!field) return Error{json::messages::missing_field(kKeys[i])};
      if (!read_number(*field, *fields[i], error)) return Error{error};
    }
    return std::optional<Bounds>(bounds);
  }
  if (value->is_array()) {
    const json::Elements elements = value->elements();
    if (elements.size() != 4)
      return Error{json::messages::invalid_length(elements.size(), json::with_elements("struct Bounds", 4))};
    int i = 0;
    for (const json::Value& element : elements)
      if (!read_number(element, *fields[i++], error)) return Error{error};
    return std::optional<Bounds>(bounds);
  }
  return Error{json::messages::invalid_type(json::messages::found(*value), "struct Bounds")};
}

// Turns an area of the page into pixels of the captured picture, or gives none if it does not lie
// wholly inside. The area is refused rather than clipped.
std::optional<Crop> crop_in_image(const Bounds& bounds, const platform::WindowGeometry& geometry,
                                  std::int64_t window_x, std::int64_t window_y, std::uint32_t image_width,
                                  std::uint32_t image_height) {
  // Scales the page position, then adds the webview's offset and the distance from the picture's
  // origin to the client area. With x 10, scale 1.5, webview_x 0, client_x 108 and window_x 100
  // the result is 15 + 0 + 8 = 23.
  const double x = bounds.x * geometry.scale + static_cast<double>(geometry.webview_x) +
                   static_cast<double>(geometry.client_x - window_x);
  const double y = bounds.y * geometry.scale + static_cast<double>(geometry.webview_y) +
                   static_cast<double>(geometry.client_y - window_y);
  const double width = bounds.width * geometry.scale, height = bounds.height * geometry.scale;
  // Must come before the range tests: comparisons with NaN are false, so NaN would slip through
  // them and reach the integer casts.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) return std::nullopt;
  // At least one full pixel each way, so that truncation cannot produce an empty crop, which
  // encode_png refuses.
  if (x < 0 || y < 0 || width < 1 || height < 1) return std::nullopt;
  if (x + width > image_width || y + height > image_height) return std::nullopt;
  Crop crop;
  // The casts drop fractions: a width of 101 at scale 1.5 is 151.5 and becomes 151 pixels.
  crop.left = static_cast<std::uint32_t>(x);
  crop.top = static_cast<std::uint32_t>(y);
  crop.width = std::min(static_cast<std::uint32_t>(width), image_width - crop.left);
  crop.height = std::min(static_cast<std::uint32_t>(height), image_height - crop.top);
  return crop;
}

Result<Capture> capture_window(platform::WindowCapture& facility, const platform::WindowGeometry& geometry,
                               const std::optional<Bounds>& bounds) {
  auto windows = facility.top_level_windows();
  if (!windows.ok()) return Error{windows.error()};
  const platform::TopLevelWindow* chosen = nullptr;
  for (const auto& window : windows.value()) {
    // Takes the first window of this process that has exactly the main title and is not minimised;
    // an untitled window never matches.
    if (window.own_process && window.title && *window.title == geometry.title && !window.minimised) {
      chosen = &window;
      break;
    }
  }
  if (!chosen) return Error{"The app window could not be captured on this display."};
  auto image = facility.capture(chosen->handle);
  if (!image.ok()) return Error{image.error()};
  const platform::RgbaImage& pixels = image.value();
  // The buffer must hold every pixel the size announces, because the encoder reads through a raw
  // pointer. Widening to size_t first keeps the product out of 32-bit arithmetic.
  if (pixels.width == 0 || pixels.height == 0 ||
      pixels.pixels.size() < std::size_t{pixels.width} * pixels.height * 4)
    return Error{"The app window could not be captured on this display."};
  Crop crop{0, 0, pixels.width, pixels.height};
  if (bounds) {
    // The picture's own origin is used for the mapping, so the crop follows the window as it was
    // captured.
    auto mapped = crop_in_image(*bounds, geometry, pixels.x, pixels.y, pixels.width, pixels.height);
    if (!mapped) return Error{"The selected area moved. Select it again."};
    crop = *mapped;
  }
  const std::size_t stride = std::size_t{pixels.width} * 4;
  // The crop is encoded in place, without copying, by stepping a full picture row each time. In a
  // picture 200 pixels wide the stride is 800, so left 10 and top 2 start at byte 1640.
  const std::uint8_t* first = pixels.pixels.data() + std::size_t{crop.top} * stride + std::size_t{crop.left} * 4;
  auto png = encoding::encode_png(first, crop.width, crop.height, stride);
  if (!png.ok()) return Error{png.error()};
  // The limit applies to the PNG bytes, before Base64 makes them about a third longer.
  if (png.value().size() > kMaxScreenshot) return Error{"Select a smaller area to keep the report under 8 MB."};
  return Capture{encoding::base64_encode(png.value()), crop.width, crop.height};
}

std::string capture_json(const Capture& capture) {
  std::string out = "{\"base64\":";
  // The text is quoted by the JSON writer; both sizes are bare numbers and describe the crop, not
  // the whole window.
  json::append_quoted(out, capture.base64);
  out += ",\"height\":";
  json::append_u64(out, capture.height);
  out += ",\"width\":";
  json::append_u64(out, capture.width);
  out += '}';
  return out;
}

}  // namespace hdl_vorlen_desktop::feedback
