// @vitest-environment node
// The engine client on the real WebAssembly engine, and on scripted stand-ins for what it cannot do.
import { describe, expect, it } from "vitest";
import { EngineClient, noCapabilities, type Capabilities, type EngineExports } from "../src/engine/client.ts";
import type { ProjectVersion, Snapshot } from "../src/records/snapshot.ts";
import type { SourceDelta } from "../src/records/snapshot.ts";
import type { SourceReply, TransactionReply } from "../src/records/requests.ts";
import { allCapabilities, counting, fetchEngine, realExports, scripted, wasmBytes } from "./support/engines.ts";

const counter = "module counter(input logic clk, output logic [3:0] q);\n  always_ff @(posedge clk) q <= q + 1;\nendmodule\n";

describe("EngineClient on the real engine", () => {
  it("needs no imports and grants every capability", async () => {
    expect(WebAssembly.Module.imports(new WebAssembly.Module(wasmBytes()))).toEqual([]);
    const client = await EngineClient.create(fetchEngine);
    expect(Object.values(client.capabilities)).toEqual([true, true, true, true, true, true]);
  });

  it("opens a project, edits, derives stage by stage and applies a transaction", async () => {
    const client = await EngineClient.create(fetchEngine);
    expect(client.request({ op: "project", sources: [{ document: "a.sv", language: "sv", text: counter }] })).toEqual({
      indexed: 1,
    });
    const source = client.request<SourceReply>({ op: "source", document: "a.sv" });
    expect([source.revision, source.text]).toEqual([0, counter]);
    const delta = client.request<SourceDelta>({
      op: "edit", document: "a.sv", revision: 0, changes: [{ from: 7, to: 14, insert: "count" }],
    });
    expect(delta.revision).toBe(1);
    const stages = [1, 2, 3, 4].map(() => client.request<Snapshot>({ op: "derive", document: "a.sv", revision: 1 }));
    expect(stages.map((s) => s.stage)).toEqual([1, 2, 3, 4]);
    expect(stages[0]?.tokens[0]).toMatchObject({ kind: "word", text: "module", span: { start: 0, end: 6 } });
    expect(stages[1]?.syntax.modules.map((m) => m.name)).toEqual(["count"]);
    expect(stages[3]?.views.length).toBeGreaterThan(0);

    const expected = client.request<ProjectVersion>({ op: "project_version" });
    const done = client.request<TransactionReply>({
      op: "transaction",
      transaction: { expected, edits: [{ document: "a.sv", changes: [{ from: 0, to: 0, insert: "// top\n" }] }] },
    });
    expect(done.version.documents["a.sv"]).toBe(2);
    expect(client.request<SourceReply>({ op: "source", document: "a.sv" }).text.startsWith("// top\nmodule count(")).toBe(true);
    expect(() => client.request({ op: "derive", document: "a.sv", revision: 1 })).toThrow("Superseded derivation snapshot");
  });

  it("throws the engine's sentences and the JSON reader's messages", async () => {
    const client = await EngineClient.create(fetchEngine);
    expect(() => client.request({ op: "source", document: "nowhere.sv" })).toThrow("Document is not open");
    expect(() => client.request({} as { op: string })).toThrow(/^missing field `op` at line 1 column 2$/);
    const malformed = client.lendReplyToText("<request>", (bytes) => JSON.parse(new TextDecoder().decode(bytes)));
    expect(malformed).toMatchObject({ ok: false, error: expect.stringMatching(/^expected value/) });
  });

  it("frees every buffer, also when copying, the call or the borrower throws", () => {
    const base = realExports();
    const plain = counting(base);
    const client = EngineClient.fromExports(plain);
    client.request({ op: "project_version" });
    expect(() => client.request({ op: "source", document: "x" })).toThrow("Document is not open");
    expect(() => client.lendReply({ op: "project_version" }, () => { throw new Error("borrower"); })).toThrow("borrower");
    expect(plain.outstanding()).toBe(0);

    // Copying into a memory too small for the request throws; the request buffer is freed all the same.
    const small = counting(base);
    const tiny = EngineClient.fromExports(small);
    Object.defineProperty(small, "memory", { value: { buffer: new ArrayBuffer(0) } });
    expect(() => tiny.request({ op: "project_version" })).toThrow(RangeError);
    expect(small.outstanding()).toBe(0);

    const trapping = counting(base, { hdl_request: () => { throw new Error("trap"); } });
    expect(() => EngineClient.fromExports(trapping)).toThrow("trap");
    expect(trapping.outstanding()).toBe(0);
  });

  it("reads a 32 MB document that makes the memory grow", async () => {
    const exports = realExports();
    const client = EngineClient.fromExports(exports);
    const before = exports.memory.buffer.byteLength;
    const line = "  // padding of the large document, to make the module's memory grow\n";
    const text = `module big;\n${line.repeat(Math.ceil((32 << 20) / line.length))}endmodule\n`;
    client.request({ op: "project", sources: [{ document: "big.sv", language: "sv", text }] });
    const source = client.request<SourceReply>({ op: "source", document: "big.sv" });
    expect(exports.memory.buffer.byteLength).toBeGreaterThan(before);
    expect(source.text.length).toBe(text.length);
    expect(source.text === text).toBe(true);
  });
});

