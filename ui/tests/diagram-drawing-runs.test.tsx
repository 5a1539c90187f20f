// A drag frame's drawing: the canvas visits only the runs of wires and nodes that hold a changed
// item, and what it draws is what a fresh canvas draws of the same layout.
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DiagramCanvas } from "../src/diagram/DiagramCanvas.tsx";
import { emptyLayout, type DiagramLayout, type LayoutModel, type WireEntry } from "../src/diagram/layout.ts";
import type { Edge, Graphic, ViewNode } from "../src/records/snapshot.ts";
import { render, rerender, unmount } from "./support/react-root.ts";

// Every element the page creates passes through the JSX runtime: the props of a wire's or a node's
// element tell which items the drawing visited in a render.
const { seen, noting } = vi.hoisted(() => {
  const seen = { on: false, wires: [] as string[], nodes: [] as string[], dots: [] as string[] };
  const noting = (make: (...args: never[]) => unknown) =>
    (type: unknown, props: { wire?: { edge: { id: string } }; node?: { id: string }; context?: unknown; net?: string; fill?: string }, ...rest: unknown[]) => {
      if (seen.on && props?.net !== undefined && props.fill !== undefined && "lit" in props) seen.dots.push(props.net);
      if (seen.on && props?.context !== undefined) {
        if (props.wire) seen.wires.push(props.wire.edge.id);
        else if (props.node && "signature" in props) seen.nodes.push(props.node.id);
      }
      return (make as (...a: unknown[]) => unknown)(type, props, ...rest);
    };
  return { seen, noting };
});
vi.mock("react/jsx-runtime", async (original) => {
  const m = await original<typeof import("react/jsx-runtime")>();
  return { ...m, jsx: noting(m.jsx as never), jsxs: noting(m.jsxs as never) };
});
vi.mock("react/jsx-dev-runtime", async (original) => {
  const m = await original<typeof import("react/jsx-dev-runtime")>();
  return { ...m, jsxDEV: noting(m.jsxDEV as never) };
});

// Layouts a test shows as a gesture's preview.
const { previews } = vi.hoisted(() => ({ previews: new WeakSet<object>() }));
vi.mock("../src/diagram/layout.ts", async (original) => {
  const m = await original<typeof import("../src/diagram/layout.ts")>();
  return { ...m, isPreviewLayout: (layout: object) => previews.has(layout) };
});

afterEach(() => {
  seen.on = false;
});

const span = { start: 0, end: 1 };
const node = (id: string): ViewNode =>
  ({ id, kind: "input", label: id, display_name: id, span, metadata_id: null, instance: null, operation: null, presentation: null }) as ViewNode;
const edge = (id: string, from: string, to: string): Edge =>
  ({ id, from, to, label: id, display_label: id, from_port: null, to_port: null, span, edit_span: null, valid: true, presentation: null }) as Edge;
const graphic: Graphic = { id: "module:1", kind: "structure", title: "top", span, complete: true, nodes: [], edges: [] };

/** A wide view: ports in a column, each wired to the next with a dot on its net, every record written afresh per layout. */
function drawn(count: number, at: (i: number) => number, omit = -1): DiagramLayout {
  const nodes: ViewNode[] = [], routes: WireEntry[] = [];
  const ports = new Map<string, { x: number; y: number }>();
  const junctions: { x: number; y: number; net: string; routes: string[] }[] = [];
  for (let i = 0; i < count; i++) {
    if (i === omit) continue;
    nodes.push(node(`input:p${i}`));
    ports.set(`input:p${i}`, { x: 0, y: at(i) });
    if (i + 1 < count) {
      const from = { x: 0, y: at(i) }, to = { x: 200, y: at(i + 1) };
      routes.push({
        edge: edge(`e${i}`, `input:p${i}`, `input:p${i + 1}`), from, to, fromOwner: `input:p${i}`, fromPort: null, terminal: null,
        node: `input:p${i + 1}`, route: null, geometry: { from, to, obstacles: [] }, path: `M0 ${from.y} H100 V${to.y} H200`, editable: false,
        netOwner: null, local: false, net: `n${i}`,
      });
      junctions.push({ x: 100, y: at(i), net: `n${i}`, routes: [`e${i}`] });
    }
  }
  return { ...emptyLayout(), nodes, ports, routes, allRoutes: routes, nets: { junctions, gaps: new Map() } };
}

