// The diagram layout benchmark in Chromium, on the largest structure views of the one-unit design
// at 100 KB and at 270 KB (the 1,000-node view) with ELK's layered layout of the same graph as
// peer, and on the 100 KB design's 40-state machine: first layout, a drag frame, the routability
// check, a keystroke's snapshot and a machine preview.
import { mkdirSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { it } from "vitest";
import type { LayoutBenchDesign, LayoutBenchFigures, MachineFigures } from "./layout-page.ts";
import { runBenchPage } from "./run-page.ts";
import { structureInputs } from "./views-input.ts";

const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const pageOut = resolve(out, "../ui-layout");
const rounds = 5;

const ms = (v: number) => `${v.toFixed(2)} ms`;

it("lays out the one-unit design's structure views and machine against ELK", async () => {
  const inputs: LayoutBenchDesign[] = [];
  let machine = null;
  for (const { design, first } of structureInputs()) {
    inputs.push(design);
    if (design.name === "100 KB") machine = first.views.filter((v) => v.kind === "fsm").sort((a, b) => b.nodes.length - a.nodes.length)[0] ?? null;
  }
  const { result, machine: lines0 } = await runBenchPage<{ figures: LayoutBenchFigures[]; machine: MachineFigures | null }>(
    pageOut, "layout.html", "runLayoutBench", [inputs, machine, rounds],
  );
  const lines = [...lines0, `== diagram layout against ELK 0.12.1 (layered, orthogonal routing, ports on fixed sides; same graph, same page), warm median of ${rounds}`];
  for (const f of result.figures) {
    lines.push(
      `${f.name} one-unit design, largest structure view: ${f.nodes} nodes, ${f.edges} edges; ${f.blocks} blocks, ${f.wires} wires`,
      `  ELK: warm ${ms(f.elkWarm)} (first ${ms(f.elkFirst)})`,
      `  first layout (placement, contacts, terminal columns, routing, junctions, extents): ${ms(f.first)} = ${(f.first / f.elkWarm).toFixed(3)} x ELK (target at most 0.35); unrouted ${f.unrouted}`,
      `  drag frame, the block with the most wires previewed 5 grid steps down, cache in hand: ${ms(f.drag)} (target 8 ms); reused ${f.dragReused} of ${f.routed}, unrouted ${f.dragUnrouted}`,
      `  keepsRoutes for dropping it there, after the frame: ${ms(f.keeps)} (target 8 ms), answer ${f.keepsAnswer}`,
      `  keystroke snapshot (spans shifted, ids kept): ${ms(f.keystroke)} (target 8 ms); reused ${f.keystrokeReused} of ${f.routed}`,
    );
  }
  if (result.machine) lines.push(`100 KB design's ${result.machine.states}-state machine, a state previewed: ${ms(result.machine.preview)} (target 8 ms)`);
  mkdirSync(out, { recursive: true });
  writeFileSync(resolve(out, "..", "ui-layout-bench.txt"), `${lines.join("\n")}\n`);
  writeFileSync(resolve(out, "..", "ui-layout-bench.json"), JSON.stringify(result, null, 1));
  process.stdout.write(`${lines.join("\n")}\n`);
});
