// @vitest-environment node
// The token table: the engine's token list as numbers and text, read back as the JSON reads.
import { describe, expect, it } from "vitest";
import { TokenTable, tokenTableBytes, TokenTableWriter } from "../src/engine/token-table.ts";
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

  const token = (id: number, kind: string, start: number, text: string): EngineToken => ({ id, kind: kind as EngineToken["kind"], span: { start, end: start + text.length }, text });
  const base = [token(1, "keyword", 0, "module"), token(2, "space", 6, " "), token(3, "identifier", 7, "é_top"), token(4, "symbol", 12, ";"), token(5, "comment", 13, "// ✓ 😀")];
  const shifted = (tokens: EngineToken[], from: number, by: number) =>
    tokens.map((t, i) => (i < from ? t : { ...t, span: { start: t.span.start + by, end: t.span.end + by } }));

  it.each<[string, EngineToken[][]]>([
    ["the same list again", [base, base]],
    ["a token changed in the middle, the rest moved on", [base, [...base.slice(0, 2), token(9, "identifier", 7, "é_topx"), ...shifted(base.slice(3), 0, 1)]]],
    ["a token put before all others", [base, [token(9, "space", 0, " "), ...shifted(base, 0, 1)]]],
    ["the last token changed", [base, [...base.slice(0, 4), token(5, "comment", 13, "// ✓ 😀!")]]],
    ["tokens dropped from the end, then added back", [base, base.slice(0, 2), base]],
    ["a kind not met before, and a kind no longer used", [base, [...base.slice(0, 3), token(9, "number", 12, "8'd1")]]],
    ["no tokens, then some", [[], base, []]],
  ])("writes each table of a sequence as a fresh reading would: %s", (_, lists) => {
    const writer = new TokenTableWriter();
    for (const list of lists) {
      // The list inside a larger reply, as the worker finds it.
      const json = JSON.stringify(list);
      const reply = encoder.encode(`{"tokens":${json},"views":[]}`);
      const start = '{"tokens":'.length;
      expect(all(TokenTable.read(writer.write(reply, start, start + encoder.encode(json).length)))).toEqual(list);
    }
  });

  it("reads the whole list again after one that did not read", () => {
    const writer = new TokenTableWriter();
    const good = JSON.stringify(base);
    writer.write(encoder.encode(good));
    // Broken in its last token: the tokens before it were read into the writer's own table.
    expect(() => writer.write(encoder.encode(`${good.slice(0, -2)},"kind":1}]`))).toThrow(/could not be read/);
    const next = [...base.slice(0, 4), token(6, "symbol", 13, ",")];
    expect(all(TokenTable.read(writer.write(encoder.encode(JSON.stringify(next)))))).toEqual(next);
  });

  it("follows a real module through edits as the engine's tokens", () => {
    const client = EngineClient.fromExports(realExports());
    const text = `module m (input logic clk, output logic [7:0] q);
  // é counter
  always_ff @(posedge clk) q <= q + 8'd1;
endmodule
`;
    client.request({ op: "project", sources: [{ document: "m.sv", language: "sv", text }] });
    const writer = new TokenTableWriter();
    let revision = 0;
    for (const [from, insert] of [[60, "x"], [0, "// top\n"], [text.length, "\n"], [20, ""]] as [number, string][]) {
      const tokens = client.request<{ tokens: EngineToken[] }>({ op: "derive", document: "m.sv", revision }).tokens;
      const table = client.lendReply({ op: "derive", document: "m.sv", revision }, (reply) => {
        const json = encoder.encode(JSON.stringify(tokens));
        const at = new TextDecoder("latin1").decode(reply).indexOf(new TextDecoder("latin1").decode(json));
        expect(at).toBeGreaterThan(0);
        return TokenTable.read(writer.write(reply, at, at + json.length));
      });
      expect(all(table)).toEqual(tokens);
      revision = client.request<{ revision: number }>({ op: "edit", document: "m.sv", revision, changes: [{ from, to: from + (insert === "" ? 1 : 0), insert }] }).revision;
    }
  });
});
