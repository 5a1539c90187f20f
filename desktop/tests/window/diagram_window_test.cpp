// The diagram beside the source in the real program under a virtual X server: the counter
// example's structure drawn by WebKitGTK, checked in the page and at the pixels of the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "desktop/tests/window/window_flow.hpp"

namespace {

namespace json = hdl_engine::json;
using namespace hdl_vorlen_desktop::testing::window;

// What the diagram scripts start with (after kWaiting): showing a document's diagram once it is
// complete, the canvas's part of the window, the background it stands on and colours as numbers.
constexpr const char* kDiagramOnly = R"js(
  const canvas = () => document.querySelector("section.engineering-diagram");
  const show = async (name, part) => {
    const tab = () => [...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === name);
    for (let i = 0; i < 500 && !tab(); i++) await frame();
    tab().click();
    const drawn = () => tab().getAttribute("aria-selected") === "true" && document.querySelector("main[data-analysis-state=current]") &&
      canvas() && !canvas().classList.contains("stale") && canvas().querySelector(part);
    for (let i = 0; i < 1500 && !drawn(); i++) await frame();
    for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));
    return canvas();
  };
  const rgb = (text) => {
    const m = text.match(/rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)/);
    return m ? (Number(m[1]) << 16) | (Number(m[2]) << 8) | Number(m[3]) : -1;
  };
  const backgroundOf = (c) => {
    for (let e = c; e; e = e.parentElement) {
      const b = getComputedStyle(e).backgroundColor;
      if (!/rgba\(.*,\s*0\)$/.test(b) && b !== "transparent") return rgb(b);
    }
    return -1;
  };
  // The part of an element the window shows: inside every ancestor that clips it, and right of
  // the source column, which covers the viewport's run under it.
  const inSight = (c) => {
    const seen = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
    const column = document.querySelector(".diagram-viewport-frame");
    for (let e = c.parentElement; e; e = e.parentElement) {
      if (getComputedStyle(e).overflow === "visible") continue;
      const r = e.getBoundingClientRect();
      seen.left = Math.max(seen.left, r.left);
      seen.top = Math.max(seen.top, r.top);
      seen.right = Math.min(seen.right, r.right);
      seen.bottom = Math.min(seen.bottom, r.bottom);
    }
    if (column) seen.left = Math.max(seen.left, column.getBoundingClientRect().left);
    return seen;
  };
)js";

// Shows counter.sv, waits for its complete drawing and returns what it holds, with the boxes
// (in window pixels) of the counter symbol, a stretch of wire and a patch of bare grid, and the
// colours the style sheet gives them.
constexpr const char* kCounterDiagram = R"js(
  const c = await show("counter.sv", ".diagram-counter-symbol");
  const box = (r) => [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
  const symbol = c.querySelector(".diagram-counter-symbol");
  const symbolInk = rgb(getComputedStyle(symbol.querySelector("rect, path")).stroke);
  const seen = inSight(c);
  const clamp = (p) => ({ x: Math.min(Math.max(p.x, seen.left + 12), seen.right - 12),
                          y: Math.min(Math.max(p.y, seen.top + 12), seen.bottom - 12) });
  // The longest straight stretch of any wire in sight, as a thin box around its middle.
  let wire = null, wireColour = -1, longest = 0;
  for (const line of c.querySelectorAll(".graph-edge .signal-line")) {
    const ctm = line.getScreenCTM();
    const points = [...(line.getAttribute("d") ?? "").matchAll(/[-\d.]+[ ,][-\d.]+/g)]
      .map((m) => m[0].split(/[ ,]/).map(Number)).map(([x, y]) => clamp(new DOMPoint(x, y).matrixTransform(ctm)));
    for (let k = 1; k < points.length; k++) {
      const a = points[k - 1], b = points[k];
      const length = Math.abs(a.x - b.x) + Math.abs(a.y - b.y);
      if (length <= longest || (a.x !== b.x && a.y !== b.y)) continue;
      longest = length;
      const mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
      wire = a.y === b.y ? [Math.round(mx - 10), Math.round(my - 3), 20, 6] : [Math.round(mx - 3), Math.round(my - 10), 6, 20];
      wireColour = rgb(getComputedStyle(line).stroke);
    }
  }
  // Bare grid: the grid's area inside the canvas, away from every node and wire and from the
  // editing tools floating over it.
  // The grid covers the layout's area, which the world shown around it may exceed.
  const drawing = c.querySelector(".schematic-grid rect").getBoundingClientRect();
  const left = Math.max(drawing.left, seen.left), top = Math.max(drawing.top, seen.top);
  const right = Math.min(drawing.right, seen.right), bottom = Math.min(drawing.bottom, seen.bottom);
  const taken = [...c.querySelectorAll(".graph-node, .graph-edge, .diagram-edit-tools > *")].map((e) => e.getBoundingClientRect());
  let grid = null;
  for (let y = top + 4; y + 48 < bottom && !grid; y += 16)
    for (let x = left + 4; x + 48 < right && !grid; x += 16)
      if (!taken.some((r) => x < r.right + 4 && x + 48 > r.left - 4 && y < r.bottom + 4 && y + 48 > r.top - 4))
        grid = [Math.round(x), Math.round(y), 48, 48];
  const dot = c.querySelector(".schematic-grid pattern circle");
  const markerIds = [...c.querySelectorAll("marker")].map((m) => m.id);
  const references = [...c.querySelectorAll("[marker-start], [marker-end], [mask]")]
    .flatMap((e) => ["marker-start", "marker-end", "mask"].map((a) => e.getAttribute(a)).filter(Boolean))
    .map((u) => u.slice(5, -1));
  return {
    label: c.getAttribute("aria-label"),
    names: [...c.querySelectorAll(".block-name")].map((e) => e.textContent).includes("Counter process"),
    inputs: c.querySelectorAll(".graph-node.kind-input").length,
    outputs: c.querySelectorAll(".graph-node.kind-output").length,
    wires: c.querySelectorAll(".graph-edge .signal-line").length,
    unrouted: c.querySelectorAll(".signal-route-unavailable").length,
    warnings: c.querySelectorAll(".diagram-routing-warning, [role=alert]").length,
    markers: markerIds.length, coloned: markerIds.filter((id) => id.includes(":")).length,
    dangling: references.filter((id) => !document.getElementById(id)).length,
    patterns: c.querySelectorAll(".schematic-grid pattern").length,
    symbol: box(symbol.getBoundingClientRect()), symbolInk, 
    // A point inside the counter's block, off its title and symbol: the block's fill.
    inside: (() => {
      const r = symbol.closest(".graph-node").getBoundingClientRect();
      return [Math.round(r.left + 8), Math.round(r.bottom - 8)];
    })(),
    wire, wireColour, grid, gridColour: dot ? rgb(getComputedStyle(dot).fill) : -1,
    background: backgroundOf(c),
  };)js";

