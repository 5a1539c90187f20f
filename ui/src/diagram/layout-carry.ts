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

const MAX_DEPTH = 64;

const plain = (v: object) => {
  const proto = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
};

/**
 * Whether two records are alike: the same keys with alike values, found without writing them out
 * as text (a new snapshot brings new objects every time). Numbers are alike by `Object.is` (-0 and
 * NaN as themselves), non-plain objects only to themselves, and nothing nested deeper than the
 * carry goes. Source spans are left out when `spans` is false; with `ordered` the keys must come
 * in the same order too, as a layout may read them in order.
 */
function alike(a: unknown, b: unknown, spans: boolean, ordered: boolean, depth: number): boolean {
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return Object.is(a, b);
  if (a === b) return true;
  if (depth > MAX_DEPTH || Array.isArray(a) !== Array.isArray(b)) return false;
  // Values that are not objects are told apart here, not by a call each: most of a record's
  // fields are texts and numbers, and a layout compares thousands of records.
  if (Array.isArray(a)) {
    const c = b as unknown[];
    if (a.length !== c.length) return false;
    for (let i = 0; i < a.length; i++) {
      const x = a[i], y = c[i];
      if (typeof x !== "object" || x === null ? !Object.is(x, y) : !alike(x, y, spans, ordered, depth + 1)) return false;
    }
    return true;
  }
  if (!plain(a) || !plain(b)) return false;
  const p = a as Record<string, unknown>, q = b as Record<string, unknown>;
  if (ordered) {
    const others = Object.keys(q);
    let i = 0;
    for (const key in p) {
      if (key !== others[i++]) return false;
      const x = p[key], y = q[key];
      if (typeof x !== "object" || x === null) {
        if (!Object.is(x, y)) return false;
      } else if (!(!spans && spanKey(key) && isSpan(x) && isSpan(y)) && !alike(x, y, spans, ordered, depth + 1)) return false;
    }
    return i === others.length;
  }
  // Counted rather than listed: no array per record compared.
  let count = 0;
  for (const key in p) {
    const x = p[key], y = q[key];
    if (y === undefined && !(key in q)) return false;
    if (typeof x !== "object" || x === null) {
      if (!Object.is(x, y)) return false;
    } else if (!(!spans && spanKey(key) && isSpan(x) && isSpan(y)) && !alike(x, y, spans, ordered, depth + 1)) return false;
    count++;
  }
  for (const _ in q) count--;
  return count === 0;
}

/** Whether two records are alike in everything, source spans included (keys in any order). */
export const sameValue = (a: unknown, b: unknown): boolean => alike(a, b, true, false, 0);

/** Whether two records are alike but for their source spans, keys in the same order. */
export const alikeButSpans = (a: unknown, b: unknown): boolean => alike(a, b, false, true, 0);

/**
 * Whether two views are alike but for their source spans. An edit of appearance changes the
 * presentation records of a view and nothing else: those are compared first, so that such a view
 * is told apart without going through every other record before them.
 */
export function viewsAlikeButSpans(a: Graphic, b: Graphic): boolean {
  if (a === b) return true;
  if (a.nodes?.length !== b.nodes?.length || a.edges?.length !== b.edges?.length) return false;
  for (let i = 0; i < (a.nodes?.length ?? 0); i++) if (!alikeButSpans(a.nodes[i]?.presentation, b.nodes[i]?.presentation)) return false;
  for (let i = 0; i < (a.edges?.length ?? 0); i++) if (!alikeButSpans(a.edges[i]?.presentation, b.edges[i]?.presentation)) return false;
  if (!alikeButSpans(a.fsm?.presentation, b.fsm?.presentation)) return false;
  return alikeButSpans(a, b);
}

/** Which span the bundle scope of a view is: none, its own, or that of the other view at an index. */
export function scopeChoice(view: Graphic, views: readonly Graphic[]): number {
  const scope = bundleScope(view, views);
  if (scope === null) return -2;
  if (scope === view.span) return -1;
  return views.findIndex((v) => v.span === scope);
}

interface Pairing {
  readonly swap: Map<object, object>;
  /** Whether a span moved. */
  shifted: boolean;
}

/** Old records to the new records at the same place; false when the two are not of one shape. */
function pair(a: unknown, b: unknown, into: Pairing, depth: number): boolean {
  if (a === b || typeof a !== "object" || a === null) return true;
  if (typeof b !== "object" || b === null || Array.isArray(a) !== Array.isArray(b) || depth > MAX_DEPTH) return false;
  if (into.swap.has(a)) return true;
  into.swap.set(a, b);
  const p = a as Record<string, unknown>, q = b as Record<string, unknown>;
  if (!into.shifted && isSpan(p) && (p.start !== q.start || p.end !== q.end)) into.shifted = true;
  for (const key in p) if (!pair(p[key], q[key], into, depth + 1)) return false;
  return true;
}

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
 * The layout of `now`, from the layout of `was` whose inputs equal it but for spans (the same
 * layout when no span moved); null when the two cannot be matched record for record (the caller
 * then lays out again).
 */
export function carrySpans(layout: DiagramLayout, was: CarryInput, now: CarryInput): DiagramLayout | null {
  const pairing: Pairing = { swap: new Map(), shifted: false };
  if (!pair(was.view, now.view, pairing, 0) || !pair(was.counters, now.counters, pairing, 0)) return null;
  const before = bundleScope(was.view, was.views), after = bundleScope(now.view, now.views);
  if ((before === null) !== (after === null)) return null;
  if (before && after) pair(before, after, pairing, 0);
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
  const carried = out as unknown as DiagramLayout;
  pairings.set(carried, { from: layout, swap });
  return carried;
}

const pairings = new WeakMap<DiagramLayout, { readonly from: DiagramLayout; readonly swap: ReadonlyMap<object, object> }>();

/**
 * For a layout carried from another: the records of that layout paired with their new ones,
 * each alike to its pair but for spans (what drew from the old record draws alike from the new).
 */
export function carriedFrom(layout: DiagramLayout): { readonly from: DiagramLayout; readonly swap: ReadonlyMap<object, object> } | null {
  return pairings.get(layout) ?? null;
}
