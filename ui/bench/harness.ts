// The page side of the benchmarks, run in Chromium: keystrokes through both workers, and the client's costs.
import { EngineClient, type EngineExports } from "../src/engine/client.ts";
import { TokenTable } from "../src/engine/token-table.ts";
import type { WorkerRecord } from "../src/engine/messages.ts";
import type { ChangeRequest, ProjectSource } from "../src/records/requests.ts";
import type { SourceDelta } from "../src/records/snapshot.ts";
import { analysisCurrent } from "../src/workspace/intake.ts";
import { IntakeDriver, parseBytes, type PageTiming } from "../src/workspace/intake-driver.ts";
import { keystrokeEnd, keystrokeStart } from "./gc-trace.ts";
import type { WorkerTimes } from "./instrumented.worker.ts";

export interface BenchDesign {
  name: string;
  sources: ProjectSource[];
  active: string;
  /** A UTF-16 offset inside a process of the active document, where each keystroke types a space. */
  editAt: number;
  keystrokes: number;
}

export interface Keystroke {
  /** From sending the edit to analysis current on the page. */
  latency: number;
  /** The page instance's own edit request. */
  pageEdit: number;
  /** Page-thread time per shown stage (1-4): receiving records and parsing fields. */
  pageStages: number[];
  longestTask: number;
  worker: WorkerTimes[];
}

export interface BaselineKeystroke {
  latency: number;
  /** Page-thread time per stage to receive the parsed snapshot (the structured clone's reading). */
  pageStages: number[];
}

export interface DesignResult {
  name: string;
  bytes: number;
  files: number;
  keystrokes: Keystroke[];
  /** The page thread while opening the design, up to analysis current: its longest task, all its work and its tasks. */
  opening: { longestTask: number; total: number; tasks: number };
  baseline: BaselineKeystroke[];
  /** The largest field the page parsed, parsed again alone in tasks of their own: what the machine gives one parse. */
  alone: { field: string; bytes: number; ms: number[] };
  /** The shown tokens' table read on the page, in tasks of their own. */
  tokens: { bytes: number; table: number[] };
}

export interface ClientResult {
  replyBytes: number;
  /** Per call, in ms: the client's `request` of "analyze", and the bare exports + TextDecoder + JSON.parse. */
  client: number[];
  bare: number[];
  /** Inside hdl_request alone, measured within the bare path. */
  engine: number[];
  clientRate: number;
  bareRate: number;
}

const now = () => performance.now();

function measuredDriver(tasks: { stage: number; ms: number }[]): IntakeDriver {
  const channel = new MessageChannel();
  const queue: (() => void)[] = [];
  channel.port1.onmessage = () => queue.shift()?.();
  const measure = (task: () => void) => () => {
    const stage = driver.get().pending?.stage ?? 0;
    const start = now();
    task();
    tasks.push({ stage, ms: now() - start });
  };
  const timing: PageTiming = {
    frame: (task) => void requestAnimationFrame(measure(task)),
    task: (task) => {
      queue.push(measure(task));
      channel.port2.postMessage(null);
    },
  };
  const driver = new IntakeDriver(timing);
  return driver;
}

function until(driver: IntakeDriver, done: () => boolean): Promise<void> {
  return new Promise((resolve) => {
    if (done()) return resolve();
    const stop = driver.subscribe(() => {
      if (done()) {
        stop();
        resolve();
      }
    });
  });
}

