// Opening and saving against a scripted desktop bridge and a scripted browser: every route, its
// command and arguments, and what the documents and the status show afterwards.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { EngineClient } from "../src/engine/client.ts";
import type { EngineRequest } from "../src/records/requests.ts";
import type { OpenedFile } from "../src/workspace/documents.ts";
import { FileHandles, openFiles, openPickedFiles, saveActive, type FilePlatform } from "../src/workspace/files.ts";
import { WorkspaceSession, type EditorHandle } from "../src/workspace/session.ts";
import { fetchEngine } from "./support/engines.ts";

// The desktop shell's global, installed before the bridge module reads it.
const shell = vi.hoisted(() => {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const answers = new Map<string, (args: Record<string, unknown>) => unknown>();
  (globalThis as Record<string, unknown>).__HDL_VORLEN__ = {
    desktop: true,
    invoke: async (command: string, args: Record<string, unknown>) => {
      calls.push({ command, args });
      const answer = answers.get(command);
      if (answer === undefined) throw `The ${command} command is not available yet.`;
      return answer(args);
    },
    listen: async () => () => undefined,
  };
  return { calls, answers };
});

const fifo = `module fifo #(parameter int DEPTH = 16) (
  input  logic clk,
  input  logic push,
  output logic full
);
  logic [$clog2(DEPTH):0] level;
  always_ff @(posedge clk) if (push && !full) level <= level + 1'b1;
  assign full = (level == DEPTH);
endmodule
`;

const record = (id: string, text = fifo, extra: Partial<OpenedFile> = {}): OpenedFile => ({
  id, documentKey: "linux:L3NyYy9maWZvLnN2", name: "fifo.sv", text, designerArchive: null, designerWarning: null, ...extra,
});

let session: WorkspaceSession;
let handles: FileHandles;
let sent: EngineRequest[];

const desktop: FilePlatform = {
  desktop: true,
  invoke: async <T,>(command: string, args?: object) =>
    (globalThis as unknown as { __HDL_VORLEN__: { invoke(c: string, a?: object): Promise<T> } }).__HDL_VORLEN__.invoke(command, args),
  chooseWithInput: () => undefined,
  download: () => undefined,
};

beforeEach(async () => {
  shell.calls.length = 0;
  shell.answers.clear();
  const client = await EngineClient.create(fetchEngine);
  sent = [];
  session = new WorkspaceSession();
  session.attachEngines({
    client: { request: <T,>(request: EngineRequest) => (sent.push(request), client.request<T>(request)) },
    analyze: () => undefined,
    intake: { get: () => ({ active: null, revision: null, pending: null, parsed: new Map(), current: null, error: null }), activate: () => undefined },
  });
  session.attachEditor({ text: () => session.activeDocument()?.text ?? "", applyEdits: () => false } as unknown as EditorHandle);
  session.update({ ready: true, documents: [] });
  handles = new FileHandles();
});

const commands = () => shell.calls.map(({ command }) => command);
const documents = () => session.get().documents;

