// The theme applied to the page: root properties, and one window-frame request per mode change.
import { act, StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { THEME_NOT_APPLIED, useAppliedTheme, type ThemeTarget } from "../src/shared/applied-theme.ts";
import { defaultPreferences, normalizePreferences, type Preferences } from "../src/shared/preferences.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let unmount = () => {};
afterEach(() => unmount());

function harness(desktop: boolean) {
  const root = document.createElement("html");
  const calls: { theme: string; settle: (ok: boolean) => void }[] = [];
  const target: ThemeTarget = {
    root,
    isDesktop: desktop,
    invoke: (_command, args) =>
      new Promise((resolve, reject) => calls.push({ theme: (args as { theme: string }).theme, settle: (ok) => (ok ? resolve(null) : reject("no")) })),
  };
  const messages: string[] = [];
  function Page({ preferences }: { preferences: Preferences }) {
    const message = useAppliedTheme(preferences, target);
    messages.push(message);
    return null;
  }
  const element = document.createElement("div");
  const react = createRoot(element);
  const show = (preferences: Preferences) => act(async () => react.render(<StrictMode><Page preferences={preferences} /></StrictMode>));
  unmount = () => act(() => react.unmount());
  return { root, calls, messages, show, last: () => messages[messages.length - 1] };
}

const withTheme = (selected: string, custom: object[] = [], halo?: object) =>
  normalizePreferences({ appearance: { selected, custom }, editor: { halo } });

describe("useAppliedTheme", () => {
  it("sets the root's properties, theme attribute and colour scheme", async () => {
    const h = harness(false);
    await h.show(withTheme("light", [], { radius: 0 }));
    expect(h.root.style.getPropertyValue("--theme-background")).toBe("#edf0f5");
    expect(h.root.style.getPropertyValue("--theme-surface-rgb")).toBe("240,242,247");
    expect(h.root.style.getPropertyValue("--source-halo")).toBe("none");
    expect(h.root.dataset.theme).toBe("light");
    expect(h.root.style.colorScheme).toBe("light");
    expect(h.calls).toEqual([]);
  });

  it("asks the desktop once per mode change and ignores a superseded answer", async () => {
    const h = harness(true);
    await h.show(defaultPreferences);
    await h.show(withTheme("dark", [], { radius: 5 }));
    await h.show(withTheme("t1", [{ id: "t1", base: "dark" }]));
    expect(h.calls.map((c) => c.theme)).toEqual(["dark"]);
    await h.show(withTheme("light"));
    expect(h.calls.map((c) => c.theme)).toEqual(["dark", "light"]);
    await act(async () => h.calls[0]!.settle(false));
    expect(h.last()).toBe("");
    await act(async () => h.calls[1]!.settle(false));
    expect(h.last()).toBe(THEME_NOT_APPLIED);
    await h.show(withTheme("dark"));
    await act(async () => h.calls[2]!.settle(true));
    expect(h.last()).toBe("");
  });
});
