// @vitest-environment node
// Positions mapped through change sets of many changes answer as the change set's own walk does,
// for every position, both associations and every range: inserts, deletions, replacements, two
// inserts at one place, changes that meet, and changes at both ends of the text.
import { ChangeSet, type ChangeSpec } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { changeMap } from "../src/editor/change-map.ts";
import { generator } from "./support/random.ts";

/** `count` random changes over a text of `length`, some of them meeting or sharing a place. */
function randomChanges(seed: number, length: number, count: number): ChangeSet {
  const g = generator(seed);
  const specs: ChangeSpec[] = [];
  let at = 0;
  for (let i = 0; i < count && at <= length; i++) {
    const from = g.chance(0.2) ? at : Math.min(length, at + g.int(0, 6));
    const to = g.chance(0.4) ? from : Math.min(length, from + g.int(1, 5));
    const insert = g.chance(0.3) ? "" : "x".repeat(g.int(1, 4));
    if (from === to && insert === "") continue;
    specs.push({ from, to, insert });
    // Now and then a second insert at the same place, or a change starting where this one ended.
    if (g.chance(0.15)) specs.push({ from: to, insert: "yy" });
    at = to;
  }
  return ChangeSet.of(specs, length);
}

describe("changeMap", () => {
  it.each([
    [1, 200, 60],
    [2, 400, 300],
    [3, 150, 120],
    [4, 1000, 40],
  ])("maps every position through seed %i's changes (text of %i, %i changes) as mapPos does", (seed, length, count) => {
    const changes = randomChanges(seed, length, count);
    const mapping = changeMap(changes);
    expect(mapping).not.toBe(changes);
    for (let pos = 0; pos <= length; pos++) {
      for (const assoc of [-1, 1]) expect([pos, assoc, mapping.mapPos(pos, assoc)]).toEqual([pos, assoc, changes.mapPos(pos, assoc)]);
      expect(mapping.mapPos(pos)).toBe(changes.mapPos(pos));
      for (const span of [0, 1, 3, 9]) {
        const to = Math.min(length, pos + span);
        expect([pos, to, Boolean(mapping.touchesRange(pos, to))]).toEqual([pos, to, Boolean(changes.touchesRange(pos, to))]);
      }
    }
  });

  it("maps through changes at both ends of the text and through an empty change set", () => {
    const length = 80;
    const ends = ChangeSet.of(
      [{ from: 0, insert: "ab" }, ...Array.from({ length: 20 }, (_, i) => ({ from: 2 + i * 3, to: 3 + i * 3, insert: "q" })), { from: 78, to: 80, insert: "zz" }, { from: 80, insert: "!" }],
      length,
    );
    for (const changes of [ends, ChangeSet.empty(length)]) {
      const mapping = changeMap(changes);
      for (let pos = 0; pos <= length; pos++) {
        for (const assoc of [-1, 1]) expect(mapping.mapPos(pos, assoc)).toBe(changes.mapPos(pos, assoc));
        expect(Boolean(mapping.touchesRange(pos))).toBe(Boolean(changes.touchesRange(pos)));
      }
    }
  });
});
