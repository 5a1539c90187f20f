// Whether two records draw alike. A keystroke gives a new snapshot whose records are new objects
// with moved spans; nothing drawn reads a span except the pins' automatic clock edges, which are
// compared on their own, and the handlers that map a click to source look the span up when
// called. So records equal apart from their spans leave an object's drawing as it was.
import type { Counter, Graphic, Span, ViewNode } from "../records/snapshot.ts";
import type { Language } from "../records/requests.ts";
import { automaticClockEdge } from "./notation.ts";

const SPAN_KEYS = new Set(["span", "edit_span", "display_span", "module_span"]);
const MAX_DEPTH = 32;

/** Deep equality of two snapshot records, ignoring their spans at every depth. */
export function sameApartFromSpans(a: unknown, b: unknown, depth = 0): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (depth >= MAX_DEPTH) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameApartFromSpans(a[i], b[i], depth + 1)) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const x = a as Record<string, unknown>, y = b as Record<string, unknown>;
  let count = 0;
  for (const key in x) {
    if (SPAN_KEYS.has(key)) continue;
    count++;
    if (!(key in y) || !sameApartFromSpans(x[key], y[key], depth + 1)) return false;
  }
  for (const key in y) if (!SPAN_KEYS.has(key)) count--;
  return count === 0;
}

/**
 * Whether two sets of props are alike for drawing: each the same value but `key`, whose records
 * are compared apart from their spans (the component's handlers look the current record up).
 */
export function samePropsBut<P extends object>(a: P, b: P, key: keyof P): boolean {
  let count = 0;
  for (const k in a) {
    count++;
    if (k !== key && !Object.is(a[k], b[k])) return false;
  }
  for (const _ in b) count--;
  return count === 0 && alikeRecords(a[key], b[key]);
}

/**
 * The newest record each drawn record was found alike to apart from spans. A component whose
 * props compare alike keeps its old props, so after spans moved its old record meets the same
 * new one at every later render: answered here at once (records are never changed in place).
 */
const foundAlike = new WeakMap<object, unknown>();

/** `sameApartFromSpans`, answered at once for a pair found alike before. */
export function alikeRecords(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  const kept = typeof a === "object" && a !== null && typeof b === "object" && b !== null;
  if (kept && foundAlike.get(a) === b) return true;
  const same = sameApartFromSpans(a, b);
  if (same && kept) foundAlike.set(a, b);
  return same;
}

/**
 * `sameApartFromSpans`, answered at once for an old record and the new one a keystroke's carried
 * layout paired it with (each pair is alike but for spans).
 */
export function sameRecord(a: unknown, b: unknown, pairs: ReadonlyMap<object, object> | null): boolean {
  if (Object.is(a, b)) return true;
  if (pairs !== null && typeof a === "object" && a !== null && pairs.get(a) === b) return true;
  return sameApartFromSpans(a, b);
}

/** The automatic clock edge of each of a node's pins, as text: what its drawing reads of spans. */
export function clockEdgesText(
  node: ViewNode, pins: Iterable<string>, views: readonly Graphic[], counters: readonly Counter[], language: Language,
): string {
  if (node.kind === "instance") return "";
  let text = "";
  for (const pin of pins) {
    const edge = automaticClockEdge(node, pin, views, counters, language);
    if (edge !== "none") text += `${pin}:${edge};`;
  }
  return text;
}

/** The span of a view's node or edge by id, for handlers that run after the record was drawn. */
export function spanIn(view: Graphic, kind: "node" | "edge", id: string): Span | undefined {
  const list: readonly { id: string; span: Span }[] = kind === "node" ? view.nodes : view.edges;
  return list.find((r) => r.id === id)?.span;
}

let clocks: { views: readonly Graphic[]; counters: readonly Counter[]; language: Language; byNode: WeakMap<ViewNode, Map<string, string>> } | null = null;

/** `clockEdgesText`, kept while the views and counters are the same objects (every drag frame). */
export function clockEdgesOf(
  node: ViewNode, pins: readonly string[], views: readonly Graphic[], counters: readonly Counter[], language: Language,
): string {
  // A node without pins (every state of a machine) has no clock edge: nothing to keep for it.
  if (pins.length === 0) return "";
  if (!clocks || clocks.views !== views || clocks.counters !== counters || clocks.language !== language) {
    clocks = { views, counters, language, byNode: new WeakMap() };
  }
  let known = clocks.byNode.get(node);
  if (!known) clocks.byNode.set(node, (known = new Map()));
  const key = pins.join("\n");
  let text = known.get(key);
  if (text === undefined) known.set(key, (text = clockEdgesText(node, pins, views, counters, language)));
  return text;
}
