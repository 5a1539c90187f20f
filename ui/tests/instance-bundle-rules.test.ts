// @vitest-environment node
// The rules behind the instance editor, the bundle inspector and editor, and the module library:
// popover placement, value rows, staleness, connect targets, editor rows and validation, and the
// library's availability, search and drop data.
import { describe, expect, it } from "vitest";
import { clippedRect, placePopover } from "../src/diagram/popover.ts";
import { connectEdit, instanceOpening, instanceStale, instanceTitle, parameterEdit, valueRowApplies, valueRowButton } from "../src/diagram/instance-editor.ts";
import {
  bundleEditorRows, bundleEditorStale, bundleSignals, bundleTargets, buildBundle, FILTER_ABOVE, idOf, selectedSignalKeys, validateBundle, visibleRows,
  type ScopeSignal,
} from "../src/diagram/bundle-editor.ts";
import type { SelectionItem } from "../src/diagram/selection.ts";
import { rowWindow } from "../src/diagram/windowed.ts";
import { placeLibrary } from "../src/diagram/ModuleLibrary.tsx";
import { definitionFromDrop, definitionKey, libraryEntries, searchLibrary } from "../src/diagram/module-library.ts";
import type { BindingDeclaration, Bundle, Definition, Graphic, Pin, ViewNode } from "../src/records/snapshot.ts";

const span = (start: number, end: number) => ({ start, end });

const definition = (over: Partial<Definition> = {}): Definition => ({
  document: "lane.sv", name: "lane", language: "sv", span: span(0, 300), complete: true,
  ports: [{ name: "d" }, { name: "v" }, { name: "q" }], parameters: [{ name: "W" }], architectures: [], spellings: {}, bundles: [], symbol: null,
  ...over,
});

const pin = (name: string, actual: string | null): Pin => ({
  name, actual_identifier: actual, connected: actual !== null, value: actual ?? "", span: null, direction: "input", type_text: "logic",
  width: null, signals: actual ? [actual] : [], valid: true,
});

describe("placePopover", () => {
  const viewport = { width: 1000, height: 800 };
  const panel = { width: 300, height: 400 };
  it.each([
    ["right of the anchor when it fits", { left: 100, right: 140, top: 200, bottom: 220 }, { left: 148, top: 200, maxHeight: 784 }],
    ["left of an anchor near the right edge", { left: 900, right: 940, top: 200, bottom: 220 }, { left: 592, top: 200, maxHeight: 784 }],
    ["held inside the viewport at the bottom", { left: 900, right: 940, top: 700, bottom: 720 }, { left: 592, top: 392, maxHeight: 784 }],
  ])("%s", (_, anchor, expected) => {
    expect(placePopover(anchor, panel, viewport)).toEqual(expected);
  });

  it("keeps the panel in sight when its anchor is scrolled out of the window", () => {
    const gone = clippedRect({ left: 1700, right: 1724, top: 300, bottom: 314 }, viewport);
    expect(gone).toEqual({ left: 992, right: 992, top: 300, bottom: 314 });
    expect(placePopover(gone, panel, viewport)).toEqual({ left: 684, top: 300, maxHeight: 784 });
  });

  it("goes below or above a wide anchor, held to the room there", () => {
    const wide = { left: 250, right: 750, top: 100, bottom: 140 };
    expect(placePopover(wide, panel, viewport)).toEqual({ left: 250, top: 148, maxHeight: 644 });
    const low = { left: 250, right: 750, top: 600, bottom: 640 };
    expect(placePopover(low, panel, viewport)).toEqual({ left: 250, top: 192, maxHeight: 584 });
    const tall = placePopover({ left: 250, right: 750, top: 300, bottom: 340 }, { width: 300, height: 700 }, viewport);
    expect(tall).toEqual({ left: 250, top: 348, maxHeight: 444 });
  });
});

