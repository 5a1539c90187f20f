// The source editor behind the workspace session on the real engine: a design rename over two files
// applied as one change, and its undo refused once the other file moved on.
import { act, createRef } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { EngineClient } from "../src/engine/client.ts";
import { EditorStateStore } from "../src/editor/editor-state-store.ts";
import { SourceEditor, type SourceEditorHandle } from "../src/editor/SourceEditor.tsx";
import type { WorkspaceDocument } from "../src/workspace/documents.ts";
import { emptyIntake } from "../src/workspace/intake.ts";
import { relatedFileChanged, WorkspaceSession } from "../src/workspace/session.ts";
import { fetchEngine } from "./support/engines.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const pkg = `package uart_pkg;
  typedef enum logic [1:0] { IDLE, START, DATA, STOP } uart_state_t;
endpackage
`;
const tx = `module uart_tx
  import uart_pkg::*;
(
  input  logic clk,
  input  logic rst_n,
  output logic txd
);
  uart_state_t state;
  always_ff @(posedge clk or negedge rst_n)
    if (!rst_n) state <= IDLE;
    else        state <= state.next();
  assign txd = (state != DATA);
endmodule
`;
const bytes = (text: string) => new TextEncoder().encode(text).length;

describe("a two-document change in the editor", () => {
  it("is undone only while the other file is as the change left it", async () => {
    const client = await EngineClient.create(fetchEngine);
    const session = new WorkspaceSession();
    const store = new EditorStateStore();
    session.attachEngines({ client, analyze: () => undefined, intake: { get: () => emptyIntake, activate: () => undefined } });
    session.attachEditorStates(store);
    const documents: WorkspaceDocument[] = [
      { id: "uart_pkg.sv", name: "uart_pkg.sv", language: "sv", text: pkg },
      { id: "uart_tx.sv", name: "uart_tx.sv", language: "sv", text: tx },
    ];
    session.update({ documents, ready: true });
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    const handle = createRef<SourceEditorHandle>();
    const show = async (id: string) => {
      session.activateDocument(id);
      const shown = session.activeDocument()!;
      await act(async () =>
        root.render(
          <SourceEditor key={id} ref={handle} session={{ document: id, store }} text={shown.text} language="sv" onEdit={session.acceptEdit} />,
        ),
      );
    };

    await show("uart_tx.sv");
    const renamedTx = tx.replaceAll("uart_state_t", "tx_state_t");
    const renamedPkg = pkg.replace("uart_state_t", "tx_state_t");
    const related = [{ document: "uart_pkg.sv", before: pkg, after: renamedPkg }];
    await act(async () => void expect(handle.current!.applyEdits([{ span: { start: 0, end: bytes(tx) }, text: renamedTx }], related)).toBe(true));
    expect(session.get().documents.map((d) => d.text)).toEqual([renamedPkg, renamedTx]);

    await show("uart_pkg.sv");
    await act(async () => void expect(handle.current!.applyEdits([{ span: { start: bytes(renamedPkg), end: bytes(renamedPkg) }, text: "\n" }])).toBe(true));

    await show("uart_tx.sv");
    await act(async () => handle.current!.undo());
    expect(session.get().error).toBe(relatedFileChanged);
    expect(handle.current!.text()).toBe(renamedTx);
    expect(session.get().documents.map((d) => d.text)).toEqual([`${renamedPkg}\n`, renamedTx]);
    act(() => root.unmount());
    host.remove();
  });
});
