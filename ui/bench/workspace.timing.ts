// @vitest-environment happy-dom
// The workspace's page-thread work around a keystroke, on the 100 KB core and a 1 MB design of many
// files with the core active: in node on the real engine, the accepted edit (the page instance's
// "edit", the worker's copy posted, the draft save started) and the metadata tidying after it; in
// Chromium, the whole page's keystroke through the mounted editor and the tidying that follows.
// Figures are printed with the machine and its load, each against a baseline of the same run;
// nothing is judged.
import { execSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { resolve } from "node:path";
import { it } from "vitest";
import { launchChromium } from "../e2e/support/browser.ts";
import { distribution, servePage } from "../e2e/support/server.ts";
import { buildBenchPage } from "./run-page.ts";
import type { WorkspaceBenchDesign, WorkspaceBenchResult } from "./workspace-harness.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { ChangeRequest, EngineRequest } from "../src/records/requests.ts";
import type { WorkspaceDocument } from "../src/workspace/documents.ts";
import { defaultPreferences } from "../src/shared/preferences.ts";
import { emptyIntake } from "../src/workspace/intake.ts";
import type { DraftRecord } from "../src/workspace/draft-store.ts";
import { WorkspaceSession } from "../src/workspace/session.ts";
import { benchDesigns } from "./designs.ts";

const requests = resolve(process.env.HDL_BENCH_REQUESTS ?? resolve(import.meta.dirname, "../../build-bench/bench/requests.txt"));
const wasm = resolve(process.env.HDL_ENGINE_WASM ?? resolve(distribution, "engine.wasm"));
const rounds = Number(process.env.HDL_BENCH_KEYSTROKES ?? 8);

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1]!;
const ms = (value: number) => `${value.toFixed(2)} ms`;

it("measures the workspace's keystroke and tidying on the page thread", async () => {
  const bytes = readFileSync(wasm);
  const client = await EngineClient.create(async () => new Response(bytes));
  const lines = [
    `cpu: ${execSync("lscpu | grep 'Model name' | sed 's/.*: *//'").toString().trim()}`,
    `load: ${execSync("uptime").toString().trim()}`,
  ];
  for (const design of benchDesigns(requests, rounds).designs.slice(0, 2)) {
    const documents: WorkspaceDocument[] = design.sources.map(({ document, language, text }) => ({ id: document, name: document, language, text }));
    const times = new Map<string, number[]>();
    const timed = <T,>(op: string, run: () => T): T => {
      const start = performance.now();
      try {
        return run();
      } finally {
        const list = times.get(op) ?? [];
        list.push(performance.now() - start);
        times.set(op, list);
      }
    };
    // The worker's copy crosses by structured clone, as postMessage does; the draft's record as IndexedDB's put does.
    const session = new WorkspaceSession();
    session.attachEngines({
      client: { request: <T,>(request: EngineRequest) => timed(request.op, () => client.request<T>(request)) },
      analyze: (request: ChangeRequest) => void timed("post", () => structuredClone(request)),
      intake: { get: () => emptyIntake, activate: () => undefined },
    });
    session.attachDrafts(async (record: DraftRecord) => void timed("draft", () => structuredClone(record)), () => defaultPreferences.workspace);
    session.update({ documents, ready: true });
    session.activateDocument(design.active);
    const fresh = timed("fresh", () => client.request({ op: "reconcile_metadata", document: design.active, revision: session.get().revision }));
    void fresh;
    const accepted: number[] = [];
    const tidy: number[] = [];
    for (let k = 0; k < rounds; k++) {
      const text = session.activeDocument()!.text;
      const at = design.editAt;
      const start = performance.now();
      session.acceptEdit([{ from: at, to: at, insert: " " }], `${text.slice(0, at)} ${text.slice(at)}`);
      // The draft save's clone runs in the microtasks that follow the accepted change.
      await Promise.resolve();
      await Promise.resolve();
      accepted.push(performance.now() - start);
      const tidyStart = performance.now();
      client.request({ op: "reconcile_metadata", document: design.active, revision: session.get().revision });
      tidy.push(performance.now() - tidyStart);
    }
    await session.prepareForUpdate();
    const edit = median(times.get("edit") ?? []);
    const opened = times.get("fresh")![0]!;
    lines.push(
      `== ${design.name}`,
      `"project" ${ms(times.get("project")![0]!)}, "source" ${ms(times.get("source")![0]!)}`,
      `accepted keystroke (median of ${rounds}): ${ms(median(accepted))} (target at most 8 ms): its "edit" ${ms(edit)}, ` +
        `worker post ${ms(median(times.get("post") ?? []))}, draft record clone ${ms(median(times.get("draft") ?? []))}`,
      `"reconcile_metadata" after a one-character edit ${ms(median(tidy))} against ${ms(opened)} on the freshly opened ` +
        `document: ratio ${(median(tidy) / opened).toFixed(3)} (target at most 0.1; tidying target at most 8 ms)`,
    );
  }
  console.log(lines.join("\n"));
});

