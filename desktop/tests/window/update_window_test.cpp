// Updates in the real program under a virtual X server, offered by an update service of the
// test's own on this computer and signed with a throw-away key: a release is installed into a
// copy of the program, which starts again as the release; one the installation cannot take
// shows "Updates · Action needed" and the panel says why.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop/tests/loopback_service.hpp"
#include "desktop/tests/update_support.hpp"
#include "desktop/tests/window/window_flow.hpp"

namespace {

namespace json = hdl_engine::json;
using namespace hdl_vorlen_desktop::testing::window;
using hdl_vorlen_desktop::testing::elf_program;
using hdl_vorlen_desktop::testing::read_file;
using hdl_vorlen_desktop::testing::Service;
using hdl_vorlen_desktop::testing::UpdateSigner;

// The update service: a manifest offering 9.9.9 for every running version, and its release.
struct UpdateService {
  UpdateSigner signer;
  std::string release;
  std::string manifest;
  Service service{[this](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/release") {
      response.set_content(release, "application/octet-stream");
    } else if (request.path.rfind("/api/updates/linux-x86_64/", 0) == 0) {
      response.set_content(manifest, "application/json");
    } else {
      response.status = 404;
    }
  }};

  explicit UpdateService(std::string offered = elf_program(std::string(40000, 'r'))) : release(std::move(offered)) {
    const std::string signature =
        hdl_vorlen_desktop::encoding::base64_encode(signer.sign(release, "version:9.9.9 target:linux-x86_64"));
    manifest = R"({"version":"9.9.9","notes":"Faster derivation.","pub_date":"2026-12-19T12:00:00Z",)"
               R"("platforms":{"linux-x86_64":{"url":")" +
               service.origin() + R"(/release","signature":")" + signature + R"("}}})";
  }
};

// The header once the check and download are over, and the panel it opens.
constexpr const char* kBlocked = R"js(
  const tool = await until(() => [...document.querySelectorAll(".desktop-tools button")].find((b) => b.textContent.startsWith("Updates · ")), "the update state");
  const header = tool.textContent;
  const state = document.querySelector(".desktop-tools").dataset.updateState;
  tool.click();
  const panel = await until(() => document.querySelector("dialog.desktop-dialog[open]"), "the update panel");
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return JSON.stringify({ header, state, title: panel.getAttribute("aria-label"),
    text: panel.textContent.includes("This copy of HDL Vorlen cannot replace itself here. Update it the way it was installed."),
    update: [...document.querySelectorAll(".desktop-tools button")].some((b) => b.textContent === "Update") });)js";

// The services the program is started with; none once the test ends.
struct TestServices {
  TestServices(const UpdateService& updates, bool replaceable) {
    ::setenv("HDL_VORLEN_TEST_SERVICE_ORIGIN", updates.service.origin().c_str(), 1);
    ::setenv("HDL_VORLEN_TEST_UPDATE_KEY", updates.signer.key_base64().c_str(), 1);
    if (!replaceable) ::setenv("HDL_VORLEN_TEST_NOT_REPLACEABLE", "1", 1);
  }
  ~TestServices() {
    for (const char* name : {"HDL_VORLEN_TEST_SERVICE_ORIGIN", "HDL_VORLEN_TEST_UPDATE_KEY", "HDL_VORLEN_TEST_NOT_REPLACEABLE"})
      ::unsetenv(name);
  }
};

// The header offers "Update" once the release is downloaded; the panel installs it.
constexpr const char* kReady = R"js(
  const tools = () => [...document.querySelectorAll(".desktop-tools button")];
  await until(() => tools().find((b) => b.textContent === "Update"), "the Update button");
  tools().find((b) => b.textContent === "Updates").click();
  const panel = await until(() => document.querySelector("dialog.desktop-dialog[open]"), "the update panel");
  await until(() => [...panel.querySelectorAll("button")].find((b) => b.textContent === "Install and restart"), "Install and restart");
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return panel.querySelector(".update-status").textContent;)js";
constexpr const char* kInstall = R"js(
  [...document.querySelectorAll("dialog.desktop-dialog[open] button")].find((b) => b.textContent === "Install and restart").click();
  return "installing";)js";

TEST(UpdateWindow, InstallAndRestartStartsTheSignedReleaseInPlaceOfTheCopy) {
  if (!has_asset("/index.html")) GTEST_SKIP() << "this build carries no page build";
  const fs::path home = fresh_home("update-install");
  // The release: the restart probe, which says which file it runs as.
  UpdateService updates(read_file(HDL_RESTART_PROBE) + "\nthe 9.9.9 release\n");
  TestServices services(updates, true);
  fs::create_directories(home / "copy");
  const fs::path copy = home / "copy" / "hdl-vorlen";
  fs::copy_file(HDL_VORLEN_PROGRAM, copy);
  const auto panel = kept_picture("update-window-ready.png");
  Flow flow{home, {}, copy.string()};
  // The program never gets to the long wait: it ends by starting the release.
  flow.script(std::string(kWaiting) + kReady)
      .step({{"png", json::Value(panel.string())}})
      .script(kInstall)
      .step({{"wait", json::Value(std::uint64_t{60000})}});
  const auto outcome = flow.start();
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "the 9.9.9 release\n") << read_file(home / "report.json");
  EXPECT_EQ(read_file(copy), updates.release);
  EXPECT_GT(look_at(panel).colours, 16u);
}

TEST(UpdateWindow, AReleaseTheInstallationCannotTakeAsksForAction) {
  if (!has_asset("/index.html")) GTEST_SKIP() << "this build carries no page build";
  UpdateService updates;
  TestServices services(updates, false);
  const auto panel = kept_picture("update-window-blocked.png");
  Flow flow{fresh_home("update-blocked"), {}};
  flow.script(std::string(kWaiting) + kBlocked).step({{"png", json::Value(panel.string())}});
  const json::Array r = flow.run();
  ASSERT_EQ(r.size(), 3u) << json::to_string(json::Value(r));
  EXPECT_EQ(value_text(r, 1),
            R"({"header":"Updates · Action needed","state":"blocked","title":"App updates","text":true,"update":false})");
  // The check and the release, each once.
  EXPECT_EQ(updates.service.requests.load(), 2);
  EXPECT_GT(look_at(panel).colours, 16u);
}

}  // namespace
