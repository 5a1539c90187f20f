// The window captured for a problem report: the real window under a virtual X server, the page
// showing known colours, an overlay hidden just before the call, checked pixel by pixel.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "desktop/build_settings.hpp"
#include "desktop/encoding/base64.hpp"
#include "desktop/tests/window/window_flow.hpp"
#include "engine/json/reader.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = hdl_engine::json;
using namespace hdl_vorlen_desktop::testing::window;

// Four quarters over the whole viewport, and a magenta overlay in the middle.
constexpr const char* kPaint = R"js(
  document.body.innerHTML = "";
  const at = (left, top, colour) => {
    const d = document.createElement("div");
    d.style.cssText = `position:fixed;left:${left};top:${top};width:50vw;height:50vh;background:${colour};z-index:2147483646`;
    document.body.appendChild(d);
  };
  at("0", "0", "#d02020");
  at("50vw", "0", "#20a040");
  at("0", "50vh", "#2040c0");
  at("50vw", "50vh", "#e0c020");
  const overlay = document.createElement("div");
  overlay.id = "overlay";
  overlay.style.cssText = "position:fixed;left:25vw;top:25vh;width:50vw;height:50vh;background:#ff00ff;z-index:2147483647";
  document.body.appendChild(overlay);
  for (let i = 0; i < 3; ++i) await new Promise((r) => requestAnimationFrame(r));
  return [innerWidth, innerHeight, devicePixelRatio];)js";

// The overlay goes and the call follows at once, sooner than the page makes it (after two
// animation frames and a task turn): the capture itself waits until the window shows the change.
std::string capture(const std::string& bounds) {
  return R"js(
  document.getElementById("overlay").style.display = "none";
  const got = await window.__HDL_VORLEN__.invoke("capture_app_window", { bounds: )js" +
         bounds + R"js( });
  return got;)js";
}

// The picture of one step's capture, kept in the build folder to be looked at.
fs::path keep(const json::Array& results, std::size_t i, const char* name) {
  const fs::path png = kept_picture(name);
  const json::Value* value = i < results.size() ? results[i].find("value") : nullptr;
  const json::Value* base64 = value && value->is_object() ? value->find("base64") : nullptr;
  if (!base64 || !base64->is_string()) return png;
  auto bytes = hdl_vorlen_desktop::encoding::base64_decode(base64->as_string());
  if (bytes) std::ofstream(png, std::ios::binary) << *bytes;
  return png;
}

// Captures of the whole window, its middle and one area too wide, checked pixel by pixel.
void check_captures(const std::string& name, bool from_snapshot) {
  Flow flow{fresh_home(name), {}};
  flow.step({{"capture_from_snapshot", json::Value(from_snapshot)}})
      .script(kPaint)
      .script(capture("null"))
      .script("document.getElementById('overlay').style.display = '';"
              "for (let i = 0; i < 3; ++i) await new Promise((r) => requestAnimationFrame(r)); return 'shown';")
      .script(capture("{ x: innerWidth / 2 - 50, y: innerHeight / 2 - 30, width: 100, height: 60 }"))
      .script(capture("[innerWidth - 10, 0, 11, 10]"));
  const json::Array results = flow.run();
  ASSERT_EQ(results.size(), 7u) << window_text(results, 0);
  const json::Value viewport = json::parse(value_text(results, 2)).value();
  ASSERT_TRUE(viewport.is_array()) << value_text(results, 2);
  const int view_width = static_cast<int>(viewport.as_array()[0].as_f64());
  const int view_height = static_cast<int>(viewport.as_array()[1].as_f64());
  ASSERT_EQ(viewport.as_array()[2].as_f64(), 1.0);

  const json::Value whole = json::parse(value_text(results, 3)).value();
  ASSERT_TRUE(whole.is_object()) << value_text(results, 3).substr(0, 200);
  const int width = static_cast<int>(whole.find("width")->as_u64());
  const int height = static_cast<int>(whole.find("height")->as_u64());
  EXPECT_EQ(width, view_width);
  // The menu bar above the page is part of the window.
  const int top = height - view_height;
  EXPECT_GT(top, 0);
  const fs::path whole_png = keep(results, 3, (name + "-window.png").c_str());
  Picture picture = look_at(whole_png);
  EXPECT_EQ(picture.width, width);
  EXPECT_EQ(picture.height, height);
  EXPECT_EQ(pixels_of(whole_png, 0xff00ff, 0, 0).near, 0u) << "the hidden overlay was captured";
  EXPECT_EQ(pixels_of(whole_png, 0, view_width / 4, top + view_height / 4).at, 0xd02020u);
  EXPECT_EQ(pixels_of(whole_png, 0, view_width * 3 / 4, top + view_height / 4).at, 0x20a040u);
  EXPECT_EQ(pixels_of(whole_png, 0, view_width / 4, top + view_height * 3 / 4).at, 0x2040c0u);
  EXPECT_EQ(pixels_of(whole_png, 0, view_width * 3 / 4, top + view_height * 3 / 4).at, 0xe0c020u);
  EXPECT_EQ(pixels_of(whole_png, 0, view_width / 2 + 2, top + view_height / 2 + 2).at, 0xe0c020u);

  // The middle, cut from the page's CSS pixels, once the overlay was hidden again.
  EXPECT_NE(value_text(results, 5).find(R"("height":60)"), std::string::npos) << value_text(results, 5).substr(0, 200);
  const fs::path middle = keep(results, 5, (name + "-middle.png").c_str());
  EXPECT_EQ(look_at(middle).width, 100);
  EXPECT_EQ(pixels_of(middle, 0xff00ff, 0, 0).near, 0u);
  EXPECT_EQ(pixels_of(middle, 0, 25, 15).at, 0xd02020u);
  EXPECT_EQ(pixels_of(middle, 0, 75, 15).at, 0x20a040u);
  EXPECT_EQ(pixels_of(middle, 0, 25, 45).at, 0x2040c0u);
  EXPECT_EQ(pixels_of(middle, 0, 75, 45).at, 0xe0c020u);

  // One pixel past the page's right edge.
  EXPECT_EQ(value_text(results, 6), "<error " + window_text(results, 6) + ">");
  EXPECT_NE(window_text(results, 6).find("The selected area moved. Select it again."), std::string::npos)
      << window_text(results, 6);
}

