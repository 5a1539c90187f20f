// Problem reports against scripted desktop commands: picking swallows the press and captures the
// element, the crop and marks follow their limits, the record carries the cropped size and scaled
// marks, and a failed upload leaves the report listed with Retry.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.hoisted(() => vi.fn<(command: string, args?: object) => Promise<unknown>>());
vi.mock("../src/shared/desktop.ts", () => ({ isDesktop: true, invokeDesktop: invoke }));
vi.mock("../src/shared/report.ts", async (original) => {
  const actual = await original<typeof import("../src/shared/report.ts")>();
  return {
    ...actual,
    cropCapture: vi.fn(async (_capture: unknown, crop: { width: number; height: number }) => ({
      ...actual.croppedSize(crop as never),
      base64: "Q1JPUA==",
    })),
  };
});

import { DesktopTools } from "../src/shared/DesktopTools.tsx";
import { elementLabel, finishDrag, marksInImage, rememberClips, resolveTarget, type Mark, type Rect } from "../src/shared/report.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let unmount = () => {};
afterEach(() => {
  unmount();
  document.body.innerHTML = "";
});

const rect = (x: number, y: number, width: number, height: number): Rect => ({ x, y, width, height });

function placeAt(element: Element, box: Rect) {
  element.getBoundingClientRect = () =>
    ({ left: box.x, top: box.y, width: box.width, height: box.height, right: box.x + box.width, bottom: box.y + box.height, x: box.x, y: box.y }) as DOMRect;
}

describe("crop and marks", () => {
  const crop = rect(10, 10, 100, 50);
  const mark = (n: number): Mark => ({ bounds: rect(10 + n, 10, 2, 2), text: "" });
  it.each([
    ["a 1 × 1 drag makes no crop", rect(5, 5, 1, 1), null, [], null, 0],
    ["a 2 × 1 drag makes no crop", rect(5, 5, 2, 1), null, [], null, 0],
    ["the first drag becomes the crop", rect(5, 5, 2, 2), null, [], rect(5, 5, 2, 2), 0],
    ["a 1 × 1 drag makes no mark", rect(20, 20, 1, 1), crop, [], crop, 0],
    ["a drag inside a crop adds a mark", rect(20, 20, 5, 5), crop, [], crop, 1],
    ["the 64th mark is taken", rect(20, 20, 5, 5), crop, Array.from({ length: 63 }, (_, n) => mark(n)), crop, 64],
    ["the 65th mark is refused", rect(20, 20, 5, 5), crop, Array.from({ length: 64 }, (_, n) => mark(n)), crop, 64],
  ])("%s", (_name, drag, before, marks, after, count) => {
    const next = finishDrag(drag, before, marks);
    expect(next.crop).toEqual(after);
    expect(next.marks).toHaveLength(count);
  });

  it("keeps only marks wholly inside the crop, moved to its corner and scaled into the image", () => {
    const marks: Mark[] = [
      { bounds: rect(20, 30, 10, 4), text: "wrong colour" },
      { bounds: rect(100, 50, 20, 20), text: "crosses the edge" },
    ];
    expect(marksInImage(marks, rect(10, 10, 100, 50), { width: 50, height: 25 })).toEqual([
      { bounds: rect(5, 10, 5, 2), text: "wrong colour" },
    ]);
  });
});

describe("picked targets", () => {
  it("takes the nearest reportable ancestor, ignores the tools and cuts labels to 300 characters", () => {
    document.body.innerHTML = `
      <div data-report-controls><button id="own">Report</button></div>
      <button id="run" title="Run"><span id="inner">Run simulation</span></button>
      <input id="long" aria-label="${"x".repeat(400)}">
      <div id="panel">plain</div>`;
    placeAt(document.getElementById("run")!, rect(10, 10, 80, 20));
    placeAt(document.getElementById("own")!, rect(10, 40, 80, 20));
    placeAt(document.getElementById("long")!, rect(10, 70, 80, 20));
    const run = resolveTarget(document.getElementById("inner"));
    expect(run?.element.id).toBe("run");
    expect(run?.label).toBe("Run simulation");
    expect(resolveTarget(document.getElementById("own"))).toBeNull();
    expect(elementLabel(document.getElementById("long")!)).toHaveLength(300);
    expect(elementLabel(document.getElementById("panel")!)).toBe("div");
    // Nothing visible: nothing to report.
    expect(resolveTarget(document.getElementById("panel"))).toBeNull();
  });

  it("remembers an element's clipping ancestors while picking, for its siblings too, and looks again once it has moved", () => {
    document.body.innerHTML = `
      <div id="list" style="overflow-x: hidden; overflow-y: hidden"><div><button id="item">Item</button><button id="next">Next</button></div></div>
      <div id="other" style="overflow-x: auto; overflow-y: auto"></div>`;
    const item = document.getElementById("item")!;
    const clipsOf = rememberClips();
    const styles = vi.spyOn(window, "getComputedStyle");
    const ids = (element: Element = item) => clipsOf(element).map((clip) => clip.element.id);
    expect(ids()).toEqual(["list"]);
    const reads = styles.mock.calls.length;
    expect(ids()).toEqual(["list"]);
    expect(ids(document.getElementById("next")!)).toEqual(["list"]);
    expect(styles.mock.calls.length).toBe(reads);
    document.getElementById("other")!.append(item);
    expect(ids()).toEqual(["other"]);
    expect(ids(document.getElementById("next")!)).toEqual(["list"]);
    styles.mockRestore();
  });
});