describe("instance editor rules", () => {
  it("a defaulted parameter offers Override even for its default's own text; others apply only a change", () => {
    expect(valueRowButton({ name: "W", value: "8", text: "8", required: true, defaulted: true })).toEqual({
      text: "Override", title: "Set an explicit value for W", label: "Override W", disabled: false,
    });
    expect(valueRowButton({ name: "W", value: "8", text: "8", required: true })).toMatchObject({ text: "✓", label: "Apply W", disabled: true });
    expect(valueRowButton({ name: "W", value: "8", text: "16", required: true }).disabled).toBe(false);
  });

  it("a cleared parameter cannot be applied; a cleared connection sends an empty value", () => {
    expect(valueRowButton({ name: "W", value: "8", text: "  ", required: true, defaulted: true }).disabled).toBe(true);
    expect(valueRowApplies("", true)).toBe(false);
    expect(valueRowButton({ name: "d", value: "a_d", text: "" }).disabled).toBe(false);
    expect(valueRowApplies("")).toBe(true);
    const node = { span: span(400, 460), instance: { definition: definition() } } as unknown as ViewNode;
    expect(connectEdit(node, "d", "")).toEqual({ action: "connect", span: span(400, 460), name: "d", value: "", expected_definition: definition() });
    expect(parameterEdit(node, "W", null)).toMatchObject({ action: "parameter", value: null, expected_definition: definition() });
    const unresolved = { span: span(1, 2), instance: { definition: null } } as unknown as ViewNode;
    expect("expected_definition" in parameterEdit(unresolved, "W", "4")).toBe(false);
  });

  it("a changed declaration makes the editor stale at the same revision", () => {
    const node = { instance: { definition: definition(), architecture: null } } as unknown as ViewNode;
    const opening = instanceOpening(node, 3);
    expect(instanceStale(opening, false, 3, node)).toBe(false);
    expect(instanceStale(opening, false, 3, JSON.parse(JSON.stringify(node)))).toBe(false);
    const edited = { instance: { definition: definition({ ports: [{ name: "d" }] }), architecture: null } } as unknown as ViewNode;
    expect(instanceStale(opening, false, 3, edited)).toBe(true);
    expect(instanceStale(opening, false, 4, node)).toBe(true);
    expect(instanceStale(opening, true, 3, node)).toBe(true);
  });

  it("titles an instance with its requested architecture", () => {
    expect(instanceTitle({ unit: "lane", architecture: null })).toBe("lane");
    expect(instanceTitle({ unit: "lane", architecture: { requested: { name: "rtl", span: span(0, 1) }, definition: null } })).toBe("lane (rtl)");
  });
});

const bundle = (over: Partial<Bundle> = {}): Bundle => ({
  id: "lane_in", name: "lane_in", members: [{ member_id: "", name: "d", signal: "a_d" }, { member_id: "", name: "v", signal: "a_v" }],
  member_signals: { d: "a_d", v: "a_v" }, source: { document: "top.sv", span: span(0, 900) }, complete: true, issues: [], ...over,
});

const inp: Bundle = {
  id: "inp", name: "inp", members: [{ member_id: "", name: "d", signal: "d" }, { member_id: "", name: "v", signal: "v" }],
  member_signals: { d: "d", v: "v" }, source: { document: "lane.sv", span: span(0, 300) }, complete: true, issues: [],
};

function topView(pins: Pin[][], block = false): Graphic {
  return {
    id: "module:top", kind: "structure", title: "top", span: span(310, 900), complete: true, edges: [],
    ...(block ? { block: { id: "b", parent: null, scope: span(310, 900), body: span(310, 900), machines: [] } } : {}),
    nodes: pins.map((p, i) => ({
      id: `u${i}`, kind: "instance", label: `u${i}`, display_name: `u${i}`, span: span(400 + 100 * i, 460 + 100 * i), metadata_id: null,
      operation: null, presentation: null,
      instance: { unit: "lane", architecture: null, definition: definition({ bundles: [inp] }), parameters: [], pins: p, issues: [], parameters_editable: true, connections_editable: true },
    })) as ViewNode[],
  };
}

