// Inputs for a preview of a module without a saved profile, derived from the engine's analysis
// alone: clocks from edge events, resets from the branches that load constants, state-machine
// controls and counters; every other input gets its default or a counting pattern. Whatever
// cannot be decided becomes an issue, and nothing is guessed.
import { highlightText } from "../editor/highlight.ts";
import type { Language } from "../records/requests.ts";
import type { Counter, Graphic, Module, Port, Region, Span } from "../records/snapshot.ts";
import { normalizeRtlScenario, type RtlInput, type RtlScenario } from "./rtl-profile.ts";

export type Edge = "rising" | "falling";
type Level = "0" | "1";

export interface StimulusInput {
  signal: string;
  width?: number;
  role: "input" | "clock" | "reset";
  edge?: Edge;
  active?: Level;
  asynchronous?: boolean;
  issues: string[];
}

export interface Stimulus {
  inputs: StimulusInput[];
  issues: string[];
  scenario?: RtlScenario;
}

export const clockPeriodPs = 10_000;
export const clockCycles = 6;

interface Token {
  key: string;
  kind: string;
}

interface Event {
  signal: string;
  edge: Edge;
}

interface LevelTest {
  signal: string;
  level: Level;
}

interface Reset {
  level: Level;
  asynchronous: boolean;
}

const identifier = /^[A-Za-z_][A-Za-z0-9_$]*$/;
const isIdentifier = (text: string) => identifier.test(text);
const other = (level: Level): Level => (level === "1" ? "0" : "1");
const within = (inner: Span, outer: Span) => inner.start >= outer.start && inner.end <= outer.end;

const svTypeWidths = new Map(Object.entries({
  "": 1, wire: 1, reg: 1, logic: 1, bit: 1, byte: 8, shortint: 16, int: 32, integer: 32, longint: 64, time: 64,
}));
const vhdlTypeWidths = new Map(Object.entries({ bit: 1, std_logic: 1, std_ulogic: 1, boolean: 1 }));
const zeroLiterals = new Set(["0", "'0'", "1'b0", "'0"]);
const oneLiterals = new Set(["1", "'1'", "1'b1", "'1"]);
const inputDirections = new Set(["input", "in"]);
const outputDirections = new Set(["output", "out", "buffer"]);

/** The token list without the parenthesis pairs that enclose all of it. */
function stripParentheses(tokens: readonly Token[]): readonly Token[] {
  let list = tokens;
  while (list.length >= 2 && list[0]!.key === "(" && list[list.length - 1]!.key === ")") {
    let depth = 0;
    let encloses = true;
    for (let i = 0; i < list.length - 1 && encloses; i++) {
      if (list[i]!.key === "(") depth++;
      else if (list[i]!.key === ")") depth--;
      if (depth === 0) encloses = false;
    }
    if (!encloses) break;
    list = list.slice(1, -1);
  }
  return list;
}

/** The integer of a literal's text: a sign and decimal digits, "_" allowed, within the safe range. */
function integerLiteral(text: string): number | undefined {
  const plain = text.replace(/_/g, "").trim();
  if (!/^[+-]?[0-9]+$/.test(plain)) return undefined;
  const value = Number(plain);
  return Number.isSafeInteger(value) ? value : undefined;
}

/** What the readings of one language's expression texts found, by text. */
export interface Readings {
  tokens: Map<string, readonly Token[]>;
  levels: Map<string, LevelTest | null>;
  constants: Map<string, boolean>;
  /** SystemVerilog event lists, by the region's context. */
  events: Map<string, readonly Event[] | "ambiguous">;
}

const emptyReadings = (): Readings => ({ tokens: new Map(), levels: new Map(), constants: new Map(), events: new Map() });

/**
 * Derives preview stimuli. What it reads of expression texts is kept between modules and
 * snapshots, since nearly all of them recur unchanged from one analysis to the next.
 */
export class StimulusGenerator {
  private readonly readings = { sv: emptyReadings(), vhdl: emptyReadings() };

  /** The stimulus of a module (a VHDL architecture's record) from its snapshot's views and counters. */
  generate(module: Module, language: Language, views: readonly Graphic[], counters: readonly Counter[]): Stimulus {
    if (this.readings[language].tokens.size > 100_000) this.readings[language] = emptyReadings();
    return new Generation(this.readings[language], module, language).run(views, counters);
  }
}