describe("EngineClient against scripted engines", () => {
  const reply = (body: string) => () => body;

  it("fails creation with one sentence when the engine cannot be fetched", async () => {
    await expect(EngineClient.create(async () => new Response(null, { status: 404 }))).rejects.toThrow(
      /^HDL engine is unavailable\.$/,
    );
    await expect(EngineClient.create(() => Promise.reject(new TypeError("Failed to fetch")))).rejects.toThrow(
      /^HDL engine is unavailable\.$/,
    );
  });

  it("answers 'HDL engine request failed' for ok false without error and for a reply address of 0", () => {
    for (const answer of ['{"ok":false}', 0] as const) {
      const client = EngineClient.fromExports(
        scripted((request) => (request.includes('"capabilities"') ? allCapabilities : answer)),
      );
      expect(() => client.request({ op: "project_version" })).toThrow(/^HDL engine request failed$/);
    }
  });

  it("carries every text through request and reply, short or long, ASCII or not", () => {
    // The stand-in answers each request with the request itself.
    const client = EngineClient.fromExports(scripted((request) => (request.includes('"capabilities"') ? allCapabilities : `{"ok":true,"result":${request}}`)));
    const texts = ["", "a", "é", "😀", "\ud800 lone", "x".repeat(40), "x".repeat(41), `${"x".repeat(39)}é`, "x".repeat(300), `${"é".repeat(3000)}😀`];
    for (const text of texts) expect(client.request({ op: "echo", text } as never)).toEqual({ op: "echo", text });
  });

  it("does not copy into a request buffer the engine failed to allocate", () => {
    const exports: EngineExports = { ...scripted(reply(allCapabilities)) };
    const client = EngineClient.fromExports(exports);
    exports.hdl_alloc = () => 0;
    expect(() => client.request({ op: "project_version" })).toThrow(/^HDL engine request failed$/);
  });

  const off = { ...noCapabilities };
  const on: Capabilities = {
    blockRegroup: true, presentationBatch: true, pinNotation: true, localNets: true,
    annotationLayouts: true, annotationLabelStyles: true,
  };
  const probes: [string, string, Capabilities][] = [
    ["an unknown operation", '{"error":"Unknown operation: capabilities","ok":false}', off],
    ["a document that is not open", '{"error":"Document is not open","ok":false}', off],
    ["every flag", allCapabilities, on],
    ["protocol 2", allCapabilities.replace('"protocol":1', '"protocol":2'), off],
    ["protocol as text", allCapabilities.replace('"protocol":1', '"protocol":"1"'), off],
    [
      "label styles without annotation layouts",
      allCapabilities.replace('"annotation_layouts":true', '"annotation_layouts":false'),
      { ...on, annotationLayouts: false, annotationLabelStyles: false },
    ],
    [
      "flags that are not exactly true",
      '{"ok":true,"result":{"protocol":1,"block_regroup":"true","pin_notation":1,"local_nets":true}}',
      { ...off, localNets: true },
    ],
    ["a null result", '{"ok":true,"result":null}', off],
    ["an array result", '{"ok":true,"result":[1]}', off],
  ];
  it.each(probes)("probes %s", (_, answer, flags) => {
    expect(EngineClient.fromExports(scripted(reply(answer))).capabilities).toEqual(flags);
  });

  it("rejects creation on any other probe failure", async () => {
    const failing = scripted(reply('{"error":"Unknown operations are not welcome","ok":false}'));
    const bytes = new Response(new Uint8Array([0]));
    expect(() => EngineClient.fromExports(failing)).toThrow("Unknown operations are not welcome");
    expect(() => EngineClient.fromExports(scripted(reply('{"error":"Something broke","ok":false}')))).toThrow(
      "Something broke",
    );
    await expect(EngineClient.create(async () => bytes)).rejects.toThrow();
  });
});
