// The local draft: one record in the page's database, saves chained in order, and the retained
// Designer files held as Blobs from arrival to the desktop bridge.
import { describe, expect, it } from "vitest";
import type { DesignerArchive } from "../src/records/designer.ts";
import { defaultPreferences } from "../src/shared/preferences.ts";
import { archiveForDesktop, holdArchive } from "../src/workspace/designer-archive.ts";
import {
  DraftSaver, draftDocuments, draftFromStorage, draftLayout, draftRecord, readDraft, restoreDraft, writeDraft,
  type DraftDocument, type DraftProgress, type DraftRecord,
} from "../src/workspace/draft-store.ts";
import { FakeIndexedDB } from "./support/fake-indexeddb.ts";

const archive: DesignerArchive = {
  version: 1,
  format: "hdl-designer-source-copy",
  source_path: "uart/hdl/uart_rx_fsm.vhd",
  machine_uid: "M-17",
  world_scale: 0.5,
  world_origin: [120, -40],
  project_document: { path: "uart.hdp", bytes: [...new TextEncoder().encode("[library]\nuart = ./uart\n")] },
  native_document: { path: "uart/hds/rx_fsm.sm", bytes: [0, 1, 127, 128, 254, 255, 0x0d, 0x0a] },
  retained: ["rx_fsm.sm"],
};

const decoder: DraftDocument = {
  id: "9b2f6c1e-5d1a-4d8e-9f07-2c4b0e1d7a11",
  name: "uart_rx_fsm.imported.vhd",
  language: "vhdl",
  text: "entity uart_rx_fsm is\r\nend entity;\r\n",
  designerArchive: holdArchive(archive),
  nativeOrigin: { key: "c:/designs/uart_rx_fsm.imported.vhd", savedText: "entity uart_rx_fsm is\r\nend entity;\r\n" },
};
const counter: DraftDocument = { id: "example-counter", name: "counter.sv", language: "sv", text: "module counter;\nendmodule\n" };

const layout = { ...defaultPreferences.workspace, paneVisible: false, split: 0.6 };

describe("the draft database", () => {
  it("keeps one record under \"current\" and gives the archive's files back as Blobs, byte for byte", async () => {
    const fake = new FakeIndexedDB();
    // The workspace's documents carry more than the draft keeps.
    const withHandle = { ...decoder, handle: { name: "uart_rx_fsm.imported.vhd" } } as DraftDocument;
    await writeDraft(draftRecord([withHandle, counter], decoder.id, layout), fake.factory);
    const stored = fake.databases.get("zuzuzoviz-workspace")!.stores.get("workspace")!.get("current") as DraftRecord;
    expect(Object.keys(stored.files[0]!)).toEqual(["id", "name", "language", "text", "designerArchive", "nativeOrigin"]);
    expect(stored.blend).toBe(0);

    const record = (await readDraft(fake.factory))!;
    expect(record.files.map((f) => f.id)).toEqual([decoder.id, counter.id]);
    expect(record.active).toBe(decoder.id);
    expect(record.files[0]!.nativeOrigin).toEqual(decoder.nativeOrigin);
    const native = record.files[0]!.designerArchive!.native_document.bytes;
    expect(native).toBeInstanceOf(Blob);
    expect([...new Uint8Array(await native.arrayBuffer())]).toEqual(archive.native_document.bytes);
    expect(await archiveForDesktop(record.files[0]!.designerArchive!)).toEqual(archive);
    expect(draftLayout(record)).toMatchObject({ paneVisible: false, split: 0.6 });
    // Opened and closed for every read and write.
    expect([fake.opened, fake.closed]).toEqual([2, 2]);
  });

  it("reads nothing before the first save and passes on the database's errors", async () => {
    const fake = new FakeIndexedDB();
    expect(await readDraft(fake.factory)).toBeUndefined();
    fake.failures = { read: new DOMException("The database connection is closing.", "InvalidStateError") };
    expect(await restoreDraft(() => readDraft(fake.factory))).toEqual({
      record: undefined,
      banner: "Local draft could not be restored: The database connection is closing.",
    });
    fake.failures = { write: new DOMException("The quota has been exceeded.", "QuotaExceededError") };
    await expect(writeDraft(draftRecord([counter], counter.id, layout), fake.factory)).rejects.toThrow("The quota has been exceeded.");
    fake.failures = { abort: true };
    await expect(writeDraft(draftRecord([counter], counter.id, layout), fake.factory)).rejects.toThrow("Local save was interrupted");
    expect(fake.closed).toBe(fake.opened);
  });

  it("opens the examples for a record without documents and the first one for an unknown active id", () => {
    expect(draftDocuments(draftFromStorage({ files: [], active: "x" }))).toBeUndefined();
    expect(draftDocuments(undefined)).toBeUndefined();
    const read = draftFromStorage({ files: [counter, { name: "no id" }, { id: "v", name: "ALU.VHD", text: "" }], active: "gone" });
    expect(draftDocuments(read)).toEqual({ files: [counter, { id: "v", name: "ALU.VHD", language: "vhdl", text: "" }], active: counter.id });
    // Files stored as numbers come back as Blobs.
    const numbers = draftFromStorage({ files: [{ ...decoder, designerArchive: archive }] })!;
    expect(numbers.files[0]!.designerArchive!.native_document.bytes).toBeInstanceOf(Blob);
    // A record of an older page has only the blend: 50 or more shows the pane.
    expect(draftLayout(draftFromStorage({ files: [], blend: 60 })!).paneVisible).toBe(true);
  });
});

