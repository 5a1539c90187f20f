// @vitest-environment node
// A state machine's layout carried across edits by the canvas's layout model: after each kind of
// edit the real engine applies (a box, a control's box, a label or a state moved, labels pinned
// and freed, a stored layout removed, states and transitions added, renamed and removed in the text) it
// equals the layout of the same snapshot made from scratch.
import { describe, expect, it } from "vitest";
import { LayoutModel, type DiagramLayout, type LayoutInput } from "../src/diagram/layout.ts";
import { annotationLayoutChange, presentationRequest, transitionNode, type PresentationChange } from "../src/diagram/presentation.ts";
import { annotationResetFields } from "../src/diagram/fsm-edit.ts";
import { carriedEdges, carriedFsm, carriedNodes, sharedEntries, sharedMap } from "../src/diagram/machine-carry.ts";
import { MachineMemo } from "../src/diagram/machine-memo.ts";
import { labelPlaceReset } from "../src/diagram/transition-editing.tsx";
import { applyEditsToText, editsToSourceChanges } from "../src/editor/offset-map.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { SourceEdit } from "../src/records/requests.ts";
import type { Graphic, Snapshot } from "../src/records/snapshot.ts";
import { realExports } from "./support/engines.ts";

/** A link-layer sequencer of `count` states: each waits on a request or a count, some hold, one resets. */
function sequencer(count: number, extra = ""): string {
  const names = Array.from({ length: count }, (_, i) => `LNK_${i}`);
  let text = `package lnk_pkg;\n  typedef enum logic [5:0] {\n${names.map((n) => `    ${n}`).join(",\n")}${extra ? `,\n    ${extra}` : ""}\n  } lnk_state_t;\nendpackage\n\n`;
  text += `module lnk_sequencer import lnk_pkg::*; (\n  input  logic       clk,\n  input  logic       rst_n,\n  input  logic [3:0] req_i,\n  input  logic [7:0] len_i,\n  output logic [7:0] grant_o\n);\n`;
  text += `  lnk_state_t state_q, state_d;\n  logic [7:0] count_q, count_d, grant_d;\n\n`;
  text += `  always_ff @(posedge clk or negedge rst_n) begin\n    if (!rst_n) begin\n      state_q <= LNK_0;\n      count_q <= '0;\n    end else begin\n      state_q <= state_d;\n      count_q <= count_d;\n    end\n  end\n\n`;
  text += `  always_comb begin\n    state_d = state_q;\n    count_d = count_q;\n    grant_d = '0;\n    unique case (state_q)\n`;
  for (let i = 0; i < count; i++) {
    const a = names[(i + 1) % count]!, b = names[(i * 5 + 2) % count]!;
    text += `      ${names[i]}: begin\n        grant_d = 8'd${i};\n        count_d = count_q + 8'd${(i % 7) + 1};\n` +
      `        if (req_i[${i % 4}] && len_i > 8'd${(i * 37) % 200}) state_d = ${a};\n` +
      (i % 4 === 3 ? "" : `        else if (count_q == 8'd${(i * 53) % 250}) state_d = ${b};\n`) + `      end\n`;
  }
  text += `      default: state_d = LNK_0;\n    endcase\n  end\n\n  assign grant_o = grant_d;\nendmodule\n`;
  return text;
}

function engine(text: string) {
  const client = EngineClient.fromExports(realExports());
  const document = "lnk.sv";
  client.request({ op: "open", document, language: "sv", text });
  let revision = 0;
  let source = text;
  const view = (): Graphic => {
    let snapshot: Snapshot | undefined;
    for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document, revision });
    return snapshot!.views.filter((v) => v.kind === "fsm").sort((a, b) => b.nodes.length - a.nodes.length)[0]!;
  };
  const replace = (next: string) => {
    client.request({ op: "edit", document, revision, changes: [{ from: 0, to: source.length, insert: next }] });
    source = next;
    revision += 1;
    return view();
  };
  const present = (current: Graphic, changes: readonly PresentationChange[]) => {
    const built = presentationRequest(current, changes);
    if ("error" in built) throw new Error(built.error);
    const reply = client.request<{ edits: SourceEdit[] }>({ ...built.request, document, revision });
    client.request({ op: "edit", document, revision, changes: editsToSourceChanges(source, reply.edits) });
    source = applyEditsToText(source, reply.edits);
    revision += 1;
    return view();
  };
  return { view, replace, present, text: () => source };
}

const input = (view: Graphic): LayoutInput => ({ view, views: [view], counters: [], preferences: { grid: 8, fontScale: 1, showHidden: false } });

