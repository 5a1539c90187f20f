// State-machine annotation boxes: built from the machine's actions and controls, keyed for stored
// layouts, sized, and the automatic ones placed clear of states, curves, labels and each other.
import type { Point } from "../records/presentation.ts";
import type { FsmAction, FsmControl, Graphic, Presentation, Span, ViewNode } from "../records/snapshot.ts";
import {
  curveSegments,
  sampleCount,
  sampleCurveInto,
  transitionGeometry,
  usableState,
  type Bounds,
  type Box,
  type Curve,
  type Segment,
  type StateContact,
  type StateGeometry,
} from "./fsm-geometry.ts";
import {
  estimateMeasure,
  fitLabel,
  layoutSize,
  segmentsTouch,
  stateBox,
  wrapLine,
  type LabelLayout,
  type Measure,
} from "./fsm-labels.ts";
import {
  annotationLeader,
  attachPoint,
  boxPadding,
  candidateCount,
  carriedSearches,
  CLEARANCE,
  controlArrow,
  paddedBoxes,
  NumberArena,
  sampleCoordinates,
  sampleIndexInto,
  Scene,
  searchPlace,
  searchStands,
  type AttachGeometry,
  type TransitionShape,
} from "./annotation-search.ts";
import {
  candidateRecord,
  CURVE_ITEM,
  pushBox,
  pushSegment,
  type BoxMemo,
  type CurveEntry,
  type MachineMemo,
  type PlacedItems,
  type SceneItem,
  type SceneOwner,
  type Settled,
} from "./machine-memo.ts";
import { carriedHoldAngles } from "./hold-carry.ts";
import { boxesKey, exactKey, numberKey, pointsKey, stateKey } from "./memo-keys.ts";
import { finite } from "./shapes.ts";

export { segmentsTouch };
export { annotationLeader, attachPoint, boxPadding, paddedBoxes, type AttachGeometry } from "./annotation-search.ts";

export interface AnnotationRow {
  label: string;
  span: Span;
  kind: "action";
  detail: string;
}

export interface AnnotationCondition {
  label: string;
  lines: string[];
  span: Span;
  detail: string;
}

export type AnnotationKind = "interrupt" | "actions" | "control" | "common" | "fallback";

export interface Annotation {
  id: string;
  kind: AnnotationKind;
  /** The heading, when the box shows one. */
  title?: string;
  headingLines: string[];
  /** The heading text even where it is not shown. */
  name?: string;
  rows: AnnotationRow[];
  conditions: AnnotationCondition[];
  control?: { kind: FsmControl["kind"]; target: string; index: number };
  ownerState?: string;
  ownerStateId?: string;
  actionEdge?: string;
  actionControl?: number;
  textStyle?: Presentation;
  labelStyle?: Record<string, unknown>;
  fontSize: number;
  width: number;
  height: number;
  /** Centre of the box. */
  x: number;
  y: number;
  origin?: Point;
  target?: Point;
  manual: boolean;
  layoutKey?: string;
  readout: string;
}

export interface AnnotationLayoutResult {
  annotations: Annotation[];
  holdAngles: Map<string, number>;
}

const ROW_HEIGHT = 1.5;
const CONTROL_HEADINGS: Readonly<Record<string, string>> = { reset: "Reset", entry: "Entry", recovery: "Unmanaged state" };
const CONTROL_ACTION_HEADINGS: Readonly<Record<string, string>> = { reset: "Reset", recovery: "Recovery", entry: "Entry" };

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const positive = (v: unknown): v is number => finite(v) && v > 0;
const clamp = (v: number, low: number, high: number) => Math.min(high, Math.max(low, v));

/** The label of an action row: its text, else the assignment written out. */
function actionLabel(action: FsmAction): string {
  if (typeof action.text === "string" && action.text.trim() !== "") return action.text;
  return `${[action.target, action.operator, action.value].filter((p) => typeof p === "string" && p !== "").join(" ")};`;
}

const actionGuards = (action: FsmAction): string[] => (Array.isArray(action.display_guards) ? action.display_guards : action.guards ?? []);

/** Rows and conditions of a list of actions. */
export function actionRows(actions: readonly FsmAction[]): { rows: AnnotationRow[]; conditions: AnnotationCondition[] } {
  const conditions: AnnotationCondition[] = [];
  const seen = new Set<string>();
  const rows: AnnotationRow[] = [];
  for (const action of actions) {
    const guards = actionGuards(action);
    for (const guard of guards) {
      const label = `when ${guard}`;
      if (seen.has(label)) continue;
      seen.add(label);
      conditions.push({ label, lines: [label], span: action.span, detail: `Condition: ${guard}` });
    }
    const label = actionLabel(action);
    let detail = action.execution ? `${action.execution} action\n${label}` : label;
    if (action.decode) detail += `\n${action.decode.basis === "next" ? "Next" : "Current"} state: ${action.decode.selector}`;
    if (guards.length > 0) detail += `\nCondition: ${guards.join(" ∧ ")}`;
    rows.push({ label, span: action.span, kind: "action", detail });
  }
  return { rows, conditions };
}

/** A box while the layout works on it. */
export interface Draft extends Annotation {
  ownControl?: number;
  preferred: Point;
}

const nextDecoded = (a: FsmAction) => a.decode?.basis === "next";
const ownedByState = (a: FsmAction) => a.owner === undefined || a.owner === null || a.owner.kind === "state" || a.owner.kind === "conditional";

