// Long lists of the drawing (wires, nodes) drawn in runs of items, each run a memoised component:
// a drag frame that changes a few items re-renders only the runs holding them, and React never
// visits the elements of the others. A run draws its items as a fragment, so the elements, their
// order and their content are those of the plain list.
import { Fragment, memo, type ReactElement } from "react";
import type { Bounds } from "./viewport.ts";

/** How a list is drawn and compared, item by item (module-level functions: stable across renders). */
export interface ChunkKind<T, C> {
  /** The item's key, unique in its list. */
  readonly key: (item: T, index: number, context: C) => string;
  /** Whether the item draws alike at two places of two renders (the item's own memo test). */
  readonly same: (a: T, ia: number, ca: C, b: T, ib: number, cb: C) => boolean;
  /** The item's keyed element. */
  readonly draw: (item: T, index: number, context: C) => ReactElement | null;
  /** Whether the item may show inside a world area (kinds without it draw every item). */
  readonly meets?: (item: T, context: C, area: Area) => boolean;
}

/** A world area: left, top, right, bottom. */
export type Area = Bounds;

/**
 * What a large drawing mounts: the items that meet one of `areas`, and of each list the first
 * `swept` share of its items, which idle time mounts slice by slice until the share is 1.
 */
export interface Mounted {
  readonly areas: readonly Area[];
  readonly swept: number;
}

interface ChunkProps<T, C> {
  readonly kind: ChunkKind<T, C>;
  readonly items: readonly T[];
  /** Where the run starts in its list, and the number of its items. */
  readonly start: number;
  readonly end: number;
  readonly context: C;
  /** Only the items this mounts are drawn; null draws them all. */
  readonly area: Mounted | null;
}

/** The items of a list of `length` that a sweep of `swept` has mounted: its first ones. */
const sweptIn = (swept: number, length: number) => Math.ceil(swept * length);

const drawn = <T, C>(kind: ChunkKind<T, C>, items: readonly T[], i: number, context: C, area: Mounted | null) =>
  area === null || kind.meets === undefined || i < sweptIn(area.swept, items.length) || area.areas.some((a) => kind.meets!(items[i]!, context, a));

function ChunkDrawing<T, C>({ kind, items, start, end, context, area }: ChunkProps<T, C>): ReactElement {
  const out: (ReactElement | null)[] = [];
  for (let i = start; i < end; i++) if (drawn(kind, items, i, context, area)) out.push(kind.draw(items[i]!, i, context));
  return <>{out}</>;
}

function sameChunk<T, C>(a: ChunkProps<T, C>, b: ChunkProps<T, C>): boolean {
  if (a.kind !== b.kind || a.end - a.start !== b.end - b.start) return false;
  const sameArea = a.area === b.area;
  if (sameArea && a.items === b.items && a.start === b.start && a.context === b.context) return true;
  const shift = b.start - a.start;
  for (let i = b.start; i < b.end; i++) {
    const x = a.items[i - shift]!, y = b.items[i]!;
    const shown = drawn(b.kind, b.items, i, b.context, b.area);
    // A new area draws again only the runs where an item comes into it or leaves it.
    if (shown !== drawn(a.kind, a.items, i - shift, a.context, a.area)) return false;
    if (shown && !b.kind.same(x, i - shift, a.context, y, i, b.context)) return false;
  }
  return true;
}

const Chunk = memo(ChunkDrawing, sameChunk) as typeof ChunkDrawing;

/** About one item in this many ends a run. */
const RUN = 16;

/** A key's hash (FNV-1a): where runs end depends on the items' own keys, not on their count. */
function hash(text: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193);
  return h >>> 0;
}

const runEnds = new Map<string, boolean>();

/** Whether a run ends after the item of this key (kept per key: a drag frame asks again each time). */
function endsRun(key: string): boolean {
  let found = runEnds.get(key);
  if (found === undefined) {
    if (runEnds.size >= 200_000) runEnds.clear();
    runEnds.set(key, (found = hash(key) % RUN === 0));
  }
  return found;
}

/**
 * Runs end after items whose key hashes so: an item added or removed moves no other run's
 * bounds, so the rest keep their elements. A run is keyed by the item that ends it (the last
 * run by its place), so that an item coming or going inside it keeps the run.
 */
export function Chunks<T, C>({ kind, items, context, area = null }: { kind: ChunkKind<T, C>; items: readonly T[]; context: C; area?: Mounted | null }): ReactElement {
  const runs: ReactElement[] = [];
  let start = 0;
  for (let i = 0; i < items.length; i++) {
    const key = kind.key(items[i]!, i, context);
    const ends = endsRun(key);
    if (i + 1 < items.length && !ends) continue;
    runs.push(<Chunk key={ends ? key : "\u0000last"} kind={kind} items={items} start={start} end={i + 1} context={context} area={area} />);
    start = i + 1;
  }
  return <Fragment>{runs}</Fragment>;
}