/** The text's tokens without comments, each by its key. */
function tokenise(text: string, language: Language): readonly Token[] {
  return highlightText(text, language)
    .tokens.filter((t) => t.kind !== "comment")
    .map((t) => {
      const slice = text.slice(t.from, t.to);
      return { key: language === "vhdl" && !slice.startsWith("\\") ? slice.toLowerCase() : slice, kind: t.kind };
    });
}

/** One module's stimulus being worked out. */
class Generation {
  private readonly issues: string[] = [];
  private readonly clocks = new Map<string, Edge>();
  private readonly resets = new Map<string, Reset>();
  private readonly parameters = new Map<string, number>();
  private readonly spellings: Record<string, string>;
  private inputs: StimulusInput[] = [];

  constructor(
    private readonly readings: Readings,
    private readonly module: Module,
    private readonly language: Language,
  ) {
    this.spellings = (module.interface as { spellings?: Record<string, string> }).spellings ?? {};
  }

  private key(name: string): string {
    return this.language === "vhdl" && !name.startsWith("\\") ? name.toLowerCase() : name;
  }

  private tokens(text: string): readonly Token[] {
    let tokens = this.readings.tokens.get(text);
    if (!tokens) this.readings.tokens.set(text, (tokens = tokenise(text, this.language)));
    return tokens;
  }

  /** A name as the user wrote it, where the analysis keeps another spelling. */
  private shown(name: string): string {
    return this.spellings[name] ?? name;
  }

  run(views: readonly Graphic[], counters: readonly Counter[]): Stimulus {
    const module = this.module;
    const face = module.interface;
    const stop = (issue: string): Stimulus => ({ inputs: [], issues: [issue] });
    if (!module.complete || !face.complete || !module.regions.every((r) => r.complete)) {
      return stop("Complete the selected HDL interface and expressions before generating inputs.");
    }
    if (face.language !== this.language || this.key(face.name) !== this.key(module.name) || face.ports.length > 128) {
      return stop("Choose a matching HDL interface with at most 128 ports.");
    }
    if (!face.ports.every((p) => inputDirections.has(p.direction) || outputDirections.has(p.direction))) {
      return stop("Bidirectional and interface ports need an enclosing testbench.");
    }
    for (const parameter of face.parameters) {
      const value = parameter.default === null ? undefined : integerLiteral(parameter.default);
      if (value !== undefined) this.parameters.set(this.key(parameter.name), value);
    }
    this.inputs = face.ports.filter((p) => inputDirections.has(p.direction)).map((port) => this.entry(port));
    for (const region of module.regions) this.region(region);
    this.machines(views);
    for (const counter of counters) {
      if (this.key(counter.module) !== this.key(module.name) || !within(counter.span, module.span)) continue;
      if (counter.clock) this.recordClock(counter.clock, "rising");
      if (counter.reset) this.recordReset(counter.reset, { level: "1", asynchronous: true });
    }
    const internalClocks = this.assignRoles();
    for (const input of this.inputs) for (const issue of input.issues) this.issues.push(`${input.signal}: ${issue}`);
    const observe = this.observed(internalClocks);
    if (observe.length === 0) this.issues.push("Choose 1–32 distinct HDL signal paths to observe.");
    if (this.issues.length > 0) return { inputs: this.inputs, issues: this.issues };
    try {
      const scenario = normalizeRtlScenario({ duration_ps: clockPeriodPs * clockCycles, inputs: this.values(), observe });
      return { inputs: this.inputs, issues: [], scenario };
    } catch (error) {
      return { inputs: this.inputs, issues: [(error as Error).message] };
    }
  }

  private entry(port: Port): StimulusInput {
    const input: StimulusInput = { signal: this.shown(port.name), role: "input", issues: [] };
    if (!isIdentifier(port.name)) {
      input.issues.push("This input name needs an enclosing testbench.");
      return input;
    }
    const width = this.portWidth(port);
    if (width === undefined) input.issues.push("Input width is unresolved; provide its actual elaborated width.");
    else input.width = width;
    return input;
  }

  private inputNamed(name: string): StimulusInput | undefined {
    const key = this.key(name);
    return this.inputs.find((i) => this.key(i.signal) === key);
  }

  // ---- readings of expression texts ----

