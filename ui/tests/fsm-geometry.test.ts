// @vitest-environment node
// State-machine geometry: boundaries, curves and their bounds, self-loop angles, labels, names,
// groups, badges and style helpers; properties over generated machines with hostile values.
import { describe, expect, it, vi } from "vitest";
import type { Point } from "../src/records/presentation.ts";
import type { Edge, Graphic, Presentation } from "../src/records/snapshot.ts";
import {
  anchorOf,
  anchorPoint,
  badgePosition,
  boundaryPoint,
  contrastText,
  dashPattern,
  fontStyle,
  nearestCurvePoint,
  sampleCurve,
  selfLoopAngles,
  splinePath,
  transitionGeometry,
  type StateGeometry,
} from "../src/diagram/fsm-geometry.ts";
import {
  boxesNear,
  createMeasure,
  estimateMeasure,
  fitLabel,
  type FittedName,
  fitStateName,
  type Measure,
  labelText,
  pageMeasure,
  placeTransitionLabels,
  segmentCrossesBox,
  wrapLine,
} from "../src/diagram/fsm-labels.ts";
import { machineLayout } from "../src/diagram/fsm-layout.ts";
import { groupBoxes, machineGroups, machineViews } from "../src/diagram/fsm-views.ts";
import { cubicPoint } from "../src/diagram/shapes.ts";
import { type Gen, generator } from "./support/random.ts";
import { transition } from "./support/machines.ts";

const state = (x: number, y: number, width = 120, height = 60, shapeKind: StateGeometry["shapeKind"] = "ellipse"): StateGeometry => ({
  x,
  y,
  width,
  height,
  shapeKind,
});
const edge = transition;
const close = (a: Point, b: Point, digits = 9) => {
  expect(a[0]).toBeCloseTo(b[0], digits);
  expect(a[1]).toBeCloseTo(b[1], digits);
};

describe("state boundaries and anchors", () => {
  const ellipse = state(100, 50, 120, 60);
  const triangle = state(0, 0, 100, 80, "triangle");
  it.each<[string, StateGeometry, Point, Point]>([
    ["ellipse to the right", ellipse, [400, 50], [160, 50]],
    ["ellipse upwards", ellipse, [100, -300], [100, 20]],
    ["ellipse from its centre", ellipse, [100, 50], [160, 50]],
    ["triangle upwards", triangle, [0, -500], [0, -40]],
    ["triangle downwards", triangle, [0, 500], [0, 40]],
    ["triangle from its centre", triangle, [0, 0], [0, -40]],
  ])("%s", (_, s, towards, expected) => close(boundaryPoint(s, towards), expected));

  it("maps anchors to points and back", () => {
    const p = anchorPoint(ellipse, [0.5, -1]);
    close(p, [130, 20]);
    close(anchorOf(ellipse, p), [0.5, -1]);
  });
});

