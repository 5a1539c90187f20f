// @vitest-environment node
// The ring search of the automatic annotation boxes against a plain one: in crowded random
// machines, every box lands where a search that tests each candidate against every item of the
// scene puts it (no index, no remembered blockers, no early stop of a count, leaders from a plain
// nearest-sample scan); and the nearest sample found through run boxes is the plain scan's.
import { describe, expect, it } from "vitest";
import type { Point } from "../src/records/presentation.ts";
import {
  annotationLeader,
  attachPoint,
  boxPadding,
  chunked,
  CLEARANCE,
  clearlyNearest,
  controlArrow,
  nearestSample,
  nearestSampleClearly,
  NumberArena,
  RayNearest,
  type OpenRings,
  RINGS,
  sampleIndex,
  sampleIndexInto,
  sampleRunBoxes,
  Scene,
  searchPlace,
  type AttachGeometry,
  type TransitionShape,
} from "../src/diagram/annotation-search.ts";
import type { Draft } from "../src/diagram/annotations.ts";
import { curveSegments, sampleCount, sampleCurve, sampleCurveInto, transitionGeometry, type Box, type Segment, type StateGeometry } from "../src/diagram/fsm-geometry.ts";
import { boxesNear, segmentCrossesBox, segmentsTouch, stateBox } from "../src/diagram/fsm-labels.ts";
import { generator, type Gen } from "./support/random.ts";

const T = 14;
const R = 1.5 * T;
const BOX_DIRECTIONS: readonly Point[] = [[0, 1], [-1, 1], [1, 1], [-1, 0], [1, 0], [0, -1]];
const CONTROL_DIRECTIONS: readonly Point[] = [[-1, -1], [1, -1], [-1, 0], [1, 0], [-1, 1], [1, 1], [0, -1], [0, 1]];

interface Plain {
  obstacles: { box: Box; state?: string }[];
  leaders: { segment: Segment; control?: number }[];
  /** The transitions with their sample segments, as the plain search reads them. */
  transitions: (TransitionShape & { segments: Segment[] })[];
}

/** Every candidate in ring order tested against every item; the first of least penalty, 0 ending it. */
function plainSearch(box: Draft, scene: Plain, geometry: AttachGeometry): Point | null {
  const pad = boxPadding(T);
  const directions = box.kind === "control" ? CONTROL_DIRECTIONS : BOX_DIRECTIONS;
  let best: Point | null = null;
  let bestPenalty = Infinity;
  for (let k = 0; k < RINGS; k++) {
    for (let d = 0; d < (k === 0 ? 1 : directions.length); d++) {
      const [ux, uy] = directions[d]!;
      const candidate: Draft = { ...box, x: box.preferred[0] + ux * k * R, y: box.preferred[1] + uy * k * R, origin: undefined };
      const arrow = box.kind === "control" ? controlArrow(candidate, geometry) : null;
      if (arrow) candidate.origin = arrow.origin;
      const padded: Box[] = [{ x: candidate.x, y: candidate.y, width: box.width + 2 * pad, height: box.height + 2 * pad }];
      if (arrow) padded.push({ x: arrow.origin[0], y: arrow.origin[1], width: 16 + 2 * pad, height: 16 + 2 * pad });
      const leader = box.actionControl !== undefined ? [] : annotationLeader(candidate, geometry);
      const blocks = (s: Segment) => scene.obstacles.some((o) => (o.state === undefined || o.state !== box.ownerStateId) && segmentCrossesBox(s, o.box));
      if (padded.some((p) => scene.obstacles.some((o) => boxesNear(p, o.box, CLEARANCE)))) continue;
      if (padded.some((p) => scene.leaders.some((l) => segmentCrossesBox(l.segment, p)))) continue;
      if (leader.some(blocks)) continue;
      let penalty = scene.transitions.filter((tr) => padded.some((p) => boxesNear(p, tr.bounds, 0) && tr.segments.some((s) => segmentCrossesBox(s, p)))).length;
      for (const s of leader) {
        penalty += 4 * scene.leaders.filter((l) => (l.control === undefined || l.control !== box.actionControl) && segmentsTouch(s, l.segment)).length;
        penalty += 4 * scene.transitions.filter((tr) => tr.id !== box.actionEdge && segmentCrossesBox(s, tr.reach) && tr.segments.some((c) => segmentsTouch(s, c))).length;
      }
      if (penalty < bestPenalty) {
        bestPenalty = penalty;
        best = [candidate.x, candidate.y];
        if (penalty === 0) return best;
      }
    }
  }
  return best;
}