it("measures the whole page's keystroke and tidying in Chromium", async () => {
  const out = mkdtempSync(resolve(tmpdir(), "workspace-bench-"));
  const designs: WorkspaceBenchDesign[] = benchDesigns(requests, rounds)
    .designs.slice(0, 2)
    .map(({ name, sources, active, editAt }) => ({ name, sources, active, editAt }));
  await buildBenchPage("workspace-harness.html", out);
  copyFileSync(resolve(distribution, "engine.wasm"), resolve(out, "engine.wasm"));
  const [browser, server] = await Promise.all([launchChromium(), servePage(out)]);
  try {
    const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    page.on("pageerror", (error) => console.error(`workspace bench page: ${error.message}`));
    await page.goto(`${server.origin}/workspace-harness.html`);
    await page.waitForFunction(() => "runWorkspaceBench" in globalThis);
    const results = (await page.evaluate(
      ([list, count]) => (globalThis as unknown as { runWorkspaceBench: (...a: unknown[]) => Promise<unknown> }).runWorkspaceBench(list, count),
      [designs, rounds] as const,
    )) as WorkspaceBenchResult[];
    const lines = [
      `== workspace in Chromium ${browser.version()}; processor: ${execSync("lscpu | grep 'Model name' | sed 's/.*: *//'").toString().trim()}; ` +
        `load: ${execSync("uptime").toString().trim()}`,
    ];
    for (const result of results) {
      lines.push(
        `${result.name}: keystroke (dispatch with the source field, highlighting and markers, the veto's engine "edit", ` +
          `the worker's post, the draft save started) ${ms(median(result.dispatch))} median, ${ms(Math.max(...result.dispatch))} ` +
          `longest (target at most 8 ms); of it "edit" ${ms(median(result.edit))}; the draft record's clone ${ms(result.draftClone)}`,
        `  tidying after a keystroke ("reconcile_metadata" and its edits) ${ms(median(result.tidy))} median over ${result.tidy.length} ` +
          `(target at most 8 ms); the first tidying after opening ${ms(result.firstTidy)}: ratio ` +
          `${(median(result.tidy) / Math.max(result.firstTidy, 0.001)).toFixed(3)} (target at most 0.1)`,
        `  the page instance's derivations ahead of the tidying: ${result.ahead.length} after ${rounds} keystrokes` +
          (result.ahead.length > 0 ? `, ${ms(median(result.ahead))} median, ${ms(Math.max(...result.ahead))} longest (each its own task; target 16 ms)` : "") +
          `; after opening ${result.aheadAtOpen.length} (${ms(result.aheadAtOpen.reduce((a, b) => a + b, 0))} in all, ` +
          `${ms(Math.max(0, ...result.aheadAtOpen))} longest)`,
        `  opening: the longest page-thread task from mounting to the first tidying ${ms(result.longestAtOpen)} (long tasks over 50 ms only), ` +
          `analysis current and tidied ${ms(result.openToTidy)} after mounting`,
      );
    }
    console.log(lines.join("\n"));
  } finally {
    await browser.close();
    await server.close();
    rmSync(out, { recursive: true, force: true });
  }
});