/** A write whose completion the test decides. */
function scriptedWrites() {
  const writes: { record: DraftRecord; settle: (error?: Error) => void }[] = [];
  const write = (record: DraftRecord) =>
    new Promise<void>((resolve, reject) => writes.push({ record, settle: (error) => (error ? reject(error) : resolve()) }));
  return { writes, write };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("saving the draft", () => {
  it("chains saves typed quickly and marks saved only after the newest", async () => {
    const { writes, write } = scriptedWrites();
    const progress: DraftProgress[] = [];
    const saver = new DraftSaver((p) => progress.push(p), write);
    const texts = ["m", "mo", "mod"];
    const done = texts.map((text) => saver.save(draftRecord([{ ...counter, text }], counter.id, layout)));
    await flush();
    // One write at a time, in order.
    expect(writes).toHaveLength(1);
    writes[0]!.settle();
    await flush();
    writes[1]!.settle();
    await flush();
    expect(progress.filter((p) => p.state === "saved")).toEqual([]);
    writes[2]!.settle();
    expect(await Promise.all(done)).toEqual([true, true, true]);
    expect(writes.map((w) => w.record.files[0]!.text)).toEqual(texts);
    expect(progress).toEqual([
      ...texts.map(() => ({ state: "saving", status: "Saving local draft…" })),
      { state: "saved", status: "Local draft saved" },
    ]);
  });

  it("shows the failure on every change while editing goes on, and marks saved once a save gets through", async () => {
    const { writes, write } = scriptedWrites();
    const progress: DraftProgress[] = [];
    const saver = new DraftSaver((p) => progress.push(p), write);
    const failed: DraftProgress = {
      state: "failed",
      status: "Draft not saved",
      banner: "Draft save failed: The quota has been exceeded. Save your HDL file to retain this edit.",
    };
    const quota = () => new DOMException("The quota has been exceeded.", "QuotaExceededError");
    const first = saver.save(draftRecord([counter], counter.id, layout));
    const second = saver.save(draftRecord([{ ...counter, text: "x" }], counter.id, layout));
    await flush();
    writes[0]!.settle(quota());
    expect(await first).toBe(false);
    expect(progress.at(-1)).toEqual(failed);
    // The failed save does not hold back the next one.
    await flush();
    writes[1]!.settle(quota());
    expect(await second).toBe(false);
    expect(progress.filter((p) => p.state === "failed")).toHaveLength(2);
    const third = saver.save(draftRecord([counter], counter.id, layout));
    await flush();
    writes[2]!.settle();
    expect(await third).toBe(true);
    await saver.settled();
    expect(progress.at(-1)).toEqual({ state: "saved", status: "Local draft saved" });
  });
});
