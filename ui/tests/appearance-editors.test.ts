// @vitest-environment node
// The appearance forms' logic: what they show at opening, which fields an Apply writes, what
// "Defaults" clears, values outside their range, polygon vertex limits and the contact rules.
import { describe, expect, it } from "vitest";
import type { Shape } from "../src/records/presentation.ts";
import { darkPalette } from "../src/shared/themes.ts";
import { appearanceChanges, DEFAULT_FIELDS, startingValues, withAutomaticShape, withShape, type Dimensions } from "../src/diagram/appearance-form.ts";
import { addVertex, chooseKind, removeVertex, setVertex, shapeOptions, unitPoint, vertices } from "../src/diagram/shape-chooser.ts";
import { shownValue, TRANSITION_DEFAULTS, TRANSITION_GROUPS, transitionChanges } from "../src/diagram/transition-appearance.ts";
import { buildDiagramLayout } from "../src/diagram/layout.ts";
import { mergePinMark, mergePinMarks } from "../src/diagram/notation.ts";
import type { Graphic } from "../src/records/snapshot.ts";
import { clockNote, contactMark, contactValues, inversionForced, resetPart, setPartField } from "../src/diagram/contact-appearance.ts";

const block: Dimensions = { width: 256, height: 130, minimumHeight: 110 };
const unit = (n: number): Shape => ({ kind: "polygon", points: Array.from({ length: n }, (_, i) => [i / n, (i % 2) / 2] as [number, number]) });

describe("the node appearance form", () => {
  it("starts from the record, else from the theme colours of the node's kind", () => {
    const cases: [string, Dimensions | null, string, string][] = [
      ["state", { width: 120, height: 60, minimumHeight: 16 }, darkPalette.fsmFill, darkPalette.fsmStroke],
      ["instance", block, darkPalette.unitFill, darkPalette.unitStroke],
      ["region", block, darkPalette.hdlFill, darkPalette.hdlStroke],
      ["input", null, darkPalette.accent, darkPalette.hdlStroke],
    ];
    for (const [kind, dims, fill, stroke] of cases) {
      const v = startingValues({ kind }, darkPalette, dims, null, false);
      expect([v.fill, v.stroke, v.fontSize], kind).toEqual([fill, stroke, kind === "state" ? "16" : "12"]);
    }
    const own = startingValues({ kind: "state", presentation: { fill: "#ffffff", font_scale: 1.5, stroke_style: "dotted" } }, darkPalette, block, null, false);
    expect(own).toMatchObject({ fill: "#ffffff", textColor: "#000000", fontScale: "150", strokeStyle: "dotted", strokeWidth: "1.5" });
  });

  it("writes no colour of an unchanged themed block, but a colour the record holds or the user changed", () => {
    const node = { kind: "region", presentation: { stroke: "#112233" } };
    const opening = startingValues(node, darkPalette, block, null, false);
    const plain = appearanceChanges(node, block, opening, opening);
    if ("error" in plain) throw new Error(plain.error);
    expect(plain.presentation).not.toHaveProperty("fill");
    expect(plain.presentation).not.toHaveProperty("text_color");
    expect(plain.presentation).not.toHaveProperty("background");
    expect(plain.presentation).not.toHaveProperty("shape");
    expect(plain.presentation).toMatchObject({ stroke: "#112233", width: 256, height: 130, font_scale: 1, stroke_width: 1.5 });
    expect(plain.clear).toBeNull();
    const changed = appearanceChanges(node, block, opening, { ...opening, fill: "#abcdef" });
    expect(changed).toMatchObject({ presentation: { fill: "#abcdef" } });
    // Without dimensions only the two colours can be written.
    const terminal = startingValues({ kind: "input" }, darkPalette, null, null, false);
    expect(appearanceChanges({ kind: "input" }, null, terminal, { ...terminal, stroke: "#000000" })).toEqual({ presentation: { stroke: "#000000" }, clear: null });
  });

  it("turns the operation shape off when a shape is chosen, and clears the stored shape when it is turned back on", () => {
    const automatic: Shape = { kind: "mux" };
    const node = { kind: "expression", presentation: {} };
    const opening = startingValues(node, darkPalette, block, automatic, true);
    expect(opening.automatic).toBe(true);
    const untouched = appearanceChanges(node, block, opening, opening);
    expect(untouched).toMatchObject({ clear: ["shape"] });
    expect("presentation" in untouched && untouched.presentation).not.toHaveProperty("width");
    const chosen = withShape(opening, chooseKind(opening.shape, "alu"));
    expect(chosen.automatic).toBe(false);
    expect(appearanceChanges(node, block, opening, chosen)).toMatchObject({ presentation: { shape: { kind: "alu" }, width: 256 }, clear: null });
    // Turning the operation's shape off stores the shape shown, so the operation's stops being drawn.
    expect(appearanceChanges(node, block, opening, withAutomaticShape(opening, automatic, false))).toMatchObject({ presentation: { shape: { kind: "rectangle" } }, clear: null });
    const back = withAutomaticShape(chosen, automatic, true);
    expect(back.shape).toEqual(automatic);
    const result = appearanceChanges(node, block, opening, back);
    expect(result).toMatchObject({ clear: ["shape"] });
    expect("presentation" in result && result.presentation).not.toHaveProperty("shape");
  });

  it("does not send a value outside its field's range and names the field", () => {
    const node = { kind: "region" };
    const opening = startingValues(node, darkPalette, block, null, false);
    const cases: [Partial<typeof opening>, string][] = [
      [{ strokeWidth: "25" }, "Border width must be between 0 and 20."],
      [{ width: "40" }, "Width must be between 96 and 10000."],
      [{ height: "100" }, "Height must be between 110 and 10000."],
      [{ fontScale: "10" }, "Text scale (%) must be between 25 and 400."],
      [{ fontSize: "" }, "Font size must be between 1 and 10000."],
      [{ fontFamily: " " }, "Font family is required."],
      [{ shape: { kind: "and", rotation: 450 } }, "Rotation must be between -360 and 360."],
      [{ fontFamily: "x".repeat(121) }, "Font family takes at most 120 characters."],
    ];
    for (const [change, message] of cases) expect(appearanceChanges(node, block, opening, { ...opening, ...change })).toEqual({ error: message });
  });

  it("clears the 18 fields on Defaults", () => {
    expect(DEFAULT_FIELDS).toHaveLength(18);
    expect(new Set(DEFAULT_FIELDS).size).toBe(18);
  });
});

