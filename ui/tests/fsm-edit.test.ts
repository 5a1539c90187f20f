// @vitest-environment node
// Editing a state machine without the drawing: default names, control texts, curve points,
// endpoint drops, label resizing, reconnection targets and annotation layout clears.
import { describe, expect, it } from "vitest";
import {
  annotationResetFields,
  controlDescription,
  controlValue,
  defaultNodeName,
  endpointDrop,
  insertCurvePoint,
  MAX_CURVE_POINTS,
  movedAnnotation,
  reconnectTarget,
  resizedLabel,
} from "../src/diagram/fsm-edit.ts";
import type { Point } from "../src/records/presentation.ts";
import { transitionGeometry, type StateGeometry } from "../src/diagram/fsm-geometry.ts";
import { annotationLayoutChange } from "../src/diagram/presentation.ts";
import { namePlacement } from "../src/diagram/name-entry.tsx";
import type { FsmControl, Graphic, ViewNode } from "../src/records/snapshot.ts";
import { transition } from "./support/machines.ts";

const state = (x: number, y: number): StateGeometry => ({ x, y, width: 80, height: 48, shapeKind: "ellipse" });
const node = (label: string, kind = "state"): ViewNode => ({ id: label, label, kind, span: { start: 0, end: 0 } }) as ViewNode;
const control = (c: Partial<FsmControl>): FsmControl => ({ kind: "clock", target: null, edge: null, label: "", span: { start: 0, end: 0 }, ...c });

describe("default names of new states and interrupts", () => {
  it.each([
    [["IDLE", "RUN"], "state", "STATE_1"],
    [["IDLE", "state_1"], "state", "STATE_2"],
    [["State_1", "STATE_2", "irq_1"], "state", "STATE_3"],
    [["STATE_1", "irq_1", "Irq_2"], "interrupt", "IRQ_3"],
  ] as const)("with %j a new %s is called %s", (labels, kind, expected) => {
    expect(defaultNodeName({ nodes: labels.map((l) => node(l)) }, kind)).toBe(expected);
  });
});

describe("control descriptions", () => {
  it.each([
    [control({ kind: "reset", edge: "falling", label: "rst_n" }), "Reset: Falling edge, rst_n"],
    [control({ kind: "clock", edge: "rising", label: "always" }), "Clock: Rising edge, "],
    [control({ kind: "clock", edge: "rising", label: " Always " }), "Clock: Rising edge, "],
    [control({ kind: "enable", label: "en", target: "IDLE" }), "Enable: en, to state IDLE"],
    [control({ kind: "recovery", label: "otherwise", target: "IDLE", recovery: { selector: "state", excluded_choices: ["IDLE", "RUN"], case_kind: "case", fallback: "default", span: { start: 0, end: 0 } } }),
      "Unmanaged state: state matches none of IDLE; RUN (case, default), to state IDLE"],
    [control({ kind: "recovery", label: "otherwise", recovery: { selector: "s", excluded_choices: [], case_kind: "unique case", fallback: "none", span: { start: 0, end: 0 } } }),
      "Unmanaged state: s matches none of the explicit choices (unique case, none)"],
    [control({ kind: "recovery", label: "otherwise" }), "Unmanaged state: unmanaged state"],
  ])("%j reads %j", (c, text) => {
    expect(controlDescription(c)).toBe(text);
  });

  it("writes VHDL identifiers in their source spelling", () => {
    const spellings = { idle: "Idle", rst_n: "Rst_N", state: "State" };
    expect(controlDescription(control({ kind: "reset", edge: "falling", label: "rst_n = '0'", target: "idle" }), spellings))
      .toBe("Reset: Falling edge, Rst_N = '0', to state Idle");
    expect(controlValue(control({ kind: "reset", edge: "falling", label: "rst_n = '0'", display_label: "rst_n" }), spellings)).toBe("↓ Rst_N");
    expect(controlValue(control({ kind: "clock", edge: "rising", label: "always" }), spellings)).toBe("↑ ");
  });
});

describe("curve points", () => {
  const [a, b] = [state(0, 0), state(400, 0)];
  const route = (points: Point[]) => transitionGeometry({ from: "A", to: "B", presentation: { points } }, a, b, 0).route;

  it("puts a new point where the curve passes nearest, between its neighbours", () => {
    const points: Point[] = [[100, 40], [300, 40]];
    const added = insertCurvePoint(points, route(points), [200, 44])!;
    expect(added.index).toBe(1);
    expect(added.points).toEqual([[100, 40], [200, 44], [300, 40]]);
    expect(insertCurvePoint(points, route(points), [60, 30])!.index).toBe(0);
    expect(insertCurvePoint(points, route(points), [350, 30])!.index).toBe(2);
  });

  it("takes no point beyond 128", () => {
    const full: Point[] = Array.from({ length: MAX_CURVE_POINTS }, (_, i) => [40 + i * 2.5, 40] as Point);
    expect(insertCurvePoint(full, route(full), [200, 44])).toBeNull();
    expect(insertCurvePoint(full.slice(1), route(full.slice(1)), [200, 44])!.points).toHaveLength(MAX_CURVE_POINTS);
  });
});

