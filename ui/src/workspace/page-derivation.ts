// The page instance derives a document only when a preparation asks for it: the first diagram
// edit or tidying after a change then pays for the derivation too. While the worker is deriving
// the active revision, the page instance derives it as well in a task of its own, so that the
// tidying and the diagram edits that follow cost only their own preparation.
import { presentationRequest } from "../diagram/presentation.ts";
import type { EngineRequest } from "../records/requests.ts";
import type { Graphic, ViewNode } from "../records/snapshot.ts";

interface Engine {
  request<T>(request: EngineRequest): T;
}

/** Runs a task later; answers a cancel. */
export type TaskScheduler = (task: () => void) => () => void;

// A task of its own right after the next frame is drawn: the keystroke that asked for it shows
// first. Idle callbacks would rarely come: until the worker's analysis is current the page takes
// in its snapshots frame by frame, and the tidying then derives anyway.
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

// A state-machine preparation without its edit: the engine checks the revision, derives the
// document to completion and then answers that the edit is missing, writing nothing.
const missingEdit = "A state-machine edit is required.";

/** Derives the page instance's document at the revision; false when the revision is stale or the derivation failed. */
export function derivePageInstance(engine: Engine, document: string, revision: number): boolean {
  try {
    engine.request({ op: "fsm", document, revision });
    return true;
  } catch (error) {
    return error instanceof Error && error.message === missingEdit;
  }
}

/** One derivation at a time, for the newest revision asked; done revisions are not asked again. */
export class PageDerivation {
  #pending: { document: string; revision: number; cancel: () => void } | null = null;
  #done: { document: string; revision: number } | null = null;

  constructor(private readonly schedule: TaskScheduler = afterNextFrame) {}

  /** Asks for the revision to be derived in a later task, if `current` still names it then. */
  ahead(engine: Engine, document: string, revision: number, current: () => { document: string | null; revision: number | null }): void {
    if (this.#done?.document === document && this.#done.revision === revision) return;
    const pending = this.#pending;
    if (pending?.document === document && pending.revision === revision) return;
    pending?.cancel();
    const cancel = this.schedule(() => {
      this.#pending = null;
      const now = current();
      if (now.document !== document || now.revision !== revision) return;
      if (derivePageInstance(engine, document, revision)) this.#done = { document, revision };
    });
    this.#pending = { document, revision, cancel };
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
