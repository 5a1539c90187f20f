// The junction dots of a view's nets. Each dot is keyed by its place, so a dot that comes or goes
// while a block is dragged leaves the others' elements as they were (by position in the list,
// one dot more shifted every later one onto its neighbour's element). A dot that a drag moves (a
// dot of its net gone, the nearest on its row or column first) keeps the key that dot had, and so
// its element: removing and adding an element in a drawing of thousands costs more than moving it. The dots are drawn in runs,
// so that a drag frame visits only the runs where a dot came, went or changed. A large drawing
// mounts the dots near the screen as it does its wires, not every dot of the view at once.
import { type CSSProperties, memo, type ReactElement, useRef } from "react";
import type { SignalRoute } from "../records/presentation.ts";
import type { Junction } from "./nets.ts";
import { type Area, type ChunkKind, Chunks, type Mounted } from "./drawing-chunks.tsx";

/** A dot's radius for its net's stroke width. */
const radius = (width: number) => Math.max(2.8, 0.8 * width);

const positive = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : undefined);

interface DotProps {
  readonly x: number;
  readonly y: number;
  readonly net: string;
  readonly lit: boolean;
  readonly width: number;
  readonly fill: string;
}

const Dot = memo(function Dot({ x, y, net, lit, width, fill }: DotProps): ReactElement {
  return (
    <circle
      className={lit ? "net-highlight" : undefined}
      data-net-junction={net}
      cx={x}
      cy={y}
      r={radius(width)}
      style={{ "--junction-least": `${0.8 * width}px` } as CSSProperties}
      fill={fill}
    />
  );
});

export interface NetJunctionsProps {
  readonly junctions: readonly Junction[];
  /** The route record of each net's first wire: its dots take its colour and width. */
  readonly routeOfNet: ReadonlyMap<string, SignalRoute | null>;
  readonly highlighted: string | null;
  /** The dots to mount of a large drawing, as its wires and blocks (null or left out: every dot). */
  readonly area?: Mounted | null;
}

/** Whether the dots draw alike: the same list, highlight, and colour and width of each dot's net. */
function sameDots(a: NetJunctionsProps, b: NetJunctionsProps): boolean {
  if (a.junctions !== b.junctions || a.highlighted !== b.highlighted || (a.area ?? null) !== (b.area ?? null)) return false;
  if (a.routeOfNet === b.routeOfNet) return true;
  for (const j of b.junctions) {
    const x = a.routeOfNet.get(j.net), y = b.routeOfNet.get(j.net);
    if (x !== y && (x?.stroke !== y?.stroke || x?.stroke_width !== y?.stroke_width)) return false;
  }
  return true;
}

/** A run of dots: what their colours, widths and highlight read, and each dot's key by its place. */
interface DotRun {
  readonly routeOfNet: ReadonlyMap<string, SignalRoute | null>;
  readonly highlighted: string | null;
  readonly keys: readonly string[];
}

const dotProps = (j: Junction, run: DotRun): DotProps => {
  const route = run.routeOfNet.get(j.net);
  const stroke = route?.stroke;
  return {
    x: j.x, y: j.y, net: j.net, lit: j.net === run.highlighted, width: positive(route?.stroke_width) ?? 1.5,
    fill: typeof stroke === "string" && stroke !== "" ? stroke : j.net.startsWith('["bundle"') ? "#baa5ef" : "#b8c5d7",
  };
};

const sameDot = (a: DotProps, b: DotProps) =>
  a.x === b.x && a.y === b.y && a.net === b.net && a.lit === b.lit && a.width === b.width && a.fill === b.fill;

const DOTS: ChunkKind<Junction, DotRun> = {
  key: (_j, i, run) => run.keys[i]!,
  // The same dot record under the same net record and highlight draws alike, told without making its props.
  same: (a, ia, ca, b, ib, cb) =>
    ca.keys[ia] === cb.keys[ib] &&
    ((a === b && ca.highlighted === cb.highlighted && ca.routeOfNet.get(a.net) === cb.routeOfNet.get(b.net)) || sameDot(dotProps(a, ca), dotProps(b, cb))),
  draw: (j, i, run) => <Dot key={run.keys[i]} {...dotProps(j, run)} />,
  meets: (j, run, area: Area) => {
    const r = radius(positive(run.routeOfNet.get(j.net)?.stroke_width) ?? 1.5);
    return j.x + r >= area.left && j.x - r <= area.right && j.y + r >= area.top && j.y - r <= area.bottom;
  },
};

/**
 * A list's dot keys; `borrowed` holds the keys taken over from a dot that stood elsewhere (never
 * with "#": dots sharing a place are keyed afresh in each list), null when the list is out of place order.
 */
interface Keys {
  readonly keys: readonly string[];
  readonly borrowed: ReadonlySet<string> | null;
}

const NONE_BORROWED: ReadonlySet<string> = new Set();

