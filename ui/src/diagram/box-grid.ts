// A uniform grid over world space that finds the items whose extents meet a rectangle, so that
// a search testing hundreds of candidate places looks only at the items near each.
const CELL = 128;
/** Items wider than this many cells on an axis are kept aside and visited by every query. */
const WIDEST = 64;

interface Entry<T> {
  item: T;
  seen: number;
}

export class BoxGrid<T> {
  private readonly cells = new Map<number, Entry<T>[]>();
  private readonly large: Entry<T>[] = [];
  private stamp = 0;

  /** Adds an item covering [minX, maxX] × [minY, maxY]. */
  add(item: T, minX: number, minY: number, maxX: number, maxY: number): void {
    const entry: Entry<T> = { item, seen: 0 };
    const x0 = Math.floor(minX / CELL);
    const x1 = Math.floor(maxX / CELL);
    const y0 = Math.floor(minY / CELL);
    const y1 = Math.floor(maxY / CELL);
    if (!(x1 - x0 <= WIDEST && y1 - y0 <= WIDEST)) {
      this.large.push(entry);
      return;
    }
    for (let i = x0; i <= x1; i++) {
      for (let j = y0; j <= y1; j++) {
        const key = i * 1_000_003 + j;
        const cell = this.cells.get(key);
        if (cell) cell.push(entry);
        else this.cells.set(key, [entry]);
      }
    }
  }

  /**
   * Visits each item whose cells meet the rectangle once, until `visit` answers true; answers
   * whether it did. Items are visited in no particular order.
   */
  some(minX: number, minY: number, maxX: number, maxY: number, visit: (item: T) => boolean): boolean {
    const stamp = ++this.stamp;
    for (const entry of this.large) {
      entry.seen = stamp;
      if (visit(entry.item)) return true;
    }
    const x0 = Math.floor(minX / CELL);
    const x1 = Math.floor(maxX / CELL);
    const y0 = Math.floor(minY / CELL);
    const y1 = Math.floor(maxY / CELL);
    if (!(x1 - x0 <= WIDEST && y1 - y0 <= WIDEST)) {
      // A query this large visits every item.
      for (const cell of this.cells.values()) {
        for (const entry of cell) {
          if (entry.seen === stamp) continue;
          entry.seen = stamp;
          if (visit(entry.item)) return true;
        }
      }
      return false;
    }
    for (let i = x0; i <= x1; i++) {
      for (let j = y0; j <= y1; j++) {
        const cell = this.cells.get(i * 1_000_003 + j);
        if (!cell) continue;
        for (const entry of cell) {
          if (entry.seen === stamp) continue;
          entry.seen = stamp;
          if (visit(entry.item)) return true;
        }
      }
    }
    return false;
  }
}
