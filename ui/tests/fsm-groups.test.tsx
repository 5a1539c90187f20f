// Composite state groups on the canvas of a real derived machine: each group drawn around its
// members (a triple circle as three ellipses), dragged by its outline or moved with the arrow keys
// as one batch that moves the group, its states and pins the labels outside it, refused with the
// group sentence, and opening its nested machine on a double click; a group moved inside a nested
// machine is stored on the parent machine beside its other groups.
import { act } from "react";
import { beforeAll, describe, expect, it } from "vitest";
import { DiagramCanvas } from "../src/diagram/DiagramCanvas.tsx";
import { GROUP_NOT_SAVED } from "../src/diagram/fsm-groups.tsx";
import { type MachineView, machineViews } from "../src/diagram/fsm-views.ts";
import { buildDiagramLayout, type PresentationChange } from "../src/diagram/layout.ts";
import { compositeMove, machineNode, presentationRequest } from "../src/diagram/presentation.ts";
import type { SourceEdit } from "../src/records/requests.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { Graphic, Presentation } from "../src/records/snapshot.ts";
import { applied, derived } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";
import { benchMachine } from "./support/machines.ts";
import { mount, unmountAll } from "./support/mounted.ts";

let client: EngineClient;
let machine: Graphic;
beforeAll(async () => {
  client = await EngineClient.create(fetchEngine);
  machine = derived(client, "ctrl.sv", "sv", benchMachine(5)).views.find((v) => v.kind === "fsm")!;
});

const stateId = (label: string) => machine.nodes.find((n) => n.label === label)!.id;

/** The machine with groups stored on it. */
function grouped(groups: Record<string, unknown>, extra: Presentation = {}): Graphic {
  return { ...machine, fsm: { ...machine.fsm!, presentation: { ...(machine.fsm!.presentation ?? {}), fsm_groups: groups, ...extra } } };
}

const busy = () => ({ name: "busy", members: [stateId("st0_S1"), stateId("st0_S2")], x: 0, y: 0, width: 40, height: 40 });

const fire = (target: Element, type: string, x: number, y: number, init: PointerEventInit = {}) =>
  act(() => void target.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, button: 0, pointerId: 1, clientX: x, clientY: y, ...init })));
const key = (element: Element, init: KeyboardEventInit) => act(() => void element.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));
const worldX = (page: HTMLElement, id: string) => Number(page.querySelector(`.graph-node[data-node-id="${id}"]`)!.getAttribute("data-world-x"));

function render(view: Graphic, sent: PresentationChange[][], accept = true, graphics: readonly Graphic[] = [view], onOpen?: (v: Graphic) => void) {
  return mount(
    <DiagramCanvas
      graphic={view}
      graphics={graphics}
      multiMoveAvailable
      // The viewport holds the world still while a drag runs.
      world={{ bounds: { left: 0, top: 0, right: 2000, bottom: 1200 }, scale: 1 }}
      onPresentations={(changes) => (sent.push([...changes]), accept)}
      onPresentation={(node, presentation) => (sent.push([{ node, presentation }]), accept)}
      {...(onOpen ? { onOpenGraphic: onOpen } : {})}
    />,
  );
}

