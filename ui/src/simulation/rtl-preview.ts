// The RTL and VHDL preview: the plan of one module's request, its key, the check of the desktop's
// reply, and the controller that runs the latest request through the page's simulation queue.
import { utf8Length } from "../editor/offset-map.ts";
import type { Language } from "../records/requests.ts";
import type { Module, Region, Snapshot } from "../records/snapshot.ts";
import { invokeDesktop, isDesktop } from "../shared/desktop.ts";
import { normalizeRtlScenario, quickSimulationProfile, readRtlProfile, type RtlProfile, type RtlScenario } from "./rtl-profile.ts";
import { failureText, simulationRunner, type SimulationRunner } from "./runner.ts";
import { StimulusGenerator, type Stimulus } from "./stimulus.ts";
import type { WaveformSignal } from "./WaveformView.tsx";

export interface RtlDependency {
  name: string;
  text: string;
}

export interface RtlRequest {
  source: string;
  revision: number;
  module: string;
  parameters: Record<string, number>;
  dependencies: RtlDependency[];
  scenario: RtlScenario;
  language?: "vhdl";
  architecture?: string;
}

export interface RtlPlanInput {
  document: string;
  request: RtlRequest;
}

export interface RtlPreviewPlan {
  status: "waiting" | "error" | "available";
  profile: RtlProfile;
  module?: Module;
  region?: Region;
  stimulus?: Stimulus;
  message?: string;
  input?: RtlPlanInput;
}

export interface RtlResult {
  module: string;
  revision: number;
  scenario: RtlScenario;
  duration_fs: number;
  simulator: string;
  diagnostics: string;
  signals: WaveformSignal[];
  architecture?: string;
}

export type RtlState =
  | { status: "waiting"; key?: string }
  | { status: "running"; key: string }
  | { status: "ready"; key: string; result: RtlResult }
  | { status: "error"; key?: string; message: string };

export interface RtlRuntime {
  available(language: Language): Promise<boolean>;
  run(request: RtlRequest): Promise<unknown>;
  cancel(): Promise<unknown>;
}

export interface OpenFile {
  id: string;
  language: Language;
  text: string;
}

const maxDependencies = 64;
const maxBytes = 1_048_576;
const tooLargeText = "Use the full simulator for more than 64 dependencies or 1 MiB of HDL.";
const identifier = /^[A-Za-z_][A-Za-z0-9_$]*$/;
const vhdlName = /^[A-Za-z](?:_?[A-Za-z0-9])*$/;
const controlCharacter = /[\u0000-\u001f\u007f]/;

type Json = Record<string, unknown>;
const isObject = (value: unknown): value is Json => typeof value === "object" && value !== null && !Array.isArray(value);

/** VHDL names are compared as keys: case-insensitive unless extended. */
const nameKey = (name: string, language: Language) => (language === "vhdl" && !name.startsWith("\\") ? name.toLowerCase() : name);

const overlaps = (a: { start: number; end: number }, b: { start: number; end: number }) => a.start < b.end && b.start < a.end;

const sharedGenerator = new StimulusGenerator();