describe("transition curves", () => {
  const states = new Map([["A", state(0, 0)], ["B", state(300, 0)]]);
  it.each([[0, 32], [1, 52], [2, 72], [4, 32]])("the transition at position %i bows by %i", (index, bow) => {
    const curve = transitionGeometry(edge("e", "A", "B"), states.get("A")!, states.get("B")!, index);
    close(curve.points[0]!, [100, bow]);
    close(curve.points[1]!, [200, bow]);
    close(curve.route[0]!, boundaryPoint(states.get("A")!, curve.points[0]!));
  });

  it("uses locked anchors, stored points and overrides, skipping points that are not finite", () => {
    const look = { anchors: [[1, 0], [-1, 0]], points: [[150, -80]] } as Presentation;
    const a = states.get("A")!;
    const b = states.get("B")!;
    const curve = transitionGeometry(edge("e", "A", "B", "go", look), a, b, 0);
    expect(curve.route).toEqual([[60, 0], [150, -80], [240, 0]]);
    expect(curve.anchor).toEqual([150, -80]);
    const unlocked = transitionGeometry(edge("e", "A", "B", "go", { ...look, endpoint_locks: [false, true] }), a, b, 0);
    close(unlocked.route[0]!, boundaryPoint(a, [150, -80]));
    const preview = transitionGeometry(edge("e", "A", "B", "go", look), a, b, 0, [[NaN, 3], [120, 40], [200, Infinity]]);
    expect(preview.points).toEqual([[120, 40]]);
  });

  it("puts a self-loop's two points about its hold angle", () => {
    const a = states.get("A")!;
    const curve = transitionGeometry(edge("l", "A", "A"), a, a, 0);
    close(curve.points[0]!, [108 * Math.cos(-Math.PI / 2 - 0.3), 78 * Math.sin(-Math.PI / 2 - 0.3)]);
    close(curve.points[1]!, [108 * Math.cos(-Math.PI / 2 + 0.3), 78 * Math.sin(-Math.PI / 2 + 0.3)]);
  });

  it("anchors the label at the middle point, or pushed outward between the two middle ones", () => {
    const even = splinePath([[0, 0], [0, 0]]);
    expect(even.path).toBe("M0 0 C0 0 0 0 0 0");
    const curve = transitionGeometry(edge("e", "A", "B", "go", { points: [[100, 30], [200, 30]] }), states.get("A")!, states.get("B")!, 0);
    // Route of four points: the middle of the two control points, pushed away from the ends.
    expect(curve.anchor[0]).toBeCloseTo(150, 9);
    expect(curve.anchor[1]).toBeCloseTo(30 + (60 - curve.route[0]![1] - curve.route[3]![1]) / 16, 9);
  });

  it("samples 64 points a segment and finds the nearest one with its segment", () => {
    const route: Point[] = [[0, 0], [100, 100], [200, 0]];
    const samples = sampleCurve(route);
    expect(samples).toHaveLength(129);
    close(samples[0]!, [0, 0]);
    close(samples[128]!, [200, 0]);
    const nearest = nearestCurvePoint(route, [190, 5])!;
    expect(nearest.segment).toBe(1);
    expect(nearestCurvePoint(route, [100, 100])!.point).toEqual([100, 100]);
    // Every sample is the very point the curve has there, to the last bit.
    const bent: Point[] = [[0.1, 0.7], [103.3, 91.9], [170.2, -33.3], [251.7, 12.05]];
    for (const q of sampleCurve(bent)) expect(nearestCurvePoint(bent, q)!.point).toEqual(q);
  });
});

describe("self-loop angles", () => {
  it("goes straight up with one transition coming in from below", () => {
    const states = new Map([["S", state(0, 0)], ["T", state(0, 300)]]);
    const below = edge("in", "T", "S", "go", { points: [[0, 150]] });
    const angles = selfLoopAngles([below, edge("loop", "S", "S")], states);
    expect(Math.sin(angles.get("loop")!)).toBeCloseTo(-1, 9);
  });

  it("goes into the larger free arc between transitions from left and right", () => {
    const states = new Map([["S", state(0, 0)], ["L", state(-300, -200)], ["R", state(300, -200)]]);
    const angles = selfLoopAngles([edge("a", "L", "S"), edge("b", "S", "R"), edge("loop", "S", "S")], states);
    expect(Math.sin(angles.get("loop")!)).toBeGreaterThan(0.9);
  });

  it("shares the upper half among the loops of a lone state; a stored loop meets it like any transition", () => {
    const states = new Map([["S", state(0, 0)]]);
    const lone = selfLoopAngles([edge("x", "S", "S"), edge("y", "S", "S")], states);
    expect(lone.get("x")).toBeCloseTo(-Math.PI + Math.PI / 3, 9);
    expect(lone.get("y")).toBeCloseTo(-Math.PI + (2 * Math.PI) / 3, 9);
    const stored = selfLoopAngles([edge("x", "S", "S"), edge("z", "S", "S", "go", { points: [[0, 90]] })], states);
    expect(stored.has("z")).toBe(false);
    expect(stored.get("x")).toBeCloseTo(Math.PI / 2 + Math.PI, 9);
  });
});