/**
 * Each dot's key: its place, and its index too where a dot stood there already. With the list
 * drawn before (`last`), a dot alone at its place keeps the key of the dot of its net that stood
 * there, and a dot that came takes over the key of one of its net's that went, so that it keeps
 * its element.
 */
const keysOf = new WeakMap<readonly Junction[], Keys>();
function dotKeys(junctions: readonly Junction[], last: readonly Junction[] | null): Keys {
  let keys = keysOf.get(junctions);
  if (keys) return keys;
  const was = last !== null ? keysOf.get(last) : undefined;
  // A layout lists the dots by place, so a dot at a place taken already follows the dot there.
  const n = junctions.length;
  for (let i = 1; i < n; i++) if (after(junctions[i - 1]!, junctions[i]!) > 0) return keyed(junctions, { keys: dotKeysInAnyOrder(junctions), borrowed: null });
  const made: string[] = new Array<string>(n);
  const fresh: number[] = [];
  let borrowed: Set<string> | null = null;
  if (was !== undefined && was.borrowed !== null && last !== null && last.length > 0) {
    // Both lists in place order: a walk pairs the dots standing alone at the same place.
    const gone = new Map<string, number[]>();
    const came: number[] = [];
    let k = 0;
    for (let i = 0; i < n; i++) {
      const j = junctions[i]!;
      if (shared(junctions, i)) {
        fresh.push(i);
        continue;
      }
      let order = 1;
      while (k < last.length && (order = after(last[k]!, j)) < 0) {
        if (!shared(last, k)) (gone.get(last[k]!.net) ?? gone.set(last[k]!.net, []).get(last[k]!.net)!).push(k);
        k++;
      }
      if (order === 0 && !shared(last, k) && last[k]!.net === j.net) {
        const key = was.keys[k]!;
        made[i] = key;
        if (was.borrowed.has(key)) (borrowed ??= new Set()).add(key);
        k++;
      } else came.push(i);
    }
    for (; k < last.length; k++) if (!shared(last, k)) (gone.get(last[k]!.net) ?? gone.set(last[k]!.net, []).get(last[k]!.net)!).push(k);
    for (const i of came) {
      const j = junctions[i]!;
      const list = gone.get(j.net);
      if (list === undefined || list.length === 0) {
        fresh.push(i);
        continue;
      }
      // The nearest, one on the same row or column first.
      let g = 0, best = Infinity;
      list.forEach((k, at) => {
        const d = Math.abs(last[k]!.x - j.x) + Math.abs(last[k]!.y - j.y) + (last[k]!.x === j.x || last[k]!.y === j.y ? 0 : 1e9);
        if (d < best) {
          best = d;
          g = at;
        }
      });
      const key = was.keys[list![g]!]!;
      list!.splice(g, 1);
      made[i] = key;
      (borrowed ??= new Set()).add(key);
    }
  } else for (let i = 0; i < n; i++) fresh.push(i);
  const taken = borrowed ?? NONE_BORROWED;
  for (const i of fresh) {
    const j = junctions[i]!;
    const key = `${j.x},${j.y}`;
    const p = i > 0 ? junctions[i - 1]! : undefined;
    // A place whose key another dot carries is told apart as a second dot there would be.
    let own = (p !== undefined && p.x === j.x && p.y === j.y) || taken.has(key) ? `${key}#${i}` : key;
    while (taken.has(own)) own += "#";
    made[i] = own;
  }
  return keyed(junctions, { keys: made, borrowed: taken });
}

/** Place order of two dots: negative when `a` comes first, 0 at the same place. */
const after = (a: Junction, b: Junction) => a.x - b.x || a.y - b.y;

/** Whether another dot of the list (in place order) stands at the place of its `i`th. */
const shared = (list: readonly Junction[], i: number) =>
  (i > 0 && after(list[i - 1]!, list[i]!) === 0) || (i + 1 < list.length && after(list[i]!, list[i + 1]!) === 0);

function keyed(junctions: readonly Junction[], keys: Keys): Keys {
  keysOf.set(junctions, keys);
  return keys;
}

function dotKeysInAnyOrder(junctions: readonly Junction[]): string[] {
  const seen = new Set<string>();
  return junctions.map((j, i) => {
    let key = `${j.x},${j.y}`;
    if (seen.has(key)) key += `#${i}`;
    seen.add(key);
    return key;
  });
}

export const NetJunctions = memo(function NetJunctions({ junctions, routeOfNet, highlighted, area = null }: NetJunctionsProps): ReactElement {
  const last = useRef<readonly Junction[] | null>(null);
  const { keys } = dotKeys(junctions, last.current);
  last.current = junctions;
  return (
    <g className="net-junctions" pointerEvents="none">
      <Chunks kind={DOTS} items={junctions} context={{ routeOfNet, highlighted, keys }} area={area} />
    </g>
  );
}, sameDots);