describe("bundleTargets", () => {
  const scope = span(300, 1000);
  it("reads a fully connected interface as connected and only disconnectable; a member elsewhere leaves connect enabled", () => {
    const view = topView([
      [pin("d", "a_d"), pin("v", "a_v")],
      [pin("d", "a_d"), pin("v", "m_v")],
      [pin("d", "a_d"), pin("v", null)],
      [pin("d", null), pin("v", null)],
    ]);
    const got = bundleTargets(bundle(), scope, [view, view]).map(({ label, enabled, connected, disconnectable, reason }) => ({ label, enabled, connected, disconnectable, reason }));
    expect(got).toEqual([
      { label: "u0 · inp", enabled: true, connected: true, disconnectable: true, reason: "" },
      { label: "u1 · inp", enabled: true, connected: false, disconnectable: false, reason: "" },
      { label: "u2 · inp", enabled: true, connected: false, disconnectable: true, reason: "" },
      { label: "u3 · inp", enabled: true, connected: false, disconnectable: false, reason: "" },
    ]);
  });

  it.each([
    ["an incomplete source bundle", bundle({ complete: false }), "Resolve the source bundle first."],
    ["missing members", bundle({ members: [{ member_id: "", name: "d", signal: "a_d" }], member_signals: { d: "a_d" } }), "Missing members: v"],
  ])("gives a reason for %s", (_, source, reason) => {
    const [target] = bundleTargets(source, scope, [topView([[pin("d", null), pin("v", null)]])]);
    expect(target).toMatchObject({ enabled: false, connected: false, disconnectable: false, reason });
  });

  it("names block views in the label and skips views outside the scope", () => {
    expect(bundleTargets(bundle(), scope, [topView([[pin("d", null), pin("v", null)]], true)])[0]!.label).toBe("top / u0 · inp");
    expect(bundleTargets(bundle(), span(0, 300), [topView([[pin("d", null)]])])).toEqual([]);
  });
});

const decl = (name: string, kind = "signal", scope = span(300, 1000)): BindingDeclaration => ({ kind, name, key: name.toLowerCase(), width: null, module_span: scope });
const signalsOf = (names: string[]): readonly ScopeSignal[] => bundleSignals(names.map((n) => decl(n)))[0]!.signals;

