// Where the block tools stand: in the diagram toolbar's host for the diagram's selection (Ctrl+G on the
// drawing), and right under a source selection in the editor.
import { EditorSelection, EditorState } from "@codemirror/state";
import { act, type RefObject } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import type { BlockEdit } from "../src/editor/BlockTools.tsx";
import { selectionToolsPosition } from "../src/editor/selection-tools.ts";
import { DiagramBlockTools, toolsBlock, type DiagramBlockToolsProps } from "../src/diagram/DiagramBlockTools.tsx";
import { DiagramToolHost } from "../src/diagram/DiagramToolbar.tsx";
import { authoringCount } from "../src/diagram/toolbar.ts";
import type { Graphic, ViewNode } from "../src/records/snapshot.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let cleanup: (() => void)[] = [];
afterEach(() => {
  for (const step of cleanup.reverse()) step();
  cleanup = [];
});

const node = (id: string, kind: string, start: number, end: number) => ({ id, kind, span: { start, end } }) as ViewNode;

const view = (id: string, nodes: ViewNode[], block?: { id: string; parent: string; scope: [number, number]; body: [number, number] }): Graphic => ({
  id, kind: "structure", title: block ? `${block.id} title` : id, span: { start: block?.scope[0] ?? 0, end: block?.scope[1] ?? 400 }, complete: true,
  nodes, edges: [], spellings: {}, bundles: [],
  ...(block
    ? { block: { id: block.id, parent: block.parent, scope: { start: block.scope[0], end: block.scope[1] }, body: { start: block.body[0], end: block.body[1] }, machines: [] } }
    : {}),
});

// A module with two regions, an instance and a grouped block; the block's own view holds one region.
const top = view("module:1", [node("r1", "region", 10, 40), node("r2", "region", 50, 80), node("u1", "instance", 90, 120), node("block:stage", "block", 130, 220), node("clk", "input", 0, 3)]);
const stage = view("block:stage", [node("r3", "region", 150, 200)], { id: "stage", parent: "module:1", scope: [130, 220], body: [140, 210] });
const views = [top, stage];

function mount(graphic: Graphic, selected: string[], extra: Partial<DiagramBlockToolsProps> = {}) {
  const element = document.createElement("div");
  const host = document.createElement("span");
  const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  element.append(host, svg);
  document.body.append(element);
  const drawing: RefObject<SVGSVGElement | null> = { current: svg };
  const edits: [BlockEdit, number | null][] = [];
  const opened: string[] = [];
  const root = createRoot(element.appendChild(document.createElement("div")));
  act(() =>
    root.render(
      <DiagramToolHost.Provider value={host}>
        <DiagramBlockTools
          graphic={graphic} graphics={views} selection={selected.map((id) => ({ kind: "node" as const, id }))} revision={3} stale={false}
          regroupAvailable={false} drawing={drawing} onEdit={(edit, revision) => (edits.push([edit, revision]), true)} onOpen={(v) => opened.push(v.id)}
          {...extra}
        />
      </DiagramToolHost.Provider>,
    ),
  );
  cleanup.push(() => {
    act(() => root.unmount());
    element.remove();
  });
  const button = (action: string) => host.querySelector<HTMLButtonElement>(`[data-action="${action}"]`);
  const actions = () => [...host.querySelectorAll("button")].map((b) => b.dataset["action"]);
  return { host, svg, edits, opened, button, actions };
}

describe("the diagram's block tools", () => {
  it("group the selected regions from the toolbar host and from Ctrl+G on the drawing", () => {
    const tools = mount(top, ["r1", "r2"]);
    expect(tools.actions()).toEqual(["group"]);
    expect(tools.button("group")!.disabled).toBe(false);
    expect(authoringCount(tools.host)).toBe(1);
    act(() => tools.svg.dispatchEvent(new KeyboardEvent("keydown", { key: "g", ctrlKey: true, bubbles: true })));
    const form = document.querySelector<HTMLFormElement>(".block-name-editor")!;
    expect(form.getAttribute("aria-label")).toBe("Group HDL selection");
    act(() => form.requestSubmit());
    // The covering span of both regions; no parent at the module's top level.
    expect(tools.edits).toEqual([[{ action: "create", id: "HDL_block", name: "HDL block", span: { start: 10, end: 80 } }, 3]]);
  });

  it("send the enclosing block's bare id as parent when grouping inside a block's view", () => {
    const tools = mount(stage, ["r3"]);
    act(() => tools.button("group")!.click());
    act(() => document.querySelector<HTMLFormElement>(".block-name-editor")!.requestSubmit());
    expect(tools.edits[0]![0]).toMatchObject({ action: "create", span: { start: 150, end: 200 }, parent: "stage" });
  });

  it("act on a selected block node, or on the shown block with nothing selected", () => {
    const onNode = mount(top, ["block:stage"]);
    expect(onNode.actions()).toEqual(["group", "open-block", "rename-block", "ungroup"]);
    expect(authoringCount(onNode.host)).toBe(4);
    act(() => onNode.button("open-block")!.click());
    expect(onNode.opened).toEqual(["block:stage"]);
    act(() => onNode.button("ungroup")!.click());
    expect(onNode.edits).toEqual([[{ action: "ungroup", id: "stage", span: { start: 130, end: 220 } }, 3]]);
    // Inside the block's own view there is nothing to open.
    expect(mount(stage, []).actions()).toEqual(["group", "rename-block", "ungroup"]);
  });

  it("leave two selected blocks ungroupable without the regroup capability when another node lies between", () => {
    const tools = mount(top, ["r1", "u1"]);
    expect(tools.button("group")!.disabled).toBe(true);
    const regroup = mount(top, ["r1", "u1"], { regroupAvailable: true });
    act(() => regroup.button("group")!.click());
    act(() => document.querySelectorAll<HTMLFormElement>(".block-name-editor")[0]!.requestSubmit());
    expect(regroup.edits[0]![0]).toMatchObject({ action: "regroup", spans: [{ start: 10, end: 40 }, { start: 90, end: 120 }] });
  });

  it("choose the block the tools act on", () => {
    const cases: [Graphic, string[], string | null][] = [
      [top, ["block:stage"], "stage"],
      [top, ["block:stage", "r1"], null],
      [top, [], null],
      [stage, [], "stage"],
      [stage, ["r3"], null],
    ];
    for (const [graphic, selected, expected] of cases) expect(toolsBlock(graphic, views, new Set(selected))?.block.id ?? null).toBe(expected);
  });

  it("show nothing on a state-machine view", () => {
    const tools = mount({ ...top, kind: "fsm" }, ["r1"]);
    expect(tools.actions()).toEqual([]);
  });
});

describe("the source selection's tools", () => {
  it("stand under the selection's last line", () => {
    const state = (anchor: number, head: number) => EditorState.create({ doc: "module m;\n  assign a = b;\nendmodule\n", selection: EditorSelection.single(anchor, head) });
    expect(selectionToolsPosition(state(4, 4))).toBeNull();
    expect(selectionToolsPosition(state(12, 20))).toBe(20);
    expect(selectionToolsPosition(state(20, 12))).toBe(20);
    // A selection of whole lines ends at the next line's start: the tools stay under its last line.
    expect(selectionToolsPosition(state(10, 26))).toBe(25);
  });
});


