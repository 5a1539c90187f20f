// A new snapshot of a machine redraws only what changed in it: each state, transition and box is
// drawn again when its own records or what it draws by changed, never otherwise, and what is kept
// is never stale (the drawing equals a fresh canvas's, and clicks reach the new source spans).
import { act, type ReactElement } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DiagramCanvas } from "../src/diagram/DiagramCanvas.tsx";
import { readPreferences, writePreferences } from "../src/shared/preferences.ts";
import type { Edge, FsmAction, Graphic, Span, ViewNode } from "../src/records/snapshot.ts";
import { transition } from "./support/machines.ts";
import { mount } from "./support/mount.ts";

/** What was drawn since the last look: states, transition curves, labels and boxes by id. */
const drawn: string[] = [];

vi.mock("../src/diagram/fsm-drawing.tsx", async (original) => {
  const actual = await original<typeof import("../src/diagram/fsm-drawing.tsx")>();
  return {
    ...actual,
    StateNode: (p: Parameters<typeof actual.StateNode>[0]) => (drawn.push(`state:${p.node.id}`), actual.StateNode(p)),
    TransitionCurve: (p: Parameters<typeof actual.TransitionCurve>[0]) => (drawn.push(`curve:${p.edge.id}`), actual.TransitionCurve(p)),
  };
});
// Labels and boxes each take their fill once per drawing, under their own id.
vi.mock("../src/diagram/fill.tsx", async (original) => {
  const actual = await original<typeof import("../src/diagram/fill.tsx")>();
  return {
    ...actual,
    fillStyle: (...args: Parameters<typeof actual.fillStyle>) => {
      const id = args[2];
      if (id?.startsWith("label-fill-")) drawn.push(`label:${id.slice("label-fill-".length)}`);
      if (id?.startsWith("annotation-fill-")) drawn.push(`box:${id.slice("annotation-fill-".length)}`);
      return actual.fillStyle(...args);
    },
  };
});

const take = () => new Set(drawn.splice(0));
const kinds = (seen: Set<string>, kind: string) => [...seen].filter((s) => s.startsWith(`${kind}:`)).map((s) => s.slice(kind.length + 1)).sort();

const NAMES = ["IDLE", "FETCH", "DECODE", "EXEC", "WRITE_BACK", "FLUSH"];
const at = (n: number): Span => ({ start: 100 + 40 * n, end: 120 + 40 * n });

/** A machine with a reset, state actions, a guarded action, a self-loop and a stored box layout. */
function machine(): Graphic {
  const nodes: ViewNode[] = NAMES.map((id, i) => ({
    id, kind: "state", label: id, display_name: id, span: at(i), metadata_id: null, instance: null, operation: null, presentation: null,
  }));
  const pairs: [string, string, string][] = [
    ["IDLE", "FETCH", "start_i"], ["FETCH", "DECODE", "mem_ready_i"], ["DECODE", "EXEC", "always"], ["EXEC", "WRITE_BACK", "!stall_i"],
    ["WRITE_BACK", "IDLE", "always"], ["EXEC", "EXEC", "stall_i"], ["DECODE", "FLUSH", "illegal_q"], ["FLUSH", "IDLE", "always"],
  ];
  const edges: Edge[] = pairs.map(([from, to, label], i) => ({ ...transition(`transition:${i}`, from, to, label), span: at(10 + i), edit_span: at(10 + i) }));
  const action = (state: string, i: number, guards: string[] = []): FsmAction => ({
    state, owner: { kind: "state" }, guards, target: `out${i}_q`, operator: "<=", value: `data_i[${i}]`, text: `out${i}_q <= data_i[${i}];`, span: at(30 + i),
  });
  return {
    id: "fsm:1:state_q", kind: "fsm", title: "core · state_q", span: { start: 0, end: 2000 }, complete: true, nodes, edges,
    fsm: {
      state: "state_q", next_state: "state_d", processes: [],
      actions: [action("FETCH", 0), action("DECODE", 1, ["opcode_q == 3"]), action("EXEC", 2), action("FLUSH", 3)],
      controls: [{ kind: "reset", label: "rst_n", target: "IDLE", edge: "falling", span: at(50) }],
      presentation: { annotation_layouts: { "actions:FLUSH": { x: 900, y: 700 } } },
    },
  };
}

