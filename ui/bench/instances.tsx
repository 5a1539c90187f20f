// The page side of the instance and bundle editing benchmark, run in Chromium: keystrokes in the
// module library's search and the bundle editor's filter, the connect targets of a bundle, and an
// Apply in the instance editor through the real engine, each timed to the next frame.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { bundleSignals, bundleTargets, scopeSignalsOf } from "../src/diagram/bundle-editor.ts";
import { BundleEditor } from "../src/diagram/BundlePanels.tsx";
import { InstanceEditor } from "../src/diagram/InstanceEditor.tsx";
import { ModuleLibrary } from "../src/diagram/ModuleLibrary.tsx";
import { applyEditsToText, editsToSourceChanges } from "../src/editor/offset-map.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { SourceEdit } from "../src/records/requests.ts";
import type { BindingDeclaration, Bundle, Definition, Graphic, Snapshot } from "../src/records/snapshot.ts";
import { nextFrame, type Spread, spread, typeInto } from "./frames.ts";

export interface InstancesBenchInput {
  library: Definition[];
  top: Graphic;
  declarations: BindingDeclaration[];
  designBytes: number;
  apply: string;
}

export interface InstancesBenchResult {
  definitions: number;
  signals: number;
  instances: number;
  targets: number;
  applyBytes: number;
  search: Spread;
  searchWork: Spread;
  filter: Spread;
  filterWork: Spread;
  targetsTime: Spread;
  apply: Spread;
  engine: Spread;
  page: Spread;
}


/** Each keystroke of the texts, in turn: its page-thread work (the render runs in the event), and to the next frame. */
async function keystrokes(field: HTMLInputElement, texts: readonly string[], rounds: number): Promise<{ work: number[]; frames: number[] }> {
  const work: number[] = [];
  const frames: number[] = [];
  for (let round = 0; round < rounds; round++) {
    for (const text of texts) {
      await nextFrame();
      const start = performance.now();
      flushSync(() => typeInto(field, text));
      field.getBoundingClientRect();
      work.push(performance.now() - start);
      frames.push((await nextFrame()) - start);
    }
  }
  return { work, frames };
}

function mount(): { host: HTMLDivElement; root: ReturnType<typeof createRoot> } {
  const host = document.createElement("div");
  document.body.append(host);
  return { host, root: createRoot(host) };
}

