// A new snapshot of a state machine brings new objects for every state, transition and box, most
// of them equal to the last ones. Each new layout takes over the last layout's object wherever the
// new one equals it by value, so that the drawing's memoised parts see unchanged props and only
// what changed is drawn again. Equal by value means equal in everything, source spans included:
// what is kept never differs from what it replaces.
import { useRef } from "react";
import type { BlockGeometry, DiagramLayout } from "./layout.ts";
import { sameValue } from "./layout-carry.ts";
import { sameApartFromSpans } from "./drawn-records.ts";
import type { Box, StateGeometry } from "./fsm-geometry.ts";
import type { MachineMemo } from "./machine-memo.ts";

/** A map whose values are the old map's wherever equal under the same key; the old map itself when all are. */
export function sharedMap<K, V>(was: ReadonlyMap<K, V> | undefined, now: ReadonlyMap<K, V>): ReadonlyMap<K, V> {
  if (!was || was === now) return now;
  const out = new Map(now);
  keepEqualValues(was, out);
  return sameEntries(was, out) ? was : out;
}

/**
 * `sharedMap` of the map `fill` puts together, made in one pass: each value the old map's where
 * equal under the same key, and the old map itself when it holds the same keys in the same order
 * with the same values.
 */
export function sharedEntries<K, V>(was: ReadonlyMap<K, V> | undefined, fill: (put: (key: K, value: V) => void) => void): ReadonlyMap<K, V> {
  const out = new Map<K, V>();
  const keys = was?.keys();
  let same = keys !== undefined;
  fill((key, value) => {
    const old = was?.get(key);
    const kept = old !== undefined && old !== value && sameValue(old, value) ? old : value;
    if (same) {
      // A key put twice: its place stays its first one, its value is the last (the new map is kept).
      if (out.has(key)) same = false;
      else {
        const next = keys!.next();
        same = !next.done && Object.is(next.value, key) && old === kept;
      }
    }
    out.set(key, kept);
  });
  return same && keys!.next().done ? was! : out;
}

/** The old map's value in place of every equal one of `now`, which is changed. */
function keepEqualValues<K, V>(was: ReadonlyMap<K, V>, now: Map<K, V>): void {
  for (const [key, value] of now) {
    const old = was.get(key);
    if (old !== undefined && old !== value && sameValue(old, value)) now.set(key, old);
  }
}

/** Whether two maps hold the same keys in the same order, each with the same value. */
function sameEntries<K, V>(a: ReadonlyMap<K, V>, b: ReadonlyMap<K, V>): boolean {
  if (a.size !== b.size) return false;
  // One list of keys rather than an entry pair per key: this runs at every render of the drawing.
  const keys = [...b.keys()];
  let i = 0;
  let same = true;
  a.forEach((value, key) => {
    if (same && (!Object.is(key, keys[i++]) || b.get(key) !== value)) same = false;
  });
  return same;
}

const spanOf = (v: unknown): { start?: unknown; end?: unknown } | null => {
  const span = typeof v === "object" && v !== null ? (v as { span?: unknown }).span : undefined;
  return typeof span === "object" && span !== null ? (span as { start?: unknown; end?: unknown }) : null;
};

/**
 * Whether two records differ where an edit mostly changes them, found without going through
 * them: their own source span, or that of their first row. An edit above a machine moves every
 * span after it, so that most records differ there alone.
 */
function spansDiffer(a: unknown, b: unknown): boolean {
  const differ = (p: ReturnType<typeof spanOf>, q: ReturnType<typeof spanOf>) =>
    p !== null && q !== null && (!Object.is(p.start, q.start) || !Object.is(p.end, q.end));
  if (differ(spanOf(a), spanOf(b))) return true;
  const rows = (v: unknown) => (typeof v === "object" && v !== null ? (v as { rows?: unknown }).rows : undefined);
  const r = rows(a), q = rows(b);
  return Array.isArray(r) && Array.isArray(q) && r.length > 0 && q.length > 0 && differ(spanOf(r[0]), spanOf(q[0]));
}

