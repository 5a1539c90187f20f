// The workspace's keystroke in Chromium: the whole page (engine on the page thread, the analysis
// worker, the local draft in IndexedDB) mounted over a design; each keystroke's dispatch through the
// editor's veto, the engine's "edit", the worker's post and the draft save started, then the
// automatic tidying once analysis is current again.
import { EditorView } from "@codemirror/view";
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { EngineClient } from "../src/engine/client.ts";
import { sourceField } from "../src/editor/source-field.ts";
import type { EngineRequest, ProjectSource } from "../src/records/requests.ts";
import { defaultPreferences } from "../src/shared/preferences.ts";
import { writeDraft } from "../src/workspace/draft-store.ts";
import { connectWorker } from "../src/workspace/engines.ts";
import { WorkspaceSession } from "../src/workspace/session.ts";
import { urgentTask } from "../src/workspace/page-derivation.ts";
import { defaultEnvironment, WorkspaceApp } from "../src/workspace/WorkspaceApp.tsx";
import { frame, typeSpaces } from "./typing.ts";
// The page's own style sheet, so that the workspace is laid out as users see it.
import "../src/main.css";

export interface WorkspaceBenchDesign {
  name: string;
  sources: ProjectSource[];
  active: string;
  editAt: number;
}

export interface WorkspaceBenchResult {
  name: string;
  /** The keystroke's dispatch, veto and engine included, per keystroke. */
  dispatch: number[];
  /** Of it, the page instance's "edit". */
  edit: number[];
  /** The tidying that follows once analysis is current: "reconcile_metadata" and applying its edits. */
  tidy: number[];
  /** A structured clone of the draft record, what IndexedDB's put makes of it. */
  draftClone: number;
  /** The first tidying after the document opened. */
  firstTidy: number;
  /** The page instance's derivations ahead of the tidying, each its own task, after the first tidying. */
  ahead: number[];
  /** Those before it: the derivation of the document just opened. */
  aheadAtOpen: number[];
  /** The longest page-thread task from mounting until the first tidying ran (long tasks only, over 50 ms). */
  longestAtOpen: number;
  /** The time from mounting until analysis was current and the first tidying ran. */
  openToTidy: number;
}


async function until(test: () => boolean): Promise<void> {
  for (const end = performance.now() + 60_000; !test(); await frame()) {
    if (performance.now() > end) throw new Error("the workspace did not settle");
  }
}

let lastSession: WorkspaceSession | null = null;
let reconciles = 0;
let counted = 0;
// The newest answer asked ahead (in a task of its own, once the page instance has derived the
// revision), for the tidy that takes it.
let aheadAnswer = 0;
let inTidy = false;
const tidyTimes: number[] = [];
// Tidying runs in an effect after each render: the engine's answer there (unless it was asked
// ahead), its edits in tasks of their own. Only tidies that were due and got an answer are timed,
// all parts together, an answer asked ahead included.
const tidyLater = WorkspaceSession.prototype.tidyLater;
WorkspaceSession.prototype.tidyLater = function (this: WorkspaceSession) {
  lastSession = this;
  const due = this.tidyPending() && !this.tidyHeld();
  const before = reconciles;
  const start = performance.now();
  let slot = -1;
  inTidy = true;
  try {
    tidyLater.call(this, (task) =>
      urgentTask(() => {
        const begun = performance.now();
        task();
        if (slot >= 0 && slot < tidyTimes.length) tidyTimes[slot]! += performance.now() - begun;
      }),
    );
  } finally {
    inTidy = false;
  }
  if (due && reconciles > counted) {
    slot = tidyTimes.push(performance.now() - start + (reconciles > before ? 0 : aheadAnswer)) - 1;
    counted = reconciles;
    aheadAnswer = 0;
  }
};

async function run(design: WorkspaceBenchDesign, count: number): Promise<WorkspaceBenchResult> {
  indexedDB.deleteDatabase("zuzuzoviz-workspace");
  const edits: number[] = [];
  const ahead: number[] = [];
  const element = document.getElementById("root")!;
  const root = createRoot(element);
  const files = design.sources.map(({ document, language, text }) => ({ id: document, name: document, language, text }));
  const env = {
    ...defaultEnvironment(() => null),
    readDraft: async () => ({ files, active: design.active, blend: 100, layout: defaultPreferences.workspace }),
    writeDraft: (record: Parameters<typeof writeDraft>[0]) => writeDraft(record),
    connect: (client: EngineClient) => {
      const engines = connectWorker(client);
      const timed = {
        request: <T,>(request: EngineRequest): T => {
          const start = performance.now();
          try {
            return client.request<T>(request);
          } finally {
            if (request.op === "edit") edits.push(performance.now() - start);
            if (request.op === "derive_ahead" || (request.op === "fsm" && !("fsm" in request))) ahead.push(performance.now() - start);
            if (request.op === "reconcile_metadata") {
              reconciles += 1;
              if (!inTidy) aheadAnswer = performance.now() - start;
            }
          }
        },
        capabilities: client.capabilities,
      } as unknown as EngineClient;
      return { ...engines, client: timed };
    },
  };
  const longTasks: { start: number; duration: number }[] = [];
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) longTasks.push({ start: entry.startTime, duration: entry.duration });
  });
  observer.observe({ type: "longtask", buffered: false });
  const mounted = performance.now();
  root.render(createElement(WorkspaceApp, { environment: env }));
  const main = () => document.querySelector("main[data-analysis-state]");
  const current = () => main()?.getAttribute("data-analysis-state") === "current";
  await until(() => current() && document.querySelector(".cm-editor") !== null);
  await frame();
  const tidied = performance.now();
  // Entries arrive after their task: one more task lets the last of the opening come in.
  await frame();
  observer.disconnect();
  const longestAtOpen = Math.max(0, ...longTasks.filter((t) => t.start >= mounted && t.start < tidied).map((t) => t.duration));
  const firstTidy = tidyTimes.at(-1) ?? 0;
  tidyTimes.length = 0;
  const firstAhead = ahead.length;
  const view = EditorView.findFromDOM(document.querySelector<HTMLElement>(".cm-editor")!)!;
  const at = view.state.field(sourceField).sourceToEditor(design.editAt);
  const hooks = globalThis as { benchBeforeTyping?: () => Promise<void>; benchAfterTyping?: () => Promise<void> };
  await hooks.benchBeforeTyping?.();
  const dispatch = await typeSpaces(view, at, count, async () => {
    await frame();
    await until(current);
    await frame();
  });
  await hooks.benchAfterTyping?.();
  const record = lastSession!.draftRecord();
  const cloneStart = performance.now();
  structuredClone(record);
  const draftClone = performance.now() - cloneStart;
  root.unmount();
  const result = { name: design.name, dispatch, edit: edits.slice(-count), tidy: tidyTimes.slice(-count), draftClone, firstTidy, ahead: ahead.slice(firstAhead), aheadAtOpen: ahead.slice(0, firstAhead), longestAtOpen, openToTidy: tidied - mounted };
  tidyTimes.length = 0;
  return result;
}

Object.assign(globalThis, {
  runWorkspaceBench: async (designs: WorkspaceBenchDesign[], count: number) => {
    const results: WorkspaceBenchResult[] = [];
    for (const design of designs) results.push(await run(design, count));
    return results;
  },
});
