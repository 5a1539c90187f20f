// Where a value built by carrying differs from one built from scratch. Layouts share records
// between places (a route in both `routes` and `allRoutes`, a node in several maps), so a record
// met once is skipped only against the same counterpart: the same record met again beside another
// one is compared anew.

/**
 * The first place where two values differ, as a path, or null. Maps and sets compare in order,
 * numbers exactly; the same object on both sides is equal without a walk.
 */
export function difference(a: unknown, b: unknown, path = "", seen = new Map<object, Set<object>>()): string | null {
  if (a === b || (typeof a === "number" && typeof b === "number" && Number.isNaN(a) && Number.isNaN(b))) return null;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) {
    return typeof a === "function" && typeof b === "function" ? null : `${path}: ${String(a)} against ${String(b)}`;
  }
  // A pair under comparison or compared already: walking it again adds nothing and ends cycles.
  let partners = seen.get(a);
  if (partners?.has(b)) return null;
  if (!partners) seen.set(a, (partners = new Set()));
  partners.add(b);
  const entries = (v: object): [unknown, unknown][] | null =>
    v instanceof Map ? [...v] : v instanceof Set ? [...v].map((x, i) => [i, x]) : Array.isArray(v) ? v.map((x, i) => [i, x]) : null;
  const ea = entries(a), eb = entries(b);
  if ((ea === null) !== (eb === null) || Array.isArray(a) !== Array.isArray(b) || (a instanceof Map) !== (b instanceof Map)) return `${path}: kind`;
  if (ea && eb) {
    if (ea.length !== eb.length) return `${path}: ${ea.length} items against ${eb.length}`;
    for (let i = 0; i < ea.length; i++) {
      const key = a instanceof Map ? String(ea[i]![0]) : String(i);
      if (a instanceof Map && ea[i]![0] !== eb[i]![0]) return `${path}[${i}]: key ${key} against ${String(eb[i]![0])}`;
      const d = difference(ea[i]![1], eb[i]![1], `${path}/${key}`, seen);
      if (d) return d;
    }
    return null;
  }
  const ka = Object.keys(a).filter((k) => (a as Record<string, unknown>)[k] !== undefined);
  const kb = Object.keys(b).filter((k) => (b as Record<string, unknown>)[k] !== undefined);
  if (ka.length !== kb.length || ka.some((k) => !kb.includes(k))) return `${path}: fields ${ka.join(",")} against ${kb.join(",")}`;
  for (const k of ka) {
    const d = difference((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k], `${path}/${k}`, seen);
    if (d) return d;
  }
  return null;
}