/**
 * The old list's item of the same key in place of every equal one of `now`, which is changed.
 * `differ`: a quick test of fields that tell most changed items apart before their whole value is
 * compared (true only where they differ).
 */
function keepEqualItems<T>(was: readonly T[], now: T[], key: (item: T) => string, differ?: (a: T, b: T) => boolean): void {
  // Mostly the same items in the same order: the item at the same place first, a lookup else.
  let old: Map<string, T> | null = null;
  for (let i = 0; i < now.length; i++) {
    const item = now[i]!;
    const k = key(item);
    let then: T | undefined;
    if (i < was.length && key(was[i]!) === k) then = was[i];
    else {
      if (!old) {
        old = new Map();
        for (const w of was) if (!old.has(key(w))) old.set(key(w), w);
      }
      then = old.get(k);
    }
    if (then !== undefined && then !== item && !spansDiffer(then, item) && !(differ?.(then, item) ?? false) && sameValue(then, item)) now[i] = then;
  }
}

const byId = (item: { readonly id: string }) => item.id;

/** Whether two boxes differ in place or size. */
const movedBox = (a: Box, b: Box) => !Object.is(a.x, b.x) || !Object.is(a.y, b.y) || !Object.is(a.width, b.width) || !Object.is(a.height, b.height);

/** The items with the last list's item wherever equal; the last list itself when all are. */
function carriedList<T extends { readonly id: string }>(was: readonly T[], items: readonly T[]): readonly T[] {
  if (was === items) return items;
  const now = [...items];
  keepEqualItems(was, now, byId);
  // All the last ones (a drag's frames over one snapshot): the last list itself.
  return sameItems(was, now) ? was : now;
}

/**
 * The machine's transitions with the last layout's record wherever equal, before the layout
 * reads them: what is made of a transition is then kept by the very object it was made of.
 */
export function carriedEdges<T extends { readonly id: string }>(memo: MachineMemo, edges: readonly T[]): readonly T[] {
  if (memo.edgesFrom === edges) return memo.edges as readonly T[];
  const out = carriedList(memo.edges as readonly T[], edges);
  memo.edges = out;
  memo.edgesFrom = edges;
  return out;
}

/** The machine's states with the last layout's record wherever equal, before the layout reads them. */
export function carriedNodes<T extends { readonly id: string }>(memo: MachineMemo, nodes: readonly T[]): readonly T[] {
  if (memo.nodesFrom === nodes) return memo.nodes as readonly T[];
  const out = carriedList(memo.nodes as readonly T[], nodes);
  memo.nodes = out;
  memo.nodesFrom = nodes;
  return out;
}

/**
 * A state's block, the last layout's object where its geometry and presentation are equal: the
 * layout's blocks are then the last ones but where a state changed.
 */
export function carriedBlock(memo: MachineMemo, id: string, s: StateGeometry, presentation: BlockGeometry["presentation"], blocks: Map<string, BlockGeometry>): BlockGeometry {
  const old = memo.blocks.get(id);
  const block =
    old !== undefined && Object.is(old.x, s.x) && Object.is(old.y, s.y) && Object.is(old.width, s.width) && Object.is(old.height, s.height) && old.shapeKind === s.shapeKind &&
    (old.presentation === presentation || sameValue(old.presentation, presentation))
      ? old
      : newBlock(s, presentation);
  blocks.set(id, block);
  return block;
}

/** A state's block: its geometry and presentation, with no pins. */
export const newBlock = (s: StateGeometry, presentation: BlockGeometry["presentation"]): BlockGeometry => ({
  x: s.x, y: s.y, width: s.width, height: s.height, inputs: [], outputs: [], labels: {},
  presentation, operationGlyph: null, shapeKind: s.shapeKind,
});

const sameItems = (a: readonly unknown[], b: readonly unknown[]) => a.length === b.length && a.every((v, i) => v === b[i]);

/**
 * The machine's record with its actions taken over from the last layout wherever equal at the
 * same place: the rows of a box made of the same actions are then kept by object.
 */
