// The HDL Designer import in the real program under a virtual X server: File → Import HDL
// Designer… with a project written by hand, the review, the editable copy opened, edited and
// saved through scripted choosers; the archive on disk reads back whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/designer/copy/archive.hpp"
#include "app/designer/copy/save.hpp"
#include "app/tests/designer_layout_support.hpp"
#include "desktop/tests/designer_drawing.hpp"
#include "desktop/tests/window/window_flow.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = hdl_engine::json;
using namespace hdl_vorlen_desktop::testing::window;

// Reads in binary so that later comparisons see the exact bytes on disk. A file that cannot be
// opened reads as an empty string, so its absence shows up in the checks that follow.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The parent folders are made first because a stream does not create them. The temporary stream
// closes at the end of its statement, so the text is flushed before the caller goes on.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Put in front of each script below, as none of them defines frame itself. A loop of 500 frames
// waits at least 10 seconds and then falls through without an error, leaving the values it returns
// to show what did not happen.
const char* kFrame = "const frame = () => new Promise((r) => setTimeout(r, 20));\n";

TEST(DesignerImportWindow, ReviewOpenEditAndSaveTheCopy) {
  if (!has_asset("/index.html")) GTEST_SKIP() << "this build carries no page build";
  Flow flow{fresh_home("designer-import"), {}};
  const fs::path project = flow.home / "proj/p.hdp";
  // Both library paths are relative to the folder of the project file: lib/hdl holds the source
  // and lib/hds the drawing that is to be matched with it.
  write_file(project, "[hdl]\nlib = lib/hdl\n[hds]\nlib = lib/hds\n");
  write_file(flow.home / "proj/lib/hdl/m.sv", hdl_app::designer::layout::testing::kStartStop);
  write_file(flow.home / "proj/lib/hds/m/fsm.sm",
             hdl_vorlen_desktop::testing::machine_drawing("m", hdl_vorlen_desktop::testing::kStartStopBody));
  // The copy goes outside the project. Only its folder is made here, so the file itself has to
  // come from the save.
  const fs::path copy = flow.home / "copies/m.imported.sv";
  fs::create_directories(copy.parent_path());
  const fs::path review_png = kept_picture("designer-import-review.png");
  const fs::path copy_png = kept_picture("designer-import-copy.png");

  // The menu step must not run before the page is up, and the first tab is the sign of that.
  const std::string until_tabs = std::string(kFrame) + R"js(
    for (let i = 0; i < 500 && document.querySelectorAll("[role=tab]").length === 0; i++) await frame();
    return document.querySelectorAll("[role=tab]").length;)js";
  // The dialog is looked up again on each poll, so the script does not hold on to an element the
  // page may have replaced. Opening the details puts them in the picture taken next.
  const std::string review = std::string(kFrame) + R"js(
    const dialog = () => document.querySelector("dialog[open] .designer-import");
    for (let i = 0; i < 500 && !dialog(); i++) await frame();
    const button = [...dialog().querySelectorAll("button")].find((b) => b.textContent === "Review import");
    button.click();
    for (let i = 0; i < 500 && !dialog().querySelector(".import-review"); i++) await frame();
    const details = dialog().querySelector(".import-review details");
    if (details) details.open = true;
    await frame();
    return [dialog().querySelector(".import-project").textContent, dialog().querySelector(".import-source").textContent,
            dialog().querySelector(".import-review h3").textContent, dialog().querySelector(".import-review p").textContent];)js";
  // The waits run in order: the copy's tab, its one undoable edit, then a finished analysis. Focus
  // goes to the editor last, because the key steps that follow type into whatever has it.
  const std::string open_copy = std::string(kFrame) + R"js(
    const dialog = document.querySelector("dialog[open] .designer-import");
    [...dialog.querySelectorAll("button")].find((b) => b.textContent === "Open editable copy").click();
    const selected = () => document.querySelector("[role=tab][aria-selected=true]");
    for (let i = 0; i < 500 && selected()?.textContent !== "m.imported.sv"; i++) await frame();
    // The layout is one edit on the matched source: Undo is offered (the metadata itself is
    // folded out of sight in the editor).
    const undo = () => document.querySelector("[aria-label='Undo source edit']");
    for (let i = 0; i < 500 && undo().disabled; i++) await frame();
    for (let i = 0; i < 500 && !document.querySelector("main[data-analysis-state=current]"); i++) await frame();
    document.querySelector(".cm-content").focus();
    return [selected().textContent, !undo().disabled, document.querySelector(".error-banner")?.textContent ?? null];)js";
  // Save, once the line typed at the end of the copy shows: the copy and its archive are written.
  const std::string save = std::string(kFrame) + R"js(
    const view = document.querySelector(".cm-content");
    for (let i = 0; i < 100 && !view.textContent.includes("// ok"); i++) await frame();
    [...document.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === "Save HDL file").click();
    const status = () => document.querySelector(".statusbar .status-text")?.textContent ?? "";
    for (let i = 0; i < 500 && !status().startsWith("Saved"); i++) await frame();
    return [view.textContent.includes("// ok"), status(), document.querySelector(".error-banner span")?.textContent ?? null];)js";
  const auto key = [](const char* name, bool ctrl = false) {
    return json::Object{{"key", json::Value(name)}, {"ctrl", json::Value(ctrl)}};
  };

  // The chooser answers are set before the menu opens anything. Ctrl+End and Return then start a
  // new last line for the typed comment.
  flow.step({{"dialogs", json::Value(json::Object{
                             {"open", json::Value(json::Array{json::Value(json::Array{json::Value(project.string())})})},
                             {"save", json::Value(json::Array{json::Value(copy.string())})}})}})
      .script(until_tabs)
      .step({{"menu", json::Value("import-designer")}})
      .script(review)
      .step({{"png", json::Value(review_png.string())}})
      .script(open_copy)
      .step({{"png", json::Value(copy_png.string())}})
      .step(key("End", true))
      .step(key("Return"))
      .step(key("slash"))
      .step(key("slash"))
      .step(key("space"))
      .step(key("o"))
      .step(key("k"))
      .script(save);
  const json::Array r = flow.run();
  // The 15 steps give 16 results, so step n is found at index n: the review is 4, the opened copy
  // 6 and the save 15.
  ASSERT_EQ(r.size(), 16u) << json::to_string(json::Value(r));
  EXPECT_EQ(value_text(r, 4), R"(["p.hdp","lib/hdl/m.sv · 2 states","m.imported.sv","2 state shapes · 2 routes matched to HDL"])");
  EXPECT_EQ(value_text(r, 6), R"(["m.imported.sv",true,null])");
  EXPECT_EQ(value_text(r, 15), R"([true,"Saved m.imported.sv to disk",null])");

  const std::string saved = read_file(copy);
  // The editor folds the metadata away, so only the file can show that it was saved.
  EXPECT_NE(saved.find("@vorlen.data"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\n// ok"), std::string::npos) << saved;
  // The archive's path is derived from the copy's path, and its value is read only after the check
  // that parsing worked.
  auto archive = hdl_app::designer::copy::Archive::from_text(read_file(hdl_app::designer::copy::archive_path(copy.string())));
  ASSERT_TRUE(archive.ok()) << archive.error();
  EXPECT_EQ(archive.value().validate(), std::nullopt);
  EXPECT_EQ(archive.value().machine_uid, "sm");
  const std::string drawing = read_file(flow.home / "proj/lib/hds/m/fsm.sm");
  // The archive must carry the original drawing byte for byte, so raw bytes are compared.
  EXPECT_EQ(std::string(archive.value().native_document.bytes.begin(), archive.value().native_document.bytes.end()), drawing);
  // A window that was never painted would hold very few colours.
  EXPECT_GT(look_at(review_png).colours, 8u);
  EXPECT_GT(look_at(copy_png).colours, 8u);
}

}  // namespace
