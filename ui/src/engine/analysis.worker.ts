// The analysis worker's script: its own engine instance, driven only by the page's messages.
import type { ChangeRequest } from "../records/requests.ts";
import { AnalysisWorker } from "./analysis-worker.ts";
import { EngineClient } from "./client.ts";
import type { WorkerRecord } from "./messages.ts";
import { warmShiftPlans } from "./span-shift.ts";

interface WorkerScope {
  postMessage(record: WorkerRecord, transfer: ArrayBuffer[]): void;
  addEventListener(type: "message", listener: (event: MessageEvent<ChangeRequest>) => void): void;
}

const scope = self as unknown as WorkerScope;
const worker = new AnalysisWorker(EngineClient.create(), (record, transfer) => scope.postMessage(record, transfer));
scope.addEventListener("message", (event) => worker.receive(event.data));
// While the engine is fetched and compiled.
warmShiftPlans();