// The waiting helpers come first because show calls frame, which the diagram helpers use but do
// not define. Each diagram script is appended to this text and runs with both sets in scope.
const std::string kDiagramHelpers = std::string(kWaiting) + kDiagramOnly;

// The script measures the page and returns boxes in window pixels, and the picture taken right
// after it is sampled at those boxes. Nothing may move the page between the two steps, or the
// boxes would point at the wrong pixels.
TEST(DiagramWindow, TheCounterExamplesStructureIsDrawnBesideTheSource) {
  if (!has_asset("/index.html") || !has_asset("/engine.wasm")) GTEST_SKIP() << "this build carries no page and engine";
  Flow flow{fresh_home("diagram"), {}};
  const fs::path png = kept_picture("diagram-counter-window.png");
  flow.script(kDiagramHelpers + kCounterDiagram).step({{"png", json::Value(png.string())}});
  const json::Array r = flow.run();
  // Two steps give three results: the script's answer is at index 1 and the picture's at index 2.
  ASSERT_EQ(r.size(), 3u) << json::to_string(json::Value(r));
  const json::Value d = value_of(r, 1);
  // Every check below reads fields of this object, so a script that did not return one stops the
  // test here with its raw answer.
  ASSERT_TRUE(d.is_object()) << value_text(r, 1);
  EXPECT_EQ(d.find("label")->as_string(), "Structure diagram");
  EXPECT_TRUE(d.find("names")->as_bool()) << "no \"Counter process\" block";
  // These are lower bounds, so the example may gain ports without breaking the test, while a lost
  // port is still noticed.
  EXPECT_GE(number(d, "inputs"), 3);
  EXPECT_GE(number(d, "outputs"), 1);
  EXPECT_GT(number(d, "wires"), 0);
  // The drawing must be complete: a wire without a route or a warning on the canvas means that the
  // layout gave up somewhere, even if the remaining wires look right.
  EXPECT_EQ(number(d, "unrouted"), 0);
  EXPECT_EQ(number(d, "warnings"), 0);
  EXPECT_GT(number(d, "markers"), 0);
  // Marker ids with a colon are counted apart from references that lead nowhere. The script gets
  // the id out of a reference by cutting five characters in front and one behind, so url(#tip)
  // becomes tip.
  EXPECT_EQ(number(d, "coloned"), 0);
  EXPECT_EQ(number(d, "dangling"), 0) << "a marker or mask referenced that is not in the page";
  EXPECT_GE(number(d, "patterns"), 2);
  // The picture has to be on disk before any pixel of it is read below.
  EXPECT_EQ(window_text(r, 2), R"({"written":true})");

  // The counter symbol's box, arrows and "+1" stand out of its block's fill.
  const auto symbol = box(d, "symbol");
  // An empty box would make the pixel counts below meaningless, and the area is later used as an
  // unsigned number.
  ASSERT_GT(symbol[2] * symbol[3], 0) << value_text(r, 1);
  const json::Value* inside = d.find("inside");
  ASSERT_TRUE(inside && inside->is_array() && inside->as_array().size() == 2) << value_text(r, 1);
  // The fill is taken from the picture itself, at a point 8 pixels in from the lower left corner
  // of the block, so the comparison uses the colour that was really painted.
  const std::uint32_t fill = pixels_of(png, 0, static_cast<int>(inside->as_array()[0].as_f64()),
                                       static_cast<int>(inside->as_array()[1].as_f64())).at;
  // Gives the area the same unsigned type as the pixel counts it is compared with. Both boxes
  // passed to it are first checked to have a positive area, so the conversion cannot wrap.
  const auto area_of = [](const std::array<int, 4>& b) { return static_cast<std::size_t>(b[2] * b[3]); };
  // Pixels close to the fill are taken away from the area, and what is left belongs to the symbol.
  // In a box of 30 by 20, which has 600 pixels, at most 539 may look like the fill.
  EXPECT_GT(area_of(symbol) - near_in(png, fill, symbol[0], symbol[1], symbol[2], symbol[3], 8), 60u)
      << "no counter symbol at " << symbol[0] << "," << symbol[1];
  // Standing out from the fill is not enough, since any other mark would do that, so at least one
  // pixel must also match the symbol's own stroke colour.
  EXPECT_GT(near_in(png, static_cast<std::uint32_t>(number(d, "symbolInk")), symbol[0], symbol[1], symbol[2], symbol[3]),
            0u);
  // A wire's stretch is drawn in its colour (a mask that failed would hide it): a line thinner
  // than two pixels blends with the background, so nearer its colour than the background's.
  const auto wire = box(d, "wire");
  // The script gives a box of 20 by 6 around the middle of a horizontal stretch and 6 by 20 around
  // a vertical one, so the line crosses the box along its long side.
  ASSERT_GT(wire[2] * wire[3], 0) << value_text(r, 1);
  // Colours travel as one number with red in the highest of three bytes, then green, then blue,
  // which is the form the pixel helpers are given here.
  const auto background = static_cast<std::uint32_t>(number(d, "background"));
  const auto wire_colour = static_cast<std::uint32_t>(number(d, "wireColour"));
  const auto channels = channels_apart(wire_colour, background);
  // The channel that differs least decides how far a pixel may stray from the wire's colour and
  // still be told from the background.
  const int apart = std::min({channels[0], channels[1], channels[2]});
  // With a difference above 40 the tolerance used next is at least 20, which leaves room for a
  // thin line that is blended with what lies under it.
  ASSERT_GT(apart, 40) << "the wire's colour is too close to the background's to be seen";
  // Half the smallest difference is the tolerance, so a pure background pixel cannot count as
  // wire: it is at least the whole difference away on each channel. For a wire of 40, 40, 40 on a
  // background of 240, 240, 240 the difference is 200 and the tolerance 100. Ten pixels are half
  // the length of the 20 pixel box.
  EXPECT_GE(near_in(png, wire_colour, wire[0], wire[1], wire[2], wire[3], apart / 2), 10u)
      << "no wire at " << wire[0] << "," << wire[1] << ": " << std::hex << number(d, "wireColour") << " wanted, "
      << pixels_of(png, 0, wire[0] + wire[2] / 2, wire[1] + wire[3] / 2).at << " found";
  // The grid's dots show on bare canvas: some pixels lean to the dot colour, most stay the background.
  const auto grid = box(d, "grid");
  // The script searches for a free patch of 48 by 48 that keeps 4 pixels away from nodes, wires
  // and editing tools. If it finds none there is nothing to sample, and the test must stop.
  ASSERT_GT(grid[2] * grid[3], 0) << value_text(r, 1);
  // The tolerance is small here so that even a faintly blended dot is not counted as plain
  // background.
  const std::size_t plain = near_in(png, background, grid[0], grid[1], grid[2], grid[3], 4);
  const std::size_t area = area_of(grid);
  // The two limits work together on the 2304 pixels of the patch: more than 1152 must be plain,
  // which rules out something lying over it, and fewer than 2304, which rules out a grid that was
  // not painted.
  EXPECT_GT(plain, area / 2) << "the bare canvas is not its background";
  EXPECT_LT(plain, area) << "no grid dots drawn";
}