describe("composite groups as drawn", () => {
  it("draws each group around its members with its name, a triple circle as three ellipses", () => {
    const view = grouped({ g_busy: busy(), g_idle: { name: "idle", members: [stateId("st0_S0")], x: 0, y: 0, width: 40, height: 40, shape: "TripleCircle", font_size: 15 } });
    const page = render(view, []);
    const layout = buildDiagramLayout({ view });
    const box = layout.groups.find((g) => g.key === "g_busy")!;
    const s1 = layout.blocks.get(stateId("st0_S1"))!, s2 = layout.blocks.get(stateId("st0_S2"))!;
    expect(box.x - box.width / 2).toBe(Math.min(s1.x - s1.width / 2, s2.x - s2.width / 2) - 24);
    expect(box.y - box.height / 2).toBe(Math.min(s1.y - s1.height / 2, s2.y - s2.height / 2) - 32);

    const groups = [...page.querySelectorAll<SVGGElement>("g.fsm-group")];
    expect(groups.map((g) => g.getAttribute("data-fsm-group"))).toEqual(["busy", "idle"]);
    const [drawnBusy, drawnIdle] = groups as [SVGGElement, SVGGElement];
    expect(drawnBusy.getAttribute("aria-label")).toBe("Move composite state group busy");
    expect(Number(drawnBusy.getAttribute("data-world-x"))).toBe(box.x);
    const rect = drawnBusy.querySelector("rect")!;
    expect([rect.getAttribute("x"), rect.getAttribute("rx")].map(Number)).toEqual([box.x - box.width / 2, 10]);
    const name = drawnBusy.querySelector("text")!;
    expect([name.getAttribute("x"), name.getAttribute("y")].map(Number)).toEqual([box.x - box.width / 2 + 12, box.y - box.height / 2 + 18]);
    const idle = layout.groups.find((g) => g.key === "g_idle")!;
    const rx = [...drawnIdle.querySelectorAll("ellipse")].map((e) => Number(e.getAttribute("rx")));
    expect(rx).toEqual([idle.width / 2, idle.width / 2 - 6, idle.width / 2 - 12]);
    expect(drawnIdle.querySelector("text")!.style.fontSize).toBe("15px");
    // The outline that takes drags stands above the states, wide at scale 1.
    const hit = page.querySelector('.fsm-group-hit[data-fsm-group-key="g_busy"] rect')!;
    expect(hit.getAttribute("stroke-width")).toBe("20");
    const order = [...page.querySelectorAll(".fsm-group, .graph-node, .fsm-group-hit")].map((e) => e.classList[0]);
    expect(order.indexOf("fsm-group-hit")).toBeGreaterThan(order.lastIndexOf("graph-node"));
    expect(order.lastIndexOf("fsm-group")).toBeLessThan(order.indexOf("graph-node"));
  });
});

