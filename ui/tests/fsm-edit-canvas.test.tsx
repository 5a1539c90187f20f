// Editing a state machine on the canvas, on the real engine's view of the example controller: the
// self-loop label, the curve-point limit, annotation boxes that can or cannot move, the controls
// strip, and the name entry that stays open with the engine's sentence.
import { act, useLayoutEffect, useRef } from "react";
import { beforeAll, describe, expect, it, vi } from "vitest";
import type { Annotation } from "../src/diagram/annotations.ts";
import { DiagramCanvas } from "../src/diagram/DiagramCanvas.tsx";
import { SELECTION_NEEDS_UPDATE } from "../src/diagram/editing.tsx";
import { FsmAnnotation } from "../src/diagram/fsm-annotations.tsx";
import { NEVER_STALE } from "../src/diagram/machine-stale.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { Point } from "../src/records/presentation.ts";
import type { Graphic } from "../src/records/snapshot.ts";
import { basicExamples } from "../src/workspace/examples.ts";
import { derived } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";
import { transition } from "./support/machines.ts";
import { render, rerender } from "./support/react-root.ts";

const fire = (target: Element, type: string, init: MouseEventInit & { pointerId?: number } = {}) =>
  act(() => {
    const event = new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, ...init });
    Object.defineProperty(event, "pointerId", { value: init.pointerId ?? 1 });
    target.dispatchEvent(event);
  });
const key = (target: Element, k: string, init: KeyboardEventInit = {}) =>
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init }));
  });

/** The small drawing a drag's preview is drawn in, over the canvas's drawing. */
const dragLayer = (page: HTMLElement) => page.querySelector("svg.diagram-drag-layer")!;

let controller: Graphic;
beforeAll(async () => {
  const client = await EngineClient.create(fetchEngine);
  const example = basicExamples.find((e) => e.name === "controller.sv")!;
  controller = derived(client, example.name, example.language, example.text).views.find((v) => v.kind === "fsm")!;
});

describe("transitions on the canvas", () => {
  it("describes a self-loop's label as holding in its state", () => {
    const view = { ...controller, edges: [...controller.edges, transition("transition:hold", "RUN", "RUN", "!done")] };
    const page = render(<DiagramCanvas graphic={view} onPresentation={() => true} />);
    const label = page.querySelector('[data-fsm-label="transition:transition:hold"] desc')!;
    expect(label.textContent).toBe("Hold in RUN: !done");
  });

  it("takes no further point on a curve of 128, by Insert or by click", () => {
    const full: Point[] = Array.from({ length: 128 }, (_, i) => [i * 2, -60] as Point);
    const edges = controller.edges.map((e, i) => (i === 0 ? { ...e, presentation: { points: full } } : e));
    const onPresentation = vi.fn(() => true);
    const page = render(<DiagramCanvas graphic={{ ...controller, edges }} onPresentation={onPresentation} />);
    const hit = page.querySelector(`[data-edge-id="${edges[0]!.id}"] .transition-hit`)!;
    fire(hit, "click", { clientX: 100, clientY: -60 });
    expect(hit.getAttribute("aria-pressed")).toBe("true");
    expect(page.querySelectorAll(".transition-point")).toHaveLength(128);
    key(hit, "Insert");
    fire(hit, "click", { clientX: 120, clientY: -58 });
    expect(onPresentation).not.toHaveBeenCalled();
    // One point fewer and the click lands, selected, where the curve passes.
    key(page.querySelector(".transition-point")!, "Delete");
    expect(onPresentation).toHaveBeenCalledTimes(1);
    expect((onPresentation.mock.calls[0] as unknown[])[1]).toMatchObject({ points: full.slice(1) });
  });

  it("resizes a condition label from its handle to no less than 16 × 16, its top-left corner kept", () => {
    const onPresentation = vi.fn(() => true);
    const page = render(<DiagramCanvas graphic={controller} onPresentation={onPresentation} />);
    const edge = controller.edges[0]!;
    fire(page.querySelector(`[data-edge-id="${edge.id}"] .transition-hit`)!, "click");
    const handle = page.querySelector(`[aria-label="Resize condition label IDLE to RUN"]`)!;
    const box = page.querySelector(`[data-fsm-label="transition:${edge.id}"] rect.edge-label-hit`)!;
    const [left, top, width, height] = ["x", "y", "width", "height"].map((a) => Number(box.getAttribute(a)));
    const corner = [left! + width!, top! + height!];
    fire(handle, "pointerdown", { clientX: corner[0], clientY: corner[1] });
    fire(handle, "pointermove", { clientX: left! + 10, clientY: top! + 10 });
    expect(Number(dragLayer(page).querySelector(`[data-label-id="${edge.id}"] rect.edge-label-hit`)!.getAttribute("width"))).toBe(16);
    fire(handle, "pointerup", { clientX: left! + 10, clientY: top! + 10 });
    const [, presentation] = onPresentation.mock.calls[0] as unknown as [unknown, { label: Record<string, number | boolean> }];
    expect(presentation.label).toMatchObject({ x: left! + 8, y: top! + 8, width: 16, height: 16, auto_size: false });
  });

  it("starts a transition at a state's handle and creates it with a click on the destination", () => {
    const onFsmEdit = vi.fn(() => true);
    const page = render(<DiagramCanvas graphic={controller} revision={3} onPresentation={() => true} onFsmEdit={onFsmEdit} />);
    const handle = page.querySelector('[aria-label="Create transition from IDLE"]')!;
    fire(handle, "click");
    fire(page.querySelector('[data-node-id="FINISH"] .state-shape')!, "click");
    expect(onFsmEdit).toHaveBeenCalledWith(
      { action: "create", graphic_span: controller.span, state: "state", from: "IDLE", to: "FINISH" }, 3, expect.any(Function),
    );
    expect(page.querySelector(".fsm-pending-transition")).toBeNull();
  });
});

