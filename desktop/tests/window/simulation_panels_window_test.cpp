// The simulation panels in the real program under a virtual X server: the page's badges open
// the quick simulation and the RTL and VHDL previews, which run the installed simulators through
// the program's own commands; the waveforms are checked in the page and at the window's pixels.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "desktop/tests/window/window_flow.hpp"

namespace {

namespace json = hdl_engine::json;
using namespace hdl_vorlen_desktop::testing::window;

// What every flow's script starts with after the waiting helpers: choosing a tab, filling a
// field as typing does, and the panel's waveform rows with their boxes in window pixels.
constexpr const char* kPanelHelpers = R"js(
  const main = () => document.querySelector("main[aria-label='HDL editing workspace']");
  const current = () => until(() => document.querySelector("main[data-analysis-state=current]"), "the analysis");
  const show = async (name) => {
    const tab = await until(() => [...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === name), name);
    tab.click();
    await until(() => tab.getAttribute("aria-selected") === "true", name + " selected");
    await current();
  };
  const fill = (field, text) => {
    const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const labelled = (panel, text) =>
    panel.querySelector(`[aria-label="${text}"]`) ??
    [...panel.querySelectorAll("label")].find((l) => l.firstChild?.textContent.trim() === text)?.querySelector("input, textarea");
  const box = (r) => [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
  const waveform = async (panel) => {
    await until(() => panel.querySelector("svg.quick-waveform"), "a waveform", 1500);
    for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));
    // Each row's trace: the box around its segments, its caption left out.
    const trace = (g) => {
      const boxes = [...g.querySelectorAll(".wave-segment")].map((e) => e.getBoundingClientRect());
      if (boxes.length === 0) return [0, 0, 0, 0];
      const left = Math.min(...boxes.map((b) => b.left)), top = Math.min(...boxes.map((b) => b.top));
      return box(new DOMRect(left, top, Math.max(...boxes.map((b) => b.right)) - left, Math.max(...boxes.map((b) => b.bottom)) - top));
    };
    const p = panel.getBoundingClientRect();
    window.__panelInside = [Math.round(p.left + 6), Math.round(p.bottom - 6)];
    return [...panel.querySelectorAll("g.wave-row")].map((g) => ({
      signal: g.getAttribute("data-signal"),
      segments: g.querySelectorAll(".wave-segment").length,
      box: trace(g),
    }));
  };
  const badge = (selector) => until(() => document.querySelector(selector), selector);
)js";

// One waveform row as the page's waveform() helper reports it, carried over from JSON so that the
// tests can compare names and look up the row's pixels in the saved picture.
struct Row {
  std::string signal;
  // The number of .wave-segment elements in the row; zero means that the page laid out the row
  // without a trace.
  int segments = 0;
  // Left, top, width and height in window pixels, already rounded by the page. It covers the
  // segments alone, and stays at four zeros when the row has none.
  std::array<int, 4> box{};
};

// Turns the "rows" list of a script's answer into Row values, in page order. A missing or
// non-array list gives an empty vector, which then fails the callers' name checks. Each entry,
// though, must have the shape waveform() returns: signal, segments and a box of four numbers are
// read without a further check.
std::vector<Row> rows_of(const json::Value& result) {
  std::vector<Row> rows;
  const json::Value* list = result.find("rows");
  if (!list || !list->is_array()) return rows;
  for (const json::Value& r : list->as_array()) {
    Row row;
    // getAttribute answers null for a row without data-signal; that becomes an empty name here
    // instead of a failed string read.
    row.signal = r.find("signal")->is_string() ? r.find("signal")->as_string() : "";
    row.segments = static_cast<int>(r.find("segments")->as_f64());
    for (std::size_t i = 0; i < 4; ++i) row.box[i] = static_cast<int>(r.find("box")->as_array()[i].as_f64());
    rows.push_back(row);
  }
  return rows;
}

// Joins the signal names with commas in row order, so that one string comparison checks which rows
// there are, how many and in what order: three rows clk, rst and sample give "clk,rst,sample".
std::string names(const std::vector<Row>& rows) {
  std::string out;
  for (const Row& r : rows) out += (out.empty() ? "" : ",") + r.signal;
  return out;
}

// Reads a text field without stopping the test when it is absent. The scripts send null for an
// element they did not find, such as the provenance line, and the comparison then fails showing
// "<provenance missing>".
std::string text_of(const json::Value& o, const char* key) {
  const json::Value* v = o.find(key);
  return v && v->is_string() ? v->as_string() : "<" + std::string(key) + " missing>";
}

