// The wire router against ELK, in node, on the largest structure view of the one-unit design at
// 100 KB and at 270 KB: ELK's whole layered layout with orthogonal edges, and the router on ELK's
// own placement, from scratch and after the block with the most wires moves by five grid steps.
import { execSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import ELK from "elkjs/lib/elk.bundled.js";
import { build } from "vite";
import { it } from "vitest";
import { launchChromium } from "../e2e/support/browser.ts";
import { distribution, servePage } from "../e2e/support/server.ts";
import { pageBuild } from "../vite.config.ts";
import type { RouterPageInput, RouterPageResult } from "./router-page.ts";
import { EngineClient, type EngineExports } from "../src/engine/client.ts";
import type { Graphic, Snapshot } from "../src/records/snapshot.ts";
import { routeAllWires } from "../src/diagram/wires.ts";
import { median } from "./figures.ts";
import { type ElkNode, elkGraph, GRID, routerView, viewGraph } from "./router-graph.ts";

const pageOut = () => resolve(out, "../ui-router");
const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const designs = [
  ["100 KB", process.env.HDL_BENCH_REQUESTS ?? resolve(import.meta.dirname, "../../build-bench/bench/requests.txt")],
  ["270 KB", process.env.HDL_BENCH_VIEW_REQUESTS ?? resolve(import.meta.dirname, "../../build-bench/bench/requests-270k.txt")],
] as const;
const rounds = 5;

function largestStructureView(client: EngineClient, path: string): Graphic {
  const open = JSON.parse(readFileSync(path, "utf8").split("\n")[0] ?? "") as { text: string };
  client.request({ op: "open", document: path, language: "sv", text: open.text });
  let snapshot: Snapshot | undefined;
  for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document: path, revision: 0 });
  return snapshot!.views.filter((v) => v.kind === "structure").sort((a, b) => b.nodes.length - a.nodes.length)[0]!;
}

const ms = (v: number) => `${v.toFixed(1)} ms`;