describe("the shape chooser", () => {
  it("offers one more option for a kind outside the catalogue", () => {
    expect(shapeOptions("mux").at(-1)).toEqual(["polygon", "Custom polygon"]);
    expect(shapeOptions("path").at(-1)).toEqual(["path", "Custom outline"]);
    expect(shapeOptions("polyline").at(-1)).toEqual(["polyline", "Open outline"]);
    expect(shapeOptions("composite").at(-1)).toEqual(["composite", "Composite symbol"]);
  });

  it("keeps rotation and mirrors across kinds and gives a new polygon the default points", () => {
    const rotated: Shape = { kind: "and", rotation: 90, mirror_x: true };
    expect(chooseKind(rotated, "polygon")).toEqual({ kind: "polygon", rotation: 90, mirror_x: true, points: vertices({ kind: "polygon" }) });
    expect(chooseKind(unit(4), "polygon").points).toEqual(unit(4).points);
    expect(chooseKind(unit(4), "or")).toEqual({ kind: "or" });
  });

  it("adds and removes vertices between 3 and 512", () => {
    expect(removeVertex(unit(3), 1)).toBeNull();
    expect(addVertex(unit(512), 0)).toBeNull();
    const added = addVertex(unit(3), 2)!;
    expect(added.selected).toBe(3);
    // The last vertex's neighbour is the first one.
    expect(added.shape.points![3]).toEqual([(2 / 3 + 0) / 2, (0 + 0) / 2]);
    const removed = removeVertex(added.shape, 1)!;
    expect([removed.shape.points!.length, removed.selected]).toEqual([3, 0]);
  });

  it("keeps a dragged vertex inside the unit square", () => {
    expect(unitPoint(-200, 10)).toEqual([0, 0.6]);
    expect(setVertex(unit(3), 0, [1.4, -0.2]).points![0]).toEqual([1, 0]);
  });
});

describe("the transition appearance form", () => {
  const defaults = { palette: darkPalette, fontSize: 13, label: { width: 90, height: 24 } };
  const field = (key: string) => TRANSITION_GROUPS.flatMap(([, f]) => f).find((f) => f.key === key)!;

  it("shows the record's values, else the defaults", () => {
    const presentation = { stroke_width: 3, label: { font_scale: 1.25 } };
    const cases: [string, unknown][] = [
      ["stroke_width", "3"], ["stroke", darkPalette.signal], ["label.font_scale", "125"], ["label.font_size", "13"],
      ["label.width", "90"], ["label.auto_size", true], ["label.leader_style", "dotted"], ["label.leader_width", "0.8"],
    ];
    for (const [key, shown] of cases) expect(shownValue(field(key), presentation, {}, defaults), key).toEqual(shown);
  });

  it("sends only touched fields, label fields under label, and clears an emptied label field", () => {
    expect(transitionChanges({})).toEqual({ presentation: {}, clear: null });
    expect(transitionChanges({ stroke: "#ff0000", "label.bold": true, "label.font_scale": "150", "label.font_size": "" })).toEqual({
      presentation: { stroke: "#ff0000", label: { bold: true, font_scale: 1.5 } },
      clear: ["label.font_size"],
    });
    expect(transitionChanges({ "label.stroke_width": "21" })).toEqual({ error: "Border width must be between 0 and 20." });
  });

  it("keeps a placed and sized label where it is on Defaults", () => {
    for (const kept of ["label.x", "label.y", "label.width", "label.height", "label.auto_size", "label.auto_place"]) expect(TRANSITION_DEFAULTS).not.toContain(kept);
    expect(TRANSITION_DEFAULTS.filter((f) => f.startsWith("label."))).toHaveLength(19);
    expect(TRANSITION_DEFAULTS.slice(0, 4)).toEqual(["stroke", "stroke_width", "stroke_style", "hidden"]);
  });
});

