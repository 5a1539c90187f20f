// Colour themes: the two built-in palettes, custom themes over them, and the halo of source text.
import { isPlainObject } from "./values.ts";

/** Every colour key with its label and its Dark and Light colours, in the order the theme editor shows them. */
export const THEME_COLORS = [
  ["background", "Window background", "#111722", "#edf0f5"],
  ["editor", "Editor background", "#151a24", "#fafbfe"],
  ["surface", "Panels", "#1b2230", "#f0f2f7"],
  ["raised", "Raised controls", "#273246", "#e2e7f0"],
  ["foreground", "Text", "#dce4f3", "#202a3b"],
  ["muted", "Secondary text", "#aab8ce", "#516078"],
  ["border", "Borders", "#56657d", "#7c8aa0"],
  ["accent", "Accent", "#bea4f2", "#6540a2"],
  ["primary", "Primary buttons", "#7257c5", "#6441ad"],
  ["onPrimary", "Primary button text", "#ffffff", "#ffffff"],
  ["selection", "Selection", "#384969", "#cadcf7"],
  ["keyword", "Keywords", "#c8a1ed", "#75309c"],
  ["type", "Types", "#70cad5", "#076778"],
  ["number", "Numbers", "#e4bf83", "#855406"],
  ["string", "Strings", "#dba887", "#985027"],
  ["comment", "Comments", "#94ab89", "#436c38"],
  ["error", "Errors", "#ffb8b8", "#ab2636"],
  ["warning", "Warnings", "#f0c58b", "#865619"],
  ["success", "Success", "#a2d49a", "#316b35"],
  ["signal", "Signals", "#b6c5db", "#516580"],
  ["grid", "Grid", "#91a4c0", "#7589a6"],
  ["hdlFill", "HDL blocks", "#252136", "#eee7f9"],
  ["hdlStroke", "HDL borders", "#a18acc", "#8866b0"],
  ["fsmFill", "States", "#173438", "#dcf0f0"],
  ["fsmStroke", "State borders", "#76b5bb", "#447c82"],
  ["unitFill", "Module instances", "#302b20", "#f6ecd7"],
  ["unitStroke", "Module borders", "#b8a574", "#8c7440"],
] as const;

export type PaletteKey = (typeof THEME_COLORS)[number][0];
export type Palette = Readonly<Record<PaletteKey, string>>;
export type ThemeMode = "dark" | "light";

/** The colour keys with their labels. */
export const PALETTE_KEYS: readonly (readonly [PaletteKey, string])[] = THEME_COLORS.map(([key, label]) => [key, label] as const);

export const darkPalette: Palette = Object.fromEntries(THEME_COLORS.map(([key, , dark]) => [key, dark])) as Palette;
export const lightPalette: Palette = Object.fromEntries(THEME_COLORS.map(([key, , , light]) => [key, light])) as Palette;

export interface CustomTheme {
  readonly id: string;
  readonly name: string;
  readonly base: ThemeMode;
  readonly colors: Partial<Palette>;
}

export interface Appearance {
  readonly selected: string;
  readonly custom: readonly CustomTheme[];
}

export interface ResolvedTheme {
  readonly mode: ThemeMode;
  readonly name: string;
  readonly palette: Palette;
}

export const MAX_CUSTOM_THEMES = 64;
const MAX_NAME = 80;
const ID = /^[A-Za-z0-9-]{1,80}$/;
const COLOR = /^#[0-9a-fA-F]{6}$/;
const KNOWN_KEYS: ReadonlySet<string> = new Set(PALETTE_KEYS.map(([key]) => key));


function normalizeColors(value: unknown): Partial<Palette> {
  const colors: Partial<Record<PaletteKey, string>> = {};
  if (!isPlainObject(value)) return colors;
  for (const [key, color] of Object.entries(value)) {
    if (KNOWN_KEYS.has(key) && typeof color === "string" && COLOR.test(color)) {
      colors[key as PaletteKey] = color.toLowerCase();
    }
  }
  return colors;
}

