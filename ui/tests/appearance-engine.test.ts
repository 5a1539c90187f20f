// The appearance forms' output on the real engine: what each form sends lands in the source and
// comes back in the next view with exactly the fields sent; Defaults take them out again.
import { describe, expect, it } from "vitest";
import { appearanceChanges, DEFAULT_FIELDS, startingValues, withShape } from "../src/diagram/appearance-form.ts";
import { contactMark, contactValues } from "../src/diagram/contact-appearance.ts";
import { contactAppearanceChange, machineNode, transitionNode, type ChangeNode } from "../src/diagram/presentation.ts";
import { chooseKind } from "../src/diagram/shape-chooser.ts";
import { TRANSITION_DEFAULTS, transitionChanges } from "../src/diagram/transition-appearance.ts";
import type { Graphic, Presentation } from "../src/records/snapshot.ts";
import { darkPalette } from "../src/shared/themes.ts";
import { exampleById } from "../src/workspace/examples.ts";
import { analysisCurrent } from "../src/workspace/intake.ts";
import { realSession } from "./support/real-session.ts";

// A one-process machine: its process is the structure view's block and the machine alike.
const BLINK = `module blink (
  input  logic clk,
  input  logic rst_n,
  input  logic go,
  output logic led
);
  typedef enum logic [1:0] {OFF, ON, HOLD} state_t;
  state_t state;

  always_ff @(posedge clk or negedge rst_n) begin : fsm
    if (!rst_n) begin
      state <= OFF;
      led <= 1'b0;
    end else begin
      unique case (state)
        OFF:  if (go) begin state <= ON; led <= 1'b1; end
        ON:   state <= HOLD;
        HOLD: begin state <= OFF; led <= 1'b0; end
        default: state <= OFF;
      endcase
    end
  end
endmodule
`;

async function controller(doc = exampleById("example-sv")) {
  const s = await realSession([{ ...doc }]);
  const settle = async () => {
    await s.loop.drain();
    s.session.takeSnapshot(s.intake.get());
    expect(analysisCurrent(s.intake.get())).toBe(true);
  };
  s.session.activateDocument(doc.id);
  await settle();
  const view = (kind: "structure" | "fsm") => {
    const found = s.session.get().diagrams.find((v) => v.kind === kind)!;
    s.session.update({ selectedDiagram: found.id });
    return found;
  };
  const apply = async (node: ChangeNode, presentation: Presentation, clear: readonly string[] = []) => {
    const ok = s.session.presentationEdit([{ node, presentation, clear }]);
    expect(ok, s.session.get().error ?? "").toBe(true);
    await settle();
  };
  const text = () => s.session.activeDocument()!.text;
  return { ...s, settle, view, apply, text };
}

const dims = { width: 256, height: 130, minimumHeight: 110 };
const region = (v: Graphic, label: string) => v.nodes.find((n) => n.label === label)!;