const fixed = (layout: DiagramLayout) => ({ layout: () => layout, failure: null }) as unknown as LayoutModel;
const drawing = (page: HTMLElement) => page.querySelector("svg.diagram-drawing")!;
/** The drawing's markup but for the canvas's own instance number. */
const markup = (page: HTMLElement) => drawing(page).outerHTML.replace(/ data-drawing="\d+"/, "");
/** Where two markups first differ, with a little context; null when equal. */
const difference = (a: string, b: string) => {
  if (a === b) return null;
  let i = 0;
  while (a[i] === b[i]) i++;
  return [a.slice(Math.max(0, i - 80), i + 80), b.slice(Math.max(0, i - 80), i + 80)];
};

describe("DiagramCanvas drag frames", () => {
  const count = 400;
  const still = (i: number) => 40 * i;

  it("visits only the runs holding changed items, and draws what a fresh canvas draws", () => {
    const page = render(<DiagramCanvas graphic={graphic} model={fixed(drawn(count, still))} />);
    const before = [...drawing(page).querySelectorAll(".graph-node, .graph-edge, [data-net-junction]")];
    // One port moved: the port and its two wires change, nothing else.
    const moved = 250;
    const frame = drawn(count, (i) => (i === moved ? still(i) + 17 : still(i)));
    seen.on = true;
    rerender(<DiagramCanvas graphic={graphic} model={fixed(frame)} />);
    seen.on = false;
    expect(seen.wires).toEqual(expect.arrayContaining([`e${moved - 1}`, `e${moved}`]));
    expect(seen.nodes).toContain(`input:p${moved}`);
    // The runs holding them, not the list: a small share of its items.
    expect(seen.wires.length + seen.nodes.length).toBeLessThan((2 * count) / 4);
    expect(seen.dots).toContain(`n${moved}`);
    expect(seen.dots.length).toBeLessThan(count / 4);
    // Every element stays; only the moved dot may be drawn anew, as its key is its place.
    const after = [...drawing(page).querySelectorAll(".graph-node, .graph-edge, [data-net-junction]")];
    expect(after.length).toBe(before.length);
    expect(after.filter((e, i) => e !== before[i]).map((e) => e.getAttribute("data-net-junction") ?? "object")).toEqual(
      after.some((e) => e.getAttribute("data-net-junction") === `n${moved}` && !before.includes(e)) ? [`n${moved}`] : [],
    );
    const html = markup(page);
    unmount();
    expect(difference(markup(render(<DiagramCanvas graphic={graphic} model={fixed(frame)} />)), html)).toBeNull();
  });

  it.each([
    ["the first port gone", drawn(count, still, 0)],
    ["a middle port gone", drawn(count, still, 120)],
    ["the last port gone", drawn(count, still, count - 1)],
    ["one port more", drawn(count + 1, still)],
  ] as const)("keeps the other items' elements and draws in order with %s", (_what, layout) => {
    const byId = (root: Element) => new Map([...root.querySelectorAll("[data-node-id], [data-signal-edge]")].map((e) => [e.getAttribute("data-node-id") ?? e.getAttribute("data-signal-edge"), e]));
    const page = render(<DiagramCanvas graphic={graphic} model={fixed(drawn(count, still))} />);
    const kept = byId(drawing(page));
    rerender(<DiagramCanvas graphic={graphic} model={fixed(layout)} />);
    // Items of the runs where the list changed may be drawn anew, no others.
    const replaced = [...byId(drawing(page))].filter(([id, e]) => kept.has(id) && kept.get(id) !== e);
    expect(replaced.length).toBeLessThan(count / 4);
    const html = markup(page);
    unmount();
    expect(difference(markup(render(<DiagramCanvas graphic={graphic} model={fixed(layout)} />)), html)).toBeNull();
  });
  it("draws no wire or node again when analysis falls behind the text and catches up, yet leaves them out of Tab while behind", () => {
    const layout = drawn(40, still);
    const onSelect = vi.fn();
    const shown = (stale: boolean) => <DiagramCanvas graphic={graphic} model={fixed(layout)} stale={stale} onSelect={onSelect} />;
    const page = render(shown(false));
    const objects = () => [...drawing(page).querySelectorAll(".graph-node, .graph-edge")];
    const before = objects();
    const order = () => [...new Set(before.map((e) => e.getAttribute("tabindex")))];
    expect(order()).toEqual(["0"]);
    for (const [stale, tab] of [[true, "-1"], [false, "0"], [true, "-1"]] as const) {
      for (const list of [seen.wires, seen.nodes, seen.dots]) list.length = 0;
      seen.on = true;
      rerender(shown(stale));
      seen.on = false;
      expect([...seen.wires, ...seen.nodes]).toEqual([]);
      expect(order()).toEqual([tab]);
      expect(objects().every((e, i) => e === before[i])).toBe(true);
    }
    rerender(shown(false));
    const html = markup(page);
    unmount();
    expect(difference(markup(render(shown(false))), html)).toBeNull();
  });
});