describe("on the desktop", () => {
  it("opens a file, reconciles a reopened one, and saves through the record's id after tidying", async () => {
    shell.answers.set("open_hdl_files", () => [record("first")]);
    await openFiles(session, handles, desktop);
    expect(documents()).toMatchObject([{ name: "fifo.sv", language: "sv", text: fifo, nativeOrigin: { key: "linux:L3NyYy9maWZvLnN2", savedText: fifo } }]);
    expect(session.get().active).toBe(documents()[0]!.id);

    shell.answers.set("open_hdl_files", () => [record("second")]);
    await openFiles(session, handles, desktop);
    expect(documents()).toHaveLength(1);

    shell.answers.set("save_hdl", () => null);
    sent.length = 0;
    await saveActive(session, handles, desktop);
    expect(sent.map((request) => request.op)).toEqual(["reconcile_metadata"]);
    expect(shell.calls.at(-1)).toEqual({ command: "save_hdl", args: { id: "second", text: fifo } });
    expect(session.get().status).toBe("Saved fifo.sv to disk");
  });

  it("asks for a file name on the first save of a document without a file, then writes to it", async () => {
    session.addDocuments([{ id: "draft", name: "restored.sv", language: "sv", text: fifo }], "draft");
    shell.answers.set("save_hdl_as", () => null);
    await saveActive(session, handles, desktop);
    expect(session.get().status).not.toMatch(/^Saved/);

    shell.answers.set("save_hdl_as", () => ({ ...record("as"), name: "fifo_top.sv" }));
    shell.answers.set("save_hdl", () => null);
    await saveActive(session, handles, desktop);
    await saveActive(session, handles, desktop);
    expect(commands()).toEqual(["save_hdl_as", "save_hdl_as", "save_hdl"]);
    expect(shell.calls[1]!.args).toEqual({ name: "restored.sv", text: fifo });
    expect(shell.calls[2]!.args).toEqual({ id: "as", text: fifo });
    expect(documents()[0]).toMatchObject({ name: "fifo_top.sv", nativeOrigin: { key: "linux:L3NyYy9maWZvLnN2", savedText: fifo } });
    expect(session.get().status).toBe("Saved fifo_top.sv to disk");
  });

  it("saves an imported document first as a copy with its archive, then as HDL only", async () => {
    const archive = {
      version: 1, format: "hdl-designer-source-copy", source_path: "fifo.sv", machine_uid: "m1", world_scale: 1, world_origin: [0, 0],
      project_document: { path: "uart.hdp", bytes: [123, 125] }, native_document: { path: "fsm.sm", bytes: [0, 255, 10] }, retained: [],
    };
    shell.answers.set("open_hdl_files", () => [record("opened", fifo, { documentKey: "", designerArchive: archive as never })]);
    await openFiles(session, handles, desktop);
    expect(documents()[0]!.designerArchive?.native_document.bytes).toBeInstanceOf(Blob);
    // A document with an archive and no file of its own yet.
    session.addDocuments([{ ...documents()[0]!, id: "import", name: "fifo.imported.sv" }], "import");
    shell.answers.set("save_designer_copy", () => ({ ...record("copy"), name: "fifo.imported.sv" }));
    shell.answers.set("save_hdl", () => null);
    await saveActive(session, handles, desktop);
    await saveActive(session, handles, desktop);
    expect(shell.calls.slice(1)).toEqual([
      { command: "save_designer_copy", args: { name: "fifo.imported.sv", text: fifo, archive } },
      { command: "save_hdl", args: { id: "copy", text: fifo } },
    ]);
  });

  it("shows refusals in the banner and leaves the documents as they were", async () => {
    await openFiles(session, handles, desktop);
    expect(session.get().error).toBe("File was not opened: The open_hdl_files command is not available yet.");
    shell.answers.set("open_hdl_files", () => [record("w", fifo, { designerWarning: "HDL is open, but its retained Designer data could not be read: bad" })]);
    await openFiles(session, handles, desktop);
    expect(session.get().error).toBe("HDL is open, but its retained Designer data could not be read: bad");
    shell.answers.set("save_hdl", () => {
      throw "This file changed outside HDL Vorlen. Reopen it before saving; your current edits are kept in the local draft.";
    });
    const before = documents();
    await saveActive(session, handles, desktop);
    expect(session.get().error).toBe(
      "File was not saved: This file changed outside HDL Vorlen. Reopen it before saving; your current edits are kept in the local draft.",
    );
    expect(documents()).toEqual(before);
  });

  it("keeps an imported document when its copy is refused or its archive of an old draft cannot be read", async () => {
    const held = (bytes: Blob) => ({
      version: 1, format: "hdl-designer-source-copy", source_path: "fifo.sv", machine_uid: "m1", world_scale: 1, world_origin: [0, 0] as [number, number],
      project_document: { path: "uart.hdp", bytes: new Blob([new Uint8Array([123, 125])]) }, native_document: { path: "fsm.sm", bytes }, retained: [],
    });
    const damaged = new Blob([new Uint8Array([1])]);
    damaged.arrayBuffer = () => Promise.reject(new Error("The requested file could not be read."));
    session.addDocuments([{ id: "old", name: "fifo.imported.sv", language: "sv", text: fifo, designerArchive: held(damaged) }], "old");
    const before = documents();
    await saveActive(session, handles, desktop);
    expect(session.get().error).toBe("File was not saved: The requested file could not be read.");
    expect(commands()).toEqual([]);
    expect(documents()).toEqual(before);

    session.replaceDocument({ ...documents().at(-1)!, designerArchive: held(new Blob([new Uint8Array([0, 255])])) });
    shell.answers.set("save_designer_copy", () => {
      throw "Choose a new file name. Import saves a copy and never replaces existing HDL or retained Designer data.";
    });
    await saveActive(session, handles, desktop);
    expect(session.get().error).toBe(
      "File was not saved: Choose a new file name. Import saves a copy and never replaces existing HDL or retained Designer data.",
    );
    expect(shell.calls.at(-1)!.args).toMatchObject({ archive: { native_document: { path: "fsm.sm", bytes: [0, 255] } } });
    expect(documents().at(-1)!.nativeOrigin).toBeUndefined();
  });

  it("activates the open tab and keeps it when the disk and the tab both changed", async () => {
    shell.answers.set("open_hdl_files", () => [record("a")]);
    await openFiles(session, handles, desktop);
    const id = documents()[0]!.id;
    session.replaceDocument({ ...documents()[0]!, text: `${fifo}// mine\n` });
    session.addDocuments([{ id: "other", name: "other.sv", language: "sv", text: "module other; endmodule\n" }], "other");
    shell.answers.set("open_hdl_files", () => [record("b", `${fifo}// theirs\n`)]);
    await openFiles(session, handles, desktop);
    expect(session.get().active).toBe(id);
    expect(documents().find((d) => d.id === id)!.text).toBe(`${fifo}// mine\n`);
    expect(session.get().error).toBe(
      "fifo.sv changed on disk and has unsaved edits here. Both versions are kept; reconcile the changes before saving.",
    );
  });
});

