// The state-machine part of a diagram's layout: states at their default or stored places, then
// the annotation boxes, the transition labels clear of them, the curves and the fitted names.
import type { Point } from "../records/presentation.ts";
import type { Graphic, ViewNode } from "../records/snapshot.ts";
import { layoutAnnotations, type Annotation } from "./annotations.ts";
import { fontStyle, type Box, type FontLook, type Curve, type StateGeometry } from "./fsm-geometry.ts";
import { estimateMeasure, fitStateName, placeTransitionLabels, type FittedName, type LabelBox, type Measure } from "./fsm-labels.ts";
import { groupBoxes, machineGroups } from "./fsm-views.ts";
import { carriedStates } from "./machine-carry.ts";
import type { MachineMemo } from "./machine-memo.ts";
import { numberKey } from "./memo-keys.ts";
import { finite } from "./shapes.ts";

const NAME_FONT = '"Segoe UI"';
/** Width of a name's character at 12 px where nothing can measure: 8 px. */
const NAME_ESTIMATE = 8 / 12;
const STATE_HEIGHT = 92;
const MINIMUM_STATE = 16;

const positive = (v: unknown): v is number => finite(v) && v > 0;

/** The name a state shows: the source spelling of its label. */
export function stateName(view: Graphic, node: ViewNode): string {
  const spellings = view.spellings ?? {};
  return spellings[node.label] ?? node.label;
}

/**
 * Every state's place and size: in rows of three by default, each wide enough for its name,
 * where the stored appearance does not say otherwise.
 */
export function machineStates(view: Graphic, measure: Measure = estimateMeasure): Map<string, StateGeometry> {
  const nodes = view.nodes.filter((n) => n.kind === "state" || n.kind === "interrupt");
  const widths = nodes.map((n) => Math.max(92, Math.ceil(measure(stateName(view, n), 12, NAME_FONT, NAME_ESTIMATE)) + 32));
  const pitch = Math.max(270, Math.max(0, ...widths) + 80);
  const states = new Map<string, StateGeometry>();
  nodes.forEach((node, i) => {
    const look = node.presentation ?? {};
    states.set(node.id, {
      x: finite(look.x) ? look.x : 180 + (i % 3) * pitch,
      y: finite(look.y) ? look.y : 150 + Math.floor(i / 3) * 230,
      width: Math.max(MINIMUM_STATE, positive(look.width) ? look.width : widths[i]!),
      height: Math.max(MINIMUM_STATE, positive(look.height) ? look.height : STATE_HEIGHT),
      shapeKind: node.kind === "interrupt" ? "triangle" : "ellipse",
    });
  });
  return states;
}

/** 0.15 of the median state width, within 12..26. */
export function baseTextSize(states: ReadonlyMap<string, StateGeometry>): number {
  const widths = [...states.values()].map((s) => s.width).filter(positive).sort((a, b) => a - b);
  const median = widths.length > 0 ? widths[Math.floor(widths.length / 2)]! : 92;
  return Math.min(26, Math.max(12, 0.15 * median));
}

export interface MachineLayout {
  states: Map<string, StateGeometry>;
  textSize: number;
  annotations: Annotation[];
  holdAngles: Map<string, number>;
  curves: Map<string, Curve>;
  /** Each curve's samples, where leaders attach to it. */
  samples: ReadonlyMap<string, Point[]>;
  labels: Map<string, LabelBox>;
  names: Map<string, FittedName>;
  groups: Map<string, Box>;
}

export interface MachineLayoutOptions {
  measure?: Measure;
  /** The state-machine font scale preference. */
  fontScale?: number;
  /** States that hold nested machines: their names move up to leave room for the link. */
  nested?: ReadonlySet<string>;
  /** Places and sizes from a preview or a drag, in place of the defaults and stored ones. */
  states?: Map<string, StateGeometry>;
  /** The last layout of the same machine: what the changes since cannot reach is taken from it. */
  memo?: MachineMemo;
  /** Names fitted before with the same measuring function, by what the fitting reads. */
  names?: Map<string, FittedName>;
}

/**
 * Per state geometry object, the name last fitted into it and what the fitting read: the names map
 * it came from (a new one for another measuring function), the name, size, nesting and font.
 */
const keptNames = new WeakMap<StateGeometry, {
  readonly names: Map<string, FittedName>; readonly name: string; readonly size: number; readonly nested: boolean; readonly font: string | undefined; readonly fitted: FittedName;
}>();

/** Lays out a state-machine view: annotation boxes, labels around them, curves and fitted names. */
export function machineLayout(view: Graphic, options: MachineLayoutOptions = {}): MachineLayout {
  const measure = options.measure ?? estimateMeasure;
  const given = options.states ?? machineStates(view, measure);
  const states = options.memo ? carriedStates(options.memo, given) : given;
  const textSize = baseTextSize(states);
  const { annotations, holdAngles, curves, samples, reserved, leaders } = layoutAnnotations(view, states, textSize, measure, options.memo);
  const labels = placeTransitionLabels(view.edges, states, reserved, leaders, 11, holdAngles, measure, curves, options.memo?.labels);
  const scale = positive(options.fontScale) ? options.fontScale : 1;
  const names = new Map<string, FittedName>();
  for (const node of view.nodes) {
    const s = states.get(node.id);
    if (!s) continue;
    const look = node.presentation ?? {};
    const size = (positive(look.font_size) ? look.font_size : textSize) * (positive(look.font_scale) ? look.font_scale : 1) * scale;
    const font = fontStyle(look as FontLook).fontFamily;
    const name = stateName(view, node), nested = options.nested?.has(node.id) ?? false;
    // The state's geometry kept from the last layout, with the same name, size and font: the
    // name it was fitted to, found without writing its key.
    const kept = options.names ? keptNames.get(s) : undefined;
    let fitted =
      kept && kept.names === options.names && kept.name === name && Object.is(kept.size, size) && kept.nested === nested && kept.font === font ? kept.fitted : undefined;
    if (!fitted) {
      // The name last: each part before it ends where it must.
      const key = options.names ? `${numberKey(s.width)}|${numberKey(s.height)}|${numberKey(size)}|${nested}|${JSON.stringify(font ?? null)}|${name}` : "";
      fitted = options.names?.get(key);
      if (!fitted) {
        fitted = fitStateName(name, s, size, measure, nested, font);
        options.names?.set(key, fitted);
      }
      if (options.names) keptNames.set(s, { names: options.names, name, size, nested, font, fitted });
    }
    names.set(node.id, fitted);
  }
  const groups = groupBoxes(machineGroups(view.fsm?.presentation), states);
  return { states, textSize, annotations, holdAngles, curves, samples, labels, names, groups };
}
