// The workspace saves its local draft after every change once ready: one chained write per change,
// the statuses and a refused write's banner in the workspace's state, and the step before an update.
import { describe, expect, it } from "vitest";
import type { WorkspaceDocument } from "../src/workspace/documents.ts";
import { defaultPreferences } from "../src/shared/preferences.ts";
import type { DraftRecord } from "../src/workspace/draft-store.ts";
import { WorkspaceSession } from "../src/workspace/session.ts";

const uart = (text: string): WorkspaceDocument => ({ id: "u", name: "uart_tx.sv", language: "sv", text });

function deferredWriter() {
  const writes: { record: DraftRecord; settle(error?: Error): void }[] = [];
  const write = (record: DraftRecord) =>
    new Promise<void>((resolve, reject) => writes.push({ record, settle: (error) => (error ? reject(error) : resolve()) }));
  return { writes, write };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the draft saves", () => {
  it("chains one write per change and marks saved only after the newest", async () => {
    const session = new WorkspaceSession();
    const { writes, write } = deferredWriter();
    session.attachDrafts(write, () => ({ ...defaultPreferences.workspace, paneVisible: false }));
    session.update({ documents: [uart("module uart_tx;")], active: "u" });
    expect(writes).toHaveLength(0);
    session.update({ ready: true, status: "Example workspace" });
    // The save that follows start-up leaves the start-up status in place.
    expect([session.get().status, session.get().draftState]).toEqual(["Example workspace", "saving"]);
    for (const text of ["module uart_tx;\n", "module uart_tx;\ne", "module uart_tx;\nen"]) session.update({ documents: [uart(text)] });
    expect([session.get().status, session.get().draftState]).toEqual(["Saving local draft…", "saving"]);
    await tick();
    // One write at a time, in order.
    expect(writes).toHaveLength(1);
    writes[0]!.settle();
    await tick();
    expect(session.get().draftState).toBe("saving");
    writes[1]!.settle(new Error("QuotaExceededError"));
    await tick();
    expect(session.get().error).toBe("Draft save failed: QuotaExceededError. Save your HDL file to retain this edit.");
    expect([session.get().status, session.get().draftState]).toEqual(["Draft not saved", "failed"]);
    // A failed write does not stop the next one.
    writes[2]!.settle();
    await tick();
    writes[3]!.settle();
    await tick();
    expect(writes.map(({ record }) => record.files[0]!.text)).toEqual([
      "module uart_tx;", "module uart_tx;\n", "module uart_tx;\ne", "module uart_tx;\nen",
    ]);
    expect(writes[3]!.record).toMatchObject({ active: "u", blend: 0, layout: { paneVisible: false } });
    expect([session.get().status, session.get().draftState]).toEqual(["Local draft saved", "saved"]);
  });

  it("writes the record once more before an update, after the pending saves", async () => {
    const session = new WorkspaceSession();
    const { writes, write } = deferredWriter();
    session.attachDrafts(write, () => defaultPreferences.workspace);
    session.update({ documents: [uart("module uart_tx;")], active: "u", ready: true });
    const prepared = session.prepareForUpdate();
    await tick();
    expect(writes).toHaveLength(1);
    writes[0]!.settle();
    await tick();
    expect(writes).toHaveLength(2);
    expect(writes[1]!.record).toMatchObject({ blend: 100, files: [uart("module uart_tx;")] });
    writes[1]!.settle();
    await prepared;
    await expect(session.prepareForUpdate(true)).rejects.toThrow("Save or discard your simulation input drafts before updating.");
  });
});
