// @vitest-environment node
// State-machine annotation boxes: what each box holds, its layout key, stored layouts, leaders,
// and the ring placement that keeps automatic boxes clear; generated machines with hostile values.
import { describe, expect, it } from "vitest";
import type { Point } from "../src/records/presentation.ts";
import type { Edge, FsmAction, FsmControl, Graphic, Presentation, ViewNode } from "../src/records/snapshot.ts";
import { annotationLeader, layoutAnnotations, paddedBoxes, segmentsTouch, type Annotation } from "../src/diagram/annotations.ts";
import type { StateGeometry } from "../src/diagram/fsm-geometry.ts";
import { boxesNear, segmentCrossesBox } from "../src/diagram/fsm-labels.ts";
import { generator } from "./support/random.ts";
import { transition } from "./support/machines.ts";

const span = { start: 0, end: 0 };
const node = (id: string, kind: ViewNode["kind"] = "state"): ViewNode => ({
  id,
  kind,
  label: id,
  display_name: id,
  span,
  metadata_id: null,
  instance: null,
  operation: null,
  presentation: null,
});
const edge = transition;
const action = (state: string | null, target: string, value: string, extra: Partial<FsmAction> = {}): FsmAction => ({
  state,
  guards: [],
  target,
  operator: "<=",
  value,
  span,
  ...extra,
});
const control = (kind: FsmControl["kind"], label: string, target: string | null, edgeKind: FsmControl["edge"] = null): FsmControl => ({
  kind,
  label,
  target,
  edge: edgeKind,
  span,
});

function view(parts: { nodes?: ViewNode[]; edges?: Edge[]; actions?: FsmAction[]; controls?: FsmControl[]; presentation?: Presentation }): Graphic {
  const fsm: NonNullable<Graphic["fsm"]> = {
    state: "state_q",
    next_state: "state_d",
    processes: [],
    controls: parts.controls ?? [],
    actions: parts.actions ?? [],
  };
  if (parts.presentation) fsm.presentation = parts.presentation;
  return { id: "fsm:1:state_q", kind: "fsm", title: "ctrl · state_q", span, complete: true, nodes: parts.nodes ?? [], edges: parts.edges ?? [], fsm };
}
const state = (x: number, y: number, width = 120, height = 60): StateGeometry => ({ x, y, width, height, shapeKind: "ellipse" });
const twoStates = new Map([["IDLE", state(0, 0)], ["RUN", state(400, 0)]]);
const byId = (list: readonly Annotation[], id: string) => list.find((a) => a.id === id)!;

