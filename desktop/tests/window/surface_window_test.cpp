// The editing surface in the real program under a virtual X server: the split and the blended
// layouts of the controller's machine as WebKitGTK lays out, masks and paints them, and the
// blended diagram leaving the pointer to the source until Alt is held.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "desktop/tests/window/window_flow.hpp"

namespace {

namespace json = hdl_engine::json;
using namespace hdl_vorlen_desktop::testing::window;

// After kWaiting: the controller's machine shown, and what the surface shows of it: the layout's
// classes and columns, each state's inner point (below its name) in window pixels with what the
// pointer meets there, the colours of a state and of the source editor, and the diagram's mask.
constexpr const char* kSurface = R"js(
  const tab = () => [...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === "controller.vhd");
  (await until(tab, "the controller's tab")).click();
  const canvas = () => document.querySelector("section.engineering-diagram");
  await until(() => tab().getAttribute("aria-selected") === "true" && document.querySelector("main[data-analysis-state=current]") &&
                    canvas() && !canvas().classList.contains("stale") && canvas().querySelector(".state-shape"), "the machine");
  const frames = async (n) => { for (let i = 0; i < n; i++) await new Promise((r) => requestAnimationFrame(r)); };
  await frames(5);
  const rgb = (text) => {
    const m = text.match(/rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)/);
    return m ? (Number(m[1]) << 16) | (Number(m[2]) << 8) | Number(m[3]) : -1;
  };
  const backgroundOf = (e) => {
    for (; e; e = e.parentElement) {
      const b = getComputedStyle(e).backgroundColor;
      if (!/rgba\(.*,\s*0\)$/.test(b) && b !== "transparent") return rgb(b);
    }
    return -1;
  };
  const rect = (e) => {
    const r = e.getBoundingClientRect();
    return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
  };
  const taker = (x, y) => {
    const e = document.elementFromPoint(x, y);
    return e?.closest("#hdl-diagram-pane") ? "diagram" : e?.closest("#hdl-source-pane") ? "source" : e ? e.tagName : "none";
  };
  const look = () => {
    const surface = document.querySelector(".editing-surface");
    const viewport = document.querySelector(".schematic-viewport");
    const style = getComputedStyle(viewport);
    const states = [...canvas().querySelectorAll(".graph-node.kind-state")].map((n) => {
      const r = n.querySelector(".state-shape").getBoundingClientRect();
      const at = [Math.round(r.left + r.width / 2), Math.round(r.top + r.height * 0.78)];
      return { name: n.getAttribute("data-node-id"), at, takes: taker(at[0], at[1]) };
    });
    return {
      classes: surface.className, split: getComputedStyle(surface).getPropertyValue("--workspace-split").trim(),
      surface: rect(surface), source: rect(document.querySelector("#hdl-source-pane")), diagram: rect(document.querySelector("#hdl-diagram-pane")),
      splitters: document.querySelectorAll(".workspace-splitter").length, inert: document.querySelector("#hdl-diagram-pane").inert === true,
      mask: style.maskImage && style.maskImage !== "none" ? style.maskImage : (style.webkitMaskImage ?? ""),
      fill: rgb(getComputedStyle(canvas().querySelector(".state-shape")).fill), editor: backgroundOf(document.querySelector(".cm-content")),
      states,
    };
  };
)js";

constexpr const char* kSplit = "return look();";

// Into the blended layout by its toggle; then Alt held and let go, as the workspace sees the key.
constexpr const char* kBlended = R"js(
  document.querySelector(".diagram-pane-toggle").click();
  await until(() => document.querySelector(".editing-surface.pane-background"), "the blended layout");
  await frames(8);
  const blended = look();
  const alt = (down) => window.dispatchEvent(new KeyboardEvent(down ? "keydown" : "keyup", { key: "Alt", altKey: down, bubbles: true }));
  alt(true);
  await until(() => document.querySelector(".editing-surface.navigate-graph"), "navigating the diagram");
  await frames(2);
  const navigating = look();
  alt(false);
  await until(() => !document.querySelector(".editing-surface.navigate-graph"), "the source taking the pointer again");
  await frames(2);
  return { blended, navigating };)js";

// The point a real click goes to: the state lying furthest right under the source text.
constexpr const char* kClickPoint = R"js(
  const { states, source } = look();
  const under = states.filter((s) => s.at[0] < source[0] + source[2]).sort((a, b) => b.at[0] - a.at[0])[0] ?? states[0];
  window.__focusBefore = document.activeElement?.className ?? "";
  return { at: under.at, name: under.name };)js";

constexpr const char* kAfterClick = R"js(
  for (let i = 0; i < 4; i++) await new Promise((r) => requestAnimationFrame(r));
  return { editor: Boolean(document.activeElement?.closest(".cm-editor")),
           focused: document.activeElement?.className ?? "", selected: document.querySelectorAll("section.engineering-diagram [data-selected-key]").length };)js";

std::array<int, 2> point_of(const json::Value& state) {
  const json::Array& at = state.find("at")->as_array();
  return {static_cast<int>(at[0].as_f64()), static_cast<int>(at[1].as_f64())};
}

// How far a pixel lies from a colour, all channels together.
int distance(std::uint32_t a, std::uint32_t b) {
  const auto apart = channels_apart(a, b);
  return apart[0] + apart[1] + apart[2];
}

