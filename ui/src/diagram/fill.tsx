// How diagram parts are painted: fills with the eight 8 × 8 patterns, dash patterns of strokes
// and the text style of text parts.
import type { CSSProperties, ReactElement } from "react";
import type { PinStyle, StrokeStyle } from "../records/presentation.ts";

export const THEME_BACKGROUND = "var(--theme-background, #111722)";
export const THEME_ACCENT = "var(--theme-accent, #bea4f2)";

/** The pattern tiles 2 to 9, drawn in the fill colour over the background; 8 and 9 are filled. */
export const FILL_PATTERNS: Readonly<Record<number, string>> = {
  2: "M0 2H8 M0 6H8",
  3: "M2 0V8 M6 0V8",
  4: "M-2 2L2 -2 M0 8L8 0 M6 10L10 6",
  5: "M-2 6L2 10 M0 0L8 8 M6 -2L10 2",
  6: "M0 4H8 M4 0V8",
  7: "M0 0L8 8 M0 8L8 0",
  8: "M1 1h2v2H1z M5 5h2v2H5z",
  9: "M0 0h4v4H0z M4 4h4v4H4z",
};

export interface PatternDefinition {
  readonly id: string;
  readonly path: string;
  readonly filled: boolean;
  readonly color: string;
  readonly background: string;
}

export interface Fill {
  /** The paint of the fill attribute: a colour, a pattern reference or "none". */
  readonly fill: string;
  /** The colour that text on this fill contrasts with. */
  readonly color: string;
  readonly pattern?: PatternDefinition;
}

type FillFields = Pick<PinStyle, "fill" | "background" | "fill_style" | "transparent">;

/**
 * A part's fill: its colour (else the default), its background (else the theme's), and the
 * fill style: 0 the colour, 1 the background, 2 to 9 a pattern tile named `id`.
 */
export function fillStyle(style: FillFields | null | undefined, defaultFill: string, id: string): Fill {
  const color = typeof style?.fill === "string" ? style.fill : defaultFill;
  const background = typeof style?.background === "string" ? style.background : THEME_BACKGROUND;
  const kind = typeof style?.fill_style === "number" && Number.isInteger(style.fill_style) ? style.fill_style : 0;
  const contrast = kind === 1 ? background : color;
  if (style?.transparent === true) return { fill: "none", color: contrast };
  const path = FILL_PATTERNS[kind];
  if (path) {
    return { fill: `url(#${id})`, color: contrast, pattern: { id, path, filled: kind >= 8, color, background } };
  }
  return { fill: kind === 1 ? background : color, color: contrast };
}

/** The tile of a pattern fill, to stand in the drawing's definitions. */
export function FillPattern({ pattern }: { pattern: PatternDefinition }): ReactElement {
  return (
    <pattern id={pattern.id} patternUnits="userSpaceOnUse" width={8} height={8}>
      <rect width={8} height={8} fill={pattern.background} />
      <path d={pattern.path} stroke={pattern.color} strokeWidth={1} fill={pattern.filled ? pattern.color : "none"} />
    </pattern>
  );
}

const DASHES: Readonly<Record<StrokeStyle, readonly number[]>> = {
  solid: [],
  dashed: [4, 3],
  dotted: [1, 2],
  "dash-dot": [5, 2, 1, 2],
  "dash-dot-dot": [5, 2, 1, 2, 1, 2],
};

/** The dash array of a stroke style at a stroke width, or undefined for a solid line. */
export function strokeDash(style: unknown, width: number): string | undefined {
  const dashes = typeof style === "string" ? DASHES[style as StrokeStyle] : undefined;
  if (!dashes || dashes.length === 0) return undefined;
  const scale = Number.isFinite(width) && width > 0 ? Math.max(1, width) : 1;
  return dashes.map((d) => d * scale).join(" ");
}

export interface TextStyle {
  readonly hidden: boolean;
  readonly fill: string;
  readonly fontSize: number;
  readonly fontFamily?: string;
  readonly fontWeight?: "bold" | "normal";
  readonly fontStyle?: "italic" | "normal";
}

/** A text part's style: its colour from text, stroke or fill colour, its size from the base size. */
export function textStyle(style: PinStyle | null | undefined, baseSize: number, defaultColor: string): TextStyle {
  const pick = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);
  const positive = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : undefined);
  const result: { -readonly [K in keyof TextStyle]: TextStyle[K] } = {
    hidden: style?.hidden === true,
    fill: pick(style?.text_color) ?? pick(style?.stroke) ?? pick(style?.fill) ?? defaultColor,
    fontSize: (positive(style?.font_size) ?? baseSize) * (positive(style?.font_scale) ?? 1),
  };
  const family = pick(style?.font_family);
  if (family) result.fontFamily = family;
  if (typeof style?.bold === "boolean") result.fontWeight = style.bold ? "bold" : "normal";
  if (typeof style?.italic === "boolean") result.fontStyle = style.italic ? "italic" : "normal";
  return result;
}

/** The SVG presentation of a text style. */
export function textStyleProps(style: TextStyle): CSSProperties & { fill: string } {
  const props: CSSProperties & { fill: string } = { fill: style.fill, fontSize: style.fontSize };
  if (style.hidden) props.display = "none";
  if (style.fontFamily) props.fontFamily = style.fontFamily;
  if (style.fontWeight) props.fontWeight = style.fontWeight;
  if (style.fontStyle) props.fontStyle = style.fontStyle;
  return props;
}
