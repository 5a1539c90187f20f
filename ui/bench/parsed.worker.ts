// The baseline: a worker that posts each stage's whole parsed snapshot, as structured clones.
import { EngineClient } from "../src/engine/client.ts";
import type { ChangeRequest, TransactionReply } from "../src/records/requests.ts";
import type { Snapshot } from "../src/records/snapshot.ts";

const scope = self as unknown as {
  postMessage(message: unknown): void;
  addEventListener(type: "message", listener: (event: MessageEvent<ChangeRequest>) => void): void;
};
const engine = EngineClient.create();
let queue = Promise.resolve();

scope.addEventListener("message", ({ data }) => {
  queue = queue.then(async () => {
    const client = await engine;
    const reply = client.request<{ revision?: number } & Partial<TransactionReply>>(data);
    if (data.op === "project") return;
    const document = data.document as string;
    const revision = reply.revision as number;
    for (let stage = 0; stage < 4; ) {
      await new Promise((next) => setTimeout(next, 0));
      const snapshot = client.request<Snapshot>({ op: "derive", document, revision });
      stage = snapshot.stage;
      scope.postMessage({ document, revision, snapshot });
    }
  });
});
