// The application context's constant values, and the program's icon drawn into its pixels.
#include "desktop/app_context.hpp"


#include "desktop/build_settings.hpp"

namespace hdl_vorlen_desktop {
namespace {

using Icon = std::array<std::uint8_t, 32 * 32 * 4>;

// Three blocks joined by two wires on a rounded dark-blue square: a diagram drawn from source.
Icon draw_icon() {
  Icon icon{};
  // Writes one opaque RGBA pixel at byte offset (y * 32 + x) * 4, so (5, 6) starts at byte 788.
  // Nothing checks the range: callers must keep x and y within 0 to 31.
  auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = &icon[static_cast<std::size_t>((y * 32 + x) * 4)];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  };
  // Pulls the point to the nearest one in the square 6 to 25 and tests the distance left over, so
  // only the corners are cut. (0, 0) gives 36 + 36 = 72, above 36, and is outside; (2, 2) gives 32
  // and is inside.
  auto inside_rounded = [](int x, int y) {
    const int r = 6;
    const int cx = x < r ? r : (x > 31 - r ? 31 - r : x);
    const int cy = y < r ? r : (y > 31 - r ? 31 - r : y);
    const int dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= r * r;
  };
  // The background goes first because later shapes overwrite it. Pixels outside the corners keep
  // the zeros of the initialisation and stay fully transparent.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (inside_rounded(x, y)) put(x, y, 0x1f, 0x3a, 0x5f);
  // Both corners are inclusive: 5 to 12 is eight pixels wide.
  auto block = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) put(x, y, 0xf5, 0xf6, 0xf8);
  };
  auto wire = [&](int x0, int x1, int y) {
    for (int x = x0; x <= x1; ++x) put(x, y, 0x7c, 0xc4, 0xff), put(x, y + 1, 0x7c, 0xc4, 0xff);
  };
  block(5, 6, 12, 13);
  block(5, 18, 12, 25);
  block(20, 12, 27, 19);
  wire(13, 16, 9);
  wire(13, 16, 21);
  // The upright joins the two left wires, which cover rows 9 to 10 and 21 to 22; the last wire
  // then leads from it to the right block at x = 20.
  for (int y = 9; y <= 22; ++y) put(16, y, 0x7c, 0xc4, 0xff), put(17, y, 0x7c, 0xc4, 0xff);
  wire(18, 19, 15);
  return icon;
}

}  // namespace

std::string update_endpoint(std::string_view origin) {
  if (origin.empty()) return {};
  // The doubled braces are literal text here, since the string is only concatenated; the
  // placeholders reach the updater unfilled.
  return std::string(origin) + "/api/updates/{{target}}-{{arch}}/{{current_version}}";
}

UpdaterSettings updater_settings() {
  return {.endpoint = update_endpoint(build_settings::kServiceOrigin), .public_key = build_settings::kUpdatePublicKey};
}

// The comparison is exact and case-sensitive, so renaming the main window's label in app_context
// without changing it here would cut that window off.
bool bridge_permitted(std::string_view window_label) {
  return window_label == "main" || window_label == "settings";
}

// The three version numbers repeat kAppVersion by hand and must change with it. The table is only
// a view, so its entries must outlive the context.
AppContext app_context(assets::AssetTable assets) {
  return AppContext{
      .product_name = "HDL Vorlen",
      .version = kAppVersion,
      .version_major = 0,
      .version_minor = 1,
      .version_patch = 8,
      .identifier = build_settings::kApplicationId,
      .package_name = "hdl-vorlen-desktop",
      .maker = build_settings::kMaker,
      .main_window = {.label = "main",
                      .page = "index.html",
                      .title = "HDL Vorlen \xE2\x80\x94 Preliminary",
                      .width = 1440,
                      .height = 900,
                      .min_width = 960,
                      .min_height = 640,
                      .resizable = true},
      .updater = updater_settings(),
      .icon = draw_icon(),
      .assets = assets,
  };
}

}  // namespace hdl_vorlen_desktop
