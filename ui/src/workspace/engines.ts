// The one owner of the page's engine client and the analysis worker, for one mounted workspace.
import { EngineClient } from "../engine/client.ts";
import type { WorkerRecord } from "../engine/messages.ts";
import type { ChangeRequest } from "../records/requests.ts";
import { IntakeDriver } from "./intake-driver.ts";

export interface Engines {
  /** The page's own instance: answers every request at once on the page thread. */
  client: EngineClient;
  /** Receives, after the page's instance, the same requests that change source. */
  analyze(request: ChangeRequest): void;
  intake: IntakeDriver;
  dispose(): void;
}

export function startWorker(): Worker {
  return new Worker(new URL("../engine/analysis.worker.ts", import.meta.url), { type: "module", name: "analysis" });
}

/** Starts the page's engine, then the worker with its two handlers. */
export async function startEngines(
  createClient: () => Promise<EngineClient> = () => EngineClient.create(),
  createWorker: () => Worker = startWorker,
): Promise<Engines> {
  return connectWorker(await createClient(), createWorker);
}

/** Creates the analysis worker beside a started page engine. */
export function connectWorker(client: EngineClient, createWorker: () => Worker = startWorker): Engines {
  const worker = createWorker();
  const intake = new IntakeDriver();
  worker.addEventListener("message", (event: MessageEvent<WorkerRecord>) => intake.receive(event.data));
  worker.addEventListener("error", (event: ErrorEvent) => intake.workerFailed(event.message));
  return {
    client,
    analyze: (request) => worker.postMessage(request),
    intake,
    dispose: () => worker.terminate(),
  };
}
