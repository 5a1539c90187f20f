// The diagram toolbar: its collapse and label widths, the scale text, the pop-up's place, the authoring
// host that the canvas's tools mount into, zoom and fit through its buttons and the F key, and the
// collapsed pop-up's focus rules.
import { act, type ReactNode, useState } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { DiagramViewport } from "../src/diagram/DiagramViewport.tsx";
import { ToolbarSlot } from "../src/diagram/DiagramToolbar.tsx";
import { useReportEditorOpen } from "../src/diagram/editor-open.ts";
import { popupPosition, scaleText, toolbarMode } from "../src/diagram/toolbar.ts";
import type { Box } from "../src/diagram/viewport.ts";
import { sizeElements } from "./support/element-size.ts";
import { ScaledDrawing } from "./support/scaled-drawing.tsx";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("toolbar arithmetic", () => {
  it.each([
    // width, extra buttons, labels preferred, collapsed, labels shown
    [273, 2, true, true, false],
    [274, 2, true, false, false],
    [589, 2, true, false, false],
    [590, 2, true, false, true],
    [590, 2, false, false, false],
    [209, 0, true, true, false],
    [390, 0, true, false, true],
    [Number.NaN, 1, true, true, false],
  ])("at %d pixels with %d extra buttons (labels %s)", (width, extra, preferred, collapsed, labels) => {
    expect(toolbarMode(width, extra, preferred)).toEqual({ collapsed, labels });
  });

  it("reads the scale as a rounded percentage and places the pop-up above the toolbar inside the window", () => {
    expect([0.005, 0.01, 0.2451, 1, 3].map(scaleText)).toEqual(["<1%", "1%", "25%", "100%", "300%"]);
    expect(popupPosition({ right: 300, top: 500 }, { width: 200, height: 100 }, 1000)).toEqual({ left: 100, top: 394 });
    // Kept 4 pixels inside the window on every side.
    expect(popupPosition({ right: 1000, top: 50 }, { width: 200, height: 100 }, 900)).toEqual({ left: 696, top: 4 });
    expect(popupPosition({ right: 100, top: 500 }, { width: 200, height: 100 }, 1000)).toEqual({ left: 4, top: 394 });
  });
});

let restore = () => {};
afterEach(() => restore());

const EXTRA = (
  <button type="button" data-action="extra">
    Extra
  </button>
);

/** Shows a viewport whose elements all measure `size` pixels, with `tools` (one extra tool) in the toolbar's host. */
async function show(size: number, tools: ReactNode = EXTRA, outside = 0) {
  const unsize = sizeElements(size, size);
  let report: (extents: readonly Box[]) => void = () => {};
  const react = createRoot(document.body.appendChild(document.createElement("div")));
  await act(async () =>
    react.render(
      <DiagramViewport scope="a.sv:view">
        {(world, onExtents, onExtraCount) => {
          report = onExtents;
          if (outside > 0) queueMicrotask(() => onExtraCount(outside));
          return (
            <>
              <ToolbarSlot>{tools}</ToolbarSlot>
              <ScaledDrawing world={world} />
            </>
          );
        }}
      </DiagramViewport>,
    ),
  );
  restore = () => {
    act(() => react.unmount());
    unsize();
  };
  return (extents: readonly Box[]) => act(async () => report(extents));
}

const scale = () => Number(document.querySelector<HTMLElement>(".schematic-viewport")!.dataset.scale);
const action = (name: string) => document.querySelector<HTMLButtonElement>(`button[data-action="${name}"]`)!;
const click = (name: string) => act(async () => action(name).click());

describe("the diagram toolbar", () => {
  it("holds the canvas's tools in its authoring host, zooms by steps and fits everything by button and F", async () => {
    const report = await show(600);
    const bar = document.querySelector(".diagram-view-actions")!;
    expect(bar.getAttribute("role")).toBe("toolbar");
    expect([...bar.querySelectorAll("button")].map((b) => b.dataset.action)).toEqual(["select", "pan", "extra", "out", "fit", "in"]);
    expect(action("extra").parentElement!.className).toBe("diagram-authoring-actions");
    expect(bar.querySelector(".diagram-scale")!.textContent).toBe("100%");

    await click("in");
    expect(scale()).toBeCloseTo(1.2, 9);
    await click("pan");
    expect(document.querySelector(".schematic-viewport")!.classList.contains("pan-tool")).toBe(true);
    expect(action("pan").getAttribute("aria-pressed")).toBe("true");

    // A fit below 25 % lowers the minimum to the fit scale, where zooming out then stops.
    await report([{ x: 0, y: 0, width: 4000, height: 1000 }]);
    await click("fit");
    expect(scale()).toBeCloseTo(600 / 4080, 9);
    expect(action("out").disabled).toBe(true);
    expect(bar.querySelector(".diagram-scale")!.textContent).toBe("15%");
    await click("in");
    await act(async () => void document.querySelector(".schematic-viewport")!.dispatchEvent(new KeyboardEvent("keydown", { key: "f", bubbles: true })));
    expect(scale()).toBeCloseTo(600 / 4080, 9);
  });

  it("collapses into a navigation pop-up that takes the focus and gives it back on Escape", async () => {
    await show(200);
    const bar = document.querySelector(".diagram-view-actions")!;
    expect(bar.classList.contains("collapsed")).toBe(true);
    const toggle = bar.querySelector<HTMLButtonElement>(".diagram-navigation-toggle")!;
    expect(toggle.getAttribute("aria-expanded")).toBe("false");
    await act(async () => toggle.click());
    const popup = document.querySelector<HTMLElement>(".diagram-navigation-popup")!;
    expect(popup.getAttribute("role")).toBe("dialog");
    // The pop-up holds the same actions, the canvas's own included, and focuses the last one used.
    expect(popup.querySelector('[data-action="extra"]')).not.toBeNull();
    expect(document.activeElement).toBe(popup.querySelector('[data-action="fit"]'));
    expect(popup.querySelector(".tool-label")).toBeNull();
    await act(async () => void popup.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(document.querySelector(".diagram-navigation-popup")).toBeNull();
    expect(document.activeElement).toBe(toggle);
  });

  it("closes the pop-up when the canvas inside opens one of its editors", async () => {
    let openEditor = () => {};
    function Canvas() {
      const [open, setOpen] = useState(false);
      openEditor = () => setOpen(true);
      useReportEditorOpen(open);
      return null;
    }
    await show(200, <>{EXTRA}<Canvas /></>);
    await act(async () => document.querySelector<HTMLButtonElement>(".diagram-navigation-toggle")!.click());
    expect(document.querySelector(".diagram-navigation-popup")).not.toBeNull();
    await act(async () => openEditor());
    expect(document.querySelector(".diagram-navigation-popup")).toBeNull();
  });

  it("counts each button of a group in its host towards the width it needs", async () => {
    // 260 pixels hold the toolbar with one extra button, not with two.
    await show(260);
    expect(document.querySelector(".diagram-view-actions")!.classList.contains("collapsed")).toBe(false);
    restore();
    await show(
      260,
      <span role="group" aria-label="Add to the state machine">
        <button type="button">State</button>
        <button type="button">Interrupt</button>
      </span>,
    );
    expect(document.querySelector(".diagram-view-actions")!.classList.contains("collapsed")).toBe(true);
    // A button the canvas shows outside the host counts too.
    restore();
    await show(260, EXTRA, 1);
    expect(document.querySelector(".diagram-view-actions")!.classList.contains("collapsed")).toBe(true);
  });
});
