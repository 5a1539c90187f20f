// The instance editor in the real program under a virtual X server: a behaviour model set on a
// module from one of its instances, then run from that instance with the user's consent, its
// outputs shown in the editor and pictured in the window.
#include <gtest/gtest.h>

#include <string>

#include "desktop/tests/window/window_flow.hpp"

namespace {

namespace json = hdl_engine::json;
using namespace hdl_vorlen_desktop::testing::window;

// The page-side checks' design of two lanes, as they hold it.
std::string lanes_design() { return template_literal(HDL_UI_LANES, "export const LANES_SV = `"); }

// Typing the design over the counter example, and the editor's parts.
constexpr const char* kLanes = R"js(
  const fill = (field, text) => {
    const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value").set.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const button = (root, text) => [...root.querySelectorAll("button")].find((b) => b.textContent === text);
  // The badge in sight, as a user sees it before pressing it.
  const badge = async () => {
    const found = await until(() => document.querySelector("[aria-label='Edit parameters and connections of u_second']"), "the badge");
    const port = found.closest(".schematic-viewport");
    const at = found.getBoundingClientRect(), seen = port.getBoundingClientRect();
    port.scrollLeft += at.left - (seen.left + seen.width / 2);
    port.scrollTop += at.top - (seen.top + seen.height / 2);
    await frame();
    return found;
  };
  const editor = () => until(() => document.querySelector("section.instance-editor"), "the instance editor");
)js";

// The run is split in two scripts because it needs the user's consent in between. The first sets
// the model and presses the run button but returns "asked" without awaiting a result; the
// "consent" step then answers, and the second script waits for the outputs. Waiting inside the
// first script would hold up the very step that lets the model run.
TEST(InstanceEditorWindow, SetsAndRunsABehaviourModelFromAnInstance) {
  // The page alone is not enough here: the engine asset must be in the build too, or the test is
  // skipped.
  if (!has_asset("/index.html") || !has_asset("/engine.wasm")) GTEST_SKIP() << "this build carries no page and engine";
  Flow flow{fresh_home("instance-editor"), {}};
  const fs::path png = kept_picture("instance-editor-model.png");
  const std::string design = lanes_design();
  // The design is cut out of another source file by its opening text. If that text changes, the
  // test stops here with a clear reason, not later with a page that never shows lanes_top.
  ASSERT_NE(design.find("module lanes_top"), std::string::npos) << "the lanes design was not found";
  std::string program, lanes;
  // append_quoted writes a JSON string with its quotes, which is also a valid JavaScript literal.
  // Quotes, backslashes and the design's line breaks thus survive being pasted into the script.
  json::append_quoted(program, HDL_BEHAVIOR_MODEL);
  json::append_quoted(lanes, design);
  // All the pieces become one script with one scope, so the helpers, program and lanes can be used
  // by the steps at the end, and no two pieces may declare the same const. The badge and the panel
  // are looked up afresh after the save, because the first editor has gone stale and been closed
  // by then.
  const std::string set = std::string(kWaiting) + kTypeOver + kLanes + "  const program = " + program + ";\n  const lanes = " + lanes +
                          ";\n" + R"js(
    await typeOver("counter.sv", lanes, "lanes_top");
    (await until(() => [...document.querySelectorAll(".graphics-tabs button")].find((b) => b.title === "lanes_top"), "the top's view")).click();
    (await badge()).dispatchEvent(new MouseEvent("click", { bubbles: true }));
    let panel = await editor();
    button(panel, "Set behavior model").click();
    const form = await until(() => panel.querySelector("form.behavior-model-editor"), "the model form");
    fill(form.querySelector("input"), program);
    fill(form.querySelector("textarea"), "reply\n" + JSON.stringify({ protocol: 1, time_ps: 0, outputs: { q: "8'h2a", qv: "1" } }));
    await frame();
    button(form, "Save model").click();
    // The saved setting changes the module: the open editor turns stale and is opened again.
    await until(() => panel.querySelector("[role=alert]")?.textContent === "Source changed. Close and select the instance again.", "the stale editor");
    panel.querySelector("[aria-label='Close instance editor']").click();
    await until(() => !document.querySelector("section.instance-editor"), "the editor to close");
    await current();
    (await badge()).dispatchEvent(new MouseEvent("click", { bubbles: true }));
    panel = await editor();
    (await until(() => button(panel, "Run behavior model"), "the run button")).click();
    return "asked";)js";
  // Three animation frames pass after the result appears, so the layout has settled before the
  // editor's box is measured. "inside" compares all four edges with the window: an editor reaching
  // even partly outside gives false.
  const std::string shown = std::string(kWaiting) + R"js(
    const result = await until(() => document.querySelector("section.instance-editor .behavior-model-result"), "the model's result");
    for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));
    const box = document.querySelector("section.instance-editor").getBoundingClientRect();
    return JSON.stringify({
      outputs: [...result.querySelectorAll(".behavior-model-output")].map((o) => o.textContent),
      editor: document.querySelector("section.instance-editor").getAttribute("aria-label"),
      inside: box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight,
    });)js";
  // The picture comes last, when the second script has already seen the outputs, so the result is
  // on screen when it is taken.
  flow.script(set).step({{"consent", json::Value("run")}}).script(shown).step({{"png", json::Value(png.string())}});
  const json::Array r = flow.run();
  // Four steps and the entry at index 0 make five answers.
  ASSERT_EQ(r.size(), 5u) << json::to_string(json::Value(r));
  EXPECT_EQ(value_text(r, 1), "asked");
  // The values are those of the reply typed into the form, q as 8'h2a and qv as 1. Seeing them
  // here shows that the setting was saved, handed to the model program and its answer brought back
  // to the editor. The object is compared as text, so the order of its members in the script
  // matters.
  EXPECT_EQ(value_text(r, 3), R"({"outputs":["q 8'h2a","qv 1"],"editor":"Edit instance u_second","inside":true})");
  EXPECT_EQ(window_text(r, 4), R"({"written":true})");
  // The "written" answer speaks only of the file; the count of colours shows that the picture is
  // not blank.
  EXPECT_GT(look_at(png).colours, 8u);
}

}  // namespace