// Every row drawn, with segments in the page and ink in the picture: its trace's box is not all
// the panel's background.
void expect_rows_drawn(const json::Value& result, const std::vector<Row>& rows, const fs::path& png) {
  // The point 6 pixels in from the panel's left and bottom edges, which waveform() measures
  // together with the rows. It fits the picture only if the panel has not moved between that
  // script and the png step.
  const json::Value* inside = result.find("inside");
  // A failed ASSERT leaves this helper but not the test that called it, so the tests call it as
  // their last step.
  ASSERT_TRUE(inside && inside->is_array() && inside->as_array().size() == 2);
  // The panel's colour is sampled from the picture itself instead of being written down here, so
  // the check does not depend on a particular theme colour.
  const std::uint32_t background =
      pixels_of(png, 0, static_cast<int>(inside->as_array()[0].as_f64()), static_cast<int>(inside->as_array()[1].as_f64())).at;
  for (const Row& row : rows) {
    EXPECT_GT(row.segments, 0) << row.signal;
    const auto [x, y, w, h] = row.box;
    // An empty box holds no pixels to judge, so the check ends here. A row without segments
    // arrives with such a box, after the expectation above has already named it.
    ASSERT_GT(w * h, 0) << row.signal;
    // The box's area less its pixels close to the background leaves the pixels of the trace, and
    // more than 20 are required. A box of 200 by 20 has 4000 pixels: with 3900 near the background
    // 100 remain and the row passes, with 3980 exactly 20 remain and it fails.
    EXPECT_GT(static_cast<std::size_t>(w * h) - near_in(png, background, x, y, w, h, 8), 20u)
        << "no trace drawn for " << row.signal;
  }
}

// counter.sv keeps its quick-simulation inputs in a comment: its badge opens the quick
// simulation, which runs Icarus Verilog on them; the panel stands over the editor.
TEST(SimulationPanelsWindow, CounterBadgeOpensTheQuickSimulationWithAMeasuredWaveform) {
  if (!has_asset("/index.html") || !has_asset("/engine.wasm")) GTEST_SKIP() << "this build carries no page and engine";
  // This flow writes saved inputs into counter.sv, while the next test relies on that file having
  // none, so each test asks for a home under its own name.
  Flow flow{fresh_home("quick-panel"), {}};
  const fs::path png = kept_picture("quick-simulation-window.png");
  // The helpers come before the body because they are const functions, unusable above their
  // declaration. The body reads the simulation state before it types anything, then waits for the
  // analysis to be current and the badge to be back before clicking, since the edit has changed
  // the source that the badge belongs to.
  const std::string open = std::string(kWaiting) + kPanelHelpers + R"js(
    await show("counter.sv");
    // Opening the file runs nothing: the user has not asked for a simulation yet.
    const waiting = main().getAttribute("data-simulation-state");
    const editor = document.querySelector(".cm-content");
    editor.focus();
    const end = document.createRange();
    end.selectNodeContents(editor);
    end.collapse(false);
    getSelection().removeAllRanges();
    getSelection().addRange(end);
    await frame();
    document.execCommand("insertText", false,
      '// @zuzuzoviz.sim {"module":"counter","output":"count","scenario":{"clock_period_ns":10,"enable":[true,true,false,true],"inputs":{},"reset_ns":3}}\n');
    await until(() => editor.textContent.includes("@zuzuzoviz.sim"), "the typed comment");
    await until(() => document.querySelector("main[data-analysis-state=current]") &&
      document.querySelector(".quick-simulation-badge[data-counter-module=counter]"), "the badge again");
    (await badge(".quick-simulation-badge[data-counter-module=counter]")).click();
    const panel = await until(() => document.querySelector(".quick-simulation:not(.rtl-quick-simulation)"), "the quick panel");
    const rows = await waveform(panel);
    const editorBox = document.querySelector(".cm-editor").getBoundingClientRect();
    const panelBox = panel.getBoundingClientRect();
    return { waiting, label: panel.getAttribute("aria-label"), state: main().getAttribute("data-simulation-state"),
             provenance: panel.querySelector(".quick-provenance")?.textContent ?? null, rows, inside: window.__panelInside,
             over: panelBox.left >= editorBox.left && panelBox.left < editorBox.right - panelBox.width / 2 &&
               panelBox.top >= editorBox.top && panelBox.bottom <= editorBox.bottom, width: Math.round(panelBox.width) };)js";
  // The third cycle enabled and saved: the comment is rewritten in place, shown once unfolded.
  const std::string save = std::string(kWaiting) + kPanelHelpers + R"js(
    const panel = document.querySelector(".quick-simulation");
    labelled(panel, "Edit simulation inputs").click();
    (await until(() => labelled(panel, "Enable cycle 3"), "the inputs form")).click();
    await frame();
    [...panel.querySelectorAll("button")].find((b) => b.textContent === "Save inputs in HDL").click();
    await until(() => !document.querySelector(".quick-simulation"), "the saved panel to close");
    const editor = document.querySelector("[aria-label='HDL source editor']");
    return await until(() => {
      const marker = [...document.querySelectorAll(".source-layout-marker")].filter((m) => m.getAttribute("aria-label")?.startsWith("Show")).pop();
      if (marker) marker.click();
      const text = editor.textContent;
      return text.includes('"enable":[true,true,true,true]') && text.split("@zuzuzoviz.sim").length - 1;
    }, "the saved comment");)js";
  // The picture has to come between the two scripts: the first leaves the panel open, and the
  // second saves the inputs, which closes it.
  flow.script(open).step({{"png", json::Value(png.string())}}).script(save);
  const json::Array r = flow.run();
  // The answers hold one entry ahead of the steps' own, so three steps give four entries and step
  // n is read at index n.
  ASSERT_EQ(r.size(), 4u) << json::to_string(json::Value(r));
  // The save script counts the @zuzuzoviz.sim markers once the third cycle reads true. One marker
  // means the typed comment was replaced; a second comment added beside it would give 2.
  EXPECT_EQ(value_text(r, 3), "1");
  const json::Value d = value_of(r, 1);
  ASSERT_TRUE(d.is_object()) << value_text(r, 1);
  EXPECT_EQ(text_of(d, "waiting"), "waiting");
  EXPECT_EQ(text_of(d, "label"), "Quick simulation of count");
  // Read after the waveform appeared, whereas "waiting" above was read before the comment was
  // typed; together they show that the run followed the click and not the opening of the file.
  EXPECT_EQ(text_of(d, "state"), "ready");
  EXPECT_EQ(text_of(d, "provenance"), "Measured · Saved inputs");
  // The page's test asks for the panel's top and bottom to lie within the editor, but lets up to
  // half its width pass the right edge: with that edge at 1000 and a width of 312, the panel's
  // left must be below 844.
  EXPECT_TRUE(d.find("over")->as_bool()) << "the panel stands over the editor";
  EXPECT_EQ(static_cast<int>(d.find("width")->as_f64()), 312);
  const auto rows = rows_of(d);
  EXPECT_EQ(names(rows), "clk,rst,en,count");
  // Confirms the png step's own answer before the file is read for its pixels.
  EXPECT_EQ(window_text(r, 2), R"({"written":true})");
  expect_rows_drawn(d, rows, png);
}