// The state machine's transitions end in the view's arrow marker; the clock divider's wires
// cross, the one drawn later leaving a gap (a break in its line) around each crossing. Both views are shown in
// turn, each followed by a picture; what to look at is given in window pixels.
constexpr const char* kShowView = R"js(
  const c = await show(NAME, ".graph-node, [marker-end]");
  const screen = (element, x, y) => {
    const p = new DOMPoint(x, y).matrixTransform(element.getScreenCTM());
    return [p.x, p.y];
  };
  const ends = [...c.querySelectorAll("path[marker-end]")].map((path) => {
    const end = path.getPointAtLength(path.getTotalLength());
    return screen(path, end.x, end.y);
  }).filter(([x, y]) => {
    // Only the arrowheads in sight of the window.
    const seen = inSight(c);
    return x > seen.left + 8 && x < seen.right - 8 && y > seen.top + 8 && y < seen.bottom - 8;
  });
  const marker = c.querySelector("marker path");
  // The first gap on a straight stretch of a wire: a break in its line between two pieces that go
  // on in one direction, long enough on both sides to see the wire drawn beyond the gap.
  let gap = null;
  for (const line of c.querySelectorAll(".signal-line")) {
    const pieces = (line.getAttribute("d") ?? "").split(/(?=M)/).map((piece) =>
      [...piece.matchAll(/[-\d.]+[ ,][-\d.]+/g)].map((m) => m[0].split(/[ ,]/).map(Number)));
    for (let k = 1; k < pieces.length && !gap; k++) {
      const before = pieces[k - 1], after = pieces[k];
      if (before.length < 2 || after.length < 2) continue;
      const [[ax, ay], [px, py]] = before.slice(-2), [[qx, qy], [bx, by]] = after.slice(0, 2);
      const across = ay === py && py === qy && qy === by && Math.sign(px - ax) === Math.sign(qx - px) && Math.sign(bx - qx) === Math.sign(qx - px);
      const down = ax === px && px === qx && qx === bx && Math.sign(py - ay) === Math.sign(qy - py) && Math.sign(by - qy) === Math.sign(qy - py);
      const r = Math.hypot(qx - px, qy - py) / 2;
      const room = Math.min(Math.hypot(px - ax, py - ay), Math.hypot(bx - qx, by - qy));
      if ((across || down) && r > 0 && room > r + 8 / line.getScreenCTM().a)
        gap = { at: screen(line, (px + qx) / 2, (py + qy) / 2), r: r * line.getScreenCTM().a, across, colour: rgb(getComputedStyle(line).stroke) };
    }
    if (gap) break;
  }
  return { label: c.getAttribute("aria-label"), ends, arrow: marker ? rgb(getComputedStyle(marker).fill) : -1, gap, background: backgroundOf(c),
           dangling: [...c.querySelectorAll("[marker-end], [mask]")].map((e) => (e.getAttribute("marker-end") ?? e.getAttribute("mask")).slice(5, -1))
             .filter((id) => id.includes(":") || !document.getElementById(id)).length };)js";

