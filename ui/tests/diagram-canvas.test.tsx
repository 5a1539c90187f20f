// The canvas draws what the layout model gives: marker ids, bundle markers by direction, hidden
// objects, contact hit circles, failures in its alert, and the engine's own views.
import { act, useLayoutEffect } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { DiagramCanvas } from "../src/diagram/DiagramCanvas.tsx";
import { ScaleStore } from "../src/diagram/drawing-scale.tsx";
import { emptyLayout, type DiagramLayout, LayoutModel, type WireEntry } from "../src/diagram/layout.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { Edge, Graphic, ViewNode } from "../src/records/snapshot.ts";
import { basicExamples } from "../src/workspace/examples.ts";
import type { SlicedRouting } from "../src/diagram/wires.ts";
import { generatedWires } from "./router-support.ts";
import { derived } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";
import { render, rerender, unmount } from "./support/react-root.ts";

/** A layout model that answers one fixed layout (or one failure). */
function fixed(layout: DiagramLayout, failure: string | null = null): LayoutModel {
  return { layout: () => layout, failure } as unknown as LayoutModel;
}

const span = { start: 0, end: 1 };
const node = (id: string, kind: string, extra: Partial<ViewNode> = {}): ViewNode =>
  ({ id, kind, label: id, display_name: id, span, metadata_id: null, instance: null, operation: null, presentation: null, ...extra }) as ViewNode;
const edge = (id: string, from: string, to: string): Edge =>
  ({ id, from, to, label: id, display_label: id, from_port: null, to_port: null, span, edit_span: null, valid: true, presentation: null }) as Edge;
const view = (id: string, nodes: ViewNode[] = []): Graphic => ({ id, kind: "structure", title: "top", span, complete: true, nodes, edges: [] });

function bundleWire(id: string, direction: "forward" | "reverse" | "both"): WireEntry {
  return {
    edge: edge(id, "a", "b"), from: { x: 0, y: 0 }, to: { x: 80, y: 0 }, fromOwner: "a", fromPort: null, terminal: null, node: "b",
    route: null, geometry: { from: { x: 0, y: 0 }, to: { x: 80, y: 0 }, obstacles: [] }, path: "M0 0 H80", editable: false,
    netOwner: null, local: false, net: `["bundle","${id}"]`,
    connection: { id, bundle: { id, name: id } as never, from: "a", to: "b", fromPin: "p", toPin: "q", direction, members: [] },
  };
}

