// The real program's File menu, file choosers and settings window under a virtual X server:
// keys and menu choices through GTK's own event path, choosers read back and cancelled.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "desktop/tests/window/window_flow.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = hdl_engine::json;
using namespace hdl_vorlen_desktop::testing::window;

// The step is taken by value, so the caller's object stays as it was, and the window's label is
// added as the last member. For example, in("settings", {{"key", "Escape"}}) gives
// {"key":"Escape","in":"settings"}. Nothing looks for an "in" already there, so pass a step
// without one.
json::Object in(const char* label, json::Object step) {
  step.push_back({"in", json::Value(label)});
  return step;
}

// Every "desktop-file-action" the page hears, kept on the page.
const char* kListen = R"js(
  window.__heard = [];
  await window.__HDL_VORLEN__.listen("desktop-file-action", (e) => window.__heard.push(e.payload));
  return "listening";)js";

// The listener is set up before the first key, since an action sent earlier would not be in
// window.__heard. Everything up to the first wait may send an action; the 300 ms then let late
// ones arrive before the list is read. The menu is shown for its picture only after that.
TEST(FileMenu, KeysAndMenuChoicesReachThePage) {
  if (!has_asset("/index.html")) GTEST_SKIP() << "this build carries no page build";
  Flow flow{fresh_home("menu"), {}};
  // The path is fixed before the steps are built because the "screen" step carries it as text, and
  // the same path is read back after the run.
  const fs::path png = kept_picture("file-menu.png");
  // Scripted cancels, should the page answer an item by opening a chooser.
  flow.step({{"dialogs", json::Value(json::Object{})}})
      .script(kListen)
      .step({{"key", json::Value("o")}, {"ctrl", json::Value(true)}})
      .step({{"menu", json::Value("open-source")}})
      .step({{"menu", json::Value("import-designer")}})
      .step({{"menu", json::Value("save-source")}})
      .step({{"key", json::Value("s")}, {"ctrl", json::Value(true)}})
      .step({{"wait", json::Value(300)}})
      .script("return window.__heard;")
      .step({{"menu", json::Value("File")}, {"show", json::Value(true)}})
      .step({{"wait", json::Value(300)}})
      .step({{"screen", json::Value(png.string())}})
      .step({{"menu_close", json::Value(true)}});
  // The calls above only build the list of steps, and their answers are read from here on by
  // position. Inserting or removing a step shifts each later index below.
  const json::Array r = flow.run();
  // There are 13 steps and 14 answers: index 0 comes ahead of the first step's, so step n answers
  // at index n. The fatal form is needed because the checks below index into the array.
  ASSERT_EQ(r.size(), 14u) << json::to_string(json::Value(r));
  // Save has no shortcut of its own: Ctrl+S sends nothing.
  EXPECT_EQ(value_text(r, 9), R"(["open-source","open-source","import-designer","save-source"])");
  // The ellipsis is written as its three UTF-8 bytes, and so this is an ordinary literal: a raw
  // string would keep the backslashes as text. A hex escape runs on through each hex digit after
  // it, so the character following \xA6 must not be one; here it is a space or an escaped quote.
  EXPECT_EQ(window_text(r, 10),
            "{\"items\":[\"Open\xE2\x80\xA6 [<Primary>o]\",\"Import HDL Designer\xE2\x80\xA6\",\"Save\"]}");
  EXPECT_EQ(window_text(r, 12), R"({"written":true})");
  // A written file could still be a blank picture. More than eight colours shows that something
  // was drawn.
  EXPECT_GT(look_at(png).colours, 8u);
}