export function carriedFsm<T extends { readonly actions?: readonly unknown[] }>(memo: MachineMemo, fsm: T): T {
  // The same record again (a drag's frames over one snapshot): what it gave last time.
  if (memo.fsm?.from === fsm) return memo.fsm.carried as T;
  const actions = fsm.actions;
  if (!Array.isArray(actions)) return fsm;
  // The same list as last time under a new record (an appearance change of the machine, pending or
  // dragged): what the list gave then.
  const now: unknown[] = memo.actionsFrom === actions ? (memo.actions as unknown[]) : carriedActions(memo.actions, actions);
  memo.actions = now;
  memo.actionsFrom = actions;
  const carried = { ...fsm, actions: now };
  memo.fsm = { from: fsm, carried };
  return carried;
}

/** The actions with the last list's action wherever equal at the same place; the last list itself when all are. */
function carriedActions(was: readonly unknown[], actions: readonly unknown[]): unknown[] {
  const now: unknown[] = [...actions];
  for (let i = 0; i < now.length && i < was.length; i++) {
    const old = was[i], item = now[i];
    if (old !== item && !spansDiffer(old, item) && sameValue(old, item)) now[i] = old;
  }
  // Every action the last one: the last list itself, and with it what was made of the list.
  return sameItems(was, now) ? (was as unknown[]) : now;
}

/** A rectangle by its top-left corner and size, as a layout's extents hold them. */
interface ExtentRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

// By the object a rectangle was made of: a carried layout keeps its blocks, labels, curves and
// boxes, and with them their rectangles (checked against the values all the same).
const extentRects = new WeakMap<object, ExtentRect>();

/**
 * A machine layout's extents, one rectangle per block, label, curve, box and group: the last
 * layout's rectangle wherever its object and values are the same, and the last list itself when
 * every rectangle is, so that what follows the extents sees no change.
 */
export class MachineExtents {
  private readonly rects: ExtentRect[] = [];
  private same: boolean;
  constructor(private readonly memo: MachineMemo | undefined) {
    this.same = memo !== undefined;
  }

  /** An item given by its centre and size; left out where a number is not finite. */
  centred(item: { readonly x: number; readonly y: number; readonly width: number; readonly height: number }): void {
    const { x, y, width, height } = item;
    if (Number.isFinite(x) && Number.isFinite(y) && Number.isFinite(width) && Number.isFinite(height)) this.put(item, x - width / 2, y - height / 2, width, height);
  }

  /** An item given by its top-left corner and size. */
  cornered(item: { readonly x: number; readonly y: number; readonly width: number; readonly height: number }): void {
    const { x, y, width, height } = item;
    if (Number.isFinite(x) && Number.isFinite(y) && Number.isFinite(width) && Number.isFinite(height)) this.put(item, x, y, width, height);
  }

  private put(source: object, x: number, y: number, width: number, height: number): void {
    let rect = this.memo ? extentRects.get(source) : undefined;
    if (!(rect && Object.is(rect.x, x) && Object.is(rect.y, y) && Object.is(rect.width, width) && Object.is(rect.height, height))) {
      rect = { x, y, width, height };
      if (this.memo) extentRects.set(source, rect);
    }
    if (this.same && this.memo!.extents[this.rects.length] !== rect) this.same = false;
    this.rects.push(rect);
  }

  finish(): readonly ExtentRect[] {
    if (!this.memo) return this.rects;
    if (this.same && this.memo.extents.length === this.rects.length) return this.memo.extents;
    this.memo.extents = this.rects;
    return this.rects;
  }
}

const sameState = (a: StateGeometry, b: StateGeometry) =>
  Object.is(a.x, b.x) && Object.is(a.y, b.y) && Object.is(a.width, b.width) && Object.is(a.height, b.height) && a.shapeKind === b.shapeKind;

