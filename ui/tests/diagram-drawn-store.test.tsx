// Objects drawn through a store: only those whose props changed draw again, in the order given,
// with added, removed and changed objects in one render all drawn as they now are.
import { describe, expect, it } from "vitest";
import { type DrawnStore, StoredList, useDrawnStore } from "../src/diagram/drawn-store.tsx";
import { render, rerender } from "./support/react-root.ts";

interface Item {
  readonly text: string;
  /** Not drawn: a new value alone draws nothing again. */
  readonly stamp: number;
}

const draws: string[] = [];
const draw = (item: Item) => {
  draws.push(item.text);
  return <li>{item.text}</li>;
};
const same = (a: Item, b: Item) => a.text === b.text;
let keysSeen: (readonly string[])[] = [];

function List({ items, stamp }: { items: readonly (readonly [string, string])[]; stamp: number }) {
  const store: DrawnStore<Item> = useDrawnStore<Item>();
  const keys = store.publish(items.map(([k, text]) => [k, { text, stamp }] as const), same);
  keysSeen.push(keys);
  return (
    <ul>
      <StoredList keys={keys} store={store} draw={draw} />
    </ul>
  );
}

const texts = (page: HTMLElement) => [...page.querySelectorAll("li")].map((li) => li.textContent);

describe("objects drawn through a store", () => {
  it("draws again only what changed, and keeps the list while its keys stay", () => {
    const items = [["a", "A"], ["b", "B"], ["c", "C"]] as const;
    draws.length = 0;
    keysSeen = [];
    const page = render(<List items={items} stamp={1} />);
    expect(draws).toEqual(["A", "B", "C"]);
    const first = [...page.querySelectorAll("li")];
    draws.length = 0;
    rerender(<List items={[["a", "A"], ["b", "B2"], ["c", "C"]]} stamp={2} />);
    expect(draws).toEqual(["B2"]);
    expect(texts(page)).toEqual(["A", "B2", "C"]);
    expect([...page.querySelectorAll("li")]).toEqual(first);
    expect(keysSeen[1]).toBe(keysSeen[0]);
  });

  it.each([
    ["one added and one changed", [["a", "A"], ["d", "D"], ["b", "B3"], ["c", "C"]], ["D", "B3"]],
    ["one removed and one changed", [["a", "A1"], ["c", "C"]], ["A1"]],
    ["reordered", [["c", "C"], ["a", "A"], ["b", "B"]], []],
  ] as const)("draws objects %s as they now are", (_, next, drawn) => {
    draws.length = 0;
    const page = render(<List items={[["a", "A"], ["b", "B"], ["c", "C"]]} stamp={1} />);
    draws.length = 0;
    rerender(<List items={next} stamp={2} />);
    expect(draws.sort()).toEqual([...drawn].sort());
    expect(texts(page)).toEqual(next.map(([, t]) => t));
  });
});
