// @vitest-environment node
// The route editor's and the outline editor's decisions, apart from drawing.
import { describe, expect, it, vi } from "vitest";
import {
  actionTaken,
  appearanceRoute,
  applyRoute,
  arrowStep,
  FREE_POSITION,
  insertPoint,
  menuFocus,
  menuItems,
  movePoints,
  pathMiddle,
  popupPlace,
  pressSelection,
  ROUTE_NOT_SAVED,
  routePath,
  startingAppearance,
  UNREACHABLE,
} from "../src/diagram/route-edit.ts";
import {
  addPoint,
  cancelDrag,
  change,
  dragTo,
  endDrag,
  nudge,
  openOutline,
  removePoint,
  setClosed,
  setPartStyle,
  setSegment,
  startDrag,
  tools,
  undo,
  type OutlineState,
} from "../src/diagram/outline-editing.ts";
import { wirePath, type Obstacle, type RouteGeometry } from "../src/diagram/router.ts";
import type { Shape, SignalRoute } from "../src/records/presentation.ts";
import { shapeKnots } from "../src/diagram/shapes.ts";

const block = (x: number, y: number, width: number, height: number): Obstacle => ({ x, y, width, height });
// A wire from the right side of one block to the left side of another, with a wall between them.
const wall = block(200, 200, 64, 64);
const geometry: RouteGeometry = {
  from: { x: 40, y: 96, dx: 1, dy: 0 },
  to: { x: 400, y: 96, dx: -1, dy: 0 },
  obstacles: [block(0, 96, 80, 64), block(440, 96, 80, 64), wall],
  fromBlock: block(0, 96, 80, 64),
  toBlock: block(440, 96, 80, 64),
  grid: 8,
  net: "data",
};
const route: SignalRoute = { signal: "data", points: [[120, 40], [200, 40], [320, 40]], stroke: "#aa3300" };