describe("transition labels", () => {
  it.each(["Always", "  always ", "ALWAYS", "", "   "])("%j draws no label and reserves nothing", (text) => {
    expect(labelText({ label: "x", display_label: text })).toBe("");
    const states = new Map([["A", state(0, 0)], ["B", state(300, 0)]]);
    const other = edge("b", "B", "A", "start", { points: [[150, -40]] });
    const alone = placeTransitionLabels([other], states);
    const both = placeTransitionLabels([edge("a", "A", "B", text), other], states);
    expect(both.get("a")).toMatchObject({ width: 0, height: 0, lines: [] });
    expect(both.get("b")).toEqual(alone.get("b"));
  });

  it("draws the condition as written, else the whole condition", () => {
    expect(labelText({ label: "!(rst) ∧ start", display_label: "start" })).toBe("start");
    expect(labelText({ label: "start", display_label: undefined as unknown as string })).toBe("start");
  });

  it("wraps at blanks and shrinks a fixed box's font instead of growing it", () => {
    const grown = fitLabel("data_valid && ready_in && fifo_count < 12", { width: 90 });
    expect(grown.lines.length).toBeGreaterThan(1);
    expect(grown.fontSize).toBe(11);
    expect(grown.height).toBeCloseTo((grown.lines.length * 1.2 + 0.7) * 11, 9);
    const fixed = fitLabel("data_valid && ready_in && fifo_count < 12", { width: 90, height: 16, auto_size: false });
    expect(fixed.fontSize).toBeLessThan(11);
    expect(fixed.height).toBe(16);
    expect((fixed.lines.length * 1.2 + 0.7) * fixed.fontSize).toBeLessThanOrEqual(16);
  });

  // The rule as written: each piece ends at the last character that keeps it within the width,
  // then moves back to a blank in its second half or on to the next blank.
  function plainWrap(line: string, width: number, g: number, measure: Measure): string[] {
    const pieces: string[] = [];
    for (let i = 0; i < line.length; ) {
      let cut = i + 1;
      for (let end = i + 2; end <= line.length; end++) if (measure(line.slice(i, end), g) <= width) cut = end;
      if (cut < line.length) {
        const blank = line.lastIndexOf(" ", cut - 1);
        if (blank >= i && blank - i >= (cut - i) / 2) cut = blank + 1;
        else if (line.indexOf(" ", cut) >= 0) cut = line.indexOf(" ", cut) + 1;
      }
      const piece = line.slice(i, cut).trimEnd();
      pieces.push(piece === "" ? line.slice(i, cut) : piece);
      i = cut;
    }
    return pieces.length > 0 ? pieces : [""];
  }

  it.each([
    ["start", 200], ["start", 20], ["data_valid && ready_in && fifo_count < 12", 90], ["data_valid && ready_in && fifo_count < 12", 1000],
    ["a  b   c", 12], ["nospaceshere_at_all_long_name", 40], ["x", 0.5], ["trailing blank ", 60], ["", 10],
  ])("wraps %j within %d as the rule says", (line, width) => {
    // Widths by character, as a canvas gives them, not one per character.
    const proportional: Measure = (text, size) => [...text].reduce((w, c) => w + (c === " " ? 0.3 : c === "_" ? 0.5 : (c.charCodeAt(0) % 5) * 0.1 + 0.45), 0) * size;
    for (const measure of [estimateMeasure, proportional]) expect(wrapLine(line, width, 11, measure)).toEqual(plainWrap(line, width, 11, measure));
  });

  it("measures a label that fits on one line once", () => {
    const texts = new Set<string>();
    const counting: Measure = (text, size, font, estimate) => (texts.add(text), estimateMeasure(text, size, font, estimate));
    fitLabel("req_valid == 12", null, 11, counting);
    expect([...texts]).toEqual(["req_valid == 12"]);
  });

  it("fits a label again for every field the fitting reads, however often the same text comes", () => {
    const text = "data_valid && ready_in && fifo_count < 12";
    const layouts = [
      null, { width: 90 }, { width: 120 }, { width: 90, height: 16, auto_size: false }, { width: 90, height: 24, auto_size: false },
      { font_size: 14 }, { font_size: 14, font_scale: 2 }, { font_family: "Consolas" }, { width: -0 }, { x: 40, y: 12, auto_place: true },
    ];
    // A measuring function of its own each time: nothing fitted before can serve it.
    const alone = (layout: (typeof layouts)[number], size: number) => fitLabel(text, layout, size, (...args) => estimateMeasure(...args));
    for (const size of [11, 13]) {
      for (const layout of layouts) expect(fitLabel(text, layout, size)).toEqual(alone(layout, size));
    }
  });

  it("keeps a pinned label where it is stored and moves the others clear of it", () => {
    const states = new Map([["A", state(0, 0)], ["B", state(300, 0)]]);
    const pinned = { label: { x: 150, y: 36 } } as Presentation;
    const labels = placeTransitionLabels([edge("p", "A", "B", "start", pinned), edge("q", "A", "B", "done")], states);
    expect(labels.get("p")).toMatchObject({ x: 150, y: 36 });
    expect(boxesNear(labels.get("p")!, labels.get("q")!, 8)).toBe(false);
  });

  it("puts a label right of everything when no ring is free", () => {
    const states = new Map([["A", state(0, 0)], ["B", state(300, 0)]]);
    const wall = { x: 150, y: 0, width: 5000, height: 5000 };
    const label = placeTransitionLabels([edge("e", "A", "B", "go")], states, [wall]).get("e")!;
    expect(label.x).toBeCloseTo(2650 + label.width / 2 + 16, 9);
  });
});

