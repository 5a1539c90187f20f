// A wire's geometry written into its elements outside React while a preview is drawn. A dragged
// block moves the ends of its wires and reroutes others around it; drawing each of them again
// through React costs more per frame than setting the few attributes that changed. During a
// preview only what is seen follows (the line, its end marks and its crossing mask's area); the
// invisible hit path and everything else wait until the drawing settles, when every wire's
// elements take the layout's values again.

/** The attributes a wire's geometry sets, in this order: see `SLOTS`. */
export type WireGeometry = readonly (string | number)[];

// Element (by class or tag under the wire's group) and attribute of each value.
const SLOTS = [
  ["line", "d"], ["hit", "d"],
  ["start", "x"], ["start", "y"], ["end", "x"], ["end", "y"],
  ["mask", "x"], ["mask", "y"], ["mask", "width"], ["mask", "height"],
  ["area", "x"], ["area", "y"], ["area", "width"], ["area", "height"],
] as const;
const HIT = 1;
/** Values the mask takes; a wire without a mask has none. */
const MASKED = 6;

interface XY {
  readonly x: number;
  readonly y: number;
}

/** Where a mask stands: left, top, width, height. */
export type Area = readonly [number, number, number, number];

/**
 * The values of a drawn wire's geometry: its path (line and hit path), the start and end marks'
 * corners (a signal's start is a circle's centre) and, when it has one, its mask's area.
 */
export function wireGeometry(path: string, from: XY, to: XY, bundle: boolean, area: Area | null): WireGeometry {
  const out: (string | number)[] = [
    path, path,
    bundle ? from.x - 3 : from.x, bundle ? from.y - 3 : from.y,
    to.x - (bundle ? 3 : 2), to.y - (bundle ? 3 : 2),
  ];
  if (area) out.push(...area, ...area);
  return out;
}

interface Held {
  readonly root: Element;
  /** Found when first written: most drawn wires are never written here. */
  elements: readonly Element[] | null | undefined;
  /** What React last drew, and what the elements hold now. */
  react: WireGeometry;
  readonly shown: (string | number)[];
}

/** The elements of each value under a wire's group, or null when it draws no line. */
function elementsOf(root: Element): Element[] | null {
  const line = root.querySelector(":scope > .signal-line");
  const hit = root.querySelector(":scope > .signal-hit");
  const start = root.querySelector(":scope > .signal-start");
  const end = root.querySelector(":scope > .signal-end");
  if (!line || !hit || !start || !end) return null;
  const out = [line, hit, start, start, end, end];
  const mask = root.querySelector(":scope > mask");
  const area = mask?.querySelector(":scope > rect");
  if (mask && area) out.push(mask, mask, mask, mask, area, area, area, area);
  return out;
}

/** The attribute of a value; a signal's start mark is a circle, placed by its centre. */
const attributeOf = (element: Element, slot: number): string =>
  (slot === 2 || slot === 3) && element.tagName.toLowerCase() === "circle" ? (slot === 2 ? "cx" : "cy") : SLOTS[slot]![1];

/** `next` with its mask's area grown to hold the one shown. */
function grown(shown: readonly (string | number)[], next: WireGeometry): WireGeometry {
  const [l, t, w, h] = shown.slice(MASKED, MASKED + 4) as number[];
  const [x, y, width, height] = next.slice(MASKED, MASKED + 4) as number[];
  if (x! >= l! && y! >= t! && x! + width! <= l! + w! && y! + height! <= t! + h!) return [...next.slice(0, MASKED), l!, t!, w!, h!, l!, t!, w!, h!];
  const left = Math.min(l!, x!), top = Math.min(t!, y!);
  const right = Math.max(l! + w!, x! + width!), bottom = Math.max(t! + h!, y! + height!);
  const area = [left, top, right - left, bottom - top];
  return [...next.slice(0, MASKED), ...area, ...area];
}

function write(held: Held, slot: number, value: string | number): void {
  if (held.elements === undefined) {
    const found = elementsOf(held.root);
    held.elements = found !== null && found.length === held.react.length ? found : null;
  }
  const element = held.elements?.[slot];
  if (element) element.setAttribute(attributeOf(element, slot), String(value));
  held.shown[slot] = value;
}

const apart = (held: Held): boolean => {
  for (let i = 0; i < held.shown.length; i++) if (held.shown[i] !== held.react[i]) return true;
  return false;
};

/**
 * The wires' geometry, written into their elements outside React. Each drawn wire tells the
 * writer what React drew into it after each of its renders; after every commit the canvas hands
 * it every wire's geometry of the shown layout.
 */
export class WireWriter {
  readonly #wires = new Map<string, Held>();
  /** Wires whose elements hold other values than React last drew into them. */
  readonly #apart = new Set<string>();

  /** After React drew a wire: its elements are made to hold `geometry`, though React wrote only what changed in its own props. */
  drawn(key: string, root: Element, geometry: WireGeometry): void {
    const held = this.#wires.get(key);
    this.#apart.delete(key);
    // A new element, or a mask come or gone: what React drew is what the elements hold.
    if (held === undefined || held.root !== root || held.react.length !== geometry.length) {
      this.#wires.set(key, { root, elements: undefined, react: geometry, shown: [...geometry] });
      return;
    }
    for (let i = 0; i < geometry.length; i++) {
      // React wrote the values its props changed; one they kept still holds what was written here.
      if (geometry[i] !== held.react[i]) held.shown[i] = geometry[i]!;
      else if (held.shown[i] !== geometry[i]) write(held, i, geometry[i]!);
    }
    held.react = geometry;
  }

  forget(key: string, root: Element): void {
    if (this.#wires.get(key)?.root !== root) return;
    this.#wires.delete(key);
    this.#apart.delete(key);
  }

  /** Whether some wire's elements hold other values than React last drew into them. */
  get unsettled(): boolean {
    return this.#apart.size > 0;
  }

  /**
   * Shows a wire's geometry in its elements. During a preview its hit path stays where it was,
   * and its mask only grows: a mask larger than its line draws the same, and one that holds
   * still is not drawn again.
   */
  show(key: string, geometry: WireGeometry, preview: boolean): void {
    const held = this.#wires.get(key);
    if (held === undefined || held.shown.length !== geometry.length) return;
    const values = preview && geometry.length > MASKED ? grown(held.shown, geometry) : geometry;
    for (let i = 0; i < values.length; i++) {
      const v = values[i]!;
      if (held.shown[i] === v || (preview && i === HIT)) continue;
      write(held, i, v);
    }
    if (apart(held)) this.#apart.add(key);
    else this.#apart.delete(key);
  }
}