  private integerExpression(tokens: readonly Token[]): number | undefined {
    const list = stripParentheses(tokens);
    const one = (token: Token) => integerLiteral(token.key) ?? this.parameters.get(token.key);
    if (list.length === 1) return one(list[0]!);
    if (list.length === 2 && (list[0]!.key === "-" || list[0]!.key === "+")) {
      const value = one(list[1]!);
      return value === undefined ? undefined : list[0]!.key === "-" ? -value : value;
    }
    if (list.length === 3 && (list[1]!.key === "+" || list[1]!.key === "-")) {
      const left = one(list[0]!);
      const right = one(list[2]!);
      if (left === undefined || right === undefined) return undefined;
      const value = list[1]!.key === "+" ? left + right : left - right;
      return Number.isSafeInteger(value) ? value : undefined;
    }
    return undefined;
  }

  private portWidth(port: Port): number | undefined {
    const sv = this.language === "sv";
    if (port.width === null) {
      const words = this.tokens(port.type_text.toLowerCase())
        .map((t) => t.key.toLowerCase())
        .filter((word) => word !== "signed" && word !== "unsigned");
      return (sv ? svTypeWidths : vhdlTypeWidths).get(words.join(" "));
    }
    if (sv && port.type_text.split("[").length > 2) return undefined;
    let range = this.tokens(port.width);
    const [open, close] = sv ? ["[", "]"] : ["(", ")"];
    if (range.length >= 2 && range[0]!.key === open && range[range.length - 1]!.key === close) range = range.slice(1, -1);
    let width: number | undefined;
    if (sv) {
      if (range.some((t) => t.key === "[" || t.key === "]")) return undefined;
      const colons = range.filter((t) => t.key === ":").length;
      const at = range.findIndex((t) => t.key === ":");
      if (colons !== 1) return undefined;
      const left = this.integerExpression(range.slice(0, at));
      const right = this.integerExpression(range.slice(at + 1));
      if (left === undefined || right === undefined) return undefined;
      width = Math.abs(left - right) + 1;
    } else {
      const at = range.findIndex((t) => t.key === "downto" || t.key === "to");
      if (at <= 0) return undefined;
      const left = this.integerExpression(range.slice(0, at));
      const right = this.integerExpression(range.slice(at + 1));
      if (left === undefined || right === undefined) return undefined;
      const down = range[at]!.key === "downto";
      width = (down ? left < right : left > right) ? 0 : Math.abs(left - right) + 1;
    }
    return width >= 1 && width <= 4096 ? width : undefined;
  }

  /** The signal and level a condition tests, if it is such a test. */
  private levelTest(text: string): LevelTest | undefined {
    let test = this.readings.levels.get(text);
    if (test === undefined) this.readings.levels.set(text, (test = this.readLevelTest(text) ?? null));
    return test ?? undefined;
  }

  private readLevelTest(text: string): LevelTest | undefined {
    let list = this.tokens(text);
    let flipped = false;
    for (;;) {
      const stripped = stripParentheses(list);
      const head = stripped[0]?.key;
      if (head === "!" || head === "~" || head === "not") {
        flipped = !flipped;
        list = stripped.slice(1);
      } else if (stripped !== list) {
        list = stripped;
      } else break;
    }
    const flip = (level: Level): Level => (flipped ? other(level) : level);
    const first = list[0];
    if (!first || !isIdentifier(first.key)) return undefined;
    if (list.length === 1) return { signal: first.key, level: flip("1") };
    const last = list[list.length - 1]!.key;
    const operator = list.slice(1, -1).map((t) => t.key).join("");
    const equal = this.language === "sv" ? operator === "==" || operator === "===" : operator === "=";
    if (list.length < 3 || !equal) return undefined;
    if (zeroLiterals.has(last)) return { signal: first.key, level: flip("0") };
    if (oneLiterals.has(last)) return { signal: first.key, level: flip("1") };
    return undefined;
  }

  private constantValue(text: string): boolean {
    let constant = this.readings.constants.get(text);
    if (constant === undefined) this.readings.constants.set(text, (constant = this.readConstant(text)));
    return constant;
  }

  private readConstant(text: string): boolean {
    const list = this.tokens(text);
    if (list.length === 1) return list[0]!.kind === "number" || list[0]!.kind === "string";
    if (list.length === 2) return (list[0]!.key === "-" || list[0]!.key === "+") && list[1]!.kind === "number";
    return this.language === "vhdl" && this.fillDigit(list) !== undefined;
  }