// Without saved quick inputs the counter's badge opens the RTL preview, which simulates the
// module with the inputs the page generates.
TEST(SimulationPanelsWindow, SystemVerilogModulePreviewShowsItsWaveform) {
  if (!has_asset("/index.html") || !has_asset("/engine.wasm")) GTEST_SKIP() << "this build carries no page and engine";
  Flow flow{fresh_home("rtl-preview"), {}};
  const fs::path png = kept_picture("rtl-preview-sv-window.png");
  // Nothing is typed here, unlike in the quick simulation test. The script waits for the
  // .rtl-quick-simulation class, so the same badge opening the other panel would end in a failed
  // wait.
  const std::string open = std::string(kWaiting) + kPanelHelpers + R"js(
    await show("counter.sv");
    const waiting = main().getAttribute("data-simulation-state");
    (await badge(".quick-simulation-badge[data-counter-module=counter]")).click();
    const panel = await until(() => document.querySelector(".rtl-quick-simulation"), "the preview panel");
    const rows = await waveform(panel);
    return { waiting, label: panel.getAttribute("aria-label"),
             provenance: panel.querySelector(".quick-provenance")?.textContent ?? null, rows, inside: window.__panelInside };)js";
  flow.script(open).step({{"png", json::Value(png.string())}});
  const json::Array r = flow.run();
  ASSERT_EQ(r.size(), 3u) << json::to_string(json::Value(r));
  const json::Value d = value_of(r, 1);
  ASSERT_TRUE(d.is_object()) << value_text(r, 1);
  EXPECT_EQ(text_of(d, "waiting"), "waiting");
  EXPECT_EQ(text_of(d, "label"), "Quick simulation of count");
  // Together with "Saved inputs" in the other tests, this tells which source of stimulus the panel
  // used.
  EXPECT_EQ(text_of(d, "provenance"), "Measured · Generated inputs");
  const auto rows = rows_of(d);
  // Commas around both the list and the name make whole names match: ",count," is found in
  // ",clk,rst,count," but not in ",clk,rst,counter,". Further rows and another order are accepted.
  for (const char* signal : {"clk", "rst", "count"})
    EXPECT_NE(("," + names(rows) + ",").find(std::string(",") + signal + ","), std::string::npos) << names(rows);
  EXPECT_EQ(window_text(r, 2), R"({"written":true})");
  expect_rows_drawn(d, rows, png);
}