describe("endpoint drops", () => {
  const states = [state(0, 0), state(400, 0)] as const;
  const edge = transition("t", "A", "B");
  const route: Point[] = [[40, 0], [200, 40], [360, 0]];

  it("does nothing for a 2-unit drag, or far from both states", () => {
    expect(endpointDrop(edge, 1, states, route, [360, 0], [362, 0], () => true)).toEqual({ kind: "none" });
    expect(endpointDrop(edge, 1, states, route, [360, 0], [200, 300], () => false)).toEqual({ kind: "none" });
  });

  it("lets the reconnection decide first", () => {
    let asked: unknown = null;
    expect(endpointDrop(edge, 0, states, route, [40, 0], [0, 24], (end, p) => ((asked = [end, p]), true))).toEqual({ kind: "reconnected" });
    expect(asked).toEqual([0, [0, 24]]);
  });

  it("locks an end dropped on its own state's rim there, keeping the other where the curve ends", () => {
    const out = endpointDrop(edge, 1, states, route, [360, 0], [400, -24], () => false);
    expect(out).toEqual({ kind: "attach", presentation: { anchors: [[1, 0], [0, -1]], endpoint_locks: [false, true] } });
    // Within 1.4 half-axes still attaches; beyond does not.
    expect(endpointDrop(edge, 1, states, route, [360, 0], [400 + 55, 0]).kind).toBe("attach");
    expect(endpointDrop(edge, 1, states, route, [360, 0], [400 + 57, 0]).kind).toBe("none");
  });

  it("moves a dropped end to the state that holds the point, not to its current one", () => {
    const all = new Map([["A", states[0]], ["B", states[1]], ["C", state(200, 200)]]);
    expect(reconnectTarget(all, [210, 205], "B")).toBe("C");
    expect(reconnectTarget(all, [400, 10], "B")).toBeNull();
    expect(reconnectTarget(all, [200, 100], "B")).toBeNull();
  });
});

describe("condition labels", () => {
  it("keeps the top-left corner and the 16-unit minimum when resized to 10 × 10", () => {
    const box = { x: 100, y: 50, width: 60, height: 20 };
    expect(resizedLabel(box, 10, 10)).toEqual({ x: 78, y: 48, width: 16, height: 16, auto_size: false });
    expect(resizedLabel(box, 20000, 30).width).toBe(10000);
  });
});

describe("annotation layouts", () => {
  const view = { id: "fsm:1:state", title: "ctl · state", span: { start: 0, end: 9 }, fsm: { state: "state", metadata_id: null } } as unknown as Graphic;

  it("clears the fields of a key holding '/' and '~' by escaped JSON pointers", () => {
    const change = annotationLayoutChange(view, "actions/a~b", { x: 1, y: 2 }, annotationResetFields(true, {}));
    expect(change.clear).toEqual(["/annotation_layouts/actions~1a~0b/x", "/annotation_layouts/actions~1a~0b/y", "/annotation_layouts/actions~1a~0b/origin"]);
    expect(annotationResetFields(false, { x: 1, y: 2, heading: false })).toEqual(["x", "y", "origin", "heading"]);
  });

  it("moves a box by the delta, a control's arrow keeping its origin", () => {
    expect(movedAnnotation({ x: 10, y: 20 }, 5, -5)).toEqual({ x: 15, y: 15 });
    expect(movedAnnotation({ x: 10, y: 20, origin: [0, 0], control: { kind: "reset", target: "IDLE", index: 1 } }, 5, 5)).toEqual({ x: 15, y: 25, origin: [0, 0] });
  });
});

describe("placing the name entry", () => {
  const view = { width: 800, height: 600 };
  it.each([
    ["over the point", [400, 300], { left: 300, top: 268, errorTop: 322 }],
    ["kept 8 px inside the top-left corner", [20, 10], { left: 8, top: 8, errorTop: 62 }],
    ["kept inside the right edge", [790, 300], { left: 592, top: 268, errorTop: 322 }],
    ["with its error above it at the bottom", [400, 590], { left: 300, top: 544, errorTop: 518 }],
  ] as const)("stands %s", (_, point, expected) => {
    expect(namePlacement(point as unknown as Point, view, { height: 48 }, { width: 180, height: 20 })).toMatchObject({ ...expected, width: 200 });
  });

  it("narrows to the window less 16 px", () => {
    expect(namePlacement([100, 100], { width: 150, height: 400 }, { height: 0 }, { width: 0, height: 0 })).toMatchObject({ width: 134, left: 8 });
  });
});
