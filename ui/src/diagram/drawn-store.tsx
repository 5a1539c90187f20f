// Objects drawn through a store instead of one list re-rendered. A drag frame, a hover or a new
// selection changes a handful of the thousands of wires in a large view: the drawing hands every
// object's props to the store, which keeps the props held while they draw alike, and only the
// objects whose props changed are told to draw again. The list itself draws again only when the
// objects in it change, so React visits no unchanged object.
import { memo, type ReactElement, useCallback, useLayoutEffect, useRef, useSyncExternalStore } from "react";

export class DrawnStore<T> {
  /** What each object's element draws. */
  #items = new Map<string, T>();
  /**
   * The last props given for each object, alike to what it draws: the next render compares with
   * these (its records are paired with theirs after a keystroke, not with the drawn ones').
   */
  #latest = new Map<string, T>();
  #listeners = new Map<string, () => void>();
  /** Changed objects whose elements have not drawn their new props yet. */
  #pending = new Set<string>();
  #keys: readonly string[] = [];

  /**
   * Takes one render's objects, in drawing order, and answers their keys (the same array while
   * they are the same keys in the same order). An object alike to the one held keeps the one held.
   */
  publish(items: readonly (readonly [string, T])[], same: (a: T, b: T) => boolean): readonly string[] {
    const drawn = this.#items, latest = this.#latest;
    const next = new Map<string, T>(), nextLatest = new Map<string, T>();
    let keys: string[] | null = items.length === this.#keys.length ? null : [];
    for (let i = 0; i < items.length; i++) {
      const [key, item] = items[i]!;
      if (keys === null && this.#keys[i] !== key) keys = this.#keys.slice(0, i);
      keys?.push(key);
      const old = latest.get(key);
      nextLatest.set(key, item);
      if (old !== undefined && (old === item || same(old, item))) next.set(key, drawn.get(key)!);
      else {
        next.set(key, item);
        if (old !== undefined) this.#pending.add(key);
      }
    }
    this.#items = next;
    this.#latest = nextLatest;
    if (keys !== null) this.#keys = keys;
    return this.#keys;
  }

  get(key: string): T | undefined {
    return this.#items.get(key);
  }

  subscribe(key: string, listener: () => void): () => void {
    this.#listeners.set(key, listener);
    return () => {
      if (this.#listeners.get(key) === listener) this.#listeners.delete(key);
    };
  }

  /** Tells the changed objects to draw again (after the render that published them). */
  flush(): void {
    if (this.#pending.size === 0) return;
    const pending = [...this.#pending];
    this.#pending.clear();
    for (const key of pending) this.#listeners.get(key)?.();
  }
}

/** A store held by a component, told after each of its renders to redraw what changed. */
export function useDrawnStore<T>(): DrawnStore<T> {
  const store = useRef<DrawnStore<T> | null>(null);
  const current = (store.current ??= new DrawnStore<T>());
  useLayoutEffect(() => current.flush());
  return current;
}

interface StoredProps<T> {
  readonly id: string;
  readonly store: DrawnStore<T>;
  readonly draw: (item: T) => ReactElement | null;
}

function StoredItem<T>({ id, store, draw }: StoredProps<T>): ReactElement | null {
  const subscribe = useCallback((listener: () => void) => store.subscribe(id, listener), [store, id]);
  const item = useSyncExternalStore(subscribe, () => store.get(id));
  return item === undefined ? null : draw(item);
}

const Stored = memo(StoredItem) as typeof StoredItem;

interface ListProps<T> {
  readonly keys: readonly string[];
  readonly store: DrawnStore<T>;
  readonly draw: (item: T) => ReactElement | null;
}

function StoredListDrawing<T>({ keys, store, draw }: ListProps<T>): ReactElement {
  return (
    <>
      {keys.map((key) => (
        <Stored key={key} id={key} store={store} draw={draw} />
      ))}
    </>
  );
}

/** The store's objects in drawing order; draws again only when the keys change. */
export const StoredList = memo(StoredListDrawing) as typeof StoredListDrawing;