/** States on a jittered grid, crossing transitions, and boxes of every kind the search places. */
function crowdedMachine(g: Gen, boxScale = 1) {
  const states = new Map<string, StateGeometry>();
  for (let i = 0; i < 12; i++) {
    states.set(`S${i}`, {
      x: 150 + (i % 4) * g.int(200, 280) + g.int(-30, 30), y: 150 + Math.floor(i / 4) * g.int(180, 240) + g.int(-30, 30),
      width: g.int(92, 170), height: g.int(60, 100), shapeKind: g.chance(0.15) ? "triangle" : "ellipse",
    });
  }
  const ids = [...states.keys()];
  const samples = new Map<string, Point[]>();
  const transitions: (TransitionShape & { segments: Segment[] })[] = [];
  for (let i = 0; i < 24; i++) {
    const from = g.pick(ids), to = g.chance(0.15) ? from : g.pick(ids);
    const curve = transitionGeometry({ from, to, presentation: null }, states.get(from)!, states.get(to)!, i);
    const points = sampleCurve(curve.route);
    const segments = curveSegments(points);
    const b = curve.bounds;
    const bounds = { x: b.x + b.width / 2, y: b.y + b.height / 2, width: b.width, height: b.height };
    samples.set(`t${i}`, points);
    transitions.push({ id: `t${i}`, bounds, reach: { ...bounds, width: b.width + 2 * CLEARANCE, height: b.height + 2 * CLEARANCE }, segments, chunks: chunked(points) });
  }
  const boxes: Draft[] = Array.from({ length: 26 }, (_, i) => {
    const owner = g.pick(ids);
    const s = states.get(owner)!;
    const base = { id: `b${i}`, headingLines: [], rows: [], conditions: [], fontSize: T, x: 0, y: 0, manual: false, readout: "" };
    const size = { width: boxScale * g.int(60, 220), height: boxScale * g.int(24, 110), preferred: [s.x + g.int(-60, 60), s.y + s.height / 2 + g.int(10, 60)] as Point };
    if (i === 0) return { ...base, ...size, kind: "control", control: { kind: "reset", target: owner, index: 0 }, ownerStateId: owner, ownControl: 0 };
    if (i === 1) return { ...base, ...size, kind: "actions", ownerStateId: owner, actionControl: 0 };
    if (g.chance(0.35)) return { ...base, ...size, kind: "actions", ownerStateId: owner, actionEdge: `t${g.int(0, 23)}` };
    return { ...base, ...size, kind: "actions", ownerStateId: owner };
  });
  return { states, samples, transitions, boxes };
}

/**
 * A few states crossed every way by long, nearly straight curves: most leaders touch curves, so
 * searches end at penalties of several touches, and the curves pass through and along the boxes'
 * paths as well as across their leaders.
 */