// Builds the script for one document by putting its quoted name in place of the first NAME, so
// showing("controller.sv") calls show("controller.sv", ...). The replacement is done before the
// helpers are put in front, so their text is not searched. The name is not escaped and must hold
// no quote or backslash.
std::string showing(const char* name) {
  std::string script = kShowView;
  return kDiagramHelpers + script.replace(script.find("NAME"), 4, std::string("\"") + name + "\"");
}

// How far a stretch of pixels lies from a background colour, summed over its channels.
long ink(const fs::path& png, std::uint32_t background, int x, int y, int width, int height) {
  // Zero means that every pixel of the box has exactly the background colour. A box without width
  // or height also gives zero, because the loops do not run.
  long sum = 0;
  for (int row = y; row < y + height; ++row)
    for (int col = x; col < x + width; ++col) {
      // Each channel's distance counts in full, so a pixel that is 10, 20 and 30 away adds 60.
      // Each pixel is a separate call on the picture, which suits the three pixel boxes this is
      // used for.
      const auto apart = channels_apart(pixels_of(png, 0, col, row).at, background);
      sum += apart[0] + apart[1] + apart[2];
    }
  return sum;
}

// Both documents are shown in one run of the program. Each picture must follow its own script
// directly, because the next script switches to another tab and the measured positions would no
// longer fit the window.
TEST(DiagramWindow, TransitionArrowsAndCrossingGapsRender) {
  if (!has_asset("/index.html") || !has_asset("/engine.wasm")) GTEST_SKIP() << "this build carries no page and engine";
  Flow flow{fresh_home("diagram-marks"), {}};
  const fs::path machine_png = kept_picture("diagram-machine-window.png");
  const fs::path divider_png = kept_picture("diagram-crossings-window.png");
  flow.script(showing("controller.sv"))
      .step({{"png", json::Value(machine_png.string())}})
      .script(showing("clock_divider.vhd"))
      .step({{"png", json::Value(divider_png.string())}});
  const json::Array r = flow.run();
  // Four steps give five results: the scripts answer at 1 and 3, their pictures at 2 and 4.
  ASSERT_EQ(r.size(), 5u) << json::to_string(json::Value(r));
  const json::Value m = value_of(r, 1);
  ASSERT_TRUE(m.is_object()) << value_text(r, 1);
  EXPECT_EQ(m.find("label")->as_string(), "FSM diagram");
  // One number covers both faults here, as the script counts a reference if its id has a colon or
  // if no element in the page has that id.
  EXPECT_EQ(number(m, "dangling"), 0) << "a marker referenced by an id with a colon or not in the page";
  const json::Array& ends = m.find("ends")->as_array();
  // The script leaves out path ends that are hidden or within 8 pixels of the visible edge, so
  // this is the number of arrows that can be sampled and not the number of transitions.
  EXPECT_GE(ends.size(), 2u) << value_text(r, 1);
  // Each transition ends in a filled arrowhead: whole pixels of its colour, more than a line gives.
  const auto arrow = static_cast<std::uint32_t>(number(m, "arrow"));
  // The position is where the path itself ends, taken from its full length and turned into window
  // pixels.
  for (const json::Value& end : ends) {
    const int x = static_cast<int>(end.as_array()[0].as_f64()), y = static_cast<int>(end.as_array()[1].as_f64());
    // The box reaches about 6 pixels to each side of the path's end, because the direction of the
    // arrow is not known here. An end at 200.7, 120.2 is cut to 200, 120 and searched from 194,
    // 114 to 205, 125. The tolerance of 24 lets in slightly blended pixels.
    EXPECT_GE(near_in(machine_png, arrow, x - 6, y - 6, 12, 12, 24), 8u) << "no arrowhead at " << x << "," << y;
  }

  const json::Value d = value_of(r, 3);
  ASSERT_TRUE(d.is_object()) << value_text(r, 3);
  EXPECT_EQ(d.find("label")->as_string(), "Structure diagram");
  EXPECT_EQ(number(d, "dangling"), 0) << "a mask referenced by an id with a colon or not in the page";
  // The script returns null if no wire has a usable gap. It accepts one only where the wire runs
  // straight on both sides for more than the gap's radius plus 8 window pixels, which keeps the
  // samples beyond the gap on the wire.
  const json::Value* gap = d.find("gap");
  ASSERT_TRUE(gap && gap->is_object()) << "no crossing gap on a straight stretch: " << value_text(r, 3);
  const auto background = static_cast<std::uint32_t>(number(d, "background"));
  // The point is the middle of the break, where the other wire passes.
  const int gx = static_cast<int>(gap->find("at")->as_array()[0].as_f64());
  const int gy = static_cast<int>(gap->find("at")->as_array()[1].as_f64());
  // The radius is half the break's length, already scaled to window pixels by the script, and the
  // fraction is dropped.
  const int radius = static_cast<int>(gap->find("r")->as_f64());
  const bool across = gap->find("across")->as_bool();
  // The inner samples are taken one pixel short of the radius. A radius of at least 4 keeps them 3
  // or more pixels from the centre and so clear of the crossing wire.
  ASSERT_GE(radius, 4);
  // Along the broken wire: inside the gap (clear of the crossing wire) it is all but absent,
  // beyond the gap it is drawn.
  const auto stretch = [&](int offset) {
    // Adds up both sides of the gap at the same distance from its centre, three pixels across the
    // wire on each side so that a line between two pixel rows is still caught. For a horizontal
    // wire with its gap at x 300, an offset of 9 reads columns 291 and 309.
    long sum = 0;
    for (int side : {-1, 1})
      sum += across ? ink(divider_png, background, gx + side * offset, gy - 1, 1, 3)
                    : ink(divider_png, background, gx - 1, gy + side * offset, 3, 1);
    return sum;
  };
  // With a radius of 6 the samples lie 5 and 10 pixels from the centre, one pair just inside the
  // gap and the other on the wire past its ends.
  const long inside = stretch(radius - 1), beyond = stretch(radius + 4);
  // Checked apart from the comparison below, so that a wire which is not drawn at all is reported
  // as that and not as a gap that was not found.
  EXPECT_GT(beyond, 0) << "the broken wire is not drawn beyond its gap at " << gx << "," << gy;
  // The inside may hold a little colour where the line's ends blend into the gap, so it is asked
  // to be less than half of what is found beyond and not zero.
  EXPECT_LT(inside * 2, beyond) << "no gap in the broken wire at " << gx << "," << gy;
}