describe("route editor", () => {
  it("refuses a waypoint dragged into a block on release and keeps the old route", () => {
    const onApply = vi.fn(() => true);
    const inside = movePoints(route, [1], 0, 160); // [200, 200]: the wall's centre
    expect(routePath(geometry, inside)).toBeNull();
    expect(applyRoute(route, inside, geometry, false, onApply)).toEqual({ ok: false, message: UNREACHABLE });
    expect(onApply).not.toHaveBeenCalled();
    // A free position is sent; the same route again counts as applied without a send; a refused send says so.
    const moved = movePoints(route, [1], 0, -16);
    expect(applyRoute(route, moved, geometry, false, onApply)).toEqual({ ok: true });
    expect(applyRoute(route, { ...route }, geometry, false, onApply)).toEqual({ ok: true });
    expect(onApply).toHaveBeenCalledTimes(1);
    expect(applyRoute(route, moved, geometry, false, () => false)).toEqual({ ok: false, message: ROUTE_NOT_SAVED });
    expect(applyRoute(route, moved, geometry, true, onApply)).toEqual({ ok: false, message: null });
  });

  it("builds a route's path as the router builds it from nothing, whatever was asked before", () => {
    const other = (x0: number, y0: number, x1: number, y1: number, startTerminal = false) =>
      ({ from: { x: x0, y: y0 }, to: { x: x1, y: y1 }, net: "other", startTerminal, endTerminal: false });
    // The same wire among other wires: each gives some of these routes another path, or none.
    const among: Record<string, RouteGeometry> = {
      alone: geometry,
      "a run along the waypoints": { ...geometry, occupied: [other(100, 40, 340, 40)] },
      "a crossing run": { ...geometry, occupied: [other(160, -100, 160, 300)] },
      "a contact stub": { ...geometry, occupied: [other(160, 40, 160, 300, true)] },
    };
    const routes: SignalRoute["points"][] = [[], route.points, [[160, 40]], [[200, 200]], [[160, 40]]];
    // Asked in turn, by geometry then by route and back, with each geometry asked again after another.
    const asks = [
      ...Object.keys(among).flatMap((g) => routes.map((points) => [g, points] as const)),
      ...routes.flatMap((points) => Object.keys(among).map((g) => [g, points] as const)),
    ];
    const paths = new Set<string | null>();
    for (const [g, points] of asks) {
      const expected = wirePath(among[g]!, points);
      expect(routePath(among[g]!, { signal: "data", points }), `${g} through ${JSON.stringify(points)}`).toBe(expected);
      paths.add(expected);
    }
    expect(paths.size).toBeGreaterThan(5);
  });

  it("inserts on the wire where it passes nearest, and refuses an existing waypoint or an end", () => {
    const plain: SignalRoute = { signal: "data", points: [] };
    const added = insertPoint(plain, geometry, { x: 163, y: 99 })!;
    expect(added.index).toBe(0);
    expect(added.route.points).toHaveLength(1);
    for (const v of added.route.points[0]!) expect(v % 8).toBe(0);
    const second = insertPoint(route, geometry, { x: 258, y: 42 })!;
    expect(second.index).toBe(2);
    expect(second.route.points[2]).toEqual([256, 40]);
    for (const at of [{ x: 201, y: 38 }, { x: 40, y: 96 }, { x: 401, y: 95 }]) {
      expect(insertPoint(route, geometry, at), JSON.stringify(at)).toBeNull();
    }
    expect(FREE_POSITION).toBe("Choose a free position on the signal, away from existing contacts and waypoints.");
  });

  it.each([
    ["ArrowRight", false, [8, 0]],
    ["ArrowLeft", true, [-40, 0]],
    ["ArrowUp", false, [0, -8]],
    ["ArrowDown", true, [0, 40]],
  ] as const)("moves three selected waypoints by %s (Shift %s)", (key, shift, [dx, dy]) => {
    const step = arrowStep(key, shift, geometry.grid!)!;
    expect([step.x, step.y]).toEqual([dx, dy]);
    const moved = movePoints(route, [0, 1, 2], step.x, step.y);
    expect(moved.points).toEqual(route.points.map(([x, y]) => [x + dx, y + dy]));
    expect(arrowStep("Enter", false, 8)).toBeNull();
  });

  it("offers the menu's items by waypoint and net mode, Automatic route disabled without waypoints", () => {
    const ids = (r: SignalRoute, i: number | null, local?: boolean) =>
      menuItems(r, i, local === undefined ? null : { local, change: () => true }).map((m) => `${m.id}${m.disabled ? "-" : ""}`);
    expect(ids({ signal: "data", points: [] }, null)).toEqual(["add", "automatic-", "appearance"]);
    expect(ids(route, 1, false)).toEqual(["remove", "automatic", "local", "appearance"]);
    expect(ids(route, null, true)).toEqual(["route-signal", "appearance"]);
    const items = menuItems({ signal: "data", points: [] }, null, null);
    expect(menuFocus(items, 0, "ArrowDown")).toBe(2);
    expect(menuFocus(items, 2, "ArrowDown")).toBe(0);
    expect(menuFocus(items, 0, "ArrowUp")).toBe(2);
    expect([menuFocus(items, 2, "Home"), menuFocus(items, 0, "End")]).toEqual([0, 2]);
  });

  it.each([
    ["0.4", null],
    ["25", null],
    ["", null],
    ["abc", null],
    ["0.5", 0.5],
    ["20", 20],
    ["3.5", 3.5],
  ])("applies a width of %s only from 0.5 to 20", (width, applied) => {
    const form = { ...startingAppearance(route, "#ffffff"), width };
    const next = appearanceRoute(route, form);
    expect(next?.stroke_width ?? null).toBe(applied);
    if (next) expect(next).toMatchObject({ stroke: "#aa3300", stroke_style: "solid", points: route.points });
  });

  it("takes an action only at its revision and not stale, a local net only menu and appearance", () => {
    expect(actionTaken({ kind: "insert", revision: 3 }, 3, false, false)).toBe(true);
    expect(actionTaken({ kind: "insert", revision: 2 }, 3, false, false)).toBe(false);
    expect(actionTaken({ kind: "insert", revision: 3 }, 3, true, false)).toBe(false);
    expect(actionTaken({ kind: "reset", revision: 3 }, 3, false, true)).toBe(false);
    expect(actionTaken({ kind: "menu", revision: 3 }, 3, false, true)).toBe(true);
  });

  it("keeps the popup inside the viewport and finds the path's middle", () => {
    expect(popupPlace(1000, 700, { width: 1024, height: 768 }, false)).toEqual({ left: 780, top: 624 });
    expect(popupPlace(-5, 700, { width: 1024, height: 768 }, true)).toEqual({ left: 8, top: 538 });
    expect(pathMiddle("M0,0 L100,0 L100,100")).toEqual({ x: 100, y: 0 });
    expect(pathMiddle(null)).toBeNull();
    expect(pressSelection([0, 2], 2, false)).toEqual([0, 2]);
    expect(pressSelection([0, 2], 1, false)).toEqual([1]);
    expect(pressSelection([0, 2], 2, true)).toEqual([0]);
  });
});