/** The states' geometry with the last layout's object wherever equal (the fields a state's geometry has). */
export function carriedStates(memo: MachineMemo, states: ReadonlyMap<string, StateGeometry>): Map<string, StateGeometry> {
  const was = memo.states;
  const now = new Map<string, StateGeometry>();
  for (const [id, s] of states) {
    const old = was.get(id);
    now.set(id, old !== undefined && old !== s && sameState(old, s) ? old : s);
  }
  memo.states = now;
  return now;
}

/**
 * The new layout of a machine with the records of the last one wherever equal: its states,
 * transitions, state geometry, curves, labels, fitted names and annotation boxes. The new
 * layout's own maps and lists take them in place: nothing else holds those yet.
 */
export function shareMachineLayout(was: DiagramLayout | null, now: DiagramLayout): DiagramLayout {
  if (!was || was === now || was.scopeKey !== now.scopeKey) return now;
  keepEqualItems(was.nodes, now.nodes as DiagramLayout["nodes"][number][], byId);
  keepEqualItems(was.transitions, now.transitions as DiagramLayout["transitions"][number][], byId);
  // A box that changed has mostly moved: its place is compared before its rows.
  keepEqualItems(was.annotations, now.annotations as DiagramLayout["annotations"][number][], byId, movedBox);
  keepEqualItems(was.groups, now.groups as DiagramLayout["groups"][number][], (g) => g.key);
  for (const field of ["blocks", "curveGeometry", "labels", "names"] as const) {
    const map = now[field];
    if (map instanceof Map && map !== was[field]) keepEqualValues(was[field] as ReadonlyMap<string, unknown>, map as Map<string, unknown>);
  }
  // The last layout's blocks, and its empty maps a machine has no use for, where they hold the
  // same: what the drawing works out per layout from these is then found again (each node's shape).
  const empty = (m: ReadonlyMap<unknown, unknown> | ReadonlySet<unknown>) => m.size === 0;
  const bare = (l: DiagramLayout) =>
    empty(l.ports) && empty(l.contacts) && empty(l.contactNets) && empty(l.feedback.suppressed) && empty(l.feedback.hubs) && empty(l.feedback.contacts);
  if (!bare(was) || !bare(now)) return now;
  return { ...now, blocks: sameEntries(was.blocks, now.blocks) ? was.blocks : now.blocks, ports: was.ports, contacts: was.contacts, contactNets: was.contactNets, feedback: was.feedback };
}

/** The value of the last render wherever the new one equals it. */
export function useShared<T>(value: T): T {
  const last = useRef(value);
  if (last.current !== value && !sameValue(last.current, value)) last.current = value;
  return last.current;
}

/**
 * The value of the last render wherever the new one equals it apart from source spans: for what
 * only draws by the value and reads no span from it.
 */
export function useSharedApartFromSpans<T>(value: T): T {
  const last = useRef(value);
  if (last.current !== value && !sameApartFromSpans(last.current, value)) last.current = value;
  return last.current;
}

/** A map of the last render with its values kept wherever the new ones equal them. */
export function useSharedMap<K, V>(value: ReadonlyMap<K, V>): ReadonlyMap<K, V> {
  const last = useRef(value);
  last.current = sharedMap(last.current, value);
  return last.current;
}

/** A record whose values are the old record's wherever equal under the same key; the old record itself when all are. */
export function sharedRecord<V>(was: Readonly<Record<string, V>> | undefined, now: Readonly<Record<string, V>>): Readonly<Record<string, V>> {
  if (!was || was === now) return now;
  const out: Record<string, V> = {};
  let all = true;
  let keys = 0;
  for (const key in now) {
    const value = now[key]!;
    const old = Object.prototype.hasOwnProperty.call(was, key) ? was[key] : undefined;
    const kept = old !== undefined && sameValue(old, value) ? old : value;
    if (kept !== old) all = false;
    out[key] = kept;
    keys++;
  }
  for (const _ in was) keys--;
  return all && keys === 0 ? was : out;
}

/** A record of the last render with its values kept wherever the new ones equal them. */
export function useSharedRecord<V>(value: Readonly<Record<string, V>>): Readonly<Record<string, V>> {
  const last = useRef(value);
  last.current = sharedRecord(last.current, value);
  return last.current;
}