  /** d of an aggregate (others => 'd'), d one of 0, 1, x, z. */
  private fillDigit(list: readonly Token[]): string | undefined {
    if (list.length !== 6) return undefined;
    const [open, others, equal, arrow, digit, close] = list.map((t) => t.key);
    if (open !== "(" || others !== "others" || equal !== "=" || arrow !== ">" || close !== ")") return undefined;
    const d = digit!.toLowerCase();
    return /^'[01xz]'$/.test(d) ? d[1] : undefined;
  }

  /** A region's edge events, or "ambiguous". */
  private events(region: Region): readonly Event[] | "ambiguous" {
    if (this.language !== "sv") return this.readEvents(region);
    let events = this.readings.events.get(region.context);
    if (events === undefined) this.readings.events.set(region.context, (events = this.readEvents(region)));
    return events;
  }

  private readEvents(region: Region): Event[] | "ambiguous" {
    const events: Event[] = [];
    const add = (signal: string, edge: Edge) => {
      if (!events.some((e) => e.signal === signal && e.edge === edge)) events.push({ signal, edge });
    };
    if (this.language === "sv") {
      const all = this.tokens(region.context);
      const at = all.findIndex((t) => t.key === "@");
      if (at < 0) return events;
      let list = all.slice(at + 1);
      if (list.length >= 2 && list[0]!.key === "(" && list[list.length - 1]!.key === ")") list = list.slice(1, -1);
      if ((list.length === 1 && list[0]!.key === "*") || !list.some((t) => t.key === "posedge" || t.key === "negedge")) return events;
      for (let i = 0; i < list.length; i += 3) {
        const edge = list[i]!.key;
        const signal = list[i + 1];
        const separator = list[i + 2]?.key;
        if ((edge !== "posedge" && edge !== "negedge") || !signal || !isIdentifier(signal.key)) return "ambiguous";
        if (separator !== undefined && separator !== "or" && separator !== ",") return "ambiguous";
        if (separator !== undefined && i + 3 >= list.length) return "ambiguous";
        add(signal.key, edge === "posedge" ? "rising" : "falling");
      }
      return events;
    }
    const guards = new Set<string>();
    for (const assignment of region.assignments) for (const guard of assignment.guards) guards.add(guard);
    for (const guard of guards) {
      const list = this.tokens(guard);
      if (list.some((t, i) => t.key === "'" && list[i + 1]?.key === "event")) return "ambiguous";
      if (!list.some((t) => t.key === "rising_edge" || t.key === "falling_edge")) continue;
      const edge = this.edgeCall(list);
      if (!edge) return "ambiguous";
      add(edge.signal, edge.edge);
    }
    return events;
  }

  /** rising_edge(s) or falling_edge(s), exactly. */
  private edgeCall(list: readonly Token[]): Event | undefined {
    if (list.length !== 4 || list[1]!.key !== "(" || list[3]!.key !== ")" || !isIdentifier(list[2]!.key)) return undefined;
    const edge = list[0]!.key === "rising_edge" ? "rising" : list[0]!.key === "falling_edge" ? "falling" : undefined;
    return edge ? { signal: list[2]!.key, edge } : undefined;
  }

  /** Constants loaded under a test of the signal at the level, and counting under the other level. */
  private resetPattern(region: Region, signal: string, level: Level): boolean {
    const tests = (guards: readonly string[], wanted: Level) => {
      const test = guards.length > 0 ? this.levelTest(guards[0]!) : undefined;
      return test !== undefined && test.signal === signal && test.level === wanted;
    };
    let under = 0;
    let partnered = false;
    for (const a of region.assignments) {
      if (!tests(a.guards, level)) continue;
      if (!this.constantValue(a.value)) return false;
      under++;
      partnered ||= region.assignments.some((b) => b.target === a.target && !this.constantValue(b.value) && tests(b.guards, other(level)));
    }
    return under > 0 && partnered;
  }

  private isScalarInput(name: string): boolean {
    return this.inputNamed(name)?.width === 1;
  }

  // ---- clocks and resets ----

  private recordClock(name: string, edge: Edge): void {
    const key = this.key(name);
    const known = this.clocks.get(key);
    if (known !== undefined && known !== edge) this.issues.push(`Clock edges for ${this.shown(key)} disagree.`);
    this.clocks.set(key, edge);
  }

