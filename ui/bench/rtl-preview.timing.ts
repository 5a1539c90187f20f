// The RTL preview inputs benchmark in Chromium: per stage-4 snapshot of an edited file, reading
// the profile, generating the stimulus, normalising the scenario and keying the request, for one
// module of 100 KB and a 1 MB file of ten modules, against one full highlighting of the same file.
import { readFileSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { it } from "vitest";
import { distribution } from "../e2e/support/server.ts";
import { EngineClient, type EngineExports } from "../src/engine/client.ts";
import type { Snapshot } from "../src/records/snapshot.ts";
import { chainModule } from "./designs.ts";
import type { PreviewBenchDesign, PreviewBenchFigures } from "./rtl-preview.ts";
import { runBenchPage } from "./run-page.ts";

const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const pageOut = resolve(out, "../ui-rtl-preview");
const rounds = Number(process.env.HDL_BENCH_PREVIEW_ROUNDS ?? 15);

/** The design derived to stage 4 by the engine, with the records the preview reads. */
function design(name: string, text: string): PreviewBenchDesign {
  const bytes = new Uint8Array(readFileSync(process.env.HDL_ENGINE_WASM ?? resolve(distribution, "engine.wasm")));
  const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), {});
  const client = EngineClient.fromExports(instance.exports as unknown as EngineExports);
  client.request({ op: "open", document: "bench.sv", language: "sv", text });
  let snapshot: Snapshot | undefined;
  for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document: "bench.sv", revision: 0 });
  const modules = snapshot!.syntax.modules.map(({ id, name, kind, span, complete, declarations, regions, interface: face }) => (
    { id, name, kind, span, complete, declarations, regions, interface: face }
  ));
  const middle = text.indexOf("else r450 <=");
  return { name, text, editAt: middle > 0 ? middle + 4 : text.length >> 1, modules, views: snapshot!.views, counters: snapshot!.counters };
}

const ms = (value: number) => `${value.toFixed(3)} ms`;
const share = (part: number, whole: number) => `${whole > 0 ? ((part / whole) * 100).toFixed(1) : "0.0"} %`;

it("measures the preview's inputs per snapshot", async () => {
  const one = chainModule("core", 900);
  const ten = Array.from({ length: 10 }, (_, i) => chainModule(`unit${i}`, 900)).join("\n");
  const designs = [design("one module", one), design("ten modules in one file", ten)];
  const { result, machine } = await runBenchPage<PreviewBenchFigures[]>(pageOut, "rtl-preview.html", "runPreviewBench", [designs, rounds]);
  const lines = [
    ...machine,
    `== RTL preview inputs per stage-4 snapshot after a keystroke, for the module edited (median of ${rounds}; ` +
      "targets: within 16 ms, at most 25 % of one full highlighting measured in the same run)",
    ...result.flatMap((f) => [
      `${f.name}: ${(f.bytes / 1024).toFixed(0)} KB, ${f.modules} modules, ${f.observed} observed signals, request key ${(f.keyBytes / 1024).toFixed(0)} KB`,
      `  full highlighting: ${ms(f.highlight)}`,
      `  profile read after the keystroke ${ms(f.profile)}${f.modules > 1 ? ` (again for another module ${ms(f.again)})` : ""}, ` +
        `stimulus ${ms(f.stimulus)}, normal form ${ms(f.normalize)}, request key ${ms(f.key)}`,
      `  per snapshot: ${ms(f.total)}, ${share(f.total, 16)} of 16 ms, ${share(f.total, f.highlight)} of the highlighting`,
    ]),
  ];
  writeFileSync(resolve(out, "..", "ui-rtl-preview-bench.json"), JSON.stringify({ machine, result }, null, 1));
  writeFileSync(resolve(out, "..", "ui-rtl-preview-bench.txt"), `${lines.join("\n")}\n`);
  process.stdout.write(`${lines.join("\n")}\n`);
});
