// What the route editor decides, apart from drawing: which route a gesture yields, whether it
// may be applied, the popup's items and place, and the appearance form's check.
import type { Point, SignalRoute, StrokeStyle } from "../records/presentation.ts";
import { insertWaypoint, OccupiedIndex, pathPoints, preferredApplies, wirePathIndexed, type RouteGeometry, type XY } from "./router.ts";
import { noteSearchedPath, searchedPath } from "./wires.ts";

export const UNREACHABLE = "A waypoint is inside a block or cannot be reached.";
export const ROUTE_NOT_SAVED = "The route could not be saved. Your previous route is unchanged.";
export const FREE_POSITION = "Choose a free position on the signal, away from existing contacts and waypoints.";
export const DISPLAY_NOT_CHANGED = "The signal display could not be changed.";
export const MOVE_OUTSIDE = "Move the waypoint outside the block.";

export const MIN_ROUTE_WIDTH = 0.5;
export const MAX_ROUTE_WIDTH = 20;
export const DEFAULT_ROUTE_WIDTH = 1.5;
export const LINE_STYLES: readonly StrokeStyle[] = ["solid", "dashed", "dotted", "dash-dot", "dash-dot-dot"];

export type CanvasActionKind = "select-point" | "insert" | "insert-middle" | "reset" | "menu" | "appearance";

/** A request from a gesture elsewhere on the canvas, taken once at the revision it names. */
export interface CanvasAction {
  readonly kind: CanvasActionKind;
  readonly index?: number;
  /** Client coordinates. */
  readonly point?: XY;
  readonly revision: number;
}

export interface NetMode {
  readonly local: boolean;
  readonly change: (local: boolean) => boolean;
}

const gridOf = (geometry: RouteGeometry) => {
  const g = geometry.grid ?? 1;
  return Number.isFinite(g) && g > 0 ? g : 1;
};

/** A world coordinate rounded to the nearest grid multiple. */
export function snapPoint(geometry: RouteGeometry, p: XY): XY {
  const grid = gridOf(geometry);
  return { x: Math.round(p.x / grid) * grid, y: Math.round(p.y / grid) * grid };
}

/**
 * The other wires of a geometry, indexed once, and the last path built against them: a drag
 * checks its route on every pointer move against the same wires (indexing a large view's wires
 * costs more than the check itself), and the release asks again for the last move's path.
 */
const checked = new WeakMap<RouteGeometry, { occupied: OccupiedIndex | null; points: string | null; path: string | null }>();

const NO_WIRES = new OccupiedIndex();

/** The drawn path through a route's waypoints, or null when it cannot be built. */
export function routePath(geometry: RouteGeometry, route: SignalRoute): string | null {
  try {
    const points = JSON.stringify(route.points);
    // A preview's routing may have searched the same wire through these waypoints against the same wires.
    const searched = searchedPath(geometry, route.points, points);
    let known = checked.get(geometry);
    if (known?.points === points) return known.path;
    if (!known) checked.set(geometry, (known = { occupied: null, points: null, path: null }));
    let path: string | null;
    if (searched !== undefined) path = searched;
    else {
      // The wire's own path through its own waypoints reads no other wire: the editor opening
      // on a large view indexes them only once a move asks for a search.
      const own = preferredApplies(geometry, route.points);
      const occupied = own ? NO_WIRES : (known.occupied ??= new OccupiedIndex(geometry.occupied ?? []));
      path = wirePathIndexed(geometry, route.points, occupied, undefined, geometry.leads ?? undefined, geometry.reserveAlways === true);
      if (!own) noteSearchedPath(geometry, route.points, points, path);
    }
    known.points = points;
    known.path = path;
    return path;
  } catch {
    return null;
  }
}

export type ApplyOutcome =
  /** Applied, or equal to the current route. */
  | { readonly ok: true }
  /** Refused; `message` is null when nothing is to be said (stale). */
  | { readonly ok: false; readonly message: string | null };

