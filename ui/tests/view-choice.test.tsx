// Choosing the view to show: machine links without cycles, the view under the caret, the view kept
// across a reanalysis that renumbers it, and the tab row.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { beforeAll, describe, expect, it } from "vitest";
import { ViewTabs } from "../src/diagram/ViewTabs.tsx";
import { defaultView, machineLinks, sameView, viewAtOffset, viewWithSpan } from "../src/diagram/views.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { Graphic, ViewNode } from "../src/records/snapshot.ts";
import { basicExamples } from "../src/workspace/examples.ts";
import { derived } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const state = (id: string, start: number, end: number, submachine?: string): ViewNode =>
  ({
    id, kind: "state", label: id, display_name: id, span: { start, end }, metadata_id: null, instance: null, operation: null,
    presentation: submachine ? { submachine } : null,
  }) as ViewNode;

const machine = (id: string, variable: string, states: ViewNode[], process = { start: 0, end: 0 }): Graphic => ({
  id, kind: "fsm", title: `top · ${variable}`, span: process, complete: true, nodes: states, edges: [],
  fsm: { state: variable, next_state: `${variable}_d`, processes: [{ id: 1, name: "", role: "next", span: process }], controls: [], actions: [] },
});

describe("machineLinks", () => {
  it("links a state to the machine it names, and lists the parent", () => {
    const outer = machine("fsm:1", "mode", [state("RUN", 10, 20, "sub"), state("IDLE", 20, 30)]);
    const inner = machine("fsm:2", "sub", [state("A", 40, 50)]);
    const links = machineLinks([outer, inner]);
    expect(links.links.get("fsm:1")?.get("RUN")).toEqual([inner]);
    expect(links.parents.get("fsm:2")).toEqual([{ graphic: outer, state: "RUN" }]);
    expect(links.cyclic).toEqual([]);
  });

  it("gives two machines that name each other no link and two cyclic entries", () => {
    const a = machine("fsm:1", "a", [state("X", 10, 20, "b")]);
    const b = machine("fsm:2", "b", [state("Y", 30, 40, "a")]);
    const links = machineLinks([a, b]);
    expect(links.links.size).toBe(0);
    expect(links.parents.size).toBe(0);
    expect(links.cyclic).toEqual([
      { parent: "fsm:1", state: "X", child: "fsm:2" },
      { parent: "fsm:2", state: "Y", child: "fsm:1" },
    ]);
  });

  it("does not link machines of different modules", () => {
    const a = machine("fsm:1", "a", [state("X", 10, 20, "b")]);
    const b = { ...machine("fsm:2", "b", []), title: "other · b" };
    expect(machineLinks([a, b]).links.size).toBe(0);
  });
});

describe("view choosers", () => {
  const top: Graphic = { id: "module:1", kind: "structure", title: "top", span: { start: 0, end: 500 }, complete: true, nodes: [], edges: [] };
  const block: Graphic = {
    ...top, id: "block:b1", title: "top · b1",
    block: { id: "b1", parent: "module:1", scope: { start: 100, end: 300 }, body: { start: 110, end: 290 }, machines: ["fsm:1"] },
  };
  const fsm = machine("fsm:1", "mode", [state("RUN", 150, 180), state("IDLE", 180, 200)], { start: 120, end: 280 });

  it.each([
    ["the machine while it is shown", "fsm:1", "fsm:1"],
    ["the block otherwise", "module:1", "block:b1"],
  ])("picks, inside a state's branch within a block, %s", (_, current, expected) => {
    expect(viewAtOffset([top, block, fsm], 160, current)?.id).toBe(expected);
  });

  it("picks the top view outside every block, and the machine when asked for machines only", () => {
    expect(viewAtOffset([top, block, fsm], 20, "block:b1")?.id).toBe("module:1");
    expect(viewAtOffset([top, block, fsm], 20, "block:b1", true)).toBeNull();
    expect(viewAtOffset([top, block, fsm], 160, "module:1", true)?.id).toBe("fsm:1");
  });

  it("finds the top view of a span and falls back from a missing id", () => {
    expect(viewWithSpan([block, top], { start: 0, end: 500 })).toBe(top);
    expect(viewWithSpan([block, top], { start: 100, end: 300 })).toBeNull();
    expect(defaultView([top, block, fsm], "gone", [])).toBe(fsm);
    expect(defaultView([top, block], "gone", [{ kind: "architecture", span: { start: 0, end: 500 } }])).toBe(top);
    expect(defaultView([block, top], "block:b1", [])).toBe(block);
  });

  it("keeps none of several views shaped like the previous one", () => {
    const twin = { ...block, id: "block:b9" };
    expect(sameView([block, twin].map((v) => ({ ...v, id: `${v.id}x` })), "block:b1", block)).toBeNull();
    expect(sameView([top, block], "block:b1", null)).toBe(block);
  });
});

describe("the view kept across a reanalysis", () => {
  let client: EngineClient;
  beforeAll(async () => {
    client = await EngineClient.create(fetchEngine);
  });

  it("keeps the single view of equal kind, title, block and state when a line above the module renumbers it", () => {
    const example = basicExamples.find((e) => e.name === "controller.sv")!;
    const before = derived(client, "keep.sv", "sv", example.text);
    const after = derived(client, "keep.sv", "sv", `// controller of the demo board\n${example.text}`);
    for (const shown of before.views) {
      if (after.views.some((v) => v.id === shown.id)) continue;
      const kept = sameView(after.views, shown.id, shown);
      expect(kept?.title, shown.id).toBe(shown.title);
      expect(kept?.kind).toBe(shown.kind);
    }
    expect(before.views.some((v) => !after.views.some((w) => w.id === v.id))).toBe(true);
  });
});

describe("ViewTabs", () => {
  it("shows glyph, kind word and title, presses the selected tab and selects on click", () => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    const chosen: string[] = [];
    const top: Graphic = { id: "module:1", kind: "structure", title: "top", span: { start: 0, end: 9 }, complete: true, nodes: [], edges: [] };
    const block = { ...top, id: "block:b", title: "top · b", block: { id: "b", parent: null, scope: top.span, body: top.span, machines: [] } };
    const fsm = machine("fsm:1", "mode", []);
    act(() => root.render(<ViewTabs graphics={[top, block, fsm]} selected="block:b" onSelect={(v) => chosen.push(v.id)} />));
    const group = host.querySelector(".graphics-tabs")!;
    expect(group.getAttribute("aria-label")).toBe("Source-derived views");
    const tabs = [...group.querySelectorAll("button")];
    expect(tabs.map((t) => t.textContent)).toEqual(["◇ Structure top", "▣ Block top · b", "◉ FSM top · mode"]);
    expect(tabs.map((t) => t.getAttribute("aria-pressed"))).toEqual(["false", "true", "false"]);
    expect(tabs[1]!.className).toBe("active");
    act(() => tabs[2]!.click());
    expect(chosen).toEqual(["fsm:1"]);
    act(() => root.unmount());
    host.remove();
  });
});
