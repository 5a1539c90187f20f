// @vitest-environment node
// The index the transition labels keep clear of across layouts: through adds, removals (enough
// of them that the cells are written again) and queries at every place in the labels' order, it
// visits every living item the query meets and is seen at that place, and no other.
import { expect, it } from "vitest";
import { type IndexEntry, OrderedIndex, removeEntry } from "../src/diagram/label-index.ts";
import { generator } from "./support/random.ts";

type Item = { id: number; x0: number; y0: number; x1: number; y1: number; order: number };

const meets = (a: Item, x0: number, y0: number, x1: number, y1: number) => !(a.x1 < x0 || a.x0 > x1 || a.y1 < y0 || a.y0 > y1);

it("finds what a look at every living item before a place in the order finds", () => {
  const g = generator(29);
  const index = new OrderedIndex<Item>();
  const living = new Map<Item, IndexEntry<Item>>();
  let made = 0, removed = 0;
  for (let round = 0; round < 60; round++) {
    for (let k = 0; k < g.int(0, 14); k++) {
      const x = g.int(-3000, 3000), y = g.int(-3000, 3000);
      // A few reach over many cells, far out or have no numbers: the index keeps them aside.
      const w = k % 7 === 0 ? g.int(9000, 20000) : g.int(1, 400), h = k % 11 === 0 ? 3e9 : g.int(1, 300);
      const item = { id: made++, x0: x, y0: k % 13 === 5 ? Number.NaN : y, x1: x + w, y1: y + h, order: g.chance(0.3) ? -1 : g.int(0, 40) };
      living.set(item, index.add(item, item.x0, item.y0, item.x1, item.y1, item.order));
    }
    // Most rounds take items out, some every one they hold.
    for (const [item, entry] of living) {
      if (round % 9 === 4 || g.chance(0.3)) {
        removeEntry(entry);
        living.delete(item);
        removed++;
      }
    }
    for (let q = 0; q < 10; q++) {
      const x = g.int(-3500, 3500), y = g.int(-3500, 3500), w = q === 9 ? 1e6 : g.int(0, 2500), h = g.int(0, 2500);
      const limit = q % 4 === 0 ? Infinity : g.int(0, 41);
      const seen = new Set<number>();
      index.before(limit).some(x, y, x + w, y + h, (item) => {
        expect(seen.has(item.id), `visited twice ${item.id}`).toBe(false);
        seen.add(item.id);
        return false;
      });
      // Whole cells may bring more of those seen at this place, never one gone or after it.
      for (const id of seen) {
        const item = [...living.keys()].find((i) => i.id === id);
        expect(item, `round ${round}: gone item ${id} visited`).toBeDefined();
        expect(item!.order < limit, `round ${round}: item ${id} after the place visited`).toBe(true);
      }
      for (const item of living.keys()) {
        const far = !(Number.isFinite(item.y0) && item.y1 - item.y0 < 1e6 && item.x1 - item.x0 < 9000);
        if (item.order < limit && (far || meets(item, x, y, x + w, y + h))) expect(seen.has(item.id), `round ${round} item ${item.id}`).toBe(true);
      }
      // A query that stops at its first hit answers so.
      expect(index.before(limit).some(x, y, x + w, y + h, () => true)).toBe(seen.size > 0);
    }
  }
  expect(removed).toBeGreaterThan(150);
});
