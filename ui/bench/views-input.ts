// The structure views the diagram benchmarks draw from: the largest structure view of the
// one-unit design at 100 KB and at 270 KB, each with its snapshot after a line typed above the module.
import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { distribution } from "../e2e/support/server.ts";
import { EngineClient, type EngineExports } from "../src/engine/client.ts";
import type { Snapshot } from "../src/records/snapshot.ts";
import type { LayoutBenchDesign } from "./layout-page.ts";

const designs = [
  ["100 KB", process.env.HDL_BENCH_REQUESTS ?? resolve(import.meta.dirname, "../../build-bench/bench/requests.txt")],
  ["270 KB", process.env.HDL_BENCH_VIEW_REQUESTS ?? resolve(import.meta.dirname, "../../build-bench/bench/requests-270k.txt")],
] as const;

function engine(): EngineClient {
  const bytes = new Uint8Array(readFileSync(process.env.HDL_ENGINE_WASM ?? resolve(distribution, "engine.wasm")));
  return EngineClient.fromExports(new WebAssembly.Instance(new WebAssembly.Module(bytes), {}).exports as unknown as EngineExports);
}

function stage4(client: EngineClient, document: string, revision: number): Snapshot {
  let snapshot: Snapshot | undefined;
  for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document, revision });
  return snapshot!;
}

/** The designs whose request files exist, each with its first stage-4 snapshot. */
export function structureInputs(): { design: LayoutBenchDesign; first: Snapshot }[] {
  const client = engine();
  const out: { design: LayoutBenchDesign; first: Snapshot }[] = [];
  for (const [name, path] of designs) {
    if (!existsSync(path)) continue;
    const document = `${name}.sv`;
    const open = JSON.parse(readFileSync(path, "utf8").split("\n")[0] ?? "") as { text: string };
    client.request({ op: "open", document, language: "sv", text: open.text });
    const first = stage4(client, document, 0);
    const view = first.views.filter((v) => v.kind === "structure").sort((a, b) => b.nodes.length - a.nodes.length)[0]!;
    const delta = client.request<{ revision: number }>({ op: "edit", document, revision: 0, changes: [{ from: 0, to: 0, insert: "// typed above the module\n" }] });
    const second = stage4(client, document, delta.revision);
    const shifted = second.views.find((v) => v.id === view.id)!;
    out.push({ design: { name, view, views: first.views, counters: first.counters, shifted, shiftedViews: second.views, shiftedCounters: second.counters }, first });
  }
  return out;
}
