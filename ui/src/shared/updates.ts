// When the page checks for, downloads and installs an update: the desktop only carries out each
// step; the controller decides when, so that an update is only offered once it is verified.

export type UpdatePhase = "idle" | "checking" | "downloading" | "ready" | "blocked" | "installing" | "failed";

export interface InstallationStatus {
  readonly status: string;
  readonly message?: string;
}

/** The desktop's answer to "update_check". */
export interface UpdateReply {
  readonly status: string;
  readonly version?: string;
  readonly notes?: string | null;
  readonly installation?: InstallationStatus | null;
  readonly ready?: boolean;
}

export interface UpdateState {
  readonly phase: UpdatePhase;
  readonly update: UpdateReply | null;
  readonly error: string;
}

export interface UpdateOperations {
  check(): Promise<UpdateReply>;
  download(): Promise<unknown>;
  /** The workspace's pre-update step; the install waits for it. */
  save(): Promise<void>;
  install(): Promise<unknown>;
  now?(): number;
}

export const CHECK_GAP_MS = 900_000;
export const CHECK_INTERVAL_MS = 14_400_000;
export const NO_SAVE_STEP = "Updates are managed in the workspace window.";

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;

/** The text of a failure: its `message` when it has one, else the failure itself as text. */
export function failureMessage(failure: unknown): string {
  if (isObject(failure) && typeof failure["message"] === "string") return failure["message"];
  return String(failure);
}

/** The installation status a rejected install carries, when it names one the panel acts on. */
export function failureInstallation(failure: unknown): InstallationStatus | null {
  if (!isObject(failure) || !isObject(failure["installation"])) return null;
  const installation = failure["installation"];
  if (installation["status"] === "read-only") return { status: "read-only" };
  if (installation["status"] === "unavailable" && typeof installation["message"] === "string") {
    return { status: "unavailable", message: installation["message"] };
  }
  return null;
}

export class UpdateController {
  #state: UpdateState = { phase: "idle", update: null, error: "" };
  #lastCheck = Number.NEGATIVE_INFINITY;
  readonly #listeners = new Set<(state: UpdateState) => void>();
  readonly #operations: UpdateOperations;
  readonly #now: () => number;

  constructor(operations: UpdateOperations) {
    this.#operations = operations;
    this.#now = operations.now ?? (() => Date.now());
  }

  get state(): UpdateState {
    return this.#state;
  }

  subscribe(listener: (state: UpdateState) => void): () => void {
    this.#listeners.add(listener);
    listener(this.#state);
    return () => {
      this.#listeners.delete(listener);
    };
  }

  #publish(next: Partial<UpdateState>): void {
    this.#state = { ...this.#state, ...next };
    for (const listener of [...this.#listeners]) listener(this.#state);
  }

  async check(force = false): Promise<boolean> {
    const { phase } = this.#state;
    // Running or offered already: a second check would only race the first.
    if (phase === "checking" || phase === "downloading" || phase === "ready" || phase === "installing") return false;
    if (!force && this.#now() - this.#lastCheck < CHECK_GAP_MS) return false;
    this.#publish({ phase: "checking", error: "" });
    try {
      const reply = await this.#operations.check();
      if (reply.status === "current") {
        this.#publish({ phase: "idle", update: reply });
        return true;
      }
      if (reply.ready !== true) {
        this.#publish({ phase: "downloading", update: reply });
        await this.#operations.download();
      }
      const installation = reply.installation ?? null;
      const blocked = installation !== null && installation.status !== "ready";
      this.#publish({
        phase: blocked ? "blocked" : "ready",
        update: { ...reply, ready: true },
        error: installation?.status === "unavailable" ? (installation.message ?? "") : "",
      });
    } catch (failure) {
      this.#publish({ phase: "failed", error: failureMessage(failure) });
    } finally {
      // A failed check also starts the wait.
      this.#lastCheck = this.#now();
    }
    return true;
  }

  async install(): Promise<boolean> {
    if (this.#state.phase !== "ready") return false;
    this.#publish({ phase: "installing", error: "" });
    try {
      await this.#operations.save();
      await this.#operations.install();
      return true;
    } catch (failure) {
      const installation = failureInstallation(failure);
      const update = this.#state.update;
      this.#publish(
        installation !== null
          ? { phase: "blocked", update: update === null ? null : { ...update, installation }, error: failureMessage(failure) }
          : { phase: "ready", error: failureMessage(failure) },
      );
      return false;
    }
  }
}

/** The panel's status line for a state. */
export function updateStatusLine(state: UpdateState): string {
  switch (state.phase) {
    case "checking":
      return "Checking for updates…";
    case "downloading":
      return "Downloading and verifying…";
    case "ready":
      return "Verified update ready to install.";
    case "blocked":
      return "Update downloaded. Installation needs attention.";
    case "installing":
      return "Saving your draft and installing…";
    case "failed":
      return "The update could not be prepared.";
    case "idle":
      return state.update?.status === "current" ? "You have the current published version." : "Check for a published update.";
  }
}