describe("reconnecting and drawing transitions", () => {
  const at = (page: HTMLElement, id: string) => {
    const node = page.querySelector(`[data-node-id="${id}"]`)!;
    return { clientX: Number(node.getAttribute("data-world-x")), clientY: Number(node.getAttribute("data-world-y")) };
  };

  it("moves a transition's end dropped on another state there, and leaves one dropped on its own state to the lock", () => {
    const onFsmEdit = vi.fn(() => true);
    const onPresentation = vi.fn(() => true);
    const page = render(<DiagramCanvas graphic={controller} revision={2} onPresentation={onPresentation} onFsmEdit={onFsmEdit} />);
    const edge = controller.edges.find((e) => e.from === "IDLE" && e.to === "RUN")!;
    fire(page.querySelector(`[data-edge-id="${edge.id}"] .transition-hit`)!, "click");
    const end = page.querySelector('[aria-label="Attachment end of IDLE to RUN"]')!;
    const start = (end.parentElement!.getAttribute("transform") ?? "").match(/translate\(([-\d.e]+) ([-\d.e]+)\)/)!.slice(1).map(Number);
    fire(end, "pointerdown", { clientX: start[0], clientY: start[1] });
    fire(end, "pointerup", at(page, "FINISH"));
    expect(onFsmEdit).toHaveBeenCalledWith(
      { action: "reconnect", graphic_span: controller.span, state: "state", from: "IDLE", to: "FINISH", edge_span: edge.span }, 2, expect.any(Function),
    );
    expect(onPresentation).not.toHaveBeenCalled();
    // Dropped on the centre of its own state: no reconnection, the end is attached and locked there.
    fire(end, "pointerdown", { clientX: start[0], clientY: start[1] });
    fire(end, "pointerup", at(page, "RUN"));
    expect(onFsmEdit).toHaveBeenCalledTimes(1);
    expect((onPresentation.mock.calls[0] as unknown[])[1]).toMatchObject({ anchors: [expect.any(Array), [0, 0]], endpoint_locks: [false, true] });
  });

  it("shows the engine's refusal of a new transition in the canvas's alert, the transition still being drawn", () => {
    const refusal = "This state already leaves unconditionally. Give that transition a condition in HDL first.";
    const onFsmEdit = vi.fn((_e: unknown, _r: number, report: (m: string) => void) => (report(refusal), false));
    const page = render(<DiagramCanvas graphic={controller} revision={2} onPresentation={() => true} onFsmEdit={onFsmEdit} />);
    fire(page.querySelector('[aria-label="Create transition from FINISH"]')!, "click");
    fire(page.querySelector('[data-node-id="RUN"] .state-shape')!, "click");
    expect(page.querySelector(".connection-drag-error")!.textContent).toBe(refusal);
    expect(page.querySelector(".fsm-pending-transition")).not.toBeNull();
  });

  it("ends a transition being drawn with Escape, sending nothing", () => {
    const onFsmEdit = vi.fn(() => true);
    const page = render(<DiagramCanvas graphic={controller} revision={2} onPresentation={() => true} onFsmEdit={onFsmEdit} />);
    fire(page.querySelector('[aria-label="Create transition from IDLE"]')!, "click");
    expect(page.querySelector(".fsm-pending-transition")).not.toBeNull();
    key(page.querySelector("svg.diagram-drawing")!, "Escape");
    expect(page.querySelector(".fsm-pending-transition")).toBeNull();
    fire(page.querySelector('[data-node-id="FINISH"] .state-shape')!, "click");
    expect(onFsmEdit).not.toHaveBeenCalled();
  });
});

