// The page's one queue of simulation commands: every run waits for the cancels sent before it.
import { invokeDesktop } from "../shared/desktop.ts";

export type SimulationInvoke = (command: string, args: object) => Promise<unknown>;

export const supersededText = "Simulation superseded by a newer edit";

/** A failure of a desktop call as the one sentence the panels show. */
export function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

export class SimulationRunner {
  readonly invoke: SimulationInvoke;
  generation = 0;
  cancellation: Promise<unknown> = Promise.resolve();

  constructor(invoke: SimulationInvoke = (command, args) => invokeDesktop(command, args)) {
    this.invoke = invoke;
  }

  /** Sends the command once every earlier cancel was answered, unless a newer run or cancel came meanwhile. */
  async run<T = unknown>(command: string, request: unknown): Promise<T> {
    const generation = ++this.generation;
    await this.cancellation.catch(() => undefined);
    if (generation !== this.generation) throw new Error(supersededText);
    return (await this.invoke(command, { request })) as T;
  }

  /** Supersedes every waiting or running simulation; the desktop stops the one it runs. */
  cancel(): Promise<unknown> {
    this.generation++;
    const previous = this.cancellation;
    const next = previous.catch(() => undefined).then(() => this.invoke("cancel_quick_simulation", {}));
    next.catch(() => undefined);
    this.cancellation = next;
    return next;
  }
}

let pageRunner: SimulationRunner | undefined;

/** The runner every simulation panel of the page shares. */
export function simulationRunner(): SimulationRunner {
  pageRunner ??= new SimulationRunner();
  return pageRunner;
}