// No "dialogs" step is queued here, unlike in the tests that script their choices, so the
// "chooser" steps meet the real GTK windows. The save command is asked in one script and its
// answer read in a later one, because the chooser has to be dealt with in between.
TEST(FileMenu, TheRealChoosersShowWhatTheCommandsAsk) {
  if (!has_asset("/index.html")) GTEST_SKIP() << "this build carries no page build";
  Flow flow{fresh_home("chooser"), {}};
  // Waits up to 500 times 20 ms, about ten seconds, for a first tab, then 200 ms more so that tabs
  // still being added are counted too. On a timeout it returns 0 instead of failing, and the
  // checks after the run judge that. The same script runs before and after the cancelled chooser,
  // so the two counts can be compared.
  const char* tab_count = R"js(
    for (let i = 0; i < 500 && document.querySelectorAll("[role=tab]").length === 0; i++)
      await new Promise((r) => setTimeout(r, 20));
    await new Promise((r) => setTimeout(r, 200));
    return document.querySelectorAll("[role=tab]").length;)js";
  // The workspace answers File → Open… with open_hdl_files: the real chooser, cancelled.
  flow.script(tab_count)
      .step({{"menu", json::Value("open-source")}})
      .step({{"chooser", json::Value(true)}})
      .script(tab_count)
      .script(asking("\"save_hdl_as\", { name: \"counter.sv\", text: \"module counter; endmodule\\n\" }"))
      .step({{"chooser", json::Value(true)}})
      .script(kAnswer);
  const json::Array r = flow.run();
  ASSERT_EQ(r.size(), 8u) << json::to_string(json::Value(r));
  // Each extension is listed in lower and upper case. "shown" is 1 for this chooser and 2 for the
  // save chooser below, so the count runs on through the session and would reveal an extra
  // chooser.
  EXPECT_EQ(window_text(r, 3),
            R"({"filter":"HDL source","multiple":true,"name":"","parent":"main","patterns":["*.sv","*.SV","*.v","*.V",)"
            R"("*.vhd","*.VHD","*.vhdl","*.VHDL"],"save":false,"shown":1,"title":"Open HDL source"})");
  // This also gives the next check its meaning: with no tabs at all, 0 before and 0 after would
  // compare equal.
  EXPECT_NE(value_text(r, 1), "0") << "the workspace shows its documents";
  EXPECT_EQ(value_text(r, 4), value_text(r, 1)) << "cancelled: no tab added";
  // The save chooser starts from the name given in the request and has no filter, hence the empty
  // "filter" and "patterns".
  EXPECT_EQ(window_text(r, 6),
            R"({"filter":"","multiple":false,"name":"counter.sv","parent":"main","patterns":[],"save":true,)"
            R"("shown":2,"title":"Save HDL source"})");
  // A cancelled save answers null; it is not an error the page has to catch.
  EXPECT_EQ(value_text(r, 7), "null");
}

// The first script opens the scripted file and saves it back through the id of the record it got.
// The second opens again and turns the rejection into its return value, so that an expected error
// does not end the script early.
TEST(FileMenu, ScriptedChoicesOpenAndSaveThroughTheBridge) {
  if (!has_asset("/index.html")) GTEST_SKIP() << "this build carries no page build";
  Flow flow{fresh_home("scripted"), {}};
  const fs::path file = flow.home / "counter.sv";
  const fs::path fifo = flow.home / "pipe.sv";
  // The stream is a temporary, closed at the end of this statement, so the whole text is on disk
  // before the program starts.
  std::ofstream(file) << "module counter(input logic clk, output logic [7:0] q);\n"
                         "  always_ff @(posedge clk) q <= q + 8'd1;\nendmodule\n";
  // mkfifo fails if the path exists, so this relies on the home being fresh. A pipe suits the
  // check because its name looks like a source file while opening one for reading can block until
  // a writer comes.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // One entry for each open, in order: the first open_hdl_files gets the module, the second gets
  // the pipe. Each entry is itself an array, since the open chooser can return several paths.
  json::Array open_choices{json::Value(json::Array{json::Value(file.string())}),
                           json::Value(json::Array{json::Value(fifo.string())})};
  // The choices have to be in place before the first script runs, or its open would not find its
  // answer. open_choices is moved from here and must not be used afterwards.
  flow.step({{"dialogs", json::Value(json::Object{{"open", json::Value(std::move(open_choices))}})}})
      .script(R"js(
        const [record] = await window.__HDL_VORLEN__.invoke("open_hdl_files", {});
        window.__record = record;
        await window.__HDL_VORLEN__.invoke("save_hdl", { id: record.id, text: record.text + "// saved\n" });
        return [record.name, record.documentKey.startsWith("linux:"), record.designerArchive];)js")
      .script(R"js(
        try { await window.__HDL_VORLEN__.invoke("open_hdl_files", {}); return "opened"; }
        catch (e) { return e; })js");
  const json::Array r = flow.run();
  ASSERT_EQ(r.size(), 4u) << json::to_string(json::Value(r));
  EXPECT_EQ(value_text(r, 2), R"(["counter.sv",true,null])");
  EXPECT_EQ(value_text(r, 3), "The path is not a regular file.");
  std::ifstream in(file);
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of a string.
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The module ends with "endmodule" and a newline, and the script appended its comment to the
  // text it had read. Finding both in a row shows the old end kept and the new line written right
  // after it.
  EXPECT_NE(saved.find("endmodule\n// saved\n"), std::string::npos) << saved;
}

