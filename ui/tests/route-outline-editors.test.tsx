// The route editor and the outline editor under happy-dom: canvas actions taken once at their
// revision, the popup's items and appearance form, keys on handles, refusals keeping the old
// route or shape with their sentences, and clicks kept from the diagram.
import { act, type ReactElement } from "react";
import { describe, expect, it, onTestFinished, vi } from "vitest";
import type { Obstacle, RouteGeometry } from "../src/diagram/router.ts";
import { DISPLAY_NOT_CHANGED, ROUTE_NOT_SAVED, UNREACHABLE, type CanvasAction } from "../src/diagram/route-edit.ts";
import { RouteEditor, type RouteEditorProps } from "../src/diagram/RouteEditor.tsx";
import { SymbolOutlineEditor } from "../src/diagram/SymbolOutlineEditor.tsx";
import { SHAPE_NOT_SAVED } from "../src/diagram/outline-editing.ts";
import type { Shape, SignalRoute } from "../src/records/presentation.ts";
import { mount } from "./support/mount.ts";

const block = (x: number, y: number, width: number, height: number): Obstacle => ({ x, y, width, height });
const geometry: RouteGeometry = {
  from: { x: 40, y: 96, dx: 1, dy: 0 },
  to: { x: 400, y: 96, dx: -1, dy: 0 },
  obstacles: [block(0, 96, 80, 64), block(440, 96, 80, 64)],
  fromBlock: block(0, 96, 80, 64),
  toBlock: block(440, 96, 80, 64),
  grid: 8,
};
const pinned: SignalRoute = { signal: "data", points: [[120, 40], [200, 40], [320, 40]] };

const inSvg = (element: ReactElement) => <svg>{element}</svg>;

function editor(overrides: Partial<RouteEditorProps> = {}) {
  const onApply = vi.fn((_: SignalRoute) => true);
  const onClose = vi.fn();
  const props: RouteEditorProps = { wireId: "w1", route: pinned, geometry, revision: 4, scale: 1, onApply, onClose, ...overrides };
  const view = mount(inSvg(<RouteEditor {...props} />));
  const rerender = (next: Partial<RouteEditorProps>) => view.render(inSvg(<RouteEditor {...props} {...next} />));
  return { ...view, onApply, onClose, rerender, props };
}

const key = (target: Element, init: KeyboardEventInit) => act(() => void target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, ...init })));
const click = (target: Element) => act(() => void target.dispatchEvent(new MouseEvent("click", { bubbles: true })));
const popup = () => document.querySelector<HTMLElement>(".wire-context-popup");
const items = () => [...(popup()?.querySelectorAll("button[data-item]") ?? [])].map((b) => `${b.textContent}${(b as HTMLButtonElement).disabled ? " (disabled)" : ""}`);

