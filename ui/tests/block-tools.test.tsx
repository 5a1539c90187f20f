// The block tools under happy-dom and the session's block row: naming, ids, parents, the stale form,
// and the view shown afterwards.
import { act, createRef } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { blockSelections, selectionParent } from "../src/editor/block-selection.ts";
import { BlockTools, blockRefused, type BlockEdit, type BlockToolsHandle, type BlockToolsProps } from "../src/editor/BlockTools.tsx";
import type { EngineRequest, SourceEdit } from "../src/records/requests.ts";
import type { Graphic, ViewNode } from "../src/records/snapshot.ts";
import { emptyIntake } from "../src/workspace/intake.ts";
import { WorkspaceSession, type EditorHandle } from "../src/workspace/session.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let cleanup: (() => void)[] = [];
afterEach(() => {
  for (const step of cleanup.reverse()) step();
  cleanup = [];
});

function mount(initial: Partial<BlockToolsProps>) {
  const element = document.createElement("div");
  document.body.append(element);
  const root = createRoot(element);
  const edits: [BlockEdit, number | null][] = [];
  const handle = createRef<BlockToolsHandle>();
  let accepting = true;
  let props: BlockToolsProps = { revision: 4, stale: false, onEdit: (edit, revision) => (edits.push([edit, revision]), accepting), ...initial };
  const render = (change: Partial<BlockToolsProps> & { accept?: boolean } = {}) => {
    const { accept, ...rest } = change;
    if (accept !== undefined) accepting = accept;
    props = { ...props, ...rest };
    act(() => root.render(<BlockTools {...props} ref={handle} />));
  };
  render();
  cleanup.push(() => {
    act(() => root.unmount());
    element.remove();
  });
  const form = () => document.querySelector<HTMLFormElement>(".block-name-editor");
  const name = (text: string) =>
    act(() => {
      const input = form()!.querySelector("input")!;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const submit = () => act(() => form()!.requestSubmit());
  const press = (action: string) => act(() => element.querySelector<HTMLButtonElement>(`[data-action="${action}"]`)!.click());
  return { element, edits, handle, render, form, name, submit, press };
}

const view = (id: string, parent: string, scope: [number, number], body: [number, number], nodes: Partial<ViewNode>[] = []): Graphic => ({
  id: `block:${id}`, kind: "structure", title: id, span: { start: scope[0], end: scope[1] }, complete: true,
  nodes: nodes as ViewNode[], edges: [], spellings: {}, bundles: [],
  block: { id, parent, scope: { start: scope[0], end: scope[1] }, body: { start: body[0], end: body[1] }, machines: [] },
});

describe("the block tools", () => {
  it("group a selection under a readable id with the enclosing block as parent, and keep the id on rename", () => {
    const tools = mount({ selection: { start: 10, end: 40 }, parent: "outer" });
    tools.press("group");
    expect(tools.form()?.getAttribute("aria-label")).toBe("Group HDL selection");
    expect(tools.form()!.querySelector("input")!.value).toBe("HDL block");
    tools.name("  My block #1 ");
    tools.submit();
    expect(tools.edits).toEqual([[{ action: "create", id: "My_block_1", name: "My block #1", span: { start: 10, end: 40 }, parent: "outer" }, 4]]);
    expect(tools.form()).toBeNull();
    tools.render({ selection: null, block: { block: view("My_block_1", "module:1", [0, 50], [5, 45]).block!, span: { start: 0, end: 50 }, title: "My block #1" } });
    tools.press("rename-block");
    expect(tools.form()!.querySelector("input")!.value).toBe("My block #1");
    tools.name("Counter stage");
    tools.submit();
    expect(tools.edits[1]![0]).toEqual({ action: "rename", id: "My_block_1", name: "Counter stage", span: { start: 0, end: 50 } });
  });

  it("keep the form open with a sentence when the host refuses, and disable it once the source moved", () => {
    const tools = mount({ selection: { start: 10, end: 40 } });
    tools.render({ accept: false });
    act(() => tools.handle.current!.group());
    tools.submit();
    expect(tools.form()?.querySelector("[role=alert]")?.textContent).toBe(blockRefused);
    tools.render({ revision: 5 });
    expect(tools.form()!.querySelector("input")!.disabled).toBe(true);
    expect(tools.form()!.querySelector<HTMLButtonElement>("button[type=submit]")!.disabled).toBe(true);
    expect(tools.form()?.querySelector("[role=alert]")?.textContent).toBe("Source changed. Cancel and select the block again.");
  });

  it("leave grouping of two diagram blocks disabled without the regroup capability", () => {
    const spans = blockSelections(
      [{ id: "b", kind: "block", span: { start: 50, end: 60 } }, { id: "a", kind: "region", span: { start: 5, end: 9 } }, { id: "s", kind: "signal", span: { start: 0, end: 1 } }] as ViewNode[],
      new Set(["a", "b", "s"]),
    );
    expect(spans).toEqual([{ start: 5, end: 9 }, { start: 50, end: 60 }]);
    const tools = mount({ selections: spans });
    const group = () => tools.element.querySelector<HTMLButtonElement>('[data-action="group"]')!;
    expect(group().disabled).toBe(true);
    tools.render({ regroupAvailable: true });
    expect(group().disabled).toBe(false);
  });

  it("find the innermost block whose body holds the selection", () => {
    const views = [view("outer", "module:1", [0, 200], [10, 190]), view("inner", "block:outer", [20, 120], [30, 110])];
    expect(selectionParent(views, { start: 40, end: 60 })).toBe("inner");
    expect(selectionParent(views, { start: 15, end: 150 })).toBe("outer");
    // A selection that takes in a whole block's scope is not inside it.
    expect(selectionParent(views, { start: 20, end: 120 })).toBe("outer");
    expect(selectionParent(views, { start: 195, end: 199 })).toBeNull();
  });
});

describe("the session's block row", () => {
  function session(markers: string[], diagrams: Graphic[]) {
    const sent: EngineRequest[] = [];
    const applied: SourceEdit[][] = [];
    const workspace = new WorkspaceSession();
    const snapshot = { revision: 7, stage: 4 as const, language: "sv" as const, presentation_markers: markers.map((id) => ({ id })) as never };
    workspace.attachEngines({
      client: { request: <T,>(request: EngineRequest) => (sent.push(request), { revision: 7, edits: [{ span: { start: 0, end: 0 }, text: "x" }] } as T) },
      analyze: () => {},
      intake: { get: () => ({ ...emptyIntake, active: "a.sv", revision: 7, pending: null, current: { document: "a.sv", elapsed: 0, tokens: undefined, bindings: undefined, snapshot }, error: null }), activate: () => {} },
    });
    workspace.attachEditor({ applyEdits: (edits: readonly SourceEdit[]) => (applied.push([...edits]), true) } as unknown as EditorHandle);
    workspace.update({ active: "a.sv", revision: 7, diagrams });
    return { workspace, sent, applied };
  }

  it("makes a new block's id unique, shows its view, and the parent's view after ungroup", () => {
    const { workspace, sent } = session(["My_block_1"], [view("outer", "module:1", [0, 90], [5, 85])]);
    const create: BlockEdit = { action: "create", id: "My_block_1", name: "My block #1", span: { start: 10, end: 20 } };
    expect(workspace.blockEdit(create, 7)).toBe(true);
    expect(sent[0]).toEqual({ op: "block", document: "a.sv", revision: 7, block: { ...create, id: "My_block_1_2" } });
    expect(workspace.get().selectedDiagram).toBe("block:My_block_1_2");
    expect(workspace.blockEdit({ action: "ungroup", id: "outer", span: { start: 0, end: 90 } }, 7)).toBe(true);
    expect(workspace.get().selectedDiagram).toBe("module:1");
    // A moved revision is refused before the engine is asked.
    expect(workspace.blockEdit(create, 6)).toBe(false);
    expect(sent).toHaveLength(2);
  });
});
