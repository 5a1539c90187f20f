// @vitest-environment happy-dom
// A keystroke's page-thread work in a workspace holding an imported HDL Designer copy (its 4 MB
// drawing held as bytes) against the same keystroke without it: the page instance's "edit", the
// worker's copy posted and the draft record cloned, on the real engine over the UART tutorial.
// Printed with the machine and its load; nothing is judged.
import { execSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { it } from "vitest";
import { distribution } from "../e2e/support/server.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { ChangeRequest, EngineRequest } from "../src/records/requests.ts";
import { defaultPreferences } from "../src/shared/preferences.ts";
import { holdArchive } from "../src/workspace/designer-archive.ts";
import type { WorkspaceDocument } from "../src/workspace/documents.ts";
import type { DraftRecord } from "../src/workspace/draft-store.ts";
import { emptyIntake } from "../src/workspace/intake.ts";
import { WorkspaceSession } from "../src/workspace/session.ts";
import { uartTutorial } from "../src/workspace/uart-tutorial.ts";

const wasm = resolve(process.env.HDL_ENGINE_WASM ?? resolve(distribution, "engine.wasm"));
const rounds = Number(process.env.HDL_BENCH_KEYSTROKES ?? 40);
const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1]!;

function importedCopy(): WorkspaceDocument {
  const top = uartTutorial.find((d) => d.name === "uart_top.vhd")!;
  const drawing = Array.from({ length: 4 << 20 }, (_, i) => (i % 61 === 0 ? (i * 7) & 255 : 32 + (i % 90)));
  const archive = holdArchive({
    version: 1, format: "hdl-designer-source-copy", source_path: "uart/hdl/uart_top.vhd", machine_uid: "shape:12",
    world_scale: 0.02, world_origin: [0, 0], project_document: { path: "uart.hdp", bytes: [91, 93] },
    native_document: { path: "uart/hds/uart_top/struct.bd", bytes: drawing }, retained: [],
  });
  return { id: "imported", name: "uart_top.imported.vhd", language: "vhdl", text: top.text.replace(/uart_top/g, "uart_top_copy"), designerArchive: archive };
}

async function keystrokes(client: EngineClient, documents: WorkspaceDocument[]): Promise<number> {
  const session = new WorkspaceSession();
  session.attachEngines({
    client: { request: <T,>(request: EngineRequest) => client.request<T>(request) },
    analyze: (request: ChangeRequest) => void structuredClone(request),
    intake: { get: () => emptyIntake, activate: () => undefined },
  });
  // The draft's record is cloned as IndexedDB's put clones it.
  session.attachDrafts(async (record: DraftRecord) => void structuredClone(record), () => defaultPreferences.workspace);
  session.update({ documents, ready: true });
  session.activateDocument("example-uart-uart_top.vhd");
  const times: number[] = [];
  for (let k = 0; k < rounds; k++) {
    const text = session.activeDocument()!.text;
    const at = text.indexOf("BEGIN");
    const start = performance.now();
    session.acceptEdit([{ from: at, to: at, insert: " " }], `${text.slice(0, at)} ${text.slice(at)}`);
    await Promise.resolve();
    await Promise.resolve();
    times.push(performance.now() - start);
  }
  return median(times);
}

it("measures a keystroke with and without an imported copy open", async () => {
  const client = await EngineClient.create(async () => new Response(readFileSync(wasm)));
  const plain = uartTutorial.map((d) => ({ ...d }));
  const copy = importedCopy();
  // A first pass of each warms the engine and the JIT; the figures are the second.
  await keystrokes(client, plain.map((d) => ({ ...d })));
  await keystrokes(client, [...plain.map((d) => ({ ...d })), copy]);
  const without = await keystrokes(client, plain.map((d) => ({ ...d })));
  const withCopy = await keystrokes(client, [...plain.map((d) => ({ ...d })), copy]);
  const lines = [
    `cpu: ${execSync("lscpu | grep 'Model name' | sed 's/.*: *//'").toString().trim()}`,
    `load: ${execSync("uptime").toString().trim()}`,
    `== keystroke in uart_top.vhd, the UART tutorial open (median of ${rounds})`,
    `without an imported copy: ${without.toFixed(3)} ms`,
    `with an imported copy of a 4 MB drawing: ${withCopy.toFixed(3)} ms, ratio ${(withCopy / without).toFixed(3)} (target at most 1.25)`,
  ];
  process.stdout.write(`${lines.join("\n")}\n`);
});
