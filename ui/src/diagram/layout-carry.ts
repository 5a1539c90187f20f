// A keystroke above a module gives a new snapshot whose views differ from the last only in their
// source spans: the layout reads no span but through the bundle scope, so the kept layout serves,
// with the new snapshot's records (and so its spans) put where the old ones stood.
import type { Graphic } from "../records/snapshot.ts";
import { bundleScope } from "./bundles.ts";
import type { DiagramLayout } from "./layout.ts";

const isSpan = (v: unknown): boolean => {
  if (typeof v !== "object" || v === null || Array.isArray(v)) return false;
  const s = v as Record<string, unknown>;
  if (typeof s.start !== "number" || typeof s.end !== "number") return false;
  let keys = 0;
  for (const _ in s) keys++;
  return keys === 2;
};

/** Where records hold source spans: `span`, `edit_span` and the like, and a block's scope and body. */
const spanKey = (key: string) => key.endsWith("span") || key === "scope" || key === "body";

/** Which span the bundle scope of a view is: none, its own, or that of the other view at an index. */
export function scopeChoice(view: Graphic, views: readonly Graphic[]): number {
  const scope = bundleScope(view, views);
  if (scope === null) return -2;
  if (scope === view.span) return -1;
  return views.findIndex((v) => v.span === scope);
}

const MAX_DEPTH = 64;

interface Pairing {
  readonly swap: Map<object, object>;
  /** Whether a span moved. */
  shifted: boolean;
}

/**
 * Old records to the new records at the same place; false when the two differ in anything but the
 * source spans (or are not of one shape).
 */
function pair(a: unknown, b: unknown, into: Pairing, depth: number, key: string): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || a === null || typeof b !== "object" || b === null) return Object.is(a, b);
  if (Array.isArray(a) !== Array.isArray(b) || depth > MAX_DEPTH) return false;
  const known = into.swap.get(a);
  if (known !== undefined) return known === b;
  into.swap.set(a, b);
  const p = a as Record<string, unknown>, q = b as Record<string, unknown>;
  if (spanKey(key) && isSpan(p) && isSpan(q)) {
    if (p.start !== q.start || p.end !== q.end) into.shifted = true;
    return true;
  }
  if (Array.isArray(p)) {
    const list = q as unknown as unknown[];
    if (p.length !== list.length) return false;
    for (let i = 0; i < p.length; i++) if (!pair(p[i], list[i], into, depth + 1, "")) return false;
    return true;
  }
  let keys = 0;
  for (const k in p) {
    keys++;
    if (!(k in q) || !pair(p[k], q[k], into, depth + 1, k)) return false;
  }
  for (const _ in q) keys--;
  return keys === 0;
}

const plain = (v: object) => {
  const proto = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
};

/** A value of the old layout with every old record it holds swapped for its new one. */
function graft(v: unknown, swap: Map<object, object>, done: Map<object, unknown>, depth: number): unknown {
  if (typeof v !== "object" || v === null) return v;
  const swapped = swap.get(v);
  if (swapped !== undefined) return swapped;
  if (done.has(v)) return done.get(v);
  if (depth > MAX_DEPTH) throw new Error("too deep");
  let out: unknown = v;
  if (Array.isArray(v)) {
    let copy: unknown[] | null = null;
    for (let i = 0; i < v.length; i++) {
      const item = graft(v[i], swap, done, depth + 1);
      if (item !== v[i]) (copy ??= v.slice())[i] = item;
    }
    if (copy) out = copy;
  } else if (v instanceof Map) {
    let changed = false;
    const entries: [unknown, unknown][] = [];
    for (const [key, value] of v) {
      const k = graft(key, swap, done, depth + 1), x = graft(value, swap, done, depth + 1);
      if (k !== key || x !== value) changed = true;
      entries.push([k, x]);
    }
    if (changed) out = new Map(entries);
  } else if (v instanceof Set) {
    let changed = false;
    const values: unknown[] = [];
    for (const value of v) {
      const x = graft(value, swap, done, depth + 1);
      if (x !== value) changed = true;
      values.push(x);
    }
    if (changed) out = new Set(values);
  } else if (plain(v)) {
    const p = v as Record<string, unknown>;
    let copy: Record<string, unknown> | null = null;
    for (const key in p) {
      const item = graft(p[key], swap, done, depth + 1);
      if (item !== p[key]) (copy ??= { ...p })[key] = item;
    }
    if (copy) out = copy;
  }
  // Anything else (editing geometry and the like) holds no record of the snapshot.
  done.set(v, out);
  return out;
}

/** What of a layout holds records of the snapshot; everything else is numbers, ids and paths. */
const CARRIED = ["nodes", "routes", "bundleRoutes", "allRoutes", "transitions", "topology", "recognised", "annotations", "scope"] as const;

export interface CarryInput {
  readonly view: Graphic;
  readonly views: readonly Graphic[];
  readonly counters: readonly unknown[];
}

/**
 * The layout of `now`, from the layout of `was` when their view and counters equal but for spans
 * (the same layout when no span moved); null when they differ otherwise or cannot be matched
 * record for record (the caller then lays out again). The other inputs are the caller's to compare.
 */
export function carrySpans(layout: DiagramLayout, was: CarryInput, now: CarryInput): DiagramLayout | null {
  const pairing: Pairing = { swap: new Map(), shifted: false };
  if (!pair(was.view, now.view, pairing, 0, "") || !pair(was.counters, now.counters, pairing, 0, "")) return null;
  const before = bundleScope(was.view, was.views), after = bundleScope(now.view, now.views);
  if ((before === null) !== (after === null)) return null;
  if (before && after && !pair(before, after, pairing, 0, "span")) return null;
  // Equal records throughout: the layout is the same.
  if (!pairing.shifted) return layout;
  const swap = pairing.swap;
  const done = new Map<object, unknown>();
  const out: Record<string, unknown> = { ...layout };
  try {
    for (const field of CARRIED) out[field] = graft(layout[field], swap, done, 0);
  } catch {
    return null;
  }
  // Every path comes from the route cache, as a relayout with it would reuse each one.
  const routing = layout.routing;
  out.reused = layout.allRoutes.filter((w) => w.path !== null && routing.get(w.edge.id)?.path === w.path).map((w) => w.edge.id);
  return out as unknown as DiagramLayout;
}
