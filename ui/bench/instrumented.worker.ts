// The analysis worker as shipped, with its engine calls and its own work timed for the benchmark.
import { AnalysisWorker, type WorkerEngine } from "../src/engine/analysis-worker.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { ChangeRequest, EngineRequest } from "../src/records/requests.ts";
import { warmShiftPlans } from "../src/engine/span-shift.ts";

export interface WorkerTimes {
  bench: true;
  stage: number;
  revision: number;
  /** Inside the engine's derive call. */
  engine: number;
  /** The worker's own work on the reply (scan, copies, comparisons) and posting it. */
  own: number;
  /** A whole decode and parse of the same reply, the work this design saves. */
  wholeParse: number;
  replyBytes: number;
  /** Inside the engine's call for the request that started the loop, on its first stage only. */
  apply: number;
}

const scope = self as unknown as {
  postMessage(message: unknown, transfer?: ArrayBuffer[]): void;
  addEventListener(type: "message", listener: (event: MessageEvent<ChangeRequest>) => void): void;
};
const decoder = new TextDecoder();
let pending: WorkerTimes | null = null;
let applyEngine = 0;

async function timedEngine(): Promise<WorkerEngine> {
  const client = await EngineClient.create();
  return {
    request<T>(request: EngineRequest): T {
      const start = performance.now();
      const result = client.request<T>(request);
      applyEngine = performance.now() - start;
      return result;
    },
    lendReply<R>(request: EngineRequest, use: (reply: Uint8Array) => R): R {
      const start = performance.now();
      let own = 0;
      let wholeParse = 0;
      let replyBytes = 0;
      let stage = 0;
      const result = client.lendReply(request, (reply) => {
        const begin = performance.now();
        const out = use(reply);
        own = performance.now() - begin;
        const parseStart = performance.now();
        stage = (JSON.parse(decoder.decode(reply)) as { result: { stage: number } }).result.stage;
        wholeParse = performance.now() - parseStart;
        replyBytes = reply.length;
        return out;
      });
      const engine = performance.now() - start - own - wholeParse;
      pending = { bench: true, stage, revision: Number((request as { revision?: number }).revision), engine, own, wholeParse, replyBytes, apply: applyEngine };
      applyEngine = 0;
      return result;
    },
  };
}

const worker = new AnalysisWorker(timedEngine(), (record, transfer) => {
  const start = performance.now();
  scope.postMessage(record, transfer);
  if (pending !== null) {
    pending.own += performance.now() - start;
    scope.postMessage(pending);
    pending = null;
  }
});
scope.addEventListener("message", (event) => worker.receive(event.data));
// While the engine is fetched: the shipped worker's first plans find their code compiled.
warmShiftPlans();