function webMachine(g: Gen) {
  const states = new Map<string, StateGeometry>();
  for (let i = 0; i < 4; i++) {
    states.set(`S${i}`, { x: g.int(-250, 250), y: g.int(-250, 250), width: g.int(60, 140), height: g.int(40, 90), shapeKind: g.chance(0.2) ? "triangle" : "ellipse" });
  }
  const ids = [...states.keys()];
  const samples = new Map<string, Point[]>();
  const transitions: (TransitionShape & { segments: Segment[] })[] = [];
  for (let i = 0; i < 30; i++) {
    const a: Point = [g.int(-900, 900), g.int(-900, 900)], b: Point = [g.int(-900, 900), g.int(-900, 900)];
    const route: Point[] = g.chance(0.5) ? [a, b] : [a, [(a[0] + b[0]) / 2 + g.int(-60, 60), (a[1] + b[1]) / 2 + g.int(-60, 60)], b];
    const points = sampleCurve(route);
    const xs = points.map((p) => p[0]), ys = points.map((p) => p[1]);
    const x0 = Math.min(...xs), x1 = Math.max(...xs), y0 = Math.min(...ys), y1 = Math.max(...ys);
    const bounds = { x: (x0 + x1) / 2, y: (y0 + y1) / 2, width: x1 - x0, height: y1 - y0 };
    samples.set(`t${i}`, points);
    transitions.push({ id: `t${i}`, bounds, reach: { ...bounds, width: bounds.width + 2 * CLEARANCE, height: bounds.height + 2 * CLEARANCE }, segments: curveSegments(points), chunks: chunked(points) });
  }
  const boxes: Draft[] = Array.from({ length: 14 }, (_, i) => {
    const owner = g.pick(ids);
    const s = states.get(owner)!;
    const base = { id: `b${i}`, headingLines: [], rows: [], conditions: [], fontSize: T, x: 0, y: 0, manual: false, readout: "" };
    const size = { width: g.int(30, 160), height: g.int(20, 80), preferred: [s.x + g.int(-80, 80), s.y + s.height / 2 + g.int(10, 80)] as Point };
    return g.chance(0.4) ? { ...base, ...size, kind: "actions", ownerStateId: owner, actionEdge: `t${g.int(0, 29)}` } : { ...base, ...size, kind: "actions", ownerStateId: owner };
  });
  return { states, samples, transitions, boxes };
}

/** The first sample of least squared distance, as a plain scan finds it. */
function plainNearest(samples: readonly Point[], x: number, y: number): number {
  let best = 0, distance = Infinity;
  samples.forEach((q, k) => {
    const ex = q[0] - x, ey = q[1] - y;
    const d = ex * ex + ey * ey;
    if (d < distance) [best, distance] = [k, d];
  });
  return best;
}