describe("annotation boxes", () => {
  const box = (layoutKey?: string): Annotation => ({
    id: "actions:IDLE", kind: "actions", headingLines: ["IDLE"], title: "IDLE", name: "IDLE",
    rows: [{ label: "busy = 1;", span: { start: 40, end: 49 }, kind: "action", detail: "" }], conditions: [],
    fontSize: 12, width: 120, height: 40, x: 100, y: 50, manual: false, readout: "IDLE\nbusy = 1;", ...(layoutKey ? { layoutKey } : {}),
  });
  const draw = (a: Annotation, onLayout = vi.fn(() => true), onSelect = vi.fn()) => {
    const page = render(<svg><FsmAnnotation annotation={a} fontSize={12} marker="m" gate={NEVER_STALE} onLayout={onLayout} onSelect={onSelect} /></svg>);
    return { page, group: page.querySelector(".fsm-annotation-label")!, onLayout, onSelect };
  };

  it("clicks through to its HDL without a layout key, but does not move", () => {
    const { group, onLayout, onSelect } = draw(box());
    expect(group.getAttribute("data-draggable")).toBe("false");
    const row = group.querySelector(".fsm-action-row rect")!;
    fire(row, "pointerdown", { clientX: 10, clientY: 10 });
    fire(row, "pointermove", { clientX: 40, clientY: 40 });
    fire(row, "pointerup", { clientX: 40, clientY: 40 });
    fire(row, "click", { clientX: 40, clientY: 40 });
    key(group, "ArrowRight");
    expect(onLayout).not.toHaveBeenCalled();
    expect(onSelect).toHaveBeenCalledWith({ start: 40, end: 49 });
  });

  it("moves with a drag past 3 pixels and with the arrow keys, and a click after a move selects nothing", () => {
    const { group, onLayout, onSelect } = draw(box("actions:IDLE"));
    fire(group, "pointerdown", { clientX: 10, clientY: 10 });
    fire(group, "pointermove", { clientX: 12, clientY: 11 });
    fire(group, "pointermove", { clientX: 30, clientY: 20 });
    expect(group.getAttribute("transform")).toBe("translate(20 10)");
    fire(group, "pointerup", { clientX: 30, clientY: 20 });
    fire(group, "click", { clientX: 30, clientY: 20 });
    expect(onSelect).not.toHaveBeenCalled();
    key(group, "ArrowDown", { shiftKey: true });
    expect(onLayout.mock.calls.map((c) => (c as unknown[]).slice(1))).toEqual([[{ x: 120, y: 60 }, []], [{ x: 100, y: 60 }, []]]);
  });

  it("keeps every action row, and the text's descenders with it, inside its box", () => {
    // Control boxes are exactly as high as their lines (the unmanaged-state box has lost its
    // heading to its only row); boxes of actions keep room below the last row and their rows where they were.
    const unmanaged: Annotation = {
      id: "control:1", kind: "control", name: "Unmanaged state", headingLines: [],
      rows: [{ label: "Unmanaged state", span: { start: 5, end: 9 }, kind: "action", detail: "" }], conditions: [],
      fontSize: 12, width: 110, height: 18, x: 100, y: 50, manual: false, readout: "Unmanaged state",
    };
    const reset: Annotation = { ...unmanaged, id: "control:0", title: "Reset", name: undefined, headingLines: ["Reset"], rows: [{ ...unmanaged.rows[0]!, label: "↑ rst" }], height: 36 };
    const two = { ...box(), rows: [box().rows[0]!, { ...box().rows[0]!, label: "done = 0;" }], height: 3 * 18 + 0.6 * 12 };
    for (const [a, tops] of [[unmanaged, [41]], [reset, [50]], [box(), [49.8]], [two, [39.2, 57.2]]] as const) {
      const { page } = draw(a);
      const top = a.y - a.height / 2, bottom = top + a.height;
      const rows = [...page.querySelectorAll(".fsm-action-row")];
      expect(rows.map((g) => Number(g.querySelector("rect")!.getAttribute("y")))).toEqual(tops.map((t) => expect.closeTo(t, 6)));
      for (const g of rows) {
        const y = Number(g.querySelector("rect")!.getAttribute("y"));
        const baseline = Number(g.querySelector("text")!.getAttribute("y"));
        expect(y).toBeGreaterThanOrEqual(top);
        expect(y + 18).toBeLessThanOrEqual(bottom + 1e-9);
        expect(baseline).toBeCloseTo(y + 0.85 * 18, 6);
        // a descender reaches about a fifth of the size below the baseline
        expect(baseline + 0.21 * 12).toBeLessThan(bottom);
      }
    }
  });

  it("draws an applied move at the stored place from the render that brings it, the preview's offset not added again", () => {
    // What the box shows when React has written the new place, before any effect runs: what the
    // browser would draw in that frame.
    const seen: (string | null)[] = [];
    const Probe = () => {
      const at = useRef<SVGGElement>(null);
      useLayoutEffect(() => {
        seen.push(at.current!.ownerSVGElement!.querySelector(".fsm-annotation-label")!.getAttribute("transform"));
      });
      return <g ref={at} />;
    };
    const onLayout = vi.fn(() => true);
    const page = (a: Annotation) => <svg><FsmAnnotation annotation={a} fontSize={12} marker="m" gate={NEVER_STALE} onLayout={onLayout} onSelect={vi.fn()} /><Probe /></svg>;
    const host = render(page(box("actions:IDLE")));
    const group = host.querySelector(".fsm-annotation-label")!;
    fire(group, "pointerdown", { clientX: 10, clientY: 10 });
    fire(group, "pointermove", { clientX: 30, clientY: 20 });
    fire(group, "pointerup", { clientX: 30, clientY: 20 });
    expect(group.getAttribute("transform")).toBe("translate(20 10)");
    seen.splice(0);
    rerender(page({ ...box("actions:IDLE"), x: 120, y: 60, manual: true }));
    expect(seen[0]).toBeNull();
    expect(host.querySelector(".fsm-annotation-label")!.getAttribute("transform")).toBeNull();
  });

  it("drops the preview when the layout is refused", () => {
    const { group } = draw(box("actions:IDLE"), vi.fn(() => false));
    fire(group, "pointerdown", { clientX: 10, clientY: 10 });
    fire(group, "pointermove", { clientX: 30, clientY: 20 });
    fire(group, "pointerup", { clientX: 30, clientY: 20 });
    expect(group.getAttribute("transform")).toBeNull();
  });
});