/** The text of a control in its source spelling. */
function spelled(view: Graphic, text: string): string {
  const spellings = view.spellings ?? {};
  return spellings[text] ?? spellings[text.toLowerCase()] ?? text;
}

/** A box's rows, conditions and size, with what they were made of. */
interface HeadedRows {
  readonly title: string;
  readonly actions: readonly FsmAction[];
  readonly t: number;
  readonly measure: Measure;
  readonly rows: AnnotationRow[];
  readonly conditions: AnnotationCondition[];
  readonly headingLines: string[];
  readonly width: number;
  readonly height: number;
}

// By a list's first action record: the same records in the same list (a machine's carried layout
// keeps its actions by object) give the same rows, which then stay the same objects too.
const headedRows = new WeakMap<FsmAction, HeadedRows>();

function headedBox(
  id: string,
  kind: AnnotationKind,
  title: string,
  actions: readonly FsmAction[],
  t: number,
  measure: Measure,
): Draft {
  const first = actions[0];
  let made = first ? headedRows.get(first) : undefined;
  if (!made || made.title !== title || !Object.is(made.t, t) || made.measure !== measure || made.actions.length !== actions.length || made.actions.some((a, i) => a !== actions[i])) {
    const { rows, conditions } = actionRows(actions);
    const texts = [title, ...conditions.map((c) => c.label), ...rows.map((r) => r.label)];
    const width = Math.max(...texts.map((s) => measure(s, t))) + t;
    const height = (conditions.length + rows.length + 1) * ROW_HEIGHT * t + 0.6 * t;
    made = { title, actions, t, measure, rows, conditions, headingLines: [title], width, height };
    if (first) headedRows.set(first, made);
  }
  const { rows, conditions, headingLines, width, height } = made;
  return { id, kind, title, headingLines, name: title, rows, conditions, fontSize: t, width, height, x: 0, y: 0, manual: false, readout: "", preferred: [0, 0] };
}

const top = (s: StateGeometry) => s.y - s.height / 2;
const bottom = (s: StateGeometry) => s.y + s.height / 2;

interface ActionGroups {
  /** Actions by transition and by control, each list in action order. */
  readonly byEdge: ReadonlyMap<string, FsmAction[]>;
  readonly byControl: ReadonlyMap<number, FsmAction[]>;
  /** A state's lists of its own actions: those on the current state, then those on the next. */
  readonly stateLists: (id: string) => readonly [string, string, FsmAction[]][];
  readonly common: FsmAction[];
  readonly fallback: FsmAction[];
}

// By the machine's list of actions: a carried layout keeps the list itself while every action is
// the same, and with it how the actions group into boxes.
const actionGroupsOf = new WeakMap<readonly FsmAction[], ActionGroups>();

function actionGroups(actions: readonly FsmAction[]): ActionGroups {
  const kept = actionGroupsOf.get(actions);
  if (kept) return kept;
  const byState = new Map<string | null, FsmAction[]>();
  const byEdge = new Map<string, FsmAction[]>();
  const byControl = new Map<number, FsmAction[]>();
  const add = <K>(map: Map<K, FsmAction[]>, key: K, action: FsmAction) => {
    const list = map.get(key);
    if (list) list.push(action);
    else map.set(key, [action]);
  };
  for (const a of actions) {
    add(byState, a.state, a);
    if (a.owner?.kind === "transition" && Array.isArray(a.owner.edges)) for (const id of new Set(a.owner.edges)) add(byEdge, id, a);
    if (a.owner?.kind === "control") add(byControl, a.owner.index, a);
  }
  const lists = new Map<string, readonly [string, string, FsmAction[]][]>();
  const stateLists = (id: string) => {
    let found = lists.get(id);
    if (!found) {
      const own = (byState.get(id) ?? []).filter(ownedByState);
      found = [
        ["actions:", "State actions", own.filter((a) => !nextDecoded(a))],
        ["next-actions:", "Next-state actions", own.filter(nextDecoded)],
      ];
      lists.set(id, found);
    }
    return found;
  };
  const common = actions.filter((a) => a.owner?.kind === "common" || (a.owner == null && a.state === null));
  const fallback = actions.filter((a) => a.owner?.kind === "fallback" || (a.owner == null && (a.state === "default" || a.state === "others")));
  const groups = { byEdge, byControl, stateLists, common, fallback };
  actionGroupsOf.set(actions, groups);
  return groups;
}

