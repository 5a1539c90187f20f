// @vitest-environment node
// Reading a real derive reply in place gives the same field bytes as a full walk of its members.
import { describe, expect, it } from "vitest";
import { EngineClient } from "../src/engine/client.ts";
import { readDeriveReply } from "../src/engine/derive-reply.ts";
import { objectMembers } from "../src/engine/scan.ts";
import { syntaxOutline } from "../src/engine/syntax-outline.ts";
import type { SnapshotField } from "../src/records/snapshot.ts";
import { realExports } from "./support/engines.ts";

// Comments that look like the reply's own structure, and a bundle whose record holds "views".
const text = `// ],"views": [ { "tokens": ] } \\" \\\\
module trap(input logic clk, input logic [7:0] a, output logic [7:0] q);
  /* "]," views ],"views": */
  always_ff @(posedge clk) q <= a + 8'd1;
endmodule
`;

describe("readDeriveReply", () => {
  it("finds every stage's fields as a full walk does, and marks kept ones as the same", () => {
    const client = EngineClient.fromExports(realExports());
    client.request({ op: "project", sources: [{ document: "t.sv", language: "sv", text }] });
    const kept = new Map<SnapshotField, Uint8Array>();
    const decoder = new TextDecoder();
    for (const stage of [1, 2, 3, 4]) {
      client.lendReply({ op: "derive", document: "t.sv", revision: 0 }, (reply) => {
        const result = objectMembers(reply).get("result");
        const full = objectMembers(reply, result?.start, result?.end);
        const read = readDeriveReply(reply, kept);
        expect([read.stage, read.revision, read.language]).toEqual([stage, 0, "sv"]);
        for (const [field, range] of read.fields) {
          const expected = full.get(field);
          const bytes = decoder.decode(reply.subarray(expected?.start, expected?.end));
          if (range === "same") expect(decoder.decode(kept.get(field)), field).toBe(bytes);
          else expect(decoder.decode(reply.subarray(range.start, range.end)), field).toBe(bytes);
          // A field is "same" exactly when its bytes equal the copy kept.
          if (range !== "same" && kept.has(field)) expect(decoder.decode(kept.get(field)), field).not.toBe(bytes);
          if (range !== "same") kept.set(field, reply.slice(range.start, range.end));
        }
        expect([...read.fields.keys()].length).toBe([0, 0, 1, 3, 7][stage]);
        // The tokens are found at the last stage only, where the page reads them.
        const tokens = full.get("tokens");
        expect(read.tokens).toEqual(stage === 4 ? tokens : undefined);
        // The syntax graph's outline is cut on the way, exactly when its bytes are posted.
        const syntax = read.fields.get("syntax");
        if (syntax !== undefined && syntax !== "same") {
          expect(read.syntaxOutline).toEqual(syntaxOutline(reply, syntax.start, syntax.end));
        } else {
          expect(read.syntaxOutline).toBeUndefined();
        }
        if (stage === 4) expect([...read.fields.values()]).toContain("same");
      });
    }
  });

  it("reads no further than the stage needs", () => {
    // Past the syntax this reply is not JSON (its tokens list never closes): a stage 2 without
    // its tokens never reads that far.
    const reply = new TextEncoder().encode(
      '{"ok":true,"result":{"language":"sv","revision":3,"stage":2,"syntax":{"modules":[]},"tokens":[{"text":"x"}}}',
    );
    const read = readDeriveReply(reply, new Map());
    expect([read.stage, read.revision, [...read.fields.keys()]]).toEqual([2, 3, ["syntax"]]);
  });

  it("passes on the engine's sentence for a failed derive", () => {
    const client = EngineClient.fromExports(realExports());
    expect(() =>
      client.lendReply({ op: "derive", document: "none.sv", revision: 0 }, (reply) => readDeriveReply(reply, new Map())),
    ).toThrow(/^Document is not open$/);
  });
});