describe("the machine's tools", () => {
  it("lists the controls that lead into no state, in the strip above the diagram", () => {
    const page = render(<DiagramCanvas graphic={controller} onPresentation={() => true} />);
    const strip = page.querySelector('[aria-label="Controls for state"]')!;
    const buttons = [...strip.querySelectorAll("button")];
    expect(buttons.map((b) => [b.className, b.getAttribute("aria-label"), b.textContent])).toEqual([
      ["fsm-control control-clock", "Clock: Rising edge, clk", "Clock↑ clk"],
    ]);
    expect(page.querySelectorAll(".control-triangle-reset")).toHaveLength(1);
  });

  it("keeps the name entry open with the engine's sentence, then closes it on success", () => {
    let answer = false;
    const onFsmEdit = vi.fn((_edit: unknown, _revision: number, report: (m: string) => void) => {
      if (!answer) report("A declaration already uses this state name.");
      return answer;
    });
    const page = render(<DiagramCanvas graphic={controller} revision={1} onPresentation={() => true} onFsmEdit={onFsmEdit} />);
    const svg = page.querySelector("svg.diagram-drawing")!;
    key(svg, "s");
    fire(svg, "pointerdown", { clientX: 320, clientY: 240 });
    const form = document.querySelector<HTMLFormElement>("form.fsm-name-entry")!;
    const field = form.querySelector("input")!;
    expect(form.getAttribute("aria-label")).toBe("Name state");
    expect(field.value).toBe("STATE_1");
    act(() => form.requestSubmit());
    expect(onFsmEdit.mock.calls[0]![0]).toMatchObject({ action: "state", name: "STATE_1", position: [320, 240] });
    expect(document.querySelector(".fsm-entry-error")!.textContent).toBe("A declaration already uses this state name.");
    expect(field.getAttribute("aria-invalid")).toBe("true");
    expect(document.querySelector("form.fsm-name-entry")).not.toBeNull();
    answer = true;
    act(() => form.requestSubmit());
    expect(document.querySelector("form.fsm-name-entry")).toBeNull();
  });
});

