// The theme as the page shows it: root properties before paint, and the desktop's window frame.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { invokeDesktop, isDesktop } from "./desktop.ts";
import { usePreferences, type Preferences } from "./preferences.ts";
import { resolveTheme, themeProperties, type Appearance, type Palette, type ThemeMode } from "./themes.ts";

export const THEME_NOT_APPLIED = "The window theme could not be applied. Switch themes to retry.";

/** What the applied theme needs of the page; tests hand in fakes. */
export interface ThemeTarget {
  readonly root: HTMLElement;
  readonly isDesktop: boolean;
  readonly invoke: (command: string, args: object) => Promise<unknown>;
}

const pageTarget = (): ThemeTarget => ({ root: document.documentElement, isDesktop, invoke: invokeDesktop });

// A read makes a fresh section object every time the store changes; its text says whether it did.
function useResolvedTheme(appearance: Appearance) {
  const key = JSON.stringify(appearance);
  return useMemo(() => resolveTheme(appearance), [key]);
}

/** The resolved palette of the current preferences. */
export function usePalette(): Palette {
  return useResolvedTheme(usePreferences().appearance).palette;
}

/** Applies the theme of the record to the page; answers the sentence of a failure, or "". */
export function useAppliedTheme(preferences: Preferences, target: ThemeTarget = pageTarget()): string {
  const theme = useResolvedTheme(preferences.appearance);
  const { radius, strength } = preferences.editor.halo;
  const { root } = target;
  useLayoutEffect(() => {
    for (const [name, value] of Object.entries(themeProperties(theme, { radius, strength }))) {
      root.style.setProperty(name, value);
    }
    root.dataset.theme = theme.mode;
    root.style.colorScheme = theme.mode;
  }, [root, theme, radius, strength]);

  const [message, setMessage] = useState("");
  const sent = useRef<{ mode: ThemeMode; call: number } | null>(null);
  const { isDesktop: desktop, invoke } = target;
  useEffect(() => {
    if (!desktop || sent.current?.mode === theme.mode) return;
    const call = (sent.current?.call ?? 0) + 1;
    sent.current = { mode: theme.mode, call };
    // Only the newest mode's answer counts; an older call's outcome is stale.
    const settle = (text: string) => {
      if (sent.current?.call === call) setMessage(text);
    };
    invoke("set_color_theme", { theme: theme.mode }).then(
      () => settle(""),
      () => settle(THEME_NOT_APPLIED),
    );
  }, [desktop, invoke, theme.mode]);
  return message;
}
