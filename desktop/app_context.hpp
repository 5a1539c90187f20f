// The record the window shell starts from: product, the one declared window, the bridge's
// rule, the updater's settings, the window icon and the embedded page files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/assets/assets.hpp"
#include "desktop/platform/shell.hpp"

namespace hdl_vorlen_desktop {

using platform::WindowSettings;

// The application's version as its package information gives it.
inline constexpr std::string_view kAppVersion = "0.1.8";

struct UpdaterSettings {
  // The service origin and the updater's path with its placeholders; empty without an origin.
  std::string endpoint;
  std::string_view public_key;  // Base64 of the signature public-key file; may be empty
};

struct AppContext {
  std::string_view product_name;
  std::string_view version;
  int version_major, version_minor, version_patch;
  std::string_view identifier;
  std::string_view package_name;
  std::string_view maker;
  WindowSettings main_window;
  UpdaterSettings updater;
  std::array<std::uint8_t, 32 * 32 * 4> icon;  // 8-bit RGBA, rows from the top
  assets::AssetTable assets;
};

// Built once, before the event loop, from constant data and the asset table.
AppContext app_context(assets::AssetTable assets);

// The updater's address template under a service origin; empty for an empty origin.
std::string update_endpoint(std::string_view origin);
// The updater's settings of this build.
UpdaterSettings updater_settings();

// Pages of these windows may call the commands, subscribe to and emit events and ask about
// their window; a window under any other label gets no bridge at all.
bool bridge_permitted(std::string_view window_label);

}  // namespace hdl_vorlen_desktop