/** The preview's request for one module of the document, or why there is none yet. */
export function planRtlPreview(
  document: string,
  source: string,
  language: Language,
  revision: number | null,
  snapshot: Partial<Snapshot> | null | undefined,
  openFiles: readonly OpenFile[],
  moduleName: string,
  architecture: string | null,
  regionId: number | null,
  generator: StimulusGenerator = sharedGenerator,
): RtlPreviewPlan {
  const profile = readRtlProfile(source, { module: moduleName, profile: quickSimulationProfile }, language);
  const plan: RtlPreviewPlan = { status: "waiting", profile };
  const failed = (message: string): RtlPreviewPlan => ({ ...plan, status: "error", message });
  if (!snapshot || snapshot.revision !== revision || snapshot.stage !== 4 || snapshot.language !== language || !snapshot.syntax) return plan;
  const key = nameKey(moduleName, language);
  const found = snapshot.syntax.modules.filter(
    (m) =>
      nameKey(m.name, language) === key &&
      m.kind === (language === "vhdl" ? "architecture" : "module") &&
      (architecture === null || (m.architecture !== undefined && nameKey(m.architecture.name, language) === nameKey(architecture, language))) &&
      (language !== "vhdl" || regionId === null || m.regions.some((r) => r.id === regionId)),
  );
  if (found.length !== 1) return failed("Choose one current HDL module for this preview.");
  const module = found[0]!;
  if (language === "vhdl" && !module.architecture?.name) return failed("Choose a VHDL architecture for this preview.");
  plan.module = module;
  if (regionId !== null) {
    const region = module.regions.find((r) => r.id === regionId);
    if (!region) return failed("The selected source block changed. Select it again.");
    plan.region = region;
  }
  if (!module.complete || module.regions.some((r) => !r.complete)) return plan;
  if (profile.error !== undefined) return failed(profile.error);
  const errors = snapshot.syntax.diagnostics.filter((d) => d.severity === "error" && overlaps(d.span, module.span));
  if (errors.length > 0) return failed(errors.map((d) => d.message).join("\n"));

  const stimulus = generator.generate(module, language, snapshot.views ?? [], snapshot.counters ?? []);
  plan.stimulus = stimulus;
  let scenario: RtlScenario | undefined = profile.saved ? profile.scenario : stimulus.scenario;
  if (!scenario) return failed(stimulus.issues.join("\n") || "Choose one current HDL module for this preview.");
  if (!profile.saved && plan.region) {
    const known = new Set([
      ...module.interface.ports.map((p) => nameKey(p.name, language)),
      ...module.declarations.filter((d) => d.kind !== "constant" && d.kind !== "state").map((d) => nameKey(d.name, language)),
    ]);
    const seen = new Set<string>();
    const observe: string[] = [];
    const drivers = stimulus.inputs.filter((i) => i.role === "clock" || i.role === "reset").map((i) => i.signal);
    for (const name of [...drivers, ...plan.region.writes, ...plan.region.reads]) {
      const k = nameKey(name, language);
      if (seen.has(k) || !known.has(k)) continue;
      seen.add(k);
      observe.push(name);
    }
    if (observe.length > 0) scenario = { ...scenario, observe: observe.slice(0, 32) };
  }

  const dependencies = openFiles.filter((f) => f.id !== document && f.language === language).map((f) => ({ name: f.id, text: f.text }));
  let bytes = utf8Length(source);
  for (const d of dependencies) bytes += utf8Length(d.text);
  if (dependencies.length > maxDependencies || bytes > maxBytes) return failed(tooLargeText);
  const names = new Set<string>();
  for (const { name } of dependencies) {
    if (names.has(name) || name.length === 0 || name.length > 256 || controlCharacter.test(name)) {
      return failed("Simulation dependencies need distinct source names.");
    }
    names.add(name);
  }
  try {
    scenario = normalizeRtlScenario(scenario);
  } catch (error) {
    return failed(failureText(error));
  }
  const request: RtlRequest = { source, revision, module: module.name, parameters: {}, dependencies, scenario };
  if (language === "vhdl") {
    request.language = "vhdl";
    request.architecture = module.architecture!.name;
  }
  return { ...plan, status: "available", input: { document, request } };
}

/** The key that tells one preview request from another; throws when the input cannot be a request. */
export function rtlRequestKey(input: RtlPlanInput): string {
  const request = input.request as Partial<RtlRequest> & Json;
  const parameters = request.parameters;
  if (
    typeof input.document !== "string" || typeof request.source !== "string" ||
    typeof request.module !== "string" || !identifier.test(request.module) ||
    typeof request.revision !== "number" || !Number.isInteger(request.revision) || request.revision < 0 ||
    !Array.isArray(request.dependencies) || !isObject(parameters) ||
    !Object.entries(parameters).every(([name, value]) => identifier.test(name) && Number.isInteger(value))
  ) {
    throw new Error("The simulation request needs a current source, module and revision.");
  }
  const language = request.language ?? "sv";
  const architecture = request.architecture;
  const matching =
    language === "vhdl"
      ? typeof architecture === "string" && vhdlName.test(architecture)
      : language === "sv" && architecture === undefined;
  if (!matching) throw new Error("Choose a matching HDL language and an explicit VHDL architecture.");
  const entries = Object.entries(parameters).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  return JSON.stringify([
    input.document, request.source, request.module, request.revision, request.dependencies, entries,
    normalizeRtlScenario(request.scenario), language, architecture ?? null,
  ]);
}