describe("RouteEditor", () => {
  it("takes a menu action once and only at its revision, and not while stale", () => {
    const stale: CanvasAction = { kind: "menu", point: { x: 50, y: 60 }, revision: 4 };
    const e = editor({ action: stale, stale: true });
    expect(popup()).toBeNull();
    e.rerender({ action: { kind: "menu", point: { x: 50, y: 60 }, revision: 3 }, stale: false });
    expect(popup()).toBeNull();
    const menu: CanvasAction = { kind: "menu", point: { x: 50, y: 60 }, revision: 4 };
    e.rerender({ action: menu, stale: false });
    expect(popup()!.getAttribute("aria-label")).toBe("Signal data");
    expect(items()).toEqual(["Add waypoint", "Automatic route", "Appearance"]);
    // Escape closes the popup; the same action again does nothing.
    key(popup()!, { key: "Escape" });
    expect(popup()).toBeNull();
    e.rerender({ action: menu, stale: false, route: { ...pinned } });
    expect(popup()).toBeNull();
    // Without waypoints Automatic route is disabled.
    e.rerender({ action: { kind: "menu", revision: 4 }, stale: false, route: { signal: "data", points: [] } });
    expect(items()).toEqual(["Add waypoint", "Automatic route (disabled)", "Appearance"]);
  });

  it("refuses widths outside 0.5 to 20 with the form left open, and applies one inside", () => {
    const e = editor({ action: { kind: "appearance", point: { x: 10, y: 10 }, revision: 4 }, signalColor: "#b6c5db" });
    const form = popup()!;
    expect(form.getAttribute("aria-label")).toBe("Appearance of signal data");
    const width = form.querySelector<HTMLInputElement>('[aria-label="Signal width"]')!;
    expect(width.value).toBe("1.5");
    const setWidth = (v: string) =>
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(width, v);
        width.dispatchEvent(new Event("input", { bubbles: true }));
      });
    const apply = () => click([...form.querySelectorAll("button")].find((b) => b.textContent === "Apply")!);
    for (const bad of ["0.4", "25"]) {
      setWidth(bad);
      apply();
      expect(e.onApply).not.toHaveBeenCalled();
      expect(popup()).not.toBeNull();
    }
    setWidth("4");
    apply();
    expect(e.onApply).toHaveBeenCalledWith({ ...pinned, stroke: "#b6c5db", stroke_width: 4, stroke_style: "solid" });
    expect(popup()).toBeNull();
  });

  it("moves the selection with the arrow keys, removes with Alt-press and Delete, and keeps the old route when refused", () => {
    const e = editor({ selectedPoints: [0, 1, 2] });
    const handles = () => [...e.host.querySelectorAll(".signal-waypoint")];
    expect(handles().map((h) => h.getAttribute("aria-label"))).toEqual(["Signal waypoint 1", "Signal waypoint 2", "Signal waypoint 3"]);
    key(handles()[1]!, { key: "ArrowUp", shiftKey: true });
    expect(e.onApply).toHaveBeenLastCalledWith({ ...pinned, points: [[120, 0], [200, 0], [320, 0]] });
    key(handles()[1]!, { key: "Delete" });
    expect(e.onApply).toHaveBeenLastCalledWith({ ...pinned, points: [] });
    act(() => void handles()[2]!.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, altKey: true })));
    expect(e.onApply).toHaveBeenLastCalledWith({ ...pinned, points: [[120, 40], [200, 40]] });
    // The badge stands at the last selected point.
    expect(e.host.querySelector(".signal-waypoint-delete")!.getAttribute("aria-label")).toBe("Delete signal waypoint 3");

    const refused = editor({ onApply: () => false, selectedPoints: [0] });
    const first = refused.host.querySelector(".signal-waypoint")!;
    key(first, { key: "ArrowRight" });
    expect(refused.host.querySelector(".wire-edit-error")!.textContent).toBe(ROUTE_NOT_SAVED);
    expect(refused.host.querySelector(".signal-waypoint")!.getAttribute("cx")).toBe("120");
  });

  it("previews a dragged selection, and on release into a block keeps the old route with its sentence", () => {
    // Client coordinates are world coordinates here.
    const svg = SVGElement.prototype as unknown as { getScreenCTM?: () => DOMMatrix };
    svg.getScreenCTM = () => new DOMMatrix();
    onTestFinished(() => void delete svg.getScreenCTM);
    const onPreview = vi.fn();
    const wall = block(200, 200, 64, 64);
    const walled = { ...geometry, obstacles: [...geometry.obstacles, wall] };
    const e = editor({ geometry: walled, selectedPoints: [1, 2], onPreview });
    const pointer = (type: string, x: number, y: number) =>
      act(() => void e.host.querySelectorAll(".signal-waypoint")[1]!.dispatchEvent(new PointerEvent(type, { bubbles: true, button: 0, pointerId: 3, clientX: x, clientY: y })));
    const places = () => [...e.host.querySelectorAll(".signal-waypoint")].map((h) => [Number(h.getAttribute("cx")), Number(h.getAttribute("cy"))]);
    pointer("pointerdown", 201, 41);
    // Both selected waypoints follow the snapped pointer; the first stays.
    pointer("pointermove", 219, 58);
    expect(places()).toEqual([[120, 40], [216, 56], [336, 56]]);
    expect(onPreview).toHaveBeenLastCalledWith({ ...pinned, points: [[120, 40], [216, 56], [336, 56]] });
    pointer("pointermove", 199, 199);
    pointer("pointerup", 199, 199);
    expect(e.onApply).not.toHaveBeenCalled();
    expect(onPreview).toHaveBeenLastCalledWith(null);
    expect(places()).toEqual(pinned.points);
    expect(e.host.querySelector(".wire-edit-error")!.textContent).toBe(UNREACHABLE);
    // A drag to a free place is applied on release.
    pointer("pointerdown", 200, 40);
    pointer("pointermove", 200, 24);
    pointer("pointerup", 200, 24);
    expect(e.onApply).toHaveBeenCalledWith({ ...pinned, points: [[120, 40], [200, 24], [320, 24]] });
  });

  it("offers a local net only its display and appearance, and says when the display cannot change", () => {
    const change = vi.fn(() => false);
    const e = editor({ netMode: { local: true, change }, action: { kind: "insert-middle", revision: 4 } });
    expect(e.onApply).not.toHaveBeenCalled();
    expect(e.host.querySelectorAll(".signal-waypoint")).toHaveLength(0);
    e.rerender({ action: { kind: "menu", point: { x: 5, y: 5 }, revision: 4 } });
    expect(items()).toEqual(["Route signal", "Appearance"]);
    click(popup()!.querySelector('[data-item="route-signal"]')!);
    expect(change).toHaveBeenCalledWith(false);
    expect(popup()!.querySelector('[role="alert"]')!.textContent).toBe(DISPLAY_NOT_CHANGED);
    expect(e.onClose).not.toHaveBeenCalled();
  });

  it("closes its popup on a new revision and takes no keys while stale", () => {
    const e = editor({ action: { kind: "menu", point: { x: 5, y: 5 }, revision: 4 } });
    expect(popup()).not.toBeNull();
    e.rerender({ revision: 5 });
    expect(popup()).toBeNull();
    e.rerender({ revision: 5, stale: true, selectedPoints: [0] });
    const handle = e.host.querySelector(".signal-waypoint")!;
    expect(handle.getAttribute("tabindex")).toBe("-1");
    key(handle, { key: "ArrowDown" });
    key(handle, { key: "Delete" });
    expect(e.onApply).not.toHaveBeenCalled();
  });

  it("gives the focus back to the wire on Escape, and leaves it where a press outside the popup put it", async () => {
    const frame = () => act(() => new Promise<void>((done) => requestAnimationFrame(() => done())));
    const open = (): RouteEditorProps["action"] => ({ kind: "menu", point: { x: 5, y: 5 }, revision: 4 });
    const props: RouteEditorProps = { wireId: "w1", route: pinned, geometry, revision: 4, scale: 1, onApply: () => true, onClose: () => {} };
    const view = mount(
      <>
        <input aria-label="Elsewhere" />
        <svg>
          <path data-signal-edge="w1" tabIndex={0} />
          <RouteEditor {...props} action={open()} />
        </svg>
      </>,
    );
    const wire = view.host.querySelector<SVGElement>("[data-signal-edge]")!;
    const elsewhere = view.host.querySelector<HTMLInputElement>("input")!;
    expect(document.activeElement).toBe(popup()!.querySelector("button"));
    key(popup()!, { key: "Escape" });
    await frame();
    expect(popup()).toBeNull();
    expect(document.activeElement).toBe(wire);

    view.render(
      <>
        <input aria-label="Elsewhere" />
        <svg>
          <path data-signal-edge="w1" tabIndex={0} />
          <RouteEditor {...props} action={open()} />
        </svg>
      </>,
    );
    expect(popup()).not.toBeNull();
    act(() => {
      elsewhere.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0 }));
      elsewhere.focus();
    });
    await frame();
    expect(popup()).toBeNull();
    expect(document.activeElement).toBe(elsewhere);
  });

  it("keeps its clicks from the diagram, and Escape without a popup closes it", () => {
    const outside = vi.fn();
    const view = mount(
      <svg onClick={outside} onPointerDown={outside}>
        <RouteEditor wireId="w1" route={pinned} geometry={geometry} revision={1} scale={1} onApply={() => true} onClose={outside} />
      </svg>,
    );
    const handle = view.host.querySelector(".signal-waypoint")!;
    click(handle);
    act(() => void handle.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0 })));
    act(() => void handle.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, button: 0 })));
    expect(outside).not.toHaveBeenCalled();
    key(handle, { key: "Escape" });
    expect(outside).toHaveBeenCalledTimes(1);
  });
});