// clock_divider.vhd's clock is written with 'event, which the generated stimulus leaves to the
// user: the inputs are entered and saved (Ctrl+Enter, pressed on the window), then GHDL runs them.
TEST(SimulationPanelsWindow, ClockDividerPreviewRunsItsSavedInputs) {
  if (!has_asset("/index.html") || !has_asset("/engine.wasm")) GTEST_SKIP() << "this build carries no page and engine";
  Flow flow{fresh_home("vhdl-preview"), {}};
  const fs::path png = kept_picture("rtl-preview-vhdl-window.png");
  // The status is read before any input is entered. Clock rows 2 to 8 then fall at 5000 to 35000
  // ps, even rows high and odd rows low, which puts rising edges at 5000, 15000, 25000 and 35000
  // within the 40000 ps run. Reset drops at 2000, ahead of the first edge. Each new row is awaited
  // before it is filled, and focus ends in a form field so that the key press of the next step
  // reaches the form.
  const std::string enter = std::string(kWaiting) + kPanelHelpers + R"js(
    await show("clock_divider.vhd");
    (await badge(".rtl-simulation-badge")).click();
    const panel = await until(() => document.querySelector(".rtl-quick-simulation"), "the preview panel");
    const status = await until(() => panel.querySelector(".quick-status")?.textContent, "the status");
    labelled(panel, "Edit simulation inputs").click();
    await until(() => labelled(panel, "Duration (ps)"), "the inputs form");
    fill(labelled(panel, "Duration (ps)"), "40000");
    fill(labelled(panel, "Observed signals"), "clk, rst, sample");
    fill(labelled(panel, "rst value 1"), "1");
    await frame();
    const group = (name) => [...panel.querySelectorAll(".rtl-input-group")].find((g) => g.querySelector("summary").textContent === name);
    const add = (name) => [...group(name).querySelectorAll("button")].find((b) => b.textContent === "Add change").click();
    for (let row = 2; row <= 8; row++) {
      add("clk");
      await until(() => labelled(panel, `clk time ${row}`), "clk row " + row);
      fill(labelled(panel, `clk time ${row}`), String((row - 1) * 5000));
      fill(labelled(panel, `clk value ${row}`), row % 2 === 0 ? "1" : "0");
      await frame();
    }
    add("rst");
    await until(() => labelled(panel, "rst time 2"), "rst row 2");
    fill(labelled(panel, "rst time 2"), "2000");
    fill(labelled(panel, "rst value 2"), "0");
    await frame();
    labelled(panel, "Observed signals").focus();
    return status;)js";
  // The form closing is the sign that Ctrl+Enter was taken. The badge is clicked again only once
  // the analysis is current, so the reopened preview works from the source with the saved inputs.
  const std::string rerun = std::string(kWaiting) + kPanelHelpers + R"js(
    await until(() => !document.querySelector(".rtl-quick-simulation"), "the saved form to close");
    await current();
    (await badge(".rtl-simulation-badge")).click();
    const panel = await until(() => document.querySelector(".rtl-quick-simulation"), "the preview panel");
    const rows = await waveform(panel);
    return { provenance: panel.querySelector(".quick-provenance")?.textContent ?? null, rows, inside: window.__panelInside };)js";
  // The key is a step of its own because it is pressed on the window, between the script that
  // leaves the focus in place and the one that waits for the result.
  flow.script(enter)
      .step({{"key", json::Value("Return")}, {"ctrl", json::Value(true)}})
      .script(rerun)
      .step({{"png", json::Value(png.string())}});
  const json::Array r = flow.run();
  ASSERT_EQ(r.size(), 5u) << json::to_string(json::Value(r));
  // Searched for instead of compared whole, so the status may carry other text around this
  // sentence.
  EXPECT_NE(value_text(r, 1).find("Choose a stimulus for the unresolved edge expression in divisor_regs."), std::string::npos)
      << value_text(r, 1);
  // Index 3 is the rerun script's answer; index 2 belongs to the key press, whose effect shows in
  // the form having closed.
  const json::Value d = value_of(r, 3);
  ASSERT_TRUE(d.is_object()) << value_text(r, 3);
  EXPECT_EQ(text_of(d, "provenance"), "Measured · Saved inputs");
  const auto rows = rows_of(d);
  // The same names, in the same order, as typed into "Observed signals".
  EXPECT_EQ(names(rows), "clk,rst,sample");
  EXPECT_EQ(window_text(r, 4), R"({"written":true})");
  expect_rows_drawn(d, rows, png);
}

}  // namespace
