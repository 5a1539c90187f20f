// The settings page's resets, fade drawing and failures, on the page's own store and local storage.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultPreferences, normalizePreferences } from "../src/shared/preferences.ts";
import { fadeCurvePath, resetCategory, type Category } from "../src/shared/settings/model.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const KEY = "zuzuzoviz.preferences.v1";
const APPLY_FAILED = "Settings could not be applied. Close and reopen Settings to try again.";

describe("resetCategory", () => {
  const custom = [{ id: "t1", name: "Night", base: "light", colors: { accent: "#123456" } }];
  const current = normalizePreferences({
    extra: 1,
    workspace: { paneVisible: false, split: 0.3, diagramOnly: true, mine: "x", fade: { left: 0.4, right: 0.5, curve: 1, tilt: 2 } },
    editor: { fontSize: 20, wrap: true, halo: { radius: 0 }, mine: "x" },
    appearance: { selected: "t1", custom },
    diagram: { grid: { spacing: 16 }, showHidden: true },
    fsm: { fontScale: 2, processStyle: "1" },
    ai: { endpoint: "http://127.0.0.1:9/x", regionNames: false },
  });

  it.each<[Category, (reset: typeof current) => unknown, unknown]>([
    ["workspace", (r) => r.workspace, { paneVisible: false, split: 0.3, diagramOnly: true, mine: "x", fade: { left: 0.02, right: 0.8, curve: 2, tilt: 2 } }],
    ["appearance", (r) => r.appearance, { selected: "dark", custom: normalizePreferences({ appearance: { custom } }).appearance.custom }],
    ["editor", (r) => r.editor, defaultPreferences.editor],
    ["diagram", (r) => r.diagram, defaultPreferences.diagram],
    ["fsm", (r) => r.fsm, defaultPreferences.fsm],
    ["ai", (r) => r.ai, defaultPreferences.ai],
  ])("resets %s and nothing else", (category, pick, expected) => {
    const reset = resetCategory(current, category);
    expect(pick(reset)).toEqual(expected);
    for (const other of ["workspace", "editor", "appearance", "diagram", "fsm", "ai", "extra"] as const) {
      if (other !== category) expect(reset[other]).toBe(current[other]);
    }
  });

  it("gives a copy of the defaults, never the shared record", () => {
    const reset = resetCategory(current, "diagram");
    expect(reset.diagram).not.toBe(defaultPreferences.diagram);
    expect(reset.diagram.grid).not.toBe(defaultPreferences.diagram.grid);
  });
});

describe("fadeCurvePath", () => {
  it("draws 33 points from the left visibility to the right one", () => {
    const path = fadeCurvePath({ left: 0, right: 1, curve: 2 });
    const points = path.split(/(?=[ML])/);
    expect(points).toHaveLength(33);
    expect(points[0]).toBe("M0 82");
    expect(points[16]).toBe("L128 64");
    expect(points[32]).toBe("L256 10");
    expect(points.slice(1).every((point) => point.startsWith("L"))).toBe(true);
  });
});

type Page = typeof import("../src/shared/settings/SettingsPage.tsx");

