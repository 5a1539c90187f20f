// A workspace session on two real engine instances: the page's, and a worker's fed into a real
// intake, with an editor that applies engine edits through the session's veto.
import { AnalysisWorker } from "../../src/engine/analysis-worker.ts";
import { EngineClient } from "../../src/engine/client.ts";
import type { ChangeRequest, EngineRequest } from "../../src/records/requests.ts";
import type { WorkspaceDocument } from "../../src/workspace/documents.ts";
import { IntakeDriver } from "../../src/workspace/intake-driver.ts";
import { WorkspaceSession } from "../../src/workspace/session.ts";
import { fetchEngine } from "./engines.ts";
import { ManualLoop } from "./fake-engine.ts";
import { sessionEditor } from "./session-editor.ts";

/** A session on two real engine instances: the page's, and a worker's fed into a real intake. */
export async function realSession(documents: WorkspaceDocument[], schedulers: ConstructorParameters<typeof WorkspaceSession> = []) {
  const [client, workerClient] = await Promise.all([EngineClient.create(fetchEngine), EngineClient.create(fetchEngine)]);
  const loop = new ManualLoop();
  const intake = new IntakeDriver({ frame: (task) => task(), task: (task) => task() });
  const records: Parameters<IntakeDriver["receive"]>[0][] = [];
  const worker = new AnalysisWorker(
    Promise.resolve(workerClient),
    (record) => {
      records.push(record);
      intake.receive(record);
    },
    loop,
  );
  const sent: EngineRequest[] = [];
  const posted: ChangeRequest[] = [];
  const session = new WorkspaceSession(...schedulers);
  session.attachEngines({
    client: { request: <T,>(request: EngineRequest) => (sent.push(request), client.request<T>(request)) },
    analyze: (request) => {
      posted.push(request);
      worker.receive(request);
    },
    intake,
  });
  // An editor that applies engine edits through the session's veto, as the source editor does.
  const editor = sessionEditor(session);

  session.attachEditor(editor);
  session.update({ documents, ready: true });
  const ops = () => sent.map((request) => request.op);
  const clear = () => {
    sent.length = 0;
    posted.length = 0;
  };
  return { session, sent, posted, ops, clear, loop, intake, records };
}
