// The state-machine editing benchmark in Chromium: a machine of 300 states and 600 transitions in
// a module of 100 KB or more; each pointer move of a curve-point, label and annotation drag against
// the 16 ms frame, and an applied edit with the engine's preparation beside the page's own part.
import { readFileSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { expect, it } from "vitest";
import { distribution } from "../e2e/support/server.ts";
import type { FsmEditBenchResult } from "./fsm-edit.ts";
import { editingMachine } from "./designs.ts";
import { runBenchPage } from "./run-page.ts";

const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const pageOut = resolve(out, "../ui-fsm-edit");
const moves = Number(process.env.HDL_BENCH_FSM_EDIT_MOVES ?? 60);
/** Applied edits of each kind: more give a steadier median on a busy machine. */
const edits = Number(process.env.HDL_BENCH_FSM_EDIT_ROUNDS ?? 5);
/** The engine the page prepares edits with, as Base64: the page's own build holds none. */
const engineBytes = () =>
  readFileSync(process.env.HDL_ENGINE_WASM ?? resolve(distribution, "engine.wasm")).toString("base64");
const ms = (value: number) => `${value.toFixed(3)} ms`;

it("measures state-machine editing on a large machine", async () => {
  const text = editingMachine(300);
  const { result, machine } = await runBenchPage<FsmEditBenchResult>(pageOut, "fsm-edit.html", "runFsmEditBench", [text, moves, engineBytes(), edits]);
  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
  const names = [...new Set(result.applied.map((a) => a.name))];
  const lines = [
    ...machine,
    `== state-machine editing (frame interval measured in this run ${ms(result.frameInterval)})`,
    `machine: ${result.states} states, ${result.transitions} transitions, ${result.annotations} annotation boxes, module of ${(result.bytes / 1024).toFixed(0)} KB`,
    `a curve's editing started or ended: ${ms(result.editingToggle)} (target within 16 ms)`,
    ...result.drags.map((d) => `${d.name} drag: ${d.moves} pointer moves, median ${ms(d.median)} (handlers ${ms(d.handler)}), worst ${ms(d.worst)} (target: each within 16 ms), first move ${ms(d.first)}, ${d.over} moves over 16 ms, the press ${ms(d.press)}${d.previewed ? "" : "; NO PREVIEW SHOWN"}; ${d.detail}`),
    ...names.map((name) => {
      const runs = result.applied.filter((a) => a.name === name);
      const engine = median(runs.map((r) => r.engine));
      const page = median(runs.map((r) => r.page));
      const layout = median(runs.map((r) => r.layout));
      const scratch = median(runs.map((r) => r.scratch));
      const drawing = median(runs.map((r) => r.drawing));
      const react = median(runs.map((r) => r.react));
      const redraw = median(runs.map((r) => r.redraw));
      return `${name}, applied (median of ${runs.length}): ${ms(engine + page)} page-thread time (target at most 48 ms); ` +
        `engine preparation and edit ${ms(engine)}, the page's own part ${ms(page)} (target at most 16 ms), of which the next view's redraw ${ms(redraw)} (React's render ${ms(react)} with the canvas's layout ${ms(layout)} in it; the same view laid out from scratch ${ms(scratch)}); ` +
        `the same view laid out and drawn by a canvas without editing that drew the last view ${ms(drawing)}; drawings ${runs.map((r) => r.drawn).join(" ")} (one frame after the redraw ${runs.map((r) => r.drawnFirst).join(" ")})`;
    }),
    ...result.applied.flatMap((a, i) => [
      ...(a.carriedDiffers ? [`CARRIED LAYOUT DIFFERS from scratch after applied edit ${i + 1} (${a.name}): ${a.carriedDiffers}`] : []),
      ...(a.drawnLater ? [`drawing changed after the frame after the redraw, applied edit ${i + 1} (${a.name}): ${a.drawnLater}`] : []),
      ...(a.drawingDiffers ? [`CARRIED DRAWING DIFFERS from scratch after applied edit ${i + 1} (${a.name}): ${a.drawingDiffers}`] : []),
    ]),
    `carried layouts and drawings after every applied edit: ${result.applied.every((a) => !a.carriedDiffers && !a.drawingDiffers) ? "the same as from scratch" : "NOT THE SAME AS FROM SCRATCH"}`,
  ];
  writeFileSync(resolve(out, "..", "ui-fsm-edit-bench.json"), JSON.stringify({ machine, ...result }, null, 1));
  writeFileSync(resolve(out, "..", "ui-fsm-edit-bench.txt"), `${lines.join("\n")}\n`);
  process.stdout.write(`${lines.join("\n")}\n`);
  // A carried layout that draws otherwise than from scratch is a wrong drawing, whatever it costs.
  expect(result.applied.filter((a) => a.carriedDiffers || a.drawingDiffers)).toEqual([]);
});
