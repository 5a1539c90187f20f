// A two-stage link of registered stages under one top level: instances on a shared package type,
// the diagram tests' small structure view with wires between blocks and terminals.
import { EngineClient } from "../../src/engine/client.ts";
import type { Graphic, Snapshot } from "../../src/records/snapshot.ts";
import { derived, structureViews } from "./derive.ts";
import { fetchEngine } from "./engines.ts";

export const LINK_CORE = String.raw`package link_pkg;
  typedef logic [7:0] byte_t;
endpackage

module fifo_stage import link_pkg::*; (
  input  logic  clk,
  input  logic  rst_n,
  input  byte_t din,
  output byte_t dout
);
  byte_t held;
  always_ff @(posedge clk or negedge rst_n)
    if (!rst_n) held <= '0;
    else        held <= din;
  assign dout = held;
endmodule

module link_top import link_pkg::*; (
  input  logic  clk,
  input  logic  rst_n,
  input  byte_t rx,
  output byte_t tx
);
  byte_t mid;
  fifo_stage u_first  (.clk, .rst_n, .din(rx),  .dout(mid));
  fifo_stage u_second (.clk, .rst_n, .din(mid), .dout(tx));
endmodule
`;

/** The link derived to stage 4 by the real engine, with its top level's structure view. */
export async function derivedLink(): Promise<{ snapshot: Snapshot; view: Graphic }> {
  const client = await EngineClient.create(fetchEngine);
  const snapshot = derived(client, "link.sv", "sv", LINK_CORE);
  return { snapshot, view: structureViews(snapshot).find((v) => v.title === "link_top")! };
}