describe("a machine's layout carried across edits", () => {
  it("equals a layout from scratch after every kind of edit", () => {
    const e = engine(sequencer(24));
    const model = new LayoutModel();
    let view = e.view();
    let layout: DiagramLayout = model.layout(input(view));
    const firstBox = () => layout.annotations.find((a) => a.layoutKey !== undefined && a.kind === "actions")!;
    const edge = () => view.edges[9]!;
    const steps: [string, () => Graphic][] = [
      ["a box moved", () => {
        const box = firstBox();
        return e.present(view, [annotationLayoutChange(view, box.layoutKey!, { x: box.x + 40, y: box.y + 24 })]);
      }],
      ["the same box moved again", () => {
        const box = firstBox();
        return e.present(view, [annotationLayoutChange(view, box.layoutKey!, { x: box.x - 220, y: box.y + 90 })]);
      }],
      // Moved, the reset's box draws a leader to its arrow besides the arrow: every leader after it
      // comes one place later in the list the labels keep clear of.
      ["the reset's box moved", () => {
        const box = layout.annotations.find((a) => a.kind === "control")!;
        return e.present(view, [annotationLayoutChange(view, box.layoutKey!, { x: box.x - 60, y: box.y - 30 })]);
      }],
      ["a label moved", () => {
        const label = layout.labels.get(edge().id)!;
        return e.present(view, [{ node: transitionNode(edge()), presentation: { label: { x: label.x + 30, y: label.y - 12 } } }]);
      }],
      ["a label before it pinned", () => {
        const earlier = view.edges[2]!;
        const label = layout.labels.get(earlier.id)!;
        return e.present(view, [{ node: transitionNode(earlier), presentation: { label: { x: label.x - 40, y: label.y + 20 } } }]);
      }],
      ["the later label freed", () => {
        const [presentation, clear] = labelPlaceReset((edge().presentation as { label: Record<string, unknown> }).label);
        return e.present(view, [{ node: transitionNode(edge()), presentation, clear }]);
      }],
      ["a state moved", () => {
        const node = view.nodes[5]!;
        const at = layout.blocks.get(node.id)!;
        return e.present(view, [{ node, presentation: { x: at.x + 300, y: at.y - 140 } }]);
      }],
      // Its geometry as it was: the state's block must take the new colour all the same.
      ["a state's colour changed", () => e.present(view, [{ node: view.nodes[3]!, presentation: { fill: "#d0e4ff" } }])],
      ["a stored layout removed", () => {
        const box = firstBox();
        const stored = (view.fsm?.presentation?.annotation_layouts as Record<string, unknown>)[box.layoutKey!];
        return e.present(view, [annotationLayoutChange(view, box.layoutKey!, {}, annotationResetFields(false, stored))]);
      }],
      // The state's box keeps its first action record: its rows must follow the longer list.
      ["an action added to a state", () => e.replace(e.text().replace("count_d = count_q + 8'd4;\n", "count_d = count_q + 8'd4;\n        grant_d[7] = req_i[0];\n"))],
      // Most states wider: the machine's text size changes, the action records do not.
      ["most states widened", () => e.present(view, view.nodes.slice(0, 16).map((node) => ({ node, presentation: { width: 236 } })))],
      ["a state added", () =>
        e.replace(e.text().replace("  } lnk_state_t;", "  ,LNK_SPARE\n  } lnk_state_t;").replace("      default:", "      LNK_SPARE: begin\n        grant_d = 8'hff;\n        state_d = LNK_0;\n      end\n      default:"))],
      ["a transition added", () => e.replace(e.text().replace("        if (req_i[2] && len_i > 8'd74) state_d = LNK_3;", "        if (req_i[2] && len_i > 8'd74) state_d = LNK_3;\n        else if (len_i == 8'd9) state_d = LNK_SPARE;"))],
      ["a state renamed", () => e.replace(e.text().replaceAll("LNK_7", "LNK_DRAIN"))],
      ["a state removed", () => e.replace(e.text().replace(",LNK_SPARE\n", "").replace(/      LNK_SPARE: begin[\s\S]*?      end\n/, "").replace("        else if (len_i == 8'd9) state_d = LNK_SPARE;\n", ""))],
    ];
    // What each text edit must have done to the machine, so that no step passes by changing nothing.
    const shape = (v: Graphic) => [v.nodes.length, v.edges.length, v.nodes.some((n) => n.label === "LNK_DRAIN"), v.fsm?.actions?.length, layout.textSize];
    const expected: Record<string, (before: unknown[], after: unknown[]) => boolean> = {
      "an action added to a state": (b, a) => a[3] === (b[3] as number) + 1,
      "a state added": (b, a) => a[0] === (b[0] as number) + 1,
      "a transition added": (b, a) => a[1] === (b[1] as number) + 1,
      "a state renamed": (_b, a) => a[2] === true,
      "a state removed": (b, a) => a[0] === (b[0] as number) - 1,
    };
    const pinned = () => view.edges.filter((x) => (x.presentation as { label?: { x?: unknown } } | null)?.label?.x !== undefined).map((x) => x.id);
    for (const [name, step] of steps) {
      const text = e.text(), before = shape(view);
      view = step();
      expect(e.text(), name).not.toBe(text);
      expect(expected[name]?.(before, shape(view)) ?? true, name).toBe(true);
      if (name === "a label before it pinned") expect(pinned()).toEqual([view.edges[2]!.id, edge().id]);
      if (name === "the later label freed") expect(pinned()).toEqual([view.edges[2]!.id]);
      const last = layout;
      layout = model.layout(input(view));
      // Whatever equals the last layout's record is that very record: the drawing finds it unchanged.
      const lastBoxes = new Map(last.annotations.map((a) => [a.id, a]));
      for (const a of layout.annotations) {
        const old = lastBoxes.get(a.id);
        if (old !== undefined && JSON.stringify(old) === JSON.stringify(a)) expect(a, `${name}: box ${a.id}`).toBe(old);
      }
      for (const [id, l] of layout.labels) {
        const old = last.labels.get(id);
        if (old !== undefined && JSON.stringify(old) === JSON.stringify(l)) expect(l, `${name}: label ${id}`).toBe(old);
      }
      if (name === "most states widened") expect(layout.textSize).not.toBe(before[4]);
      expect(layout, name).toEqual(new LayoutModel().layout(input(view)));
      expect(model.failure, name).toBeNull();
    }
  });
});