it("routes the wires of the two large views against ELK's layout of them", async () => {
  const bytes = new Uint8Array(readFileSync(process.env.HDL_ENGINE_WASM ?? resolve(distribution, "engine.wasm")));
  const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), {});
  const client = EngineClient.fromExports(instance.exports as unknown as EngineExports);
  const elk = new ELK();
  const lines = [
    `processor: ${execSync("lscpu | grep 'Model name' | sed 's/.*: *//'").toString().trim()}`,
    `load: ${execSync("uptime").toString().trim()}`,
    `node: ${process.version}`,
    `== wire router against ELK ${"0.12.1"} (layered, orthogonal edges, ports on fixed sides), warm median of ${rounds}`,
  ];
  const figures: Record<string, unknown>[] = [];
  let pageInput: RouterPageInput | undefined;
  for (const [name, path] of designs) {
    const view = largestStructureView(client, path);
    const graph = viewGraph(view);
    const elkTimes: number[] = [];
    let laid: ElkNode | undefined;
    for (let r = 0; r <= rounds; r++) {
      const t = performance.now();
      laid = (await elk.layout(elkGraph(graph) as never)) as unknown as ElkNode;
      elkTimes.push(performance.now() - t);
    }
    const elkFirst = elkTimes.shift()!;
    const elkWarm = median(elkTimes);
    const base = routerView(graph, laid!);

    const scratch: number[] = [];
    let routed = routeAllWires(base.wires, null, []);
    for (let r = 0; r < rounds; r++) {
      const t = performance.now();
      routed = routeAllWires(base.wires, null, []);
      scratch.push(performance.now() - t);
    }
    const unrouted = [...routed.paths.values()].filter((p) => p === null).length;

    const degree = new Map<string, number>();
    for (const w of graph.wires) for (const id of [w.from.node, w.to.node]) degree.set(id, (degree.get(id) ?? 0) + 1);
    const busiest = graph.blocks.map((b) => b.id).sort((a, b) => (degree.get(b) ?? 0) - (degree.get(a) ?? 0))[0]!;
    const moved = routerView(graph, laid!, { id: busiest, dx: 0, dy: 5 * GRID });
    const again: number[] = [];
    // Each round starts from a copy of the paths alone: the move is new every time, and no
    // failure found by an earlier round of the same move is at hand.
    let cached = routeAllWires(moved.wires, new Map(routed.cache), []);
    for (let r = 0; r < rounds; r++) {
      const cache = new Map(routed.cache);
      const t = performance.now();
      cached = routeAllWires(moved.wires, cache, []);
      again.push(performance.now() - t);
    }
    const scratchMedian = median(scratch), againMedian = median(again);
    const movedUnrouted = [...cached.paths.values()].filter((p) => p === null).length;
    lines.push(
      `${name} one-unit design, largest structure view: ${view.nodes.length} nodes, ${view.edges.length} edges; ` +
        `${graph.blocks.length} blocks, ${graph.terminals.size} terminals, ${base.wires.length} wires`,
      `  ELK layout (placement and routing): warm ${ms(elkWarm)}, first ${ms(elkFirst)}`,
      `  routeAllWires from scratch: ${ms(scratchMedian)} = ${(scratchMedian / elkWarm).toFixed(3)} x ELK (target at most 0.25); ` +
        `unrouted ${unrouted} of ${base.wires.length}`,
      `  after the block with the most wires (${degree.get(busiest)}) moves 5 grid steps, with the cache: ${ms(againMedian)} = ` +
        `${(againMedian / elkWarm).toFixed(4)} x ELK (target at most 0.02), ${(againMedian / 16).toFixed(3)} × the 16 ms frame; ` +
        `reused ${cached.reused.length} of ${moved.wires.length}, unrouted ${movedUnrouted}`,
    );
    pageInput = {
      wires: base.wires, moved: moved.wires,
      graph: { blocks: graph.blocks, terminals: [...graph.terminals], wires: graph.wires },
      nodes: view.nodes.map((n) => ({ id: n.id, kind: n.kind })),
      edges: view.edges.map((e) => ({ from: e.from, to: e.to, label: e.label, from_port: e.from_port, valid: e.valid })),
    };
    figures.push({ name, nodes: view.nodes.length, edges: view.edges.length, blocks: graph.blocks.length, terminals: graph.terminals.size,
      wires: base.wires.length, elkWarm, elkFirst, scratch: scratchMedian, unrouted, cached: againMedian, reused: cached.reused.length, movedUnrouted });
  }
  // The same drag frame and the placement steps in Chromium, on the 270 KB design's view.
  const base = pageBuild(import.meta.dirname, pageOut());
  await build({
    ...base, configFile: false, logLevel: "warn",
    build: { ...base.build, rollupOptions: { input: { router: resolve(import.meta.dirname, "router.html") } } },
  });
  const [browser, server] = await Promise.all([launchChromium(), servePage(pageOut())]);
  try {
    const page = await browser.newPage();
    page.on("pageerror", (error) => console.error(`bench page: ${error.message}`));
    await page.goto(`${server.origin}/router.html`);
    await page.waitForFunction(() => "runRouterBench" in globalThis);
    const result = (await page.evaluate(
      ([input, n]) => (globalThis as unknown as { runRouterBench: (i: unknown, r: number) => Promise<unknown> }).runRouterBench(input, n),
      [pageInput!, 15] as const,
    )) as RouterPageResult;
    const elk270 = figures.find((f) => f.name === "270 KB")?.elkWarm as number | undefined;
    lines.push(
      `Chromium ${browser.version()}, 270 KB view, median of 15 (from scratch: of 5):`,
      `  routeAllWires from scratch: ${ms(result.scratch)}` +
        (elk270 ? ` = ${(result.scratch / elk270).toFixed(3)} x ELK's warm layout in node` : "") + `; unrouted ${result.scratchUnrouted}`,
      `  after the block with the most wires moves, routeAllWires with the cache: ${ms(result.cached)} = ` +
        `${(result.cached / 16).toFixed(3)} × the 16 ms frame (target at most 8 ms); reused ${result.reused}, unrouted ${result.unrouted}`,
      `  placeBlocks, separateOutputRows and both terminal columns: ${ms(result.placement)} = ` +
        `${(result.placement / 16).toFixed(3)} × the 16 ms frame (target at most 4 ms); ${result.placedBlocks} blocks, ${result.placedTerminals} terminals placed`,
    );
    figures.push({ name: "chromium 270 KB", ...result });
  } finally {
    await browser.close();
    await server.close();
  }
  mkdirSync(resolve(out, ".."), { recursive: true });
  writeFileSync(resolve(out, "..", "ui-router-bench.json"), JSON.stringify({ lines: lines.slice(0, 3), figures }, null, 1));
  writeFileSync(resolve(out, "..", "ui-router-bench.txt"), `${lines.join("\n")}\n`);
  process.stdout.write(`${lines.join("\n")}\n`);
});