describe("the contact appearance form", () => {
  const accent = darkPalette.accent;

  it("offers no buffer on an input and stores none there", () => {
    const stored = { buffer: "tri_state" as const, enable_label: "oe" };
    const values = contactValues(stored, "input", accent);
    expect(values.buffer).toBe("none");
    const applied = contactMark("input", stored, values, { ...values, buffer: "buffer" });
    expect(applied).toMatchObject({ mark: { buffer: "none", clock: "auto", enable_label: "oe" } });
  });

  it("notes an explicit clock that differs from a known automatic edge", () => {
    const cases: [Parameters<typeof clockNote>[0], "rising" | "falling" | "none", string | null][] = [
      [{ clock: "rising", buffer: "none" }, "falling", "HDL still uses the falling edge."],
      [{ clock: "none", buffer: "none" }, "rising", "HDL still uses the rising edge."],
      [{ clock: "rising", buffer: "none" }, "rising", null],
      [{ clock: "auto", buffer: "none" }, "falling", null],
      [{ clock: "rising", buffer: "none" }, "none", null],
      [{ clock: "rising", buffer: "buffer" }, "falling", null],
    ];
    for (const [values, automatic, note] of cases) expect(clockNote(values, automatic)).toBe(note);
    expect(inversionForced({ clock: "auto", buffer: "none" }, "falling")).toBe(true);
    expect(inversionForced({ clock: "falling", buffer: "buffer" }, "none")).toBe(false);
  });

  it("builds the mark with only what is set", () => {
    const opening = contactValues(null, "output", accent);
    expect(contactMark("output", null, opening, opening)).toEqual({ mark: { clock: "auto", inverted: false, buffer: "none", scale: 1 } });
    const edited = { ...opening, clock: "falling" as const, buffer: "tri_state" as const, enableLabel: " oe_n ", enableInverted: true, color: "#ff8800", size: "150" };
    expect(contactMark("output", null, opening, edited)).toEqual({
      mark: { clock: "auto", inverted: false, buffer: "tri_state", enable_label: "oe_n", enable_inverted: true, color: "#ff8800", scale: 1.5 },
    });
    const styled = setPartField(resetPart(null, "clock"), "direction", "stroke_width", 2);
    expect(contactMark("output", null, opening, { ...opening, styles: styled })).toMatchObject({ mark: { styles: { clock: {}, direction: { stroke_width: 2 } } } });
  });

  it("does not send a size of 250 % or a part outline over 20", () => {
    const opening = contactValues(null, "output", accent);
    expect(contactMark("output", null, opening, { ...opening, size: "250" })).toEqual({ error: "Size (%) must be between 50 and 200." });
    expect(contactMark("output", null, opening, { ...opening, enableLabel: "e".repeat(65), buffer: "tri_state" })).toEqual({ error: "Enable label takes at most 64 characters." });
    const wide = setPartField(null, "buffer", "stroke_width", 25);
    expect(contactMark("output", null, opening, { ...opening, styles: wide })).toEqual({ error: "Outline width must be between 0 and 20." });
  });
});

describe("pin marks under a preview", () => {
  it("keeps both marks' fields and merges each known part's style field by field", () => {
    const stored = { clock: "rising" as const, color: "#112233", styles: { clock: { stroke: "#ff0000", stroke_width: 2 }, label: { bold: true } } };
    const preview = { inverted: true, color: "#445566", styles: { clock: { stroke_width: 3 } } };
    expect(mergePinMark(stored, preview)).toEqual({
      clock: "rising", inverted: true, color: "#445566",
      styles: { clock: { stroke: "#ff0000", stroke_width: 3 }, label: { bold: true } },
    });
    expect(mergePinMarks({ "false:clk": stored, "true:q": { buffer: "buffer" } }, { "false:clk": { scale: 2 } })).toEqual({
      "false:clk": { ...stored, scale: 2 },
      "true:q": { buffer: "buffer" },
    });
  });

  it("draws a previewed mark over the stored one in the layout", () => {
    const node = { id: "region:1", kind: "region", label: "r", span: { start: 0, end: 1 }, metadata_id: null, instance: null, operation: null,
      presentation: { pin_marks: { "false:clk": { clock: "falling" as const, color: "#112233" } } } };
    const view = { id: "module:1", kind: "structure", title: "m", span: { start: 0, end: 10 }, complete: true, nodes: [node], edges: [] } as unknown as Graphic;
    const layout = buildDiagramLayout({ view, views: [view], nodePreview: { node: "region:1", presentation: { pin_marks: { "false:clk": { scale: 1.5 } } } } });
    expect(layout.blocks.get("region:1")!.presentation.pin_marks).toEqual({ "false:clk": { clock: "falling", color: "#112233", scale: 1.5 } });
  });
});
