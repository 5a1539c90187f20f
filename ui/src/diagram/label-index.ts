// The places a machine's transition labels keep clear of, indexed once and kept from one layout
// to the next: items that stay are left in place, items that change or go are taken out, and
// each label placed in this layout goes in with its place in the labels' order, so that a label's
// search sees what stands for every label and the labels before it, and nothing after it.

const CELL = 128;
/** Items wider than this many cells on an axis are kept aside and visited by every query. */
const WIDEST = 64;
/** Cells are indexed within ±2^31 on each axis, where keys stay exact integers. */
const FARTHEST = 2 ** 31;
const indexed = (x0: number, y0: number, x1: number, y1: number) =>
  x1 - x0 <= WIDEST && y1 - y0 <= WIDEST && x0 <= x1 && y0 <= y1 && x0 >= -FARTHEST && x1 <= FARTHEST && y0 >= -FARTHEST && y1 <= FARTHEST;

export interface IndexEntry<T> {
  readonly index: OrderedIndex<T>;
  readonly item: T;
  /** Seen by the labels after this place in their order; -1: by every label. */
  readonly order: number;
  /** Cell keys it lies in, or null when kept aside. */
  readonly keys: readonly number[] | null;
  alive: boolean;
  seen: number;
}

/** What a label's search asks of the items before it: each whose cells meet a rectangle, until one answers true. */
export interface Visited<T> {
  some(minX: number, minY: number, maxX: number, maxY: number, visit: (item: T) => boolean): boolean;
}

export class OrderedIndex<T> {
  private cells = new Map<number, IndexEntry<T>[]>();
  private large: IndexEntry<T>[] = [];
  private entries = new Set<IndexEntry<T>>();
  private dead = 0;
  private stamp = 0;

  add(item: T, minX: number, minY: number, maxX: number, maxY: number, order: number): IndexEntry<T> {
    const x0 = Math.floor(minX / CELL), x1 = Math.floor(maxX / CELL);
    const y0 = Math.floor(minY / CELL), y1 = Math.floor(maxY / CELL);
    // Reversed, unknown or far extents are kept aside: every query visits them.
    const inCells = indexed(x0, y0, x1, y1);
    const keys: number[] | null = inCells ? [] : null;
    const entry: IndexEntry<T> = { index: this, item, order, keys, alive: true, seen: 0 };
    if (keys) for (let i = x0; i <= x1; i++) for (let j = y0; j <= y1; j++) keys.push(i * 1_000_003 + j);
    this.place(entry);
    this.entries.add(entry);
    return entry;
  }

  private place(entry: IndexEntry<T>): void {
    if (!entry.keys) {
      this.large.push(entry);
      return;
    }
    for (const key of entry.keys) {
      const cell = this.cells.get(key);
      if (cell) cell.push(entry);
      else this.cells.set(key, [entry]);
    }
  }

  remove(entry: IndexEntry<T>): void {
    if (!entry.alive || entry.index !== this) return;
    entry.alive = false;
    this.entries.delete(entry);
    // Left in their cells until they outnumber the living: then the cells are written again.
    if (++this.dead > 64 && this.dead > this.entries.size) {
      this.cells = new Map();
      this.large = [];
      for (const e of this.entries) this.place(e);
      this.dead = 0;
    }
  }

  /** The items seen by the label at `order` (all items for Infinity). */
  before(order: number): Visited<T> {
    return { some: (minX, minY, maxX, maxY, visit) => this.some(minX, minY, maxX, maxY, (entry) => visit(entry.item), order) };
  }

  /** The same, visiting the entries: a search can note which entry rejected a place. */
  entriesBefore(order: number): Visited<IndexEntry<T>> {
    return { some: (minX, minY, maxX, maxY, visit) => this.some(minX, minY, maxX, maxY, visit, order) };
  }

  private some(minX: number, minY: number, maxX: number, maxY: number, visit: (entry: IndexEntry<T>) => boolean, limit: number): boolean {
    const stamp = ++this.stamp;
    for (const entry of this.large) {
      if (!entry.alive || entry.order >= limit) continue;
      entry.seen = stamp;
      if (visit(entry)) return true;
    }
    const x0 = Math.floor(minX / CELL), x1 = Math.floor(maxX / CELL);
    const y0 = Math.floor(minY / CELL), y1 = Math.floor(maxY / CELL);
    if (!indexed(x0, y0, x1, y1)) {
      // A query this large (or this far out) visits every item.
      for (const entry of this.entries) {
        if (entry.order >= limit || entry.seen === stamp) continue;
        entry.seen = stamp;
        if (visit(entry)) return true;
      }
      return false;
    }
    for (let i = x0; i <= x1; i++) {
      for (let j = y0; j <= y1; j++) {
        const cell = this.cells.get(i * 1_000_003 + j);
        if (!cell) continue;
        for (let k = 0; k < cell.length; k++) {
          const entry = cell[k]!;
          if (!entry.alive || entry.order >= limit || entry.seen === stamp) continue;
          entry.seen = stamp;
          if (visit(entry)) return true;
        }
      }
    }
    return false;
  }
}

/** Takes an entry out of the index it is in. */
export const removeEntry = <T>(entry: IndexEntry<T>): void => entry.index.remove(entry);
