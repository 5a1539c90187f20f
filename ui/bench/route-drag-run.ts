// The route editor's three-waypoint drag as both drag benchmarks run it (in node and in Chromium):
// the view laid out once, three waypoints put on its longest editable wire, then each pointer move's
// preview layout and path check timed, in the page's order (the canvas lays out the preview as it
// renders, the editor inside it checks its route after). As the route editor does once it opens,
// its route is checked and a drag's first previews are laid out ahead (timed apart: the page does
// this before the drag).
import { type DiagramLayout, LayoutModel, type LayoutInput } from "../src/diagram/layout.ts";
import { wireRoute } from "../src/diagram/presentation.ts";
import { insertPoint, movePoints, rehearsalRoutes, routePath } from "../src/diagram/route-edit.ts";
import type { SignalRoute } from "../src/records/presentation.ts";

export interface DragRun {
  readonly blocks: number;
  readonly wires: number;
  readonly waypoints: number;
  /** The first layout, the editor's check as it opens, the previews laid out ahead, and per move the editor's path check and the preview's layout. */
  readonly first: number;
  readonly opening: number;
  readonly prepared: readonly number[];
  readonly checks: number[];
  readonly previews: number[];
  /** Per move, the time `draw` took after the preview's layout (empty without `draw`). */
  readonly drawn: number[];
}

/**
 * `between` runs before each move (a browser waits for its next frame there); `draw`, when given,
 * draws each layout (the first one included, untimed) and is timed apart after each preview.
 */
export async function threeWaypointDrag(
  base: LayoutInput,
  moves: number,
  grid: number,
  between?: () => Promise<unknown>,
  draw?: (layout: DiagramLayout) => void,
): Promise<DragRun> {
  const model = new LayoutModel();
  let t = performance.now();
  const layout = model.layout(base);
  const first = performance.now() - t;
  draw?.(layout);
  const wire = layout.routes.filter((w) => w.editable && w.path !== null).sort((a, b) => b.path!.length - a.path!.length)[0]!;
  let route: SignalRoute = wireRoute(wire);
  const g = wire.geometry;
  for (const f of [0.25, 0.5, 0.75]) {
    const at = { x: g.from.x + (g.to.x - g.from.x) * f, y: g.from.y + (g.to.y - g.from.y) * f };
    route = insertPoint(route, g, at)?.route ?? route;
  }
  await between?.();
  t = performance.now();
  routePath(g, route);
  const opening = performance.now() - t;
  const prepared: number[] = [];
  for (const rehearsal of rehearsalRoutes(route, g)) {
    await between?.();
    t = performance.now();
    model.prepare({ ...base, routePreview: { wire: wire.edge.id, revision: 0, route: rehearsal } });
    prepared.push(performance.now() - t);
  }
  const checks: number[] = [];
  const previews: number[] = [];
  const drawn: number[] = [];
  for (let i = 0; i < moves; i++) {
    await between?.();
    const moved = movePoints(route, route.points.map((_, k) => k), grid * ((i % 10) - 5), grid * (((i * 3) % 10) - 5));
    t = performance.now();
    const previewed = model.layout({ ...base, routePreview: { wire: wire.edge.id, revision: 0, route: moved } }, { dragging: true });
    previews.push(performance.now() - t);
    t = performance.now();
    routePath(g, moved);
    checks.push(performance.now() - t);
    if (draw) {
      t = performance.now();
      draw(previewed);
      drawn.push(performance.now() - t);
    }
  }
  return { blocks: layout.blocks.size, wires: layout.routes.length, waypoints: route.points.length, first, opening, prepared, checks, previews, drawn };
}