describe("in the browser preview", () => {
  const written: string[] = [];
  const downloads: [string, string][] = [];
  const browser = (extra: Partial<FilePlatform> = {}): FilePlatform => ({
    desktop: false,
    invoke: async () => undefined as never,
    chooseWithInput: () => undefined,
    download: (name, text) => downloads.push([name, text]),
    ...extra,
  });
  const pickedHandle = (name: string) => ({
    name,
    createWritable: async () => ({ write: async (text: string) => void written.push(text), close: async () => undefined }),
    getFile: async () => new File([fifo], name),
  });
  beforeEach(() => {
    written.length = 0;
    downloads.length = 0;
  });

  it("downloads without a save picker, and writes through a picked handle with one", async () => {
    session.addDocuments([{ id: "x", name: "fifo.sv", language: "sv", text: fifo }], "x");
    await saveActive(session, handles, browser());
    expect(downloads).toEqual([["fifo.sv", fifo]]);
    expect(session.get().status).toBe("Exported fifo.sv");

    const picker = vi.fn(async () => pickedHandle("fifo_picked.sv"));
    await saveActive(session, handles, browser({ showSaveFilePicker: picker }));
    await saveActive(session, handles, browser({ showSaveFilePicker: picker }));
    expect(picker).toHaveBeenCalledTimes(1);
    expect(written).toEqual([fifo, fifo]);
    expect(session.get().status).toBe("Saved fifo_picked.sv to disk");
  });

  it("stays silent when a picker is cancelled", async () => {
    const abort = async () => {
      throw new DOMException("The user aborted a request.", "AbortError");
    };
    session.addDocuments([{ id: "x", name: "fifo.sv", language: "sv", text: fifo }], "x");
    const status = session.get().status;
    await saveActive(session, handles, browser({ showSaveFilePicker: abort }));
    await openFiles(session, handles, browser({ showOpenFilePicker: abort }));
    expect([session.get().error, session.get().status, documents().length]).toEqual([null, status, 1]);
  });

  it("opens picked files as new documents, and refuses one that is not UTF-8 without adding anything", async () => {
    await openFiles(session, handles, browser({ showOpenFilePicker: async () => [pickedHandle("fifo.sv"), pickedHandle("fifo.vhd")] }));
    expect(documents().map((d) => [d.name, d.language])).toEqual([["fifo.sv", "sv"], ["fifo.vhd", "vhdl"]]);

    const bom = new Uint8Array([0xef, 0xbb, 0xbf, ...new TextEncoder().encode(fifo)]);
    const latin1 = new Uint8Array([...new TextEncoder().encode("-- caf"), 0xe9, 0x0a]);
    await openPickedFiles(session, [new File([bom], "bom.sv")]);
    expect(documents().at(-1)!.text).toBe(`\uFEFF${fifo}`);
    await openPickedFiles(session, [new File([fifo], "ok.sv"), new File([latin1], "latin1.vhd")]);
    expect(session.get().error).toBe("File was not opened: stream did not contain valid UTF-8");
    expect(documents().map((d) => d.name)).toEqual(["fifo.sv", "fifo.vhd", "bom.sv"]);
  });
});
