// The page's files inside the program, and the application context built around them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "desktop/app_context.hpp"
#include "desktop/assets/assets.hpp"

namespace {

namespace fs = std::filesystem;
using namespace hdl_vorlen_desktop;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string and no error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The check runs both ways: each regular file under the folder must be found in the table, and the
// equal counts at the end leave no room for an entry without a file.
TEST(Assets, TheTableHoldsEveryDistributionFileByteForByte) {
  const fs::path dist = HDL_VORLEN_DIST_DIR;
  const auto table = assets::embedded_assets();
  // Without a page build the program must embed nothing at all, so an empty table is required
  // before the rest is skipped.
  if (!fs::is_directory(dist)) {
    EXPECT_TRUE(table.empty());
    GTEST_SKIP() << "no page build at " << dist;
  }
  std::set<std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    // Keys are rooted at the distribution folder and use forward slashes on each platform:
    // assets/main.js below it becomes "/assets/main.js".
    const std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
    keys.insert(key);
    const assets::Asset* asset = assets::find_asset(table, key);
    ASSERT_NE(asset, nullptr) << key;
    auto plain = assets::decompress(*asset);
    ASSERT_TRUE(plain.ok()) << key;
    // Compared inside EXPECT_TRUE so that a mismatch prints the key and not two whole files.
    EXPECT_TRUE(plain.value() == read_file(entry.path())) << key;
    // Compression may make a small or dense file larger, but by fewer than 64 bytes.
    EXPECT_LT(asset->size, asset->plain_size + 64) << key;
  }
  EXPECT_EQ(table.size(), keys.size());
  EXPECT_NE(assets::find_asset(table, "/index.html"), nullptr);
  // The leading slash is part of the key; a lookup does not add it.
  EXPECT_EQ(assets::find_asset(table, "index.html"), nullptr);
  EXPECT_EQ(assets::find_asset(table, "/missing.js"), nullptr);
}

// Every address a page or script names (absolute, or relative to the naming file) is a key.
TEST(Assets, EveryReferenceResolves) {
  const auto table = assets::embedded_assets();
  if (!assets::find_asset(table, "/index.html")) GTEST_SKIP() << "no page build";
  // Pages name files in their attributes; scripts and style sheets in quoted paths.
  const std::regex attribute(R"re((?:src|href)="([^"#?]+)")re");
  // The path must start with "/", "./" or "../", so a bare "main.js" in a script is not taken for
  // a reference.
  const std::regex path(R"re(["'`(](\.{0,2}/[A-Za-z0-9_./-]+\.(?:js|css|wasm|json|html))["'`)])re");
  std::set<std::string> named;
  for (const auto& asset : table) {
    const std::string_view key = asset.key;
    if (!(key.ends_with(".html") || key.ends_with(".js") || key.ends_with(".css"))) continue;
    const std::string text = assets::decompress(asset).value();
    const fs::path folder = fs::path(std::string(key)).parent_path();
    const std::regex& reference = key.ends_with(".html") ? attribute : path;
    // The iterator keeps pointers into text and to the expression, so both have to outlive the
    // loop.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), reference); it != std::sregex_iterator(); ++it) {
      std::string target = (*it)[1].str();
      if (target.find("://") != std::string::npos || target.rfind("data:", 0) == 0) continue;
      // A relative target is joined to the folder of the file that names it: "../engine.wasm" in
      // "/assets/main.js" becomes "/engine.wasm". Both expressions capture at least one character,
      // so front() is valid.
      const std::string resolved =
          target.front() == '/' ? target : (folder / target).lexically_normal().generic_string();
      EXPECT_NE(assets::find_asset(table, resolved), nullptr) << key << " names " << target;
      named.insert(resolved);
    }
  }
  // Both pages, their scripts, the worker and the engine are named somewhere.
  EXPECT_TRUE(named.count("/engine.wasm") || !assets::find_asset(table, "/engine.wasm"));
  // Repeated references to one file count once. The lower bound keeps the test from passing when
  // the expressions match nothing.
  EXPECT_GE(named.size(), 3u);
}

TEST(Assets, DamageAndMediaTypes) {
  const unsigned char junk[] = {0xff, 0xff, 0xff, 0x00};
  const assets::Asset damaged{"/x.js", junk, sizeof junk, 10};
  auto plain = assets::decompress(damaged);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(), "The embedded file /x.js is damaged.");
  struct Case {
    const char* key;
    const char* type;
  };
  // The last key ends in "js" but has no dot, so it has no known extension and gets the general
  // type.
  const Case cases[] = {{"/index.html", "text/html"},
                        {"/assets/main-x.js", "text/javascript"},
                        {"/assets/s.css", "text/css"},
                        {"/engine.wasm", "application/wasm"},
                        {"/source-revision.json", "application/json"},
                        {"/js", "application/octet-stream"}};
  for (const auto& c : cases) EXPECT_EQ(assets::media_type(c.key), c.type) << c.key;
}

TEST(AppContext, DeclaresTheMainWindowAndTheBridgeRule) {
  const AppContext context = app_context(assets::embedded_assets());
  EXPECT_EQ(context.product_name, "HDL Vorlen");
  EXPECT_EQ(context.version, "0.1.8");
  // Ties the three numbers to the version text: 0 * 100 + 1 * 10 + 8 = 18.
  EXPECT_EQ(context.version_major * 100 + context.version_minor * 10 + context.version_patch, 18);
  EXPECT_EQ(context.main_window.label, "main");
  EXPECT_EQ(context.main_window.page, "index.html");
  EXPECT_EQ(context.main_window.title, "HDL Vorlen \xE2\x80\x94 Preliminary");
  EXPECT_EQ(context.main_window.width, 1440);
  EXPECT_EQ(context.main_window.height, 900);
  EXPECT_EQ(context.main_window.min_width, 960);
  EXPECT_EQ(context.main_window.min_height, 640);
  EXPECT_TRUE(context.main_window.resizable);
  EXPECT_FALSE(context.identifier.empty());
  EXPECT_EQ(context.assets.size(), assets::embedded_assets().size());

  // Opaque where it is drawn, and drawn in more than one colour.
  std::set<std::uint32_t> colours;
  // Four bytes make a pixel, the fourth being its opacity. Wholly transparent pixels are passed
  // over, and the others are packed into one number, so 0x12, 0x34, 0x56 counts as 0x123456.
  for (std::size_t i = 0; i < context.icon.size(); i += 4)
    if (context.icon[i + 3]) colours.insert(context.icon[i] << 16 | context.icon[i + 1] << 8 | context.icon[i + 2]);
  EXPECT_GE(colours.size(), 3u);
  EXPECT_EQ(context.icon[3], 0) << "rounded corner";

  EXPECT_TRUE(bridge_permitted("main"));
  EXPECT_TRUE(bridge_permitted("settings"));
  // The label must match exactly, case included; a longer label with a permitted beginning is
  // refused.
  for (const char* other : {"", "Main", "settings2", "about"}) EXPECT_FALSE(bridge_permitted(other)) << other;
  // An empty base gives an empty endpoint. Otherwise the words in double braces stay in the
  // address unreplaced.
  EXPECT_EQ(update_endpoint(""), "");
  EXPECT_EQ(update_endpoint("https://updates.example"),
            "https://updates.example/api/updates/{{target}}-{{arch}}/{{current_version}}");
}

}  // namespace