describe("the canvas's selection and the one-shot cancel", () => {
  const three: Point[] = [[0, -60], [40, -60], [80, -60]];
  const withPoints = () => ({ ...controller, edges: controller.edges.map((e, i) => (i === 0 ? { ...e, presentation: { points: three } } : e)) });
  const curvePointMarks = (page: HTMLElement) => page.querySelectorAll(`.diagram-selection [data-selected-key^='["curve-point"']`);

  it("holds a curve's selected points, removes them with Delete on the drawing, and drops them when editing ends", () => {
    const view = withPoints();
    const onPresentation = vi.fn(() => true);
    const page = render(<DiagramCanvas graphic={view} onPresentation={onPresentation} />);
    const hit = page.querySelector(`[data-edge-id="${view.edges[0]!.id}"] .transition-hit`)!;
    fire(hit, "click");
    const points = () => [...page.querySelectorAll(".transition-point")];
    fire(points()[0]!, "pointerdown");
    fire(points()[0]!, "pointerup");
    fire(points()[2]!, "pointerdown", { ctrlKey: true });
    expect(points().map((p) => p.classList.contains("selected"))).toEqual([true, false, true]);
    expect(curvePointMarks(page)).toHaveLength(2);
    key(page.querySelector("svg.diagram-drawing")!, "Delete");
    expect(onPresentation).toHaveBeenCalledTimes(1);
    expect((onPresentation.mock.calls[0] as unknown[])[1]).toEqual({ points: [three[1]] });
    expect(curvePointMarks(page)).toHaveLength(0);

    fire(points()[1]!, "pointerdown", { ctrlKey: true });
    expect(curvePointMarks(page)).toHaveLength(1);
    key(hit, "Escape");
    expect(hit.getAttribute("aria-pressed")).toBe("false");
    expect(curvePointMarks(page)).toHaveLength(0);
  });

  it("cancels a curve point's drag on Escape pressed anywhere, and a transition being drawn when the window loses focus", () => {
    const view = withPoints();
    const onPresentation = vi.fn(() => true);
    const onFsmEdit = vi.fn(() => true);
    const page = render(<DiagramCanvas graphic={view} revision={1} onPresentation={onPresentation} onFsmEdit={onFsmEdit} />);
    fire(page.querySelector(`[data-edge-id="${view.edges[0]!.id}"] .transition-hit`)!, "click");
    const point = () => page.querySelector(".transition-point")!;
    fire(point(), "pointerdown", { clientX: 0, clientY: -60 });
    fire(point(), "pointermove", { clientX: 30, clientY: -100 });
    expect(dragLayer(page).querySelector(".transition-point")!.getAttribute("cx")).toBe("30");
    key(document.body, "Escape");
    expect(dragLayer(page).childElementCount).toBe(0);
    expect(point().getAttribute("cx")).toBe("0");
    fire(point(), "pointerup", { clientX: 30, clientY: -100 });
    expect(onPresentation).not.toHaveBeenCalled();

    fire(page.querySelector('[aria-label="Create transition from IDLE"]')!, "click");
    expect(page.querySelector(".fsm-pending-transition")).not.toBeNull();
    act(() => void window.dispatchEvent(new Event("blur")));
    expect(page.querySelector(".fsm-pending-transition")).toBeNull();
    fire(page.querySelector('[data-node-id="FINISH"] .state-shape')!, "click");
    expect(onFsmEdit).not.toHaveBeenCalled();
  });

  it("clears the machine's refusal and the canvas's message when Escape cancels a machine drag or a state's drag", () => {
    const view = withPoints();
    const refusal = "Move one transition endpoint at a time.";
    const onFsmEdit = vi.fn((_e: unknown, _r: number, report: (m: string) => void) => (report(refusal), false));
    const page = render(<DiagramCanvas graphic={view} revision={1} onPresentation={() => true} onFsmEdit={onFsmEdit} />);
    const edge = view.edges[0]!;
    const hit = () => page.querySelector(`[data-edge-id="${edge.id}"] .transition-hit`)!;
    const alerts = () => [...page.querySelectorAll('[role="alert"]')].map((a) => a.textContent);
    const state = (id: string) => page.querySelector(`[data-node-id="${id}"]`)!;
    const centre = (id: string) => ({ clientX: Number(state(id).getAttribute("data-world-x")), clientY: Number(state(id).getAttribute("data-world-y")) });
    const refuseReconnection = () => {
      if (hit().getAttribute("aria-pressed") !== "true") fire(hit(), "click");
      const end = page.querySelector(`[aria-label^="Attachment end of"]`)!;
      const [x, y] = (end.parentElement!.getAttribute("transform") ?? "").match(/translate\(([-\d.e]+) ([-\d.e]+)\)/)!.slice(1).map(Number);
      fire(end, "pointerdown", { clientX: x!, clientY: y! });
      const other = ["IDLE", "RUN", "FINISH"].find((id) => id !== edge.from && id !== edge.to)!;
      fire(end, "pointerup", centre(other));
      expect(alerts()).toEqual([refusal]);
    };
    const drags: [string, () => Element, { clientX: number; clientY: number }][] = [
      ["curve point", () => page.querySelector(".transition-point")!, { clientX: 0, clientY: -60 }],
      ["state", () => state("FINISH"), centre("FINISH")],
    ];
    for (const [, target, from] of drags) {
      refuseReconnection();
      fire(target(), "pointerdown", from);
      fire(target(), "pointermove", { clientX: from.clientX + 30, clientY: from.clientY + 30 });
      key(document.body, "Escape");
      expect(alerts()).toEqual([]);
      fire(target(), "pointerup", { clientX: from.clientX + 30, clientY: from.clientY + 30 });
    }
    // The canvas's own message goes too when a machine drag is cancelled.
    fire(state("IDLE"), "click");
    fire(state("RUN"), "click", { ctrlKey: true });
    key(page.querySelector("svg.diagram-drawing")!, "ArrowDown");
    expect(alerts()).toEqual([SELECTION_NEEDS_UPDATE]);
    fire(hit(), "click");
    const point = page.querySelector(".transition-point")!;
    fire(point, "pointerdown", { clientX: 0, clientY: -60 });
    fire(point, "pointermove", { clientX: 30, clientY: -90 });
    key(document.body, "Escape");
    expect(alerts()).toEqual([]);
  });

  it("takes no transition into the selection while two states are dragged, and does once the drag ends", () => {
    const page = render(<DiagramCanvas graphic={controller} revision={1} multiMoveAvailable onPresentation={() => true} onPresentations={() => true} />);
    const state = (id: string) => page.querySelector(`[data-node-id="${id}"]`)!;
    const hit = page.querySelector(`[data-edge-id="${controller.edges[0]!.id}"] .transition-hit`)!;
    const kinds = () => [...page.querySelectorAll(".diagram-selection [data-selected-key]")].map((m) => JSON.parse(m.getAttribute("data-selected-key")!)[0]);
    fire(state("IDLE"), "click");
    fire(state("RUN"), "click", { ctrlKey: true });
    const at = { clientX: Number(state("IDLE").getAttribute("data-world-x")), clientY: Number(state("IDLE").getAttribute("data-world-y")) };
    fire(state("IDLE"), "pointerdown", at);
    fire(state("IDLE"), "pointermove", { clientX: at.clientX + 20, clientY: at.clientY + 20 });
    // By pointer, by Ctrl+click and by Ctrl+Enter: each is refused while the states move.
    fire(hit, "click");
    fire(hit, "click", { ctrlKey: true });
    key(hit, "Enter", { ctrlKey: true });
    expect(kinds()).toEqual(["node", "node"]);
    key(document.body, "Escape");
    key(hit, "Enter", { ctrlKey: true });
    expect(kinds()).toContain("transition");
  });

  it("cycles to an annotation's label, then a transition's, each drawn above the rest as the front label", () => {
    const page = render(<DiagramCanvas graphic={controller} onPresentation={() => true} />);
    const edge = controller.edges[0]!;
    const boxKey = page.querySelector("[data-fsm-label^='annotation:']")!.getAttribute("data-fsm-label")!;
    const annotation = () => page.querySelector(`[data-fsm-label="${boxKey}"]`)!;
    const label = () => page.querySelector(`[data-fsm-label="transition:${edge.id}"]`)!;
    const svg = page.querySelector("svg.diagram-drawing")!;
    const front = () => page.querySelector(".diagram-front-label-overlay [data-fsm-label]");
    const original = document.elementsFromPoint;
    document.elementsFromPoint = () => [label().firstElementChild!, annotation()];
    try {
      fire(svg, "pointermove", { clientX: 10, clientY: 10 });
      key(svg, "]");
      expect(front()?.getAttribute("data-fsm-label")).toBe(boxKey);
      expect(document.activeElement).toBe(front());
      key(svg, "]");
      expect(front()?.getAttribute("data-fsm-label")).toBe(`transition:${edge.id}`);
      expect(document.activeElement).toBe(front());
      // Escape on the drawing puts the front label back in its place.
      key(svg, "Escape");
      expect(front()).toBeNull();
    } finally {
      document.elementsFromPoint = original;
    }
  });

  it.each([
    ["with state editing", true],
    ["without it", false],
  ])("lists S / I in the shortcut sheet %s", (_, editable) => {
    const page = render(<DiagramCanvas graphic={controller} revision={1} onPresentation={() => true} {...(editable ? { onFsmEdit: () => true } : {})} />);
    key(page.querySelector("svg.diagram-drawing")!, "?");
    const terms = [...document.querySelectorAll(".diagram-shortcuts dt")].map((t) => t.textContent);
    expect(terms.includes("S / I")).toBe(editable);
  });
});

