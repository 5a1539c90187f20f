// Instance and bundle edits through the workspace on the real engine: each lands in the source and
// comes back in the next view, and a definition that moved meanwhile refuses with its sentence.
import { describe, expect, it } from "vitest";
import { connectEdit, parameterEdit } from "../src/diagram/instance-editor.ts";
import { bundleSignals, bundleTargets, connectionEdit, scopeSignalsOf } from "../src/diagram/bundle-editor.ts";
import { placeModuleEdit } from "../src/diagram/presentation.ts";
import type { Graphic, ViewNode } from "../src/records/snapshot.ts";
import type { Language } from "../src/records/requests.ts";
import { analysisCurrent } from "../src/workspace/intake.ts";
import { LANES_SV, LANES_VHDL } from "./support/lanes.ts";
import { realSession } from "./support/real-session.ts";

async function opened(id: string, language: Language, source: string) {
  const s = await realSession([{ id, name: id, language, text: source }]);
  const settle = async () => {
    await s.loop.drain();
    s.session.takeSnapshot(s.intake.get());
    expect(analysisCurrent(s.intake.get())).toBe(true);
  };
  s.session.activateDocument(id);
  await settle();
  const top = () => s.session.get().diagrams.find((v) => v.kind === "structure" && v.title.startsWith("lanes_top") && v.nodes.some((n) => n.kind === "instance"))!;
  const instance = (label: string) => top().nodes.find((n) => n.kind === "instance" && n.label === label)!;
  const text = () => s.session.editor!.text();
  const revision = () => s.session.get().revision;
  return { ...s, settle, top, instance, text, revision };
}

const pinOf = (node: ViewNode, name: string) => node.instance!.pins.find((p) => p.name === name)!;
const parameterOf = (node: ViewNode, name: string) => node.instance!.parameters.find((p) => p.name === name)!;

