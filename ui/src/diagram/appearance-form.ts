// The node appearance form's values: what it shows at opening (the record, else the theme), and
// the fields an Apply writes. Theme colours the user left alone are never written.
import type { Shape, StrokeStyle } from "../records/presentation.ts";
import type { Presentation } from "../records/snapshot.ts";
import type { Palette } from "../shared/themes.ts";
import { characters, numberText, outOfRange, readNumber, required, tooLong } from "./appearance-fields.ts";
import { contrastText } from "./fsm-geometry.ts";

/** A node's laid-out size; absent for terminals and contacts. */
export interface Dimensions {
  readonly width: number;
  readonly height: number;
  readonly minimumHeight: number;
}

/** What the form reads of the node. */
export interface AppearanceSubject {
  readonly kind: string;
  readonly presentation?: Presentation | null | undefined;
}

export interface AppearanceValues {
  readonly shape: Shape;
  /** The recognised operation's shape is drawn (and no shape is stored). */
  readonly automatic: boolean;
  readonly fill: string;
  readonly stroke: string;
  readonly textColor: string;
  readonly background: string;
  readonly width: string;
  readonly height: string;
  readonly fontFamily: string;
  readonly fontSize: string;
  /** Percent. */
  readonly fontScale: string;
  readonly bold: boolean;
  readonly italic: boolean;
  readonly strokeWidth: string;
  readonly strokeStyle: StrokeStyle;
  readonly fillStyle: number;
  readonly transparent: boolean;
  readonly hidden: boolean;
  readonly textHidden: boolean;
}

/** The 18 fields "Defaults" removes. */
export const DEFAULT_FIELDS: readonly string[] = [
  "shape", "fill", "stroke", "width", "height", "text_color", "font_family", "font_size", "font_scale", "bold",
  "italic", "stroke_width", "stroke_style", "background", "fill_style", "transparent", "hidden", "text_hidden",
];

const STROKE_STYLES: ReadonlySet<string> = new Set(["solid", "dashed", "dotted", "dash-dot", "dash-dot-dot"]);
const text = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);
const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const flag = (v: unknown, otherwise: boolean) => (typeof v === "boolean" ? v : otherwise);

/** The smallest width a node of this kind may take. */
export const minimumWidth = (kind: string) => (kind === "state" || kind === "interrupt" ? 16 : 96);

/** What the form shows when it opens. */
export function startingValues(
  node: AppearanceSubject,
  palette: Palette,
  dimensions: Dimensions | null,
  automaticShape: Shape | null,
  useAutomaticShape: boolean,
): AppearanceValues {
  const record = node.presentation ?? {};
  const state = node.kind === "state";
  const fill =
    text(record.fill) ??
    (state ? palette.fsmFill : dimensions === null ? palette.accent : node.kind === "instance" ? palette.unitFill : palette.hdlFill);
  const stroke = text(record.stroke) ?? (state ? palette.fsmStroke : node.kind === "instance" ? palette.unitStroke : palette.hdlStroke);
  const style = text(record.stroke_style);
  return {
    shape: (record.shape as Shape | null | undefined) ?? { kind: "rectangle" },
    automatic: automaticShape !== null && useAutomaticShape,
    fill,
    stroke,
    textColor: text(record.text_color) ?? (state ? (contrastText(fill) ?? palette.foreground) : palette.foreground),
    background: text(record.background) ?? palette.background,
    width: numberText(num(record.width) ?? dimensions?.width ?? 0),
    height: numberText(num(record.height) ?? dimensions?.height ?? 0),
    fontFamily: text(record.font_family) ?? "Segoe UI",
    fontSize: numberText(num(record.font_size) ?? (state ? 16 : 12)),
    fontScale: numberText((num(record.font_scale) ?? 1) * 100),
    bold: flag(record.bold, false),
    italic: flag(record.italic, false),
    strokeWidth: numberText(num(record.stroke_width) ?? 1.5),
    strokeStyle: style !== undefined && STROKE_STYLES.has(style) ? (style as StrokeStyle) : "solid",
    fillStyle: num(record.fill_style) ?? 0,
    transparent: flag(record.transparent, false),
    hidden: flag(record.hidden, false),
    textHidden: flag(record.text_hidden, false),
  };
}

