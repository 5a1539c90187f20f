// The settings page's pure parts: its categories, the per-category reset and the fade drawing.
import { defaultPreferences, fadeVisibility, type Fade, type Preferences } from "../preferences.ts";

export const CATEGORIES = [
  ["workspace", "Workspace"],
  ["editor", "Editor"],
  ["diagram", "Diagrams"],
  ["fsm", "State machines"],
  ["appearance", "Appearance"],
  ["ai", "AI"],
] as const;

export type Category = (typeof CATEGORIES)[number][0];

export const APPLY_FAILED = "Settings could not be applied. Close and reopen Settings to try again.";
export const CLOSE_FAILED = "This window could not close. Use its title-bar close button.";

/**
 * The record with one category back at its defaults: the workspace only resets its fade (the
 * pane and split are the workspace's own), the appearance only selects Dark (custom themes stay).
 */
export function resetCategory(preferences: Preferences, category: Category): Preferences {
  switch (category) {
    case "workspace": {
      const { left, right, curve } = defaultPreferences.workspace.fade;
      const workspace = preferences.workspace;
      return { ...preferences, workspace: { ...workspace, fade: { ...workspace.fade, left, right, curve } } };
    }
    case "appearance":
      return { ...preferences, appearance: { ...preferences.appearance, selected: "dark" } };
    default:
      return { ...preferences, [category]: structuredClone(defaultPreferences[category]) };
  }
}

const round = (value: number) => Math.round(value * 100) / 100;

/** The fade curve in the drawing's 256 x 84 box: 33 points from left to right, the first a move. */
export function fadeCurvePath(fade: Fade): string {
  let path = "";
  for (let t = 0; t <= 32; t++) {
    path += `${t === 0 ? "M" : "L"}${8 * t} ${round(82 - 72 * fadeVisibility(fade, t / 32))}`;
  }
  return path;
}
