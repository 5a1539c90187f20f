// The token table: the engine's token list as numbers and text, read back as the JSON reads.
import { describe, expect, it } from "vitest";
import { TokenTable, tokenTableBytes } from "../src/engine/token-table.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { EngineToken } from "../src/records/snapshot.ts";
import { realExports } from "./support/engines.ts";

const all = (table: TokenTable) => Array.from({ length: table.length }, (_, i) => table.token(i));
const encoder = new TextEncoder();

describe("the token table", () => {
  it.each<[string, string]>([
    ["no tokens", "[]"],
    ["spaces in the JSON", ' [ { "id" : 1 , "kind" : "word" , "span" : { "end" : 3 , "start" : 0 } , "text" : "abc" } ] '],
    ["escapes", JSON.stringify([{ id: 1, kind: "space", span: { end: 4, start: 0 }, text: '\n\t\r"\\/\b\f' }, { id: 2, kind: "string", span: { end: 9, start: 4 }, text: "\u0001\u001f" }])],
    ["wide characters raw and escaped", '[{"id":1,"kind":"comment","span":{"end":20,"start":0},"text":"// é ✓ 😀 \\u00e9\\ud83d\\ude00 \\ud800"},{"id":2,"kind":"word","span":{"end":21,"start":20},"text":"x"}]'],
    ["members in another order and one more", '[{"text":"q","extra":[1,{"a":"]"}],"span":{"start":5,"end":6},"kind":"word","id":7}]'],
  ])("reads back as JSON.parse does: %s", (_, json) => {
    const parsed = JSON.parse(json) as EngineToken[];
    const expected = parsed.map((t) => ({ id: t.id, kind: t.kind, span: { start: t.span.start, end: t.span.end }, text: t.text.replace(/[\ud800-\udbff](?![\udc00-\udfff])/g, "\ufffd") }));
    const table = TokenTable.read(tokenTableBytes(encoder.encode(json)));
    expect(all(table)).toEqual(expected);
    expect(table.length).toBe(parsed.length);
    if (parsed.length > 0) expect([table.kind(0), table.start(0), table.end(0)]).toEqual([parsed[0]!.kind, parsed[0]!.span.start, parsed[0]!.span.end]);
  });

  it("reads a real derive reply's tokens in place, as the engine wrote them", () => {
    const client = EngineClient.fromExports(realExports());
    const text = `// ticker: "quoted" \\ and é\npackage cfg;\n  localparam int W = 8;\nendpackage\nmodule t import cfg::*; (input logic clk, output logic [W-1:0] q);\n  always_ff @(posedge clk) q <= q + 1'b1; /* ✓ */\nendmodule\n`;
    client.request({ op: "project", sources: [{ document: "t.sv", language: "sv", text }] });
    const snapshot = client.request<{ tokens: EngineToken[] }>({ op: "derive", document: "t.sv", revision: 0 });
    client.lendReply({ op: "derive", document: "t.sv", revision: 0 }, (reply) => {
      const at = new TextDecoder().decode(reply).indexOf('"tokens":') + '"tokens":'.length;
      const prefix = encoder.encode(new TextDecoder().decode(reply).slice(0, at)).length;
      const table = TokenTable.read(tokenTableBytes(reply, prefix, reply.length));
      expect(all(table)).toEqual(snapshot.tokens);
    });
  });

  it("refuses bytes that are not a token list", () => {
    for (const json of ["{}", "[1]", '[{"id":1,"span":{"start":0,"end":1},"text":"a"}]', '[{"id":1,"kind":"word","text":"\\x"}]', "[{"]) {
      expect(() => tokenTableBytes(encoder.encode(json)), json).toThrow(/could not be read/);
    }
  });
});
