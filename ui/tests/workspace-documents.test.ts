// @vitest-environment node
// The workspace's document rules: reconciling a file opened on the desktop, the edited-text rule of
// automatic tidying, the new-file rules, readable ids, and opening examples.
import { describe, expect, it } from "vitest";
import type { DesignerArchive } from "../src/records/designer.ts";
import { holdArchive, ownArchive, type HeldArchive } from "../src/workspace/designer-archive.ts";
import {
  nameForLanguage, newFileProblem, newFileTemplate, readableId, reconcileOpenedFile,
  withEditedText, type OpenedFile, type WorkspaceDocument,
} from "../src/workspace/documents.ts";
import { basicExamples, exampleById, openExample } from "../src/workspace/examples.ts";

const disk = "module fifo #(parameter int DEPTH = 16) (input logic clk);\nendmodule\n";
const changedOnDisk = disk.replace("16", "32");
const tidied = disk.replace("endmodule", "  /* @vorlen.data {} */\nendmodule");
const edited = disk.replace("clk", "clk_i");

const file = (text: string, documentKey = "linux:L2hvbWUvZmlmby5zdg"): OpenedFile<HeldArchive> => ({
  id: "open-2", documentKey, name: "fifo.sv", text, designerArchive: null, designerWarning: null,
});
const open = (text: string, origin: WorkspaceDocument["nativeOrigin"]): WorkspaceDocument => ({
  id: "d1", name: "old.sv", language: "sv", text, ...(origin ? { nativeOrigin: origin } : {}),
});
const origin = (savedText: string, reconciledText?: string) => ({
  key: "linux:L2hvbWUvZmlmby5zdg", savedText, ...(reconciledText !== undefined ? { reconciledText } : {}),
});

describe("reconcileOpenedFile", () => {
  const renewed = { key: "linux:L2hvbWUvZmlmby5zdg", savedText: changedOnDisk };
  it.each([
    ["a file without a key", [], file(disk, ""), "new", undefined],
    ["a file not open yet", [open(disk, undefined)], file(disk), "new", undefined],
    ["the same text on both sides", [open(disk, origin(disk))], file(disk), "reuse", { name: "fifo.sv", text: disk }],
    ["an unchanged disk under local edits", [open(edited, origin(disk))], file(disk), "reuse", { name: "old.sv", text: edited }],
    ["a changed disk, no local edits", [open(disk, origin(disk))], file(changedOnDisk), "refresh", { text: changedOnDisk, nativeOrigin: renewed }],
    ["a changed disk after tidying only", [open(tidied, origin(disk, tidied))], file(changedOnDisk), "refresh", { text: changedOnDisk, nativeOrigin: renewed }],
  ] as const)("%s: %s", (_, documents, opened, outcome, kept) => {
    const result = reconcileOpenedFile(documents as readonly WorkspaceDocument[], opened);
    expect(result.outcome).toBe(outcome);
    if (kept !== undefined) expect((result as { document: WorkspaceDocument }).document).toMatchObject(kept);
  });

  it("keeps both versions when the disk and the tab changed", () => {
    const result = reconcileOpenedFile([open(edited, origin(disk))], file(changedOnDisk));
    expect(result).toEqual({
      outcome: "conflict",
      document: open(edited, origin(disk)),
      message: "fifo.sv changed on disk and has unsaved edits here. Both versions are kept; reconcile the changes before saving.",
    });
  });

  it("refuses to choose between two documents of one file", () => {
    const twins = [open(disk, origin(disk)), { ...open(disk, origin(disk)), id: "d2" }];
    expect(reconcileOpenedFile(twins, file(disk))).toMatchObject({
      outcome: "conflict",
      document: { id: "d1" },
      message: "fifo.sv is already represented by multiple open documents. Save their drafts separately before reopening.",
    });
  });

  it("takes the file's archive along when it reuses or refreshes", () => {
    const archive = holdArchive({
      version: 1, format: "hdl-designer-source-copy", source_path: "fifo.sv", machine_uid: "m", world_scale: 1, world_origin: [0, 0],
      project_document: { path: "p.hdp", bytes: [1, 2] }, native_document: { path: "fsm.sm", bytes: [3] }, retained: [],
    } satisfies DesignerArchive);
    const result = reconcileOpenedFile([open(disk, origin(disk))], { ...file(changedOnDisk), designerArchive: archive });
    expect(result).toMatchObject({ outcome: "refresh", document: { designerArchive: archive } });
  });
});