async function runBytes(design: BenchDesign): Promise<{ keystrokes: Keystroke[]; opening: DesignResult["opening"]; alone: DesignResult["alone"]; tokens: DesignResult["tokens"] }> {
  const client = await EngineClient.create();
  const worker = new Worker(new URL("./instrumented.worker.ts", import.meta.url), { type: "module" });
  const tasks: { stage: number; ms: number }[] = [];
  const driver = measuredDriver(tasks);
  let times: WorkerTimes[] = [];
  worker.onmessage = (event: MessageEvent) => {
    const start = now();
    const data = event.data as WorkerRecord | WorkerTimes;
    if ("bench" in data) {
      times.push(data);
      return;
    }
    driver.receive(data);
    tasks.push({ stage: "stage" in data ? data.stage : 0, ms: now() - start });
  };
  const send = (request: ChangeRequest) => {
    const result = client.request<{ revision?: number }>(request);
    worker.postMessage(request);
    return result;
  };
  send({ op: "project", sources: design.sources });
  const opened = send({ op: "source", document: design.active });
  driver.activate(design.active, opened.revision ?? 0);
  await until(driver, () => analysisCurrent(driver.get()));
  // Opening: the page's first parses, before its code is warm.
  const opening = { longestTask: Math.max(0, ...tasks.map((t) => t.ms)), total: tasks.reduce((sum, t) => sum + t.ms, 0), tasks: tasks.length };
  const keystrokes: Keystroke[] = [];
  let revision = opened.revision ?? 0;
  for (let k = 0; k < design.keystrokes; k += 1) {
    tasks.length = 0;
    times = [];
    performance.mark(`${keystrokeStart}:${design.name}`);
    const start = now();
    const changes = [{ from: design.editAt + k, to: design.editAt + k, insert: " " }];
    const delta = client.request<SourceDelta>({ op: "edit", document: design.active, revision, changes });
    const pageEdit = now() - start;
    worker.postMessage({ op: "edit", document: design.active, revision, changes });
    revision = delta.revision;
    driver.activate(design.active, revision);
    await until(driver, () => analysisCurrent(driver.get()));
    // The page reads the tokens once analysis is current (its quick simulation does, with counters).
    const asked = now();
    driver.tokens()?.text(0);
    tasks.push({ stage: 4, ms: now() - asked });
    const latency = now() - start;
    performance.mark(`${keystrokeEnd}:${design.name}`);
    const pageStages = [1, 2, 3, 4].map((stage) =>
      tasks.filter((task) => task.stage === stage).reduce((sum, task) => sum + task.ms, 0),
    );
    keystrokes.push({ latency, pageEdit, pageStages, longestTask: Math.max(...tasks.map((t) => t.ms)), worker: times });
  }
  worker.terminate();
  return { keystrokes, opening, alone: await parsedAlone(driver), tokens: await tokensAlone(driver) };
}

/** In a task of its own, each of 20 times: what asking for the tokens costs the page (the worker's table, its texts decoded). */
async function tokensAlone(driver: IntakeDriver): Promise<DesignResult["tokens"]> {
  const bytes = driver.get().current?.tokens;
  const result: DesignResult["tokens"] = { bytes: bytes?.byteLength ?? 0, table: [] };
  if (bytes === undefined) return result;
  const channel = new MessageChannel();
  const task = (work: () => void) =>
    new Promise<number>((resolve) => {
      channel.port1.onmessage = () => {
        const start = now();
        work();
        resolve(now() - start);
      };
      channel.port2.postMessage(null);
    });
  for (let i = 0; i < 20; i += 1) result.table.push(await task(() => TokenTable.read(bytes).text(0)));
  return result;
}

/** The largest parsed field of the shown snapshot, parsed again in 40 tasks of its own. */
async function parsedAlone(driver: IntakeDriver): Promise<DesignResult["alone"]> {
  let largest: [string, ArrayBuffer] | null = null;
  for (const [field, { bytes }] of driver.get().parsed) if (largest === null || bytes.byteLength > largest[1].byteLength) largest = [field, bytes];
  const ms: number[] = [];
  if (largest === null) return { field: "", bytes: 0, ms };
  const [field, bytes] = largest;
  const channel = new MessageChannel();
  for (let i = 0; i < 40; i += 1) {
    await new Promise<void>((resolve) => {
      channel.port1.onmessage = () => {
        const start = now();
        parseBytes(bytes);
        ms.push(now() - start);
        resolve();
      };
      channel.port2.postMessage(null);
    });
  }
  return { field, bytes: bytes.byteLength, ms };
}