describe("instance edits on the real engine", () => {
  it("overrides a parameter, resets it, and reconnects a port", async () => {
    const s = await opened("lanes.sv", "sv", LANES_SV);
    expect(parameterOf(s.instance("u_second"), "INV")).toMatchObject({ overridden: false, default: "1'b0" });
    expect(s.session.instanceEdit(parameterEdit(s.instance("u_second"), "INV", "1'b1"), s.revision())).toBe(true);
    await s.settle();
    expect(s.text()).toMatch(/lane #\(\.INV\(1'b1\)\)\s+u_second/);
    expect(parameterOf(s.instance("u_second"), "INV")).toMatchObject({ overridden: true, value: "1'b1" });

    expect(s.session.instanceEdit(parameterEdit(s.instance("u_second"), "INV", null), s.revision())).toBe(true);
    await s.settle();
    expect(parameterOf(s.instance("u_second"), "INV").overridden).toBe(false);

    expect(s.session.instanceEdit(connectEdit(s.instance("u_second"), "d", "a_d"), s.revision())).toBe(true);
    await s.settle();
    expect(pinOf(s.instance("u_second"), "d")).toMatchObject({ value: "a_d", actual_identifier: "a_d" });
  });

  it("refuses an edit made against a definition that changed, and keeps the source", async () => {
    const s = await opened("lanes.sv", "sv", LANES_SV);
    const before = s.instance("u_first");
    // The lane gains a port meanwhile (in another panel): the editor still holds the old record.
    const at = new TextEncoder().encode(s.text().slice(0, s.text().indexOf("  output logic [W-1:0] q,"))).length;
    expect(s.session.editor!.applyEdits([{ span: { start: at, end: at }, text: "  input  logic         en,\n" }])).toBe(true);
    await s.settle();
    const moved = { ...s.instance("u_first"), instance: { ...s.instance("u_first").instance!, definition: before.instance!.definition } };
    const text = s.text();
    expect(s.session.instanceEdit(parameterEdit(moved, "W", "16"), s.revision())).toBe(false);
    expect(s.session.get().status).toBe("The module definition changed. Select the instance again.");
    expect(s.text()).toBe(text);
  });

  it("places a module from the library into the top's view", async () => {
    const s = await opened("lanes.sv", "sv", LANES_SV);
    const lane = s.session.get().library.find((d) => d.name === "lane")!;
    const edit = placeModuleEdit(s.top(), lane, 480.4, 159.6);
    expect(edit).toMatchObject({ action: "insert", unit: "lane", x: 480, y: 160 });
    // The module's own marker holds the identity "lane": the placed instance takes the next one.
    expect(s.session.instanceEdit(edit, s.revision()), s.session.get().status).toBe(true);
    await s.settle();
    const placed = s.top().nodes.filter((n) => n.kind === "instance");
    expect(placed).toHaveLength(3);
    expect(placed.find((n) => n.metadata_id === "lane_2")?.presentation).toMatchObject({ x: 480, y: 160 });
  });

  it("leaves a VHDL port open", async () => {
    const s = await opened("lanes.vhd", "vhdl", LANES_VHDL);
    const node = s.instance("u_lane");
    expect(node.instance!.architecture?.requested.name).toBe("rtl");
    expect(s.session.instanceEdit(connectEdit(node, "err", ""), s.revision())).toBe(true);
    await s.settle();
    expect(s.text()).toMatch(/err\s*=>\s*open/);
    expect(pinOf(s.instance("u_lane"), "err").connected).toBe(false);
  });
});

describe("opening a definition from the diagram", () => {
  it("reveals it and selects its view in the same document, and refuses a file no longer loaded", async () => {
    const s = await opened("lanes.sv", "sv", LANES_SV);
    const revealed: unknown[] = [];
    s.session.attachEditor({ ...s.session.editor!, reveal: (span) => void revealed.push(span) });
    const definition = s.instance("u_first").instance!.definition!;
    expect(s.session.openDefinition(definition)).toBe(true);
    expect(revealed).toEqual([definition.span]);
    const chosen = s.session.get().diagrams.find((v) => v.id === s.session.get().selectedDiagram)!;
    expect([chosen.title, chosen.span]).toEqual(["lane", definition.span]);
    expect(s.session.openDefinition({ document: "gone.sv", span: definition.span })).toBe(false);
    expect(s.session.get().status).toBe("The definition file is no longer loaded.");
  });

  it("in the same file before its view exists: the next complete analysis selects it", async () => {
    const s = await opened("lanes.sv", "sv", LANES_SV);
    const definition = s.instance("u_first").instance!.definition!;
    const top = s.top().id;
    s.session.update({ diagrams: s.session.get().diagrams.filter((v) => v.title !== "lane"), selectedDiagram: top });
    expect(s.session.openDefinition(definition)).toBe(true);
    expect(s.session.get().selectedDiagram).toBe(top);
    // A line typed at the end leaves the module's span where it was.
    s.session.editor!.applyEdits([{ span: { start: s.text().length, end: s.text().length }, text: "\n" }]);
    await s.settle();
    const chosen = s.session.get().diagrams.find((v) => v.id === s.session.get().selectedDiagram)!;
    expect([chosen.title, chosen.span]).toEqual(["lane", definition.span]);
  });

  it("in another file: activates it, reveals the span once its editor mounts and selects its view with its analysis", async () => {
    const cut = LANES_SV.indexOf("module lanes_top");
    const s = await realSession([
      { id: "top.sv", name: "top.sv", language: "sv", text: LANES_SV.slice(cut) },
      { id: "lane.sv", name: "lane.sv", language: "sv", text: LANES_SV.slice(0, cut) },
    ]);
    const settle = async () => {
      await s.loop.drain();
      s.session.takeSnapshot(s.intake.get());
    };
    s.session.activateDocument("top.sv");
    await settle();
    const top = s.session.get().diagrams.find((v) => v.kind === "structure" && v.nodes.some((n) => n.kind === "instance"))!;
    const definition = top.nodes.find((n) => n.label === "u_first")!.instance!.definition!;
    expect(definition.document).toBe("lane.sv");
    const editor = s.session.editor!;
    const revealed: unknown[] = [];
    expect(s.session.openDefinition(definition)).toBe(true);
    expect(s.session.get().active).toBe("lane.sv");
    // The new file's editor mounts and gets the span; its analysis chooses the definition's view.
    s.session.attachEditor({ ...editor, reveal: (span, options) => void revealed.push([span, options]) });
    expect(revealed).toEqual([[definition.span, { focus: true }]]);
    await settle();
    const chosen = s.session.get().diagrams.find((v) => v.id === s.session.get().selectedDiagram)!;
    expect([chosen.kind, chosen.title, chosen.span]).toEqual(["structure", "lane", definition.span]);
    // A definition waiting for a file is dropped when another file opens first.
    s.session.activateDocument("top.sv");
    await settle();
    expect(s.session.openDefinition(definition)).toBe(true);
    s.session.activateDocument("top.sv");
    // Opened later from its tab, the file shows where it was left, not the forgotten definition.
    s.session.activateDocument("lane.sv");
    revealed.length = 0;
    s.session.attachEditor({ ...editor, reveal: (span) => void revealed.push(span) });
    expect(revealed).toEqual([]);
    s.session.activateDocument("top.sv");
    // Closing the file leaves the instance's link without its target.
    s.session.update({ documents: s.session.get().documents.filter((d) => d.id !== "lane.sv") });
    expect(s.session.openDefinition(definition)).toBe(false);
    expect(s.session.get().status).toBe("The definition file is no longer loaded.");
  });
});

describe("bundle edits on the real engine", () => {
  it("creates a bundle, connects it to an instance interface, disconnects and removes it", async () => {
    const s = await opened("lanes.sv", "sv", LANES_SV);
    const scope = s.top().span;
    const signals = scopeSignalsOf(bundleSignals(s.session.bindings()!.declarations), scope);
    expect(signals.map((x) => x.key)).toEqual(expect.arrayContaining(["a_d", "a_v", "m_d", "m_v"]));
    const put = {
      action: "put", scope, scope_id: "lanes_top",
      bundle: { id: "src_bus", name: "src bus", members: [{ member_id: "d", name: "d", signal: "a_d" }, { member_id: "v", name: "v", signal: "a_v" }] },
    };
    expect(s.session.bundleEdit(put, s.session.bundleContext()!)).toEqual({ ok: true });
    await s.settle();
    const bundle = () => s.top().bundles?.find((b) => b.id === "src_bus");
    expect(bundle()).toMatchObject({ name: "src bus", complete: true });

    const target = () => bundleTargets(bundle()!, scope, s.session.get().diagrams).find((t) => t.node.label === "u_second")!;
    expect(target()).toMatchObject({ enabled: true, connected: false, disconnectable: false });
    expect(s.session.bundleEdit(connectionEdit("connect", s.top().span, bundle()!, target()), s.session.bundleContext()!)).toEqual({ ok: true });
    await s.settle();
    expect(pinOf(s.instance("u_second"), "d").actual_identifier).toBe("a_d");
    expect(target()).toMatchObject({ connected: true, disconnectable: true });

    expect(s.session.bundleEdit(connectionEdit("disconnect", s.top().span, bundle()!, target()), s.session.bundleContext()!)).toEqual({ ok: true });
    await s.settle();
    expect(pinOf(s.instance("u_second"), "d").connected).toBe(false);

    expect(s.session.bundleEdit({ action: "remove", scope: s.top().span, id: "src_bus" }, s.session.bundleContext()!)).toEqual({ ok: true });
    await s.settle();
    expect(bundle()).toBeUndefined();
  });

  it("refuses a context of an older text and duplicate member names with the engine's sentence", async () => {
    const s = await opened("lanes.sv", "sv", LANES_SV);
    const scope = s.top().span;
    const context = s.session.bundleContext()!;
    const text = s.text();
    const twice = { action: "put", scope, scope_id: "lanes_top", bundle: { id: "b", name: "b", members: [{ name: "a", signal: "a_d" }, { name: "a", signal: "a_v" }] } };
    const refused = s.session.bundleEdit(twice, context);
    expect(refused.ok).toBe(false);
    expect(s.text()).toBe(text);
    expect(s.session.bundleEdit(twice, { ...context, source: `${text}\n` })).toEqual({ ok: false, error: "Source changed. Close and reopen the bundle." });
  });
});

export type { Graphic };