  private recordReset(name: string, reset: Reset): void {
    const key = this.key(name);
    const known = this.resets.get(key);
    if (known && (known.level !== reset.level || known.asynchronous !== reset.asynchronous)) {
      this.issues.push(`Reset level or timing for ${this.shown(key)} disagrees between processes.`);
    }
    this.resets.set(key, reset);
  }

  private region(region: Region): void {
    const found = this.events(region);
    if (found === "ambiguous") {
      this.issues.push(`Choose a stimulus for the unresolved edge expression in ${region.name}.`);
      return;
    }
    let events = found;
    if (this.language === "sv" && events.length > 1) {
      events = events.filter((event) => {
        const level: Level = event.edge === "rising" ? "1" : "0";
        if (!this.resetPattern(region, event.signal, level)) return true;
        this.recordReset(event.signal, { level, asynchronous: true });
        return false;
      });
    }
    if (events.length > 1) {
      this.issues.push(`Multiple event inputs in ${region.name} need an explicit clock/reset choice.`);
      return;
    }
    if (events.length === 0) return;
    const clock = events[0]!;
    this.recordClock(clock.signal, clock.edge);
    if (this.language === "sv") this.synchronousResets(region, found);
    else this.vhdlResets(region, clock);
  }

  private synchronousResets(region: Region, events: readonly Event[]): void {
    for (const assignment of region.assignments) {
      const test = assignment.guards.length > 0 ? this.levelTest(assignment.guards[0]!) : undefined;
      if (!test || events.some((e) => e.signal === test.signal) || !this.isScalarInput(test.signal)) continue;
      if (this.resetPattern(region, test.signal, test.level)) this.recordReset(test.signal, { level: test.level, asynchronous: false });
    }
  }

  private vhdlResets(region: Region, clock: Event): void {
    const underClock = (guards: readonly string[]) =>
      guards.some((g) => {
        const call = this.edgeCall(this.tokens(g));
        return call !== undefined && call.signal === clock.signal && call.edge === clock.edge;
      });
    const sensitivity = this.tokens(region.context).map((t) => t.key);
    for (const a of region.assignments) {
      if (!this.constantValue(a.value)) continue;
      for (const guard of a.guards) {
        const test = this.levelTest(guard);
        if (!test || test.signal === clock.signal || !this.isScalarInput(test.signal)) continue;
        const partnered = region.assignments.some(
          (b) =>
            b.target === a.target && !this.constantValue(b.value) && underClock(b.guards) &&
            b.guards.some((g) => {
              const t = this.levelTest(g);
              return t !== undefined && t.signal === test.signal && t.level === other(test.level);
            }),
        );
        if (!partnered) continue;
        const asynchronous = !underClock(a.guards);
        // A process sensitive to all reads every signal it names.
        if (asynchronous && !sensitivity.includes(test.signal) && !(sensitivity.length === 3 && sensitivity[1] === "all")) {
          const issue = `Include ${this.shown(test.signal)} in the process sensitivity list or provide explicit inputs.`;
          if (!this.issues.includes(issue)) this.issues.push(issue);
          continue;
        }
        this.recordReset(test.signal, { level: test.level, asynchronous });
      }
    }
  }

  private machines(views: readonly Graphic[]): void {
    for (const view of views) {
      const fsm = view.fsm;
      if (!view.complete || !fsm || !fsm.processes.some((p) => within(p.span, this.module.span))) continue;
      for (const control of fsm.controls) {
        const edge = control.edge ?? null;
        if (control.kind === "clock" && edge) this.recordClock(control.label, edge);
        if (control.kind !== "reset") continue;
        const test = this.levelTest(control.label);
        if (!test) continue;
        const level: Level = edge === "falling" ? "0" : edge === "rising" ? "1" : test.level;
        this.recordReset(test.signal, { level, asynchronous: edge !== null });
      }
    }
  }

  /** Clocks and resets become roles of the inputs; the internal clocks are returned. */
  private assignRoles(): string[] {
    const internal: string[] = [];
    const driven = (key: string) =>
      this.module.declarations.some((d) => this.key(d.name) === key) &&
      this.module.regions.some((r) => r.writes.some((w) => this.key(w) === key));
    for (const [key, edge] of this.clocks) {
      const input = this.inputNamed(key);
      if (input) {
        if (input.width !== 1) this.issues.push(`Clock ${this.shown(key)} is not a resolved scalar input.`);
        else Object.assign(input, { role: "clock", edge });
      } else if (driven(key)) {
        internal.push(this.shown(key));
      } else {
        this.issues.push(`Clock ${this.shown(key)} has no resolved external input or internal driver.`);
      }
    }
    for (const [key, reset] of this.resets) {
      const input = this.inputNamed(key);
      if (!input || input.width !== 1) continue;
      if (this.clocks.has(key)) this.issues.push(`${this.shown(key)} has conflicting clock/reset roles.`);
      else Object.assign(input, { role: "reset", active: reset.level, asynchronous: reset.asynchronous });
    }
    return internal;
  }

