// The transition appearance form's fields: the curve on the transition's record, the condition
// label, its box and its leader under `label`. Only what the user touches is sent.
import type { StrokeStyle } from "../records/presentation.ts";
import type { Presentation } from "../records/snapshot.ts";
import type { Palette } from "../shared/themes.ts";
import { characters, numberText, outOfRange, readNumber, required, tooLong } from "./appearance-fields.ts";

export type TransitionFieldKind = "color" | "number" | "percent" | "text" | "flag" | "style" | "fill-style";

export interface TransitionField {
  /** The field's record path: a curve field, or "label." and a label field. */
  readonly key: string;
  readonly caption: string;
  readonly kind: TransitionFieldKind;
  readonly min?: number;
  readonly max?: number;
  readonly step?: number;
}

/** What the defaults are drawn from: the theme, the view's base text size and the laid-out label box. */
export interface TransitionDefaults {
  readonly palette: Palette;
  readonly fontSize: number;
  readonly label: { readonly width: number; readonly height: number } | null;
}

export type TransitionGroup = "Curve" | "Condition label" | "Label box" | "Leader line";

export const TRANSITION_GROUPS: readonly (readonly [TransitionGroup, readonly TransitionField[]])[] = [
  ["Curve", [
    { key: "stroke", caption: "Line color", kind: "color" },
    { key: "stroke_width", caption: "Line width", kind: "number", min: 0, max: 20, step: 0.5 },
    { key: "stroke_style", caption: "Line style", kind: "style" },
    { key: "hidden", caption: "Hidden transition", kind: "flag" },
  ]],
  ["Condition label", [
    { key: "label.font_family", caption: "Font family", kind: "text" },
    { key: "label.font_size", caption: "Font size", kind: "number", min: 1, max: 10000 },
    { key: "label.font_scale", caption: "Text scale (%)", kind: "percent", min: 25, max: 400 },
    { key: "label.text_color", caption: "Text color", kind: "color" },
    { key: "label.bold", caption: "Bold", kind: "flag" },
    { key: "label.italic", caption: "Italic", kind: "flag" },
    { key: "label.auto_size", caption: "Grow to fit text", kind: "flag" },
    { key: "label.width", caption: "Width", kind: "number", min: 1, max: 10000 },
    { key: "label.height", caption: "Height", kind: "number", min: 1, max: 10000 },
    { key: "label.text_hidden", caption: "Hidden label", kind: "flag" },
  ]],
  ["Label box", [
    { key: "label.fill", caption: "Fill", kind: "color" },
    { key: "label.background", caption: "Background", kind: "color" },
    { key: "label.stroke", caption: "Border color", kind: "color" },
    { key: "label.stroke_width", caption: "Border width", kind: "number", min: 0, max: 20, step: 0.5 },
    { key: "label.stroke_style", caption: "Border style", kind: "style" },
    { key: "label.fill_style", caption: "Fill style", kind: "fill-style" },
    { key: "label.transparent", caption: "Transparent", kind: "flag" },
    { key: "label.box_hidden", caption: "Hidden box", kind: "flag" },
  ]],
  ["Leader line", [
    { key: "label.leader_stroke", caption: "Leader color", kind: "color" },
    { key: "label.leader_width", caption: "Leader width", kind: "number", min: 0, max: 20, step: 0.1 },
    { key: "label.leader_style", caption: "Leader style", kind: "style" },
    { key: "label.leader_hidden", caption: "Hidden leader", kind: "flag" },
  ]],
];

/** The 19 label style fields "Defaults" removes; position, size and `auto_size` stay. */
export const LABEL_STYLE_FIELDS: readonly string[] = [
  "fill", "background", "fill_style", "transparent", "box_hidden", "text_hidden", "stroke", "stroke_width", "stroke_style",
  "text_color", "font_family", "font_size", "font_scale", "bold", "italic", "leader_hidden", "leader_stroke", "leader_width",
  "leader_style",
];