/** The same records as new objects, as the next snapshot brings them. */
const next = (view: Graphic): Graphic => JSON.parse(JSON.stringify(view)) as Graphic;

const NO_VIEWS: readonly Graphic[] = [];
const onPresentation = () => true;

function canvas(view: Graphic, revision: number, extra: Partial<Parameters<typeof DiagramCanvas>[0]> = {}): ReactElement {
  return <DiagramCanvas graphic={view} graphics={[view, ...NO_VIEWS]} revision={revision} onPresentation={onPresentation} {...extra} />;
}

/** The drawing of a fresh canvas for the same inputs: what the kept drawing must equal. */
function fresh(element: ReactElement): string {
  const { host } = mount(element);
  const svg = host.querySelector("svg.diagram-drawing")!.innerHTML;
  host.remove();
  // What the fresh canvas drew is not the kept canvas's.
  take();
  return svg;
}
const drawing = (host: HTMLElement) => host.querySelector("svg.diagram-drawing")!.innerHTML;

afterEach(() => {
  drawn.splice(0);
});

describe("a machine's next snapshot", () => {
  it("draws nothing again when its records are equal, though every one is a new object", () => {
    const view = machine();
    const { host, render } = mount(canvas(view, 1));
    const first = take();
    expect(kinds(first, "state")).toEqual([...NAMES].sort());
    expect(kinds(first, "curve")).toHaveLength(8);
    expect(kinds(first, "box").length).toBeGreaterThanOrEqual(4);
    const again = next(view);
    render(canvas(again, 2));
    expect([...take()]).toEqual([]);
    expect(drawing(host)).toBe(fresh(canvas(again, 2)));
  });

  it("redraws a moved state with its transitions, and what its move pushed elsewhere", () => {
    const view = machine();
    const { host, render } = mount(canvas(view, 1));
    take();
    const moved = next(view);
    moved.nodes[2]!.presentation = { x: 1400, y: 60 };
    render(canvas(moved, 2));
    const seen = take();
    expect(kinds(seen, "state")).toEqual(["DECODE"]);
    const touching = moved.edges.filter((e) => e.from === "DECODE" || e.to === "DECODE").map((e) => e.id);
    for (const id of touching) expect(kinds(seen, "curve")).toContain(id);
    expect(kinds(seen, "curve").length).toBeLessThan(moved.edges.length);
    expect(drawing(host)).toBe(fresh(canvas(moved, 2)));

    // A box moved by its stored layout: that box alone among the boxes.
    const boxed = next(moved);
    (boxed.fsm!.presentation as { annotation_layouts: Record<string, unknown> }).annotation_layouts["actions:FLUSH"] = { x: 960, y: 720 };
    render(canvas(boxed, 3));
    const after = take();
    expect(kinds(after, "box")).toEqual(["actions-FLUSH"]);
    expect(kinds(after, "state")).toEqual([]);
    expect(drawing(host)).toBe(fresh(canvas(boxed, 3)));

    // The state under that stored box moved: the box stays where it is stored, its leader follows the state.
    const under = next(boxed);
    under.nodes[5]!.presentation = { x: 640, y: 860 };
    render(canvas(under, 4));
    expect(kinds(take(), "box")).toContain("actions-FLUSH");
    expect(drawing(host)).toBe(fresh(canvas(under, 4)));
  });

  it("redraws a transition whose own record is the same when what it draws by changed: a state's spelling, its label pushed by a box", () => {
    const view = machine();
    const { host, render } = mount(canvas(view, 1));
    take();
    const labelAt = (id: string) => {
      const label = host.querySelector(`[data-label-id="${id}"]`);
      return label ? [Number(label.getAttribute("data-world-x")), Number(label.getAttribute("data-world-y"))] : [];
    };
    // Each step keeps every transition record equal to the last one (a new object all the same).
    const steps: [string, (v: Graphic) => void, (before: Graphic) => string[]][] = [
      // As long as the state's name was, so that no state or curve changes: only the names drawn.
      ["a state's spelling", (v) => void (v.spellings = { FETCH: "Fetch" }), (b) => b.edges.filter((e) => e.from === "FETCH" || e.to === "FETCH").map((e) => e.id)],
      // The stored box put where a label was: the label moves off it, its transition's record stays.
      ["a stored box over a label", (v) => {
        const [x, y] = labelAt("transition:3");
        (v.fsm!.presentation as { annotation_layouts: Record<string, unknown> }).annotation_layouts["actions:FLUSH"] = { x, y };
      }, () => ["transition:3"]],
      ["the spelling gone again", (v) => void delete v.spellings, (b) => b.edges.filter((e) => e.from === "FETCH" || e.to === "FETCH").map((e) => e.id)],
    ];
    let current = view;
    let revision = 1;
    for (const [name, change, expected] of steps) {
      const changed = next(current);
      change(changed);
      const labelsBefore = current.edges.map((e) => labelAt(e.id).join(","));
      render(canvas(changed, ++revision));
      const curves = kinds(take(), "curve");
      for (const id of expected(current)) expect(curves, name).toContain(id);
      expect(curves.length, name).toBeLessThan(changed.edges.length);
      if (name === "a stored box over a label") expect(labelAt("transition:3").join(","), name).not.toBe(labelsBefore[3]);
      expect(drawing(host), name).toBe(fresh(canvas(changed, revision)));
      current = changed;
    }
  });

  it("redraws only what changed when an edit in the middle of the machine moves the spans after it", () => {
    const view = machine();
    const { host, render } = mount(canvas(view, 1));
    take();
    // As an appearance written beside transition 4 does: every span after it moves, and among
    // the records whose spans moved one transition no longer resolves (drawn otherwise, laid out alike).
    const shift = (s: Span) => (s.start >= at(14).start ? { start: s.start + 31, end: s.end + 31 } : s);
    const edited = next(view);
    edited.span = { start: 0, end: 2031 };
    edited.nodes = edited.nodes.map((n) => ({ ...n, span: shift(n.span) }));
    edited.edges = edited.edges.map((e) => ({ ...e, span: shift(e.span), edit_span: shift(e.edit_span!) }));
    edited.edges[6] = { ...edited.edges[6]!, valid: false };
    edited.fsm!.actions = edited.fsm!.actions.map((a) => ({ ...a, span: shift(a.span) }));
    edited.fsm!.controls = edited.fsm!.controls.map((c) => ({ ...c, span: shift(c.span) }));
    render(canvas(edited, 2));
    expect(kinds(take(), "curve")).toEqual(["transition:6"]);
    expect(drawing(host)).toBe(fresh(canvas(edited, 2)));
  });

  it("draws nothing again when text typed above it moves every span, and sends the new spans and revision", () => {
    const view = machine();
    const child: Graphic = { ...machine(), id: "fsm:2:exec_q", title: "core · exec_q", span: at(60) };
    const onSelect = vi.fn();
    const onOpenGraphic = vi.fn();
    const onFsmEdit = vi.fn((..._: unknown[]) => true);
    const presented = vi.fn((..._: unknown[]) => true);
    // The host's senders are new functions at every render, as the workspace's are.
    const shown = (v: Graphic, sub: Graphic, revision: number) =>
      canvas(v, revision, {
        graphics: [v, sub], childMachines: new Map([["EXEC", [sub]]]),
        onSelect: (s) => onSelect(s), onOpenGraphic: (g) => onOpenGraphic(g), onFsmEdit: (...a) => onFsmEdit(...a), onPresentation: (...a) => presented(...a),
      });
    const { host, render } = mount(shown(view, child, 1));
    take();
    const shift = (s: Span) => ({ start: s.start + 7, end: s.end + 7 });
    const shifted = next(view);
    shifted.span = { start: 0, end: 2007 };
    shifted.nodes = shifted.nodes.map((n) => ({ ...n, span: shift(n.span) }));
    shifted.edges = shifted.edges.map((e) => ({ ...e, span: shift(e.span), edit_span: shift(e.edit_span!) }));
    shifted.fsm!.actions = shifted.fsm!.actions.map((a) => ({ ...a, span: shift(a.span) }));
    shifted.fsm!.controls = shifted.fsm!.controls.map((c) => ({ ...c, span: shift(c.span) }));
    const movedChild = { ...next(child), span: shift(child.span) };
    render(shown(shifted, movedChild, 2));
    expect([...take()]).toEqual([]);
    expect(drawing(host)).toBe(fresh(shown(shifted, movedChild, 2)));

    const click = (selector: string) => {
      const target = host.querySelector(selector);
      expect(target, selector).not.toBeNull();
      act(() => target!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    };
    const clicks: [string, Span][] = [
      ['[data-node-id="FETCH"]', shift(at(1))],
      ['[data-annotation="actions:FETCH"] .fsm-annotation-label', shift(at(30))],
      ['[data-annotation="actions:DECODE"] .fsm-condition-row', shift(at(31))],
      ['[data-label-id="transition:1"] .edge-label', shift(at(11))],
    ];
    for (const [selector, span] of clicks) {
      click(selector);
      expect(onSelect, selector).toHaveBeenLastCalledWith(span);
    }
    click('[data-node-id="EXEC"] .nested-state-link');
    expect(onOpenGraphic).toHaveBeenLastCalledWith(movedChild);

    // An edit of a kept label and a transition drawn from a kept state.
    const label = host.querySelector<SVGGElement>('[data-label-id="transition:1"] .edge-label')!;
    act(() => label.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true })));
    expect(presented).toHaveBeenCalledTimes(1);
    expect((presented.mock.calls[0] as unknown[])[0]).toMatchObject({ id: "transition:1", span: shift(at(11)) });
    act(() => host.querySelector('[data-node-id="IDLE"] .fsm-state-content')!.dispatchEvent(new MouseEvent("pointermove", { bubbles: true, clientX: 10, clientY: 10 })));
    click('[data-node-id="IDLE"] .state-create-transition');
    click('[data-node-id="FLUSH"] .state-shape');
    expect(onFsmEdit).toHaveBeenCalledTimes(1);
    const [edit, revision] = onFsmEdit.mock.calls[0] as unknown as [{ graphic_span: Span }, number];
    expect(revision).toBe(2);
    expect(edit.graphic_span).toEqual(shifted.span);
  });

  it("still reaches every item a selection, a hover or a preference concerns", () => {
    const view = machine();
    const onFsmEdit = vi.fn(() => true);
    const { host, render } = mount(canvas(view, 1, { onFsmEdit }));
    take();
    // Selection: the selected state alone, and back.
    render(canvas(view, 1, { onFsmEdit, focusedRegion: "EXEC" }));
    expect(kinds(take(), "state")).toEqual(["EXEC"]);
    expect(host.querySelector('[data-node-id="EXEC"]')!.classList.contains("selected")).toBe(true);
    render(canvas(view, 1, { onFsmEdit }));
    expect(kinds(take(), "state")).toEqual(["EXEC"]);
    expect(host.querySelectorAll(".graph-node.selected")).toHaveLength(0);

    // A kept state still answers the pointer with the latest revision's senders.
    const again = next(view);
    render(canvas(again, 2, { onFsmEdit }));
    expect([...take()]).toEqual([]);
    const content = host.querySelector('[data-node-id="IDLE"] .fsm-state-content')!;
    act(() => content.dispatchEvent(new MouseEvent("pointermove", { bubbles: true, clientX: 10, clientY: 10 })));
    const handle = host.querySelector('[data-node-id="IDLE"] .state-create-transition')!;
    expect(handle.classList.contains("visible")).toBe(true);
    act(() => handle.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    act(() => host.querySelector('[data-node-id="FLUSH"] .state-shape')!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(onFsmEdit).toHaveBeenCalledTimes(1);
    expect((onFsmEdit.mock.calls[0] as unknown[])[1]).toBe(2);
    // The pointer leaves: the handle goes back where a fresh drawing has it.
    act(() => content.dispatchEvent(new MouseEvent("pointerout", { bubbles: true, relatedTarget: host })));
    expect(handle.classList.contains("visible")).toBe(false);
    take();

    // Preferences that change how every item draws reach every one of them.
    const before = readPreferences();
    try {
      act(() => void writePreferences({ ...before, fsm: { ...before.fsm, fontScale: 2 } }));
      expect(kinds(take(), "state")).toEqual([...NAMES].sort());
      expect(drawing(host)).toBe(fresh(canvas(again, 2, { onFsmEdit })));
      const hidden = next(again);
      hidden.edges[0]!.presentation = { hidden: true };
      render(canvas(hidden, 3, { onFsmEdit }));
      expect(host.querySelector('[data-edge-id="transition:0"]')).toBeNull();
      take();
      act(() => void writePreferences({ ...readPreferences(), diagram: { ...readPreferences().diagram, showHidden: true } }));
      expect(kinds(take(), "curve")).toContain("transition:0");
      expect(host.querySelector('[data-edge-id="transition:0"]')).not.toBeNull();
      expect(drawing(host)).toBe(fresh(canvas(hidden, 3, { onFsmEdit })));
    } finally {
      act(() => void writePreferences(before));
    }
  });
});

