// State-machine edits through the workspace on the real engine, on both example controllers: each
// edit lands in the source and comes back in the next view; refusals keep the text and reach the
// caller in the engine's words.
import { describe, expect, it } from "vitest";
import { machineLayout } from "../src/diagram/fsm-layout.ts";
import type { MachineView } from "../src/diagram/fsm-views.ts";
import {
  annotationLayoutChange,
  createTransitionEdit,
  newStateEdit,
  reconnectTransitionEdit,
  transitionNode,
} from "../src/diagram/presentation.ts";
import type { Graphic } from "../src/records/snapshot.ts";
import { basicExamples } from "../src/workspace/examples.ts";
import { analysisCurrent } from "../src/workspace/intake.ts";
import { fsmSourceChanged } from "../src/workspace/session.ts";
import { annotationResetFields } from "../src/diagram/fsm-edit.ts";
import { labelPlaceReset } from "../src/diagram/transition-editing.tsx";
import { realSession } from "./support/real-session.ts";

const machineOf = (v: Graphic) => v.kind === "fsm" && !(v as MachineView).fsm_child;

async function opened(name: string, source = basicExamples.find((e) => e.name === name)!.text) {
  const language = name.endsWith(".vhd") ? "vhdl" : "sv";
  const s = await realSession([{ id: name, name, language, text: source }]);
  const settle = async () => {
    await s.loop.drain();
    s.session.takeSnapshot(s.intake.get());
    expect(analysisCurrent(s.intake.get())).toBe(true);
  };
  s.session.activateDocument(name);
  await settle();
  const machine = () => {
    const view = s.session.get().diagrams.find(machineOf)!;
    s.session.update({ selectedDiagram: view.id });
    return view;
  };
  const revision = () => s.session.get().revision;
  const text = () => s.session.activeDocument()!.text;
  return { ...s, settle, machine, revision, text };
}

/** The state ids of a machine by their upper-case names, whatever the language's case. */
const ids = (view: Graphic) => Object.fromEntries(view.nodes.map((n) => [n.label.toUpperCase(), n.id]));
const pairs = (view: Graphic) => view.edges.map((e) => `${e.from}>${e.to}`).sort();