// The steps go through the window's whole life: opened twice at once, shrunk, used to change the
// theme, closed, then opened again. Steps wrapped in in("settings", ...) act on that window and
// the rest on the main one, which is how a theme chosen in one is seen in the other.
TEST(SettingsWindow, OpensOnceAtItsSizeAndClosesOnEscape) {
  if (!has_asset("/settings.html")) GTEST_SKIP() << "this build carries no page build";
  Flow flow{fresh_home("settings-window"), {}};
  const fs::path window_png = kept_picture("settings-window.png"), screen_png = kept_picture("settings-screen.png");
  // The header's Settings button, pressed twice; the bridge's command where the page has no
  // header.
  const char* open_twice = R"js(
    let button = null;
    for (let i = 0; i < 250 && !(button = document.querySelector(".app-settings-button")); i++)
      await new Promise((r) => setTimeout(r, 20));
    if (button) {
      button.click();
      button.click();
      return "opened";
    }
    await Promise.all([window.__HDL_VORLEN__.invoke("open_settings_window", {}),
                       window.__HDL_VORLEN__.invoke("open_settings_window", {})]);
    return "opened";)js";
  // Each opening is followed by a "wait_window" step before anything is sent to the window, as it
  // does not exist until then. The wait with "gone" likewise comes before the second opening, so
  // that the new window cannot be mistaken for the old one.
  flow.script(kDarkApplied)
      .script(open_twice)
      .step({{"wait_window", json::Value("settings")}, {"in", json::Value("settings")}})
      .step({{"windows", json::Value(true)}})
      .step(in("settings", {{"resize", json::Value(json::Array{json::Value(100), json::Value(100)})}}))
      .step(in("settings", {{"script", json::Value(kChooseLight)}}))
      .script(R"js(
        while (document.documentElement.dataset.theme !== "light") await new Promise((r) => requestAnimationFrame(r));
        return document.documentElement.dataset.theme;)js")
      .step({{"theme", json::Value(true)}})
      .step(in("settings", {{"key", json::Value("Escape")}}))
      .step({{"wait_window", json::Value("settings")}, {"gone", json::Value(true)}, {"in", json::Value("settings")}})
      .script("await window.__HDL_VORLEN__.invoke('open_settings_window', {}); return 'again';")
      .step({{"wait_window", json::Value("settings")}, {"in", json::Value("settings")}})
      .step({{"wait", json::Value(500)}})
      .step(in("settings", {{"png", json::Value(window_png.string())}}))
      .step({{"screen", json::Value(screen_png.string())}});
  const json::Array r = flow.run();
  ASSERT_EQ(r.size(), 16u) << json::to_string(json::Value(r));
  EXPECT_EQ(value_text(r, 2), "opened");
  EXPECT_EQ(window_text(r, 3),
            R"({"address":"hdl-vorlen://localhost/settings.html","height":640,"refused":0,"title":"HDL Vorlen Settings","width":960})");
  // Two presses came before this list was taken, yet it holds a single "settings" entry: the
  // second press did not make another window.
  EXPECT_EQ(window_text(r, 4), R"({"windows":["main","settings"]})");
  // Asked for 100 x 100, the window stays at its minimum.
  EXPECT_EQ(window_text(r, 5),
            R"({"address":"hdl-vorlen://localhost/settings.html","height":420,"refused":0,"title":"HDL Vorlen Settings","width":640})");
  EXPECT_EQ(value_text(r, 6), R"([1,"light",1,1,"light",""])");
  EXPECT_EQ(value_text(r, 7), "light") << "the main window follows without a reload";
  EXPECT_EQ(window_text(r, 8), R"({"dark":false})");
  EXPECT_EQ(window_text(r, 10), R"({"absent":true})") << "Escape closed it";
  // The first window was closed at 640 x 420. The new one is back at 960 x 640, so the shrunken
  // size is not carried over.
  EXPECT_EQ(window_text(r, 12),
            R"({"address":"hdl-vorlen://localhost/settings.html","height":640,"refused":0,"title":"HDL Vorlen Settings","width":960})");
  EXPECT_EQ(window_text(r, 14), R"({"written":true})");
  EXPECT_EQ(window_text(r, 15), R"({"written":true})");
  // The picture has the window's own size, so one pixel of it stands for one unit of the window's
  // width and height.
  const Picture picture = look_at(window_png);
  EXPECT_EQ(picture.width, 960);
  EXPECT_EQ(picture.height, 640);
}

}  // namespace

namespace {

// The workspace ready with its documents; the tabs' names with the chosen one marked.
const char* kTabs = R"js(
  const frame = () => new Promise((r) => setTimeout(r, 20));
  if (window.__noWorkspace) return [];
  for (let i = 0; i < 500 && document.querySelectorAll("[role=tab]").length === 0; i++) await frame();
  if (document.querySelectorAll("[role=tab]").length === 0) window.__noWorkspace = true;
  const wanted = %s;
  const tabs = () => [...document.querySelectorAll("[role=tab]")];
  for (let i = 0; i < 500 && !tabs().some((t) => t.textContent === wanted && t.getAttribute("aria-selected") === "true"); i++)
    await frame();
  return tabs().filter((t) => t.textContent === wanted).map((t) => t.getAttribute("aria-selected"));)js";

// Puts the name, in double quotes, where the script has its %s: tabs_named("blinker.sv") yields
// const wanted = "blinker.sv". The name is not escaped, so it must hold no quote or backslash. The
// answer has one entry for each tab of that name: ["true"] is a single chosen tab,
// ["true","false"] would be a duplicate, and [] is none.
std::string tabs_named(const std::string& name) {
  std::string body = kTabs;
  body.replace(body.find("%s"), 2, "\"" + name + "\"");
  return body;
}

// What the status bar or the error banner says once it says something new.
const char* kStatusChange = R"js(
  const read = () => {
    const banner = document.querySelector(".error-banner");
    const message = banner && [...banner.childNodes].filter((n) => n.nodeName !== "BUTTON").map((n) => n.textContent);
    return banner ? "banner: " + message.join("").trim() : "status: " + document.querySelector(".status-text").textContent;
  };
  if (window.__noWorkspace) return "no workspace";
  const before = window.__said ?? "";
  for (let i = 0; i < 500 && (read() === before || !/Saved|not saved/.test(read())); i++)
    await new Promise((r) => setTimeout(r, 20));
  window.__said = read();
  return window.__said;)js";

