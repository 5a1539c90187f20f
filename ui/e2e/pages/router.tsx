// A test page, never shipped: a small structure view routed in the page, with the junction dot of
// a fanned-out net, a crossing gap, a local net's stubs and a wire through a waypoint; a button
// moves one block and routes again with the cache. Below it, corners of a large view: a wire
// going round a stack of blocks wider than its window, and a wire kept off another net's lead.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { findJunctions, localNetStubs } from "../../src/diagram/nets.ts";
import type { Endpoint, Obstacle } from "../../src/diagram/router.ts";
import { pathSegments } from "../../src/diagram/router.ts";
import { type RouteCache, routeAllWires, type WireRequest } from "../../src/diagram/wires.ts";
import type { Point } from "../../src/records/presentation.ts";

const INK = "#dce4f3";
const WIRE = "#4fc3f7";
const LOCAL = "#ffb74d";
const GRID = 8;
const net = (label: string) => JSON.stringify(["signal", label]);
const block = (x: number, y: number, width: number, height: number): Obstacle => ({ x, y, width, height });
const out = (o: Obstacle, dy: number): Endpoint => ({ x: o.x + o.width / 2, y: o.y + dy, dx: 1, dy: 0 });
const inp = (o: Obstacle, dy: number): Endpoint => ({ x: o.x - o.width / 2, y: o.y + dy, dx: -1, dy: 0 });

function view(shift: number) {
  const a = block(120, 160, 80, 128), b = block(400, 96, 80, 96), c = block(400, 320 + shift, 80, 96), d = block(680, 208, 80, 160);
  const obstacles = [a, b, c, d];
  const wire = (id: string, from: Endpoint, to: Endpoint, f: Obstacle, t: Obstacle, label: string, lane: number, waypoints: Point[] = []): WireRequest =>
    ({ id, waypoints, geometry: { from, to, fromBlock: f, toBlock: t, obstacles, grid: GRID, net: net(label), lane } });
  const wires = [
    wire("q-b", out(a, -32), inp(b, -16), a, b, "q", 0),
    wire("q-c", out(a, -32), inp(c, 16), a, c, "q", 1),
    wire("r-d", out(b, 16), inp(d, 48), b, d, "r", 2, [[600, 200]]),
    wire("s-d", out(c, -16), inp(d, -48), c, d, "s", 3),
    wire("t-b", out(a, 32), inp(b, 0), a, b, "t", 4),
  ];
  const local = localNetStubs({ from: out(d, 0), to: inp(a, 48), fromBlock: d, toBlock: a, obstacles, grid: GRID });
  return { obstacles, wires, local };
}

interface Routed {
  readonly shift: number;
  readonly cache: RouteCache | null;
}

function Diagram() {
  const [state, setState] = useState<Routed & { reused: number }>({ shift: 0, cache: null, reused: 0 });
  const { obstacles, wires, local } = view(state.shift);
  const fixed = local?.path ? pathSegments(local.path, net("clk")) : [];
  const routed = routeAllWires(wires, state.cache, fixed);
  const meetings = findJunctions(wires.map((w) => ({ id: w.id, path: routed.paths.get(w.id) ?? null, net: w.geometry.net!, resolved: true })));
  const unrouted = wires.filter((w) => !routed.paths.get(w.id)).length;
  const move = () => setState({ shift: state.shift + 5 * GRID, cache: routed.cache, reused: 0 });
  const reused = state.cache ? routed.reused.length : 0;
  return (
    <div>
      <svg id="router" width={880} height={520} viewBox="0 0 880 520" style={{ display: "block" }}
        data-unrouted={unrouted} data-junctions={meetings.junctions.length} data-gaps={[...meetings.gaps.values()].flat().length} data-reused={reused}>
        <defs>
          {wires.map((w, i) => {
            const gaps = meetings.gaps.get(w.id);
            if (!gaps) return null;
            return (
              <mask key={w.id} id={`crossing-${i}`} maskUnits="userSpaceOnUse" x={0} y={0} width={880} height={520}>
                <rect x={0} y={0} width={880} height={520} fill="white" />
                {gaps.map((g, k) => <circle key={k} cx={g.x} cy={g.y} r={5} fill="black" />)}
              </mask>
            );
          })}
        </defs>
        {obstacles.map((o, i) => (
          <rect key={i} x={o.x - o.width / 2} y={o.y - o.height / 2} width={o.width} height={o.height} fill="#1d2738" stroke={INK} strokeWidth={1.5} />
        ))}
        {wires.map((w, i) => {
          const path = routed.paths.get(w.id);
          return path ? (
            <path key={w.id} className="wire" data-wire={w.id} d={path} fill="none" stroke={WIRE} strokeWidth={2}
              mask={meetings.gaps.has(w.id) ? `url(#crossing-${i})` : undefined} />
          ) : null;
        })}
        {local?.path && <path className="local" d={local.path} fill="none" stroke={LOCAL} strokeWidth={2} />}
        {meetings.junctions.map((j) => <circle key={`${j.x},${j.y}`} className="junction" cx={j.x} cy={j.y} r={4} fill={WIRE} />)}
        {wires.flatMap((w) => w.waypoints.map((p, k) => (
          <rect key={`${w.id}-${k}`} className="waypoint" x={p[0] - 3} y={p[1] - 3} width={6} height={6} fill="none" stroke={INK} />
        )))}
      </svg>
      <button id="move" onClick={move}>Move the lower block</button>
    </div>
  );
}