describe("a restored archive", () => {
  it("is copied into Blobs of the page's own, byte for byte", async () => {
    const held = holdArchive({
      version: 1, format: "hdl-designer-source-copy", source_path: "fsm.sv", machine_uid: "m", world_scale: 2, world_origin: [1, 2],
      project_document: { path: "p.hdp", bytes: [1, 2, 3] }, native_document: { path: "fsm.sm", bytes: [0, 255, 128] }, retained: ["x"],
    });
    const own = await ownArchive(held);
    expect(own.native_document.bytes).not.toBe(held.native_document.bytes);
    expect([...new Uint8Array(await own.native_document.bytes.arrayBuffer())]).toEqual([0, 255, 128]);
    expect({ ...own, project_document: own.project_document.path, native_document: own.native_document.path }).toEqual({
      ...held, project_document: "p.hdp", native_document: "fsm.sm",
    });
  });
});

describe("withEditedText", () => {
  const again = `${tidied}\n`;
  it.each([
    ["tidying an unedited file keeps it unedited", open(disk, origin(disk)), tidied, true, tidied],
    ["tidying again after tidying", open(tidied, origin(disk, tidied)), again, true, again],
    ["a user edit leaves the origin", open(disk, origin(disk)), edited, false, undefined],
    ["tidying an edited file leaves the origin", open(edited, origin(disk)), tidied, true, undefined],
  ] as const)("%s", (_, document, text, automatic, reconciled) => {
    const next = withEditedText(document, text, automatic);
    expect(next.text).toBe(text);
    expect(next.nativeOrigin).toEqual(origin(disk, reconciled));
  });
});

describe("the new-file rules", () => {
  const documents = [open(disk, undefined)];
  it.each([
    ["design.sv", null],
    ["  design.sv  ", null],
    ["rtl/design.sv", "A file name cannot contain “/” or “\\”."],
    ["rtl\\design.sv", "A file name cannot contain “/” or “\\”."],
    ["old.sv", "A file with this name is already open."],
    [" old.sv ", "A file with this name is already open."],
  ])("%j: %j", (name, problem) => expect(newFileProblem(name, documents)).toBe(problem));

  it.each([
    ["design.sv", "vhdl", "design.vhd"],
    ["design.vhd", "sv", "design.sv"],
    ["top.V", "vhdl", "top.vhd"],
    ["top.VHDL", "sv", "top.sv"],
    ["notes.txt", "vhdl", "notes.txt"],
  ] as const)("%s in %s is %s", (name, language, renamed) => expect(nameForLanguage(name, language)).toBe(renamed));

  it("starts files from a template that ends every line", () => {
    expect(newFileTemplate("sv")).toBe("module design;\n\nendmodule\n");
    expect(newFileTemplate("vhdl")).toBe("entity design is\nend entity;\n\narchitecture rtl of design is\nbegin\nend architecture;\n");
  });
});

describe("readableId", () => {
  it.each([
    ["tx fifo", [], "tx_fifo"],
    ["__a--b..c__", [], "a--b..c"],
    ["état/ligne", [], "tat_ligne"],
    ["***", [], "layout"],
    ["x".repeat(80), [], "x".repeat(68)],
    ["tx fifo", ["tx_fifo", "tx_fifo_2"], "tx_fifo_3"],
  ])("%j avoiding %j is %j", (name, taken, id) => expect(readableId(name, taken)).toBe(id));
});

describe("opening examples", () => {
  const decoder = exampleById("example-decoder");
  it("activates the open document of an example, edited or not, and appends it otherwise", () => {
    const editedDecoder = { ...decoder, text: `${decoder.text}-- edited\n` };
    expect(openExample([editedDecoder], decoder)).toEqual({ documents: [editedDecoder], active: "example-decoder" });
    const sameText = { ...decoder, id: "restored" };
    expect(openExample([sameText], decoder).active).toBe("restored");
    const opened = openExample([], decoder);
    expect(opened.documents.map((d) => d.id)).toEqual(["example-decoder"]);
  });

  it("carries five basic examples with fixed ids, names and languages", () => {
    expect(basicExamples.map(({ id, name, language }) => [id, name, language])).toEqual([
      ["example-sv", "controller.sv", "sv"],
      ["example-vhdl", "controller.vhd", "vhdl"],
      ["example-counter", "counter.sv", "sv"],
      ["example-decoder", "address_decode.vhd", "vhdl"],
      ["example-divider", "clock_divider.vhd", "vhdl"],
    ]);
  });
});
