// A test page, never shipped: one structure view as the engine derives it, its blocks placed in
// layered columns, its terminals in columns beside them, every wire routed, with the junction dots
// and crossing gaps of the nets. The view arrives through `showView`.
import { createRoot } from "react-dom/client";
import { viewGraph, GRID, type GraphEnd } from "../../bench/router-graph.ts";
import { findJunctions } from "../../src/diagram/nets.ts";
import { placeBlocks, type PlacementBlock } from "../../src/diagram/placement.ts";
import type { Endpoint, Obstacle } from "../../src/diagram/router.ts";
import { routeAllWires, type WireRequest } from "../../src/diagram/wires.ts";
import type { Graphic } from "../../src/records/snapshot.ts";

const INK = "#dce4f3";
const WIRE = "#4fc3f7";
const BLOCK = "#1d2738";
const PIN_STEP = 24;
const TERMINAL = { width: 64, height: 16 };

function layout(view: Graphic) {
  const graph = viewGraph(view);
  const sizes = new Map<string, PlacementBlock>(graph.blocks.map((b) => [b.id, { x: 0, y: 0, width: b.width, height: b.height, inputs: b.inputs, outputs: b.outputs }]));
  const centres = placeBlocks(view.nodes, view.edges, sizes, GRID);
  const boxes = new Map<string, Obstacle>();
  for (const b of graph.blocks) {
    const at = centres.get(b.id);
    if (at) boxes.set(b.id, { x: at.x, y: at.y, width: b.width, height: b.height });
  }
  const pinPoint = (end: GraphEnd, out: boolean): Endpoint | null => {
    const box = boxes.get(end.node);
    const block = graph.blocks.find((b) => b.id === end.node);
    if (!box || !block || end.pin === null) return null;
    const index = (out ? block.outputs : block.inputs).indexOf(end.pin);
    const top = box.y - box.height / 2;
    return { x: box.x + (out ? box.width / 2 : -box.width / 2), y: top + 40 + PIN_STEP * index, dx: out ? 1 : -1, dy: 0, lead: 18 };
  };
  // Terminals beside all blocks, in the order of the pins they meet.
  const lefts = [...boxes.values()].map((b) => b.x - b.width / 2), rights = [...boxes.values()].map((b) => b.x + b.width / 2);
  const column = { input: Math.min(...lefts) - 192, output: Math.max(...rights) + 192 };
  const terminalY = new Map<string, number>();
  for (const side of ["input", "output"] as const) {
    const ids = [...graph.terminals].filter(([, s]) => s === side).map(([id]) => id);
    const level = (id: string) => {
      const wire = graph.wires.find((w) => (side === "input" ? w.from.node : w.to.node) === id);
      const other = wire && pinPoint(side === "input" ? wire.to : wire.from, side !== "input");
      return other?.y ?? 0;
    };
    let y = 48;
    for (const id of ids.sort((a, b) => level(a) - level(b))) {
      y = Math.max(y, Math.round(level(id) / GRID) * GRID);
      terminalY.set(id, y);
      boxes.set(id, { x: column[side], y, ...TERMINAL });
      y += 2 * GRID + 8;
    }
  }
  const endPoint = (end: GraphEnd, out: boolean): Endpoint | null => {
    if (end.pin !== null) return pinPoint(end, out);
    const box = boxes.get(end.node);
    if (!box) return null;
    return { x: box.x + (out ? TERMINAL.width / 2 : -TERMINAL.width / 2), y: box.y, dx: out ? 1 : -1, dy: 0, lead: 24 };
  };
  const blockIds = new Set(graph.blocks.map((b) => b.id));
  const obstacles = [...boxes.values()];
  const wires: WireRequest[] = [];
  graph.wires.forEach((w, lane) => {
    const from = endPoint(w.from, true), to = endPoint(w.to, false);
    if (!from || !to) return;
    const others = obstacles.filter((o) => o !== boxes.get(w.from.node) || blockIds.has(w.from.node)).filter((o) => o !== boxes.get(w.to.node) || blockIds.has(w.to.node));
    wires.push({
      id: w.id, waypoints: [],
      geometry: {
        from, to, obstacles: others, grid: GRID, net: w.net, lane,
        fromBlock: blockIds.has(w.from.node) ? boxes.get(w.from.node)! : null,
        toBlock: blockIds.has(w.to.node) ? boxes.get(w.to.node)! : null,
      },
    });
  });
  const routed = routeAllWires(wires, null, []);
  const meetings = findJunctions(wires.map((w) => ({ id: w.id, path: routed.paths.get(w.id) ?? null, net: w.geometry.net!, resolved: true })));
  return { graph, boxes, wires, routed, meetings, pinPoint };
}