async function show(): Promise<HTMLElement> {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => root.render(<DesktopTools />));
  unmount = () => act(() => root.unmount());
  return host;
}

const button = (scope: ParentNode, name: string) =>
  Array.from(scope.querySelectorAll("button")).find((item) => item.getAttribute("aria-label") === name || item.textContent === name)!;

async function type(field: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value")!.set!;
  await act(async () => {
    setter.call(field, value);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 4; i += 1) await new Promise((resolve) => setTimeout(resolve, 20));
  });
}

async function drag(overlay: Element, from: [number, number], to: [number, number]) {
  await act(async () => {
    overlay.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, clientX: from[0], clientY: from[1] }));
    overlay.dispatchEvent(new PointerEvent("pointermove", { bubbles: true, clientX: to[0], clientY: to[1] }));
    overlay.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, clientX: to[0], clientY: to[1] }));
  });
}

describe("DesktopTools", () => {
  let outbox: { id: string; summary: string }[];
  beforeEach(() => {
    outbox = [];
    invoke.mockReset();
  });

  it("captures a clicked page button without pressing it, and keeps a report whose upload failed", async () => {
    const pressed = vi.fn();
    const target = document.createElement("button");
    target.textContent = "Run simulation";
    target.addEventListener("click", pressed);
    document.body.append(target);
    placeAt(target, rect(40, 30, 120, 24));
    invoke.mockImplementation(async (command, args) => {
      if (command === "feedback_outbox") return outbox;
      if (command === "capture_app_window") return { width: 240, height: 48, base64: "UE5H" };
      if (command === "feedback_queue") {
        const report = (args as { report: { id: string; summary: string } }).report;
        outbox.push({ id: report.id, summary: report.summary });
        return report.id;
      }
      if (command === "feedback_send") throw "The report service could not be reached. Your report remains saved.";
      throw `unexpected ${command}`;
    });
    const host = await show();
    expect(document.body.classList.contains("native-desktop")).toBe(true);

    await act(async () => button(host, "Report a problem").click());
    expect(host.querySelector(".pick-toolbar")?.textContent).toContain("Select an element, or ");
    await act(async () => {
      target.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
      target.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    });
    await settle();
    expect(pressed).not.toHaveBeenCalled();
    expect(invoke).toHaveBeenCalledWith("capture_app_window", { bounds: rect(40, 30, 120, 24) });
    expect(host.querySelector(".pick-toolbar")).toBeNull();

    const dialog = host.querySelector("dialog.desktop-dialog")!;
    expect(dialog.getAttribute("aria-label")).toBe("Report a problem");
    expect(dialog.querySelector(".report-instruction")?.textContent).toBe("Drag to mark an area. Only the selected image is sent.");
    const overlay = dialog.querySelector(".report-overlay")!;
    placeAt(overlay, rect(0, 0, 240, 48));
    await drag(overlay, [10, 10], [11, 11]);
    expect(dialog.querySelectorAll(".report-mark")).toHaveLength(0);
    // Held inside the crop, which is the whole capture for a picked element.
    await drag(overlay, [200, 20], [400, 90]);
    expect(dialog.querySelectorAll(".report-mark")).toHaveLength(1);

    const [summary, markText] = Array.from(dialog.querySelectorAll("input")) as [HTMLInputElement, HTMLInputElement];
    const description = dialog.querySelector("textarea")!;
    const send = button(dialog, "Send report");
    await type(summary, "   ");
    await type(description, "The run button does nothing.");
    expect(send.disabled).toBe(true);
    await type(summary, "  Run does nothing ");
    await type(markText, "here");
    expect(send.disabled).toBe(false);
    await act(async () => send.click());
    await settle();

    const queued = invoke.mock.calls.find(([command]) => command === "feedback_queue")![1] as { report: Record<string, unknown> };
    expect(queued.report).toMatchObject({
      schemaVersion: 1,
      summary: "Run does nothing",
      description: "The run button does nothing.",
      selection: { surface: "webview", label: "Run simulation", bounds: rect(0, 0, 240, 48) },
      annotations: [{ text: "here", bounds: rect(200, 20, 40, 28) }],
      screenshot: { mediaType: "image/png", base64: "Q1JPUA==" },
    });
    expect(dialog.getAttribute("aria-label")).toBe("Saved reports");
    expect(dialog.querySelector('[role="alert"]')?.textContent).toBe("The report service could not be reached. Your report remains saved.");
    expect(dialog.querySelector(".saved-report-list li span")?.textContent).toBe("Run does nothing");
    expect(button(dialog, "Retry")).toBeDefined();
    expect(button(host, "Reports · 1")).toBeDefined();

    invoke.mockImplementation(async (command) => {
      if (command === "feedback_send") {
        outbox = [];
        return null;
      }
      return outbox;
    });
    await act(async () => button(dialog, "Retry").click());
    await settle();
    expect(host.querySelector('[role="status"]')?.textContent).toBe("Report received. Thank you.");
    expect(button(host, "Reports · 1")).toBeUndefined();
  });

  it("keeps pointer moves and hover changes from the page while picking, and gives them back after", async () => {
    invoke.mockImplementation(async () => []);
    const panel = document.createElement("button");
    panel.textContent = "Structure";
    document.body.append(panel);
    placeAt(panel, rect(10, 10, 100, 20));
    const seen: string[] = [];
    for (const type of ["pointermove", "pointerover", "pointerout", "mousemove", "mouseover", "mouseout"]) panel.addEventListener(type, () => seen.push(type));
    const host = await show();
    const sweep = async (target: Element) => {
      await act(async () => {
        for (const type of ["pointerover", "pointermove", "pointerout"]) target.dispatchEvent(new PointerEvent(type, { bubbles: true, clientX: 20, clientY: 20 }));
        for (const type of ["mouseover", "mousemove", "mouseout"]) target.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: 20, clientY: 20 }));
      });
    };
    await act(async () => button(host, "Report a problem").click());
    await sweep(panel);
    expect(seen).toEqual([]);
    // The move still hovers the element for the tools.
    expect(host.querySelector(".pick-highlight[data-shown]")).not.toBeNull();
    const cancel = button(host, "Cancel");
    let toolbar = 0;
    cancel.addEventListener("pointermove", () => (toolbar += 1));
    await sweep(cancel);
    expect(toolbar).toBe(1);
    await act(async () => cancel.click());
    await sweep(panel);
    expect(seen).toEqual(["pointerover", "pointermove", "pointerout", "mouseover", "mousemove", "mouseout"]);
  });

  it("crops a window capture first and clears the marks when the crop changes", async () => {
    invoke.mockImplementation(async (command) => (command === "capture_app_window" ? { width: 200, height: 100, base64: "UE5H" } : []));
    const host = await show();
    await act(async () => button(host, "Report a problem").click());
    await act(async () => button(host, "Capture app window").click());
    await settle();
    expect(invoke).toHaveBeenCalledWith("capture_app_window", { bounds: null });
    const dialog = host.querySelector("dialog.desktop-dialog")!;
    expect(dialog.querySelector(".report-instruction")?.textContent).toBe("Drag around the part of the app to send.");
    expect(button(dialog, "Send report").disabled).toBe(true);
    const overlay = dialog.querySelector(".report-overlay")!;
    placeAt(overlay, rect(0, 0, 200, 100));
    await drag(overlay, [20, 20], [120, 80]);
    expect(dialog.querySelector(".report-crop")?.getAttribute("width")).toBe("100");
    await drag(overlay, [0, 0], [300, 300]);
    const marked = dialog.querySelector(".report-mark rect")!;
    expect([marked.getAttribute("x"), marked.getAttribute("width"), marked.getAttribute("height")]).toEqual(["20", "100", "60"]);
    await act(async () => button(dialog, "Change crop").click());
    expect(dialog.querySelectorAll(".report-mark")).toHaveLength(0);
    expect(dialog.querySelector(".report-crop")).toBeNull();
  });

  it("says why saved reports or the capture failed, and keeps the draft when queueing is refused", async () => {
    invoke.mockImplementation(async (command) => {
      if (command === "feedback_outbox") throw "Unexpected token at byte 3";
      throw "The window is minimised.";
    });
    const host = await show();
    await settle();
    expect(host.querySelector('[role="alert"] span')?.textContent).toBe("Could not open saved reports: Unexpected token at byte 3");
    await act(async () => button(host, "Report a problem").click());
    await act(async () => button(host, "Capture app window").click());
    await settle();
    expect(host.querySelector('[role="alert"] span')?.textContent).toBe("Capture failed: The window is minimised.");

    invoke.mockImplementation(async (command) => {
      if (command === "capture_app_window") return { width: 20, height: 10, base64: "UE5H" };
      if (command === "feedback_queue") throw "The outbox is full.";
      return [];
    });
    await act(async () => button(host, "Report a problem").click());
    await act(async () => button(host, "Capture app window").click());
    await settle();
    const dialog = host.querySelector("dialog.desktop-dialog")!;
    await act(async () => button(dialog, "Select entire app window").click());
    await type(dialog.querySelector("input")!, "Blank panel");
    await type(dialog.querySelector("textarea")!, "Nothing shows.");
    await act(async () => button(dialog, "Send report").click());
    await settle();
    expect(dialog.querySelector('[role="alert"]')?.textContent).toBe("Report was not sent: The outbox is full.");
    expect(dialog.querySelector<HTMLInputElement>("input")?.value).toBe("Blank panel");
    expect(invoke.mock.calls.some(([command]) => command === "feedback_send")).toBe(false);
  });
});
