// A new snapshot of a state machine brings new objects for every state, transition and box, most
// of them equal to the last ones. Each new layout takes over the last layout's object wherever the
// new one equals it by value, so that the drawing's memoised parts see unchanged props and only
// what changed is drawn again. Equal by value means equal in everything, source spans included:
// what is kept never differs from what it replaces.
import { useRef } from "react";
import type { DiagramLayout } from "./layout.ts";
import { sameValue } from "./layout-carry.ts";

/** A map whose values are the old map's wherever equal under the same key; the old map itself when all are. */
export function sharedMap<K, V>(was: ReadonlyMap<K, V> | undefined, now: ReadonlyMap<K, V>): ReadonlyMap<K, V> {
  if (!was || was === now) return now;
  const out = new Map<K, V>();
  let all = was.size === now.size;
  for (const [key, value] of now) {
    const old = was.get(key);
    const kept = old !== undefined && (old === value || sameValue(old, value)) ? old : value;
    if (kept !== old) all = false;
    out.set(key, kept);
  }
  if (all) {
    // The same keys in the same order and every value kept: the old map serves.
    const order = was.keys();
    for (const key of out.keys()) if (!Object.is(key, order.next().value)) return out;
    return was;
  }
  return out;
}

/** A list whose items are the old list's items of the same key wherever equal. */
export function sharedList<T>(was: readonly T[] | undefined, now: readonly T[], key: (item: T) => string): readonly T[] {
  if (!was || was === now) return now;
  // Mostly the same items in the same order: the item at the same place first, a lookup else.
  let old: Map<string, T> | null = null;
  const before = (item: T, i: number): T | undefined => {
    const k = key(item);
    if (i < was.length && key(was[i]!) === k) return was[i];
    if (!old) {
      old = new Map();
      for (const w of was) if (!old.has(key(w))) old.set(key(w), w);
    }
    return old.get(k);
  };
  let all = was.length === now.length;
  const out = now.map((item, i) => {
    const then = before(item, i);
    const kept = then !== undefined && sameValue(then, item) ? then : item;
    if (kept !== was[i]) all = false;
    return kept;
  });
  return all ? was : out;
}

const byId = (item: { readonly id: string }) => item.id;

/**
 * The new layout of a machine with the records of the last one wherever equal: its states,
 * transitions, state geometry, curves, labels, fitted names and annotation boxes.
 */
export function shareMachineLayout(was: DiagramLayout | null, now: DiagramLayout): DiagramLayout {
  if (!was || was === now || was.scopeKey !== now.scopeKey) return now;
  return {
    ...now,
    nodes: sharedList(was.nodes, now.nodes, byId),
    transitions: sharedList(was.transitions, now.transitions, byId),
    blocks: sharedMap(was.blocks, now.blocks),
    curveGeometry: sharedMap(was.curveGeometry, now.curveGeometry),
    labels: sharedMap(was.labels, now.labels),
    names: sharedMap(was.names, now.names),
    annotations: sharedList(was.annotations, now.annotations, byId),
    groups: sharedList(was.groups, now.groups, (g) => g.key),
  };
}

/** The value of the last render wherever the new one equals it. */
export function useShared<T>(value: T): T {
  const last = useRef(value);
  if (last.current !== value && !sameValue(last.current, value)) last.current = value;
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