/** The boxes of a view in creation order, before their stored layouts. */
function createBoxes(view: Graphic, states: ReadonlyMap<string, StateGeometry>, t: number, measure: Measure): Draft[] {
  const fsm = view.fsm;
  if (!fsm) return [];
  const actions = Array.isArray(fsm.actions) ? fsm.actions : [];
  const controls = Array.isArray(fsm.controls) ? fsm.controls : [];
  const r = ROW_HEIGHT * t;
  const boxes: Draft[] = [];
  const { byEdge, byControl, stateLists, common, fallback } = actionGroups(actions);
  const place = (box: Draft, x: number, y: number, origin?: Point) => {
    box.x = x;
    box.y = y;
    box.preferred = [x, y];
    if (origin) box.origin = origin;
    boxes.push(box);
  };
  for (const node of view.nodes) {
    const s = states.get(node.id);
    if (!usableState(s)) continue;
    if (node.kind === "interrupt") {
      const box = interruptBox(node, s, t, measure);
      place(box, s.x, box.y, [s.x, top(s)]);
    }
    if (node.kind !== "state") continue;
    for (const [prefix, title, list] of stateLists(node.id)) {
      if (list.length === 0) continue;
      const box = headedBox(prefix + node.id, "actions", title, list, t, measure);
      box.ownerState = node.label;
      box.ownerStateId = node.id;
      place(box, s.x, bottom(s) + 12 + box.height / 2, [s.x, bottom(s)]);
    }
  }
  const controlBoxes = new Map<number, Draft>();
  controls.forEach((control, index) => {
    const heading = CONTROL_HEADINGS[control.kind];
    const s = control.target != null ? states.get(control.target) : undefined;
    if (heading === undefined || !usableState(s) || control.target == null) return;
    const edge = control.edge === "rising" ? "↑ " : control.edge === "falling" ? "↓ " : "";
    const row: AnnotationRow =
      control.kind === "recovery"
        ? { label: "Unmanaged state", span: control.recovery?.span ?? control.span, kind: "action", detail: "Unmanaged state" }
        : (() => {
            const label = edge + spelled(view, control.display_label ?? control.label);
            return { label, span: control.span, kind: "action" as const, detail: label };
          })();
    const width = Math.max(measure(heading, t), measure(row.label, t)) + 1.4 * t;
    const box: Draft = {
      id: `control:${index}`,
      kind: "control",
      title: heading,
      headingLines: [heading],
      name: heading,
      rows: [row],
      conditions: [],
      control: { kind: control.kind, target: control.target, index },
      ownerStateId: control.target,
      ownerState: control.target,
      ownControl: index,
      fontSize: t,
      width,
      height: r * 2,
      x: 0,
      y: 0,
      manual: false,
      readout: "",
      preferred: [0, 0],
    };
    place(box, s.x, top(s) - 2.4 * r);
    controlBoxes.set(index, box);
  });
  view.edges.forEach((edge, index) => {
    const owned = byEdge.get(edge.id) ?? [];
    const source = states.get(edge.from);
    const target = states.get(edge.to);
    if (owned.length === 0 || !usableState(source) || !usableState(target)) return;
    const { anchor } = transitionGeometry(edge, source, target, index);
    const box = headedBox(`transition-actions:${JSON.stringify([edge.from, edge.to, edge.label])}`, "actions", "Transition actions", owned, t, measure);
    box.actionEdge = edge.id;
    place(box, anchor[0], anchor[1] + 20 + box.height / 2, anchor);
  });
  controls.forEach((control, index) => {
    const owned = byControl.get(index) ?? [];
    const controlBox = controlBoxes.get(index);
    if (owned.length === 0 || !controlBox) return;
    const title = `${CONTROL_ACTION_HEADINGS[control.kind] ?? "Control"} actions`;
    const box = headedBox(`control-actions:${JSON.stringify([control.kind, control.target, control.label])}`, "actions", title, owned, t, measure);
    box.actionControl = index;
    place(
      box,
      controlBox.x + controlBox.width / 2 + 20,
      controlBox.y + box.height / 2 + 20,
      [controlBox.x, controlBox.y],
    );
  });
  const placed = [...states.values()].filter(usableState);
  if (placed.length === 0) return boxes;
  const leftmost = Math.min(...placed.map((s) => s.x - s.width / 2));
  const rightmostCentre = Math.max(...placed.map((s) => s.x));
  const lowestCentre = Math.max(...placed.map((s) => s.y));
  if (common.length > 0) {
    const box = headedBox("common-actions", "common", "Common actions", common, t, measure);
    place(box, leftmost + box.width / 2, lowestCentre);
  }
  const fallbackLists: [string, string, FsmAction[]][] = [
    ["fallback-actions", "Unmanaged state actions", fallback.filter((a) => !nextDecoded(a))],
    ["next-fallback-actions", "Unmanaged next-state actions", fallback.filter(nextDecoded)],
  ];
  for (const [id, title, list] of fallbackLists) {
    if (list.length === 0) continue;
    const box = headedBox(id, "fallback", title, list, t, measure);
    place(box, rightmostCentre + 24 + box.width / 2, lowestCentre);
  }
  return boxes;
}

function interruptBox(node: ViewNode, s: StateGeometry, t: number, measure: Measure): Draft {
  const look = node.presentation ?? undefined;
  const size = layoutSize(look as LabelLayout | undefined, t);
  const font = typeof look?.font_family === "string" ? look.font_family : undefined;
  const box: Draft = {
    id: `interrupt:${node.id}`,
    kind: "interrupt",
    headingLines: [],
    name: node.label,
    rows: [{ label: node.label, span: node.span, kind: "action", detail: node.label }],
    conditions: [],
    ownerState: node.label,
    ownerStateId: node.id,
    fontSize: size,
    width: measure(node.label, size, font) + size,
    height: 2.1 * size,
    x: 0,
    y: 0,
    manual: false,
    readout: "",
    preferred: [0, 0],
  };
  if (look) box.textStyle = look;
  box.y = top(s) - 1.5 * size;
  return box;
}

/** The stored layouts of a machine, by key. */
function storedLayouts(view: Graphic): Record<string, unknown> {
  const layouts = view.fsm?.presentation?.annotation_layouts;
  return isObject(layouts) ? layouts : {};
}