describe("appearance forms on the real engine", () => {
  it("stores a block's fill and polygon shape as sent, and Defaults take every field out", async () => {
    const c = await controller();
    let node = region(c.view("structure"), "always_comb 2");
    const opening = startingValues(node, darkPalette, dims, null, false);
    const polygon = chooseKind({ kind: "rectangle", rotation: 90 }, "polygon");
    const built = appearanceChanges(node, dims, opening, withShape({ ...opening, fill: "#336699", strokeStyle: "dash-dot" }, polygon));
    if ("error" in built) throw new Error(built.error);
    await c.apply(node, built.presentation);
    node = region(c.view("structure"), "always_comb 2");
    // The engine writes a shape's mirrors out in full; every other field comes back as sent.
    const { shape, ...rest } = node.presentation!;
    const { shape: sentShape, ...sent } = built.presentation;
    expect(rest).toEqual(sent);
    expect(shape).toEqual({ mirror_x: false, mirror_y: false, ...(sentShape as object) });
    expect(built.presentation).not.toHaveProperty("text_color");

    await c.apply(node, {}, DEFAULT_FIELDS);
    node = region(c.view("structure"), "always_comb 2");
    expect(node.presentation ?? {}).toEqual({});
  });

  it("stores a state's appearance as the form sends it", async () => {
    const c = await controller();
    const state = () => c.view("fsm").nodes.find((n) => n.label === "RUN")!;
    const dims16 = { width: 120, height: 64, minimumHeight: 16 };
    const opening = startingValues(state(), darkPalette, dims16, null, false);
    const built = appearanceChanges(state(), dims16, opening, { ...opening, background: "#102030", fillStyle: 4, bold: true });
    if ("error" in built) throw new Error(built.error);
    expect(built.presentation).not.toHaveProperty("shape");
    await c.apply(state(), built.presentation);
    expect(state().presentation).toEqual(built.presentation);
  });

  it("stores a transition's label style with one label field cleared, and Defaults keep the placed label", async () => {
    const c = await controller();
    let fsm = c.view("fsm");
    const edge = () => fsm.edges.find((e) => e.from === "IDLE" && e.to === "RUN")!;
    await c.apply(transitionNode(edge()), { stroke_width: 2, label: { x: 140, y: 60, width: 120, height: 30, auto_size: false, font_size: 14, bold: true } });
    fsm = c.view("fsm");
    const built = transitionChanges({ "label.italic": true, "label.leader_style": "dash-dot", "label.font_size": "", stroke: "#aa5500" });
    if ("error" in built) throw new Error(built.error);
    expect(built.clear).toEqual(["label.font_size"]);
    await c.apply(transitionNode(edge()), built.presentation, built.clear!);
    fsm = c.view("fsm");
    expect(edge().presentation).toEqual({
      stroke: "#aa5500", stroke_width: 2,
      label: { x: 140, y: 60, width: 120, height: 30, auto_size: false, bold: true, italic: true, leader_style: "dash-dot" },
    });

    await c.apply(transitionNode(edge()), {}, TRANSITION_DEFAULTS);
    fsm = c.view("fsm");
    expect(edge().presentation).toEqual({ label: { x: 140, y: 60, width: 120, height: 30, auto_size: false } });
  });

  it("stores a contact's clock mark and bubble beside the block's other marks, and an empty mark clears its styling", async () => {
    const c = await controller();
    let node = region(c.view("structure"), "always_ff 1");
    await c.apply(node, { pin_marks: { "false:rst_n": { inverted: true } } });
    node = region(c.view("structure"), "always_ff 1");
    const opening = contactValues(node.presentation?.pin_marks?.["false:clk"], "input", darkPalette.accent);
    const built = contactMark("input", null, opening, { ...opening, clock: "falling", inverted: true, size: "150" });
    if ("error" in built) throw new Error(built.error);
    const change = contactAppearanceChange(node, "false:clk", built.mark as Record<string, unknown>);
    await c.apply(change.node, change.presentation);
    node = region(c.view("structure"), "always_ff 1");
    expect(node.presentation?.pin_marks).toEqual({
      "false:rst_n": { inverted: true },
      "false:clk": { clock: "falling", inverted: true, buffer: "none", scale: 1.5 },
    });

    const cleared = contactAppearanceChange(node, "false:clk", {});
    await c.apply(cleared.node, cleared.presentation);
    node = region(c.view("structure"), "always_ff 1");
    const marks = node.presentation?.pin_marks ?? {};
    expect(marks["false:rst_n"]).toEqual({ inverted: true });
    expect(marks["false:clk"] ?? {}).toEqual({});
  });

  it("keeps the source and banners the engine's sentence for a value the form would not send", async () => {
    const c = await controller();
    const node = region(c.view("structure"), "always_comb 2");
    const before = c.text();
    const cases: [Presentation, string][] = [
      [{ stroke_width: 25 }, "State font and border sizes are outside their supported range."],
      [{ pin_marks: { "false:clk": { scale: 2.5 } } }, "Contact marking size must be between 50% and 200%."],
    ];
    for (const [presentation, sentence] of cases) {
      expect(c.session.presentationEdit([{ node, presentation }])).toBe(false);
      expect(c.session.get().error).toBe(sentence);
      expect(c.text()).toBe(before);
    }
  });

  // The machine's block in the structure view and the machine itself stand on the same process.
  it.each([
    ["controller.sv, block first", "always_comb 2", true],
    ["controller.sv, annotation first", "always_comb 2", false],
    ["a one-process machine, block first", "fsm", true],
    ["a one-process machine, annotation first", "fsm", false],
  ] as const)("keeps the machine's block and its annotation layout together: %s", async (name, label, blockFirst) => {
    const c = await controller(name.startsWith("a one-process") ? { id: "blink.sv", name: "blink.sv", language: "sv", text: BLINK } : undefined);
    const moveBlock = () => c.apply(region(c.view("structure"), label), { x: 480, y: 240, fill: "#336699" });
    const storeAnnotation = () => c.apply(machineNode(c.view("fsm")), { annotation_layouts: { "control:clk": { x: 40, y: 24, auto_place: false } } });
    if (blockFirst) {
      await moveBlock();
      await storeAnnotation();
    } else {
      await storeAnnotation();
      await moveBlock();
    }
    expect(region(c.view("structure"), label).presentation).toEqual({ x: 480, y: 240, fill: "#336699" });
    expect(c.view("fsm").fsm!.presentation!.annotation_layouts).toEqual({ "control:clk": { x: 40, y: 24, auto_place: false } });
    expect((c.intake.get().current?.snapshot.syntax?.diagnostics ?? []).filter((d) => d.code === "DIAGRAM_METADATA")).toEqual([]);
  });
});