describe("DiagramCanvas drawing", () => {
  it("gives a view id with colons marker ids without them, and the paths reference them", () => {
    const wires = [bundleWire("w", "both")];
    const layout = { ...emptyLayout(), bundleRoutes: wires, allRoutes: wires };
    const page = render(<DiagramCanvas graphic={view("module:3:block:b1")} model={fixed(layout)} />);
    const markers = [...page.querySelectorAll("marker")].map((m) => m.id);
    expect(markers).toEqual(["arrow-module-3-block-b1", "arrow-module-3-block-b1-bundle"]);
    const line = page.querySelector(".signal-line.bundle-line")!;
    expect(line.getAttribute("marker-end")).toBe("url(#arrow-module-3-block-b1-bundle)");
    expect(page.querySelector("pattern#grid-arrow-module-3-block-b1")).not.toBeNull();
  });

  it.each([
    ["both", true, true],
    ["forward", false, true],
    ["reverse", true, false],
  ] as const)("draws a bundle wire %s with a start marker %s and an end marker %s", (direction, start, end) => {
    const wires = [bundleWire("w", direction)];
    const layout = { ...emptyLayout(), bundleRoutes: wires, allRoutes: wires };
    const page = render(<DiagramCanvas graphic={view("v")} model={fixed(layout)} />);
    const group = page.querySelector(".graph-edge.bundle-edge")!;
    expect(group.getAttribute("data-direction")).toBe(direction);
    const line = group.querySelector(".signal-line")!;
    expect(line.hasAttribute("marker-start")).toBe(start);
    expect(line.hasAttribute("marker-end")).toBe(end);
  });

  it("draws a wire without a path with its marks and the '!' sign, and counts it in the warning", () => {
    const wire = { ...bundleWire("w", "both"), connection: undefined, path: null, net: "n" } as WireEntry;
    const layout = { ...emptyLayout(), routes: [wire], allRoutes: [wire], unrouted: 1 };
    const page = render(<DiagramCanvas graphic={view("v")} model={fixed(layout)} />);
    const sign = page.querySelector(".signal-route-unavailable")!;
    expect([sign.textContent, sign.getAttribute("x"), sign.getAttribute("y")]).toEqual(["!", "64", "-10"]);
    expect(page.querySelector(".signal-start")).not.toBeNull();
    expect(page.querySelector(".diagram-routing-warning")!.textContent).toBe(
      "1 connections could not be routed. Separate overlapping blocks or move their ports.",
    );
  });

  it("breaks a wire's line at its crossing gaps, with no mask, and keeps its hit path whole", () => {
    const wire = { ...bundleWire("w", "both"), connection: undefined, path: "M0,0 L80,0 L80,40", net: "n" } as WireEntry;
    const gaps = new Map([["w", [{ x: 30, y: 0 }, { x: 80, y: 20 }]]]);
    const layout = { ...emptyLayout(), routes: [wire], allRoutes: [wire], nets: { junctions: [], gaps }, extents: [{ x: 0, y: 0, width: 100, height: 100 }] };
    const page = render(<DiagramCanvas graphic={view("v")} model={fixed(layout)} />);
    const line = page.querySelector(".signal-line")!;
    // Both gaps 4 either side of the crossing (the clearance floor).
    expect(line.getAttribute("d")).toBe("M0,0 L26,0 M34,0 L80,0 L80,16 M80,24 L80,40");
    expect(page.querySelector(".signal-hit")!.getAttribute("d")).toBe("M0,0 L80,0 L80,40");
    expect([page.querySelector("mask"), line.getAttribute("mask")]).toEqual([null, null]);
  });

  it.each([
    ["a bundle's end marker stays at its end", "bundle", [80], "M0,0 L76,0 M79.99,0 L80,0"],
    ["a bundle's start marker stays at its start", "bundle", [0], "M0,0 L0.01,0 M4,0 L80,0"],
    ["a signal without markers is only shortened", "signal", [80], "M0,0 L76,0"],
    ["an unresolved signal's dashes run on past a gap", "unresolved", [11], "M0,0 L7,0 M15,0 L18,0 M21,0 L80,0"],
    ["a dashed route's dashes run on past a gap", "dashed", [11], "M0,0 L7,0 M15,0 L21,0 M26,0 L80,0"],
  ] as const)("keeps a broken line's look: %s", (_what, kind, xs, expected) => {
    const base = bundleWire("w", "both");
    const wire = {
      ...base, path: "M0,0 L80,0",
      ...(kind === "bundle" ? {} : { connection: undefined, net: "n" }),
      ...(kind === "unresolved" ? { edge: { ...base.edge, valid: false } } : {}),
      ...(kind === "dashed" ? { route: { stroke_style: "dashed" } as never } : {}),
    } as WireEntry;
    const gaps = new Map([["w", xs.map((x) => ({ x, y: 0 }))]]);
    const layout = { ...emptyLayout(), routes: kind === "bundle" ? [] : [wire], bundleRoutes: kind === "bundle" ? [wire] : [], allRoutes: [wire], nets: { junctions: [], gaps } };
    const page = render(<DiagramCanvas graphic={view("v")} model={fixed(layout)} />);
    const line = page.querySelector<SVGPathElement>(".signal-line")!;
    expect(line.getAttribute("d")).toBe(expected);
    expect(line.style.strokeDasharray).toBe(kind === "dashed" ? "8 5" : "");
    expect(page.querySelector(".signal-hit")!.getAttribute("d")).toBe("M0,0 L80,0");
  });

  /** The stretches of x a horizontal line at y = 0 draws, read from its path text. */
  const drawnSpans = (d: string) =>
    d.split("M").filter((s) => s.trim() !== "").map((s) => s.trim().split(/\s+L/).map((p) => Number(p.split(",")[0])));
  /** What a line along x = 0 .. end draws with a gap of radius 4 at each x. */
  const expectedSpans = (end: number, xs: readonly number[]) => {
    const spans: number[][] = [];
    let from = 0;
    for (const x of [...xs].sort((a, b) => a - b)) {
      if (x - 4 > from) spans.push([from, x - 4]);
      from = Math.max(from, x + 4);
    }
    if (end > from) spans.push([from, end]);
    return spans;
  };

  it("sets a large view's first routing going from the render without routing any of it there", () => {
    const { wires } = generatedWires(1, 12, 10);
    expect(wires.length).toBeGreaterThanOrEqual(128);
    const clock = vi.spyOn(performance, "now");
    const asked: { routing: SlicedRouting; answer: unknown; clockReads: number }[] = [];
    const model = {
      failure: null,
      layout: (_input: unknown, state: { routing?: SlicedRouting }) => {
        if (state.routing) {
          const before = clock.mock.calls.length;
          const answer = state.routing.route(wires, null, []);
          asked.push({ routing: state.routing, answer, clockReads: clock.mock.calls.length - before });
        }
        return emptyLayout();
      },
    } as unknown as LayoutModel;
    render(<DiagramCanvas graphic={view("v")} model={model} />);
    try {
      expect(asked.length).toBeGreaterThan(0);
      // Not answered, and no slice ran in the render (a slice starts by reading the clock).
      expect(asked.map((a) => [a.answer, a.clockReads])).toEqual(asked.map(() => [null, 0]));
      expect(asked.at(-1)!.routing.pending).toBe(true);
    } finally {
      for (const a of asked) a.routing.stop();
      clock.mockRestore();
    }
  });

  it("draws a wire's line anew in the same element when a new layout moves, removes or adds its gaps", () => {
    const wire = { ...bundleWire("w", "both"), connection: undefined, path: "M0,0 L4000,0", net: "n" } as WireEntry;
    const along = Array.from({ length: 240 }, (_, i) => ({ x: 16 * (i + 1), y: 0 }));
    const drawn = (gaps: { x: number; y: number }[]) =>
      ({ ...emptyLayout(), routes: [wire], allRoutes: [wire], nets: { junctions: [], gaps: new Map([["w", gaps]]) } }) as DiagramLayout;
    const graphic = view("v");
    const spans = (page: HTMLElement) => drawnSpans(page.querySelector(".signal-line")!.getAttribute("d")!);
    const page = render(<DiagramCanvas graphic={graphic} model={fixed(drawn(along))} />);
    expect(spans(page)).toEqual(expectedSpans(4000, along.map((p) => p.x)));
    const line = page.querySelector(".signal-line")!;
    for (const [what, gaps] of [
      ["moved", along.map((p, i) => (i === 120 ? { x: p.x + 5, y: 0 } : p))],
      ["removed", along.filter((_, i) => i !== 60)],
      ["added", [...along.slice(0, 200), { x: 3208, y: 0 }, ...along.slice(200)]],
    ] as const) {
      rerender(<DiagramCanvas graphic={graphic} model={fixed(drawn([...gaps]))} />);
      expect(spans(page), what).toEqual(expectedSpans(4000, gaps.map((p) => p.x)));
      expect(page.querySelector(".signal-line"), what).toBe(line);
      rerender(<DiagramCanvas graphic={graphic} model={fixed(drawn(along))} />);
      expect(spans(page), what).toEqual(expectedSpans(4000, along.map((p) => p.x)));
    }
    // No gaps left: the line is the whole path again, and gaps coming back break it again.
    rerender(<DiagramCanvas graphic={graphic} model={fixed(drawn([]))} />);
    expect(line.getAttribute("d")).toBe("M0,0 L4000,0");
    rerender(<DiagramCanvas graphic={graphic} model={fixed(drawn(along))} />);
    expect(spans(page)).toEqual(expectedSpans(4000, along.map((p) => p.x)));
  });

  it("draws every gap where it is through many frames of gaps moving, coming and going", () => {
    const wire = { ...bundleWire("w", "both"), connection: undefined, path: "M0,0 L8000,0", net: "n" } as WireEntry;
    const drawn = (gaps: readonly { x: number; y: number }[]) =>
      ({ ...emptyLayout(), routes: [wire], allRoutes: [wire], nets: { junctions: [], gaps: new Map([["w", gaps]]) } }) as DiagramLayout;
    const graphic = view("v");
    let seed = 7;
    const random = (n: number) => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 8) % n;
    let gaps = Array.from({ length: 200 }, (_, i) => ({ x: 24 * (i + 1), y: 0 }));
    const page = render(<DiagramCanvas graphic={graphic} model={fixed(drawn(gaps))} />);
    for (let frame = 0; frame < 60; frame++) {
      const xs = new Set(gaps.map((p) => p.x));
      // A dragged block's wires shift a few gaps, and some come or go.
      for (let k = random(6); k >= 0; k--) {
        const x = gaps[random(gaps.length)]!.x;
        xs.delete(x);
        const kind = random(3);
        if (kind !== 1) xs.add(x + random(2) * 2 - 1 + (kind === 2 ? 11 : 0));
        if (kind === 2) xs.add(x);
      }
      gaps = [...xs].sort((a, b) => a - b).map((x) => ({ x, y: 0 }));
      rerender(<DiagramCanvas graphic={graphic} model={fixed(drawn(gaps))} />);
      expect(drawnSpans(page.querySelector(".signal-line")!.getAttribute("d")!), `frame ${frame}`).toEqual(expectedSpans(8000, [...xs]));
    }
  });

  it("keeps the other junction dots' elements when a dot comes before them", () => {
    const dot = (x: number) => ({ x, y: 40, net: "n", routes: ["a", "b", "c"] });
    const drawn = (junctions: ReturnType<typeof dot>[]) => ({ ...emptyLayout(), nets: { junctions, gaps: new Map() } });
    const graphic = view("v");
    const page = render(<DiagramCanvas graphic={graphic} model={fixed(drawn([dot(40), dot(80)]))} />);
    const before = [...page.querySelectorAll("circle[data-net-junction]")];
    const three = drawn([dot(8), dot(40), dot(80)]);
    rerender(<DiagramCanvas graphic={graphic} model={fixed(three)} />);
    const after = [...page.querySelectorAll("circle[data-net-junction]")];
    expect(after.map((c) => c.getAttribute("cx"))).toEqual(["8", "40", "80"]);
    expect(after.slice(1)).toEqual(before);
    expect(after[1]).toBe(before[0]);
    // The same dots in a new layout whose net's first wire now sets a colour take it.
    const coloured = { ...bundleWire("w", "both"), connection: undefined, net: "n", route: { stroke: "#ff8800" } } as WireEntry;
    rerender(<DiagramCanvas graphic={graphic} model={fixed({ ...three, routes: [coloured], allRoutes: [coloured] })} />);
    expect([...page.querySelectorAll("circle[data-net-junction]")].map((c) => c.getAttribute("fill"))).toEqual(["#ff8800", "#ff8800", "#ff8800"]);
    // Hundreds of dots, drawn in runs: one moved, one gone and one come, every dot drawn once in
    // order and every other dot keeping its element.
    const many = Array.from({ length: 400 }, (_, i) => dot(8 * (i + 1)));
    rerender(<DiagramCanvas graphic={graphic} model={fixed(drawn(many))} />);
    const kept = new Map([...page.querySelectorAll("circle[data-net-junction]")].map((c) => [c.getAttribute("cx"), c]));
    expect(kept.size).toBe(400);
    const changed = [...many.slice(0, 99), dot(796), ...many.slice(100, 250), ...many.slice(251), dot(3300)];
    rerender(<DiagramCanvas graphic={graphic} model={fixed(drawn(changed))} />);
    const now = [...page.querySelectorAll("circle[data-net-junction]")];
    expect(now.map((c) => Number(c.getAttribute("cx")))).toEqual(changed.map((d) => d.x));
    expect(now.filter((c) => kept.get(c.getAttribute("cx")) !== c).map((c) => c.getAttribute("cx"))).toEqual(["796", "3300"]);
  });

  it("leaves hidden nodes out with showHidden off and draws them faded with it on", () => {
    const hidden = node("input:a", "input", { presentation: { hidden: true } });
    const shown = node("input:b", "input");
    const layout = { ...emptyLayout(), nodes: [hidden, shown], ports: new Map([["input:a", { x: 0, y: 0 }], ["input:b", { x: 0, y: 40 }]]) };
    const graphic = view("v", [hidden, shown]);
    localStorage.removeItem("zuzuzoviz.preferences.v1");
    let page = render(<DiagramCanvas graphic={graphic} model={fixed(layout)} />);
    expect([...page.querySelectorAll(".graph-node")].map((n) => n.getAttribute("data-node-id"))).toEqual(["input:b"]);
    unmount();
    localStorage.setItem("zuzuzoviz.preferences.v1", JSON.stringify({ diagram: { showHidden: true } }));
    act(() => void window.dispatchEvent(new StorageEvent("storage", { key: "zuzuzoviz.preferences.v1" })));
    page = render(<DiagramCanvas graphic={graphic} model={fixed(layout)} />);
    const faded = page.querySelector('[data-node-id="input:a"]')!;
    expect(faded.getAttribute("opacity")).toBe("0.45");
    expect(page.querySelector('[data-node-id="input:b"]')!.getAttribute("opacity")).toBeNull();
    localStorage.removeItem("zuzuzoviz.preferences.v1");
    act(() => void window.dispatchEvent(new StorageEvent("storage", { key: "zuzuzoviz.preferences.v1" })));
  });

  it("gives two contacts 6 apart hit circles of radius 2.5", () => {
    const block = node("region:1", "region");
    const contact = (name: string, y: number) => ({ name, right: false, x: -48, y, dx: -1, dy: 0, rawX: -48, rawY: y });
    const layout = {
      ...emptyLayout(),
      nodes: [block],
      blocks: new Map([["region:1", { x: 0, y: 0, width: 96, height: 64, inputs: [], outputs: [], labels: {}, presentation: {}, operationGlyph: null, shapeKind: null }]]),
      contacts: new Map([["region:1", new Map([["false:a", contact("a", 0)], ["false:b", contact("b", 6)]])]]),
    } as unknown as DiagramLayout;
    const page = render(<DiagramCanvas graphic={view("v", [block])} model={fixed(layout)} />);
    const radii = [...page.querySelectorAll(".contact-hit")].map((c) => c.getAttribute("r"));
    expect(radii).toEqual(["2.5", "2.5"]);
  });

  it("tells its host each new layout's extents within the commit that draws it, so the browser draws it once at its bounds", () => {
    let told: readonly unknown[] | null = null;
    const seen: boolean[] = [];
    // The host's own layout effect runs after the canvas's, still before the browser draws.
    function Host({ layout }: { layout: DiagramLayout }) {
      useLayoutEffect(() => void seen.push(told === layout.extents));
      return <DiagramCanvas graphic={view("v")} model={fixed(layout)} onExtents={(extents) => void (told = extents)} />;
    }
    const small = { ...emptyLayout(), extents: [{ x: 0, y: 0, width: 100, height: 100 }] };
    const large = { ...emptyLayout(), extents: [{ x: 0, y: 0, width: 90_000, height: 40_000 }] };
    render(<Host layout={small} />);
    rerender(<Host layout={large} />);
    expect(seen).toEqual([true, true]);
  });

  it("shows a layout failure as the canvas sentence and draws nothing of that view", () => {
    const page = render(<DiagramCanvas graphic={view("v")} model={fixed(emptyLayout(), "A view needs nodes and edges.")} />);
    expect(page.querySelector('[role="alert"]')!.textContent).toBe("This diagram could not be drawn: A view needs nodes and edges.");
    expect(page.querySelector("svg")).toBeNull();
  });

  it("catches a view that the real layout cannot build", () => {
    const broken = { ...view("v"), nodes: null } as unknown as Graphic;
    const page = render(<DiagramCanvas graphic={broken} />);
    expect(page.querySelector('[role="alert"]')!.textContent).toBe("This diagram could not be drawn: A view needs nodes and edges.");
  });
});