/** Drops a redundant heading, writes the readout and the layout key, and applies a stored layout. */
function finishBoxes(boxes: Draft[], view: Graphic, t: number, measure: Measure): void {
  const controls = view.fsm?.controls ?? [];
  const layouts = storedLayouts(view);
  const keys = new Map<string, number>();
  const r = ROW_HEIGHT * t;
  for (const box of boxes) {
    if (box.kind === "control" && box.rows.length === 1 && box.title !== undefined && box.rows[0]!.label.trim().toLowerCase() === box.title.trim().toLowerCase()) {
      delete box.title;
      box.headingLines = [];
      box.height -= r;
    }
    box.readout = readout(box);
    const control = box.control ? controls[box.control.index] : undefined;
    const base = control ? JSON.stringify(["control", control.kind, control.target, control.edge, control.label]) : box.id;
    const count = (keys.get(base) ?? 0) + 1;
    keys.set(base, count);
    box.layoutKey = count === 1 ? base : `${base}#${count}`;
    const layout = layouts[box.layoutKey];
    if (isObject(layout)) applyLayout(box, layout, t, measure);
  }
}

const readoutText = (box: Annotation) =>
  [box.title ?? "", ...box.conditions.map((c) => c.detail), ...box.rows.map((r) => r.label)].filter((s) => s !== "").join("\n");

// By the box's rows: a box that keeps its rows keeps its readout, the same string.
const readouts = new WeakMap<readonly AnnotationRow[], { title: string | undefined; conditions: readonly AnnotationCondition[]; text: string }>();

function readout(box: Annotation): string {
  const kept = readouts.get(box.rows);
  if (kept && kept.title === box.title && kept.conditions === box.conditions) return kept.text;
  const text = readoutText(box);
  readouts.set(box.rows, { title: box.title, conditions: box.conditions, text });
  return text;
}

function applyLayout(box: Draft, layout: Record<string, unknown>, t: number, measure: Measure): void {
  const automatic: Point = [box.x, box.y + box.height / 2];
  if (layout.heading === false && box.title !== undefined) {
    delete box.title;
    box.readout = readout(box);
  }
  const size = layoutSize({ font_size: layout.font_size ?? box.fontSize, font_scale: layout.font_scale }, box.fontSize);
  box.labelStyle = layout;
  box.textStyle = { ...(box.textStyle ?? {}), ...layout };
  const font = typeof layout.font_family === "string" ? layout.font_family : undefined;
  const heading = box.title !== undefined ? [box.title] : [];
  const texts = [...heading, ...box.conditions.map((c) => c.label), ...box.rows.map((row) => row.label)];
  const widest = (g: number) => Math.max(0, ...texts.map((s) => measure(s, g, font)));
  const width = positive(layout.width) ? layout.width : clamp(widest(size) + 1.4 * size, 4 * size, 48 * size);
  const textWidth = Math.max(0.88 * width, width - 1.4 * size);
  const wrapAt = (g: number) => ({
    heading: heading.flatMap((h) => wrapLine(h, textWidth, g, measure, font)),
    conditions: box.conditions.map((c) => wrapLine(c.label, textWidth, g, measure, font)),
    rows: box.rows.map((row) => wrapLine(row.label, textWidth, g, measure, font)),
  });
  const lineCount = (w: ReturnType<typeof wrapAt>) =>
    w.heading.length + w.conditions.reduce((n, c) => n + c.length, 0) + w.rows.reduce((n, c) => n + c.length, 0);
  const total = (g: number) => lineCount(wrapAt(g)) * g * ROW_HEIGHT + 0.6 * g;
  const storedHeight = positive(layout.height) ? layout.height : undefined;
  let fontSize = size;
  if (layout.auto_size === false && storedHeight !== undefined && total(size) > storedHeight) {
    let low = 0;
    let high = size;
    for (let i = 0; i < 24; i++) {
      const mid = (low + high) / 2;
      if (total(mid) <= storedHeight) low = mid;
      else high = mid;
    }
    fontSize = low;
  }
  const wrapped = wrapAt(fontSize);
  box.fontSize = fontSize;
  box.width = width;
  box.headingLines = wrapped.heading;
  box.conditions = box.conditions.map((c, i) => ({ ...c, lines: wrapped.conditions[i]! }));
  box.rows = box.rows.flatMap((row, i) => wrapped.rows[i]!.map((label) => ({ ...row, label })));
  const natural = total(fontSize);
  box.height = layout.auto_size === false ? (storedHeight ?? natural) : Math.max(storedHeight ?? 0, natural);
  if (finite(layout.x) && finite(layout.y)) {
    box.x = layout.x;
    box.y = layout.y;
    box.preferred = [layout.x, layout.y];
    box.manual = layout.auto_place !== true;
    if (box.kind === "control" && box.manual) {
      const origin = layout.origin;
      box.origin =
        Array.isArray(origin) && origin.length === 2 && finite(origin[0]) && finite(origin[1])
          ? [origin[0], origin[1]]
          : [automatic[0], automatic[1] + CLEARANCE + boxPadding(t)];
    }
  }
}

const boundsBox = (b: Bounds, grow = 0): Box => ({ x: b.x + b.width / 2, y: b.y + b.height / 2, width: b.width + 2 * grow, height: b.height + 2 * grow });

/** Stored transition labels that stay where they are: obstacles for the boxes. */
function pinnedLabels(view: Graphic, t: number, measure: Measure): [string, Box][] {
  const boxes: [string, Box][] = [];
  for (const edge of view.edges) {
    const label = (edge.presentation as { label?: unknown } | null)?.label;
    if (!isObject(label) || label.auto_place === true || !finite(label.x) || !finite(label.y)) continue;
    const fitted = fitLabel(edge.display_label ?? edge.label ?? "", label as LabelLayout, t, measure);
    boxes.push([edge.id, { x: label.x, y: label.y, width: fitted.width, height: fitted.height }]);
  }
  return boxes;
}