// The counter block's title bar in window pixels, its position in the drawing and the source.
constexpr const char* kBlockBefore = R"js(
  const c = await show("counter.sv", ".diagram-counter-symbol");
  const block = c.querySelector(".diagram-counter-symbol").closest(".graph-node");
  block.scrollIntoView({ block: "center", inline: "center" });
  for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));
  const title = block.querySelector(".block-name").getBoundingClientRect();
  const view = document.querySelector(".cm-content").cmTile.root.view;
  window.__before = view.state.doc.toString();
  return { at: [Math.round(title.left + 6), Math.round(title.top + title.height / 2)],
           x: Number(block.getAttribute("data-world-x")), y: Number(block.getAttribute("data-world-y")),
           scale: Number(document.querySelector(".schematic-viewport").getAttribute("data-scale")) };)js";

// After the drag: the source changed, the next current drawing has the block where it was dropped.
constexpr const char* kBlockAfter = R"js(
  const view = document.querySelector(".cm-content").cmTile.root.view;
  const block = () => document.querySelector("section.engineering-diagram:not(.stale) .diagram-counter-symbol")?.closest(".graph-node");
  for (let i = 0; i < 1500 && (view.state.doc.toString() === window.__before ||
       !document.querySelector("main[data-analysis-state=current]") || !block()); i++) await frame();
  for (let i = 0; i < 3; i++) await new Promise((r) => requestAnimationFrame(r));
  const text = view.state.doc.toString();
  return { changed: text !== window.__before, x: Number(block()?.getAttribute("data-world-x")), y: Number(block()?.getAttribute("data-world-y")),
           alerts: [...document.querySelectorAll("section.engineering-diagram [role=alert]")].map((a) => a.textContent) };)js";