// A drag reads the drawing's place on the screen once, not at every move (each read lays the page
// out); a scroll, resize or zoom in the middle of the drag has it read again, so the point dragged
// still follows the pointer.
describe("a drag while the drawing moves on the screen", () => {
  const three: Point[] = [[0, -60], [40, -60], [80, -60]];
  const changes: [string, (page: HTMLElement) => void][] = [
    ["a scroll of the drawing's viewport", (page) => page.dispatchEvent(new Event("scroll"))],
    ["a window resize", () => window.dispatchEvent(new Event("resize"))],
    ["a wheel zoom", (page) => page.querySelector("svg.diagram-drawing")!.dispatchEvent(new WheelEvent("wheel", { bubbles: true, deltaY: -100 }))],
  ];

  it.each(changes)("moves a curve point to the pointer after %s", (_, change) => {
    let at = { x: 0, y: 0 };
    let reads = 0;
    const proto = SVGSVGElement.prototype as unknown as Record<string, unknown>;
    const ctm = vi.spyOn(proto as { getScreenCTM: () => DOMMatrix | null }, "getScreenCTM").mockImplementation(() => {
      reads++;
      return { a: 1, b: 0, c: 0, d: 1, e: at.x, f: at.y } as DOMMatrix;
    });
    const rect = vi.spyOn(SVGSVGElement.prototype, "getBoundingClientRect").mockImplementation(() => {
      reads++;
      return { left: at.x, top: at.y, x: at.x, y: at.y, right: at.x + 800, bottom: at.y + 600, width: 800, height: 600, toJSON: () => ({}) } as DOMRect;
    });
    try {
      const view = { ...controller, edges: controller.edges.map((e, i) => (i === 0 ? { ...e, presentation: { points: three } } : e)) };
      const onPresentation = vi.fn(() => true);
      const page = render(<DiagramCanvas graphic={view} onPresentation={onPresentation} />);
      fire(page.querySelector(`[data-edge-id="${view.edges[0]!.id}"] .transition-hit`)!, "click");
      // The drawing's point takes the events (it holds the capture); the drag layer shows where it is.
      const point = () => page.querySelector("svg.diagram-drawing .transition-point")!;
      const shown = () => dragLayer(page).querySelector(".transition-point")!;
      fire(point(), "pointerdown", { clientX: 0, clientY: -60, buttons: 1 });
      fire(point(), "pointermove", { clientX: 10, clientY: -60, buttons: 1 });
      reads = 0;
      for (const x of [20, 30, 40]) fire(point(), "pointermove", { clientX: x, clientY: -60, buttons: 1 });
      expect(shown().getAttribute("cx")).toBe("40");
      expect(reads).toBe(0);

      at = { x: 50, y: 30 };
      act(() => change(page));
      fire(point(), "pointermove", { clientX: 80, clientY: -10, buttons: 1 });
      expect([shown().getAttribute("cx"), shown().getAttribute("cy")]).toEqual(["30", "-40"]);
      fire(point(), "pointercancel", { clientX: 80, clientY: -10 });
      expect(dragLayer(page).childElementCount).toBe(0);
      expect([point().getAttribute("cx"), point().getAttribute("cy")]).toEqual(["0", "-60"]);
      expect(point().closest("[opacity='0']")).toBeNull();
      fire(point(), "pointerdown", { clientX: 0, clientY: -60, buttons: 1 });
      fire(point(), "pointermove", { clientX: 80, clientY: -10, buttons: 1 });
      fire(point(), "pointerup", { clientX: 90, clientY: 0 });
      expect((onPresentation.mock.calls[0] as unknown[])[1]).toEqual({ points: [[40, -30], three[1], three[2]] });
    } finally {
      ctm.mockRestore();
      rect.mockRestore();
    }
  });
});

