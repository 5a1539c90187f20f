// The world bounds hold still while a block is dragged: the canvas reports the drag's extents to the
// viewport only once the drag has ended.
import { act } from "react";
import { beforeAll, describe, expect, it } from "vitest";
import { DiagramCanvas } from "../src/diagram/DiagramCanvas.tsx";
import { EngineClient } from "../src/engine/client.ts";
import type { Graphic, Snapshot } from "../src/records/snapshot.ts";
import { derived, structureViews } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";
import { LINK_CORE } from "./support/link-core.ts";
import { mount } from "./support/mounted.ts";

let snapshot: Snapshot;
let view: Graphic;
beforeAll(async () => {
  const client = await EngineClient.create(fetchEngine);
  snapshot = derived(client, "link.sv", "sv", LINK_CORE);
  view = structureViews(snapshot).find((v) => v.title === "link_top")!;
});

const fire = (target: Element, type: string, x: number, y: number) =>
  act(() => void target.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, button: 0, pointerId: 1, clientX: x, clientY: y })));

describe("extents during a drag", () => {
  it("are reported when the drag ends, not while it runs", () => {
    const reported: { x: number; y: number; width: number; height: number }[][] = [];
    const page = mount(
      <DiagramCanvas graphic={view} graphics={snapshot.views} onPresentation={() => true} onExtents={(extents) => void reported.push([...extents])} />,
    );
    const block = page.querySelector<SVGGElement>('.graph-node.kind-instance[aria-label="Go to u_first in source"]')!;
    const x = Number(block.getAttribute("data-world-x"));
    const y = Number(block.getAttribute("data-world-y"));
    const before = reported.length;
    expect(before).toBeGreaterThan(0);
    fire(block, "pointerdown", x, y);
    fire(block, "pointermove", x + 400, y + 400);
    fire(block, "pointermove", x + 800, y + 800);
    // The preview moved the block far out, yet the viewport heard nothing of it.
    expect(Number(page.querySelector('.graph-node.kind-instance[aria-label="Go to u_first in source"]')!.getAttribute("data-world-x"))).not.toBe(x);
    expect(reported.length).toBe(before);
    fire(block, "pointerup", x + 800, y + 800);
    expect(reported.length).toBeGreaterThan(before);
  });
});