// Two scripts frame the drag in the same page. The first keeps the source text in window.__before,
// and the second waits until the text differs from it and a current drawing has the block again.
// The program must not reload the page between them, or the kept text would be lost.
TEST(DiagramWindow, ABlockDraggedWithTheRealPointerLandsInTheSource) {
  if (!has_asset("/index.html") || !has_asset("/engine.wasm")) GTEST_SKIP() << "this build carries no page and engine";
  // The pointer is moved from outside the page by this tool, so the drag cannot be tried without
  // it.
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
  Flow flow{fresh_home("diagram-drag"), {}};
  const fs::path png = kept_picture("diagram-drag-window.png");
  // Down by 80 window pixels from the block's title bar.
  flow.script(kDiagramHelpers + kBlockBefore)
      .step({{"pointer_drag", json::Value(json::Array{json::Value(0), json::Value(80)})}})
      .script(kDiagramHelpers + kBlockAfter)
      .step({{"png", json::Value(png.string())}});
  // The drag step carries only the move, 0 across and 80 down, while the script just before it
  // returns a point on the title bar, 6 pixels in from the left of the block's name. Keep those
  // two steps next to each other.
  const json::Array r = flow.run();
  ASSERT_EQ(r.size(), 5u) << json::to_string(json::Value(r));
  // Shows only that the pointer made its move. Whether the block followed is judged by the
  // positions and the source text below.
  EXPECT_EQ(window_text(r, 2), R"({"dragged":true})");
  // The two scripts answer at 1 and 3, with the drag between them at 2.
  const json::Value start = value_of(r, 1), after = value_of(r, 3);
  ASSERT_TRUE(start.is_object() && after.is_object()) << value_text(r, 3);
  // Window pixels per drawing unit. It must be above zero because the expected move is divided by
  // it.
  const double scale = start.find("scale")->as_f64();
  ASSERT_GT(scale, 0.0);
  EXPECT_TRUE(after.find("changed")->as_bool()) << "the drag wrote nothing into the source: " << value_text(r, 3);
  // The pointer moves straight down, so the column has to stay exactly as it was and no tolerance
  // is given.
  EXPECT_EQ(after.find("x")->as_f64(), start.find("x")->as_f64());
  // 80 window pixels are 80 / scale drawing units, snapped to the 8-unit grid.
  EXPECT_NEAR(after.find("y")->as_f64() - start.find("y")->as_f64(), 80.0 / scale, 8.0) << value_text(r, 3);
  // A drag that was applied but left a complaint on the canvas must also fail, so the text of any
  // alert is printed with the answer.
  EXPECT_EQ(after.find("alerts")->as_array().size(), 0u) << value_text(r, 3);
  EXPECT_EQ(window_text(r, 4), R"({"written":true})");
}

// A DMA controller whose machine carries two composite groups in its metadata: "transfer" (a
// box) around FETCH and XFER, "finish" (three ellipses) around WAIT_ACK and DONE.
constexpr const char* kGroupedMachine = R"sv(package dma_pkg;
  typedef enum logic [2:0] {
    IDLE,
    FETCH,
    XFER,
    WAIT_ACK,
    DONE
  } dma_state_e;
endpackage

module dma_ctrl
  import dma_pkg::*;
#(
  parameter int unsigned BeatsW = 8
) (
  input  logic              clk_i,
  input  logic              rst_ni,
  input  logic              start_i,
  input  logic [BeatsW-1:0] beats_i,
  input  logic              gnt_i,
  input  logic              ack_i,
  output logic              req_o,
  output logic              done_o
);
  dma_state_e state_q, state_d;
  logic [BeatsW-1:0] left_q, left_d;

  always_ff @(posedge clk_i or negedge rst_ni) begin
    if (!rst_ni) begin
      state_q <= IDLE;
      left_q  <= '0;
    end else begin
      state_q <= state_d;
      left_q  <= left_d;
    end
  end

  always_comb begin
    state_d = state_q;
    left_d  = left_q;
    unique case (state_q)
      IDLE: if (start_i) begin
        state_d = FETCH;
        left_d  = beats_i;
      end
      FETCH: if (gnt_i) state_d = XFER;
      XFER: begin
        left_d = left_q - 1'b1;
        if (left_q == 1) state_d = WAIT_ACK;
      end
      WAIT_ACK: if (ack_i) state_d = DONE;
      DONE: state_d = IDLE;
      default: state_d = IDLE;
    endcase
  end //&id=dma_ctrl_state_q.dma_ctrl_state_q

  assign req_o  = (state_q == FETCH) || (state_q == XFER);
  assign done_o = state_q == DONE;
endmodule
/* @vorlen.data
dma_ctrl_state_q.dma_ctrl_state_q = machine(_,{"fsm_groups":{"g_finish":{"height":40,"members":["WAIT_ACK","DONE"],"name":"finish","shape":"TripleCircle","width":40,"x":0,"y":0},"g_transfer":{"height":40,"members":["FETCH","XFER"],"name":"transfer","width":40,"x":0,"y":0}}}) @fsm:state_q
*/
)sv";