describe("annotation boxes", () => {
  it("shows a reset control as Reset with its edge and name", () => {
    const v = view({ nodes: [node("IDLE"), node("RUN")], controls: [control("reset", "rst", "IDLE", "rising")] });
    const [box] = layoutAnnotations(v, twoStates, 16).annotations;
    expect(box).toMatchObject({ id: "control:0", kind: "control", title: "Reset", rows: [{ label: "↑ rst" }], readout: "Reset\n↑ rst" });
    expect(box!.layoutKey).toBe(JSON.stringify(["control", "reset", "IDLE", "rising", "rst"]));
    expect(box!.origin).toBeDefined();
    expect(box!.target).toBeDefined();
  });

  it("drops a heading that its only row repeats, keeping it as the name", () => {
    const v = view({ nodes: [node("IDLE")], controls: [control("recovery", "state_q", "IDLE")] });
    const [box] = layoutAnnotations(v, twoStates, 16).annotations;
    expect(box!.title).toBeUndefined();
    expect(box!.name).toBe("Unmanaged state");
    expect(box!.height).toBeCloseTo(1.5 * 16, 9);
    expect(box!.readout).toBe("Unmanaged state");
  });

  it("keys equal control boxes apart", () => {
    const v = view({ nodes: [node("IDLE")], controls: [control("reset", "rst", "IDLE", "rising"), control("reset", "rst", "IDLE", "rising")] });
    const keys = layoutAnnotations(v, twoStates, 16).annotations.map((a) => a.layoutKey);
    const k = JSON.stringify(["control", "reset", "IDLE", "rising", "rst"]);
    expect(keys).toEqual([k, `${k}#2`]);
  });

  it("turns guards into condition rows and details", () => {
    const v = view({
      nodes: [node("IDLE"), node("RUN")],
      actions: [
        action("RUN", "count_q", "count_q + 1", { guards: ["a", "b"], execution: "Clocked", decode: { basis: "current", selector: "state_q" } }),
        action("RUN", "done", "1'b1", { guards: ["a"], text: "done = 1'b1;" }),
      ],
    });
    const box = byId(layoutAnnotations(v, twoStates, 16).annotations, "actions:RUN");
    expect(box.title).toBe("State actions");
    expect(box.conditions.map((c) => [c.label, c.detail])).toEqual([["when a", "Condition: a"], ["when b", "Condition: b"]]);
    expect(box.rows.map((r) => r.label)).toEqual(["count_q <= count_q + 1;", "done = 1'b1;"]);
    expect(box.rows[0]!.detail).toBe("Clocked action\ncount_q <= count_q + 1;\nCurrent state: state_q\nCondition: a ∧ b");
    expect(box.readout).toBe("State actions\nCondition: a\nCondition: b\ncount_q <= count_q + 1;\ndone = 1'b1;");
  });

  it("builds every kind of box in creation order", () => {
    const edges = [edge("t0", "IDLE", "RUN", "start")];
    const v = view({
      nodes: [node("IDLE"), node("RUN"), node("IRQ", "interrupt")],
      edges,
      controls: [control("clock", "clk", null, "rising"), control("entry", "go", "IDLE")],
      actions: [
        action("RUN", "a", "1", { decode: { basis: "next", selector: "state_d" } }),
        action(null, "b", "2", { owner: { kind: "transition", edges: ["t0"] } }),
        action(null, "c", "3", { owner: { kind: "control", index: 1 } }),
        action(null, "d", "4"),
        action("others", "e", "5"),
        action(null, "f", "6", { owner: { kind: "fallback" }, decode: { basis: "next", selector: "state_d" } }),
      ],
    });
    const states = new Map([...twoStates, ["IRQ", { ...state(200, -300, 60, 50), shapeKind: "triangle" as const }]]);
    const ids = layoutAnnotations(v, states, 16).annotations.map((a) => a.id);
    expect(ids).toEqual([
      "next-actions:RUN",
      "interrupt:IRQ",
      "control:1",
      `transition-actions:${JSON.stringify(["IDLE", "RUN", "start"])}`,
      `control-actions:${JSON.stringify(["entry", "IDLE", "go"])}`,
      "common-actions",
      "fallback-actions",
      "next-fallback-actions",
    ]);
  });

  it("lays out an empty machine to nothing", () => {
    expect(layoutAnnotations(view({}), new Map(), 16).annotations).toEqual([]);
    const broken = { ...view({}), fsm: undefined };
    expect(layoutAnnotations(broken, twoStates, 16).annotations).toEqual([]);
  });
});

describe("stored layouts", () => {
  const actions = [action("IDLE", "ready", "1'b1", { guards: ["start"] })];
  const stored = (layout: Record<string, unknown>) =>
    layoutAnnotations(view({ nodes: [node("IDLE"), node("RUN")], actions, presentation: { annotation_layouts: { "actions:IDLE": layout } } }), twoStates, 16)
      .annotations[0]!;

  it("hides the heading when asked and keeps the readout's other lines", () => {
    const box = stored({ heading: false });
    expect(box.title).toBeUndefined();
    expect(box.headingLines).toEqual([]);
    expect(box.readout).toBe("Condition: start\nready <= 1'b1;");
    expect(box.height).toBeCloseTo(2 * 16 * 1.5 + 0.6 * 16, 9);
  });

  it("places a box where it is stored, manual unless placed automatically", () => {
    expect(stored({ x: 500, y: 300 })).toMatchObject({ x: 500, y: 300, manual: true });
    expect(stored({ x: 500, y: 300, auto_place: true }).manual).toBe(false);
  });

  it("re-wraps to a stored width and shrinks a fixed height's font", () => {
    const wrapped = stored({ width: 60 });
    expect(wrapped.width).toBe(60);
    expect(wrapped.rows.length).toBeGreaterThan(1);
    const fixed = stored({ width: 200, height: 30, auto_size: false });
    expect(fixed.height).toBe(30);
    expect(fixed.fontSize).toBeLessThan(16);
  });

  it("gives a manual control box its stored origin, else one below its automatic place", () => {
    const key = JSON.stringify(["control", "reset", "IDLE", "rising", "rst"]);
    const run = (layout: Record<string, unknown>) =>
      layoutAnnotations(
        view({ nodes: [node("IDLE")], controls: [control("reset", "rst", "IDLE", "rising")], presentation: { annotation_layouts: { [key]: layout } } }),
        twoStates,
        16,
      ).annotations[0]!;
    expect(run({ x: -300, y: -200, origin: [-250, -120] }).origin).toEqual([-250, -120]);
    const free = run({ x: -300, y: -200 });
    const automatic = layoutAnnotations(view({ nodes: [node("IDLE")], controls: [control("reset", "rst", "IDLE", "rising")] }), twoStates, 16);
    void automatic;
    expect(free.origin![1]).toBeCloseTo(-30 - 2.4 * 24 + 24 + 8 + 6.4, 9);
    expect(free.target).toBeDefined();
  });
});