describe("the annotation box search", () => {
  it.each([
    [1, 1], [2, 1], [3, 1], [4, 1], [5, 1], [6, 1], [7, 1], [8, 1],
    // Boxes large enough that the curves they attach to run through them.
    [21, 3], [22, 3], [23, 3], [24, 3],
  ])("places every box of crowded machine %i (boxes scaled by %i) where a plain search does", (seed, boxScale) => {
    placesAsPlainSearch(crowdedMachine(generator(seed), boxScale), seed, boxScale);
  });

  it.each([1, 2, 3, 4, 5, 6, 40, 78, 86, 97, 145])("places every box among the curves of web machine %i where a plain search does", (seed) => {
    placesAsPlainSearch(webMachine(generator(seed)), seed, 0);
  });

  function placesAsPlainSearch({ states, samples, transitions, boxes }: ReturnType<typeof crowdedMachine>, seed: number, boxScale: number) {
    const sampleRuns = new Map([...samples].map(([id, s]) => [id, sampleRunBoxes(s)]));
    // Every other machine with the samples read from the run boxes alone, as the layout gives
    // them: no point of `samples` is there to read.
    const geometry: AttachGeometry = seed % 2 === 0
      ? { states, samples: new Map(), t: T, sampleRuns, sampleCounts: new Map([...samples].map(([id, s]) => [id, s.length])) }
      : { states, samples, t: T, sampleRuns };
    const plainGeometry: AttachGeometry = { states, samples, t: T };
    const scene = new Scene(transitions);
    const plain: Plain = { obstacles: [], leaders: [], transitions };
    const obstacle = (o: { box: Box; state?: string }) => (scene.addObstacle(o), plain.obstacles.push(o));
    for (const [id, s] of states) obstacle({ box: stateBox(s), state: id });
    let searched = 0;
    for (const box of boxes) {
      const spot = searchPlace(box, scene, geometry, R);
      expect(spot, box.id).toEqual(plainSearch(box, plain, plainGeometry));
      if (!spot) continue;
      searched += 1;
      // Settled as the layout settles a box: its arrow or leader and padded boxes join the scene.
      [box.x, box.y] = spot;
      const arrow = box.kind === "control" ? controlArrow(box, geometry) : null;
      if (arrow) box.origin = arrow.origin;
      else if (box.actionControl === undefined) box.origin = attachPoint(box, geometry) ?? undefined;
      expect(box.origin, box.id).toEqual(arrow ? arrow.origin : box.actionControl === undefined ? attachPoint(box, plainGeometry) ?? undefined : undefined);
      for (const segment of annotationLeader(box, geometry)) {
        scene.addLeader({ segment, control: box.ownControl });
        plain.leaders.push({ segment, control: box.ownControl });
      }
      const pad = boxPadding(T);
      obstacle({ box: { x: box.x, y: box.y, width: box.width + 2 * pad, height: box.height + 2 * pad } });
      if (arrow) obstacle({ box: { x: arrow.origin[0], y: arrow.origin[1], width: 16 + 2 * pad, height: 16 + 2 * pad } });
    }
    // The machine is crowded enough that the searches go far out, yet most boxes find a place.
    if (boxScale > 0) expect(searched).toBeGreaterThan(boxes.length / (2 * boxScale));
  }

  it.each([
    ["no points", []],
    ["one point", [[5, 5]]],
    ["a line", [[0, 0], [200, 0]]],
    ["a winding route", [[0, 0], [90, -60], [180, 40], [250, -20], [300, 10]]],
    ["a point that is not a number left out", [[0, 0], [Number.NaN, 4], [80, 80]]],
    ["far out", [[1e12, -1e12], [1e12 + 300, 5], [-1e300, 1e300]]],
  ] as [string, Point[]][])("samples %s into the search's numbers as the points give them", (_name, route) => {
    const points = sampleCurve(route);
    expect(sampleCount(route)).toBe(points.length);
    // Several curves from one arena, each with its own numbers.
    const arena = new NumberArena();
    const indexes = [0, 1, 2].map(() => sampleIndexInto(points.length, (xy, at) => sampleCurveInto(route, xy, at), arena));
    const plain = sampleIndex(points);
    for (const index of indexes) {
      expect([...index.runs].every((v, i) => Object.is(v, plain.runs[i]))).toBe(true);
      expect(index.runs.length).toBe(plain.runs.length);
      expect(index.chunks).toEqual(plain.chunks);
    }
    expect(indexes[0]!.runs.buffer).toBe(indexes[2]!.runs.buffer);
  });

  it("knows a sample clearly nearest at two rings of a direction to be nearest at every ring between, and answers every ring so", () => {
    const g = generator(11);
    // The symmetric arc seen along its axis: every point there lies equally near two samples.
    const curves = [sampleCurve([[0, 0], [100, 80], [200, 0]]), sampleCurve([[0, 0], [100, 50], [0, 0]])];
    for (let i = 0; i < 8; i++) curves.push(sampleCurve(Array.from({ length: g.int(2, 6) }, () => [g.int(-300, 300), g.int(-300, 300)] as Point)));
    const starts: Point[] = [[100, -40], [100, 300], ...Array.from({ length: 12 }, () => [g.int(-400, 400), g.int(-400, 400)] as Point)];
    const directions: Point[] = [[0, 1], [0, -1], [-1, 1], [1, 1], [-1, 0], [1, 0]];
    let clear = 0, unclear = 0;
    const wrong: string[] = [];
    curves.forEach((samples, c) => {
      const runs = sampleRunBoxes(samples);
      for (const [px, py] of starts) {
        for (const [ux, uy] of directions) {
          const plain = Array.from({ length: RINGS }, (_, k) => plainNearest(samples, px + ux * k * R, py + uy * k * R));
          const found = plain.map((_, k) => {
            const index = nearestSampleClearly(samples, px + ux * k * R, py + uy * k * R, runs, g.int(-1, samples.length));
            if (index !== plain[k]) wrong.push(`curve ${c} from ${px}, ${py} ring ${k}: ${index}, not ${plain[k]}`);
            return { index, clearly: clearlyNearest[0] === 1 };
          });
          found.forEach((a, k) => {
            if (!a.clearly) return void (unclear += 1);
            clear += 1;
            for (let j = k + 2; j < Math.min(RINGS, k + 33); j++) {
              if (!found[j]!.clearly || found[j]!.index !== a.index) continue;
              for (let m = k + 1; m < j; m++) if (plain[m] !== a.index) wrong.push(`curve ${c} from ${px}, ${py}: ring ${m} between ${k} and ${j}`);
            }
          });
        }
      }
    });
    expect(wrong).toEqual([]);
    // What the search asks, ring by ring through every direction and in no order at all, answered
    // as a plain scan answers.
    curves.forEach((samples, c) => {
      const runs = sampleRunBoxes(samples);
      for (const [px, py] of starts) {
        const asked: [number, number][] = [[0, 0]];
        for (let k = 1; k < RINGS; k++) for (let d = 0; d < directions.length; d++) asked.push([d, k]);
        const shuffled = [...asked].sort(() => (g.chance(0.5) ? 1 : -1));
        // Rings the search says it will try: a random few, as its padded box leaves them open
        // (known up to ring 7 at first, as a search works them out), asked in order or not.
        const open = asked.map(() => g.chance(0.3));
        const rings: OpenRings = {
          openWithin(d, k, last) {
            if (k < 7 && last > 7) return last;
            for (let j = last; j > k; j--) if (open[1 + (j - 1) * directions.length + d]) return j;
            return k;
          },
        };
        const tried = asked.filter((_, i) => open[i]);
        for (const [order, told] of [[asked, undefined], [shuffled, undefined], [tried, rings], [shuffled, rings]] as const) {
          const rays = new RayNearest(samples, runs, px, py, R, directions, told);
          for (const [d, k] of order) {
            const [ux, uy] = directions[d]!;
            const plain = plainNearest(samples, px + ux * k * R, py + uy * k * R);
            if (rays.at(d, k) !== plain) wrong.push(`curve ${c} from ${px}, ${py}: direction ${d} ring ${k}`);
          }
        }
      }
    });
    expect(wrong).toEqual([]);
    // Both kinds occur: ties on the symmetric arc's axis are never clear.
    expect(clear).toBeGreaterThan(unclear);
    expect(unclear).toBeGreaterThan(0);
  });

  it("shares a clearly nearest sample with every later ring up to the one before another comes as near", () => {
    // Rings answered in order, each open: a run found at a ring ends where the plain answer
    // changes or stops being clear, never sooner, so a search far out asks for no scan at all.
    const g = generator(29);
    const curves = [sampleCurve([[0, 0], [100, 80], [200, 0]]), sampleCurve([[-200, 40], [0, 60], [300, -20]])];
    for (let i = 0; i < 6; i++) curves.push(sampleCurve(Array.from({ length: g.int(2, 5) }, () => [g.int(-300, 300), g.int(-300, 300)] as Point)));
    const directions: Point[] = [[0, 1], [0, -1], [-1, 1], [1, 1], [-1, 0], [1, 0]];
    const short: string[] = [];
    let answeredByRuns = 0, rings = 0;
    curves.forEach((samples, c) => {
      const runs = sampleRunBoxes(samples);
      for (let start = 0; start < 10; start++) {
        const [px, py] = [g.int(-400, 400), g.int(-400, 400)];
        const rays = new RayNearest(samples, runs, px, py, R, directions);
        directions.forEach(([ux, uy], d) => {
          const plain = Array.from({ length: RINGS }, (_, k) => {
            const index = nearestSampleClearly(samples, px + ux * k * R, py + uy * k * R, runs, -1);
            return { index, clearly: clearlyNearest[0] === 1 };
          });
          for (let k = 0; k < RINGS; k++) {
            rings += 1;
            if (rays.knownTo(d, k) >= 0) answeredByRuns += 1;
            expect(rays.at(d, k)).toBe(plain[k]!.index);
            // The ring after the run (the next ring where none was found) shares the answer clearly: the run stopped short.
            const to = Math.max(k, rays.knownTo(d, k));
            if (!plain[k]!.clearly || to === RINGS - 1) continue;
            const next = plain[to + 1]!;
            if (next.index === plain[k]!.index && next.clearly) short.push(`curve ${c} from ${px}, ${py} direction ${d}: ring ${k}'s run ends at ${to}`);
          }
        });
      }
    });
    expect(short).toEqual([]);
    expect(answeredByRuns).toBeGreaterThan(rings / 2);
  });

  it("tells a sample's exact mirror image across a ray from one a rounding away, ring by ring as a plain scan", () => {
    // Along a ray parallel to an axis, a sample and its exact mirror image (or a copy of it) lie
    // at the same distance from every ring to the last bit: the earlier is nearest at all of
    // them, as it is beside a later one a rounding further from the line. One a rounding nearer
    // the line is nearer close by, but rounds to the same distance far off, where the earlier
    // sample wins the tie: the answer changes on the way past.
    const below = 3 - 2 ** -51;
    const cases: [string, Point[], Point, Point][] = [
      ["mirror images", [[-3, -1050], [3, -1050]], [0, -2100], [0, 1]],
      ["copies", [[-3, -1050], [-3, -1050]], [0, -2100], [0, 1]],
      // Ring 50 lies level with the pair.
      ["an image a rounding nearer", [[-3, -1050], [below, -1050]], [0, -2100], [0, 1]],
      ["an image a rounding nearer, across", [[-1050, 3], [-1050, -below]], [-2100, 0], [1, 0]],
      ["an image a rounding nearer, coming back", [[-3, -1050], [below, -1050]], [0, 0], [0, -1]],
      ["an image a rounding nearer beside mirror images", [[-3, -1050], [3, -1050], [-3, -1470], [below, -1470]], [0, -2100], [0, 1]],
      ["an image a rounding further", [[-below, -1050], [3, -1050]], [0, -2100], [0, 1]],
      ["an image further, across", [[-1050, 3], [-1050, -3.5]], [-2100, 0], [1, 0]],
    ];
    const wrong: string[] = [];
    for (const [name, samples, [px, py], u] of cases) {
      // A sample far off: some other sample is always there to be clearly farther.
      samples.push([4000, 4000]);
      const runs = sampleRunBoxes(samples);
      const rays = new RayNearest(samples, runs, px, py, R, [u]);
      const answers = new Set<number>();
      for (let k = 0; k < RINGS; k++) {
        const plain = plainNearest(samples, px + u[0] * k * R, py + u[1] * k * R);
        answers.add(plain);
        if (rays.at(0, k) !== plain) wrong.push(`${name}: ring ${k}`);
      }
      if (name.includes("rounding nearer") && answers.size < 2) wrong.push(`${name}: the answer never changes`);
      // Exact twins still let the rings share their answer in runs.
      if (!name.includes("nearer") && !Array.from({ length: RINGS }, (_, k) => rays.knownTo(0, k)).some((to) => to > 60)) wrong.push(`${name}: no run`);
    }
    expect(wrong).toEqual([]);
  });

  it.each([
    ["near the origin", 0, 300],
    ["at a million", 1e6, 300],
    ["at a billion", 1e9, 300],
    ["at 1e12", 1e12, 300],
    ["of a leader a hair long", 0, 1e-7],
    ["of a leader longer than any drawing", 0, 3e7],
  ])("counts the curves a leader touches as a plain test of every sample segment does, %s", (_name, at, length) => {
    const g = generator(length > 1e6 ? 21 : 13);
    // Curves running along the leader's line at offsets around the touch distance, crossing it,
    // and ending just short of either of its ends.
    for (let round = 0; round < 12; round++) {
      const angle = g.next() * 2 * Math.PI, ux = Math.cos(angle), uy = Math.sin(angle);
      const ax = at + g.int(-50, 50), ay = at + g.int(-50, 50);
      const leader: Segment = [[ax, ay], [ax + ux * length, ay + uy * length]];
      const span = Math.min(length, 400);
      const transitions: TransitionShape[] = [];
      const curves: Segment[][] = [];
      for (let i = 0; i < 14; i++) {
        const offset = g.pick([3.9, 4, 4.1, 4.99, 5, 5.01, 6, -4.05, -5.2, 30]) * (g.chance(0.5) ? 1 : -1);
        const along = g.chance(0.3) ? g.pick([-6, length + 6, -4.1, length + 3.9]) : g.next() * span;
        // Bent away, or across the leader's line from one side to the other.
        const bend = g.chance(0.4) ? g.pick([-12, 12, 2 * offset, -30]) : 0;
        const p = (s: number, o: number): Point => [ax + ux * s - uy * o, ay + uy * s + ux * o];
        // Some run straight across it, in sample segments longer than the touch distance.
        const across = i === 0 || g.chance(0.2);
        const points = sampleCurve(across ? [p(along, -1000 - offset), p(along, offset), p(along, 1000 + offset)] : [p(along - 40, offset + bend), p(along, offset), p(along + 40, offset - bend)]);
        const segments = curveSegments(points);
        let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
        for (const [x, y] of points) [x0, y0, x1, y1] = [Math.min(x0, x), Math.min(y0, y), Math.max(x1, x), Math.max(y1, y)];
        const bounds = { x: (x0 + x1) / 2, y: (y0 + y1) / 2, width: x1 - x0, height: y1 - y0 };
        transitions.push({ id: `t${i}`, bounds, reach: { ...bounds, width: bounds.width + 2 * CLEARANCE, height: bounds.height + 2 * CLEARANCE }, chunks: chunked(points) });
        curves.push(segments);
      }
      const plain = transitions.filter((tr, i) => segmentCrossesBox(leader, tr.reach) && curves[i]!.some((c) => segmentsTouch(leader, c))).length;
      expect(new Scene(transitions).touchedCurves(leader, undefined, Infinity), `round ${round}`).toBe(plain);
    }
  });

  it("finds through run boxes the sample a plain scan finds, the first on ties", () => {
    const g = generator(9);
    // A symmetric curve: points on its axis lie equally near two samples.
    const arc = sampleCurve([[0, 0], [100, 80], [200, 0]]);
    // A curve that comes back to where it starts: its first and last samples are one point, the
    // corner of both their runs' boxes.
    const loop = sampleCurve([[0, 0], [100, 50], [0, 0]]);
    const curves = [arc, loop, ...Array.from({ length: 6 }, () => sampleCurve(Array.from({ length: g.int(2, 9) }, () => [g.int(-400, 400), g.int(-400, 400)] as Point)))];
    const points: Point[] = [[100, -50], [100, 500], [-10, 5], [Number.NaN, 0], [1e300, 1e300], ...Array.from({ length: 300 }, () => [g.int(-600, 600), g.int(-600, 600)] as Point)];
    curves.forEach((samples, c) => {
      const geometry: AttachGeometry = { states: new Map(), samples: new Map([["t", samples]]), t: T };
      const indexed: AttachGeometry = { ...geometry, sampleRuns: new Map([["t", sampleRunBoxes(samples)]]) };
      for (const [x, y] of points) {
        const distances = samples.map((q) => (q[0] - x) ** 2 + (q[1] - y) ** 2);
        const least = Math.min(...distances);
        const nearest = samples[Math.max(0, distances.indexOf(least))];
        const box = { kind: "actions", x, y, width: 10, height: 10, actionEdge: "t", manual: false } as const;
        expect(attachPoint(box, indexed), `curve ${c} at ${x}, ${y}`).toBe(nearest);
        expect(attachPoint(box, geometry), `curve ${c} at ${x}, ${y}`).toBe(nearest);
        // Started from any sample's run, or from none that exists, the search ends on the same one.
        const runs = indexed.sampleRuns!.get("t");
        for (const guess of [-1, 0, samples.length - 1, samples.length, g.int(0, samples.length - 1), distances.lastIndexOf(least)]) {
          expect(samples[nearestSample(samples, x, y, runs, guess)], `curve ${c} at ${x}, ${y} from ${guess}`).toBe(nearest);
        }
      }
    });
  });
});