// A snapshot's list laid out again (a drag's frames, a pending appearance change) gives what it gave
// last time; another list, even one laid out before, is compared again and gives its own values.
describe.each<[string, (memo: MachineMemo, list: readonly { id: string; v: number }[]) => readonly { id: string; v: number }[]]>([
  ["the machine's actions", (memo, list) => carriedFsm(memo, { actions: list, presentation: {} }).actions],
  ["the transitions", (memo, list) => carriedEdges(memo, list)],
  ["the states", (memo, list) => carriedNodes(memo, list)],
])("%s carried from the same snapshot again", (_kind, carry) => {
  it("keeps the last objects for the same list and compares any other", () => {
    const memo = new MachineMemo();
    const first = [{ id: "a", v: 1 }, { id: "b", v: 2 }];
    const changed = [{ id: "a", v: 1 }, { id: "b", v: 3 }];
    const again = [{ id: "a", v: 1 }, { id: "b", v: 2 }];
    const one = carry(memo, first);
    const two = carry(memo, changed);
    expect(two[0]).toBe(one[0]);
    expect(two[1]).toBe(changed[1]);
    // The same list under a new record: the very list it gave.
    expect(carry(memo, changed)).toBe(two);
    // Values as the first list's, the unchanged record kept.
    const three = carry(memo, again);
    expect(three).toEqual(first);
    expect(three[0]).toBe(one[0]);
    // A list given before, after another: its own values again, not the last list's.
    expect(carry(memo, changed)).toEqual(changed);
  });
});

// Made from a whole new map, or put together entry by entry in one pass: the same sharing.
describe.each<[string, (was: Map<string, { x: number }>, now: Map<string, { x: number }>) => ReadonlyMap<string, { x: number }>]>([
  ["sharedMap", (was, now) => sharedMap(was, now)],
  ["sharedEntries", (was, now) => sharedEntries(was, (put) => now.forEach((v, k) => put(k, v)))],
])("a map shared with the last render (%s)", (_kind, share) => {
  const a = { x: 1 }, b = { x: 2 }, c = { x: 3 };
  const was = new Map([["a", a], ["b", b], ["c", c]]);
  it.each<[string, Map<string, { x: number }>, "was" | "new", { x: number }[]]>([
    ["the same values again", new Map([["a", a], ["b", b], ["c", c]]), "was", [a, b, c]],
    ["equal values in new objects", new Map([["a", { x: 1 }], ["b", { x: 2 }], ["c", { x: 3 }]]), "was", [a, b, c]],
    ["the same values in another order", new Map([["b", b], ["a", a], ["c", c]]), "new", [b, a, c]],
    ["keys swapped between the same values", new Map([["a", b], ["b", a], ["c", c]]), "new", [b, a, c]],
    ["one value changed", new Map([["a", a], ["b", { x: 5 }], ["c", { x: 3 }]]), "new", [a, { x: 5 }, c]],
    ["one key fewer", new Map([["a", a], ["b", b]]), "new", [a, b]],
    ["one key more", new Map([["a", a], ["b", b], ["c", c], ["d", { x: 4 }]]), "new", [a, b, c, { x: 4 }]],
  ])("%s", (_name, now, which, values) => {
    const out = share(was, now);
    expect(out === was, which).toBe(which === "was");
    expect([...out.keys()]).toEqual([...now.keys()]);
    [...out.values()].forEach((v, i) => (values[i] === a || values[i] === b || values[i] === c ? expect(v).toBe(values[i]) : expect(v).toEqual(values[i])));
  });
});
