// A uniform grid over world space that finds the items whose extents meet a rectangle, so that
// a search testing hundreds of candidate places looks only at the items near each.
const CELL = 128;
/** Items wider than this many cells on an axis are kept aside and visited by every query. */
const WIDEST = 64;
/**
 * Cells are indexed within ±2^31 on each axis, where a step of one cell is exact and keys stay
 * exact integers; an item beyond is kept aside, and a query beyond visits every item.
 */
const FARTHEST = 2 ** 31;
/** Where the plain queries put their numbers for the array ones; read before any item is visited. */
const QUERY = new Float64Array(5);
const indexed = (x0: number, y0: number, x1: number, y1: number) =>
  x1 - x0 <= WIDEST && y1 - y0 <= WIDEST && x0 <= x1 && y0 <= y1 && x0 >= -FARTHEST && x1 <= FARTHEST && y0 >= -FARTHEST && y1 <= FARTHEST;

interface Entry<T> {
  item: T;
  seen: number;
}

export class BoxGrid<T> {
  private readonly cells = new Map<number, Entry<T>[]>();
  private readonly large: Entry<T>[] = [];
  private stamp = 0;
  /**
   * Items added since the last query, with their extents, put into the cells at the next one in
   * the order they came: a layout that adds every box as it places it and asks about few of them
   * indexes no more than it asks about.
   */
  private readonly pendingItems: T[] = [];
  /** The columns and rows of every cell that holds an item: a query outside them finds none there. */
  private cellX0 = Infinity;
  private cellX1 = -Infinity;
  private cellY0 = Infinity;
  private cellY1 = -Infinity;
  private readonly pendingExtents: number[] = [];

  /** Adds an item covering [minX, maxX] × [minY, maxY]. */
  add(item: T, minX: number, minY: number, maxX: number, maxY: number): void {
    this.pendingItems.push(item);
    this.pendingExtents.push(minX, minY, maxX, maxY);
  }

  private flush(): void {
    const items = this.pendingItems, extents = this.pendingExtents;
    if (items.length === 0) return;
    for (let k = 0; k < items.length; k++) this.index(items[k]!, extents[4 * k]!, extents[4 * k + 1]!, extents[4 * k + 2]!, extents[4 * k + 3]!);
    items.length = 0;
    extents.length = 0;
  }

  private index(item: T, minX: number, minY: number, maxX: number, maxY: number): void {
    const entry: Entry<T> = { item, seen: 0 };
    const x0 = Math.floor(minX / CELL);
    const x1 = Math.floor(maxX / CELL);
    const y0 = Math.floor(minY / CELL);
    const y1 = Math.floor(maxY / CELL);
    // Reversed, unknown or far extents are kept aside too: every query then visits them.
    if (!indexed(x0, y0, x1, y1)) {
      this.large.push(entry);
      return;
    }
    if (x0 < this.cellX0) this.cellX0 = x0;
    if (x1 > this.cellX1) this.cellX1 = x1;
    if (y0 < this.cellY0) this.cellY0 = y0;
    if (y1 > this.cellY1) this.cellY1 = y1;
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
    const q = QUERY;
    q[0] = minX;
    q[1] = minY;
    q[2] = maxX;
    q[3] = maxY;
    return this.someIn(q, visit);
  }

  /**
   * `some` of the rectangle held in `q` as min x, min y, max x, max y: for hot callers, whose
   * numbers would be boxed one by one when passed to a call the engine does not inline.
   */
  someIn(q: Float64Array, visit: (item: T) => boolean): boolean {
    const minX = q[0]!, minY = q[1]!, maxX = q[2]!, maxY = q[3]!;
    this.flush();
    const stamp = ++this.stamp;
    for (const entry of this.large) {
      entry.seen = stamp;
      if (visit(entry.item)) return true;
    }
    const x0 = Math.floor(minX / CELL);
    const x1 = Math.floor(maxX / CELL);
    const y0 = Math.floor(minY / CELL);
    const y1 = Math.floor(maxY / CELL);
    if (!indexed(x0, y0, x1, y1)) {
      // A query this large (or this far out) visits every item.
      for (const cell of this.cells.values()) {
        for (const entry of cell) {
          if (entry.seen === stamp) continue;
          entry.seen = stamp;
          if (visit(entry.item)) return true;
        }
      }
      return false;
    }
    if (this.apart(x0, y0, x1, y1)) return false;
    for (let i = x0; i <= x1; i++) {
      for (let j = y0; j <= y1; j++) {
        if (this.visitCell(i, j, stamp, visit)) return true;
      }
    }
    return false;
  }