describe("a machine drag drawn in the drag layer", () => {
  const three: Point[] = [[0, -60], [40, -60], [80, -60]];
  // What is pressed, and what the layer shows of where the preview stands.
  const drags: [string, (page: HTMLElement, edge: string) => Element, (layer: Element, edge: string) => string | null][] = [
    ["a curve point", (page) => page.querySelector("svg.diagram-drawing .transition-point")!, (layer) => layer.querySelector(".transition-point")?.getAttribute("cx") ?? null],
    [
      "a condition label",
      (page, edge) => page.querySelector(`svg.diagram-drawing [data-fsm-label="transition:${edge}"]`)!,
      (layer, edge) => layer.querySelector(`[data-label-id="${edge}"]`)?.getAttribute("data-world-x") ?? null,
    ],
    [
      "an end handle",
      (page) => page.querySelector('svg.diagram-drawing [aria-label="Attachment end of IDLE to RUN"]')!,
      (layer) => layer.querySelector(".transition-drag-preview")?.getAttribute("d")?.split(" ").slice(-2)[0] ?? null,
    ],
  ];

  it.each(drags)("moves %s in the layer alone from the press on and shows the drawing as it was once cancelled", async (_, target, shown) => {
    const view = { ...controller, edges: controller.edges.map((e, i) => (i === 0 ? { ...e, presentation: { points: three } } : e)) };
    const edge = view.edges[0]!.id;
    const onPresentation = vi.fn(() => true);
    const page = render(<DiagramCanvas graphic={view} onPresentation={onPresentation} />);
    const drawing = page.querySelector("svg.diagram-drawing")!;
    const layer = dragLayer(page);
    fire(page.querySelector(`[data-edge-id="${edge}"] .transition-hit`)!, "click");
    const pressed = target(page, edge);
    // A press and release without a move: the layer shows the object while held, then the drawing
    // is as it was (the press's own selection aside) and nothing is sent.
    fire(pressed, "pointerdown", { clientX: 0, clientY: -60, buttons: 1 });
    expect(layer.childElementCount).toBeGreaterThan(0);
    fire(pressed, "pointerup", { clientX: 0, clientY: -60 });
    expect(layer.childElementCount).toBe(0);
    expect(drawing.querySelector("[opacity='0']")).toBeNull();
    expect(onPresentation).not.toHaveBeenCalled();
    const before = drawing.outerHTML;

    // The press puts the dragged parts out of sight in the drawing and draws them in the layer as
    // they stand; no move after it changes the drawing.
    fire(pressed, "pointerdown", { clientX: 0, clientY: -60, buttons: 1 });
    expect(pressed.closest("[opacity='0']")).not.toBeNull();
    expect(layer.childElementCount).toBeGreaterThan(0);
    const held = drawing.outerHTML;
    const start = shown(layer, edge);
    for (const x of [30, 40, 50]) {
      const was = shown(layer, edge);
      fire(pressed, "pointermove", { clientX: x, clientY: -60, buttons: 1 });
      expect(drawing.outerHTML).toBe(held);
      expect(shown(layer, edge)).not.toBeNull();
      expect(shown(layer, edge)).not.toBe(was);
    }
    expect(shown(layer, edge)).not.toBe(start);

    // The layer takes the drawing's size as the scale changes it.
    drawing.setAttribute("width", "1234");
    await Promise.resolve();
    expect(layer.getAttribute("width")).toBe("1234");

    key(document.body, "Escape");
    expect(layer.childElementCount).toBe(0);
    expect(drawing.outerHTML.replace(' width="1234"', "")).toBe(before.replace(/ width="[^"]*"/, ""));
  });
});