describe("bundle editor rows and validation", () => {
  it("keeps states out, and marks a key declared twice", () => {
    const scopes = bundleSignals([decl("a"), decl("st", "state"), decl("b"), decl("b"), decl("x", "port", span(0, 200))]);
    expect(scopes.map((s) => s.signals.map((x) => [x.key, x.available, x.reason]))).toEqual([
      [["a", true, ""], ["b", false, "Multiple declarations"]],
      [["x", true, ""]],
    ]);
  });

  it("preselects the selected signal nodes and wires, not blocks or names the scope lacks", () => {
    const node = (id: string, kind: string, label: string) => ({ id, kind, label }) as unknown as ViewNode;
    const view = {
      nodes: [node("n1", "signal", "count"), node("n2", "block", "a"), node("n3", "input", "CLK"), node("n4", "signal", "ghost")],
      edges: [{ id: "e1", label: "a" }, { id: "e2", label: "count" }],
    } as unknown as Graphic;
    const signals = bundleSignals([decl("a"), decl("count"), decl("clk")]).flatMap((s) => s.signals);
    const keys = (items: SelectionItem[]) => selectedSignalKeys(view, items, signals);
    expect(keys([{ kind: "node", id: "n1" }, { kind: "node", id: "n2" }, { kind: "wire", id: "e1" }])).toEqual(["count", "a"]);
    // A VHDL name as spelled finds its key; one signal chosen twice is listed once; unknown names are left out.
    expect(keys([{ kind: "node", id: "n3" }, { kind: "wire", id: "e2" }, { kind: "node", id: "n1" }, { kind: "node", id: "n4" }])).toEqual(["clk", "count"]);
  });

  it("gives a new bundle readable ids without making them unique against other bundles", () => {
    expect(idOf("my bus!", "bundle")).toBe("my_bus");
    expect(idOf("  ", "bundle")).toBe("bundle");
    expect(idOf("", "module")).toBe("module");
  });

  it("makes member ids unique, orders an existing bundle's members first and keeps undeclared ones", () => {
    const existing = bundle({
      members: [{ member_id: "a_v", name: "valid", signal: "a_v" }, { member_id: "", name: "a.v", signal: "a_v2" }, { member_id: "", name: "gone", signal: "old" }],
      member_signals: { valid: "a_v", "a.v": "a_v2", gone: "old" },
    });
    const rows = bundleEditorRows(signalsOf(["a_d", "a_v", "a_v2"]), [], existing);
    expect(rows.map((r) => [r.key, r.selected, r.available, r.reason, r.member.member_id])).toEqual([
      ["a_v", true, true, "", "a_v"],
      ["a_v2", true, true, "", "a.v"],
      ["old", true, false, "Not declared", "gone"],
      ["a_d", false, true, "", "a_d"],
    ]);
    expect(validateBundle("lane", rows)).toBe("Remove or replace unavailable signals.");
    const kept = rows.map((r) => (r.key === "old" ? { ...r, selected: false } : r));
    expect(buildBundle("lane_in", " lane ", kept)).toEqual({
      id: "lane_in", name: "lane",
      members: [{ member_id: "a_v", name: "valid", signal: "a_v" }, { name: "a.v", signal: "a_v2" }],
    });
  });

  it("preselects chosen signals of a new bundle with ids unique among themselves", () => {
    const rows = bundleEditorRows(signalsOf(["a-b", "a_b", "c"]), ["a_b", "c"], null);
    expect(rows.map((r) => [r.selected, r.member.member_id])).toEqual([[false, "a-b"], [true, "a_b"], [true, "c"]]);
  });

  it.each([
    ["", [true], "Enter a bundle name."],
    ["bus\u0007", [true], "Enter a bundle name."],
    ["bus", [false, false], "Select at least one signal."],
    ["bus", [true, true], null],
  ])("validates %j", (name, chosen, message) => {
    const rows = bundleEditorRows(signalsOf(["x", "y"]), [], null).map((r, i) => ({ ...r, selected: chosen[i] ?? false }));
    expect(validateBundle(name, rows)).toBe(message);
  });

  it("refuses member names that are blank or equal after trimming", () => {
    const rows = bundleEditorRows(signalsOf(["x", "y"]), ["x", "y"], null);
    const named = (a: string, b: string) => rows.map((r, i) => ({ ...r, member: { ...r.member, name: i === 0 ? a : b } }));
    expect(validateBundle("bus", named("a", " a "))).toBe("Member names must be distinct.");
    expect(validateBundle("bus", named("a", " "))).toBe("Each member needs a name.");
  });

  it("offers the filter above 12 rows, matching signal and member names", () => {
    const names = Array.from({ length: 13 }, (_, i) => `sig${i}`);
    expect(bundleEditorRows(signalsOf(names), [], null).length > FILTER_ABOVE).toBe(true);
    expect(bundleEditorRows(signalsOf(names.slice(1)), [], null).length > FILTER_ABOVE).toBe(false);
    const rows = bundleEditorRows(signalsOf(["alpha", "beta"]), ["beta"], null).map((r) => (r.key === "beta" ? { ...r, member: { ...r.member, name: "GAMMA" } } : r));
    expect(visibleRows(rows, "gam", false).map((r) => r.key)).toEqual(["beta"]);
    expect(visibleRows(rows, "", true).map((r) => r.key)).toEqual(["beta"]);
  });

  it("is stale once the source is edited elsewhere or the scope's signals change", () => {
    const context = { document: "top.sv", revision: 2, source: "module top; endmodule" };
    const signals = signalsOf(["x"]);
    const opening = { context, signals: JSON.stringify(signals) };
    expect(bundleEditorStale(opening, false, { ...context }, signals)).toBe(false);
    expect(bundleEditorStale(opening, false, { ...context, source: `${context.source} ` }, signals)).toBe(true);
    expect(bundleEditorStale(opening, false, { ...context, revision: 3 }, signals)).toBe(true);
    expect(bundleEditorStale(opening, false, context, signalsOf(["x", "y"]))).toBe(true);
  });
});