  /**
   * Visits each item whose cells come within `grow` of the segment from (ax, ay) to (bx, by), on
   * both axes, until `visit` answers true: every item the segment crosses or comes that close to,
   * without the cells of its whole bounding rectangle. Items are visited in no particular order.
   */
  someAlong(ax: number, ay: number, bx: number, by: number, grow: number, visit: (item: T) => boolean): boolean {
    const q = QUERY;
    q[0] = ax;
    q[1] = ay;
    q[2] = bx;
    q[3] = by;
    q[4] = grow;
    return this.someAlongIn(q, visit);
  }

  /** `someAlong` of the segment (ax, ay, bx, by) and growth held in `q`, as for `someIn`. */
  someAlongIn(q: Float64Array, visit: (item: T) => boolean): boolean {
    const ax = q[0]!, ay = q[1]!, bx = q[2]!, by = q[3]!, grow = q[4]!;
    const minX = Math.min(ax, bx) - grow, maxX = Math.max(ax, bx) + grow;
    const minY = Math.min(ay, by) - grow, maxY = Math.max(ay, by) + grow;
    const x0 = Math.floor(minX / CELL), x1 = Math.floor(maxX / CELL);
    const y0 = Math.floor(minY / CELL), y1 = Math.floor(maxY / CELL);
    if (!indexed(x0, y0, x1, y1) || (x0 === x1 && y0 === y1)) return this.some(minX, minY, maxX, maxY, visit);
    this.flush();
    const stamp = ++this.stamp;
    for (const entry of this.large) {
      entry.seen = stamp;
      if (visit(entry.item)) return true;
    }
    // Every cell visited below lies within the columns and rows of the grown bounds.
    if (this.apart(x0, y0, x1, y1)) return false;
    // Per column, the rows the segment passes through there; a margin of one unit keeps rounding
    // at a column's border on the safe side. Columns and rows are walked from the segment's
    // start, so a test that stops at its first hit meets the items near the start first.
    const dx = bx - ax;
    const reach = grow + 1;
    const leftwards = bx < ax, upwards = by < ay;
    for (let c = 0; c <= x1 - x0; c++) {
      const i = leftwards ? x1 - c : x0 + c;
      let lowY = minY, highY = maxY;
      if (dx !== 0) {
        let t0 = (i * CELL - reach - ax) / dx, t1 = ((i + 1) * CELL + reach - ax) / dx;
        if (t0 > t1) {
          const swap = t0;
          t0 = t1;
          t1 = swap;
        }
        t0 = Math.max(0, t0);
        t1 = Math.min(1, t1);
        if (t0 > t1) continue;
        const ya = ay + t0 * (by - ay), yb = ay + t1 * (by - ay);
        lowY = Math.min(ya, yb) - reach;
        highY = Math.max(ya, yb) + reach;
      }
      const j0 = Math.max(y0, Math.floor(lowY / CELL)), j1 = Math.min(y1, Math.floor(highY / CELL));
      for (let r = 0; r <= j1 - j0; r++) {
        if (this.visitCell(i, upwards ? j1 - r : j0 + r, stamp, visit)) return true;
      }
    }
    return false;
  }

  /** Whether the cells from column x0, row y0 to column x1, row y1 hold no item. */
  private apart(x0: number, y0: number, x1: number, y1: number): boolean {
    return x1 < this.cellX0 || x0 > this.cellX1 || y1 < this.cellY0 || y0 > this.cellY1;
  }

  private visitCell(i: number, j: number, stamp: number, visit: (item: T) => boolean): boolean {
    const cell = this.cells.get(i * 1_000_003 + j);
    if (!cell) return false;
    for (const entry of cell) {
      if (entry.seen === stamp) continue;
      entry.seen = stamp;
      if (visit(entry.item)) return true;
    }
    return false;
  }
}
