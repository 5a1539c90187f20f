// The contact appearance form's logic: its values from the stored pin mark, what it shows for
// the HDL's own clock edge, the part styles it edits, and the mark an Apply stores.
import type { ClockEdge, PinMark, PinPart, PinStyle } from "../records/presentation.ts";
import { characters, numberText, outOfRange, readNumber, tooLong } from "./appearance-fields.ts";
import type { PinRole } from "./notation.ts";

export type ClockChoice = "auto" | "none" | ClockEdge;
export type BufferChoice = "none" | "buffer" | "tri_state";

export interface ContactValues {
  readonly clock: ClockChoice;
  readonly inverted: boolean;
  readonly buffer: BufferChoice;
  readonly enableLabel: string;
  readonly enableInverted: boolean;
  readonly color: string;
  /** Percent. */
  readonly size: string;
  /** Null until the mark had styles or a part was styled or reset here. */
  readonly styles: Readonly<Partial<Record<PinPart, PinStyle>>> | null;
}

const CLOCKS: ReadonlySet<string> = new Set(["auto", "none", "rising", "falling"]);
const BUFFERS: ReadonlySet<string> = new Set(["none", "buffer", "tri_state"]);
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** What the form shows at opening; `accent` stands for the theme's accent colour. */
export function contactValues(mark: PinMark | null | undefined, role: PinRole, accent: string): ContactValues {
  const m = mark ?? {};
  return {
    clock: typeof m.clock === "string" && CLOCKS.has(m.clock) ? m.clock : "auto",
    inverted: m.inverted === true,
    buffer: role === "input" ? "none" : typeof m.buffer === "string" && BUFFERS.has(m.buffer) ? m.buffer : "none",
    enableLabel: typeof m.enable_label === "string" ? m.enable_label : "",
    enableInverted: m.enable_inverted === true,
    color: typeof m.color === "string" && m.color !== "" ? m.color : accent,
    size: numberText(typeof m.scale === "number" && Number.isFinite(m.scale) ? m.scale * 100 : 100),
    styles: isObject(m.styles) ? (m.styles as Partial<Record<PinPart, PinStyle>>) : null,
  };
}

/** The caption of the automatic clock option. */
export const automaticCaption = (automatic: ClockEdge | "none") => (automatic === "none" ? "Automatic" : `Auto: ${automatic}`);

/** The inversion bubble is drawn whatever the box says: a falling clock without a buffer. */
export function inversionForced(values: Pick<ContactValues, "clock" | "buffer">, automatic: ClockEdge | "none"): boolean {
  if (values.buffer !== "none") return false;
  return values.clock === "falling" || (values.clock === "auto" && automatic === "falling");
}

/** The note under the fields when the chosen clock differs from the one the HDL gives; else null. */
export function clockNote(values: Pick<ContactValues, "clock" | "buffer">, automatic: ClockEdge | "none"): string | null {
  if (values.buffer !== "none" || automatic === "none") return null;
  if (values.clock !== "none" && values.clock !== "rising" && values.clock !== "falling") return null;
  return values.clock === automatic ? null : `HDL still uses the ${automatic} edge.`;
}

export type ContactApply = { readonly mark: PinMark } | { readonly error: string };

/**
 * The mark an Apply stores: the clock (automatic under a buffer), the bubble, the buffer (none
 * on inputs), the enable only when it says something, the colour only when it was stored or
 * changed, the scale, and the styles whenever a styles record exists.
 */
export function contactMark(role: PinRole, stored: PinMark | null | undefined, opening: ContactValues, values: ContactValues): ContactApply {
  const size = readNumber(values.size, 50, 200);
  if (size === null) return { error: outOfRange("Size (%)", 50, 200) };
  const buffer: BufferChoice = role === "input" ? "none" : values.buffer;
  const label = values.enableLabel.trim();
  if (characters(label) > 64) return { error: tooLong("Enable label", 64) };
  const partError = partStylesError(values.styles);
  if (partError !== null) return { error: partError };
  const mark: PinMark = { clock: buffer === "none" ? values.clock : "auto", inverted: values.inverted, buffer };
  if (label !== "" || values.enableInverted) {
    mark.enable_label = label;
    mark.enable_inverted = values.enableInverted;
  }
  if ((typeof stored?.color === "string" && stored.color !== "") || values.color !== opening.color) mark.color = values.color;
  mark.scale = size / 100;
  if (values.styles !== null) mark.styles = values.styles;
  return { mark };
}

// ---- part styles ----

export const TEXT_PARTS: ReadonlySet<PinPart> = new Set(["label", "enable_label"]);

/** The values the part fields show: set fields, else their defaults. */
export function partShown(style: PinStyle | undefined, part: PinPart, markColor: string, background: string) {
  const s = style ?? {};
  const pick = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);
  return {
    textColor: pick(s.text_color) ?? pick(s.stroke) ?? pick(s.fill) ?? markColor,
    fontFamily: s.font_family ?? "",
    fontSize: typeof s.font_size === "number" ? numberText(s.font_size) : "",
    fontScale: numberText((typeof s.font_scale === "number" ? s.font_scale : 1) * 100),
    bold: s.bold === true,
    italic: s.italic === true,
    stroke: pick(s.stroke) ?? markColor,
    strokeWidth: numberText(typeof s.stroke_width === "number" ? s.stroke_width : 1.15),
    strokeStyle: s.stroke_style ?? "solid",
    fill: pick(s.fill) ?? markColor,
    background: pick(s.background) ?? background,
    fillStyle: typeof s.fill_style === "number" ? s.fill_style : 0,
    transparent: s.transparent === true,
    hidden: s.hidden === true,
    text: TEXT_PARTS.has(part),
  };
}

export type PartField = keyof PinStyle;

/** The styles with one field of one part set (undefined removes it); an emptied part keeps an empty record. */
export function setPartField(
  styles: ContactValues["styles"],
  part: PinPart,
  field: PartField,
  value: PinStyle[PartField] | undefined,
): Partial<Record<PinPart, PinStyle>> {
  const next: Partial<Record<PinPart, PinStyle>> = { ...(styles ?? {}) };
  const style: Record<string, unknown> = { ...(next[part] ?? {}) };
  if (value === undefined) delete style[field];
  else style[field] = value;
  next[part] = style as PinStyle;
  return next;
}

/** The styles with one part emptied. */
export function resetPart(styles: ContactValues["styles"], part: PinPart): Partial<Record<PinPart, PinStyle>> {
  return { ...(styles ?? {}), [part]: {} };
}

/** A part style's numbers checked before they are sent; the first field out of range, else null. */
export function partStylesError(styles: ContactValues["styles"]): string | null {
  for (const style of Object.values(styles ?? {})) {
    if (!style) continue;
    if (style.font_size !== undefined && !(style.font_size >= 1 && style.font_size <= 10000)) return outOfRange("Font size", 1, 10000);
    if (style.font_scale !== undefined && !(style.font_scale >= 0.25 && style.font_scale <= 4)) return outOfRange("Text scale (%)", 25, 400);
    if (style.stroke_width !== undefined && !(style.stroke_width >= 0 && style.stroke_width <= 20)) return outOfRange("Outline width", 0, 20);
    if (style.font_family !== undefined && characters(style.font_family) > 128) return tooLong("Font family", 128);
  }
  return null;
}