/** Every route change goes through here: built first, sent only when it differs. */
export function applyRoute(
  current: SignalRoute,
  next: SignalRoute,
  geometry: RouteGeometry,
  stale: boolean,
  onApply: (route: SignalRoute) => boolean,
): ApplyOutcome {
  if (stale) return { ok: false, message: null };
  if (routePath(geometry, next) === null) return { ok: false, message: UNREACHABLE };
  if (JSON.stringify(next) === JSON.stringify(current)) return { ok: true };
  return onApply(next) ? { ok: true } : { ok: false, message: ROUTE_NOT_SAVED };
}

/** The route with the waypoints at `indices` moved by (dx, dy). */
export function movePoints(route: SignalRoute, indices: readonly number[], dx: number, dy: number): SignalRoute {
  const chosen = new Set(indices);
  return { ...route, points: route.points.map((p, i): Point => (chosen.has(i) ? [p[0] + dx, p[1] + dy] : p)) };
}

/**
 * Previews like a drag's first moves on this route (every waypoint moved a few grid steps; for a
 * route without any, one inserted at its middle, then moved). Laid out ahead while the page is
 * idle, they ready what a drag reads, so that its first frames do no more than later ones.
 */
export function rehearsalRoutes(route: SignalRoute, geometry: RouteGeometry): SignalRoute[] {
  let base = route;
  if (base.points.length === 0) {
    const middle = pathMiddle(routePath(geometry, route));
    const inserted = middle ? insertPoint(route, geometry, middle) : null;
    if (!inserted) return [];
    base = inserted.route;
  }
  const step = geometry.grid !== undefined && Number.isFinite(geometry.grid) && geometry.grid > 0 ? geometry.grid : 1;
  const all = base.points.map((_, i) => i);
  const moved = REHEARSAL_STEPS.map(([dx, dy]) => movePoints(base, all, dx * step, dy * step));
  return base === route ? moved : [base, ...moved.slice(1)];
}

/** Grid steps of the rehearsed moves: short ones each way, then a few further (a drag's first frames). */
const REHEARSAL_STEPS: readonly (readonly [number, number])[] = [[1, 0], [0, 1], [1, 1], [-1, -2], [-2, -1], [-1, -1]];

/** The route without the waypoints at `indices`. */
export function removePoints(route: SignalRoute, indices: readonly number[]): SignalRoute {
  const chosen = new Set(indices);
  return { ...route, points: route.points.filter((_, i) => !chosen.has(i)) };
}

/** An arrow key's step in world units: one grid step, five with Shift; null for other keys. */
export function arrowStep(key: string, shift: boolean, grid: number): XY | null {
  const step = (Number.isFinite(grid) && grid > 0 ? grid : 1) * (shift ? 5 : 1);
  switch (key) {
    case "ArrowLeft":
      return { x: -step, y: 0 };
    case "ArrowRight":
      return { x: step, y: 0 };
    case "ArrowUp":
      return { x: 0, y: -step };
    case "ArrowDown":
      return { x: 0, y: step };
    default:
      return null;
  }
}

/** The route with a new waypoint where the wire passes nearest to a world point, and its index; null when refused. */
export function insertPoint(route: SignalRoute, geometry: RouteGeometry, world: XY): { route: SignalRoute; index: number } | null {
  const at = snapPoint(geometry, world);
  const next = insertWaypoint(geometry, route.points, at);
  if (!next) return null;
  let index = 0;
  while (index < route.points.length && next[index]![0] === route.points[index]![0] && next[index]![1] === route.points[index]![1]) index++;
  return { route: { ...route, points: next }, index };
}

/** The point halfway along a drawn path (world units), or null for an empty one. */
export function pathMiddle(path: string | null): XY | null {
  if (!path) return null;
  const lines = pathPoints(path);
  if (!lines) return null;
  let total = 0;
  for (const line of lines) for (let i = 1; i < line.length; i++) total += Math.hypot(line[i]!.x - line[i - 1]!.x, line[i]!.y - line[i - 1]!.y);
  const first = lines.find((l) => l.length > 0)?.[0];
  if (!first) return null;
  let left = total / 2;
  for (const line of lines) {
    for (let i = 1; i < line.length; i++) {
      const a = line[i - 1]!, b = line[i]!;
      const d = Math.hypot(b.x - a.x, b.y - a.y);
      if (d >= left && d > 0) return { x: a.x + ((b.x - a.x) * left) / d, y: a.y + ((b.y - a.y) * left) / d };
      left -= d;
    }
  }
  return first;
}