describe("placement", () => {
  it("ends right of the drawing when no ring is free", () => {
    const huge = new Map([["IDLE", state(0, 0, 20000, 20000)]]);
    const v = view({ nodes: [node("IDLE")], actions: [action("others", "x", "1")] });
    const [box] = layoutAnnotations(v, huge, 16).annotations;
    expect(box!.x).toBeCloseTo(10000 + box!.width / 2 + 24, 9);
  });

  it("keeps boxes and their padding 8 clear of states, and leaders on the owner", () => {
    const g = generator(148);
    for (let run = 0; run < 10; run++) {
      const states = new Map<string, StateGeometry>();
      const nodes: ViewNode[] = [];
      for (let i = 0; i < 12; i++) {
        states.set(`S${i}`, state((i % 4) * 320 + g.int(-20, 20), Math.floor(i / 4) * 260 + g.int(-20, 20)));
        nodes.push(node(`S${i}`));
      }
      const edges = Array.from({ length: 20 }, (_, i) => edge(`e${i}`, `S${g.int(0, 11)}`, `S${g.int(0, 11)}`, `c${i}`));
      const actions = Array.from({ length: 16 }, (_, i) =>
        action(`S${g.int(0, 11)}`, `out${i}`, `${i}`, g.chance(0.3) ? { owner: { kind: "transition", edges: [`e${g.int(0, 19)}`] } } : {}),
      );
      const controls = [control("reset", "rst_n", "S0", "falling"), control("entry", "go", "S5")];
      const v = view({ nodes, edges, actions, controls });
      const { annotations, samples } = layoutAnnotations(v, states, 16);
      const right = Math.max(...[...states.values()].map((s) => s.x + s.width / 2));
      const geometry = { states, samples, t: 16 };
      annotations.forEach((box, i) => {
        if (box.x - box.width / 2 > right) return; // no free place: right of the drawing
        for (const padded of paddedBoxes(box, 16)) for (const s of states.values()) expect(boxesNear(padded, s, 8)).toBe(false);
        const leader = annotationLeader(box, geometry);
        expect(leader.length).toBe(1);
        // Its leader keeps off the boxes placed before it.
        for (const earlier of annotations.slice(0, i)) for (const p of paddedBoxes(earlier, 16)) expect(segmentCrossesBox(leader[0]!, p)).toBe(false);
      });
    }
  });

  it("hostile values never throw", () => {
    const g = generator(7);
    const odd = [NaN, Infinity, -Infinity, 0, -5];
    for (let run = 0; run < 30; run++) {
      const states = new Map<string, StateGeometry>();
      for (let i = 0; i < 5; i++) {
        const v = (x: number) => (g.chance(0.15) ? g.pick(odd) : x);
        states.set(`S${i}`, state(v(i * 300), v(0), v(120), v(60)));
      }
      const layouts: Record<string, unknown> = {
        "actions:S1": g.pick([{}, { x: NaN, y: 2 }, { width: -3, height: NaN, auto_size: false }, null, 7, { font_size: 0 }]),
        "common-actions": { heading: "no", origin: [1] },
      };
      const v = view({
        nodes: [...states.keys()].map((id) => node(id)),
        edges: [edge("a", "S0", "S1", "   "), edge("b", "S1", "S1", ""), edge("c", "S2", "gone")],
        actions: [action("S1", "x", "1"), action(null, "y", "2"), action("gone", "z", "3")],
        controls: [control("reset", "", "gone", "rising"), control("entry", "go", "S3")],
        presentation: { annotation_layouts: layouts },
      });
      expect(() => layoutAnnotations(v, states, g.pick([16, NaN, 0, -4]))).not.toThrow();
    }
  });
});

describe("segment touch test", () => {
  it.each<[string, [Point, Point], [Point, Point], boolean]>([
    ["crossing", [[0, 0], [10, 10]], [[0, 10], [10, 0]], true],
    ["parallel within 4", [[0, 0], [10, 0]], [[0, 3], [10, 3]], true],
    ["parallel beyond 4", [[0, 0], [10, 0]], [[0, 5], [10, 5]], false],
    ["end near the middle", [[0, 0], [10, 0]], [[5, 3.9], [5, 20]], true],
    ["far apart", [[0, 0], [1, 1]], [[50, 50], [60, 60]], false],
  ])("%s", (_, a, b, touch) => expect(segmentsTouch(a, b)).toBe(touch));
});