describe.each(["controller.sv", "controller.vhd"])("state-machine edits on %s", (name) => {
  it("adds a transition at the start of its source state's branch, the earlier ones kept", async () => {
    const { session, settle, machine, revision } = await opened(name);
    const view = machine();
    const s = ids(view);
    const before = pairs(view);
    const errors: string[] = [];
    expect(session.fsmEdit(createTransitionEdit(view, s.RUN!, s.IDLE!), revision(), (m) => errors.push(m))).toBe(true);
    await settle();
    const next = machine();
    expect(pairs(next)).toEqual([...before, `${s.RUN}>${s.IDLE}`].sort());
    // The finishing state already leaves unconditionally: the engine refuses, the text stays.
    const text = session.activeDocument()!.text;
    expect(session.fsmEdit(createTransitionEdit(next, s.FINISH!, s.RUN!), revision(), (m) => errors.push(m))).toBe(false);
    expect(errors).toEqual(["This state already leaves unconditionally. Give that transition a condition in HDL first."]);
    expect(session.activeDocument()!.text).toBe(text);
  });

  it("reconnects a transition to another state", async () => {
    const { session, settle, machine, revision } = await opened(name);
    const view = machine();
    const s = ids(view);
    const start = view.edges.find((e) => e.from === s.IDLE && e.to === s.RUN)!;
    expect(session.fsmEdit(reconnectTransitionEdit(view, start, s.IDLE!, s.FINISH!), revision())).toBe(true);
    await settle();
    const next = pairs(machine());
    expect(next).toContain(`${s.IDLE}>${s.FINISH}`);
    expect(next).not.toContain(`${s.IDLE}>${s.RUN}`);
  });

  it("adds an interrupt where it was placed, and a transition from it", async () => {
    const { session, settle, machine, revision, text } = await opened(name);
    expect(session.fsmEdit(newStateEdit(machine(), "interrupt", "IRQ_1", 120, -80), revision())).toBe(true);
    await settle();
    const irq = machine().nodes.find((n) => n.kind === "interrupt")!;
    expect(irq.label.toUpperCase()).toBe("IRQ_1");
    expect(irq.presentation).toMatchObject({ x: 120, y: -80 });
    // A transition drawn from the interrupt forces the machine into its destination; in the
    // SystemVerilog controller the new block opens before the case's "unique" qualifier, so the
    // machine is still recognised with every earlier transition.
    const view = machine();
    const before = pairs(view);
    const idle = ids(view).IDLE!;
    expect(session.fsmEdit(createTransitionEdit(view, irq.id, idle), revision())).toBe(true);
    await settle();
    expect(pairs(machine())).toEqual([...before, `${irq.id}>${idle}`].sort());
    if (!name.endsWith(".vhd")) expect(text()).toMatch(/begin\s+unique case/);
  });

  it("keeps the text and reports the engine's sentence for a state name already declared", async () => {
    const { session, machine, revision, text } = await opened(name);
    const before = text();
    const errors: string[] = [];
    const taken = name.endsWith(".vhd") ? "idle" : "IDLE";
    expect(session.fsmEdit(newStateEdit(machine(), "state", taken, 0, 0), revision(), (m) => errors.push(m))).toBe(false);
    expect(errors).toEqual(["A declaration already uses this state name."]);
    expect(text()).toBe(before);
    expect(session.get().error).toBeNull();
  });

  it("stores a moved annotation box, a moved and resized condition label and curve points", async () => {
    const { session, settle, machine } = await opened(name);
    const view = machine();
    const box = machineLayout(view).annotations.find((a) => a.layoutKey !== undefined)!;
    const to = { x: Math.round(box.x) + 40, y: Math.round(box.y) + 20 };
    expect(session.presentationEdit([annotationLayoutChange(view, box.layoutKey!, to)])).toBe(true);
    await settle();
    const moved = machine();
    expect((moved.fsm!.presentation as { annotation_layouts: Record<string, unknown> }).annotation_layouts[box.layoutKey!])
      .toMatchObject(to);
    expect(machineLayout(moved).annotations.find((a) => a.layoutKey === box.layoutKey)).toMatchObject(to);
    // Reset without label styles: every stored field is cleared, and the box is placed automatically again.
    const kept = (moved.fsm!.presentation as { annotation_layouts: Record<string, unknown> }).annotation_layouts[box.layoutKey!];
    const reset = annotationLayoutChange(moved, box.layoutKey!, {}, annotationResetFields(false, kept));
    expect(session.presentationEdit([{ ...reset, presentation: {} }])).toBe(true);
    await settle();
    const layouts = (machine().fsm!.presentation as { annotation_layouts?: Record<string, unknown> } | null)?.annotation_layouts ?? {};
    expect(layouts[box.layoutKey!] ?? {}).toEqual({});
    expect(machineLayout(machine()).annotations.find((a) => a.layoutKey === box.layoutKey)).toMatchObject({ x: box.x, y: box.y });

    const edge = machine().edges[0]!;
    const label = { x: 30, y: -60, width: 90, height: 24, auto_size: false };
    expect(session.presentationEdit([{ node: transitionNode(edge), presentation: { label, points: [[10, -40], [60, -40]] } }])).toBe(true);
    await settle();
    const stored = machine().edges.find((e) => e.id === edge.id)!;
    expect(stored.presentation).toMatchObject({ label, points: [[10, -40], [60, -40]] });
    expect(machineLayout(machine()).labels.get(edge.id)).toMatchObject({ x: 30, y: -60, width: 90, height: 24 });

    // Back to automatic placement: the position goes, the size stays.
    const [presentation, clear] = labelPlaceReset(label);
    expect(session.presentationEdit([{ node: transitionNode(stored), presentation, clear }])).toBe(true);
    await settle();
    expect((machine().edges.find((e) => e.id === edge.id)!.presentation as { label: unknown }).label).toEqual({ width: 90, height: 24, auto_size: false });
  });
});

describe("new states", () => {
  it("lands a state in the VHDL controller where it was placed", async () => {
    const { session, settle, machine, revision, text } = await opened("controller.vhd");
    expect(session.fsmEdit(newStateEdit(machine(), "state", "STATE_1", 300, 200), revision())).toBe(true);
    expect(text()).toMatch(/\(idle, run, finish,\s*STATE_1\);/);
    await settle();
    const added = machine().nodes.find((n) => n.label.toUpperCase() === "STATE_1")!;
    expect(added.presentation).toMatchObject({ x: 300, y: 200 });
  });

  it("refuses a state in the SystemVerilog controller, whose encodings are explicit, in the engine's words", async () => {
    const { session, machine, revision, text } = await opened("controller.sv");
    const before = text();
    const errors: string[] = [];
    expect(session.fsmEdit(newStateEdit(machine(), "state", "STATE_1", 300, 200), revision(), (m) => errors.push(m))).toBe(false);
    expect(errors).toEqual(["Explicit state encodings need an encoding value before adding a state."]);
    expect(text()).toBe(before);
  });

  it("lands a state in the same controller once its encodings are left to the tool", async () => {
    const plain = basicExamples.find((e) => e.name === "controller.sv")!.text.replace(/ = 2'b\d\d/g, "");
    const { session, settle, machine, revision } = await opened("controller.sv", plain);
    expect(session.fsmEdit(newStateEdit(machine(), "state", "STATE_1", 300, 200), revision())).toBe(true);
    await settle();
    expect(machine().nodes.find((n) => n.label === "STATE_1")!.presentation).toMatchObject({ x: 300, y: 200 });
  });

  it("reports a stale revision as a changed source without asking the engine", async () => {
    const { session, machine, revision, sent } = await opened("controller.vhd");
    sent.length = 0;
    const errors: string[] = [];
    expect(session.fsmEdit(newStateEdit(machine(), "state", "STATE_1", 0, 0), revision()! - 1, (m) => errors.push(m))).toBe(false);
    expect(errors).toEqual([fsmSourceChanged]);
    expect(sent.filter((r) => r.op === "fsm")).toEqual([]);
  });
});
