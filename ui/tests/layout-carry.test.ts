// @vitest-environment node
// A new snapshot's view is carried onto the last layout when it is alike but for its source spans:
// the comparison never calls alike what a layout could tell apart.
import { describe, expect, it } from "vitest";
import { alikeButSpans, sameValue, viewsAlikeButSpans } from "../src/diagram/layout-carry.ts";
import type { Graphic } from "../src/records/snapshot.ts";

const span = (start: number) => ({ start, end: start + 4 });
const node = (over: Record<string, unknown> = {}) => ({ id: "IDLE", kind: "state", label: "IDLE", span: span(10), presentation: { x: 0, y: -0 + 1 }, ...over });
const deep = (levels: number): unknown => (levels === 0 ? 1 : [deep(levels - 1)]);

describe("records alike but for spans", () => {
  it.each([
    ["spans moved", node(), node({ span: span(17) }), true, false],
    ["an edit span moved", { edit_span: span(3), to: "RUN" }, { edit_span: span(9), to: "RUN" }, true, false],
    ["a block's scope and body moved", { scope: span(1), body: span(2) }, { scope: span(5), body: span(6) }, true, false],
    ["equal in everything", node(), node(), true, true],
    ["a label changed", node(), node({ label: "RUN" }), false, false],
    ["a span became a non-span", node(), node({ span: null }), false, false],
    ["a field named like a span that is no span", { span: { start: 1, end: 2, file: "a" } }, { span: { start: 3, end: 4, file: "a" } }, false, false],
    // Order matters to what a layout reads, not to what a drawing shows.
    ["keys in another order", { x: 1, y: 2 }, { y: 2, x: 1 }, false, true],
    ["-0 against 0", { x: -0 }, { x: 0 }, false, false],
    ["NaN against NaN", { x: Number.NaN }, { x: Number.NaN }, true, true],
    ["NaN against null", { x: Number.NaN }, { x: null }, false, false],
    ["-0 against 0 in a list", { x: [1, -0] }, { x: [1, 0] }, false, false],
    ["NaN against NaN in a list", { x: [Number.NaN, "a"] }, { x: [Number.NaN, "a"] }, true, true],
    ["a text against a list holding it", { x: "a" }, { x: ["a"] }, false, false],
    ["null against an empty record, in a list", { x: [null] }, { x: [{}] }, false, false],
    ["a key holding undefined against none", { x: undefined }, {}, false, false],
    ["an array against an object", { x: [1] }, { x: { 0: 1 } }, false, false],
    ["two maps", { x: new Map([[1, 2]]) }, { x: new Map([[1, 2]]) }, false, false],
    ["nested deeper than the carry goes", deep(80), deep(80), false, false],
  ])("%s", (_name, a, b, butSpans, same) => {
    expect(alikeButSpans(a, b)).toBe(butSpans);
    expect(alikeButSpans(b, a)).toBe(butSpans);
    expect(sameValue(a, b)).toBe(same);
  });
});

describe("views alike but for spans", () => {
  const view = (shift: number, look: Record<string, unknown> | null = null, machine: Record<string, unknown> = {}) =>
    ({
      id: "fsm:1:state_q", kind: "fsm", title: "core · state_q", span: span(shift), complete: true,
      nodes: [node({ span: span(10 + shift) }), node({ id: "RUN", label: "RUN", span: span(30 + shift), presentation: look })],
      edges: [{ id: "t0", from: "IDLE", to: "RUN", label: "go", span: span(50 + shift), presentation: null }],
      fsm: { state: "state_q", actions: [{ target: "a_q", span: span(70 + shift) }], presentation: machine },
    }) as unknown as Graphic;

  it.each([
    ["spans moved", view(0), view(9), true],
    ["a state's presentation changed", view(0), view(0, { x: 4 }), false],
    ["a stored box layout changed", view(0, null, { annotation_layouts: { k: { x: 1 } } }), view(0, null, { annotation_layouts: { k: { x: 2 } } }), false],
    ["an action changed", view(0), { ...view(0), fsm: { ...view(0).fsm!, actions: [] } } as Graphic, false],
    ["a state more", view(0), { ...view(0), nodes: [...view(0).nodes, node({ id: "DONE" })] } as Graphic, false],
  ])("%s", (_name, a, b, alike) => {
    expect(viewsAlikeButSpans(a, b)).toBe(alike);
    expect(viewsAlikeButSpans(a, b)).toBe(alikeButSpans(a, b));
  });
});