/** Types into a field as the browser does: the value, then its input event. */
async function typeInto(field: HTMLInputElement, text: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function renderPage() {
  vi.resetModules();
  const { SettingsPage }: Page = await import("../src/shared/settings/SettingsPage.tsx");
  const element = document.createElement("div");
  document.body.append(element);
  const root = createRoot(element);
  await act(async () => root.render(<SettingsPage />));
  const find = (selector: string) => element.querySelector(selector) as HTMLElement;
  const tab = (name: string) =>
    [...element.querySelectorAll<HTMLElement>("[role=tab]")].find((button) => button.textContent === name)!;
  return {
    element,
    find,
    tab,
    alert: () => find("[role=alert]").textContent,
    unmount: () => {
      act(() => root.unmount());
      element.remove();
    },
  };
}

afterEach(() => {
  vi.restoreAllMocks();
  window.localStorage.clear();
});

describe("the settings page", () => {
  it("says so when storage refuses a write and shows the stored value again", async () => {
    const page = await renderPage();
    await act(async () => page.tab("Editor").click());
    const wrap = page.find("input[aria-label='Wrap source lines']") as HTMLInputElement;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });
    await act(async () => wrap.click());
    expect(page.alert()).toBe(APPLY_FAILED);
    expect(wrap.checked).toBe(false);
    expect(window.localStorage.getItem(KEY)).toBeNull();
    vi.mocked(Storage.prototype.setItem).mockRestore();
    // The next change that succeeds clears the message.
    await act(async () => wrap.click());
    expect(page.alert()).toBe("");
    expect(JSON.parse(window.localStorage.getItem(KEY)!).editor.wrap).toBe(true);
    page.unmount();
  });

  it("opens with the defaults when storage cannot be read", async () => {
    vi.spyOn(window, "localStorage", "get").mockImplementation(() => {
      throw new DOMException("The operation is insecure.", "SecurityError");
    });
    const page = await renderPage();
    expect(page.find("h2").textContent).toBe("Workspace");
    expect((page.find("input[aria-label='Right diagram visibility']") as HTMLInputElement).value).toBe("80");
    expect(page.alert()).toBe("");
    page.unmount();
  });

  it("creates a custom theme outside a secure context too", async () => {
    const randomUUID = crypto.randomUUID;
    Object.defineProperty(crypto, "randomUUID", { value: undefined, configurable: true });
    try {
      const page = await renderPage();
      await act(async () => page.tab("Appearance").click());
      const create = [...page.element.querySelectorAll("button")].find((b) => b.textContent === "Create custom theme")!;
      await act(async () => create.click());
      const [theme] = JSON.parse(window.localStorage.getItem(KEY)!).appearance.custom;
      expect(theme).toMatchObject({ name: "Dark copy", base: "dark", colors: {} });
      expect(theme.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      page.unmount();
    } finally {
      Object.defineProperty(crypto, "randomUUID", { value: randomUUID, configurable: true });
    }
  });

  it("rebases and deletes the selected custom theme, and creates none past 64", async () => {
    const themes = Array.from({ length: 64 }, (_, i) => ({ id: `t${i}`, name: `Theme ${i}` }));
    window.localStorage.setItem(KEY, JSON.stringify({ appearance: { selected: "t5", custom: themes } }));
    const page = await renderPage();
    await act(async () => page.tab("Appearance").click());
    const button = (text: string) =>
      [...page.element.querySelectorAll("button")].find((b) => b.textContent === text) as HTMLButtonElement | undefined;
    expect(button("Create custom theme")?.disabled).toBe(true);
    const base = page.find("select[aria-label='Base']") as HTMLSelectElement;
    await act(async () => {
      base.value = "light";
      base.dispatchEvent(new Event("change", { bubbles: true }));
    });
    const stored = () => JSON.parse(window.localStorage.getItem(KEY)!).appearance;
    expect(stored().custom[5]).toMatchObject({ id: "t5", base: "light" });
    expect(document.documentElement.dataset.theme).toBe("light");
    await act(async () => button("Delete custom theme")!.click());
    expect(stored().selected).toBe("light");
    expect(stored().custom.map((t: { id: string }) => t.id)).not.toContain("t5");
    expect(button("Delete custom theme")).toBeUndefined();
    expect(button("Create custom theme")?.disabled).toBe(false);
    page.unmount();
  });

  it("renames a custom theme on Enter and gives a blank name back", async () => {
    window.localStorage.setItem(KEY, JSON.stringify({ appearance: { selected: "t1", custom: [{ id: "t1", name: "Night" }] } }));
    const page = await renderPage();
    await act(async () => page.tab("Appearance").click());
    const name = page.find(".settings-text input") as HTMLInputElement;
    const type = async (text: string) => {
      await typeInto(name, text);
      await act(async () => name.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    };
    await type("  Dusk  ");
    const stored = () => JSON.parse(window.localStorage.getItem(KEY)!).appearance.custom[0].name;
    expect(stored()).toBe("Dusk");
    await type("   ");
    expect(stored()).toBe("Dusk");
    expect(name.value).toBe("Dusk");
    page.unmount();
  });

  it("draws the grid preview from the stored record and follows the grid choice", async () => {
    window.localStorage.setItem(KEY, JSON.stringify({ diagram: { grid: { spacing: 1, display: "lines", visibility: 0.5 } } }));
    const page = await renderPage();
    await act(async () => page.tab("Diagrams").click());
    const grid = () => page.find("svg.settings-grid-preview > g.schematic-grid");
    expect(grid().getAttribute("data-snap-spacing")).toBe("8");
    expect(grid().getAttribute("opacity")).toBe("0.5");
    expect(page.find("svg.settings-grid-preview pattern#settings-grid-sample path")).not.toBeNull();
    const choice = page.find("select") as HTMLSelectElement;
    await act(async () => {
      choice.value = "off";
      choice.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(grid().getAttribute("opacity")).toBe("0");
    page.unmount();
  });

  it("writes the agent endpoint as typed and follows another window's change", async () => {
    const page = await renderPage();
    await act(async () => page.tab("AI").click());
    const endpoint = page.find("input[aria-label='Local AI agent endpoint']") as HTMLInputElement;
    await typeInto(endpoint, "http://127.0.0.1:4317/assist");
    expect(JSON.parse(window.localStorage.getItem(KEY)!).ai.endpoint).toBe("http://127.0.0.1:4317/assist");
    await act(async () => {
      window.localStorage.setItem(KEY, JSON.stringify({ ai: { endpoint: "http://127.0.0.1:9000/" } }));
      window.dispatchEvent(new StorageEvent("storage", { key: KEY }));
    });
    expect(endpoint.value).toBe("http://127.0.0.1:9000/");
    page.unmount();
  });
});
