// The page instance derives a document only when a preparation asks for it: the first diagram
// edit or tidying after a change then pays for the derivation too. While the worker is deriving
// the active revision, the page instance derives it as well, one stage per task of its own
// ("derive_ahead"), so that no task grows beyond a stage and the tidying and the diagram edits
// that follow cost only their own preparation. A preparation that comes first derives the rest.
import { presentationRequest } from "../diagram/presentation.ts";
import type { EngineRequest } from "../records/requests.ts";
import type { Graphic, ViewNode } from "../records/snapshot.ts";

interface Engine {
  request<T>(request: EngineRequest): T;
}

/** Runs a task later; answers a cancel. */
export type TaskScheduler = (task: () => void) => () => void;

// A task of its own right after the next frame is drawn: the keystroke that asked for it shows
// first.
export const afterNextFrame: TaskScheduler = (task) => {
  let cancelled = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const later = () => {
    if (!cancelled) timer = setTimeout(() => !cancelled && task(), 0);
  };
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(later);
  else later();
  return () => {
    cancelled = true;
    if (timer !== undefined) clearTimeout(timer);
  };
};

// The next task of the page's event loop, unclamped where a message channel exists: a stage per
// task lets input, frames and the worker's snapshots in between. (Idle callbacks came too late:
// the worker's analysis was current first and the tidying derived the rest.)
export const nextTask: TaskScheduler = (task) => {
  let cancelled = false;
  const run = () => !cancelled && task();
  if (typeof MessageChannel === "function") {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      run();
    };
    channel.port2.postMessage(null);
    return () => {
      cancelled = true;
      channel.port1.close();
    };
  }
  const timer = setTimeout(run, 0);
  return () => {
    cancelled = true;
    clearTimeout(timer);
  };
};

interface RankedScheduler {
  postTask(task: () => void, options: { signal: AbortSignal; priority: "user-blocking" }): Promise<void>;
}

// A task of its own ahead of the page's other waiting tasks (a diagram's layout and routing slices
// among them) where the browser ranks tasks, else the next task: the rest of what a commit began
// comes before work the commit only asked for.
export const urgentTask: TaskScheduler = (task) => {
  const scheduler = (globalThis as { scheduler?: RankedScheduler }).scheduler;
  if (typeof scheduler?.postTask !== "function") return nextTask(task);
  const abort = new AbortController();
  const run = () => {
    try {
      task();
    } catch (error) {
      // Said as an uncaught error of any other task is, not taken by the task's promise.
      reportError(error);
    }
  };
  // A cancelled task's promise rejects: nothing waits for it.
  scheduler.postTask(run, { signal: abort.signal, priority: "user-blocking" }).catch(() => {});
  return () => abort.abort();
};

/** One stage ahead on the page instance: the document's stage after it, null when the revision is stale or the step failed. */
export function deriveAheadStep(engine: Engine, document: string, revision: number): number | null {
  try {
    const reply = engine.request<{ revision: number; stage: number }>({ op: "derive_ahead", document, revision });
    return reply.revision === revision ? reply.stage : null;
  } catch {
    return null;
  }
}

type Current = () => { document: string | null; revision: number | null };

/** One derivation at a time, for the newest revision asked; done revisions are not asked again. */
export class PageDerivation {
  #pending: { document: string; revision: number; cancel: () => void } | null = null;
  #done: { document: string; revision: number } | null = null;

  /** `first` runs the first stage, `next` each further one; `done` hears of each revision derived to its end here. */
  constructor(
    private readonly first: TaskScheduler = afterNextFrame,
    private readonly next: TaskScheduler = nextTask,
    private readonly done: (document: string, revision: number) => void = () => undefined,
  ) {}

  /**
   * Asks for the revision to be derived in later tasks, one stage each, while `current` still
   * names it; `again` derives a revision already done once more (another document changed).
   */
  ahead(engine: Engine, document: string, revision: number, current: Current, again = false): void {
    if (again && this.#done?.document === document) this.#done = null;
    if (this.#done?.document === document && this.#done.revision === revision) return;
    const pending = this.#pending;
    if (pending?.document === document && pending.revision === revision) return;
    pending?.cancel();
    const run: { document: string; revision: number; cancel: () => void } = { document, revision, cancel: () => undefined };
    const step = () => {
      if (this.#pending !== run) return;
      const now = current();
      const stage = now.document === document && now.revision === revision ? deriveAheadStep(engine, document, revision) : null;
      if (this.#pending !== run) return;
      if (stage === null || stage >= 4) {
        this.#pending = null;
        if (stage !== null) {
          this.#done = { document, revision };
          this.done(document, revision);
        }
        return;
      }
      run.cancel = this.next(step);
    };
    this.#pending = run;
    run.cancel = this.first(step);
  }

  /** A preparation derived the revision itself: a derivation of it is no longer due. */
  derived(document: string, revision: number): void {
    if (this.#pending?.document === document && this.#pending.revision === revision) {
      this.#pending.cancel();
      this.#pending = null;
    }
    this.#done = { document, revision };
  }

  cancel(): void {
    this.#pending?.cancel();
    this.#pending = null;
  }
}

/**
 * The first diagram edit after opening would run the page instance's preparation code for the first
 * time: WebAssembly compiled on first use, the document's metadata not yet read. Once per page, a
 * task after the first diagrams show prepares a move of one block and drops the edits it answers
 * (a preparation only answers edits; nothing is applied), so that the user's first edit finds that
 * code ready.
 */
export class PreparationWarmUp {
  #asked = false;

  constructor(private readonly schedule: TaskScheduler = afterNextFrame) {}

  /** Asks for the warm-up on the document's views at the revision, if none was asked yet. */
  warm(engine: Engine, document: string, revision: number, views: readonly Graphic[], current: () => { document: string | null; revision: number | null }): void {
    if (this.#asked) return;
    const view = views.find((v) => v.kind === "structure" && v.nodes.some(movable));
    const node = view?.nodes.find(movable);
    if (view === undefined || node === undefined) return;
    this.#asked = true;
    this.schedule(() => {
      const now = current();
      // Edited meanwhile: the next diagrams ask again.
      if (now.document !== document || now.revision !== revision) {
        this.#asked = false;
        return;
      }
      const built = presentationRequest(view, [{ node, presentation: { x: 0, y: 0 } }]);
      if ("error" in built) return;
      try {
        engine.request({ ...built.request, document, revision } as EngineRequest);
      } catch {
        // A refusal ran the same code.
      }
    });
  }
}

const movable = (node: ViewNode) => node.kind === "region" || node.kind === "block" || node.kind === "instance";