describe("DiagramCanvas on the engine's views", () => {
  let client: EngineClient;
  beforeAll(async () => {
    client = await EngineClient.create(fetchEngine);
  });

  it("draws the counter example's counter block with its symbol, terminals and routed wires", () => {
    const example = basicExamples.find((e) => e.name === "counter.sv")!;
    const snapshot = derived(client, example.name, example.language, example.text);
    const structure = snapshot.views.find((v) => v.kind === "structure" && !v.block)!;
    const page = render(<DiagramCanvas graphic={structure} graphics={snapshot.views} counters={snapshot.counters} />);
    expect(page.querySelector(".block-name")!.textContent).toBe("Counter process");
    expect(page.querySelector(".diagram-counter-symbol")).not.toBeNull();
    expect(page.querySelectorAll(".graph-node.kind-input").length).toBeGreaterThanOrEqual(3);
    expect(page.querySelectorAll(".graph-edge .signal-line").length).toBeGreaterThan(0);
    expect(page.querySelector(".signal-route-unavailable")).toBeNull();
    expect(page.querySelector(".diagram-routing-warning")).toBeNull();
  });

  it("highlights the hovered wire's net on its wires, terminals and contacts, and clears it on leaving", () => {
    const example = basicExamples.find((e) => e.name === "counter.sv")!;
    const snapshot = derived(client, "hover.sv", "sv", example.text);
    const structure = snapshot.views.find((v) => v.kind === "structure" && !v.block)!;
    const page = render(<DiagramCanvas graphic={structure} graphics={snapshot.views} counters={snapshot.counters} />);
    const wire = page.querySelector<SVGGElement>('.graph-edge[data-signal="en"]')!;
    const key = wire.getAttribute("data-net-key")!;
    act(() => wire.dispatchEvent(new PointerEvent("pointerover", { bubbles: true })));
    const lit = [...page.querySelectorAll(".net-highlight")];
    expect(lit.every((e) => e.getAttribute("data-net-key") === key)).toBe(true);
    expect(lit.map((e) => e.classList.contains("graph-edge") ? "wire" : e.classList.contains("schematic-contact") ? "contact" : "terminal").sort()).toEqual(["contact", "terminal", "wire"]);
    act(() => wire.dispatchEvent(new PointerEvent("pointerout", { bubbles: true })));
    expect(page.querySelectorAll(".net-highlight").length).toBe(0);
  });

  it("reveals a clicked object's span and replaces no element when a keystroke shifts spans but keeps the geometry", () => {
    const example = basicExamples.find((e) => e.name === "counter.sv")!;
    const before = derived(client, "typing.sv", "sv", example.text);
    const view = before.views.find((v) => v.kind === "structure" && !v.block)!;
    const selected: unknown[] = [];
    const page = render(<DiagramCanvas graphic={view} graphics={before.views} counters={before.counters} onSelect={(s) => selected.push(s)} />);
    const block = page.querySelector<SVGGElement>(".graph-node.kind-region")!;
    act(() => block.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(selected).toEqual([view.nodes.find((n) => n.kind === "region")!.span]);

    const at = example.text.indexOf("  assign");
    const after = derived(client, "typing.sv", "sv", `${example.text.slice(0, at)}  // ready once the limit is reached\n${example.text.slice(at)}`);
    const next = after.views.find((v) => v.id === view.id)!;
    expect(next.span).not.toEqual(view.span);
    const changes: MutationRecord[] = [];
    const observer = new MutationObserver((records) => changes.push(...records));
    observer.observe(page.querySelector("svg")!, { childList: true, subtree: true });
    rerender(<DiagramCanvas graphic={next} graphics={after.views} counters={after.counters} onSelect={(s) => selected.push(s)} />);
    observer.disconnect();
    expect(changes.filter((c) => c.type === "childList")).toEqual([]);
    expect(page.querySelector(".graph-node.kind-region")).toBe(block);
  });

  it("moves a previewed block's element with its wires, writes nothing inside it, and redraws it for a new look", () => {
    const example = basicExamples.find((e) => e.name === "counter.sv")!;
    const snapshot = derived(client, "moving.sv", "sv", example.text);
    const structure = snapshot.views.find((v) => v.kind === "structure" && !v.block)!;
    const input = { view: structure, views: snapshot.views, counters: snapshot.counters };
    const model = new LayoutModel();
    const first = model.layout(input);
    const id = structure.nodes.find((n) => n.kind === "region")!.id;
    const at = first.blocks.get(id)!;
    const moved = model.layout({ ...input, nodePreview: { node: id, presentation: { x: at.x, y: at.y + 40 } } });
    const filled = model.layout({ ...input, nodePreview: { node: id, presentation: { x: at.x, y: at.y + 40, fill: "#204060" } } });
    const shown = { current: first };
    const canvas = () => <DiagramCanvas graphic={structure} graphics={snapshot.views} counters={snapshot.counters} model={{ layout: () => shown.current, failure: null } as unknown as LayoutModel} />;
    const page = render(canvas());
    const block = page.querySelector(`.graph-node[data-node-id="${id}"]`)!;
    const observe = (layout: DiagramLayout) => {
      const changes: MutationRecord[] = [];
      const observer = new MutationObserver((records) => changes.push(...records));
      observer.observe(page.querySelector("svg")!, { subtree: true, childList: true, attributes: true, characterData: true });
      shown.current = layout;
      rerender(canvas());
      changes.push(...observer.takeRecords());
      observer.disconnect();
      return changes;
    };
    const paths = new Map(first.allRoutes.map((w) => [w.edge.id, w.path]));
    const changes = observe(moved);
    expect(block.getAttribute("transform")).toBe(`translate(${at.x} ${at.y + 40})`);
    // Inside the block nothing is written again: its contacts stand in its own coordinates.
    expect(changes.filter((c) => c.target !== block && block.contains(c.target))).toEqual([]);
    const wires = new Set(changes.map((c) => (c.target instanceof Element ? c.target : c.target.parentElement)?.closest("[data-signal-edge]")?.getAttribute("data-signal-edge")).filter((e) => e != null));
    expect(wires.size).toBeGreaterThan(0);
    for (const w of moved.allRoutes) if (paths.get(w.edge.id) !== w.path) expect(wires.has(w.edge.id)).toBe(true);

    const recoloured = observe(filled);
    expect(recoloured.some((c) => c.target !== block && block.contains(c.target))).toBe(true);
    expect(page.querySelector(`.graph-node[data-node-id="${id}"]`)).toBe(block);
  });

  it("shows every wire where each preview frame puts it, also when a drag comes back to a place shown before it settled", () => {
    const example = basicExamples.find((e) => e.name === "counter.sv")!;
    const snapshot = derived(client, "frames.sv", "sv", example.text);
    const structure = snapshot.views.find((v) => v.kind === "structure" && !v.block)!;
    const input = { view: structure, views: snapshot.views, counters: snapshot.counters };
    const model = new LayoutModel();
    const quiet = model.layout(input);
    const id = structure.nodes.find((n) => n.kind === "region")!.id;
    const at = quiet.blocks.get(id)!;
    const to = (dx: number, dy: number) => model.layout({ ...input, nodePreview: { node: id, presentation: { x: at.x + dx, y: at.y + dy } } });
    const down = to(0, 40), across = to(80, 40), further = to(80, 120);
    const shown = { current: quiet };
    const canvas = () => <DiagramCanvas graphic={structure} graphics={snapshot.views} counters={snapshot.counters} model={{ layout: () => shown.current, failure: null } as unknown as LayoutModel} />;
    const page = render(canvas());
    // The frames of two drags: the second comes back to the first one's places after the drawing settled.
    const frames = [down, across, further, down, quiet, down, across, quiet];
    const moving = new Set<string>();
    for (let k = 1; k < frames.length; k++) {
      const before = new Map(frames[k - 1]!.allRoutes.map((w) => [w.edge.id, w.path]));
      for (const w of frames[k]!.allRoutes) if (before.get(w.edge.id) !== w.path) moving.add(w.edge.id);
    }
    expect(moving.size).toBeGreaterThan(0);
    frames.forEach((layout, k) => {
      shown.current = layout;
      rerender(canvas());
      for (const w of layout.allRoutes) {
        if (w.path === null) continue;
        const group = page.querySelector(`[data-signal-edge="${CSS.escape(w.edge.id)}"]`)!;
        const start = group.querySelector(":scope > .signal-start")!, end = group.querySelector(":scope > .signal-end")!;
        const drawn = [group.querySelector(":scope > .signal-line")!.getAttribute("d"), start.getAttribute("cx"), start.getAttribute("cy"), end.getAttribute("x"), end.getAttribute("y")];
        expect(drawn, `${w.edge.id} in frame ${k}`).toEqual([w.path, String(w.from.x), String(w.from.y), String(w.to.x - 2), String(w.to.y - 2)]);
        // Once settled, the hit path follows too.
        if (layout === quiet) expect(group.querySelector(":scope > .signal-hit")!.getAttribute("d")).toBe(w.path);
      }
    });
  });

  it("draws every block of a preview frame from that frame's records, where a frame kept the last one's and where it changed them", () => {
    const example = basicExamples.find((e) => e.name === "counter.sv")!;
    const snapshot = derived(client, "kept.sv", "sv", example.text);
    const structure = snapshot.views.find((v) => v.kind === "structure" && !v.block)!;
    const input = { view: structure, views: snapshot.views, counters: snapshot.counters };
    const model = new LayoutModel();
    const quiet = model.layout(input);
    const id = structure.nodes.find((n) => n.kind === "region")!.id;
    const at = quiet.blocks.get(id)!;
    // Each frame laid out after the last, and alone (by a model that has laid out nothing else): they must hold the same.
    const frame = (presentation: Record<string, unknown>) => {
      const preview = { ...input, nodePreview: { node: id, presentation: { x: at.x, y: at.y, ...presentation } } };
      const layout = model.layout(preview), alone = new LayoutModel().layout(preview);
      for (const field of ["blocks", "contacts", "names", "ports", "contactNets", "feedback", "recognised", "nodes"] as const) {
        expect(layout[field], `${field} of ${JSON.stringify(presentation)}`).toEqual(alone[field]);
      }
      return layout;
    };
    // A drag, then a resize (its contacts spread over the new height), the same size again, a
    // recolouring in place, and the drawing settled.
    const down = frame({ y: at.y + 40 }), further = frame({ y: at.y + 80 });
    const taller = frame({ y: at.y + 80, width: at.width + 64, height: at.height + 96 });
    const again = frame({ y: at.y + 80, width: at.width + 64, height: at.height + 96 });
    const coloured = frame({ y: at.y + 80, width: at.width + 64, height: at.height + 96, fill: "#204060" });
    // The frames that could take over the last one's records did; those that could not did not.
    expect(further.contacts.get(id)).toBe(down.contacts.get(id));
    expect(further.blocks.get(id)).not.toBe(down.blocks.get(id));
    expect(taller.contacts.get(id)).not.toBe(further.contacts.get(id));
    expect(again.blocks.get(id)).toBe(taller.blocks.get(id));
    expect(coloured.blocks.get(id)).not.toBe(again.blocks.get(id));
    expect(coloured.contacts.get(id)).toBe(again.contacts.get(id));
    // A terminal the layout left in place keeps its record; one the drag moved gets a new one.
    for (const [terminal, p] of further.ports) {
      const was = down.ports.get(terminal)!;
      expect(p === was, terminal).toBe(p.x === was.x && p.y === was.y);
    }
    const shown = { current: quiet };
    const canvas = () => <DiagramCanvas graphic={structure} graphics={snapshot.views} counters={snapshot.counters} model={{ layout: () => shown.current, failure: null } as unknown as LayoutModel} />;
    const page = render(canvas());
    [down, further, taller, again, coloured, quiet, further].forEach((layout, k) => {
      shown.current = layout;
      rerender(canvas());
      for (const [node, b] of layout.blocks) {
        const element = page.querySelector(`.graph-node[data-node-id="${CSS.escape(node)}"]`)!;
        expect(element.getAttribute("transform"), `${node} in frame ${k}`).toBe(`translate(${b.x} ${b.y})`);
        const divider = element.querySelector(".block-divider")!;
        expect([divider.getAttribute("x1"), divider.getAttribute("x2")], `${node} in frame ${k}`).toEqual([String(-b.width / 2), String(b.width / 2)]);
        expect((element.querySelector(".block-shape")!.getAttribute("style") ?? "").includes("#204060"), `${node} in frame ${k}`).toBe(layout === coloured && node === id);
        const contacts = [...element.querySelectorAll(".schematic-contact")].map((c) => [c.getAttribute("data-contact-key"), c.getAttribute("transform")]);
        const expected = [...layout.contacts.get(node)!.values()].map((c) => [`${c.right}:${c.name}`, `translate(${c.x} ${c.y})`]);
        expect(contacts.sort(), `${node} in frame ${k}`).toEqual(expected.sort());
      }
      for (const [node, p] of layout.ports) {
        const element = page.querySelector(`.graph-node[data-node-id="${CSS.escape(node)}"]`);
        if (element) expect(element.getAttribute("transform"), `${node} in frame ${k}`).toBe(`translate(${p.x} ${p.y})`);
      }
    });
  });

  it.each(["controller.sv", "controller.vhd"])("draws %s's machine as ellipses with fitted names and curved transitions", (name) => {
    const example = basicExamples.find((e) => e.name === name)!;
    const snapshot = derived(client, example.name, example.language, example.text);
    const machine = snapshot.views.find((v) => v.kind === "fsm")!;
    const page = render(<DiagramCanvas graphic={machine} graphics={snapshot.views} />);
    expect(page.querySelectorAll("ellipse.state-shape").length).toBe(3);
    expect(page.querySelectorAll(".state-name tspan").length).toBeGreaterThanOrEqual(3);
    const curves = [...page.querySelectorAll(".transition-curve")];
    expect(curves.length).toBe(machine.edges.length);
    for (const c of curves) expect(c.getAttribute("marker-end")).toBe(`url(#arrow-${machine.id.replace(/:/g, "-")})`);
    expect(page.querySelector(".graph-node.kind-state")!.getAttribute("aria-label")).toMatch(/^Go to .+ in source$/);
  });

  it("stands a name broken over several lines inside its state, the lines one line height apart", () => {
    const example = basicExamples.find((e) => e.name === "controller.sv")!;
    const machine = derived(client, example.name, example.language, example.text).views.find((v) => v.kind === "fsm")!;
    const renamed = { ...machine, nodes: machine.nodes.map((n, i) => (i === 0 ? { ...n, label: "WAIT_FOR_BURST_ACK" } : n)) };
    const page = render(<DiagramCanvas graphic={renamed} />);
    const state = page.querySelector(`.graph-node[data-node-id="${machine.nodes[0]!.id}"]`)!;
    const ry = Number(state.querySelector("ellipse.state-shape")!.getAttribute("ry"));
    const text = state.querySelector<SVGTextElement>(".state-name")!;
    const size = parseFloat(text.style.fontSize);
    const ys = [...text.querySelectorAll("tspan")].map((t) => Number(t.getAttribute("y")));
    expect(ys.length).toBeGreaterThan(1);
    for (const y of ys) expect(Math.abs(y)).toBeLessThan(ry);
    for (let i = 1; i < ys.length; i++) expect(ys[i]! - ys[i - 1]!).toBeCloseTo(ys[1]! - ys[0]!, 6);
    expect(ys[1]! - ys[0]!).toBeGreaterThan(size);
    expect(ys[1]! - ys[0]!).toBeLessThan(2 * size);
  });
});

describe("DiagramCanvas in a viewport, a large view", () => {
  // A column of terminals, each with its wire to the right and a junction dot on it, 100 world units apart.
  const column = (count: number) => {
    const nodes = Array.from({ length: count }, (_, i) => node(`p${i}`, "input"));
    const wires = nodes.map((_, i) => {
      const w = bundleWire(`w${i}`, "both");
      const from = { x: 0, y: 100 * i }, to = { x: 80, y: 100 * i };
      return { ...w, connection: undefined, edge: edge(`w${i}`, `p${i}`, "b"), net: `n${i}`, from, to, path: `M0,${100 * i} L80,${100 * i}`, geometry: { from, to, obstacles: [] } } as WireEntry;
    });
    const layout = {
      ...emptyLayout(), nodes, routes: wires, allRoutes: wires,
      nets: { junctions: nodes.map((_, i) => ({ x: 40, y: 100 * i, net: `n${i}`, routes: [`w${i}`] })), gaps: new Map() },
      ports: new Map(nodes.map((n, i) => [n.id, { x: -40, y: 100 * i }])),
      extents: [{ x: -100, y: -100, width: 1100, height: 100 * count + 100 }],
    } as DiagramLayout;
    return { graphic: view("v", nodes), layout, bounds: { left: -100, top: -100, right: 1000, bottom: 100 * count } };
  };
  // The browser's boxes: the viewport 400 x 300 at the page's corner, the drawing under it scrolled by `scroll`.
  const scroll = { x: 0, y: 0, width: 400, height: 300 };
  const box = (left: number, top: number, width: number, height: number) =>
    ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) }) as DOMRect;
  const boxes = (scale: () => number) =>
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      if (this.classList.contains("schematic-viewport")) return box(0, 0, scroll.width, scroll.height);
      if (this.classList.contains("diagram-drawing")) {
        const v = (this as SVGSVGElement).viewBox.baseVal;
        return box(-scroll.x, -scroll.y, v.width * scale(), v.height * scale());
      }
      return box(0, 0, 0, 0);
    });
  afterEach(() => {
    vi.restoreAllMocks();
    Object.assign(scroll, { x: 0, y: 0, width: 400, height: 300 });
  });
  const mounted = (page: HTMLElement) => ({
    wires: [...page.querySelectorAll("[data-signal-edge]")].map((e) => Number(e.getAttribute("data-signal-edge")!.slice(1))),
    nodes: [...page.querySelectorAll(".graph-node[data-node-id]")].map((e) => Number(e.getAttribute("data-node-id")!.slice(1))),
    dots: [...page.querySelectorAll("circle[data-net-junction]")].map((e) => Number(e.getAttribute("data-net-junction")!.slice(1))),
  });
  // The wires, blocks and dots drawn, each by what it draws.
  const ITEMS = "[data-signal-edge], .graph-node[data-node-id], circle[data-net-junction]";
  const itemId = (e: Element) => e.getAttribute("data-signal-edge") ?? e.getAttribute("data-node-id") ?? `dot ${e.getAttribute("data-net-junction")}`;

  it("mounts what is near what the viewport shows, adds what a scroll comes near before the scroll is drawn and keeps it, each as the whole drawing draws it", async () => {
    const { graphic, layout, bounds } = column(300);
    // The whole drawing, as a view without a viewport draws it.
    const whole = render(<DiagramCanvas graphic={graphic} model={fixed(layout)} />);
    const elements = new Map([...whole.querySelectorAll(ITEMS)].map((e) => [itemId(e), e.outerHTML]));
    expect(elements.size).toBe(900);
    unmount();

    const scale = new ScaleStore(1);
    boxes(() => scale.current);
    const world = { bounds, scale, panning: false };
    const page = render(<div className="schematic-viewport"><DiagramCanvas graphic={graphic} model={fixed(layout)} world={world} /></div>);
    const viewport = page.querySelector(".schematic-viewport")!;
    // The world rows shown so far.
    const shown: [number, number][] = [];
    const check = (what: string) => {
      const { wires, nodes, dots } = mounted(page);
      // World rows shown: the viewport's height below the scroll, from the bounds' top.
      const top = bounds.top + scroll.y / scale.current, bottom = top + scroll.height / scale.current;
      shown.push([top, bottom]);
      const far = 3 * (bottom - top);
      for (let i = 0; i < 300; i++) {
        const y = 100 * i;
        // Everything on screen is there; nothing three screens away from all that was shown is.
        if (y >= top && y <= bottom) expect([wires.includes(i), nodes.includes(i), dots.includes(i)], `${what}: row ${i} on screen`).toEqual([true, true, true]);
        if (shown.every(([t, b]) => y < t - far || y > b + far)) expect([wires.includes(i), nodes.includes(i), dots.includes(i)], `${what}: row ${i} far away`).toEqual([false, false, false]);
      }
      for (const e of page.querySelectorAll(ITEMS)) {
        const id = itemId(e);
        expect(e.outerHTML, `${what}: ${id}`).toBe(elements.get(id));
      }
      return wires.length;
    };
    expect(check("at first")).toBeLessThan(20);
    const first = page.querySelector('[data-signal-edge="w2"]');
    // The scroll event comes before the frame that shows it: nothing waits for React's own scheduling.
    const act_ = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
    for (const y of [20_000, 20_400, 29_000, 0]) {
      scroll.y = y;
      act_.IS_REACT_ACT_ENVIRONMENT = false;
      viewport.dispatchEvent(new Event("scroll"));
      act_.IS_REACT_ACT_ENVIRONMENT = true;
      check(`scrolled to ${y}`);
    }
    // What was mounted stays: back at the top the wire is the element first drawn, and the rows
    // between the places shown were never mounted.
    expect(page.querySelector('[data-signal-edge="w2"]')).toBe(first);
    expect(mounted(page).wires.filter((i) => i > 20 && i < 180)).toEqual([]);
    // A selected wire that a new layout takes far away stays mounted there, with its selected look;
    // another one taken there does not.
    act(() => void first!.querySelector(".signal-line")!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    const away = (w: WireEntry): WireEntry => {
      const y = 100 * Number(w.edge.id.slice(1)) + 12_000, from = { x: 0, y }, to = { x: 80, y };
      return { ...w, from, to, path: `M0,${y} L80,${y}`, geometry: { from, to, obstacles: [] } };
    };
    const routes = layout.routes.map((w) => (w.edge.id === "w2" || w.edge.id === "w3" ? away(w) : w));
    rerender(<div className="schematic-viewport"><DiagramCanvas graphic={graphic} model={fixed({ ...layout, routes, allRoutes: routes })} world={world} /></div>);
    expect([mounted(page).wires.includes(2), mounted(page).wires.includes(3)]).toEqual([true, false]);
    expect(page.querySelector('[data-signal-edge="w2"]')!.classList.contains("selected-signal")).toBe(true);
    // Zoomed far out (the drawing scaled on screen, scrolled to its top): by the next frame all of it is mounted.
    scroll.y = 0;
    act(() => scale.set(0.005));
    await act(() => new Promise<void>((done) => requestAnimationFrame(() => setTimeout(done, 0))));
    expect([mounted(page).wires.length, mounted(page).dots.length]).toEqual([300, 300]);
  });

  it("measures what is shown for a later commit in the next frame's callbacks, not in the commit, and mounts it before that frame", async () => {
    const { graphic, layout, bounds } = column(300);
    const scale = new ScaleStore(1);
    const measured = boxes(() => scale.current);
    const world = { bounds, scale, panning: false };
    const page = render(<div className="schematic-viewport"><DiagramCanvas graphic={graphic} model={fixed(layout)} world={world} /></div>);
    // The first measure is the commit's own.
    expect(measured.mock.calls.length).toBeGreaterThan(0);
    expect(mounted(page).wires).toContain(1);
    expect(mounted(page).wires).not.toContain(200);
    // A new layout whose drawing now stands elsewhere under the viewport, no scroll event told.
    scroll.y = 20_000;
    measured.mockClear();
    const moved = layout.routes.map((w) => ({ ...w }));
    rerender(<div className="schematic-viewport"><DiagramCanvas graphic={graphic} model={fixed({ ...layout, routes: moved, allRoutes: moved })} world={world} /></div>);
    const again = moved.map((w) => ({ ...w }));
    rerender(<div className="schematic-viewport"><DiagramCanvas graphic={graphic} model={fixed({ ...layout, routes: again, allRoutes: again })} world={world} /></div>);
    expect(measured.mock.calls.length).toBe(0);
    expect(mounted(page).wires).not.toContain(200);
    await act(() => new Promise<void>((done) => requestAnimationFrame(() => done())));
    // The rows now shown are there when the frame is drawn.
    expect(mounted(page).wires).toContain(200);
  });

  it("mounts the rest in bounded idle slices once settled, pausing for a gesture or a scroll and keeping it through a new layout, until it is the whole drawing", async () => {
    const { graphic, layout, bounds } = column(300);
    const whole = render(<DiagramCanvas graphic={graphic} model={fixed(layout)} />);
    const elements = new Map([...whole.querySelectorAll(ITEMS)].map((e) => [itemId(e), e.outerHTML]));
    unmount();
    // The browser's idle callbacks, run when the test says.
    let idle: (() => void)[] = [];
    vi.stubGlobal("requestIdleCallback", (run: (d: { timeRemaining(): number }) => void) => idle.push(() => run({ timeRemaining: () => 10 })));
    vi.stubGlobal("cancelIdleCallback", (handle: number) => void (idle[handle - 1] = () => {}));
    const runIdle = () => {
      const now = idle;
      idle = [];
      act(() => now.forEach((run) => run()));
      return now.length;
    };
    try {
      const measured = boxes(() => 1);
      const canvas = (panning: boolean, model = fixed(layout)) => (
        <div className="schematic-viewport"><DiagramCanvas graphic={graphic} model={model} world={{ bounds, scale: new ScaleStore(1), panning }} /></div>
      );
      const count = (page: HTMLElement) => page.querySelectorAll(ITEMS).length;
      // A gesture going on: nothing is mounted in idle time.
      const page = render(canvas(true));
      const first = count(page);
      const kept = page.querySelector('[data-signal-edge="w2"]');
      expect(first).toBeLessThan(60);
      runIdle();
      runIdle();
      expect(count(page)).toBe(first);
      // Settled: each idle moment mounts a bounded slice.
      rerender(canvas(false));
      const counts = [count(page)];
      for (let i = 0; i < 3 && runIdle() > 0; i++) counts.push(count(page));
      expect(counts.length).toBe(4);
      for (let i = 1; i < counts.length; i++) expect(counts[i]! - counts[i - 1]!, `slice ${i}`).toBeGreaterThan(0);
      for (let i = 1; i < counts.length; i++) expect(counts[i]! - counts[i - 1]!, `slice ${i}`).toBeLessThanOrEqual(512 + 2);
      expect(counts[3]).toBeLessThan(900);
      // A slice's commit measures what is shown within the slice, so that the slice's time, which
      // sizes the next one, counts the layout of what it mounted.
      measured.mockClear();
      expect(runIdle()).toBe(1);
      expect(measured.mock.contexts.some((e) => (e as Element).classList.contains("diagram-drawing"))).toBe(true);
      // A scroll: the slice waits for a quiet moment after it, and mounts nothing meanwhile.
      const before = count(page);
      act(() => void page.querySelector(".schematic-viewport")!.dispatchEvent(new Event("scroll")));
      runIdle();
      expect(count(page)).toBe(before);
      // A new layout of the same view keeps what is mounted.
      rerender(canvas(false, fixed({ ...layout, routes: [...layout.routes], allRoutes: [...layout.allRoutes], nodes: [...layout.nodes] })));
      expect(count(page)).toBeGreaterThanOrEqual(before);
      for (let i = 0; i < 200 && count(page) < 900; i++) {
        if (runIdle() === 0) await act(() => new Promise<void>((done) => setTimeout(done, 50)));
      }
      expect(count(page)).toBe(900);
      // The areas shown may have mounted the last items before the sweep's share reached the
      // whole (slices follow their cost, which the machine's speed sets): that sweep's last slice
      // still runs once, and adds nothing.
      for (let i = 0; i < 3 && runIdle() > 0; i++) expect(count(page)).toBe(900);
      // In the end: the whole drawing, each element as it draws it, and the first ones never drawn again.
      for (const e of page.querySelectorAll(ITEMS)) {
        const id = itemId(e);
        expect(e.outerHTML, id).toBe(elements.get(id));
      }
      expect(page.querySelector('[data-signal-edge="w2"]')).toBe(kept);
      expect(runIdle()).toBe(0);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it.each([
    ["a view of fewer wires", 127, true, true],
    ["a drawing outside a viewport", 300, false, true],
    ["a viewport with no size yet", 300, true, false],
  ])("mounts everything of %s", (_what, count, inViewport, sized) => {
    const { graphic, layout, bounds } = column(count);
    if (!sized) Object.assign(scroll, { width: 0, height: 0 });
    boxes(() => 1);
    const canvas = <DiagramCanvas graphic={graphic} model={fixed(layout)} world={{ bounds, scale: new ScaleStore(1), panning: false }} />;
    const page = render(inViewport ? <div className="schematic-viewport">{canvas}</div> : canvas);
    expect([mounted(page).wires.length, mounted(page).dots.length]).toEqual([count, count]);
  });
});