TEST(SurfaceWindow, TheSplitAndBlendedLayoutsOfAMachineAsTheWindowPaintsThem) {
  if (!has_asset("/index.html") || !has_asset("/engine.wasm")) GTEST_SKIP() << "this build carries no page and engine";
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
  Flow flow{fresh_home("surface"), {}};
  const fs::path split_png = kept_picture("surface-split-window.png");
  const fs::path blended_png = kept_picture("surface-blended-window.png");
  const std::string helpers = std::string(kWaiting) + kSurface;
  flow.script(helpers + kSplit)
      .step({{"png", json::Value(split_png.string())}})
      .script(helpers + kBlended)
      .step({{"png", json::Value(blended_png.string())}})
      .script(helpers + kClickPoint)
      .step({{"pointer_drag", json::Value(json::Array{json::Value(0), json::Value(0)})}})
      .script(std::string(kWaiting) + kAfterClick);
  const json::Array r = flow.run();
  ASSERT_EQ(r.size(), 8u) << json::to_string(json::Value(r));

  // Split: the source column at the left by the split, the diagram column after it, a splitter,
  // and the states right of the splitter painted in their fill.
  const json::Value split = value_of(r, 1);
  ASSERT_TRUE(split.is_object()) << value_text(r, 1);
  EXPECT_NE(split.find("classes")->as_string().find("pane-open"), std::string::npos) << value_text(r, 1);
  EXPECT_EQ(number(split, "splitters"), 1);
  EXPECT_FALSE(split.find("inert")->as_bool());
  const auto source = box(split, "source"), diagram = box(split, "diagram");
  EXPECT_EQ(source[0], box(split, "surface")[0]);
  EXPECT_NEAR(diagram[0], source[0] + source[2], 2) << value_text(r, 1);
  EXPECT_EQ(window_text(r, 2), R"({"written":true})");
  const auto fill = static_cast<std::uint32_t>(number(split, "fill"));
  const auto editor = static_cast<std::uint32_t>(number(split, "editor"));
  ASSERT_GT(distance(fill, editor), 30) << "the state's fill and the editor's background are alike";
  int shown = 0;
  for (const json::Value& state : split.find("states")->as_array()) {
    const auto at = point_of(state);
    const std::string takes = state.find("takes")->as_string();
    SCOPED_TRACE(json::to_string(state));
    if (at[0] < diagram[0] + 4) {
      // Under the source column the diagram is covered: the pointer and the eye meet the source.
      EXPECT_EQ(takes, "source");
      continue;
    }
    ++shown;
    EXPECT_EQ(takes, "diagram");
    EXPECT_LE(distance(pixels_of(split_png, 0, at[0], at[1]).at, fill), 24) << "no state fill at " << at[0] << "," << at[1];
  }
  EXPECT_GE(shown, 2) << value_text(r, 1);

  // Blended: one surface, the diagram behind the source under its mask, inert and without its
  // splitter; the pointer meets the source over every state until Alt is held.
  const json::Value both = value_of(r, 3);
  ASSERT_TRUE(both.is_object()) << value_text(r, 3);
  const json::Value& blended = *both.find("blended");
  const json::Value& navigating = *both.find("navigating");
  EXPECT_NE(blended.find("classes")->as_string().find("pane-background"), std::string::npos);
  EXPECT_EQ(number(blended, "splitters"), 0);
  EXPECT_TRUE(blended.find("inert")->as_bool());
  EXPECT_NE(blended.find("mask")->as_string().find("gradient"), std::string::npos) << value_text(r, 3);
  EXPECT_EQ(window_text(r, 4), R"({"written":true})");
  const json::Array& states = blended.find("states")->as_array();
  ASSERT_FALSE(states.empty());
  // The mask lets the diagram through the more the further right it lies: how far each state's
  // pixel has come from the editor's background towards the state's fill grows from left to right.
  std::vector<std::pair<int, double>> through;
  for (const json::Value& state : states) {
    const auto at = point_of(state);
    SCOPED_TRACE(json::to_string(state));
    EXPECT_EQ(state.find("takes")->as_string(), "source");
    const std::uint32_t pixel = pixels_of(blended_png, 0, at[0], at[1]).at;
    through.emplace_back(at[0], static_cast<double>(distance(pixel, editor)) / distance(fill, editor));
  }
  std::sort(through.begin(), through.end());
  std::string seen;
  for (const auto& [x, share] : through) seen += std::to_string(x) + ": " + std::to_string(share) + "  ";
  ASSERT_GE(through.size(), 2u);
  for (std::size_t i = 1; i < through.size(); ++i) EXPECT_GE(through[i].second, through[i - 1].second - 0.05) << seen;
  EXPECT_GT(through.back().second - through.front().second, 0.15) << seen;
  EXPECT_GT(through.back().second, 0.5) << seen;
  EXPECT_LT(through.front().second, 0.8) << seen;
  EXPECT_NE(navigating.find("classes")->as_string().find("navigate-graph"), std::string::npos);
  EXPECT_FALSE(navigating.find("inert")->as_bool());
  for (const json::Value& state : navigating.find("states")->as_array())
    EXPECT_EQ(state.find("takes")->as_string(), "diagram") << json::to_string(state);

  // A real click on a state of the blended diagram lands in the source editor and selects nothing.
  EXPECT_EQ(window_text(r, 6), R"({"dragged":true})");
  const json::Value after = value_of(r, 7);
  ASSERT_TRUE(after.is_object()) << value_text(r, 7);
  EXPECT_TRUE(after.find("editor")->as_bool()) << value_text(r, 7);
  EXPECT_EQ(number(after, "selected"), 0) << value_text(r, 7);
}

}  // namespace