const square: Shape = { kind: "path", closed: true, knots: [{ point: [0, 0] }, { point: [1, 0] }, { point: [1, 1] }, { point: [0, 1] }] };

describe("SymbolOutlineEditor", () => {
  it("draws knots in block coordinates, puts its toolbar in the host, undoes, and keeps the shape when saving fails", () => {
    const tools = document.createElement("div");
    document.body.append(tools);
    const onPreview = vi.fn();
    const onClose = vi.fn();
    const onApply = vi.fn(() => false);
    const view = mount(
      <svg>
        <SymbolOutlineEditor shape={square} width={200} height={100} tools={tools} scale={2} fill="#252136" stroke="#a18acc" onPreview={onPreview} onApply={onApply} onClose={onClose} />
      </svg>,
    );
    const points = () => [...view.host.querySelectorAll(".shape-point")];
    expect(points().map((p) => [p.getAttribute("cx"), p.getAttribute("cy"), p.getAttribute("r")])).toEqual([
      ["-100", "-50", "2.5"],
      ["100", "-50", "2.5"],
      ["100", "50", "2.5"],
      ["-100", "50", "2.5"],
    ]);
    const bar = tools.querySelector('[role="toolbar"]')!;
    expect(bar.getAttribute("aria-label")).toBe("Edit symbol outline");
    const button = (name: string) => [...bar.querySelectorAll("button")].find((b) => b.textContent === name)!;
    expect(button("Undo shape edit").disabled).toBe(true);
    key(points()[0]!, { key: "ArrowRight" });
    expect(points()[0]!.getAttribute("cx")).toBe("-98");
    click(button("Curve"));
    expect(view.host.querySelectorAll(".shape-tangent")).toHaveLength(2);
    expect(view.host.querySelectorAll(".shape-outgoing")[0]!.getAttribute("aria-label")).toBe("Outgoing curve handle 1");
    key(points()[0]!, { key: "z", ctrlKey: true });
    expect(view.host.querySelectorAll(".shape-tangent")).toHaveLength(0);
    click(button("Apply shape"));
    expect(onApply).toHaveBeenCalledWith({ ...square, knots: [{ point: [0.01, 0] }, ...square.knots!.slice(1)] });
    expect(bar.querySelector('[role="alert"]')!.textContent).toBe(SHAPE_NOT_SAVED);
    expect(onClose).not.toHaveBeenCalled();
    expect(onPreview).toHaveBeenLastCalledWith({ ...square, knots: [{ point: [0.01, 0] }, ...square.knots!.slice(1)] });
    key(points()[1]!, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    tools.remove();
  });
});