/** What "Defaults" clears: the curve's four fields and the label's style. */
export const TRANSITION_DEFAULTS: readonly string[] = [
  "stroke", "stroke_width", "stroke_style", "hidden", ...LABEL_STYLE_FIELDS.map((f) => `label.${f}`),
];

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** A field's default when neither the record nor the form sets it. */
export function fieldDefault(key: string, defaults: TransitionDefaults): unknown {
  const { palette } = defaults;
  switch (key) {
    case "stroke": return palette.signal;
    case "stroke_width": return 1.5;
    case "stroke_style": return "solid" satisfies StrokeStyle;
    case "label.font_family": return "Segoe UI";
    case "label.font_size": return defaults.fontSize;
    case "label.font_scale": return 1;
    case "label.text_color": return palette.foreground;
    case "label.auto_size": return true;
    case "label.width": return defaults.label?.width ?? 0;
    case "label.height": return defaults.label?.height ?? 0;
    case "label.fill": return palette.surface;
    case "label.background": return palette.background;
    case "label.stroke": return palette.border;
    case "label.stroke_width": return 1;
    case "label.stroke_style": return "solid";
    case "label.fill_style": return 0;
    case "label.leader_stroke": return palette.signal;
    case "label.leader_width": return 0.8;
    case "label.leader_style": return "dotted";
    default: return false;
  }
}

/** The record's value at a field path, if it has one. */
export function recordValue(presentation: Presentation | null | undefined, key: string): unknown {
  const record = presentation ?? {};
  if (!key.startsWith("label.")) return record[key];
  const label = record.label;
  return isObject(label) ? label[key.slice(6)] : undefined;
}

/**
 * What a field shows: the user's value, else the record's, else the default. Numbers come back
 * as the text a number field shows; a percent field shows its scale × 100.
 */
export function shownValue(field: TransitionField, presentation: Presentation | null | undefined, touched: Readonly<Record<string, unknown>>, defaults: TransitionDefaults): unknown {
  if (field.key in touched) return touched[field.key];
  const stored = recordValue(presentation, field.key);
  const value = stored ?? fieldDefault(field.key, defaults);
  if (field.kind === "number") return typeof value === "number" ? numberText(value) : "";
  if (field.kind === "percent") return typeof value === "number" ? numberText(value * 100) : "";
  return value;
}

export type TransitionApply =
  | { readonly presentation: Presentation; readonly clear: readonly string[] | null }
  | { readonly error: string };

/**
 * The touched fields as changes: curve fields on the record, label fields under `label`. An
 * emptied number field clears its field ("label." + field for label fields); a value outside
 * its range is not sent and the answer names the field.
 */
export function transitionChanges(touched: Readonly<Record<string, unknown>>): TransitionApply {
  const presentation: Record<string, unknown> = {};
  const label: Record<string, unknown> = {};
  const clear: string[] = [];
  for (const [, fields] of TRANSITION_GROUPS) {
    for (const field of fields) {
      if (!(field.key in touched)) continue;
      const value = touched[field.key];
      const labelField = field.key.startsWith("label.");
      const name = labelField ? field.key.slice(6) : field.key;
      let written: unknown = value;
      if (field.kind === "number" || field.kind === "percent") {
        const typed = String(value ?? "");
        if (typed.trim() === "") {
          clear.push(field.key);
          continue;
        }
        const read = readNumber(typed, field.min!, field.max!);
        if (read === null) return { error: outOfRange(field.caption, field.min!, field.max!) };
        written = field.kind === "percent" ? read / 100 : read;
      } else if (field.kind === "text") {
        const typed = String(value ?? "");
        if (typed.trim() === "") return { error: required(field.caption) };
        if (characters(typed) > 120) return { error: tooLong(field.caption, 120) };
      }
      if (labelField) label[name] = written;
      else presentation[name] = written;
    }
  }
  if (Object.keys(label).length > 0) presentation.label = label;
  return { presentation, clear: clear.length > 0 ? clear : null };
}