/** Whether a canvas action is to be taken now. */
export function actionTaken(action: CanvasAction | null | undefined, revision: number, stale: boolean, local: boolean): boolean {
  if (!action || stale || action.revision !== revision) return false;
  return !local || action.kind === "menu" || action.kind === "appearance";
}

export type MenuItemId = "add" | "remove" | "automatic" | "route-signal" | "local" | "appearance";

export interface MenuItem {
  readonly id: MenuItemId;
  readonly label: string;
  readonly disabled: boolean;
}

/** The popup menu's items, in order, for a waypoint index (or none) and the net mode. */
export function menuItems(route: SignalRoute, index: number | null, netMode: NetMode | null | undefined): MenuItem[] {
  const items: MenuItem[] = [];
  const local = netMode?.local === true;
  if (!local) {
    items.push(index === null ? { id: "add", label: "Add waypoint", disabled: false } : { id: "remove", label: "Remove waypoint", disabled: false });
    items.push({ id: "automatic", label: "Automatic route", disabled: route.points.length === 0 });
  }
  if (netMode) items.push(local ? { id: "route-signal", label: "Route signal", disabled: false } : { id: "local", label: "Show local connections", disabled: false });
  items.push({ id: "appearance", label: "Appearance", disabled: false });
  return items;
}

/** The next enabled item for a menu key (wrapping), or null when the key does not move the focus. */
export function menuFocus(items: readonly MenuItem[], current: number, key: string): number | null {
  const enabled = items.map((item, i) => (item.disabled ? -1 : i)).filter((i) => i >= 0);
  if (enabled.length === 0) return null;
  if (key === "Home") return enabled[0]!;
  if (key === "End") return enabled[enabled.length - 1]!;
  const at = enabled.indexOf(current);
  if (key === "ArrowDown") return enabled[at < 0 ? 0 : (at + 1) % enabled.length]!;
  if (key === "ArrowUp") return enabled[at < 0 ? enabled.length - 1 : (at - 1 + enabled.length) % enabled.length]!;
  return null;
}

/** Where the popup's top-left corner goes in the viewport. */
export function popupPlace(x: number, y: number, viewport: { width: number; height: number }, appearance: boolean): { left: number; top: number } {
  return {
    left: Math.max(8, Math.min(x, viewport.width - 244)),
    top: Math.max(8, Math.min(y, viewport.height - (appearance ? 230 : 144))),
  };
}

/** The appearance form's working copy, from the route and the theme's signal colour. */
export interface RouteAppearance {
  readonly stroke: string;
  readonly width: string;
  readonly style: StrokeStyle;
}

export function startingAppearance(route: SignalRoute, signalColor: string): RouteAppearance {
  const width = Number.isFinite(route.stroke_width) ? (route.stroke_width as number) : DEFAULT_ROUTE_WIDTH;
  return { stroke: route.stroke ?? signalColor, width: String(width), style: route.stroke_style ?? "solid" };
}

/** The route the form applies, or null when the width is not a finite number from 0.5 to 20. */
export function appearanceRoute(route: SignalRoute, form: RouteAppearance): SignalRoute | null {
  const text = form.width.trim();
  const width = text === "" ? Number.NaN : Number(text);
  if (!Number.isFinite(width) || width < MIN_ROUTE_WIDTH || width > MAX_ROUTE_WIDTH) return null;
  return { ...route, stroke: form.stroke, stroke_width: width, stroke_style: form.style };
}

/** Selection after a press on waypoint `index`: Ctrl/Cmd toggles; else it stays when the point is in it. */
export function pressSelection(selected: readonly number[], index: number, toggle: boolean): number[] {
  if (toggle) return selected.includes(index) ? selected.filter((i) => i !== index) : [...selected, index];
  return selected.includes(index) ? [...selected] : [index];
}