async function runInstancesBench(input: InstancesBenchInput, rounds: number): Promise<InstancesBenchResult> {
  const { library, top, declarations } = input;
  const names = Object.fromEntries(library.map((d) => [d.document, d.document]));

  // The module library's search.
  const lib = mount();
  flushSync(() => lib.root.render(<ModuleLibrary library={library} language="sv" stale={false} fileNames={names} onChoose={() => undefined} />));
  lib.host.querySelector<HTMLButtonElement>("button[data-action=modules]")!.click();
  await nextFrame();
  const search = document.querySelector<HTMLInputElement>(".module-library-panel input[type=search]")!;
  const searchTimes = await keystrokes(search, ["b", "bl", "blk", "blk_", "blk_3", "blk_3_", "blk_3_1", "blk_3_", "blk_", "bench_4", ""], Math.ceil(rounds / 4));
  lib.root.unmount();
  lib.host.remove();

  // The bundle editor's filter over the top's signals.
  const signals = scopeSignalsOf(bundleSignals(declarations), top.span);
  const context = { document: "bench_0.sv", revision: 0, source: "" };
  const edit = mount();
  flushSync(() =>
    edit.root.render(
      <BundleEditor
        scope={top.span} scopeName="bench_top" signals={signals} selected={[]} existing={null} context={context} current={context}
        stale={false} anchor={null} onEdit={() => ({ ok: true })} onClose={() => undefined}
      />,
    ),
  );
  await nextFrame();
  const filter = document.querySelector<HTMLInputElement>(".bundle-editor input[type=search]")!;
  const filterTimes = await keystrokes(filter, ["s", "s4", "s49", "s499", "s49", "s4", "s", ""], Math.ceil(rounds / 4));
  edit.root.unmount();
  edit.host.remove();

  // The connect targets of a bundle of four top signals over every instance's interface.
  const bundle: Bundle = {
    id: "bench", name: "bench", members: [0, 1, 2, 3].map((k) => ({ member_id: `i${k}`, name: `i${k}`, signal: `s${k + 2}` })),
    member_signals: { i0: "s2", i1: "s3", i2: "s4", i3: "s5" }, source: { document: "bench_0.sv", span: top.span }, complete: true, issues: [],
  };
  let targets = 0;
  const targetTimes: number[] = [];
  for (let round = 0; round < rounds; round++) {
    const start = performance.now();
    targets = bundleTargets(bundle, top.span, [top]).length;
    targetTimes.push(performance.now() - start);
  }

  // An Apply in the instance editor on a 100 KB module, right after a one-character edit.
  const client = await EngineClient.create();
  let text = input.apply;
  client.request({ op: "project", sources: [{ document: "apply.sv", language: "sv", text }] });
  let revision = 0;
  const derive = () => {
    let snapshot: Snapshot | undefined;
    for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document: "apply.sv", revision });
    return snapshot!.views.find((v) => v.title === "apply_top")!.nodes.find((n) => n.label === "u_apply")!;
  };
  const engine: number[] = [];
  const page: number[] = [];
  const total: number[] = [];
  const sendEdit = (edits: SourceEdit[]) => {
    const changes = editsToSourceChanges(text, edits);
    revision = client.request<{ revision: number }>({ op: "edit", document: "apply.sv", revision, changes }).revision;
    text = applyEditsToText(text, edits);
  };
  for (let round = 0; round < rounds + 2; round++) {
    const node = derive();
    // The one-character edit, in the trailing comment.
    const at = new TextEncoder().encode(text).length - 1;
    sendEdit([{ span: { start: at, end: at }, text: "x" }]);
    const host = mount();
    let engineTime = 0;
    let closed = false;
    flushSync(() =>
      host.root.render(
        <InstanceEditor
          node={node} anchor={null} revision={revision} stale={false}
          onEdit={(change, at) => {
            const start = performance.now();
            const reply = client.request<{ revision: number; edits: SourceEdit[] }>({ op: "instance", document: "apply.sv", revision: at!, instance: change } as never);
            const changes = editsToSourceChanges(text, reply.edits);
            const edited = performance.now();
            revision = client.request<{ revision: number }>({ op: "edit", document: "apply.sv", revision, changes }).revision;
            engineTime = performance.now() - edited + (edited - start);
            text = applyEditsToText(text, reply.edits);
            return true;
          }}
          onClose={() => {
            closed = true;
            host.root.render(<></>);
          }}
        />,
      ),
    );
    await nextFrame();
    const field = [...document.querySelectorAll<HTMLFormElement>("form.instance-value")].find((f) => f.textContent?.startsWith("W"))!.querySelector("input")!;
    flushSync(() => typeInto(field, round % 2 === 0 ? "16" : "8"));
    await nextFrame();
    const start = performance.now();
    document.querySelector<HTMLButtonElement>("button[aria-label='Apply W']")!.click();
    const sync = performance.now() - start;
    const end = await nextFrame();
    if (!closed) throw new Error("the instance editor did not close after Apply");
    if (round >= 2) {
      total.push(end - start);
      engine.push(engineTime);
      page.push(sync - engineTime);
    }
    host.root.unmount();
    host.host.remove();
  }

  return {
    definitions: library.length,
    signals: signals.length,
    instances: top.nodes.filter((n) => n.kind === "instance").length,
    targets,
    applyBytes: new TextEncoder().encode(input.apply).length,
    search: spread(searchTimes.frames),
    searchWork: spread(searchTimes.work),
    filter: spread(filterTimes.frames),
    filterWork: spread(filterTimes.work),
    targetsTime: spread(targetTimes),
    apply: spread(total),
    engine: spread(engine),
    page: spread(page),
  };
}

Object.assign(globalThis, { runInstancesBench });
