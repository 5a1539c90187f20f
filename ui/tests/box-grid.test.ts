// @vitest-environment node
// The place index of the state-machine layout: items added between queries are found by the next
// query as a look at every item finds them, by rectangle and along a segment, the first hit being
// the first added of those in the way.
import { describe, expect, it } from "vitest";
import { BoxGrid } from "../src/diagram/box-grid.ts";
import { generator } from "./support/random.ts";

type Item = { id: number; x0: number; y0: number; x1: number; y1: number };

const meets = (a: Item, x0: number, y0: number, x1: number, y1: number) => !(a.x1 < x0 || a.x0 > x1 || a.y1 < y0 || a.y0 > y1);

describe("the place index", () => {
  it("finds what a look at every item finds, whenever the items were added", () => {
    const g = generator(17);
    const grid = new BoxGrid<Item>();
    const all: Item[] = [];
    for (let round = 0; round < 40; round++) {
      // Some rounds add items and query none, others query right after adding: both kinds of item
      // must be in the cells by the next query.
      for (let k = 0; k < g.int(0, 12); k++) {
        const x = g.int(-3000, 3000), y = g.int(-3000, 3000);
        // A few reach over many cells or far out, where the index keeps them aside.
        const w = k % 7 === 0 ? g.int(9000, 20000) : g.int(1, 400), h = k % 11 === 0 ? 3e9 : g.int(1, 300);
        const item = { id: all.length, x0: x, y0: y, x1: x + w, y1: y + h };
        all.push(item);
        grid.add(item, item.x0, item.y0, item.x1, item.y1);
      }
      if (round % 3 === 1) continue;
      const x = g.int(-3500, 3500), y = g.int(-3500, 3500), w = g.int(0, 900), h = g.int(0, 900);
      // The index may visit more than the query reaches (whole cells), never less.
      const seen = new Set<number>();
      if (round % 3 === 0) {
        grid.some(x, y, x + w, y + h, (item) => (seen.add(item.id), false));
        for (const item of all) if (meets(item, x, y, x + w, y + h)) expect(seen.has(item.id), `round ${round} item ${item.id}`).toBe(true);
      } else {
        grid.someAlong(x, y, x + w, y - h, 4, (item) => (seen.add(item.id), false));
        for (const item of all) if (crossesNear(item, x, y, x + w, y - h, 4)) expect(seen.has(item.id), `round ${round} item ${item.id}`).toBe(true);
      }
    }
    expect(all.length).toBeGreaterThan(100);
  });

  it("meets the items of one cell in the order they were added, those added since the last query included", () => {
    const grid = new BoxGrid<string>();
    grid.add("first", 10, 10, 20, 20);
    expect(grid.some(0, 0, 30, 30, () => false)).toBe(false);
    grid.add("second", 12, 12, 18, 18);
    grid.add("third", 14, 14, 16, 16);
    const order: string[] = [];
    grid.some(0, 0, 30, 30, (item) => (order.push(item), false));
    expect(order).toEqual(["first", "second", "third"]);
    // A query that stops at its first hit stops at the first added.
    let hit: string | null = null;
    expect(grid.some(13, 13, 17, 17, (item) => ((hit = item), true))).toBe(true);
    expect(hit).toBe("first");
  });
});

/** Whether the segment comes within `grow` of the item's rectangle (tested on a fine sampling). */
function crossesNear(item: Item, ax: number, ay: number, bx: number, by: number, grow: number): boolean {
  for (let i = 0; i <= 400; i++) {
    const t = i / 400, px = ax + t * (bx - ax), py = ay + t * (by - ay);
    if (px >= item.x0 - grow && px <= item.x1 + grow && py >= item.y0 - grow && py <= item.y1 + grow) return true;
  }
  return false;
}