const square: Shape = {
  kind: "path",
  closed: true,
  knots: [{ point: [0, 0] }, { point: [1, 0] }, { point: [1, 1] }, { point: [0, 1] }],
};

describe("outline editor", () => {
  it("undoes fifty of fifty-one changes back to the state after the first, and no further", () => {
    let s: OutlineState = openOutline(square);
    const states: Shape[] = [];
    for (let i = 0; i < 51; i++) {
      s = nudge(s, i % 4, "point", 0.001, 0);
      states.push(s.shape);
    }
    expect(s.undo).toHaveLength(50);
    for (let i = 0; i < 50; i++) s = undo(s);
    expect(s.shape).toEqual(states[0]);
    expect(tools(s).undo).toBe(false);
    expect(undo(s)).toBe(s);
  });

  it("keeps both knots of an open two-knot outline and does not close it", () => {
    const open = openOutline({ kind: "path", closed: false, knots: [{ point: [0, 0.5] }, { point: [1, 0.5] }] });
    expect(tools(open)).toMatchObject({ remove: false, closable: false, closed: false });
    expect(removePoint(open)).toBe(open);
    expect(setClosed(open, true)).toBe(open);
    const three = addPoint(open);
    expect(shapeKnots(three.shape)).toHaveLength(3);
    expect(three.knot).toBe(1);
    expect(shapeKnots(setClosed(three, true).shape)).toHaveLength(3);
    expect(setClosed(three, true).shape.closed).toBe(true);
    // A closed outline keeps three knots.
    const triangle = removePoint(openOutline(square), 2);
    expect(shapeKnots(triangle.shape)).toHaveLength(3);
    expect(triangle.knot).toBe(1);
    expect(tools(triangle).remove).toBe(false);
  });

  it("restores the outline exactly on Escape during a handle drag; a release is one undo step", () => {
    const start = setSegment(openOutline(square), true);
    const before = structuredClone(start.shape);
    let s = startDrag(start, 0, "outgoing");
    s = dragTo(s, [0.3, 0.7]);
    s = dragTo(s, [0.9, 0.2]);
    expect(s.shape).not.toEqual(before);
    expect(s.undo).toHaveLength(start.undo.length);
    expect(cancelDrag(s).shape).toEqual(before);
    expect(cancelDrag(s).drag).toBeNull();
    // Ctrl+Z during a drag cancels it too.
    expect(undo(s).shape).toEqual(before);
    const released = endDrag(s);
    expect(released.undo).toHaveLength(start.undo.length + 1);
    expect(undo(released).shape).toEqual(before);
    expect(endDrag(startDrag(start, 1, "point")).undo).toHaveLength(start.undo.length);
  });

  it("changes a composite part's colours and a segment's kind inside the composite", () => {
    const composite: Shape = {
      kind: "composite",
      parts: [{ bounds: [0, 0, 0.5, 1], shape: square, fill: "#102030" }, { bounds: [0.5, 0, 1, 1], shape: square }],
    };
    let s = openOutline(composite);
    expect(tools(s)).toMatchObject({ parts: 2, inComposite: true });
    s = setPartStyle(s, { fill: "none" });
    expect(s.shape.parts![0]!.fill).toBe("none");
    s = setSegment(s, true);
    expect(shapeKnots(s.shape.parts![0]!.shape)[0]!.outgoing).toBeDefined();
    expect(s.shape.parts![1]!.shape).toEqual(square);
    expect(setSegment(s, true)).toBe(s);
    expect(change(s, square).undo).toHaveLength(3);
  });
});
