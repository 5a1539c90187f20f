// @vitest-environment node
// The syntax graph the page holds: the engine's bytes without the members only an RTL preview reads.
import { describe, expect, it } from "vitest";
import { moduleDetail, regionDetail, syntaxOutline } from "../src/engine/syntax-outline.ts";

const encoder = new TextEncoder();
const decoder = new TextDecoder();

/** The graph with the detail members deleted: what the outline must parse to. */
function expected(graph: unknown): unknown {
  const copy = structuredClone(graph) as { modules?: Record<string, unknown>[] };
  for (const module of copy.modules ?? []) {
    for (const key of moduleDetail) delete module[key];
    for (const region of (module.regions as Record<string, unknown>[] | undefined) ?? []) {
      for (const key of regionDetail) delete region[key];
    }
  }
  return copy;
}

const outline = (text: string) => JSON.parse(decoder.decode(syntaxOutline(encoder.encode(text))));

describe("syntaxOutline", () => {
  it.each([
    ["an empty graph", '{"diagnostics":[],"modules":[]}'],
    ["spaces everywhere", ' { "modules" : [ { "name" : "m" , "regions" : [ { "id" : 1 , "assignments" : [ ] } , { "writes" : ["a"] } ] } ] , "diagnostics" : [ ] } '],
    ["detail first, last and alone", '{"modules":[{"states":[1],"name":"m","regions":[{"reads":["x"]},{"context":"c","id":2,"instance":{"a":"]}"}}],"declaration_groups":[]}]}'],
    ["strings that look like structure", '{"modules":[{"name":"m\\"],{","regions":[{"name":"}]\\\\","assignments":[{"target":"a","value":"b[1]","guards":["c == \\"}\\""]}]}]}],"diagnostics":[{"message":"regions"}]}'],
    ["keys named like detail elsewhere", '{"assignments":1,"modules":[{"interface":{"reads":[1],"ports":[]},"regions":[]}],"writes":2}'],
    ["a module without regions", '{"modules":[{"name":"m","states":{"a":[1,2]}}],"diagnostics":[]}'],
  ])("parses as the graph without its detail: %s", (_, text) => {
    expect(outline(text)).toEqual(expected(JSON.parse(text)));
  });

  it("cuts a graph inside a larger reply at its place there", () => {
    const graph = '{"modules":[{"name":"é ✓","regions":[{"id":0,"span":{"start":0,"end":4},"writes":["q"],"complete":true}]}]}';
    const reply = encoder.encode(`{"ok":true,"result":{"syntax":${graph},"tokens":[]}}`);
    const start = reply.indexOf(0x7b, 10 + 11);
    const text = decoder.decode(syntaxOutline(reply, start, start + encoder.encode(graph).length));
    expect(JSON.parse(text)).toEqual(expected(JSON.parse(graph)));
  });
});