export type AppearanceApply =
  | { readonly presentation: Presentation; readonly clear: readonly string[] | null }
  | { readonly error: string };

/**
 * The fields an Apply writes: colours and the shape only when the record had them or they were
 * changed; with dimensions the sizes (kept off while the operation's shape is drawn at its own
 * size), the shape cleared when the operation's shape is used, and every font, border and
 * visibility field.
 * A value outside its field's range is not sent: the answer names the field.
 */
export function appearanceChanges(
  node: AppearanceSubject,
  dimensions: Dimensions | null,
  opening: AppearanceValues,
  values: AppearanceValues,
): AppearanceApply {
  const record = node.presentation ?? {};
  const out: Record<string, unknown> = {};
  const colour = (field: string, key: "fill" | "stroke" | "textColor" | "background") => {
    if (field in record || values[key] !== opening[key]) out[field] = values[key];
  };
  colour("fill", "fill");
  colour("stroke", "stroke");
  if (dimensions === null) return { presentation: out, clear: null };
  colour("text_color", "textColor");
  colour("background", "background");
  const state = node.kind === "state";
  const width = readNumber(values.width, minimumWidth(node.kind), 10000);
  if (width === null) return { error: outOfRange("Width", minimumWidth(node.kind), 10000) };
  const height = readNumber(values.height, dimensions.minimumHeight, 10000);
  if (height === null) return { error: outOfRange("Height", dimensions.minimumHeight, 10000) };
  if (values.fontFamily.trim() === "") return { error: required("Font family") };
  if (characters(values.fontFamily) > 120) return { error: tooLong("Font family", 120) };
  const fontSize = readNumber(values.fontSize, 1, 10000);
  if (fontSize === null) return { error: outOfRange("Font size", 1, 10000) };
  const scale = readNumber(values.fontScale, 25, 400);
  if (scale === null) return { error: outOfRange("Text scale (%)", 25, 400) };
  const border = readNumber(values.strokeWidth, 0, 20);
  if (border === null) return { error: outOfRange("Border width", 0, 20) };
  const rotation = values.shape.rotation;
  if (!state && !values.automatic && rotation !== undefined && !(Number.isFinite(rotation) && rotation >= -360 && rotation <= 360)) {
    return { error: outOfRange("Rotation", -360, 360) };
  }
  if (!(values.automatic && values.width === opening.width)) out.width = width;
  if (!(values.automatic && values.height === opening.height)) out.height = height;
  // Like a theme colour, a shape the record does not hold is written only once the user chose one
  // (or stopped using the operation's): an instance keeps its module symbol's shape.
  const shapeChosen = "shape" in record || opening.automatic || JSON.stringify(values.shape) !== JSON.stringify(opening.shape);
  if (!state && !values.automatic && shapeChosen) out.shape = values.shape;
  out.font_family = values.fontFamily;
  out.font_size = fontSize;
  out.font_scale = scale / 100;
  out.bold = values.bold;
  out.italic = values.italic;
  out.stroke_width = border;
  out.stroke_style = values.strokeStyle;
  out.fill_style = values.fillStyle;
  out.transparent = values.transparent;
  out.hidden = values.hidden;
  out.text_hidden = values.textHidden;
  return { presentation: out, clear: values.automatic ? ["shape"] : null };
}

/** A shape chosen in the chooser: the operation's shape stops being used. */
export const withShape = (values: AppearanceValues, shape: Shape): AppearanceValues => ({ ...values, shape, automatic: false });

/** "Use HDL operation shape" switched: on also shows the operation's shape. */
export function withAutomaticShape(values: AppearanceValues, automaticShape: Shape | null, on: boolean): AppearanceValues {
  if (!on || automaticShape === null) return { ...values, automatic: false };
  return { ...values, automatic: true, shape: automaticShape };
}
