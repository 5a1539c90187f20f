// The built analysis worker in Chromium: stages 1 to 4 of a small document, field for field the engine's.
import { readdirSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { EngineClient, type EngineExports } from "../src/engine/client.ts";
import { stageFields } from "../src/engine/messages.ts";
import { moduleDetail, regionDetail } from "../src/engine/syntax-outline.ts";
import { TokenTable } from "../src/engine/token-table.ts";
import type { ChangeRequest } from "../src/records/requests.ts";
import type { ProjectVersion } from "../src/records/snapshot.ts";
import { distribution } from "./support/server.ts";
import { pageSession } from "./support/session.ts";

const session = pageSession();

const workerFile = readdirSync(resolve(distribution, "assets")).find((name) => /^analysis\.worker-.*\.js$/.test(name));
const text = `module blink #(parameter int N = 4) (input logic clk, input logic rst, output logic led);
  logic [N-1:0] count;
  always_ff @(posedge clk or posedge rst)
    if (rst) count <= '0;
    else count <= count + 1;
  assign led = count[N-1];
endmodule
`;
const messages: ChangeRequest[] = [
  { op: "project", sources: [{ document: "blink.sv", language: "sv", text }] },
  { op: "source", document: "blink.sv" },
];

interface Posted {
  document: string;
  revision: number;
  stage: number;
  loop: number;
  error?: string;
  fields: Record<string, unknown>;
  /** The token table's bytes. */
  tokenTable?: number[];
}

describe("the analysis worker", () => {
  const withoutDetail = (graph: unknown) => {
    const copy = structuredClone(graph) as { modules: Record<string, unknown>[] };
    for (const module of copy.modules) {
      for (const key of moduleDetail) delete module[key];
      for (const region of module.regions as Record<string, unknown>[]) for (const key of regionDetail) delete region[key];
    }
    return copy;
  };

  it("posts stages 1 to 4 after a source, an edit and a transaction, whose fields parse to the engine's", async () => {
    const page = await session.browser.newPage();
    await page.goto(`${session.server.origin}/settings.html`);
    // The worker's engine follows the same requests as one in node: each phase goes once the
    // one before has reached stage 4.
    const exports = new WebAssembly.Instance(
      new WebAssembly.Module(readFileSync(resolve(distribution, "engine.wasm"))), {},
    ).exports as unknown as EngineExports;
    const engine = EngineClient.fromExports(exports);
    for (const message of messages) engine.request(message);
    const edit: ChangeRequest = { op: "edit", document: "blink.sv", revision: 0, changes: [{ from: 0, to: 0, insert: " " }] };
    const expected = engine.request<ProjectVersion>({ op: "project_version" });
    const phases: ChangeRequest[][] = [
      messages,
      [edit],
      [{
        op: "transaction", document: "blink.sv",
        transaction: {
          expected: { ...expected, documents: { "blink.sv": 1 } },
          edits: [{ document: "blink.sv", changes: [{ from: 0, to: 0, insert: "\n" }] }],
        },
      }],
    ];
    const posted = await page.evaluate(
      ({ url, phases }) =>
        new Promise<Posted[]>((done, fail) => {
          const worker = new Worker(url, { type: "module" });
          const records: Posted[] = [];
          const decoder = new TextDecoder();
          let phase = 0;
          const send = () => phases[phase]?.forEach((message) => worker.postMessage(message));
          worker.onerror = (event) => fail(new Error(event.message));
          worker.onmessage = ({ data }) => {
            const fields: Record<string, unknown> = {};
            for (const [field, bytes] of Object.entries(data.fields ?? {})) {
              fields[field] = bytes === "same" ? "same" : JSON.parse(decoder.decode(bytes as ArrayBuffer));
            }
            const tokenTable = data.tokenTable ? Array.from(new Uint8Array(data.tokenTable as ArrayBuffer)) : undefined;
            records.push({ ...data, fields, tokenTable });
            if (data.error === undefined && data.stage !== 4) return;
            phase += 1;
            if (data.error === undefined && phase < phases.length) return send();
            worker.terminate();
            done(records);
          };
          send();
        }),
      { url: `/assets/${workerFile}`, phases },
    );
    await page.close();

    expect(posted.map((r) => [r.document, r.revision, r.stage, r.error])).toEqual(
      [0, 1, 2].flatMap((revision) => [1, 2, 3, 4].map((stage) => ["blink.sv", revision, stage, undefined])),
    );
    const held: Record<string, unknown> = {};
    for (const record of posted.slice(0, 4)) {
      const snapshot = engine.request<Record<string, unknown>>({ op: "derive", document: "blink.sv", revision: 0 });
      const expected = [...stageFields(record.stage), ...(record.stage >= 2 ? ["whole_syntax"] : [])];
      expect(Object.keys(record.fields).sort(), `stage ${record.stage}`).toEqual(expected.sort());
      for (const [field, value] of Object.entries(record.fields)) {
        if (value !== "same") held[field] = value;
        // The syntax graph travels whole and in outline: without what only an RTL preview reads.
        const engine = field === "whole_syntax" ? snapshot.syntax : field === "syntax" ? withoutDetail(snapshot.syntax) : snapshot[field];
        expect(held[field], `${field} at stage ${record.stage}`).toEqual(engine);
      }
    }
    // The tokens come with the last stage, as the page's token table.
    expect(posted.map((r) => r.tokenTable !== undefined)).toEqual([0, 1, 2].flatMap(() => [false, false, false, true]));
    const table = TokenTable.read(new Uint8Array(posted[3]!.tokenTable!).buffer);
    const tokens = engine.request<{ tokens: unknown[] }>({ op: "derive", document: "blink.sv", revision: 0 }).tokens;
    expect(Array.from({ length: table.length }, (_, i) => table.token(i))).toEqual(tokens);
    expect(tokens.length).toBeGreaterThan(40);
    expect((held.views as unknown[]).length).toBeGreaterThan(0);
  });
});