describe("moving a composite group", () => {
  it("drags the group by its outline: previews its states, sends the group, states and pinned labels as one batch", () => {
    const sent: PresentationChange[][] = [];
    const view = grouped({ g_busy: busy() });
    const page = render(view, sent);
    const s1 = stateId("st0_S1"), s0 = stateId("st0_S0");
    const [x1, x0] = [worldX(page, s1), worldX(page, s0)];
    const hit = page.querySelector('.fsm-group-hit[data-fsm-group-key="g_busy"] rect')!;
    fire(hit, "pointerdown", 100, 100);
    fire(hit, "pointermove", 120, 110);
    fire(hit, "pointermove", 140, 120);
    // The preview moves the members live and leaves the others.
    expect(worldX(page, s1)).toBe(x1 + 40);
    expect(worldX(page, s0)).toBe(x0);
    fire(hit, "pointerup", 140, 120);
    expect(sent).toHaveLength(1);
    const [own, ...rest] = sent[0]!;
    expect(own!.node.kind).toBe("fsm-view");
    const stored = busy();
    expect((own!.presentation.fsm_groups as Record<string, { x: number; y: number }>).g_busy).toMatchObject({ x: stored.x + 40, y: stored.y + 20 });
    expect(rest.filter((c) => c.node.kind === "state").map((c) => c.node.id).sort()).toEqual([s1, stateId("st0_S2")].sort());
    // Every other automatic label is pinned where it stands.
    const labels = rest.filter((c) => c.node.kind === "transition");
    expect(labels.length).toBeGreaterThan(0);
    for (const c of labels) expect((c.presentation.label as { auto_place: boolean }).auto_place).toBe(false);
    expect(page.querySelector('[role="alert"]')).toBeNull();
  });

  it("moves a focused group with the arrow keys, and says so when the layout cannot be saved", () => {
    for (const accept of [true, false]) {
      const sent: PresentationChange[][] = [];
      const page = render(grouped({ g_busy: busy() }), sent, accept);
      const group = page.querySelector<SVGGElement>('g.fsm-group[data-fsm-group="busy"]')!;
      group.focus();
      key(group, { key: "ArrowLeft", shiftKey: true });
      expect(sent).toHaveLength(1);
      expect((sent[0]![0]!.presentation.fsm_groups as Record<string, { x: number }>).g_busy!.x).toBe(-10);
      expect(page.querySelector('[role="alert"]')?.textContent ?? null).toBe(accept ? null : GROUP_NOT_SAVED);
      key(group, { key: "ArrowDown" });
      expect((sent[1]![0]!.presentation.fsm_groups as Record<string, { y: number }>).g_busy!.y).toBe(1);
      unmountAll();
    }
  });

  it("refuses a group that names something other than a placed state: no drag, the sentence on keys", () => {
    const sent: PresentationChange[][] = [];
    const page = render(grouped({ g_bad: { ...busy(), members: [stateId("st0_S1"), "no_such_state"] } }), sent);
    const hit = page.querySelector('.fsm-group-hit[data-fsm-group-key="g_bad"] rect')!;
    fire(hit, "pointerdown", 100, 100);
    fire(hit, "pointermove", 160, 100);
    fire(hit, "pointerup", 160, 100);
    expect(sent).toEqual([]);
    key(page.querySelector('g.fsm-group[data-fsm-group-key="g_bad"]')!, { key: "ArrowRight" });
    expect(sent).toEqual([]);
    expect(page.querySelector('[role="alert"]')?.textContent).toBe(GROUP_NOT_SAVED);
  });

  it("opens the group's nested machine on a double click", () => {
    const view = grouped({ m_busy: busy() });
    const child: Graphic = { ...view, id: `${view.id}:fsm-child:m_busy`, title: `${view.title} · busy`, fsm_child: { parent_id: view.id, machine_uid: "m_busy" } } as Graphic;
    const opened: Graphic[] = [];
    const page = render(view, [], true, [view, child], (v) => void opened.push(v));
    act(() => void page.querySelector('.fsm-group-hit[data-fsm-group-key="m_busy"] rect')!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    expect(opened.map((v) => v.id)).toEqual([child.id]);
  });

  it("moves a group inside a nested machine in one edit that keeps the parent machine's other groups", () => {
    const text = benchMachine(5);
    const send = (source: string, view: Graphic, changes: readonly PresentationChange[], parent?: Graphic) => {
      const snapshot = derived(client, "nest.sv", "sv", source);
      const built = presentationRequest(view, changes, parent);
      if ("error" in built) throw new Error(built.error);
      return applied(source, client.request<{ edits: SourceEdit[] }>({ ...built.request, document: "nest.sv", revision: snapshot.revision }).edits);
    };
    const views = (source: string) => machineViews(derived(client, "nest.sv", "sv", source).views);
    const [s1, s2] = [stateId("st0_S1"), stateId("st0_S2")];
    const nesting: PresentationChange = {
      node: machineNode(machine),
      presentation: {
        fsm_groups: { m_busy: busy(), g_in: { name: "inner", members: [s1], parent: "m_busy", x: 0, y: 0, width: 40, height: 40 } },
        fsm_children: { m_busy: { machine_uid: "m_busy", name: "busy", state: "st0_q", nodes: { [s1]: { x: 0, y: 0 }, [s2]: { x: 240, y: 0 } }, edges: {} } },
      },
    };
    const nestedText = send(text, machine, [nesting]);
    const shown = views(nestedText);
    const parent = shown.find((v) => v.kind === "fsm" && !(v as MachineView).fsm_child)!;
    const nested = shown.find((v) => (v as MachineView).fsm_child?.machine_uid === "m_busy")!;
    const plan = compositeMove(buildDiagramLayout({ view: nested }), nested, "g_in", 40, 8)!;
    expect(plan).not.toBeNull();
    // One edit of the parent machine.
    const built = presentationRequest(nested, plan.changes, parent);
    expect("request" in built && built.request.presentation && !built.request.presentations).toBeTruthy();
    const after = views(send(nestedText, nested, plan.changes, parent)).find((v) => v.kind === "fsm" && !(v as MachineView).fsm_child)!;
    const groups = after.fsm!.presentation!.fsm_groups as Record<string, { x: number; y: number }>;
    expect(groups.g_in).toMatchObject({ x: 40, y: 8 });
    expect(groups.m_busy).toMatchObject({ x: 0, y: 0 });
    const record = (after.fsm!.presentation!.fsm_children as Record<string, { nodes: Record<string, { x: number; y: number }> }>).m_busy!;
    expect(record.nodes[s1]).toMatchObject({ x: 40, y: 8 });
    expect(record.nodes[s2]).toMatchObject({ x: 240, y: 0 });
  });
});