// Types the grouped machine over the counter example, shows its machine and returns, in window
// pixels, each group's outline, name and member states, with the colours they are drawn in.
constexpr const char* kGroupedView = R"js(
  await typeOver("counter.sv", DESIGN, "dma_ctrl");
  (await until(() => [...document.querySelectorAll(".graphics-tabs button")].find((b) => b.title === "dma_ctrl · state_q"), "the machine's tab")).click();
  await until(() => document.querySelector("main[data-analysis-state=current]") && canvas() && !canvas().classList.contains("stale") &&
                    canvas().querySelectorAll("g.fsm-group").length === 2, "the groups");
  const c = canvas();
  // What the diagram's scrolling viewport shows of the drawing, within the window: its box less
  // its scroll padding, where the source may stand over it.
  const port = c.closest(".schematic-viewport") ?? document.querySelector(".schematic-viewport");
  const sight = () => {
    const r = port.getBoundingClientRect(), style = getComputedStyle(port);
    const pad = (side) => parseFloat(style["scrollPadding" + side]) || 0;
    return { left: Math.max(0, r.left + pad("Left")), top: Math.max(0, r.top + pad("Top")),
             right: Math.min(innerWidth, r.right - pad("Right")), bottom: Math.min(innerHeight, r.bottom - pad("Bottom")) };
  };
  // The whole machine fitted into that sight by the diagram's own tool.
  c.closest(".diagram-viewport-frame, .diagram-viewport")?.querySelector('button[data-action="fit"]')?.click() ??
    document.querySelector('button[data-action="fit"]').click();
  for (let i = 0; i < 10; i++) await new Promise((r) => requestAnimationFrame(r));
  const box = (r) => [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
  const seen = sight();
  const groups = [...c.querySelectorAll("g.fsm-group")].map((g) => {
    const outline = g.querySelector("rect, ellipse");
    const r = outline.getBoundingClientRect();
    const name = g.querySelector("text");
    const members = [...c.querySelectorAll(".graph-node")].filter((n) => ["FETCH", "XFER", "WAIT_ACK", "DONE"].includes(n.getAttribute("data-node-id")))
      .filter((n) => {
        const m = n.querySelector(".state-shape").getBoundingClientRect();
        return m.left >= r.left && m.right <= r.right && m.top >= r.top && m.bottom <= r.bottom;
      }).map((n) => n.getAttribute("data-node-id")).sort();
    return {
      group: g.getAttribute("data-fsm-group"), label: g.getAttribute("aria-label"), name: name.textContent,
      rects: g.querySelectorAll("rect").length, ellipses: g.querySelectorAll("ellipse").length,
      outline: box(r), text: box(name.getBoundingClientRect()), members,
      inSight: r.left >= seen.left && r.right <= seen.right && r.top >= seen.top && r.bottom <= seen.bottom,
      ink: rgb(getComputedStyle(outline).stroke), opacity: Number(getComputedStyle(g).opacity),
    };
  });
  return { label: c.getAttribute("aria-label"), groups, background: backgroundOf(c), sight: [seen.left, seen.top, seen.right, seen.bottom].map(Math.round),
           alerts: [...c.querySelectorAll("[role=alert], .diagram-routing-warning")].map((a) => a.textContent) };)js";

// Whether a pixel leans from the background towards the outline's colour.
bool leans(std::uint32_t pixel, std::uint32_t background, std::uint32_t ink) {
  // The distance between two colours is the sum over the three channels, used for both tests below
  // so that they are on one scale.
  const auto sum = [](const std::array<int, 3>& a) { return a[0] + a[1] + a[2]; };
  // The group is drawn half transparent, so its outline does not reach its own colour and a plain
  // match would miss it. With a background of 255 and an outline of 55 on each channel, a blended
  // pixel of 155 is 300 from both, and 300 is less than the 600 between them. The lower limit of
  // 12 drops faint noise.
  return sum(channels_apart(pixel, background)) >= 12 && sum(channels_apart(pixel, ink)) < sum(channels_apart(background, ink));
}

