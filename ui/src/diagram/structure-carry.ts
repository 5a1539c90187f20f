// A drag frame lays a structure view out anew: every block record, contact list, terminal place
// and net set comes as a new object, though all but the dragged block's place mostly hold what
// they held. Each new layout takes over the last layout's object wherever the new one equals it by
// value (a whole map where every entry does), so that the drawing finds what it worked out for a
// node again and its comparisons end at the first identity. What is kept never differs from what
// it replaces.
import type { DiagramLayout, Feedback } from "./layout.ts";
import { sameValue } from "./layout-carry.ts";

type Same<V> = (a: V, b: V) => boolean;

/**
 * `now` with the old map's value wherever equal under the same key; the old map itself when every
 * key, in the same order, keeps its old value.
 */
function keptMap<K, V>(was: ReadonlyMap<K, V>, now: ReadonlyMap<K, V>, same: Same<V>): ReadonlyMap<K, V> {
  if (was === now) return now;
  let whole = was.size === now.size;
  const order = was.keys();
  let out: Map<K, V> | null = null;
  let index = 0;
  for (const [key, value] of now) {
    if (whole && !Object.is(order.next().value, key)) whole = false;
    const old = was.get(key);
    const keep = old !== undefined && (old === value || same(old, value));
    if (!keep) whole = false;
    if (keep && old !== value && out === null) {
      // The entries before this one are now's own: copied as they are.
      out = new Map();
      let i = 0;
      for (const [k, v] of now) {
        if (i++ === index) break;
        out.set(k, v);
      }
    }
    out?.set(key, keep ? old! : value);
    index++;
  }
  if (whole) return was;
  return out ?? now;
}

const sameSet = <T>(a: ReadonlySet<T>, b: ReadonlySet<T>): boolean => {
  if (a === b) return true;
  if (a.size !== b.size) return false;
  for (const v of a) if (!b.has(v)) return false;
  return true;
};

/** Whether two maps hold equal values under the same keys in the same order (a block's contacts are drawn in order). */
function sameContacts<K, V>(a: ReadonlyMap<K, V>, b: ReadonlyMap<K, V>): boolean {
  if (a === b) return true;
  if (a.size !== b.size) return false;
  const order = b.entries();
  for (const [key, value] of a) {
    const [k, v] = order.next().value!;
    if (!Object.is(key, k) || (value !== v && !sameValue(value, v))) return false;
  }
  return true;
}

function keptFeedback(was: Feedback, now: Feedback): Feedback {
  if (was === now) return now;
  const suppressed = sameSet(was.suppressed, now.suppressed) ? was.suppressed : now.suppressed;
  const hubs = keptMap(was.hubs, now.hubs, sameValue);
  const contacts = keptMap(was.contacts, now.contacts, sameSet);
  if (suppressed === was.suppressed && hubs === was.hubs && contacts === was.contacts) return was;
  return { suppressed, hubs, contacts };
}

/** The list itself when it holds the same items in the same order as the old one, else the old list. */
const keptList = <T>(was: readonly T[], now: readonly T[]): readonly T[] =>
  was.length === now.length && now.every((item, i) => item === was[i]) ? was : now;

/**
 * The new layout of a structure view with the records of the last one of the same view wherever
 * equal: block geometry, each block's contacts, fitted names, terminal places, the nets at each
 * contact, the feedback contacts, the recognised counters and the node list.
 */
export function shareStructureLayout(was: DiagramLayout | null, now: DiagramLayout): DiagramLayout {
  if (!was || was === now || was.scopeKey !== now.scopeKey) return now;
  return {
    ...now,
    blocks: keptMap(was.blocks, now.blocks, sameValue),
    contacts: keptMap(was.contacts, now.contacts, sameContacts),
    names: keptMap(was.names, now.names, sameValue),
    ports: keptMap(was.ports, now.ports, sameValue),
    contactNets: keptMap(was.contactNets, now.contactNets, sameSet),
    feedback: keptFeedback(was.feedback, now.feedback),
    recognised: keptMap(was.recognised, now.recognised, sameValue),
    nodes: keptList(was.nodes, now.nodes),
  };
}