const svDigits = /^[01xz]+$/i;
const vhdlDigits = /^[01xzuwlh-]+$/i;

/** The desktop's reply as the preview draws it, or the first reason it cannot be trusted. */
export function checkRtlResult(reply: unknown, request: RtlRequest): RtlResult {
  const fail = (message: string): never => {
    throw new Error(message);
  };
  const vhdl = request.language === "vhdl";
  if (!isObject(reply) || reply.revision !== request.revision || reply.module !== request.module) {
    fail("The simulator returned results for a different source revision or module.");
  }
  const r = reply as Json;
  if (vhdl ? r.architecture !== request.architecture : "architecture" in r) fail("The simulator returned results for a different HDL architecture.");
  const wanted = normalizeRtlScenario(request.scenario);
  let returned: RtlScenario | undefined;
  try {
    returned = normalizeRtlScenario(r.scenario);
  } catch {
    returned = undefined;
  }
  if (!returned || JSON.stringify(returned) !== JSON.stringify(wanted)) fail("The simulator returned results for different inputs.");
  const duration = wanted.duration_ps * 1000;
  if (r.duration_fs !== duration) fail("The simulation did not cover the requested duration.");
  if (typeof r.simulator !== "string" || r.simulator.trim() === "" || typeof r.diagnostics !== "string") {
    fail("The simulator did not identify its results.");
  }
  const observe = wanted.observe;
  if (!Array.isArray(r.signals) || r.signals.length !== observe.length) fail("The simulator did not record all requested signals.");
  const seen = new Set<string>();
  let total = 0;
  for (const signal of r.signals as unknown[]) {
    if (
      !isObject(signal) || typeof signal.name !== "string" || !observe.includes(signal.name) || seen.has(signal.name) ||
      !Number.isInteger(signal.width) || (signal.width as number) < 1 || (signal.width as number) > 4096 ||
      !Array.isArray(signal.samples) || signal.samples.length === 0
    ) {
      fail("The simulator returned an invalid signal trace.");
    }
    seen.add((signal as Json).name as string);
    total += ((signal as Json).samples as unknown[]).length;
  }
  if (total > 8192) fail("This trace is too dense for a quick preview. Shorten the simulation or use the full simulator.");
  const digits = vhdl ? vhdlDigits : svDigits;
  const accepted = new Map<string, WaveformSignal>();
  for (const signal of r.signals as { name: string; width: number; samples: unknown[] }[]) {
    let previous = 0;
    const samples = signal.samples.map((sample) => {
      if (
        !isObject(sample) || !Number.isInteger(sample.time_fs) || (sample.time_fs as number) < 0 ||
        (sample.time_fs as number) > duration || (sample.time_fs as number) < previous ||
        typeof sample.value !== "string" || sample.value.length !== signal.width || !digits.test(sample.value)
      ) {
        return fail("The simulator returned an invalid logic sample.");
      }
      previous = sample.time_fs as number;
      return { time_fs: previous, value: (sample.value as string).toLowerCase() };
    });
    if (samples[0]!.time_fs !== 0) fail("The simulator did not record the initial signal values.");
    accepted.set(signal.name, { name: signal.name, width: signal.width, samples });
  }
  const result: RtlResult = {
    module: request.module,
    revision: request.revision,
    scenario: returned!,
    duration_fs: duration,
    simulator: r.simulator as string,
    diagnostics: r.diagnostics as string,
    signals: observe.map((name) => accepted.get(name)!),
  };
  if (vhdl) result.architecture = request.architecture!;
  return result;
}

