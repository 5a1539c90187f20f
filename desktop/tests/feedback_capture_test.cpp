// The window capture through the scripted capture facility: the area mapped from CSS pixels,
// the window chosen by title, the picture cut and encoded, and the command's sentences.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <limits>

#include "desktop/encoding/base64.hpp"
#include "desktop/encoding/png.hpp"
#include "desktop/feedback/capture.hpp"
#include "desktop/tests/command_harness.hpp"

namespace {

namespace feedback = hdl_vorlen_desktop::feedback;
namespace platform = hdl_vorlen_desktop::platform;
namespace encoding = hdl_vorlen_desktop::encoding;
namespace json = hdl_engine::json;
using hdl_vorlen_desktop::testing::Harness;

// These tests follow a window capture from the bounds the page sends to the PNG in the command's
// answer. The area mapping and the decoding of bounds are called directly, with crop_text turning
// a crop into text such as "100x40@10,20", or "moved" when there is none. The command tests go
// through CaptureHarness, whose scripted geometry, window list and picture decide what is found.
// The fake capture also logs each question put to it, so a test can tell how far a command got.
std::string crop_text(const feedback::Bounds& b, const platform::WindowGeometry& g, std::int64_t wx, std::int64_t wy,
                      std::uint32_t w, std::uint32_t h) {
  auto crop = feedback::crop_in_image(b, g, wx, wy, w, h);
  if (!crop) return "moved";
  return std::to_string(crop->width) + "x" + std::to_string(crop->height) + "@" + std::to_string(crop->left) + "," +
         std::to_string(crop->top);
}

TEST(CaptureArea, MapsCssPixelsIntoTheImageAndMustFitWholly) {
  platform::WindowGeometry plain{1, 0, 0, 0, 0, "t"};
  // The captured window in the scaled case sits at (96, 48), so the client area is 100 - 96 = 4 to
  // the right and 50 - 48 = 2 down. The crop starts at 15 + 4 = 19 and 30 + 24 + 2 = 56.
  platform::WindowGeometry scaled{1.5, 100, 50, 0, 24, "t"};
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    feedback::Bounds bounds;
    const platform::WindowGeometry* geometry;
    std::int64_t window_x, window_y;
    std::uint32_t width, height;
    const char* expected;
  };
  // The fit is checked before fractions are cut: a width of 400.5 is refused although it would cut
  // to 400, while 390.5 + 9.5 = 400 just fits and becomes 9 wide at 390. A width of 0.5 would
  // leave no pixel and is refused, as are negative, infinite and NaN values.
  const Case cases[] = {
      {{10, 20, 100, 40}, &plain, 0, 0, 400, 300, "100x40@10,20"},
      // Scale 1.5: 150 x 60 at (15, 30), plus the web view's 24 below the menu and the client
      // area's 4 right and 2 down of the captured window.
      {{10, 20, 100, 40}, &scaled, 96, 48, 400, 300, "150x60@19,56"},
      {{0, 0, 400, 300}, &plain, 0, 0, 400, 300, "400x300@0,0"},
      {{0, 0, 400.5, 300}, &plain, 0, 0, 400, 300, "moved"},
      {{1, 0, 400, 300}, &plain, 0, 0, 400, 300, "moved"},
      {{0, 0, 0.5, 10}, &plain, 0, 0, 400, 300, "moved"},
      {{-0.5, 0, 10, 10}, &plain, 0, 0, 400, 300, "moved"},
      {{0, 0, inf, 10}, &plain, 0, 0, 400, 300, "moved"},
      {{std::nan(""), 0, 10, 10}, &plain, 0, 0, 400, 300, "moved"},
      // Fractions are cut off, never rounded up past the image.
      {{10.7, 20.2, 9.9, 5.5}, &plain, 0, 0, 400, 300, "9x5@10,20"},
      {{390.5, 0, 9.5, 1}, &plain, 0, 0, 400, 300, "9x1@390,0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(crop_text(c.bounds, *c.geometry, c.window_x, c.window_y, c.width, c.height), c.expected)
        << c.bounds.x << " " << c.bounds.y << " " << c.bounds.width << " " << c.bounds.height;
}

hdl_engine::Result<std::optional<feedback::Bounds>> bounds_of(std::string_view text) {
  // The text must be valid JSON, since the parse result is unwrapped without a check.
  const json::Value value = json::parse(text).value();
  return feedback::decode_bounds(&value);
}

TEST(CaptureArea, BoundsArriveAsObjectArrayOrNull) {
  // A null pointer stands for an argument that was not sent. It decodes like JSON null, to a
  // success without bounds, which is not the same as an error.
  EXPECT_FALSE(feedback::decode_bounds(nullptr).value().has_value());
  EXPECT_FALSE(bounds_of("null").value().has_value());
  auto object = bounds_of(R"({"height":4,"width":3,"y":2,"x":1.5,"extra":0})");
  // Both layers are tested before use: the decoding must succeed and the optional inside it must
  // hold bounds.
  ASSERT_TRUE(object.ok() && object.value());
  EXPECT_EQ(object.value()->x, 1.5);
  EXPECT_EQ(object.value()->height, 4);
  // An array is read in the order x, y, width, height, so the width here is 3.
  auto array = bounds_of("[1,2,3,4]");
  ASSERT_TRUE(array.ok() && array.value());
  EXPECT_EQ(array.value()->width, 3);
  EXPECT_EQ(bounds_of(R"({"x":1,"y":2,"width":3})").error(),
            "missing field `height`");
  EXPECT_EQ(bounds_of("[1,2,3]").error(),
            "invalid length 3, expected struct Bounds with 4 elements");
  EXPECT_EQ(bounds_of(R"({"x":"1","y":2,"width":3,"height":4})").error(),
            "invalid type: string \"1\", expected f64");
}

// A window of four coloured quarters, 40 x 20 at (300, 200) on the screen.
platform::RgbaImage quarters() {
  platform::RgbaImage image{40, 20, 300, 200, {}};
  image.pixels.resize(40 * 20 * 4);
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 0; x < 40; ++x) {
      // Pixels lie row by row with four bytes each, so (x, y) starts at (y * 40 + x) * 4.
      std::uint8_t* p = &image.pixels[(y * 40 + x) * 4];
      // Red tells left from right (200 or 10) and green tells top from bottom (150 or 20), so one
      // pixel is enough to name its quarter.
      p[0] = x < 20 ? 200 : 10, p[1] = y < 10 ? 150 : 20, p[2] = 90, p[3] = 255;
    }
  return image;
}

// The PNG's pixels as RGBA.
std::vector<std::uint8_t> decoded(const std::string& png, std::uint32_t& width, std::uint32_t& height) {
  png_image image{};
  // libpng's simplified reader needs a zeroed struct with the version set before the first call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  // The format is set between the two read calls: it makes libpng convert to RGBA whatever the
  // file stores, and PNG_IMAGE_SIZE below computes the buffer from it. On a failed read the result
  // is empty and the caller's width and height stay as they were.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = image.width, height = image.height;
  return pixels;
}

struct CaptureHarness : Harness {
  CaptureHarness() {
    auto& capture = shell.fake_capture;
    // The client area starts at (300, 200), the same corner as the picture, so only the 4 pixels
    // above the web view shift a crop.
    capture.window_geometry = {1, 300, 200, 0, 4, "HDL Vorlen"};
    // Only windows 4 and 5 qualify. Window 1 has the title but belongs to another process, 2 has
    // no title, and 3 has a longer one, which rules out matching by prefix.
    capture.windows = {{1, false, std::string("HDL Vorlen"), false},
                       {2, true, std::nullopt, false},
                       {3, true, std::string("HDL Vorlen \xE2\x80\x94 Settings"), false},
                       {4, true, std::string("HDL Vorlen"), false},
                       {5, true, std::string("HDL Vorlen"), false}};
    capture.image = quarters();
  }
  std::string capture(const std::string& args) { return call("capture_app_window", args); }
};

TEST(CaptureCommand, CutsThePickedAreaOfTheFirstOwnWindowWithTheTitle) {
  CaptureHarness h;
  const std::string answer = h.capture(R"({"bounds":{"x":15,"y":2,"width":10,"height":8}})");
  ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
  auto reply = json::parse(answer.substr(3)).value();
  // The two numbers are joined as text, so 10 and 8 read "108".
  EXPECT_EQ(json::to_string(*reply.find("width")) + json::to_string(*reply.find("height")), "108");
  auto png = encoding::base64_decode(reply.find("base64")->as_string());
  ASSERT_TRUE(png);
  std::uint32_t width = 0, height = 0;
  auto pixels = decoded(*png, width, height);
  ASSERT_EQ(width, 10u);
  ASSERT_EQ(height, 8u);
  // x 15..24 crosses the middle at 20; y 6..13 (4 below the menu) crosses it at 10.
  auto at = [&](std::uint32_t x, std::uint32_t y) { return std::vector<int>(&pixels[(y * 10 + x) * 4], &pixels[(y * 10 + x) * 4] + 4); };
  // Column 0 is x 15 and column 9 is x 24, on either side of 20. Row 0 is y 2 + 4 = 6 and row 7 is
  // y 13, on either side of 10, so the four corners show all four colours.
  EXPECT_EQ(at(0, 0), (std::vector<int>{200, 150, 90, 255}));
  EXPECT_EQ(at(9, 0), (std::vector<int>{10, 150, 90, 255}));
  EXPECT_EQ(at(0, 7), (std::vector<int>{200, 20, 90, 255}));
  EXPECT_EQ(at(9, 7), (std::vector<int>{10, 20, 90, 255}));
  // Geometry comes first, then the list, and then only the chosen window is captured; window 5 is
  // never asked for.
  const std::vector<std::string> asked = {"geometry main", "windows", "capture 4"};
  EXPECT_EQ(h.shell.fake_capture.asked, asked);

  // The whole window without bounds.
  EXPECT_EQ(h.capture(R"({"bounds":null})").substr(0, 3), "ok ");
  const std::string whole = h.capture("{}");
  // Without bounds all 20 rows are kept, including the 4 above the web view.
  EXPECT_NE(whole.find(R"("height":20,"width":40})"), std::string::npos);
}

TEST(CaptureCommand, SaysWhyNothingWasCaptured) {
  {
    CaptureHarness h;
    // Only the app's own windows are minimised. The other process's window with the same title
    // stays visible and still must not be taken, so no capture follows the listing.
    for (auto& window : h.shell.fake_capture.windows) window.minimised = window.own_process;
    EXPECT_EQ(h.capture("{}"), "error The app window could not be captured on this display.");
    EXPECT_EQ(h.shell.fake_capture.asked.back(), "windows");
  }
  {
    CaptureHarness h;
    EXPECT_EQ(h.capture(R"({"bounds":[0,0,41,10]})"), "error The selected area moved. Select it again.");
    EXPECT_EQ(h.capture(R"({"bounds":[0,0,0.5,10]})"), "error The selected area moved. Select it again.");
    // 4 + 16 = 20 rows just fit the picture, while 17 would need a 21st.
    EXPECT_EQ(h.capture(R"({"bounds":[0,0,40,16]})").substr(0, 3), "ok ");
    EXPECT_EQ(h.capture(R"({"bounds":[0,0,40,17]})"), "error The selected area moved. Select it again.");
    EXPECT_EQ(h.capture(R"({"bounds":"all"})"),
              "error invalid args `bounds` for command `capture_app_window`: invalid type: string \"all\", expected "
              "struct Bounds");
    h.shell.fake_capture.geometry_failure = "The window is no longer open.";
    EXPECT_EQ(h.capture("{}"), "error The window is no longer open.");
    // Geometry is asked for before the capture, so its failure has to be cleared or it would hide
    // the next one.
    h.shell.fake_capture.geometry_failure.reset();
    h.shell.fake_capture.capture_failure = "The display refused.";
    EXPECT_EQ(h.capture("{}"), "error The display refused.");
  }
}

TEST(CaptureCommand, APictureOverEightMegabytesAsksForASmallerArea) {
  CaptureHarness h;
  // Noise does not compress: 1,600 x 1,400 RGBA is about 9 MB of PNG.
  platform::RgbaImage noise{1600, 1400, 300, 200, {}};
  noise.pixels.resize(1600 * 1400 * 4);
  std::uint32_t state = 12345;
  for (auto& byte : noise.pixels) {
    // The unsigned product wraps at 32 bits and the start value is fixed, so each run makes the
    // same noise. The top byte is used because the low bits of such a generator repeat after short
    // periods.
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  h.shell.fake_capture.image = std::move(noise);
  EXPECT_EQ(h.capture("{}"), "error Select a smaller area to keep the report under 8 MB.");
  // The limit applies to the cut picture: 200 x 200 x 4 is only 160,000 bytes before encoding, so
  // the same window passes.
  EXPECT_EQ(h.capture(R"({"bounds":[0,0,200,200]})").substr(0, 3), "ok ");
}

}  // namespace