/**
 * A corner of a large view: a wire between two blocks on one row with three blocks stacked close
 * between them; the rest of the view lies far off (not drawn), so the wire searches a window.
 */
function Detour() {
  const source = block(96, 240, 128, 96), target = block(704, 240, 128, 96);
  const stack = [block(400, 120, 96, 128), block(400, 240, 96, 96), block(400, 360, 96, 128)];
  const far = Array.from({ length: 120 }, (_, i) => block(6000 + 40 * i + 256 * (i % 7), 6000 + 56 * i, 160 + 16 * (i % 5), 96 + 24 * (i % 4)));
  const obstacles = [source, target, ...stack, ...far];
  const routed = routeAllWires([{ id: "detour", waypoints: [], geometry: { from: out(source, 0), to: inp(target, 0), fromBlock: source, toBlock: target, obstacles, grid: GRID, net: net("d") } }], null, []);
  const path = routed.paths.get("detour") ?? null;
  return (
    <svg id="detour" width={880} height={480} viewBox="0 0 880 480" style={{ display: "block" }} data-unrouted={path ? 0 : 1}>
      {[source, target, ...stack].map((o, i) => (
        <rect key={i} x={o.x - o.width / 2} y={o.y - o.height / 2} width={o.width} height={o.height} fill="#1d2738" stroke={INK} strokeWidth={1.5} />
      ))}
      {path ? <path className="detour-wire" d={path} fill="none" stroke={WIRE} strokeWidth={2} /> : null}
    </svg>
  );
}

/**
 * A corner of a large view: wire a runs left and up into a block above, its shortest way along
 * the lead of b's contact; routed first, it leaves that lead free and b still leaves its contact.
 */
function Leads() {
  const source = block(160, 300, 64, 64), start = block(600, 300, 64, 64), above = block(208, 100, 64, 64), sink = block(400, 500, 64, 64);
  const far = Array.from({ length: 120 }, (_, i) => block(6000 + 40 * i + 256 * (i % 7), 6000 + 56 * i, 160 + 16 * (i % 5), 96 + 24 * (i % 4)));
  const obstacles = [source, start, above, sink, ...far];
  const wires: WireRequest[] = [
    { id: "a", waypoints: [], geometry: { from: inp(start, 0), to: { x: 208, y: 132, dx: 0, dy: 1 }, fromBlock: start, toBlock: above, obstacles, grid: GRID, net: net("a"), lane: 0 } },
    { id: "b", waypoints: [], geometry: { from: out(source, 0), to: inp(sink, 0), fromBlock: source, toBlock: sink, obstacles, grid: GRID, net: net("b"), lane: 1 } },
  ];
  const routed = routeAllWires(wires, null, []);
  const paths = wires.map((w) => routed.paths.get(w.id) ?? null);
  return (
    <svg id="leads" width={720} height={600} viewBox="0 0 720 600" style={{ display: "block" }} data-unrouted={paths.filter((p) => p === null).length}>
      {[source, start, above, sink].map((o, i) => (
        <rect key={i} x={o.x - o.width / 2} y={o.y - o.height / 2} width={o.width} height={o.height} fill="#1d2738" stroke={INK} strokeWidth={1.5} />
      ))}
      {paths.map((d, i) => (d ? <path key={i} className={`leads-wire leads-${wires[i]!.id}`} d={d} fill="none" stroke={i === 0 ? WIRE : LOCAL} strokeWidth={2} /> : null))}
    </svg>
  );
}

createRoot(document.getElementById("root")!).render(<><Diagram /><Detour /><Leads /></>);