/** Whether the desktop's "app-info" reply announces the preview for the language. */
export function supportsRtlPreview(reply: unknown, language: Language): boolean {
  if (!isObject(reply) || reply.ok !== true || !isObject(reply.result)) return false;
  const { protocol, capabilities } = reply.result;
  const wanted = language === "vhdl" ? "local-vhdl-simulation-v1" : "local-rtl-simulation-v1";
  return protocol === 1 && Array.isArray(capabilities) && capabilities.includes(wanted);
}

export function desktopRuntime(runner: () => SimulationRunner = simulationRunner, desktop = isDesktop): RtlRuntime {
  return {
    available: async (language) => {
      if (!desktop) return false;
      const text = await invokeDesktop<string>("engine_request", { input: JSON.stringify({ op: "app-info" }) });
      return supportsRtlPreview(JSON.parse(text), language);
    },
    run: (request) => runner().run(request.language === "vhdl" ? "simulate_vhdl" : "simulate_rtl", request),
    cancel: () => runner().cancel(),
  };
}

export const desktopRtlRuntime: RtlRuntime = desktopRuntime();

const deepCopy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

/** Runs the latest preview request after a pause, publishing only the outcome of that request. */
export class RtlSimulationController {
  #state: RtlState = { status: "waiting" };
  #listeners = new Set<(state: RtlState) => void>();
  #generation = 0;
  #timer: ReturnType<typeof setTimeout> | undefined;
  #active = new Set<number>();
  #cancellation: Promise<unknown> = Promise.resolve();
  #disposed = false;
  readonly #runtime: Pick<RtlRuntime, "run" | "cancel">;

  constructor(runtime: Pick<RtlRuntime, "run" | "cancel">) {
    this.#runtime = runtime;
  }

  get state(): RtlState {
    return this.#state;
  }

  subscribe(listener: (state: RtlState) => void): () => void {
    this.#listeners.add(listener);
    listener(this.#state);
    return () => this.#listeners.delete(listener);
  }

  update(input: RtlPlanInput | null | undefined): void {
    if (this.#disposed) return;
    let key: string | undefined;
    if (input) {
      try {
        key = rtlRequestKey(input);
      } catch (error) {
        this.#invalidate({ status: "error", message: `Error: ${failureText(error)}` });
        return;
      }
    }
    const state = this.#state;
    if (key !== undefined && state.key === key && state.status !== "error") return;
    const generation = this.#invalidate(key === undefined ? { status: "waiting" } : { status: "waiting", key });
    if (!input || key === undefined) return;
    const request = deepCopy(input.request);
    request.scenario = normalizeRtlScenario(request.scenario);
    this.#timer = setTimeout(() => {
      this.#timer = undefined;
      void this.#run(generation, key, request);
    }, 180);
  }

  dispose(): void {
    this.#invalidate({ status: "waiting" });
    this.#disposed = true;
    this.#listeners.clear();
  }

  #invalidate(next: RtlState): number {
    this.#generation++;
    if (this.#timer !== undefined) clearTimeout(this.#timer);
    this.#timer = undefined;
    if (this.#active.size > 0) {
      this.#cancellation = this.#cancellation.catch(() => undefined).then(() => this.#runtime.cancel()).catch(() => undefined);
    }
    this.#publish(next);
    return this.#generation;
  }

  async #run(generation: number, key: string, request: RtlRequest): Promise<void> {
    await this.#cancellation;
    if (this.#disposed || generation !== this.#generation) return;
    this.#active.add(generation);
    this.#publish({ status: "running", key });
    try {
      const reply = await this.#runtime.run(deepCopy(request));
      const result = checkRtlResult(reply, request);
      if (generation === this.#generation) this.#publish({ status: "ready", key, result });
    } catch (error) {
      if (generation === this.#generation) this.#publish({ status: "error", key, message: failureText(error) });
    } finally {
      this.#active.delete(generation);
    }
  }

  #publish(state: RtlState): void {
    this.#state = state;
    if (this.#disposed) return;
    for (const listener of [...this.#listeners]) listener(state);
  }
}
