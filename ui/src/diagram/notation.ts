// What a pin's notation shows: its role, the clock edge the HDL gives it, and the geometry of
// arrows, clock chevrons, bubbles, buffers and enable lines.
import type { Language } from "../records/requests.ts";
import type { ClockEdge, PinMark, PinPart } from "../records/presentation.ts";
import type { Counter, Graphic, Span, ViewNode } from "../records/snapshot.ts";

export type PinRole = "input" | "output" | "inout" | "read_write" | "mixed";

export const PIN_ROLE_TEXTS: Readonly<Record<PinRole, string>> = {
  input: "Input",
  output: "Output",
  inout: "Bidirectional",
  read_write: "Read/write",
  mixed: "Mixed-direction bundle",
};

export const PIN_PART_CAPTIONS: readonly (readonly [PinPart, string])[] = [
  ["direction", "Direction"],
  ["clock", "Clock"],
  ["inversion", "Inversion"],
  ["buffer", "Buffer"],
  ["enable", "Enable line"],
  ["enable_inversion", "Enable bubble"],
  ["label", "Pin label"],
  ["enable_label", "Enable label"],
];

/** A name as the language compares it: VHDL basic identifiers without case, all else exactly. */
export function nameKey(name: string, language: Language): string {
  return language === "vhdl" && !name.startsWith("\\") ? name.toLowerCase() : name;
}

/** The role a pin's notation draws. */
export function pinRole(
  node: Pick<ViewNode, "kind" | "instance">,
  pin: string,
  output: boolean,
  readWrite: boolean,
  bundleDirection?: string | null,
): PinRole {
  if (bundleDirection === "both") return "mixed";
  if (node.kind === "instance") {
    const found = node.instance?.pins.find((p) => p.name === pin);
    if (found && (found.direction === "inout" || found.direction === "linkage")) return "inout";
  }
  if (readWrite) return "read_write";
  return output ? "output" : "input";
}

const inside = (inner: Span, outer: Span) => inner.start >= outer.start && inner.end <= outer.end;

/**
 * The edge the HDL clocks a block's pin on: from the complete state machines whose processes lie
 * in the block and the counters in it. Exactly one distinct edge is the answer, else "none".
 */
export function automaticClockEdge(
  node: Pick<ViewNode, "kind" | "span">,
  pin: string,
  views: readonly Graphic[],
  counters: readonly Counter[],
  language: Language,
): ClockEdge | "none" {
  if (node.kind === "instance") return "none";
  const key = nameKey(pin, language);
  const edges = new Set<ClockEdge>();
  for (const view of views) {
    if (view.kind !== "fsm" || !view.complete || !view.fsm) continue;
    if (!view.fsm.processes.some((process) => inside(process.span, node.span))) continue;
    for (const control of view.fsm.controls) {
      if (control.kind === "clock" && control.edge && nameKey(control.label, language) === key) edges.add(control.edge);
    }
  }
  for (const counter of counters) {
    if (inside(counter.span, node.span) && nameKey(counter.clock, language) === key) edges.add("rising");
  }
  return edges.size === 1 ? [...edges][0]! : "none";
}

export interface NotationPath {
  readonly path: string;
  readonly part: PinPart;
  readonly filled: boolean;
}

export interface NotationCircle {
  readonly x: number;
  readonly y: number;
  readonly radius: number;
  readonly part: PinPart;
}

export interface Notation {
  readonly paths: readonly NotationPath[];
  readonly circles: readonly NotationCircle[];
  readonly width: number;
  readonly height: number;
  readonly size: number;
  readonly clock: ClockEdge | "none";
  readonly buffer: "none" | "buffer" | "tri_state";
  readonly inverted: boolean;
  /** The enable label shown at a tri-state buffer, trimmed. */
  readonly enable: string;
  readonly description: string;
}

/** The size a mark's scale draws at: 0.5 to 2, a missing or non-finite scale 1. */
export function notationSize(scale: unknown): number {
  return typeof scale === "number" && Number.isFinite(scale) ? Math.min(2, Math.max(0.5, scale)) : 1;
}

const explicitEdge = (clock: PinMark["clock"]): clock is ClockEdge | "none" =>
  clock === "rising" || clock === "falling" || clock === "none";

