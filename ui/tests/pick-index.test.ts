// What picking meets in a diagram, from its node boxes: the topmost node under the point, the
// drawing between nodes, what lies over the drawing as itself, and a drawing read again once it
// changed or moved.
import { afterEach, describe, expect, it } from "vitest";
import { PickIndex } from "../src/shared/pick-index.ts";

function placeAt(element: Element, x: number, y: number, width: number, height: number) {
  element.getBoundingClientRect = () =>
    ({ left: x, top: y, width, height, right: x + width, bottom: y + height, x, y }) as DOMRect;
}

function page() {
  document.body.innerHTML = `
    <section id="view"><div id="viewport">
      <svg class="diagram-drawing" id="drawing"><g class="graph-node" id="a"></g><g class="graph-node" id="b"></g></svg>
      <div id="editor"></div>
    </div></section><header id="header"></header>`;
  const get = (id: string) => document.getElementById(id)!;
  placeAt(get("drawing"), 100, 100, 400, 300);
  placeAt(get("a"), 120, 120, 100, 60);
  placeAt(get("b"), 200, 150, 100, 60);
  return get;
}

let index: PickIndex | null = null;
afterEach(() => {
  index?.dispose();
  document.body.innerHTML = "";
});

describe("picking in a diagram from its boxes", () => {
  it.each([
    ["a node", "viewport", 130, 130, "a"],
    ["the topmost of two nodes", "viewport", 210, 160, "b"],
    ["the drawing between nodes", "view", 450, 350, "drawing"],
    ["an editor over the drawing", "editor", 130, 130, "editor"],
    ["the page beside the drawing", "header", 40, 40, "header"],
    ["a point outside the drawing over its container", "viewport", 40, 40, "viewport"],
  ])("finds %s", (_, target, x, y, found) => {
    const get = page();
    index = new PickIndex(document);
    expect((index.resolve(get(target), x, y) as Element).id).toBe(found);
  });

  it("reads a drawing again after it changed or moved", async () => {
    const get = page();
    index = new PickIndex(document);
    expect((index.resolve(get("viewport"), 350, 300) as Element).id).toBe("drawing");
    const added = document.createElementNS("http://www.w3.org/2000/svg", "g");
    added.setAttribute("class", "graph-node");
    added.id = "c";
    placeAt(added, 340, 290, 40, 40);
    get("drawing").append(added);
    await new Promise((done) => setTimeout(done, 0));
    expect((index.resolve(get("viewport"), 350, 300) as Element).id).toBe("c");
    // Scrolled by 100: the boxes are read again.
    placeAt(get("drawing"), 100, 0, 400, 300);
    placeAt(added, 340, 190, 40, 40);
    expect((index.resolve(get("viewport"), 350, 200) as Element).id).toBe("c");
  });
});
