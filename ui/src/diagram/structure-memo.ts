// Steps of a structure layout kept from one layout of a view to the next: each step is written down
// with every value it read, and a layout whose step reads the same values takes the kept result.
// A drag frame moves one block, which the block placement never reads; a route-editor move
// changes one wire's waypoints, which neither placement nor the terminal columns read unless the
// wire's being routed by hand changes, so such a move takes over everything before routing whole.

/** The values a step read, in the order it read them. */
export class StepKey {
  readonly values: unknown[] = [];

  add(...values: unknown[]): this {
    for (const v of values) this.values.push(v);
    return this;
  }

  /** A list's length and then its items, so that two lists never run together. */
  list(items: readonly unknown[]): this {
    this.values.push(items.length);
    for (const v of items) this.values.push(v);
    return this;
  }
}

function sameValues(a: readonly unknown[], b: readonly unknown[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (!Object.is(a[i], b[i])) return false;
  return true;
}

/** The last result of each step, with the values it was found from. */
export class StructureMemo {
  #steps = new Map<string, { readonly key: readonly unknown[]; readonly value: unknown }>();
  /** The last layout's inputs with everything it found before routing (the layout's own record). */
  frame: unknown = null;
  /** Whether the last layout took that over from the one before, touching no shape. */
  carried = false;

  /** The step's kept result when it read the same values, else its result now (then kept). */
  step<T>(name: string, key: StepKey, compute: () => T): T {
    const kept = this.#steps.get(name);
    if (kept && sameValues(kept.key, key.values)) return kept.value as T;
    const value = compute();
    this.#steps.set(name, { key: key.values, value });
    return value;
  }

  /** `step` for a step that runs in pieces: the kept result at once, else its pieces and then its result (then kept). */
  *steps<T>(name: string, key: StepKey, compute: () => Generator<void, T>): Generator<void, T> {
    const kept = this.#steps.get(name);
    if (kept && sameValues(kept.key, key.values)) return kept.value as T;
    const value = yield* compute();
    this.#steps.set(name, { key: key.values, value });
    return value;
  }
}