TEST(WindowCapture, ReadsTheDisplayOnceTheWindowShowsWhatThePageShows) {
  if (!has_asset("/index.html")) GTEST_SKIP() << "this build carries no page build";
  check_captures("capture", false);
}

// Where the display cannot be read back (Wayland): the page's snapshot below the menu bar.
TEST(WindowCapture, ComposesTheWindowFromThePageSnapshotAndTheMenuBar) {
  if (!has_asset("/index.html")) GTEST_SKIP() << "this build carries no page build";
  check_captures("capture-composed", true);
}

// The page's road for a report: capture an area, queue the report with it, send it (this
// build has no service origin), and find it still listed and stored in the user's data folder.
constexpr const char* kReportRoad = R"js(
  const b = window.__HDL_VORLEN__;
  const shot = await b.invoke("capture_app_window", { bounds: [0, 0, 64, 48] });
  const id = "5d1c0a9e-2b7f-4c3a-8e61-9f0b2d4c6a18";
  const report = { schemaVersion: 1, id, summary: "Blocks overlap", description: "Seen in the test.",
    selection: { surface: "native", label: "", bounds: { x: 0, y: 0, width: shot.width, height: shot.height } },
    annotations: [], screenshot: { mediaType: "image/png", base64: shot.base64 } };
  const queued = await b.invoke("feedback_queue", { report });
  const again = await b.invoke("feedback_queue", { report });
  let sent;
  try { sent = await b.invoke("feedback_send", { id }); } catch (e) { sent = "error " + e; }
  return [queued, again, sent, await b.invoke("feedback_outbox"), shot.width, shot.height];)js";

TEST(WindowReports, ACapturedAreaIsQueuedAndKeptWhenThisBuildSendsNothing) {
  if (!has_asset("/index.html")) GTEST_SKIP() << "this build carries no page build";
  if (!hdl_vorlen_desktop::build_settings::kServiceOrigin.empty()) GTEST_SKIP() << "this build sends reports";
  Flow flow{fresh_home("report-road"), {}};
  flow.script(kPaint).script(kReportRoad);
  const json::Array results = flow.run();
  ASSERT_EQ(results.size(), 3u) << window_text(results, 0);
  const std::string id = "5d1c0a9e-2b7f-4c3a-8e61-9f0b2d4c6a18";
  EXPECT_EQ(value_text(results, 2), "[\"" + id + "\",\"" + id +
                                        "\",\"error Sending reports is switched off in this build. Your report "
                                        "remains saved.\",[{\"id\":\"" + id +
                                        "\",\"summary\":\"Blocks overlap\"}],64,48]");
  const fs::path stored = flow.home / "data" / std::string(hdl_vorlen_desktop::build_settings::kApplicationId) /
                          "report-outbox" / (id + ".json");
  std::ifstream in(stored, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto report = json::parse(bytes);
  ASSERT_TRUE(report.ok()) << stored;
  EXPECT_EQ(json::to_string(*report.value().find("app")), R"({"platform":"linux","version":"0.1.8"})");
  EXPECT_EQ(report.value().find("screenshot")->find("base64")->as_string().substr(0, 8), "iVBORw0K");
}

}  // namespace