describe("state names", () => {
  const measure = createMeasure(null);
  it("breaks READ_DATA_WAIT after its underscores when that allows a larger size", () => {
    const fitted = fitStateName("READ_DATA_WAIT", { width: 120, height: 60 }, 16, measure);
    const oneLine = 0.88 / Math.hypot((14 * 0.61) / 120, 1.3 / 60);
    expect(fitted.lines).toEqual(["READ_", "DATA_WAIT"]);
    expect(fitted.fontSize).toBeGreaterThan(oneLine);
    expect(fitted.offsets[0]).toBeLessThan(0);
  });

  it("keeps a short name on one line at the nominal size, and lifts it for nested machines", () => {
    expect(fitStateName("IDLE", { width: 120, height: 60 }, 16, measure)).toEqual({ lines: ["IDLE"], fontSize: 16, offsets: [0] });
    expect(fitStateName("IDLE", { width: 120, height: 60 }, 16, measure, true).offsets[0]).toBeCloseTo(-8, 9);
  });

  it("fits each state's name as alone when names fitted before serve again", () => {
    const node = (id: string, presentation: Presentation | null = null) =>
      ({ id, kind: "state", label: id, display_name: id, span: { start: 0, end: 0 }, metadata_id: null, instance: null, operation: null, presentation }) as Graphic["nodes"][number];
    const view = (nodes: Graphic["nodes"]): Graphic => ({ id: "fsm:1:state_q", kind: "fsm", title: "t", span: { start: 0, end: 0 }, complete: true, nodes, edges: [] });
    const names = new Map<string, FittedName>();
    // Wider in one font than in the others.
    const fonts: Measure = (text, size, font) => text.length * size * (font?.includes("Consolas") ? 0.75 : 0.55);
    // The same names in turn wider, taller, in another font or size, nested or not: each as a layout of its own gives it.
    const views = [
      view([node("READ_DATA_WAIT"), node("IDLE")]),
      view([node("READ_DATA_WAIT", { width: 200 }), node("IDLE", { height: 40 })]),
      view([node("READ_DATA_WAIT", { height: 30 }), node("IDLE", { width: 30 })]),
      view([node("READ_DATA_WAIT", { width: 120, height: 92 }), node("IDLE", { width: 120, height: 92 })]),
      view([node("READ_DATA_WAIT", { font_family: "Consolas" }), node("IDLE", { font_size: 20 })]),
      view([node("READ_DATA_WAIT", { font_scale: 2 }), node("IDLE", { width: -0 })]),
    ];
    for (const v of views) {
      for (const nested of [new Set<string>(), new Set(["IDLE"])]) {
        for (const fontScale of [1, 1.5]) {
          const shared = machineLayout(v, { measure: fonts, names, nested, fontScale }).names;
          expect(shared).toEqual(machineLayout(v, { measure: fonts, nested, fontScale }).names);
        }
      }
    }
  });

  it("measures through a canvas once per font and text", () => {
    let calls = 0;
    const context = { font: "", measureText: (t: string) => ((calls += 1), { width: t.length * 50 }) };
    const m = createMeasure(context);
    expect(m("ab", 10)).toBe(10);
    expect(m("ab", 20)).toBe(20);
    expect(calls).toBe(1);
    m("ab", 10, "serif");
    expect(calls).toBe(2);
  });

  it("measures in the page with an offscreen canvas, and by the estimate where there is none", () => {
    const canvas = (context: () => unknown) => function OffscreenCanvas() { return { getContext: context }; };
    const broken: [string, unknown][] = [
      ["no offscreen canvas", undefined],
      ["no 2D context", canvas(() => null)],
      ["a canvas that cannot be made", function OffscreenCanvas() { throw new Error("blocked"); }],
    ];
    try {
      for (const [name, constructor] of broken) {
        vi.stubGlobal("OffscreenCanvas", constructor);
        expect(pageMeasure(), name).toBe(estimateMeasure);
      }
      const fonts: string[] = [];
      vi.stubGlobal("OffscreenCanvas", canvas(() => ({ set font(f: string) { fonts.push(f); }, measureText: (t: string) => ({ width: 30 * t.length }) })));
      const page = pageMeasure();
      expect(page("abcd", 10, "serif")).toBeCloseTo(12, 9);
      expect(fonts).toEqual(["100px serif"]);
      // Kept once made: its widths stay cached for every layout after.
      expect(pageMeasure()).toBe(page);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("groups, badges and styles", () => {
  const groups = machineGroups({
    fsm_groups: {
      empty: { name: "Empty", members: [], x: 10, y: 20, width: 200, height: 100 },
      busy: { name: "Busy", members: ["A", "B", "gone"], x: 0, y: 0, width: 10, height: 10 },
      broken: { name: "Broken", members: ["A"] },
    },
  });
  it("keeps an empty group's stored box and wraps placed members", () => {
    expect(groups.map(([key]) => key)).toEqual(["busy", "empty"]);
    const boxes = groupBoxes(groups, new Map([["A", state(0, 0)], ["B", state(300, 100)]]));
    expect(boxes.get("empty")).toEqual({ x: 10, y: 20, width: 200, height: 100 });
    expect(boxes.get("busy")).toEqual({ x: 150, y: 46, width: 468, height: 216 });
  });

  it("puts a badge clear of the boxes near it", () => {
    expect(badgePosition([0, 0], [])).toEqual([19, -19]);
    const p = badgePosition([0, 0], [{ x: 0, y: 0, width: 400, height: 400 }]);
    expect(p).toEqual([215, 19]);
  });

  it.each<[string, "#000000" | "#ffffff" | undefined]>([
    ["#000000", "#ffffff"],
    ["#ffffff", "#000000"],
    ["#808080", "#000000"],
    ["#14272c", "#ffffff"],
    ["red", undefined],
    ["#fff", undefined],
  ])("contrast text on %s is %s", (fill, text) => expect(contrastText(fill)).toBe(text));

  it("maps fonts and dash styles", () => {
    expect(fontStyle(null)).toEqual({ fontFamily: '"Segoe UI", sans-serif', fontWeight: 400, fontStyle: "normal" });
    expect(fontStyle({ font_family: "Fira Sans", bold: true, italic: true })).toEqual({
      fontFamily: '"Fira Sans", sans-serif',
      fontWeight: 700,
      fontStyle: "italic",
    });
    expect(["dotted", "dashed", "dash-dot", "dash-dot-dot", "solid", "wavy"].map(dashPattern)).toEqual([
      "2 4", "8 5", "8 4 2 4", "8 4 2 4 2 4", undefined, undefined,
    ]);
  });
});

const HOSTILE = [NaN, Infinity, -Infinity, 0, -40, 1e12];
const hostile = (g: Gen, value: number) => (g.chance(0.1) ? g.pick(HOSTILE) : value);

function machine(g: Gen, count: number, hostileValues: boolean) {
  const states = new Map<string, StateGeometry>();
  for (let i = 0; i < count; i++) {
    const v = (x: number) => (hostileValues ? hostile(g, x) : x);
    states.set(`S${i}`, state(v(g.int(0, 1200)), v(g.int(0, 900)), v(g.int(60, 180)), v(g.int(40, 90)), g.chance(0.1) ? "triangle" : "ellipse"));
  }
  const edges: Edge[] = [];
  for (let i = 0; i < count * 2; i++) {
    const from = `S${g.int(0, count - 1)}`;
    const to = g.chance(0.15) ? from : `S${g.int(0, count - 1)}`;
    const look: Record<string, unknown> = {};
    if (g.chance(0.2)) look.points = [[g.int(0, 1200), hostileValues ? hostile(g, 40) : 40]];
    if (g.chance(0.2)) look.label = { x: hostileValues ? hostile(g, 30) : g.int(0, 1200), auto_size: g.chance(0.5), height: g.int(4, 30) };
    edges.push(edge(`e${i}`, from, to, g.pick(["start", "always", "  ", "count == 8'hff && !busy", ""]), look as Presentation));
  }
  return { states, edges };
}

describe("properties over generated machines", () => {
  it("bounds hold 1,000 samples of every curve", () => {
    const g = generator(147);
    let outside = 0;
    for (let run = 0; run < 6; run++) {
      const { states, edges } = machine(g, 8, false);
      const angles = selfLoopAngles(edges, states);
      edges.forEach((e, i) => {
        const curve = transitionGeometry(e, states.get(e.from)!, states.get(e.to)!, i, null, angles.get(e.id));
        const { x, y, width, height } = curve.bounds;
        const route = curve.route;
        const seen = { minX: Infinity, maxX: -Infinity, minY: Infinity, maxY: -Infinity };
        for (let a = 0; a + 1 < route.length; a++) {
          const at = (k: number) => route[Math.min(route.length - 1, Math.max(0, k))]!;
          const [p0, p1, before, after] = [at(a), at(a + 1), at(a - 1), at(a + 2)];
          const c1: Point = [p0[0] + (p1[0] - before[0]) / 6, p0[1] + (p1[1] - before[1]) / 6];
          const c2: Point = [p1[0] - (after[0] - p0[0]) / 6, p1[1] - (after[1] - p0[1]) / 6];
          for (let k = 0; k <= 1000; k++) {
            const [px, py] = cubicPoint(p0, c1, c2, p1, k / 1000);
            if (px < x - 1e-9 || px > x + width + 1e-9 || py < y - 1e-9 || py > y + height + 1e-9) outside += 1;
            seen.minX = Math.min(seen.minX, px);
            seen.maxX = Math.max(seen.maxX, px);
            seen.minY = Math.min(seen.minY, py);
            seen.maxY = Math.max(seen.maxY, py);
          }
        }
        // Exact, not merely containing: the samples reach every edge.
        expect(Math.max(seen.minX - x, x + width - seen.maxX, seen.minY - y, y + height - seen.maxY)).toBeLessThan(0.01);
      });
    }
    expect(outside).toBe(0);
  });

  it("placed labels keep 8 from every state and other label, off reserved segments", () => {
    const g = generator(13);
    for (let run = 0; run < 20; run++) {
      const { states, edges } = machine(g, 10, false);
      const reserved = [{ x: g.int(0, 1200), y: g.int(0, 900), width: 120, height: 60 }];
      const segments: [Point, Point][] = [[[g.int(0, 1200), 0], [g.int(0, 1200), 900]]];
      const labels = placeTransitionLabels(edges, states, reserved, segments, 11, selfLoopAngles(edges, states));
      const rightmost = Math.max(...[...states.values()].map((s) => s.x + s.width / 2), reserved[0]!.x + 60, ...segments[0]!.map((p) => p[0]));
      const placed = [...labels.entries()].filter(([, l]) => l.width > 0);
      for (const [id, label] of placed) {
        const look = edges.find((e) => e.id === id)!.presentation!.label as { x?: number } | undefined;
        if (look?.x !== undefined || label.x - label.width / 2 > rightmost) continue; // pinned, or past the drawing
        for (const s of states.values()) expect(boxesNear(label, s, 8)).toBe(false);
        expect(boxesNear(label, reserved[0]!, 8)).toBe(false);
        expect(segmentCrossesBox(segments[0]!, { ...label, width: label.width + 32, height: label.height + 32 })).toBe(false);
      }
    }
  });

  it("hostile values never throw", () => {
    const g = generator(66);
    for (let run = 0; run < 40; run++) {
      const { states, edges } = machine(g, 6, true);
      const angles = selfLoopAngles(edges, states);
      edges.forEach((e, i) => {
        const a = states.get(e.from)!;
        const b = states.get(e.to)!;
        const curve = transitionGeometry(e, a, b, i, g.chance(0.3) ? [[NaN, 1], [hostile(g, 5), 5]] : null, angles.get(e.id));
        sampleCurve(curve.route);
        nearestCurvePoint(curve.route, [hostile(g, 10), 10]);
        badgePosition(curve.anchor, [a, b]);
        fitStateName(e.label, a, hostile(g, 16), undefined, g.chance(0.5));
      });
      placeTransitionLabels(edges, states, [], [], hostile(g, 11), angles);
      groupBoxes(machineGroups({ fsm_groups: { g: { name: "G", members: [...states.keys()], x: 0, y: 0, width: 1, height: 1 } } }), states);
    }
  });
});

describe("nested machine records", () => {
  const view = (presentation: Presentation): Graphic => ({
    id: "fsm:1:state",
    kind: "fsm",
    title: "ctrl · state",
    span: { start: 0, end: 0 },
    complete: true,
    nodes: ["IDLE", "RUN", "DONE"].map((id) => ({
      id, kind: "state", label: id, display_name: id, span: { start: 0, end: 0 }, metadata_id: null, instance: null, operation: null, presentation: null,
    })),
    edges: [edge("a", "IDLE", "RUN"), edge("b", "RUN", "DONE"), edge("c", "DONE", "IDLE")],
    fsm: { state: "state", next_state: "state_next", processes: [], controls: [], actions: [], presentation },
  });

  it("skips records naming states that are gone, and records that lack their fields", () => {
    const shown = machineViews([
      view({
        fsm_children: {
          gone: { machine_uid: "gone", name: "Gone", state: "state", nodes: { LOST: { x: 1, y: 2 } }, edges: {} },
          bare: { machine_uid: "bare" },
          loop: { machine_uid: "loop", name: "Loop", state: "state", parent_machine: "loop", nodes: { RUN: {} }, edges: {} },
          odd: 7,
        },
        fsm_groups: { gone: { name: "Gone", members: ["LOST"], x: 0, y: 0, width: 200, height: 100 }, bad: { name: 3 } },
      }),
    ]);
    expect(shown.map((v) => v.title)).toEqual(["ctrl · state", "ctrl · state · Gone"]);
    expect(shown[1]!.nodes).toEqual([]);
    expect(shown[1]!.edges).toEqual([]);
    expect(shown[0]!.nodes.every((n) => n.presentation === null)).toBe(true);
  });

  it("nests a machine inside a nested one, depth first, each once", () => {
    const record = (uid: string, name: string, nodes: string[], parent?: string) => ({
      machine_uid: uid, name, state: "state", nodes: Object.fromEntries(nodes.map((n, i) => [n, { x: i * 200, y: 0 }])), edges: {},
      ...(parent ? { parent_machine: parent } : {}),
    });
    const shown = machineViews([
      view({
        fsm_children: { b: record("b", "Outer", ["RUN", "DONE"]), a: record("a", "Inner", ["RUN"], "b"), c: record("c", "Other", ["IDLE"]) },
      }),
    ]);
    expect(shown.map((v) => v.title)).toEqual([
      "ctrl · state",
      "ctrl · state · Outer",
      "ctrl · state · Outer · Inner",
      "ctrl · state · Other",
    ]);
    expect(shown[2]!.fsm_child).toEqual({ parent_id: "fsm:1:state:fsm-child:b", machine_uid: "a" });
    expect(shown[1]!.fsm!.presentation!.fsm_children).toEqual({ a: record("a", "Inner", ["RUN"], "b") });
  });
});