async function runBaseline(design: BenchDesign): Promise<BaselineKeystroke[]> {
  const worker = new Worker(new URL("./parsed.worker.ts", import.meta.url), { type: "module" });
  let stages: number[] = [];
  let waiting: { revision: number; done: () => void } | null = null;
  worker.onmessage = (event: MessageEvent) => {
    const start = now();
    const { revision, snapshot } = event.data as { revision: number; snapshot: { stage: number } };
    stages[snapshot.stage - 1] = (stages[snapshot.stage - 1] ?? 0) + (now() - start);
    if (waiting !== null && revision === waiting.revision && snapshot.stage === 4) waiting.done();
  };
  const reach = (revision: number) => new Promise<void>((done) => (waiting = { revision, done }));
  worker.postMessage({ op: "project", sources: design.sources });
  worker.postMessage({ op: "source", document: design.active });
  await reach(0);
  const keystrokes: BaselineKeystroke[] = [];
  for (let k = 0; k < design.keystrokes; k += 1) {
    stages = [0, 0, 0, 0];
    const start = now();
    const changes = [{ from: design.editAt + k, to: design.editAt + k, insert: " " }];
    const reached = reach(k + 1);
    worker.postMessage({ op: "edit", document: design.active, revision: k, changes });
    await reached;
    keystrokes.push({ latency: now() - start, pageStages: stages });
  }
  worker.terminate();
  return keystrokes;
}

async function runClient(source: ProjectSource, calls: number): Promise<ClientResult> {
  const bytes = await (await fetch("/engine.wasm")).arrayBuffer();
  const exports = (await WebAssembly.instantiate(bytes, {})).instance.exports as unknown as EngineExports;
  const client = EngineClient.fromExports(exports);
  client.request({ op: "project", sources: [source] });
  const analyze = { op: "analyze", document: source.document };
  client.request(analyze);
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const bare = (text: Uint8Array, parse: boolean) => {
    const at = exports.hdl_alloc(text.length);
    new Uint8Array(exports.memory.buffer, at, text.length).set(text);
    const start = now();
    const packed = exports.hdl_request(at, text.length);
    const inside = now() - start;
    exports.hdl_free(at, text.length);
    const address = Number(packed & 0xffffffffn);
    const length = Number(packed >> 32n);
    if (parse) JSON.parse(decoder.decode(new Uint8Array(exports.memory.buffer, address, length)));
    exports.hdl_free(address, length);
    return { inside, length };
  };
  const analyzeText = encoder.encode(JSON.stringify(analyze));
  const result: ClientResult = { replyBytes: 0, client: [], bare: [], engine: [], clientRate: 0, bareRate: 0 };
  for (let i = 0; i < calls; i += 1) {
    let start = now();
    client.request(analyze);
    result.client.push(now() - start);
    start = now();
    const { inside, length } = bare(analyzeText, true);
    result.bare.push(now() - start);
    result.engine.push(inside);
    result.replyBytes = length;
  }
  // Calls a second: "project_version" through the client, and bare export calls with the text encoded once.
  const rate = (call: () => void) => {
    for (let i = 0; i < 200; i += 1) call();
    let count = 0;
    const start = now();
    while (now() - start < 300) {
      for (let i = 0; i < 100; i += 1) call();
      count += 100;
    }
    return (count * 1000) / (now() - start);
  };
  const version = { op: "project_version" };
  const versionText = encoder.encode(JSON.stringify(version));
  result.clientRate = rate(() => client.request(version));
  result.bareRate = rate(() => bare(versionText, false));
  return result;
}

async function runBench(designs: BenchDesign[], replySource: ProjectSource): Promise<{
  designs: DesignResult[];
  client: ClientResult;
}> {
  const results: DesignResult[] = [];
  for (const design of designs) {
    const { keystrokes, opening, alone, tokens } = await runBytes(design);
    const baseline = await runBaseline(design);
    const bytes = design.sources.reduce((sum, source) => sum + new TextEncoder().encode(source.text).length, 0);
    results.push({ name: design.name, bytes, files: design.sources.length, keystrokes, opening, baseline, alone, tokens });
  }
  return { designs: results, client: await runClient(replySource, 15) };
}

(globalThis as { runBench?: typeof runBench }).runBench = runBench;