/** A state's key, written once per state and layout: every transition and box reads those of its states. */
type StateKeys = (s: StateGeometry | undefined) => string;

// Kept by geometry object across layouts: a state whose geometry is carried over keeps its key.
const stateKeyCache = new WeakMap<StateGeometry, string>();

function stateKeys(): StateKeys {
  return (s) => {
    if (!s) return stateKey(s);
    let key = stateKeyCache.get(s);
    if (key === undefined) stateKeyCache.set(s, (key = stateKey(s)));
    return key;
  };
}

/** A curve's samples as points, from the coordinates in its run boxes' numbers. */
function samplePoints(runs: Float64Array, n: number): Point[] {
  const xy = sampleCoordinates(runs, n);
  const points: Point[] = [];
  for (let k = 0; k < n; k++) points.push([xy[2 * k]!, xy[2 * k + 1]!]);
  return points;
}

/** Each transition's samples by edge id, made into points only for the curves whose points are read. */
class CurveSamples implements ReadonlyMap<string, Point[]> {
  readonly #entries = new Map<string, CurveEntry>();
  set(id: string, entry: CurveEntry): void {
    this.#entries.set(id, entry);
  }
  get size(): number {
    return this.#entries.size;
  }
  get(id: string): Point[] | undefined {
    return this.#entries.get(id)?.samples;
  }
  has(id: string): boolean {
    return this.#entries.has(id);
  }
  *entries(): MapIterator<[string, Point[]]> {
    for (const [id, entry] of this.#entries) yield [id, entry.samples];
  }
  keys(): MapIterator<string> {
    return this.#entries.keys();
  }
  *values(): MapIterator<Point[]> {
    for (const entry of this.#entries.values()) yield entry.samples;
  }
  forEach(visit: (value: Point[], key: string, map: ReadonlyMap<string, Point[]>) => void): void {
    for (const [id, entry] of this.#entries) visit(entry.samples, id, this);
  }
  [Symbol.iterator](): MapIterator<[string, Point[]]> {
    return this.entries();
  }
}

/** A transition's curve and what the search reads of it, from the memo when its inputs are unchanged. */
function curveEntry(
  edge: Graphic["edges"][number],
  source: StateGeometry,
  target: StateGeometry,
  index: number,
  hold: number | undefined,
  memo: MachineMemo | undefined,
  keyOf: StateKeys,
  arena: NumberArena,
): CurveEntry {
  const kept = memo?.curves.get(edge.id);
  // Made of the very same objects: the key would be the same, unwritten.
  const made = kept?.made;
  if (made && made.edge === edge && made.source === source && made.target === target && made.index === index && Object.is(made.hold, hold)) return kept!;
  const look = edge.presentation as { points?: unknown; anchors?: unknown; endpoint_locks?: unknown } | null;
  // Stored points and anchors are rarely there: their text is cheap when they are not.
  const stored = look?.points === undefined && look?.anchors === undefined && look?.endpoint_locks === undefined ? "" : exactKey([look.points, look.anchors, look.endpoint_locks]);
  const key = memo ? `${edge.from === edge.to}|${index}|${finite(hold) ? numberKey(hold) : "up"}|${keyOf(source)}|${keyOf(target)}|${stored}` : "";
  if (kept && kept.key === key) {
    kept.made = { edge, source, target, index, hold };
    return kept;
  }
  const curve = transitionGeometry(edge, source, target, index, null, hold);
  const route = curve.route, n = sampleCount(route);
  // Sampled straight into the search's numbers; as points only where something reads them.
  const { runs, chunks } = sampleIndexInto(n, (xy, at) => sampleCurveInto(route, xy, at), arena);
  const shape: TransitionShape = { id: edge.id, bounds: boundsBox(curve.bounds), reach: boundsBox(curve.bounds, CLEARANCE), chunks };
  // The segments as pairs are only read for boxes of the transition: made when first read.
  let points: Point[] | undefined;
  let segments: Segment[] | undefined;
  return {
    key, curve, chunkBoxes: chunks.map((c) => c.box), shape, runs,
    get samples() {
      return (points ??= samplePoints(runs, n));
    },
    get segments() {
      return (segments ??= curveSegments(this.samples));
    },
    ...(memo ? { made: { edge, source, target, index, hold } } : {}),
  };
}

/** A layout's curves by transition id, and the shapes the box search indexes, in the transitions' order. */
export interface CurveLayer {
  readonly ids: readonly string[];
  readonly list: readonly CurveEntry[];
  readonly curves: Map<string, Curve>;
  readonly samples: CurveSamples;
  readonly transitions: TransitionShape[];
  readonly sampleRuns: Map<string, Float64Array>;
  readonly sampleCounts: Map<string, number>;
  readonly entries: Map<string, CurveEntry>;
}

/**
 * The curve layer of these entries: the last layout's where every transition has the very same
 * entry under the same id, in the same order (an edit of a box or a label reshapes no curve),
 * else made anew. Nothing changes a layer once made.
 */
function curveLayer(ids: readonly string[], list: readonly CurveEntry[], memo: MachineMemo | undefined): CurveLayer {
  const last = memo?.curveLayer as CurveLayer | null | undefined;
  if (last && last.list.length === list.length && last.list.every((e, i) => e === list[i] && last.ids[i] === ids[i])) return last;
  const layer: CurveLayer = {
    ids, list, curves: new Map(), samples: new CurveSamples(), transitions: [], sampleRuns: new Map(), sampleCounts: new Map(), entries: new Map(),
  };
  list.forEach((entry, i) => {
    const id = ids[i]!;
    layer.entries.set(id, entry);
    layer.curves.set(id, entry.curve);
    layer.samples.set(id, entry);
    layer.sampleRuns.set(id, entry.runs);
    layer.sampleCounts.set(id, sampleCount(entry.curve.route));
    layer.transitions.push(entry.shape as TransitionShape);
  });
  if (memo) memo.curveLayer = layer;
  return layer;
}

/** A curve's scene item, made once per curve entry: a kept entry keeps its item. */
const curveItems = new WeakMap<CurveEntry, SceneItem>();
function curveItem(entry: CurveEntry): SceneItem {
  let item = curveItems.get(entry);
  if (!item) {
    const rects: number[] = [];
    for (const b of entry.chunkBoxes) pushBox(rects, b);
    item = { key: entry.key || pointsKey(entry.curve.route), rects };
    curveItems.set(entry, item);
  }
  return item;
}

/** A state's scene item, made once per geometry object: a state whose geometry is carried keeps its item. */
const stateItems = new WeakMap<StateGeometry, SceneItem>();
function stateItem(s: StateGeometry): SceneItem {
  let item = stateItems.get(s);
  if (!item) {
    const box = stateBox(s);
    const rects: number[] = [];
    pushBox(rects, box);
    item = { key: boxesKey([box]), rects };
    stateItems.set(s, item);
  }
  return item;
}

const samePoint = (a: Point, b: Point) => Object.is(a[0], b[0]) && Object.is(a[1], b[1]);

/** What a placed box adds to the scene where no later layout reads it. */
const UNKEPT: PlacedItems = { key: "", rects: [], segments: [] };

/** A placed box as an item of the scene, made once per placement: a box kept in place keeps it. */
const boxOwners = new WeakMap<PlacedItems, SceneOwner>();
function boxOwner(id: string, placed: PlacedItems): SceneOwner {
  let owner = boxOwners.get(placed);
  if (owner === undefined || owner.id !== id) boxOwners.set(placed, (owner = { box: true, id, key: placed.key }));
  return owner;
}

/** What a placed box adds to the scene, keyed by its values. */
function placedItems(box: Draft, leaders: readonly Segment[], padded: readonly Box[]): PlacedItems {
  const rects: number[] = [];
  for (const b of padded) pushBox(rects, b);
  const segments: number[] = [];
  for (const segment of leaders) pushSegment(segments, segment);
  let key = `${boxesKey(padded)}|${box.ownControl ?? "-"}|`;
  for (const segment of leaders) key += pointsKey(segment);
  return { key, rects, segments };
}

/**
 * The inputs of a box's search other than the scene, as values: its states by their geometry
 * objects and its transition by its curve entry (each the same object while its values are; a
 * new one with the same values only costs a search again).
 */
function searchInputs(box: Draft, geometry: AttachGeometry, r: number, curves: ReadonlyMap<string, CurveEntry>): readonly unknown[] {
  const own = box.ownerStateId !== undefined ? geometry.states.get(box.ownerStateId) : undefined;
  const target = box.control ? geometry.states.get(box.control.target) : undefined;
  const edge = box.actionEdge !== undefined ? curves.get(box.actionEdge) ?? "-" : "";
  return [
    box.kind, box.ownerStateId, box.actionEdge, box.control?.target, box.width, box.height, box.preferred[0], box.preferred[1], own, target, edge,
    box.actionControl, box.ownControl, box.manual, box.origin?.[0], box.origin?.[1], box.origin !== undefined, geometry.t, r,
  ];
}

/**
 * Whether a box's last search inputs are those `searchInputs` gives now, read in place: most boxes
 * of a carried layout keep theirs, and a list per box and layout is garbage the next one sweeps.
 */
function sameInputs(was: readonly unknown[] | undefined, box: Draft, geometry: AttachGeometry, r: number, curves: ReadonlyMap<string, CurveEntry>): boolean {
  if (was === undefined || was.length !== INPUTS) return false;
  const same = (i: number, v: unknown) => Object.is(was[i], v);
  if (!(same(0, box.kind) && same(1, box.ownerStateId) && same(2, box.actionEdge) && same(3, box.control?.target) && same(4, box.width) && same(5, box.height))) return false;
  if (!(same(6, box.preferred[0]) && same(7, box.preferred[1]))) return false;
  if (!same(8, box.ownerStateId !== undefined ? geometry.states.get(box.ownerStateId) : undefined)) return false;
  if (!same(9, box.control ? geometry.states.get(box.control.target) : undefined)) return false;
  if (!same(10, box.actionEdge !== undefined ? curves.get(box.actionEdge) ?? "-" : "")) return false;
  return same(11, box.actionControl) && same(12, box.ownControl) && same(13, box.manual) && same(14, box.origin?.[0]) && same(15, box.origin?.[1]) &&
    same(16, box.origin !== undefined) && same(17, geometry.t) && same(18, r);
}

/** How many inputs `searchInputs` lists. */
const INPUTS = 19;

/**
 * The annotation boxes of a state-machine view and the self-loop angles they leave: boxes in
 * creation order, stored layouts applied, and the automatic ones placed on rings. With a memo
 * of the last layout of the machine, what its changes cannot reach is taken from it.
 */
export function layoutAnnotations(
  view: Graphic,
  states: ReadonlyMap<string, StateGeometry>,
  t: number,
  measure: Measure = estimateMeasure,
  memo?: MachineMemo,
): AnnotationLayoutResult & { curves: Map<string, Curve>; samples: ReadonlyMap<string, Point[]>; reserved: Box[]; leaders: Segment[] } {
  const size = positive(t) ? t : 16;
  const r = ROW_HEIGHT * size;
  const boxes = createBoxes(view, states, size, measure);
  finishBoxes(boxes, view, size, measure);
  const noSamples: AttachGeometry = { states, samples: new Map(), t: size };
  const keyOf = stateKeys();

  // Manual boxes meet their states: the self-loops avoid them.
  const manual = boxes.filter((b) => b.manual);
  const contacts: StateContact[] = [];
  for (const box of manual) {
    if (box.kind === "control") {
      const arrow = controlArrow(box, noSamples);
      if (arrow && box.control) contacts.push({ state: box.control.target, point: arrow.target });
    } else if (box.ownerStateId !== undefined && box.actionEdge === undefined) {
      const p = attachPoint(box, noSamples);
      if (p) contacts.push({ state: box.ownerStateId, point: p });
    }
  }
  // The curves that are not automatic self-loops do not depend on the hold angles: made once, here.
  const early = new Map<number, CurveEntry>();
  const arena = new NumberArena();
  const holdAngles = carriedHoldAngles(memo, view.edges, states, contacts, (_edge, index, source, target) => {
    // The same edge, with the fields the curve reads.
    const entry = curveEntry(view.edges[index]!, source, target, index, undefined, memo, keyOf, arena);
    early.set(index, entry);
    return entry.curve.route;
  });
  const ids: string[] = [];
  const list: CurveEntry[] = [];
  view.edges.forEach((edge, index) => {
    const source = states.get(edge.from);
    const target = states.get(edge.to);
    if (!usableState(source) || !usableState(target)) return;
    const hold = holdAngles.get(edge.id);
    ids.push(edge.id);
    list.push((hold === undefined ? early.get(index) : undefined) ?? curveEntry(edge, source, target, index, hold, memo, keyOf, arena));
  });
  const { curves, samples, transitions, sampleRuns, sampleCounts, entries } = curveLayer(ids, list, memo);
  const geometry: AttachGeometry = { states, samples, t: size, sampleRuns, sampleCounts };

  // The scene's items that are not boxes, keyed, so that the next layout sees what changed.
  const scene = new Scene(transitions, memo);
  const items = new Map<string, SceneItem>();
  for (const [id, s] of states) {
    if (!usableState(s)) continue;
    if (!memo) {
      scene.addObstacle({ box: stateBox(s), state: id });
      continue;
    }
    const item = stateItem(s), key = `state:${id}`;
    scene.addObstacle({ box: stateBox(s), state: id, owner: { box: false, id: key, key: item.key } });
    items.set(key, item);
  }
  // Pinned labels under their transition's id: a label pinned or freed leaves the others' items
  // as they were (ids that repeat are told apart by their count).
  const pinnedIds = new Map<string, number>();
  for (const [edge, b] of pinnedLabels(view, size, measure)) {
    if (!memo) {
      scene.addObstacle({ box: b });
      continue;
    }
    const rects: number[] = [];
    pushBox(rects, b);
    const count = (pinnedIds.get(edge) ?? 0) + 1;
    pinnedIds.set(edge, count);
    const item = { key: boxesKey([b]), rects }, id = `label:${JSON.stringify([edge, count])}`;
    scene.addObstacle({ box: b, owner: { box: false, id, key: item.key } });
    items.set(id, item);
  }
  if (memo) for (const [id, entry] of entries) items.set(CURVE_ITEM + id, curveItem(entry));

  const placed = new Map<string, BoxMemo>();
  /** Puts a placed box into the scene: what it keeps clear and its leader, the ends it attaches at. */
  const enter = (box: Draft, settled: Settled) => {
    if (settled.origin) box.origin = settled.origin;
    if (settled.target) box.target = settled.target;
    const owner = memo ? boxOwner(box.id, settled.placed) : undefined;
    for (const segment of settled.leaders) scene.addLeader({ segment, control: box.ownControl, owner });
    for (const b of settled.padded) scene.addObstacle({ box: b, owner });
  };
  const settle = (box: Draft): Settled => {
    let origin: Point | undefined, target: Point | undefined;
    if (box.kind === "control") {
      const arrow = controlArrow(box, geometry);
      if (arrow) [origin, target] = [arrow.origin, arrow.target];
    } else if (box.actionControl === undefined) {
      origin = attachPoint(box, geometry) ?? undefined;
    }
    if (origin) box.origin = origin;
    if (target) box.target = target;
    const leaders = annotationLeader(box, geometry);
    const padded = paddedBoxes(box, size);
    const settled: Settled = { spot: [box.x, box.y], leaders, padded, placed: memo ? placedItems(box, leaders, padded) : UNKEPT, ...(origin ? { origin } : {}), ...(target ? { target } : {}) };
    enter(box, settled);
    return settled;
  };
  const settledBoxes = new Map<Draft, Settled>();
  for (const box of manual) {
    const settled = settle(box);
    settledBoxes.set(box, settled);
    placed.set(box.id, { manual: true, position: -1, placed: settled.placed });
  }

  const automatic = boxes.filter((b) => !b.manual);
  // Searches are remembered by box id: only while no two boxes share one.
  const searches = memo && new Set(boxes.map((b) => b.id)).size === boxes.length ? memo : undefined;
  const carry = searches ? carriedSearches(searches, items, placed, automatic) : null;
  // Records are brought up to date in place: until this layout ends the memo holds none, so a
  // layout that stops halfway leaves nothing half done behind.
  if (memo) {
    memo.boxes = new Map();
    memo.scene = new Map();
  }
  const controlBoxes = new Map(boxes.filter((b) => b.kind === "control").map((b) => [b.control!.index, b]));
  automatic.forEach((box, position) => {
    if (box.actionControl !== undefined) {
      const control = controlBoxes.get(box.actionControl);
      if (control?.origin && control.target) {
        const mid: Point = [(control.origin[0] + control.target[0]) / 2, (control.origin[1] + control.target[1]) / 2];
        box.preferred = [mid[0] + box.width / 2 + r, mid[1] + box.height / 2 + r];
      }
    }
    const before = carry?.before(box.id, position);
    const unchanged = before != null && sameInputs(before.memo.own, box, geometry, r, entries);
    const own = searches ? (unchanged ? before.memo.own : searchInputs(box, geometry, r, entries)) : undefined;
    const reuse = unchanged && carry ? { record: before.memo.record!, blocking: [carry.dirty, before.extra], curves: carry.curves, stands: carry.stands } : null;
    // The last record is brought up to date in place: the memo holds no boxes meanwhile.
    const record = reuse && reuse.record.outcome.length === candidateCount(box) ? reuse.record : searches ? candidateRecord(candidateCount(box)) : null;
    // The same box whose last search stands: its place, and what it put into the scene there, are
    // the last ones (a box right of everything moves with what lies left of it: placed again).
    const last = reuse && record === reuse.record ? before?.memo.settled : undefined;
    let settled: Settled;
    if (last && record!.spot && samePoint(record!.spot, last.spot) && searchStands(reuse!)) {
      [box.x, box.y] = last.spot;
      enter(box, last);
      settled = last;
    } else {
      const spot = searchPlace(box, scene, geometry, r, reuse, record);
      if (spot) [box.x, box.y] = spot;
      else {
        box.x = scene.right + box.width / 2 + r;
        box.y = box.preferred[1];
      }
      // Searched again but back at its last place, with the same inputs: what it put into the
      // scene there is the same too.
      if (last && samePoint([box.x, box.y], last.spot)) {
        enter(box, last);
        settled = last;
      } else settled = settle(box);
    }
    settledBoxes.set(box, settled);
    const items = settled.placed;
    carry?.placed(box.id, items);
    // The last memo where it holds just these: most boxes of a carried layout keep every part of it.
    const was = before?.memo;
    const same = was !== undefined && was.position === position && was.placed === items && was.settled === settled && was.own === own && was.record === (record ?? undefined);
    placed.set(box.id, same ? was : { manual: false, position, placed: items, settled, ...(own !== undefined ? { own } : {}), ...(record ? { record } : {}) });
  });
  for (const box of boxes) {
    if (box.actionControl === undefined) continue;
    const control = controlBoxes.get(box.actionControl);
    if (control?.origin && control.target) box.origin = [(control.origin[0] + control.target[0]) / 2, (control.origin[1] + control.target[1]) / 2];
  }
  if (memo) {
    memo.curves = entries;
    memo.scene = items;
    memo.boxes = searches ? placed : new Map();
  }
  // What the labels keep clear of, in the boxes' order: the objects of the last layout wherever a
  // box's place and what it attaches to are the same.
  const reserved: Box[] = [];
  const leaders: Segment[] = [];
  for (const box of boxes) {
    const settled = settledBoxes.get(box)!;
    reserved.push(...settled.padded);
    leaders.push(...settled.leaders);
  }
  let annotations: Annotation[];
  if (memo) {
    const was = memo.annotations;
    const now = new Map<string, KeptAnnotation>();
    annotations = boxes.map((box) => {
      const old = was.get(box.id);
      const kept = old && old.taken !== now && sameFields(old, box) ? old : { annotation: finished(box), keys: null, taken: null };
      kept.taken = now;
      if (!now.has(box.id)) now.set(box.id, kept);
      return kept.annotation;
    });
    memo.annotations = now;
  } else annotations = boxes.map(finished);
  return { annotations, holdAngles, curves, samples, reserved, leaders };
}

/** The annotation without the layout's working fields. */
function finished(box: Draft): Annotation {
  const { preferred: _preferred, ownControl: _ownControl, ...annotation } = box;
  return annotation;
}

/**
 * A box's last annotation while the fields it was made of are the very same values, in the same
 * order: most boxes of a carried layout are made of the last one's rows, places and leaders.
 */
export interface KeptAnnotation {
  readonly annotation: Annotation;
  /** Its keys in order, listed when first compared. */
  keys: readonly string[] | null;
  /** The layout that took it over last: one annotation is never given to two boxes. */
  taken: object | null;
}

function sameFields(kept: KeptAnnotation, box: Draft): boolean {
  const keys = (kept.keys ??= Object.keys(kept.annotation));
  const old = kept.annotation as unknown as Record<string, unknown>;
  const now = box as unknown as Record<string, unknown>;
  let i = 0;
  for (const key in now) {
    if (key === "preferred" || key === "ownControl") continue;
    if (keys[i++] !== key || !Object.is(old[key], now[key])) return false;
  }
  return i === keys.length;
}

