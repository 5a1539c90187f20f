// Positions mapped through a transaction of many changes. `ChangeDesc.mapPos` and `touchesRange`
// walk every change from the start of the text, so mapping each of a document's folds and markers
// through a tidy of hundreds of changes costs their product; here each position finds its change
// by bisection, with the same answers.
import type { ChangeDesc } from "@codemirror/state";

/** What the editor asks of a change set per position. */
export interface PositionMapping {
  mapPos(pos: number, assoc?: number): number;
  touchesRange(from: number, to?: number): boolean | "cover";
}

/** Up to this many changed ranges a change set's own walk is as quick. */
const WALKED = 16;

/** The changed ranges of a change set, each as the one walk sees it, in order. */
class ChangedRanges implements PositionMapping {
  readonly #fromA: number[] = [];
  readonly #toA: number[] = [];
  readonly #fromB: number[] = [];
  readonly #toB: number[] = [];

  constructor(changes: ChangeDesc) {
    changes.iterChangedRanges((fromA, toA, fromB, toB) => {
      this.#fromA.push(fromA);
      this.#toA.push(toA);
      this.#fromB.push(fromB);
      this.#toB.push(toB);
    }, true);
  }

  get size(): number {
    return this.#fromA.length;
  }

  /** The first range ending at or after `pos`. */
  #firstEndingFrom(pos: number): number {
    let lo = 0, hi = this.#toA.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (this.#toA[mid]! < pos) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  mapPos(pos: number, assoc = -1): number {
    const fromA = this.#fromA, toA = this.#toA, fromB = this.#fromB, toB = this.#toB;
    for (let i = this.#firstEndingFrom(pos); i < fromA.length; i++) {
      // In the unchanged stretch before this range.
      if (fromA[i]! > pos) return fromB[i]! - (fromA[i]! - pos);
      if (toA[i]! > pos) return pos === fromA[i] || assoc < 0 ? fromB[i]! : toB[i]!;
      // At the end of the range: before an insertion there when asked to stay before it, else
      // after it, where the next range or the unchanged text takes over.
      if (fromA[i] === toA[i] && assoc < 0) return fromB[i]!;
    }
    const last = fromA.length - 1;
    return last < 0 ? pos : toB[last]! + (pos - toA[last]!);
  }

  touchesRange(from: number, to = from): boolean {
    const i = this.#firstEndingFrom(from);
    return i < this.#fromA.length && this.#fromA[i]! <= to;
  }
}

const mapped = new WeakMap<ChangeDesc, PositionMapping>();

/** The mapping of `changes`, made once per change set. */
export function changeMap(changes: ChangeDesc): PositionMapping {
  let mapping = mapped.get(changes);
  if (mapping === undefined) {
    const ranges = new ChangedRanges(changes);
    mapping = ranges.size <= WALKED ? changes : ranges;
    mapped.set(changes, mapping);
  }
  return mapping;
}