/** The notation of a pin, drawn pointing right into the block from the contact at the origin. */
export function notationGeometry(mark: PinMark | null | undefined, role: PinRole, automatic: ClockEdge | "none"): Notation {
  const m = mark ?? {};
  const stored = m.buffer === "buffer" || m.buffer === "tri_state" ? m.buffer : "none";
  const buffer = role === "input" ? "none" : stored;
  const explicit = buffer === "none" && explicitEdge(m.clock);
  const clock: ClockEdge | "none" = buffer !== "none" ? "none" : explicit ? (m.clock as ClockEdge | "none") : automatic;
  const inverted = m.inverted === true || clock === "falling";
  const o = inverted ? 8 : 3;
  const paths: NotationPath[] = [];
  const circles: NotationCircle[] = [];
  if (inverted) circles.push({ x: 4.5, y: 0, radius: 2.5, part: "inversion" });
  let width = o + 10;
  let height = 10;
  if (buffer !== "none") {
    paths.push({ path: `M${o} 0 L${o + 11} -6 L${o + 11} 6 Z`, part: "buffer", filled: false });
    width = o + 14;
    height = buffer === "tri_state" ? 22 : 12;
    if (buffer === "tri_state") {
      paths.push({ path: `M${o + 7} -4 V${m.enable_inverted ? -7 : -11}`, part: "enable", filled: false });
      if (m.enable_inverted) circles.push({ x: o + 7, y: -9, radius: 2, part: "enable_inversion" });
    }
  } else if (clock !== "none") {
    paths.push({ path: `M${o} -5 L${o + 8} 0 L${o} 5`, part: "clock", filled: false });
  } else if (role === "inout") {
    paths.push({
      path: `M${o + 4} -3 L${o} 0 L${o + 4} 3 Z M${o + 6} -3 L${o + 10} 0 L${o + 6} 3 Z`,
      part: "direction",
      filled: true,
    });
  } else if (role === "read_write" || role === "mixed") {
    paths.push({
      path: `M${o} -3 L${o + 4} 0 L${o} 3 M${o + 10} -3 L${o + 6} 0 L${o + 10} 3`,
      part: "direction",
      filled: false,
    });
  } else if (role === "input") {
    paths.push({ path: `M${o + 2} -3 L${o + 6} 0 L${o + 2} 3`, part: "direction", filled: false });
  } else {
    paths.push({ path: `M${o + 6} -3 L${o + 2} 0 L${o + 6} 3`, part: "direction", filled: false });
  }
  const size = notationSize(m.scale);
  const enable = buffer === "tri_state" && typeof m.enable_label === "string" ? m.enable_label.trim() : "";
  const texts = [
    PIN_ROLE_TEXTS[role],
    clock !== "none" ? `${clock} edge${explicit ? " symbol" : ""}` : "",
    explicit && automatic !== "none" && clock !== automatic ? `HDL uses ${automatic} edge` : "",
    inverted ? "inversion bubble" : "",
    buffer === "tri_state" ? "tri-state buffer" : buffer === "buffer" ? "buffer" : "",
    buffer === "tri_state" && (enable !== "" || m.enable_inverted)
      ? `enable${enable ? ` ${enable}` : ""}${m.enable_inverted ? " (active low)" : ""}`
      : "",
  ];
  return {
    paths,
    circles,
    width: width * size,
    height: height * size,
    size,
    clock,
    buffer,
    inverted,
    enable,
    description: texts.filter((t) => t !== "").join(" · "),
  };
}

/** An enable label as shown: longer than 10 characters, its first 9 and "…". */
export function shownEnableLabel(label: string): string {
  const characters = Array.from(label);
  return characters.length > 10 ? `${characters.slice(0, 9).join("")}…` : label;
}

const KNOWN_PARTS: ReadonlySet<string> = new Set(PIN_PART_CAPTIONS.map(([part]) => part));
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** A stored mark under a previewed one: both marks' fields, the preview's winning; each known part's style merged field by field. */
export function mergePinMark(stored: PinMark | null | undefined, preview: PinMark | null | undefined): PinMark {
  const merged: PinMark = { ...(stored ?? {}), ...(preview ?? {}) };
  const [a, b] = [stored?.styles, preview?.styles];
  if (isRecord(a) && isRecord(b)) {
    const styles: Record<string, unknown> = { ...a, ...b };
    for (const part of KNOWN_PARTS) {
      const [x, y] = [(a as Record<string, unknown>)[part], (b as Record<string, unknown>)[part]];
      if (isRecord(x) && isRecord(y)) styles[part] = { ...x, ...y };
    }
    merged.styles = styles as PinMark["styles"];
  }
  return merged;
}

/** Pin marks of a stored record under a preview's: contact by contact through `mergePinMark`. */
export function mergePinMarks(stored: unknown, preview: unknown): Record<string, PinMark> | unknown {
  if (!isRecord(stored) || !isRecord(preview)) return preview;
  const out: Record<string, PinMark> = { ...(stored as Record<string, PinMark>) };
  for (const [key, mark] of Object.entries(preview)) {
    out[key] = isRecord(mark) && isRecord(out[key]) ? mergePinMark(out[key], mark as PinMark) : (mark as PinMark);
  }
  return out;
}