describe("a machine while analysis is behind the text", () => {
  const fire = (target: Element, type: string, init: MouseEventInit = {}) =>
    act(() => {
      const event = new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, ...init });
      Object.defineProperty(event, "pointerId", { value: 1 });
      target.dispatchEvent(event);
    });
  const press = (target: Element, key: string) => act(() => target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true })));

  it("draws none of its states, transitions, labels or boxes again when staleness flips, yet nothing of it acts or takes Tab while stale", () => {
    const view = machine();
    const onSelect = vi.fn();
    const presented = vi.fn((..._: unknown[]) => true);
    const shown = (stale: boolean) => canvas(view, 1, { stale, onSelect, onPresentation: (...a) => presented(...a), onFsmEdit: () => true });
    const { host, render } = mount(shown(false));
    take();
    const q = (selector: string) => {
      const found = host.querySelector(selector);
      expect(found, selector).not.toBeNull();
      return found!;
    };
    const label = q('[data-label-id="transition:1"] .edge-label');
    const curve = q('[data-edge-id="transition:1"] .transition-hit');
    const row = q('[data-annotation="actions:FETCH"] .fsm-action-row');
    const moved = q('[data-annotation="actions:FLUSH"] .fsm-annotation-label');
    const state = q('[data-node-id="FETCH"]');
    const create = q('[data-node-id="FETCH"] .state-create-transition');
    const order = () => [label, curve, row, moved, state, create].map((e) => e.getAttribute("tabindex"));
    expect(order()).toEqual(["0", "0", "0", "0", "0", "0"]);

    // A box being dragged when the text changes is dropped where it was, and its release stores nothing.
    fire(moved, "pointerdown", { clientX: 10, clientY: 10 });
    fire(moved, "pointermove", { clientX: 40, clientY: 30 });
    expect(moved.getAttribute("transform")).toBe("translate(30 20)");
    render(shown(true));
    // The dragged box alone, its preview dropped.
    expect([...take()]).toEqual(["box:actions-FLUSH"]);
    expect(moved.getAttribute("transform")).toBeNull();
    fire(moved, "pointerup", { clientX: 40, clientY: 30 });
    expect(presented).not.toHaveBeenCalled();

    // While stale: out of the focus order, the handles' layer hidden by the root's class, and no act sends.
    expect(order()).toEqual(["-1", "-1", "-1", "-1", "-1", "-1"]);
    expect(q("section.diagram").classList.contains("stale")).toBe(true);
    fire(label, "click");
    press(label, "ArrowRight");
    press(moved, "ArrowDown");
    fire(row, "click");
    fire(curve, "click");
    fire(curve, "dblclick");
    fire(state, "dblclick");
    fire(create, "click");
    expect(onSelect).not.toHaveBeenCalled();
    expect(presented).not.toHaveBeenCalled();
    expect(host.querySelector('[data-edge-id="transition:1"].editing')).toBeNull();
    expect(host.querySelector("form, [role=dialog]")).toBeNull();

    // Current again: nothing drawn again, and every act works.
    render(shown(false));
    expect([...take()]).toEqual([]);
    expect(order()).toEqual(["0", "0", "0", "0", "0", "0"]);
    expect(q("section.diagram").classList.contains("stale")).toBe(false);
    expect(drawing(host)).toBe(fresh(shown(false)));
    fire(label, "click");
    expect(onSelect).toHaveBeenLastCalledWith(at(11));
    press(label, "ArrowRight");
    expect(presented).toHaveBeenCalledTimes(1);
    fire(row, "click");
    expect(onSelect).toHaveBeenLastCalledWith(at(30));
    fire(curve, "click");
    expect(host.querySelector('[data-edge-id="transition:1"].editing')).not.toBeNull();
  });

  it("opens a machine while stale out of the focus order, and puts it back once current", () => {
    const view = machine();
    const { host, render } = mount(canvas(view, 1, { stale: true }));
    const label = host.querySelector('[data-label-id="transition:1"] .edge-label')!;
    expect(label.getAttribute("tabindex")).toBe("-1");
    render(canvas(view, 1, { stale: false }));
    expect(label.getAttribute("tabindex")).toBe("0");
  });
});
