// What lies under the pointer in a diagram while picking, answered from the drawing's node boxes
// instead of the browser's hit test. A large drawing holds tens of thousands of elements: while
// picking, the drawings take no hit tests at all (the style sheet's rule), so a move neither walks
// them nor changes their hover state and repaints, and this index finds the node under the point.

export interface Box {
  readonly left: number;
  readonly top: number;
  readonly right: number;
  readonly bottom: number;
}

interface Drawing {
  readonly svg: Element;
  readonly box: Box;
  /** Its nodes in drawing order, the topmost last. */
  readonly nodes: readonly { readonly element: Element; readonly box: Box }[];
}

const DRAWINGS = ".diagram-drawing";
const NODES = ".graph-node";

const inside = (b: Box, x: number, y: number) => x >= b.left && x < b.right && y >= b.top && y < b.bottom;

function boxOf(element: Element): Box {
  const r = element.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
}

const sameBox = (a: Box, b: Box) => a.left === b.left && a.top === b.top && a.right === b.right && a.bottom === b.bottom;

export class PickIndex {
  #drawings: Drawing[] | null = null;
  readonly #document: Document;
  // A drawing redrawn while picking is read again at the next move; one moved on the screen
  // (scrolled, resized, pushed by the page) is found so by its own box, read each move.
  readonly #observer: MutationObserver | null;

  constructor(document: Document) {
    this.#document = document;
    const view = document.defaultView;
    this.#observer = view && "MutationObserver" in view ? new view.MutationObserver(() => (this.#drawings = null)) : null;
  }

  /** Reads the drawings now, so that the first move does not wait for it. */
  prepare(): void {
    this.#read();
  }

  dispose(): void {
    this.#observer?.disconnect();
    this.#drawings = null;
  }

  #read(): Drawing[] {
    if (this.#drawings !== null && this.#drawings.every((d) => d.svg.isConnected && sameBox(d.box, boxOf(d.svg)))) return this.#drawings;
    this.#observer?.disconnect();
    const drawings = [...this.#document.querySelectorAll(DRAWINGS)].map((svg) => {
      this.#observer?.observe(svg, { subtree: true, childList: true, attributes: true });
      return { svg, box: boxOf(svg), nodes: [...svg.querySelectorAll(NODES)].map((element) => ({ element, box: boxOf(element) })) };
    });
    this.#drawings = drawings;
    return drawings;
  }

  /**
   * What a pointer event at (x, y) over `target` meets in a drawing: the topmost node whose box
   * holds the point, else the drawing itself; `target` when the hit did not pass through a drawing
   * (it is not an element the drawing lies in, such as an editor over it).
   */
  resolve(target: EventTarget | null, x: number, y: number): EventTarget | null {
    if (target === null || typeof (target as Node).contains !== "function") return target;
    for (const drawing of this.#read()) {
      if (!inside(drawing.box, x, y) || !(target as Node).contains(drawing.svg)) continue;
      for (let i = drawing.nodes.length - 1; i >= 0; i--) if (inside(drawing.nodes[i]!.box, x, y)) return drawing.nodes[i]!.element;
      return drawing.svg;
    }
    return target;
  }
}
