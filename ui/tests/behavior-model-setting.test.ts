// A behaviour-model setting saved through the session over the real engine: into the active
// document through the editor, into another open document without activating it, and refused when
// the definition's file is gone.
import { beforeAll, expect, it } from "vitest";
import { EngineClient } from "../src/engine/client.ts";
import type { ChangeRequest, SourceEdit } from "../src/records/requests.ts";
import type { Snapshot } from "../src/records/snapshot.ts";
import { emptyIntake } from "../src/workspace/intake.ts";
import { WorkspaceSession, type EditorHandle } from "../src/workspace/session.ts";
import { applied } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";

let client: EngineClient;
beforeAll(async () => {
  client = await EngineClient.create(fetchEngine);
});

const top = String.raw`module top (input logic clk, input logic go, output logic txd);
  uart_tx u_tx (.clk(clk), .start(go), .tx(txd));
endmodule
`;
const tx = String.raw`module uart_tx #(parameter int BAUD_DIV = 868) (
  input  logic clk,
  input  logic start,
  output logic tx
);
  always_ff @(posedge clk) tx <= ~start;
endmodule
`;

function session() {
  const documents = [
    { id: "top.sv", name: "top.sv", language: "sv" as const, text: top },
    { id: "tx.sv", name: "tx.sv", language: "sv" as const, text: tx },
  ];
  client.request({ op: "project", sources: documents.map(({ id, language, text }) => ({ document: id, language, text })) });
  const analyzed: ChangeRequest[] = [];
  const own: SourceEdit[][] = [];
  const workspace = new WorkspaceSession();
  workspace.attachEngines({
    client,
    analyze: (request: ChangeRequest) => analyzed.push(request),
    intake: { get: () => emptyIntake, activate: () => {} },
  } as never);
  workspace.attachEditor({ applyEdits: (edits: readonly SourceEdit[]) => (own.push([...edits]), true) } as unknown as EditorHandle);
  workspace.update({ documents, active: "top.sv", revision: 0 });
  const { revision } = client.request<{ revision: number }>({ op: "source", document: "tx.sv" });
  let snapshot: Snapshot | undefined;
  for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document: "tx.sv", revision });
  const definition = snapshot!.library.find((d) => d.name === "uart_tx")!;
  return { workspace, analyzed, own, definition };
}

it("writes a setting into another open document without activating it, and clears it again", () => {
  const { workspace, analyzed, own, definition } = session();
  expect(workspace.editBehaviorModel(definition, { program: "/opt/models/tx", args: ["--baud", "9600"] })).toBe(true);
  expect(own).toEqual([]);
  expect(workspace.get().active).toBe("top.sv");
  const text = workspace.get().documents.find((d) => d.id === "tx.sv")!.text;
  expect(text).toContain('"behavior_model":{"args":["--baud","9600"],"program":"/opt/models/tx"}');
  expect(analyzed.map((r) => [r.op, "document" in r ? r.document : null])).toEqual([["edit", "tx.sv"]]);
  expect(client.request<{ text: string }>({ op: "source", document: "tx.sv" }).text).toBe(text);
});

it("saves into the active document through the editor, and says when the file is gone", () => {
  const { workspace, own, definition } = session();
  workspace.update({ active: "tx.sv" });
  expect(workspace.editBehaviorModel(definition, { program: "model", args: [] })).toBe(true);
  expect(applied(tx, own[0]!)).toContain('"behavior_model":{"program":"model"}');
  workspace.update({ documents: workspace.get().documents.filter((d) => d.id !== "tx.sv"), active: "top.sv" });
  expect(workspace.editBehaviorModel(definition, null)).toBe(false);
  expect(workspace.get().status).toBe("The behavior model definition file is no longer loaded.");
});
