// A keystroke that only moves spans draws no object again; an edit that changes what a block
// shows draws that block again, and a click still reveals the current span.
import { beforeAll, describe, expect, it, vi } from "vitest";
import { act, createElement } from "react";
import { EngineClient } from "../src/engine/client.ts";
import type { Snapshot } from "../src/records/snapshot.ts";
import { derived, largestStructure } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";
import { render, rerender } from "./support/react-root.ts";

const drawn = vi.hoisted(() => ({ blocks: 0 }));
vi.mock("../src/diagram/BlockShape.tsx", async (original) => {
  const actual = await original<typeof import("../src/diagram/BlockShape.tsx")>();
  return {
    ...actual,
    BlockShape: (props: Parameters<typeof actual.BlockShape>[0]) => {
      drawn.blocks++;
      return createElement(actual.BlockShape, props);
    },
  };
});

const { DiagramCanvas } = await import("../src/diagram/DiagramCanvas.tsx");

const core = String.raw`package pkt_pkg;
  typedef logic [7:0] byte_t;
endpackage

module framer import pkt_pkg::*; (
  input  logic  clk,
  input  logic  rst_n,
  input  byte_t data_in,
  input  logic  valid_in,
  output byte_t data_out,
  output logic  valid_out
);
  byte_t held;
  logic  armed;

  always_ff @(posedge clk or negedge rst_n) begin
    if (!rst_n) held <= '0;
    else if (valid_in) held <= data_in;
  end

  always_ff @(posedge clk or negedge rst_n) begin : arm_p
    if (!rst_n) armed <= 1'b0;
    else armed <= valid_in;
  end

  assign data_out  = held ^ 8'h5a;
  assign valid_out = armed;
endmodule
`;

describe("drawing after a new snapshot", () => {
  let client: EngineClient;
  beforeAll(async () => {
    client = await EngineClient.create(fetchEngine);
  });

  const opened = () => {
    const snapshot = derived(client, "framer.sv", "sv", core);
    return { snapshot, view: largestStructure(snapshot) };
  };
  /** The snapshot after an edit typed into the open document (ids kept, as the page types). */
  const typed = (id: string, from: number, to: number, insert: string) => {
    const { revision } = client.request<{ revision: number }>({ op: "source", document: "framer.sv" });
    const next = client.request<{ revision: number }>({ op: "edit", document: "framer.sv", revision, changes: [{ from, to, insert }] });
    let snapshot: Snapshot | undefined;
    for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document: "framer.sv", revision: next.revision });
    return { snapshot: snapshot!, view: snapshot!.views.find((v) => v.id === id)! };
  };

  it("draws no block again when a keystroke only moves spans, and a click reveals the moved span", () => {
    const before = opened();
    const selected: unknown[] = [];
    const onSelect = (s: unknown) => selected.push(s);
    const page = render(<DiagramCanvas graphic={before.view} graphics={before.snapshot.views} counters={before.snapshot.counters} onSelect={onSelect} onOpenGraphic={() => undefined} />);
    expect(drawn.blocks).toBeGreaterThan(1);

    const after = typed(before.view.id, 0, 0, "// framing stage\n");
    const next = after.view;
    expect(next.nodes.map((n) => n.id)).toEqual(before.view.nodes.map((n) => n.id));
    expect(next.nodes[0]!.span).not.toEqual(before.view.nodes[0]!.span);
    drawn.blocks = 0;
    // The host hands new senders at every render, as the workspace does.
    rerender(<DiagramCanvas graphic={next} graphics={after.snapshot.views} counters={after.snapshot.counters} onSelect={(s) => onSelect(s)} onOpenGraphic={() => undefined} />);
    expect(drawn.blocks).toBe(0);

    const region = next.nodes.find((n) => n.kind === "region")!;
    const block = page.querySelector<SVGGElement>(`.graph-node[data-node-id="${region.id}"]`)!;
    act(() => block.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(selected).toEqual([region.span]);
    const edge = next.edges[0]!;
    const wire = page.querySelector<SVGGElement>(`.graph-edge[data-signal-edge="${CSS.escape(edge.id)}"]`)!;
    act(() => wire.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(selected[1]).toEqual(edge.span);
  });

  it("draws a block again when an edit changes its label", () => {
    const before = opened();
    const page = render(<DiagramCanvas graphic={before.view} graphics={before.snapshot.views} counters={before.snapshot.counters} />);
    // Renames the register "held" to "hold", one keystroke at each use, last first.
    const uses = [...core.matchAll(/\bheld\b/g)].map((m) => m.index!).reverse();
    let after = before;
    for (const at of uses) after = typed(before.view.id, at + 1, at + 2, "o");
    const next = after.view;
    const blocks = (view: typeof next) => view.nodes.filter((n) => n.kind === "region").map((n) => n.id);
    expect(blocks(next)).toEqual(blocks(before.view));
    drawn.blocks = 0;
    rerender(<DiagramCanvas graphic={next} graphics={after.snapshot.views} counters={after.snapshot.counters} />);
    expect(drawn.blocks).toBeGreaterThan(0);
    expect(page.textContent).toContain("hold_register");
  });
});