describe("DiagramCanvas preview frames", () => {
  const count = 60;
  const still = (i: number) => 40 * i;
  const moved = 30;
  const shifted = (by: number) => (i: number) => (i === moved ? still(i) + by : still(i));
  /** Routed paths, and the moved port's two wires cross others, so each line has a gap. */
  const crossed = (layout: DiagramLayout, bend = 100): DiagramLayout => {
    const routes = layout.routes.map((w) => ({ ...w, path: `M${w.from.x},${w.from.y} L${bend},${w.from.y} L${bend},${w.to.y} L${w.to.x},${w.to.y}` }));
    const gaps = new Map([`e${moved - 1}`, `e${moved}`].map((id) => [id, [{ x: 100, y: still(moved) - 5 }]]));
    return { ...layout, routes, allRoutes: routes, nets: { ...layout.nets, gaps } };
  };
  const frame = (by: number, preview: boolean, bend = 100) => {
    const layout = crossed(drawn(count, shifted(by)), bend);
    if (preview) previews.add(layout);
    return layout;
  };
  const wire = (page: HTMLElement, id: string) => drawing(page).querySelector(`[data-signal-edge="${id}"]`)!;
  const attributes = (page: HTMLElement, id: string) => {
    const g = wire(page, id);
    const read = (selector: string, ...names: string[]) => names.map((n) => g.querySelector(selector)!.getAttribute(n));
    return {
      line: g.querySelector(".signal-line")!.getAttribute("d"), hit: g.querySelector(".signal-hit")!.getAttribute("d"),
      start: read(".signal-start", "cx", "cy"), end: read(".signal-end", "x", "y"),
    };
  };

  it.each([
    ["back where it started", 0, 100],
    ["back where it started, routed anew", 0, 120],
    ["where the last preview showed it", 23, 100],
    ["elsewhere", 60, 100],
  ] as const)("draws a moved port's wires outside React while previewing, and settles them %s", (_where, by, bend) => {
    const page = render(<DiagramCanvas graphic={graphic} model={fixed(frame(0, false))} />);
    const id = `e${moved - 1}`;
    const before = attributes(page, id);
    const elements = [...drawing(page).querySelectorAll(".graph-node, .graph-edge")];
    for (const step of [17, 23]) {
      for (const list of [seen.wires, seen.nodes, seen.dots]) list.length = 0;
      seen.on = true;
      rerender(<DiagramCanvas graphic={graphic} model={fixed(frame(step, true))} />);
      seen.on = false;
      // The port is drawn again, its wires are only written.
      expect(seen.nodes).toContain(`input:p${moved}`);
      expect(seen.wires).toEqual([]);
      const now = attributes(page, id);
      const entry = frame(step, false).routes.find((w) => w.edge.id === id)!;
      // The line follows the new path, broken 4 either side of its crossing at (100, 1195).
      const y = still(moved) + step;
      expect(entry.path).toBe(`M0,1160 L100,1160 L100,${y} L200,${y}`);
      expect(now.line).toBe(`M0,1160 L100,1160 L100,1191 M100,1199 L100,${y} L200,${y}`);
      expect(now.end).toEqual([String(200 - 2), String(still(moved) + step - 2)]);
      expect(now.start).toEqual(before.start);
      // The invisible hit path waits.
      expect(now.hit).toBe(before.hit);
    }
    const settled = frame(by, false, bend);
    rerender(<DiagramCanvas graphic={graphic} model={fixed(settled)} />);
    const after = [...drawing(page).querySelectorAll(".graph-node, .graph-edge")];
    expect(after.every((e, i) => e === elements[i])).toBe(true);
    const html = markup(page);
    unmount();
    expect(difference(markup(render(<DiagramCanvas graphic={graphic} model={fixed(settled)} />)), html)).toBeNull();
  });
});

