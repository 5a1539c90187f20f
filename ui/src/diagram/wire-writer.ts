// A wire's geometry written into its elements outside React while a preview is drawn. A dragged
// block moves the ends of its wires and reroutes others around it; drawing each of them again
// through React costs more per frame than setting the few attributes that changed. During a
// preview only what is seen follows (the line, with its crossing gaps, and its end marks); the
// invisible hit path and everything else wait until the drawing settles, when every wire's
// elements take the layout's values again.

/** The attributes a wire's geometry sets, in this order: see `SLOTS`. */
export type WireGeometry = readonly (string | number)[];

// Element (by class or tag under the wire's group) and attribute of each value.
const SLOTS = [
  ["line", "d"], ["hit", "d"],
  ["start", "x"], ["start", "y"], ["end", "x"], ["end", "y"],
] as const;
const HIT = 1;

interface XY {
  readonly x: number;
  readonly y: number;
}

/**
 * The values of a drawn wire's geometry: its line (its path broken at its crossing gaps), its
 * hit path (the whole path) and the start and end marks' corners (a signal's start is a circle's centre).
 */
export function wireGeometry(path: string, from: XY, to: XY, bundle: boolean, line: string = path): WireGeometry {
  return [
    line, path,
    bundle ? from.x - 3 : from.x, bundle ? from.y - 3 : from.y,
    to.x - (bundle ? 3 : 2), to.y - (bundle ? 3 : 2),
  ];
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
  return [line, hit, start, start, end, end];
}

/** The attribute of a value; a signal's start mark is a circle, placed by its centre. */
const attributeOf = (element: Element, slot: number): string =>
  (slot === 2 || slot === 3) && element.tagName.toLowerCase() === "circle" ? (slot === 2 ? "cx" : "cy") : SLOTS[slot]![1];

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
    // A new element: what React drew is what the elements hold.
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
   * Shows a wire's geometry in its elements. During a preview its hit path stays where it was.
   */
  show(key: string, geometry: WireGeometry, preview: boolean): void {
    const held = this.#wires.get(key);
    if (held === undefined || held.shown.length !== geometry.length) return;
    for (let i = 0; i < geometry.length; i++) {
      const v = geometry[i]!;
      if (held.shown[i] === v || (preview && i === HIT)) continue;
      write(held, i, v);
    }
    if (apart(held)) this.#apart.add(key);
    else this.#apart.delete(key);
  }
}