// Everything is done by one script: it types the design over the example, opens the machine's tab,
// waits for two groups, fits the drawing and measures it. The picture then shows that same state,
// so the boxes can be sampled in it.
TEST(DiagramWindow, CompositeGroupsOfAStateMachineAreDrawnAroundTheirStatesWithTheirNames) {
  if (!has_asset("/index.html") || !has_asset("/engine.wasm")) GTEST_SKIP() << "this build carries no page and engine";
  Flow flow{fresh_home("diagram-groups"), {}};
  const fs::path png = kept_picture("diagram-groups-window.png");
  std::string design;
  // Turns the design into a quoted literal with its line breaks and quotes escaped, so that it can
  // stand in the script as an ordinary string.
  json::append_quoted(design, kGroupedMachine);
  // The typing helper has to come before the view script that calls typeOver, and both build on
  // the helpers in front.
  std::string script = kDiagramHelpers + kTypeOver + kGroupedView;
  // Only the first DESIGN in the joined text is replaced, so the helpers in front must not contain
  // that word. The surrounding quotes come with the inserted text.
  script.replace(script.find("DESIGN"), 6, design);
  flow.script(script).step({{"png", json::Value(png.string())}});
  const json::Array r = flow.run();
  ASSERT_EQ(r.size(), 3u) << json::to_string(json::Value(r));
  const json::Value d = value_of(r, 1);
  ASSERT_TRUE(d.is_object()) << value_text(r, 1);
  EXPECT_EQ(d.find("label")->as_string(), "FSM diagram");
  EXPECT_EQ(d.find("alerts")->as_array().size(), 0u) << value_text(r, 1);
  EXPECT_EQ(window_text(r, 2), R"({"written":true})");
  const auto background = static_cast<std::uint32_t>(number(d, "background"));

  // What one group must look like. The members are kept as JSON text and compared as a string, so
  // their order and spacing have to match what the script's list is written as.
  struct Expected {
    const char* group;
    int rects, ellipses;
    const char* members;
  };
  // The script sorts the states by name, so DONE stands before WAIT_ACK although the metadata
  // lists them the other way round. The group with the shape TripleCircle is drawn as three
  // ellipses, and the one without a shape as a single rectangle.
  const Expected expected[] = {{"finish", 0, 3, R"(["DONE","WAIT_ACK"])"}, {"transfer", 1, 0, R"(["FETCH","XFER"])"}};
  const json::Array& groups = d.find("groups")->as_array();
  // An exact count, so a group drawn twice fails here and does not slip past the search by name
  // below.
  ASSERT_EQ(groups.size(), 2u) << value_text(r, 1);
  for (const Expected& want : expected) {
    // Groups are looked up by their attribute, so their order in the page does not matter. That
    // attribute holds finish, without the g_ that the key in the metadata starts with.
    const auto found = std::find_if(groups.begin(), groups.end(), [&](const json::Value& g) { return g.find("group")->as_string() == want.group; });
    ASSERT_NE(found, groups.end()) << "no group " << want.group << ": " << value_text(r, 1);
    const json::Value& g = *found;
    // Adds the group's whole measurement to each failure message in this round of the loop.
    SCOPED_TRACE(json::to_string(g));
    EXPECT_EQ(g.find("label")->as_string(), std::string("Move composite state group ") + want.group);
    EXPECT_EQ(g.find("name")->as_string(), want.group);
    EXPECT_EQ(number(g, "rects"), want.rects);
    EXPECT_EQ(number(g, "ellipses"), want.ellipses);
    // Membership is measured and not read back: a state counts if its shape lies wholly inside the
    // outline's box. The metadata gives both groups the same 40 by 40 box at 0, 0, so this holds
    // only if each outline is laid around its own states and leaves out those of the other group.
    EXPECT_EQ(json::to_string(*g.find("members")), want.members) << "the group's box does not hold its states";
    // The opacity belongs to the whole group, so its name and outline are both blended with the
    // background in the picture.
    EXPECT_NEAR(g.find("opacity")->as_f64(), 0.5, 1e-6);
    // Fitting puts the whole machine where the source column leaves the viewport free.
    ASSERT_TRUE(g.find("inSight")->as_bool()) << "the fitted group is outside the viewport's sight: " << value_text(r, 1);

    // The name is drawn: its box holds pixels off the background.
    const auto text = box(g, "text");
    ASSERT_GT(text[2] * text[3], 0);
    // Counts the pixels that are not background. The text is blended and its edges are smoothed,
    // so asking for its exact colour would be unreliable.
    EXPECT_GT(static_cast<std::size_t>(text[2] * text[3]) - near_in(png, background, text[0], text[1], text[2], text[3], 8), 10u)
        << "no name drawn at " << text[0] << "," << text[1];

    // The outline is dashed in its colour: along the box's top edge (clear of the rounded corners,
    // or the ellipse's top arc) some columns lean to the outline's colour and the dashes' gaps do not.
    const auto outline = box(g, "outline");
    const auto ink = static_cast<std::uint32_t>(number(g, "ink"));
    // A rectangle is sampled from 14 pixels inside each corner. For an ellipse only the middle
    // fifth is used, where the arc is nearly flat: at 200 wide the inset is 80, which leaves
    // columns 80 to 119, and with a height of 120 the arc drops there by little more than one
    // pixel.
    const int inset = want.rects ? 14 : outline[2] * 2 / 5;
    int inked = 0, bare = 0;
    for (int x = outline[0] + inset; x < outline[0] + outline[2] - inset; ++x) {
      bool any = false;
      // Seven rows around the top edge are tried, which allows for rounding of the box and for the
      // slight curve of an ellipse. The search ends at the first pixel that leans, so each column
      // counts once however thick the line is.
      for (int y = outline[1] - 3; y <= outline[1] + 3 && !any; ++y) any = leans(pixels_of(png, 0, x, y).at, background, ink);
      (any ? inked : bare) += 1;
    }
    // Of 40 columns at least 11 must show the outline. If the box were too narrow to leave any
    // column, both counts would be zero and this check would fail.
    EXPECT_GT(inked * 4, inked + bare) << "no outline along the top of " << want.group << " at " << outline[0] << "," << outline[1];
    // The opposite limit: of 40 columns at least 5 must be bare, which an unbroken line would not
    // give.
    EXPECT_GT(bare * 10, inked + bare) << "the outline of " << want.group << " is not dashed";
  }
}

}  // namespace