describe("module library", () => {
  const library = [
    definition({ name: "lane", document: "lane.sv" }),
    definition({ name: "fifo", document: "a.sv" }),
    definition({ name: "fifo", document: "b.sv" }),
    definition({ name: "fifo", document: "c.vhd", language: "vhdl" }),
    definition({ name: "half", document: "h.sv", complete: false }),
  ];
  it("leaves two definitions of one name and language, or an incomplete one, unavailable", () => {
    expect(libraryEntries(library).map((e) => [e.definition.document, e.available])).toEqual([
      ["lane.sv", true], ["a.sv", false], ["b.sv", false], ["c.vhd", true], ["h.sv", false],
    ]);
    expect(definitionFromDrop(definitionKey(library[1]!), library, "sv")).toBeNull();
  });

  it("searches names and file names of the document's language", () => {
    const names = { "lane.sv": "rtl/pipeline_lane.sv", "a.sv": "a.sv", "b.sv": "b.sv", "c.vhd": "c.vhd", "h.sv": "h.sv" };
    const found = (text: string, language: "sv" | "vhdl" = "sv") => searchLibrary(libraryEntries(library), language, text, names).map((e) => e.definition.document);
    expect(found("PIPELINE")).toEqual(["lane.sv"]);
    expect(found("fifo")).toEqual(["a.sv", "b.sv"]);
    expect(found("fifo", "vhdl")).toEqual(["c.vhd"]);
  });

  it("puts the panel above a toolbar button when there is room, else below; in place only when below does not fit", () => {
    const panel = { width: 300, height: 200 };
    const room = { width: 1000, height: 800 };
    const box = (top: number, left = 40) => ({ top, bottom: top + 26, left });
    const cases: [string, ReturnType<typeof box>, boolean, { left: number; top: number }][] = [
      ["toolbar at the bottom", box(700), true, { left: 40, top: 495 }],
      ["toolbar near the top: no room above", box(100), true, { left: 40, top: 131 }],
      ["in place, room below", box(100), false, { left: 40, top: 131 }],
      ["in place, no room below", box(700), false, { left: 40, top: 495 }],
      ["clamped at the right edge", box(700, 900), true, { left: 692, top: 495 }],
    ];
    for (const [name, reference, hosted, expected] of cases) expect(placeLibrary(reference, panel, room, hosted), name).toEqual(expected);
  });

  it.each([
    ["its own key", JSON.stringify(["lane.sv", "lane", "sv"]), "lane"],
    ["four elements", JSON.stringify(["lane.sv", "lane", "sv", "x"]), null],
    ["numbers", JSON.stringify([1, 2, 3]), null],
    ["another language", JSON.stringify(["c.vhd", "fifo", "vhdl"]), null],
    ["text of another page", "https://example.com/lane", null],
    ["an over-long text", JSON.stringify(["lane.sv", "lane", "sv"]) + " ".repeat(8192), null],
  ])("reads drop data: %s", (_, text, name) => {
    expect(definitionFromDrop(text, library, "sv")?.name ?? null).toBe(name);
  });
});

describe("rows in sight", () => {
  it.each([
    ["at the top", 0, { first: 0, last: 15, before: 0, after: 4985 * 28 }],
    ["scrolled down", 2800, { first: 94, last: 115, before: 94 * 28, after: 4885 * 28 }],
    ["past the end after a narrower filter", 2800, { first: 0, last: 12, before: 0, after: 0 }, 12],
  ])("%s", (_, scrollTop, expected, count = 5000) => {
    expect(rowWindow(count, 28, 240, scrollTop)).toEqual(expected);
  });
});