describe("DiagramCanvas junction dots", () => {
  const withDots = (list: readonly (readonly [number, number, string])[]): DiagramLayout => ({
    ...drawn(3, (i) => 40 * i), nets: { junctions: list.map(([x, y, net]) => ({ x, y, net, routes: [] })), gaps: new Map() },
  });
  const dots = (page: HTMLElement) => [...drawing(page).querySelectorAll("[data-net-junction]")];
  const text = (e: Element) => `${e.getAttribute("cx")},${e.getAttribute("cy")} ${e.getAttribute("data-net-junction")}`;

  // A dot keeps its element by its place; a second dot at a place taken is told apart by its index.
  it.each([
    ["a second dot at a place taken", [[10, 0, "a"], [20, 0, "b"]], [[10, 0, "a"], [10, 0, "c"], [20, 0, "b"]]],
    ["three at one place, the first gone", [[10, 0, "a"], [10, 0, "b"], [10, 0, "c"], [30, 5, "d"]], [[10, 0, "b"], [10, 0, "c"], [30, 5, "d"]]],
    ["dots out of place order", [[10, 0, "a"], [20, 0, "b"]], [[20, 0, "b"], [10, 0, "a"], [10, 0, "c"], [20, 0, "d"]]],
  ] as const)("draws each dot once and in order with %s, the others keeping their elements", (_what, from, to) => {
    // Two dots under one key would leave React to guess which element is whose.
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const page = render(<DiagramCanvas graphic={graphic} model={fixed(withDots(from))} />);
    const before = dots(page);
    rerender(<DiagramCanvas graphic={graphic} model={fixed(withDots(to))} />);
    const after = dots(page);
    expect(after.map(text)).toEqual(to.map(([x, y, net]) => `${x},${y} ${net}`));
    // The last dot, alone at its place in both lists, stays where it was drawn.
    const last = from[from.length - 1]!;
    if (to.filter(([x, y]) => x === last[0] && y === last[1]).length === 1) {
      expect(after.find((e) => text(e).startsWith(`${last[0]},${last[1]} `))).toBe(before[before.length - 1]);
    }
    const html = markup(page);
    unmount();
    expect(difference(markup(render(<DiagramCanvas graphic={graphic} model={fixed(withDots(to))} />)), html)).toBeNull();
    expect(errors.mock.calls.map((c) => String(c[0]))).toEqual([]);
    errors.mockRestore();
  });

  // A drag moves some nets' dots at each frame, mostly along rows and columns; dots come and go, land on
  // places taken or once taken, and share them. Each frame draws what a fresh canvas draws, with one
  // key per dot, and most dots moved keep their elements.
  it("keeps the elements of moved dots through a chain of drag frames", () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    let seed = 777;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const pick = (n: number) => Math.floor(random() * n);
    const order = (list: [number, number, string][]) => list.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
    const spot = (): [number, number, string] => [10 * pick(6), 10 * pick(6), `n${pick(3)}`];
    let list = order(Array.from({ length: 30 }, spot));
    const page = render(<DiagramCanvas graphic={graphic} model={fixed(withDots(list))} />);
    let kept = 0, total = 0;
    for (let step = 0; step < 120; step++) {
      let next: [number, number, string][] = list.map((d) => {
        if (random() > 0.2) return d;
        const by = 10 * (pick(5) - 2), side = pick(5);
        return side < 2 ? [d[0] + by, d[1], d[2]] : side < 4 ? [d[0], d[1] + by, d[2]] : [d[0] + by, d[1] + 10, d[2]];
      });
      next = next.filter(() => random() > 0.05);
      while (random() < 0.3) next.push(spot());
      // The dots moved or come: new arrays.
      const still = new Set(list);
      const movedTo = next.filter((d) => !still.has(d));
      order(next);
      const before = new Map(dots(page).map((e) => [text(e), e]));
      rerender(<DiagramCanvas graphic={graphic} model={fixed(withDots(next))} />);
      const after = dots(page);
      expect(after.map(text), `step ${step}`).toEqual(next.map(([x, y, net]) => `${x},${y} ${net}`));
      total += movedTo.length;
      kept += movedTo.filter((d) => after.some((e) => text(e) === `${d[0]},${d[1]} ${d[2]}` && [...before.values()].includes(e))).length;
      list = next;
    }
    // Most dots moved along a line take over their net's element.
    expect(kept, `of ${total}`).toBeGreaterThan(total / 2);
    const html = markup(page);
    unmount();
    expect(difference(markup(render(<DiagramCanvas graphic={graphic} model={fixed(withDots(list))} />)), html)).toBeNull();
    expect(errors.mock.calls.map((c) => String(c[0]))).toEqual([]);
    errors.mockRestore();
  });

  it("lights the dots of a hovered wire's net and puts them out on leaving", () => {
    const page = render(<DiagramCanvas graphic={graphic} model={fixed(withDots([[100, 0, "n0"], [100, 40, "n1"]]))} />);
    const wire = drawing(page).querySelector<SVGGElement>('.graph-edge[data-signal-edge="e0"]')!;
    const lit = () => dots(page).filter((e) => e.classList.contains("net-highlight")).map(text);
    act(() => wire.dispatchEvent(new PointerEvent("pointerover", { bubbles: true })));
    expect(lit()).toEqual([`100,0 ${wire.getAttribute("data-net-key")}`]);
    act(() => wire.dispatchEvent(new PointerEvent("pointerout", { bubbles: true })));
    expect(lit()).toEqual([]);
  });
});