/** A valid appearance section from a value of any shape; only its own keys survive. */
export function normalizeAppearance(value: unknown): Appearance {
  const section = isPlainObject(value) ? value : {};
  const list = Array.isArray(section.custom) ? section.custom.slice(0, MAX_CUSTOM_THEMES) : [];
  const custom: CustomTheme[] = [];
  const taken = new Set<string>();
  for (const item of list) {
    if (!isPlainObject(item)) continue;
    const { id, name, base } = item;
    if (typeof id !== "string" || !ID.test(id) || id === "dark" || id === "light" || taken.has(id)) continue;
    taken.add(id);
    custom.push({
      id,
      name: typeof name === "string" && name.trim() !== "" ? name.trim().slice(0, MAX_NAME) : "Custom theme",
      base: base === "light" ? "light" : "dark",
      colors: normalizeColors(item.colors),
    });
  }
  const selected = section.selected;
  const keep = selected === "dark" || selected === "light" || (typeof selected === "string" && taken.has(selected));
  return { selected: keep ? (selected as string) : "dark", custom };
}

/** The mode, name and full palette of the selected theme. */
export function resolveTheme(appearance: Appearance): ResolvedTheme {
  const theme = appearance.custom.find((item) => item.id === appearance.selected);
  if (theme !== undefined) {
    const base = theme.base === "light" ? lightPalette : darkPalette;
    return { mode: theme.base, name: theme.name, palette: { ...base, ...theme.colors } };
  }
  return appearance.selected === "light"
    ? { mode: "light", name: "Light", palette: lightPalette }
    : { mode: "dark", name: "Dark", palette: darkPalette };
}

/** "r,g,b" in decimal of a "#rrggbb" colour. */
export function colorRgb(color: string): string {
  return [1, 3, 5].map((at) => parseInt(color.slice(at, at + 2), 16)).join(",");
}

/** The source text's halo: a blur in the editor background, written twice; "none" when off. */
export function textHalo(radius: number, strength: number, editorBackground: string): string {
  if (!(radius > 0) || !(strength > 0)) return "none";
  const shadow = `0 0 ${radius}px rgba(${colorRgb(editorBackground)},${strength})`;
  return `${shadow},${shadow}`;
}

/** The root's custom properties for a resolved theme and halo. */
export function themeProperties(theme: ResolvedTheme, halo: { radius: number; strength: number }): Record<string, string> {
  const properties: Record<string, string> = {};
  for (const [key] of PALETTE_KEYS) {
    properties[`--theme-${key}`] = theme.palette[key];
    properties[`--theme-${key}-rgb`] = colorRgb(theme.palette[key]);
  }
  properties["--source-halo"] = textHalo(halo.radius, halo.strength, theme.palette.editor);
  return properties;
}

/** The name of a copy of a theme: " copy" after it, then " 2", " 3"… until no custom theme has it (case ignored). */
export function copyName(name: string, custom: readonly CustomTheme[]): string {
  const taken = new Set(custom.map((theme) => theme.name.toLowerCase()));
  const first = `${name.slice(0, 64)} copy`;
  if (!taken.has(first.toLowerCase())) return first;
  for (let n = 2; ; n++) {
    const candidate = `${first} ${n}`;
    if (!taken.has(candidate.toLowerCase())) return candidate;
  }
}

/** Appends and selects a copy of the current theme under the given id; unchanged at the limit. */
export function createCustomTheme(appearance: Appearance, id: string): Appearance {
  if (appearance.custom.length >= MAX_CUSTOM_THEMES) return appearance;
  const current = resolveTheme(appearance);
  const source = appearance.custom.find((item) => item.id === appearance.selected);
  const theme: CustomTheme = {
    id,
    name: copyName(current.name, appearance.custom),
    base: current.mode,
    colors: source === undefined ? {} : { ...source.colors },
  };
  return { selected: id, custom: [...appearance.custom, theme] };
}

/** Removes a custom theme; when it was selected, its base theme is selected. */
export function deleteCustomTheme(appearance: Appearance, id: string): Appearance {
  const theme = appearance.custom.find((item) => item.id === id);
  if (theme === undefined) return appearance;
  return {
    selected: appearance.selected === id ? theme.base : appearance.selected,
    custom: appearance.custom.filter((item) => item.id !== id),
  };
}