function Structure({ view }: { view: Graphic }) {
  const { graph, boxes, wires, routed, meetings, pinPoint } = layout(view);
  const all = [...boxes.values()];
  // Room for the terminals' names on both sides.
  const left = Math.min(...all.map((b) => b.x - b.width / 2)) - 120;
  const width = Math.max(...all.map((b) => b.x + b.width / 2)) + 120 - left;
  const height = Math.max(...all.map((b) => b.y + b.height / 2)) + 64;
  const label = new Map(view.nodes.map((n) => [n.id, n]));
  const unrouted = wires.filter((w) => !routed.paths.get(w.id)).length;
  return (
    <svg id="structure" width={width} height={height} viewBox={`${left} 0 ${width} ${height}`} style={{ display: "block", fontFamily: "sans-serif" }}
      data-unrouted={unrouted} data-wires={wires.length} data-junctions={meetings.junctions.length} data-gaps={[...meetings.gaps.values()].flat().length}>
      <defs>
        {wires.map((w, i) => {
          const gaps = meetings.gaps.get(w.id);
          return gaps ? (
            <mask key={w.id} id={`crossing-${i}`} maskUnits="userSpaceOnUse" x={left} y={0} width={width} height={height}>
              <rect x={left} y={0} width={width} height={height} fill="white" />
              {gaps.map((g, k) => <circle key={k} cx={g.x} cy={g.y} r={5} fill="black" />)}
            </mask>
          ) : null;
        })}
      </defs>
      {graph.blocks.map((b) => {
        const box = boxes.get(b.id);
        if (!box) return null;
        const node = label.get(b.id)!;
        const left = box.x - box.width / 2, top = box.y - box.height / 2;
        return (
          <g key={b.id} className="block" data-kind={node.kind}>
            <rect x={left} y={top} width={box.width} height={box.height} rx={4} fill={BLOCK} stroke={INK} strokeWidth={1.5} />
            <text x={box.x} y={top + 20} fill={INK} fontSize={13} fontWeight="bold" textAnchor="middle">{node.display_name || node.label}</text>
            {b.inputs.map((p) => <text key={`i${p}`} x={left + 8} y={pinPoint({ node: b.id, pin: p }, false)!.y + 4} fill={INK} fontSize={11}>{p}</text>)}
            {b.outputs.map((p) => <text key={`o${p}`} x={left + box.width - 8} y={pinPoint({ node: b.id, pin: p }, true)!.y + 4} fill={INK} fontSize={11} textAnchor="end">{p}</text>)}
          </g>
        );
      })}
      {[...graph.terminals].map(([id, side]) => {
        const box = boxes.get(id);
        if (!box) return null;
        return (
          <g key={id} className="terminal" data-side={side}>
            <rect x={box.x - box.width / 2} y={box.y - box.height / 2} width={box.width} height={box.height} rx={8} fill="none" stroke={INK} />
            <text x={side === "input" ? box.x - box.width / 2 - 6 : box.x + box.width / 2 + 6} y={box.y + 4} fill={INK} fontSize={11} textAnchor={side === "input" ? "end" : "start"}>
              {label.get(id)?.label}
            </text>
          </g>
        );
      })}
      {wires.map((w, i) => {
        const path = routed.paths.get(w.id);
        return path ? <path key={w.id} className="wire" d={path} fill="none" stroke={WIRE} strokeWidth={1.5} mask={meetings.gaps.has(w.id) ? `url(#crossing-${i})` : undefined} /> : null;
      })}
      {meetings.junctions.map((j) => <circle key={`${j.x},${j.y},${j.net}`} className="junction" cx={j.x} cy={j.y} r={3.5} fill={WIRE} />)}
    </svg>
  );
}

const root = createRoot(document.getElementById("root")!);
(globalThis as unknown as { showView(view: Graphic): void }).showView = (view) => root.render(<Structure view={view} />);
