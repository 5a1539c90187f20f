// The editing surface: its layouts' classes and style variables, the splitter's keys, the layout
// buttons, the flags handed to the diagram side, and the inert diagram column that a focused pop-up of
// the hidden pane keeps live.
import { act, useState } from "react";
import { createPortal } from "react-dom";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { EditingSurface, WorkspaceControls } from "../src/workspace/EditingSurface.tsx";
import { layoutFlags, splitterKey, surfaceLook, toggleDiagramOnly, togglePane } from "../src/workspace/surface.ts";
import { normalizeWorkspace, type WorkspacePreferences } from "../src/shared/preferences.ts";
import { placeReadout, roomForReadout } from "../src/diagram/readout.ts";
import { focusSourceInBackground, useBackgroundEpoch } from "../src/diagram/column.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const layout = (paneVisible: boolean, diagramOnly: boolean, split = 0.6) => normalizeWorkspace({ paneVisible, diagramOnly, split });

describe("surface layouts", () => {
  it.each([
    // pane, diagram only, navigating, classes, split, inset at 1000 px
    [true, false, false, "editing-surface workspace-surface pane-open", "60%", "600px"],
    [false, false, false, "editing-surface workspace-surface pane-background", "100%", "0px"],
    [false, false, true, "editing-surface workspace-surface pane-background navigate-graph", "100%", "0px"],
    [false, true, false, "editing-surface workspace-surface diagram-only navigate-graph", "0%", "0px"],
    // A record with both set is diagram-only: no strip under a hidden source column.
    [true, true, false, "editing-surface workspace-surface diagram-only navigate-graph", "0%", "0px"],
  ])("pane %s, diagram only %s, navigating %s", (pane, only, navigating, classes, split, inset) => {
    const look = surfaceLook(layout(pane, only), 1000, navigating, false);
    expect(look.className).toBe(classes);
    expect(look.style["--workspace-split"]).toBe(split);
    expect(look.style["--diagram-inset"]).toBe(inset);
    expect(look.style["--background-mask"]).toMatch(/^linear-gradient\(90deg, rgba\(0,0,0,0\.02\) 0%/);
  });

  it("moves the splitter by keys, End hiding the pane and the arrows crossing 88 % hiding it too", () => {
    const at = (split: number, key: string, shift = false) => splitterKey(layout(true, false, split), key, shift);
    expect(at(0.6, "ArrowLeft")?.split).toBeCloseTo(0.59);
    expect(at(0.6, "ArrowRight", true)?.split).toBeCloseTo(0.65);
    expect(at(0.6, "Home")).toMatchObject({ split: 0.2, paneVisible: true });
    expect(at(0.6, "End")).toMatchObject({ split: 0.6, paneVisible: false });
    expect(at(0.87, "ArrowRight")?.paneVisible).toBe(false);
    expect(at(0.2, "ArrowLeft")).toMatchObject({ split: 0.2, paneVisible: true });
    expect(at(0.6, "a")).toBeNull();
  });

  it("flips the layout buttons and tells the diagram side where it stands", () => {
    // Leaving diagram-only shows the pane; entering it hides the pane.
    expect(toggleDiagramOnly(layout(false, true))).toMatchObject({ diagramOnly: false, paneVisible: true });
    expect(toggleDiagramOnly(layout(true, false))).toMatchObject({ diagramOnly: true, paneVisible: false });
    expect(togglePane(layout(true, false)).paneVisible).toBe(false);
    expect(layoutFlags(layout(true, false), false)).toEqual({ background: false, canvasInteractive: true, followSource: false, navigatingDiagram: false });
    expect(layoutFlags(layout(false, false), false)).toEqual({ background: true, canvasInteractive: false, followSource: true, navigatingDiagram: false });
    expect(layoutFlags(layout(false, false), true)).toEqual({ background: true, canvasInteractive: true, followSource: false, navigatingDiagram: true });
    expect(layoutFlags(layout(false, true), false)).toEqual({ background: false, canvasInteractive: true, followSource: false, navigatingDiagram: false });
  });
});

let cleanup = () => {};
afterEach(() => cleanup());

function mount(start: WorkspacePreferences) {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  let current = start;
  function Harness() {
    const [shown, setShown] = useState(start);
    current = shown;
    const onLayout = (next: WorkspacePreferences) => {
      current = next;
      setShown(next);
    };
    return (
      <>
        <WorkspaceControls layout={shown} onLayout={onLayout} diagramAvailable />
        <EditingSurface
          layout={shown}
          onLayout={onLayout}
          navigatingDiagram={false}
          source={<textarea aria-label="Source" />}
          diagram={
            <div>
              <button type="button">Fit</button>
              {createPortal(
                <div role="dialog" aria-label="Appearance">
                  <input aria-label="Fill" />
                </div>,
                document.body,
              )}
            </div>
          }
        />
      </>
    );
  }
  act(() => root.render(<Harness />));
  cleanup = () => {
    act(() => root.unmount());
    host.remove();
  };
  return { host, layout: () => current };
}

describe("the editing surface", () => {
  it("keeps the blended diagram inert until a pop-up of it holds the focus, and the source takes it back", () => {
    const { host } = mount(layout(false, false));
    const column = host.querySelector<HTMLElement>("#hdl-diagram-pane")!;
    const surface = host.querySelector(".editing-surface")!;
    expect(column.inert).toBe(true);
    expect(column.getAttribute("aria-hidden")).toBe("true");
    expect(host.querySelector("[role='separator']")).toBeNull();
    // Pop-ups of the diagram stand outside the column's own elements (they are portalled).
    act(() => document.querySelector<HTMLInputElement>("[aria-label='Fill']")!.focus());
    expect(surface.classList.contains("has-graph-popup")).toBe(true);
    expect(column.inert).toBe(false);
    act(() => host.querySelector<HTMLTextAreaElement>("[aria-label='Source']")!.focus());
    expect(surface.classList.contains("has-graph-popup")).toBe(false);
    expect(column.inert).toBe(true);
  });

  it("hides the pane with End on the splitter and hands the focus to the pane toggle", () => {
    const { host, layout: now } = mount(layout(true, false, 0.52));
    const splitter = host.querySelector<HTMLElement>("[role='separator']")!;
    expect(splitter.getAttribute("aria-label")).toBe("Source and diagram splitter");
    expect(splitter.getAttribute("aria-valuenow")).toBe("52");
    expect(splitter.style.left).toBe("52%");
    act(() => splitter.dispatchEvent(new KeyboardEvent("keydown", { key: "End", bubbles: true })));
    expect(now().paneVisible).toBe(false);
    const toggle = host.querySelector<HTMLButtonElement>(".diagram-pane-toggle")!;
    expect(toggle.textContent).toBe("Show separate diagram pane");
    expect(document.activeElement).toBe(toggle);
    act(() => toggle.click());
    expect(now().paneVisible).toBe(true);
    act(() => host.querySelector<HTMLButtonElement>(".diagram-only-toggle")!.click());
    expect(host.querySelector(".editing-surface")!.getAttribute("data-diagram-only")).toBe("true");
    expect(host.querySelector(".diagram-pane-toggle")).toBeNull();
    expect(host.querySelector(".diagram-only-toggle")!.textContent).toBe("Show source and diagram");
  });
});

describe("the readout's place", () => {
  const area = { left: 100, top: 0, width: 600, height: 400 };
  it.each([
    // point, size, place
    [{ x: 200, y: 100 }, { width: 120, height: 40 }, { left: 214, top: 114 }],
    // No room to the right or below: flipped to the left and above.
    [{ x: 650, y: 380 }, { width: 120, height: 40 }, { left: 516, top: 326 }],
    // Too large for either side: clamped into the area inset by 8.
    [{ x: 400, y: 200 }, { width: 1000, height: 1000 }, { left: 108, top: 8 }],
  ])("at %o", (point, size, place) => {
    const placed = placeReadout(point, size, area);
    expect({ left: placed.left, top: placed.top }).toEqual(place);
    expect(placed.maxWidth).toBe(360);
    expect(placed.maxHeight).toBe(320);
  });

  it("never exceeds 360 by 320 nor the area less 16, and needs 80 by 48", () => {
    expect(placeReadout({ x: 0, y: 0 }, { width: 10, height: 10 }, { left: 0, top: 0, width: 200, height: 100 })).toMatchObject({ maxWidth: 184, maxHeight: 84 });
    expect(roomForReadout({ left: 0, top: 0, width: 80, height: 48 })).toBe(true);
    expect(roomForReadout({ left: 0, top: 0, width: 79, height: 48 })).toBe(false);
  });
});

describe("background mode", () => {
  it("counts each entry into the background, so the canvas keyed on it drops its editors and drags", () => {
    const seen: number[] = [];
    function Probe({ background }: { background: boolean }) {
      seen.push(useBackgroundEpoch(background));
      return null;
    }
    const host = document.createElement("div");
    const root = createRoot(host);
    for (const background of [false, true, true, false, true]) act(() => root.render(<Probe background={background} />));
    act(() => root.unmount());
    expect(seen).toEqual([0, 1, 1, 1, 2]);
  });

  it("hands the keyboard to the source text when a form closes over the blended diagram only", () => {
    const host = document.createElement("div");
    host.innerHTML = `<div class="editing-surface pane-background"><div class="source-column"><div class="cm-content" tabindex="0"></div></div>
      <div class="graphics-column"><svg class="diagram-drawing"></svg></div></div>`;
    document.body.append(host);
    const drawing = host.querySelector("svg")!;
    expect(focusSourceInBackground(drawing)).toBe(true);
    expect(document.activeElement).toBe(host.querySelector(".cm-content"));
    host.querySelector(".editing-surface")!.className = "editing-surface pane-open";
    expect(focusSourceInBackground(drawing)).toBe(false);
    host.remove();
  });
});