  private observed(internalClocks: readonly string[]): string[] {
    const names: string[] = [];
    const add = (name: string) => {
      if (!names.includes(name)) names.push(name);
    };
    for (const input of this.inputs) if (input.role !== "input") add(input.signal);
    for (const clock of internalClocks) add(clock);
    const outputs = this.module.interface.ports.filter((p) => outputDirections.has(p.direction));
    if (outputs.length > 0) for (const port of outputs) add(this.shown(port.name));
    else for (const region of this.module.regions) for (const name of region.writes) if (isIdentifier(name)) add(this.shown(name));
    return names.slice(0, 32);
  }

  // ---- values ----

  private values(): RtlInput[] {
    const period = clockPeriodPs;
    const cycles = clockCycles;
    const ports = new Map(this.module.interface.ports.map((p) => [this.key(p.name), p] as const));
    let counted = 0;
    return this.inputs.map((input) => {
      const width = input.width!;
      const signal = input.signal;
      if (input.role === "clock") {
        const values = Array.from({ length: 2 * cycles }, (_, k) => ({
          time_ps: Math.floor((k * period) / 2),
          value: String(input.edge === "rising" ? k % 2 : (k + 1) % 2),
        }));
        return { signal, values };
      }
      if (input.role === "reset") {
        const active = input.active!;
        const idle = other(active);
        return { signal, values: [{ time_ps: 0, value: idle }, { time_ps: period, value: active }, { time_ps: 3 * period, value: idle }] };
      }
      const initial = ports.get(this.key(signal))?.default;
      const held = initial == null ? undefined : this.defaultLiteral(initial, width);
      if (held !== undefined) return { signal, values: [{ time_ps: 0, value: held }] };
      const n = counted++;
      const values = Array.from({ length: cycles }, (_, k) => {
        if (width === 1) return { time_ps: k * period, value: String((k >> n % 3) & 1) };
        const shifted = BigInt.asUintN(width, BigInt(k) << BigInt(n % Math.min(width, 8)));
        return { time_ps: k * period, value: shifted.toString(2).padStart(width, "0") };
      });
      return { signal, values };
    });
  }

  /** The value of a default written as a literal of this width, in lower case. */
  private defaultLiteral(text: string, width: number): string | undefined {
    const list = this.tokens(text);
    if (this.language === "vhdl") {
      if (list.length === 6) {
        const d = this.fillDigit(list);
        return d === undefined ? undefined : d.repeat(width);
      }
      if (list.length !== 1) return undefined;
      const token = list[0]!.key.toLowerCase();
      if (width === 1 && (token === "true" || token === "false")) return token === "true" ? "1" : "0";
      if (width === 1 && /^'[01xz]'$/.test(token)) return token[1];
      if (token.length === width + 2 && token.startsWith('"') && token.endsWith('"') && /^[01xz]+$/.test(token.slice(1, -1))) {
        return token.slice(1, -1);
      }
      return undefined;
    }
    if (list.length !== 1 || list[0]!.kind !== "number") return undefined;
    const literal = list[0]!.key.toLowerCase();
    if (/^'[01xz]$/.test(literal)) return literal[1]!.repeat(width);
    const sized = /^([0-9][0-9_]*)\s*'s?b([01xz_]+)$/.exec(literal);
    if (sized) {
      if (integerLiteral(sized[1]!) !== width) return undefined;
      const digits = sized[2]!.replace(/_/g, "");
      if (digits.length === 0) return undefined;
      const last = digits.slice(-width);
      const pad = last[0] === "x" || last[0] === "z" ? last[0] : "0";
      return last.padStart(width, pad);
    }
    const plain = literal.replace(/_/g, "");
    if (!/^[0-9]+$/.test(plain)) return undefined;
    return BigInt.asUintN(width, BigInt(plain)).toString(2).padStart(width, "0");
  }
}