// A key pressed with no modifier. Steps that need Ctrl are written out in full, with a "ctrl"
// member beside the key.
json::Object key(const char* name) { return {{"key", json::Value(name)}}; }

// Waits, on a busy machine too, until the keys typed have reached the editor's first line, and a
// moment more for the page to take the edit in, before the next step saves.
std::string typed(const std::string& first_line) {
  // The line is put between single quotes unescaped, so it must hold no single quote or backslash.
  // After about ten seconds the loop gives up and the script returns whatever the first line then
  // is, without failing.
  return "const first = () => document.querySelector('.cm-content .cm-line')?.textContent;\n"
         "for (let i = 0; i < 1000 && first() !== '" + first_line + "'; i++) await new Promise((r) => setTimeout(r, 10));\n"
         "await new Promise((r) => setTimeout(r, 300));\n"
         "return first();";
}

// One file is taken through two saves: the first follows an edit and succeeds, the second follows
// a change made on disk behind the program's back and must be refused. window.__said links the two
// status scripts: the second waits until the message differs from the one the first recorded.
TEST(FileMenu, TheWorkspaceOpensAndSavesThroughTheMenu) {
  if (!has_asset("/index.html")) GTEST_SKIP() << "this build carries no page build";
  Flow flow{fresh_home("workspace-files"), {}};
  const fs::path file = flow.home / "blinker.sv";
  const std::string original =
      "module blinker #(parameter int N = 4) (input logic clk, output logic led);\n"
      "  logic [N-1:0] count;\n  always_ff @(posedge clk) count <= count + 1'b1;\n"
      "  assign led = count[N-1];\nendmodule\n";
  std::ofstream(file, std::ios::binary) << original;
  const std::string theirs = "module blinker(input logic clk, output logic led); endmodule\n";
  const fs::path png = kept_picture("workspace-file-menu.png");
  // The same file twice: once for the menu's open and once for Ctrl+O, each open using up one
  // entry.
  json::Array choices{json::Value(json::Array{json::Value(file.string())}),
                      json::Value(json::Array{json::Value(file.string())})};
  flow.step({{"dialogs", json::Value(json::Object{{"open", json::Value(std::move(choices))}})}})
      .script(tabs_named("controller.sv"))
      .step({{"menu", json::Value("open-source")}})
      .script(tabs_named("blinker.sv"))
      .script("[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === 'controller.sv').click();"
              "return 'away';")
      .script(tabs_named("controller.sv"))
      // Ctrl+O opens the same file again: its tab comes back, no second one is added.
      .step({{"key", json::Value("o")}, {"ctrl", json::Value(true)}})
      .script(tabs_named("blinker.sv"))
      .script("document.querySelector('.cm-content').focus(); return document.activeElement.className;")
      .step(key("slash"))
      .step(key("slash"))
      .step(key("space"))
      .step(key("e"))
      .step(key("Return"))
      .script(typed("// e"))
      .step({{"menu", json::Value("save-source")}})
      .script(kStatusChange)
      .step({{"read_file", json::Value(file.string())}})
      .step({{"write_file", json::Value(file.string())}, {"text", json::Value(theirs)}})
      .step(key("Up"))
      .step(key("End"))
      .step(key("x"))
      .script(typed("// ex"))
      .step({{"menu", json::Value("save-source")}})
      .script(kStatusChange)
      .step({{"menu", json::Value("File")}, {"show", json::Value(true)}})
      .step({{"wait", json::Value(300)}})
      .step({{"screen", json::Value(png.string())}})
      .step({{"menu_close", json::Value(true)}});
  const json::Array r = flow.run();
  // Without a workspace the first tab script answers [], and the later one that clicks the
  // controller.sv tab finds nothing to click. The skip therefore comes ahead of the size check,
  // which would report a failure instead.
  if (value_text(r, 2) == "[]") GTEST_SKIP() << "this page build has no workspace";
  ASSERT_EQ(r.size(), 30u) << json::to_string(json::Value(r));
  // The array has one entry for each tab named blinker.sv, so this proves both that there is one
  // and that it is chosen.
  EXPECT_EQ(value_text(r, 4), R"(["true"])") << "opened in a tab of its own";
  EXPECT_EQ(value_text(r, 6), R"(["true"])") << "another tab chosen";
  EXPECT_EQ(value_text(r, 8), R"(["true"])") << "opened again: the same tab, chosen";
  EXPECT_NE(value_text(r, 9).find("cm-content"), std::string::npos);
  // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(value_text(r, 17).rfind("status: Saved", 0), 0u) << value_text(r, 17);
  // The keys went in at the very start of the text: slash, slash, space, e and Return make the
  // line "// e" ahead of the untouched module.
  EXPECT_EQ(value_text(r, 18), "// e\n" + original) << "written through save_hdl";
  EXPECT_EQ(value_text(r, 25),
            "banner: File was not saved: This file changed outside HDL Vorlen. Reopen it before saving; your current "
            "edits are kept in the local draft.");
  // The file is read from disk again, since the banner alone would not prove that the refused save
  // left the other writer's text in place.
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), theirs);
  EXPECT_EQ(window_text(r, 28), R"({"written":true})");
}

}  // namespace
