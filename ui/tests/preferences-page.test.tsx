// The page's own store on the page's local storage: components follow every change, and a page
// without storage still opens.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const KEY = "zuzuzoviz.preferences.v1";
type Module = typeof import("../src/shared/preferences.ts");

async function freshModule(): Promise<Module> {
  vi.resetModules();
  return import("../src/shared/preferences.ts");
}

afterEach(() => {
  vi.restoreAllMocks();
  window.localStorage.clear();
});

describe("the page's preferences", () => {
  it("re-render a component on its own writes and on another page's", async () => {
    const prefs = await freshModule();
    const element = document.createElement("div");
    const root = createRoot(element);
    function FontSize() {
      return <output>{prefs.usePreferences().editor.fontSize}</output>;
    }
    await act(async () => root.render(<FontSize />));
    expect(element.textContent).toBe("13");
    await act(async () => {
      await prefs.updatePreferences((p) => ({ ...p, editor: { ...p.editor, fontSize: 12.5 } }));
    });
    expect(element.textContent).toBe("12.5");
    // Another page of the origin wrote: only the storage event tells this one.
    await act(async () => {
      window.localStorage.setItem(KEY, JSON.stringify({ editor: { fontSize: 99 } }));
      window.dispatchEvent(new StorageEvent("storage", { key: KEY }));
    });
    expect(element.textContent).toBe("32");
    act(() => root.unmount());
  });

  it("keep the defaults in memory when storage cannot be reached", async () => {
    vi.spyOn(window, "localStorage", "get").mockImplementation(() => {
      throw new DOMException("The operation is insecure.", "SecurityError");
    });
    const prefs = await freshModule();
    expect(prefs.readPreferences()).toBe(prefs.defaultPreferences);
    await expect(prefs.updatePreferences({ editor: { wrap: true } })).rejects.toMatchObject({ name: "SecurityError" });
    expect(prefs.readPreferences().editor.wrap).toBe(false);
  });
});
