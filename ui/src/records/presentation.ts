// The appearance record's shapes, contacts and pin marks, as the engine writes them in JSON.

export type Point = readonly [number, number];

export type ShapeKind =
  | "rectangle" | "rounded-rectangle" | "double-rectangle" | "mux" | "alu" | "and" | "or" | "xor"
  | "nand" | "nor" | "xnor" | "buffer" | "inverter" | "ellipse" | "diamond" | "triangle" | "pentagon"
  | "octagon" | "ground" | "arc" | "polygon" | "polyline" | "path" | "composite";

export interface ShapeKnot {
  point: Point;
  incoming?: Point | null;
  outgoing?: Point | null;
}

export interface ShapePart {
  bounds: readonly [number, number, number, number];
  shape: Shape;
  fill?: string | null;
  stroke?: string | null;
  stroke_width?: number | null;
}

export interface Shape {
  kind: ShapeKind;
  rotation?: number;
  mirror_x?: boolean;
  mirror_y?: boolean;
  points?: readonly Point[];
  knots?: readonly ShapeKnot[];
  closed?: boolean | null;
  parts?: readonly ShapePart[];
}

export type ContactSide = "left" | "right" | "top" | "bottom";

export interface Contact {
  side: ContactSide;
  /** Along the side from its middle, world units; an integer within ±10,000. */
  offset: number;
  /** Imported contacts: the position as unit-square proportions. */
  anchor?: Point | null;
}

/** Keyed by contact key: "true" or "false" (output side or not), ":" and the pin name. */
export type Contacts = Readonly<Record<string, Contact>>;

export type StrokeStyle = "solid" | "dashed" | "dotted" | "dash-dot" | "dash-dot-dot";

export interface PinStyle {
  fill?: string;
  background?: string;
  fill_style?: number;
  transparent?: boolean;
  hidden?: boolean;
  stroke?: string;
  stroke_width?: number;
  stroke_style?: StrokeStyle;
  text_color?: string;
  font_family?: string;
  font_size?: number;
  font_scale?: number;
  bold?: boolean;
  italic?: boolean;
}

export type PinPart =
  | "direction" | "clock" | "inversion" | "buffer" | "enable" | "enable_inversion" | "label" | "enable_label";

export type ClockEdge = "rising" | "falling";

export interface PinMark {
  clock?: "auto" | "none" | ClockEdge;
  inverted?: boolean;
  buffer?: "none" | "buffer" | "tri_state";
  enable_label?: string;
  enable_inverted?: boolean;
  color?: string;
  scale?: number;
  styles?: Partial<Record<PinPart, PinStyle>>;
}

/** A user-routed wire, stored on the receiving object under the receiving terminal's key. */
export interface SignalRoute {
  signal: string;
  /** Waypoints, world units; at most 128. */
  points: readonly Point[];
  stroke?: string | null;
  stroke_width?: number | null;
  stroke_style?: StrokeStyle | null;
}

export type SignalRoutes = Readonly<Record<string, SignalRoute>>;
