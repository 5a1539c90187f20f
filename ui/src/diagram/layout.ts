// The layout model of one diagram view: where every object stands, its size and contacts, the
// path of every wire, the curves, labels and annotation boxes of a state machine, and the world
// extent of the drawing. One pure function of the view, the appearance records, the previews
// and pending changes, and the route cache of the previous layout of the same view.
import type { Point, SignalRoute } from "../records/presentation.ts";
import type { Counter, Edge, Graphic, Presentation, Span, ViewNode } from "../records/snapshot.ts";
import type { Annotation } from "./annotations.ts";
import {
  BLOCK_KINDS,
  bundleNode,
  bundlePins,
  bundleRouteKey,
  bundleScope,
  bundleTopology,
  type BundleConnection,
  type BundleTopology,
  storedBundleRoute,
} from "./bundles.ts";
import { blockContacts, contactKey, type OutlineSource, type PlacedContact } from "./contacts.ts";
import type { Curve, StateGeometry } from "./fsm-geometry.ts";
import { alikeButSpans, carrySpans, scopeChoice, viewsAlikeButSpans } from "./layout-carry.ts";
import { estimateMeasure, type FittedName, fitStateName, type LabelBox, type Measure } from "./fsm-labels.ts";
import { machineLayout, machineStates } from "./fsm-layout.ts";
import { type FsmGroupLayout, machineGroups } from "./fsm-views.ts";
import { carriedBlock, carriedEdges, carriedFsm, carriedNodes, MachineExtents, newBlock, shareMachineLayout } from "./machine-carry.ts";
import { shareStructureLayout } from "./structure-carry.ts";
import { MachineMemo } from "./machine-memo.ts";
import { findJunctions, JunctionIndex, localNetStubs, type NetMeetings, type WirePathEntry } from "./nets.ts";
import { mergePinMarks } from "./notation.ts";
import { operatorAppearance, operatorPins } from "./operators.ts";
import {
  drained,
  placeBlocksSteps,
  type PlacedContactPoint,
  type PlacementBlock,
  type PlacementEdge,
  placeTerminalColumnSteps,
  separateOutputRowsSteps,
  type TerminalConnection,
  type XY,
} from "./placement.ts";
import { type Endpoint, type Obstacle, pathSegments, type RouteGeometry, type Segment } from "./router.ts";
import { ShapeCache } from "./shape-cache.ts";
import { StepKey, StructureMemo } from "./structure-memo.ts";
import { type Extent, gridRect, gridSpacing, snapSize, titleBaseline } from "./snap.ts";
import { bundleSymbol, type BundleDirection as SymbolDirection, terminalSymbol } from "./symbols.ts";
import { type RouteCache, routeAllWires, type SlicedRouting, type WireRequest } from "./wires.ts";

export const INPUT_KINDS: ReadonlySet<string> = new Set(["input", "in", "inout", "linkage"]);
export const OUTPUT_KINDS: ReadonlySet<string> = new Set(["output", "out", "buffer"]);
export const TWO_WAY_KINDS: ReadonlySet<string> = new Set(["inout", "linkage"]);
/** The direction of an instance pin that an interface (or one of its modports) connects. */
const INTERFACE_PIN = "interface";
export { BLOCK_KINDS };

/** A view node, a bundle node, or a pseudo-node of a transition or the machine as a whole. */
export interface ChangeNode {
  readonly id: string;
  readonly kind: string;
  readonly label: string;
  readonly span?: Span | null;
  readonly metadata_id?: string | null;
  readonly presentation?: Presentation | null;
}

/** One pending appearance change. */
export interface PresentationChange {
  readonly node: ChangeNode;
  readonly presentation: Presentation;
  readonly clear?: readonly string[];
  readonly identity?: string;
}

export interface NodePreview {
  readonly node: string;
  readonly presentation: Presentation;
}

export interface RoutePreview {
  readonly wire: string;
  readonly revision: number;
  readonly route: SignalRoute | null;
}

export interface LayoutPreferences {
  /** `diagram.grid.spacing`. */
  readonly grid?: number;
  /** `fsm.fontScale`. */
  readonly fontScale?: number;
  /** `diagram.showHidden`. */
  readonly showHidden?: boolean;
}

export interface LayoutInput {
  readonly view: Graphic;
  /** The other views of the document: they decide the bundle scope. */
  readonly views?: readonly Graphic[];
  readonly counters?: readonly Counter[];
  readonly preferences?: LayoutPreferences;
  /** State id to the nested machine views of that state. */
  readonly childMachines?: ReadonlyMap<string, readonly Graphic[]>;
  readonly nodePreview?: NodePreview | null;
  readonly routePreview?: RoutePreview | null;
  readonly pending?: readonly PresentationChange[];
  /** The previous layout of the view; its route cache serves while the scope key is the same. */
  readonly previous?: Pick<DiagramLayout, "scopeKey" | "routing"> | null;
  /** The bundle context's document name, the first part of the scope key. */
  readonly document?: string;
  /** Whether batch presentation edits are available (bundle wires are editable only then). */
  readonly batchPresentation?: boolean;
  readonly measure?: Measure;
  /** Outlines and pin rows kept between layouts. */
  readonly shapes?: OutlineSource;
  /** Fitted block names kept between layouts (by size, font size and name), for one measurer. */
  readonly names?: Map<string, FittedName>;
  /** The last layout of a state machine, of which a machine's next layout keeps what its changes leave. */
  readonly machine?: MachineMemo;
  /** The steps of the last structure layout of the view, which the next takes where it reads the same. */
  readonly structure?: StructureMemo;
  /** Only the wires' paths are asked for (the routability check): no junctions, extents or names. */
  readonly pathsOnly?: boolean;
  /** Routes in slices across tasks: until the routing is done the layout throws `RoutingPending`. */
  readonly routing?: SlicedRouting;
}

/** A structure layout whose routing goes on in later tasks (see `SlicedRouting`). */
export class RoutingPending extends Error {
  constructor() {
    super("The wires are still being routed.");
  }
}

export interface BlockGeometry extends PlacementBlock {
  /** Bundle pin key to its label (structure views). */
  readonly labels: Readonly<Record<string, string>>;
  readonly presentation: Presentation;
  readonly operationGlyph: string | null;
  readonly shapeKind: "ellipse" | "triangle" | null;
}

/** A contact of a block: relative to its centre and on the grid, with the point on the outline. */
export type LayoutContact = PlacedContact;

export interface Feedback {
  readonly suppressed: ReadonlySet<string>;
  readonly hubs: ReadonlyMap<string, { readonly writer: string; readonly signal: string }>;
  readonly contacts: ReadonlyMap<string, ReadonlySet<string>>;
}

export interface WireEntry {
  readonly edge: Edge;
  readonly from: Endpoint;
  readonly to: Endpoint;
  /** The object the wire starts at: the edge's source, or the block driving it. */
  readonly fromOwner: string;
  readonly fromPort: string | null;
  /** The key the route is stored under on the receiving object (a bundle route key for bundles). */
  readonly terminal: string | null;
  /** The receiving object. */
  readonly node: string;
  readonly route: SignalRoute | null;
  readonly geometry: RouteGeometry;
  readonly path: string | null;
  readonly editable: boolean;
  readonly netOwner: string | null;
  readonly local: boolean;
  readonly net: string;
  /** Bundle wires: the connection. */
  readonly connection?: BundleConnection;
}

export interface Rect {
  /** Left and top. */
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

export type LayoutNode = ViewNode;

/** A composite state group as drawn: its key under `fsm_groups`, its record and its box (centre and size). */
export interface GroupGeometry {
  readonly key: string;
  readonly record: FsmGroupLayout;
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

export interface DiagramLayout {
  readonly blocks: ReadonlyMap<string, BlockGeometry>;
  readonly ports: ReadonlyMap<string, XY>;
  readonly automaticPorts: ReadonlySet<string>;
  readonly contacts: ReadonlyMap<string, ReadonlyMap<string, LayoutContact>>;
  readonly feedback: Feedback;
  readonly nodes: readonly LayoutNode[];
  readonly routes: readonly WireEntry[];
  readonly bundleRoutes: readonly WireEntry[];
  readonly allRoutes: readonly WireEntry[];
  readonly transitions: readonly Edge[];
  readonly curveGeometry: ReadonlyMap<string, Curve>;
  readonly nets: NetMeetings;
  readonly contactNets: ReadonlyMap<string, ReadonlySet<string>>;
  readonly routing: RouteCache;
  readonly topology: BundleTopology;
  readonly unrouted: number;
  readonly recognised: ReadonlyMap<string, Counter>;
  readonly labels: ReadonlyMap<string, LabelBox>;
  readonly extents: readonly Rect[];
  readonly annotations: readonly Annotation[];
  readonly textSize: number;
  readonly labelSize: number;
  readonly holdAngles: ReadonlyMap<string, number>;
  readonly names: ReadonlyMap<string, FittedName>;
  /** The composite state groups of a state-machine view, in key order. */
  readonly groups: readonly GroupGeometry[];
  /** The bundle-context document, a colon and the view id: the route cache serves only under it. */
  readonly scopeKey: string;
  /** The bundle scope of a structure view, or null. */
  readonly scope: Span | null;
  /** Ids of the wires whose cached path was kept. */
  readonly reused: readonly string[];
}

const fin = Number.isFinite;
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const positive = (v: unknown): v is number => typeof v === "number" && fin(v) && v > 0;
const noNegativeZero = (v: number) => (v === 0 ? 0 : v);
const snapTo = (v: number, g: number) => noNegativeZero(Math.round(v / g) * g);

const NAME_FONT = '"Segoe UI"';
/** Width of one 12 px character per unit of size where nothing measures: 7 units. */
const TERMINAL_ESTIMATE = 7 / 12;
/**
 * Wires take lanes 0..2 in turn: parallel wires keep different clearances from blocks, and the
 * widest (40 at grid 8) still leaves a track in the 80 units placement keeps between blocks.
 */
export const LANES = 3;

/** The route cache key of a view: the bundle context's document, a colon and the view id. */
export const scopeKey = (document: string | undefined, view: Pick<Graphic, "id">) => `${document ?? ""}:${view?.id ?? ""}`;

function hasBadNumber(v: unknown, depth = 0): boolean {
  if (typeof v === "number") return !fin(v);
  if (depth > 16 || v === null || typeof v !== "object") return false;
  for (const item of Array.isArray(v) ? v : Object.values(v)) if (hasBadNumber(item, depth + 1)) return true;
  return false;
}

/** A preview's or pending change's record without the fields that hold non-finite numbers. */
export function finiteFields(p: unknown): Presentation | null {
  if (!isObject(p)) return null;
  let clean: Record<string, unknown> | null = null;
  for (const key of Object.keys(p)) {
    if (!hasBadNumber(p[key])) continue;
    clean ??= { ...p };
    delete clean[key];
  }
  return (clean ?? p) as Presentation;
}

const JSON_POINTER = /^\/annotation_layouts\/([^/]*)\/([^/]*)$/;
const unescapePointer = (s: string) => s.replace(/~1/g, "/").replace(/~0/g, "~");

/** A record with a change's cleared fields removed and its fields written over it. */
function applyChange(base: Presentation, change: PresentationChange | undefined): Presentation {
  if (!change) return base;
  const out: Record<string, unknown> = { ...base };
  for (const field of Array.isArray(change.clear) ? change.clear : []) {
    if (typeof field !== "string") continue;
    const pointer = JSON_POINTER.exec(field);
    if (pointer) {
      const layouts = isObject(out.annotation_layouts) ? { ...out.annotation_layouts } : null;
      const key = unescapePointer(pointer[1]!);
      if (layouts && isObject(layouts[key])) {
        const layout = { ...(layouts[key] as Record<string, unknown>) };
        delete layout[unescapePointer(pointer[2]!)];
        layouts[key] = layout;
        out.annotation_layouts = layouts;
      }
    } else {
      delete out[field];
    }
  }
  const written = finiteFields(change.presentation) ?? {};
  for (const [key, value] of Object.entries(written)) {
    if (key === "annotation_layouts" && isObject(value) && isObject(out.annotation_layouts)) {
      const layouts: Record<string, unknown> = { ...out.annotation_layouts };
      for (const [k, layout] of Object.entries(value)) {
        layouts[k] = isObject(layout) && isObject(layouts[k]) ? { ...(layouts[k] as object), ...layout } : layout;
      }
      out.annotation_layouts = layouts;
    } else if (key === "label" && isObject(value) && isObject(out.label)) {
      out.label = { ...out.label, ...value };
    } else {
      out[key] = value;
    }
  }
  return out as Presentation;
}

const EMPTY_LAYOUT_NETS: NetMeetings = { junctions: [], gaps: new Map() };
const EMPTY_TOPOLOGY: BundleTopology = { nodes: [], connections: [], edges: [], hiddenSignals: new Set(), issues: [] };

/** The layout of nothing: what a view that cannot be laid out shows. */
export function emptyLayout(view?: Graphic | null, document?: string): DiagramLayout {
  return {
    blocks: new Map(), ports: new Map(), automaticPorts: new Set(), contacts: new Map(),
    feedback: { suppressed: new Set(), hubs: new Map(), contacts: new Map() },
    nodes: [], routes: [], bundleRoutes: [], allRoutes: [], transitions: [], curveGeometry: new Map(),
    nets: EMPTY_LAYOUT_NETS, contactNets: new Map(), routing: new Map(), topology: EMPTY_TOPOLOGY, unrouted: 0,
    recognised: new Map(), labels: new Map(), extents: [], annotations: [], textSize: 12, labelSize: 12,
    holdAngles: new Map(), names: new Map(), groups: [], scopeKey: view ? scopeKey(document, view) : "", scope: null, reused: [],
  };
}

/** The name a node shows: the source spelling for states, signals and terminals, else its display name. */
export function displayName(node: Pick<ViewNode, "kind" | "label" | "display_name">, spellings: Readonly<Record<string, string>> | undefined): string {
  if (node.kind === "state" || node.kind === "signal" || INPUT_KINDS.has(node.kind) || OUTPUT_KINDS.has(node.kind)) {
    return spellings?.[node.label] ?? node.label;
  }
  return node.display_name ?? node.label;
}

/** A bundle contact's symbol by the kinds of the signals it carries. */
export function bundleContactDirection(kinds: readonly string[]): SymbolDirection {
  const hasOut = kinds.some((k) => OUTPUT_KINDS.has(k)), hasIn = kinds.some((k) => INPUT_KINDS.has(k));
  return hasOut && !hasIn ? "out" : hasOut && hasIn ? "both" : hasIn ? "in" : "none";
}

/** The common part of every layout: nodes by id, their merged appearance and the pending lookups. */
class Appearances {
  readonly pendingByNode = new Map<string, PresentationChange>();
  readonly preview: NodePreview | null;
  readonly previewRecord: Presentation | null;

  constructor(input: LayoutInput) {
    for (const change of input.pending ?? []) {
      const id = change?.node?.id;
      if (typeof id === "string" && !this.pendingByNode.has(id)) this.pendingByNode.set(id, change);
    }
    const preview = input.nodePreview;
    this.preview = preview && typeof preview.node === "string" ? preview : null;
    this.previewRecord = this.preview ? finiteFields(this.preview.presentation) : null;
  }

  /** The stored record, the node preview and the first pending change, in that order. */
  top(id: string, stored: Presentation | null | undefined): Presentation {
    let record: Presentation = isObject(stored) ? stored : {};
    if (this.preview?.node === id && this.previewRecord) {
      const previewed = this.previewRecord;
      record = { ...record, ...previewed };
      if ("pin_marks" in previewed) record.pin_marks = mergePinMarks(stored?.pin_marks, previewed.pin_marks) as Presentation["pin_marks"];
    }
    return applyChange(record, this.pendingByNode.get(id));
  }
}

const finiteNumber = (v: unknown): number | null => (typeof v === "number" && fin(v) ? v : null);

function edgeRoute(record: Presentation | null | undefined, terminal: string): SignalRoute | null {
  const routes = record?.routes;
  if (!isObject(routes)) return null;
  const route = routes[terminal];
  return isObject(route) ? (route as unknown as SignalRoute) : null;
}

const pointsOf = (route: SignalRoute | null): readonly Point[] => (route && Array.isArray(route.points) ? route.points : []);

/** Lays out one view; never throws: a view that cannot be laid out gives the empty layout. */
export function buildDiagramLayout(input: LayoutInput): DiagramLayout {
  try {
    return layoutOrThrow(input);
  } catch {
    return emptyLayout(input?.view, input?.document);
  }
}

/** The layout, or the failure that stopped it. */
export function layoutOrThrow(input: LayoutInput): DiagramLayout {
  const view = input.view;
  if (!view || !Array.isArray(view.nodes) || !Array.isArray(view.edges)) throw new Error("A view needs nodes and edges.");
  return view.kind === "fsm" ? machineViewLayout(input) : structureLayout(input);
}

function uniqueNodes(nodes: readonly ViewNode[]): ViewNode[] {
  const seen = new Set<string>();
  const out: ViewNode[] = [];
  for (const n of nodes) {
    if (!n || typeof n.id !== "string" || seen.has(n.id)) continue;
    seen.add(n.id);
    out.push(n);
  }
  return out;
}

function withIdentities<T extends ViewNode>(nodes: readonly T[], appearances: Appearances): T[] {
  if (appearances.pendingByNode.size === 0) return [...nodes];
  return nodes.map((n) => {
    const identity = appearances.pendingByNode.get(n.id)?.identity;
    return typeof identity === "string" && identity !== "" ? { ...n, metadata_id: identity } : n;
  });
}

// By state record: a carried layout keeps its records, and a state without a preview or a pending
// change keeps the record its appearance was merged into.
type MergedNode = ViewNode & { presentation: Presentation };
const mergedNodes = new WeakMap<ViewNode, MergedNode>();

/** A state's record with its appearance as shown: stored, previewed and pending. */
function mergedNode(n: ViewNode, appearances: Appearances): MergedNode {
  const plain = !(appearances.preview?.node === n.id && appearances.previewRecord) && !appearances.pendingByNode.has(n.id);
  let merged = plain ? mergedNodes.get(n) : undefined;
  if (!merged) {
    merged = { ...n, presentation: appearances.top(n.id, n.presentation) };
    if (plain) mergedNodes.set(n, merged);
  }
  return merged;
}

/** A state-machine view: states by default in rows of three, then the machine geometry. */
function machineViewLayout(input: LayoutInput): DiagramLayout {
  const view = input.view;
  const measure = input.measure ?? estimateMeasure;
  const appearances = new Appearances(input);
  const nodes = withIdentities(uniqueNodes(input.machine ? carriedNodes(input.machine, view.nodes) : view.nodes), appearances);
  const merged = nodes.map((n) => mergedNode(n, appearances));
  const edges = input.machine ? carriedEdges(input.machine, view.edges) : view.edges;
  const transitions = edges.map((e) => {
    const change = appearances.pendingByNode.get(e.id);
    return change && change.node.kind === "transition" ? { ...e, presentation: applyChange(isObject(e.presentation) ? e.presentation : {}, change) } : e;
  });
  const machineChange = [...appearances.pendingByNode.values()].find((c) => c.node.kind === "fsm-view" && c.node.id === view.id);
  const changed = view.fsm && machineChange ? { ...view.fsm, presentation: applyChange(view.fsm.presentation ?? {}, machineChange) } : view.fsm;
  const fsm = changed && input.machine ? carriedFsm(input.machine, changed) : changed;
  const laidView: Graphic = { ...view, nodes: merged, edges: transitions, ...(fsm ? { fsm } : {}) };
  const states = machineStates(laidView, measure);
  const nested = new Set<string>();
  for (const [state, children] of input.childMachines ?? []) if (children && children.length > 0) nested.add(state);
  const fontScale = positive(input.preferences?.fontScale) ? input.preferences.fontScale : 1.5;
  const machine = machineLayout(laidView, { measure, fontScale, nested, states, ...(input.machine ? { memo: input.machine } : {}), ...(input.names ? { names: input.names } : {}) });

  const blocks = new Map<string, BlockGeometry>();
  for (const n of merged) {
    const s = states.get(n.id);
    if (!s) continue;
    if (input.machine) carriedBlock(input.machine, n.id, s, n.presentation, blocks);
    else blocks.set(n.id, newBlock(s, n.presentation));
  }
  if (input.machine) input.machine.blocks = blocks;
  const extents = new MachineExtents(input.machine);
  for (const b of blocks.values()) extents.centred(b);
  for (const l of machine.labels.values()) if (l.width > 0) extents.centred(l);
  for (const c of machine.curves.values()) extents.cornered(c.bounds);
  for (const a of machine.annotations) extents.centred(a);
  for (const g of machine.groups.values()) extents.centred(g);
  return {
    ...emptyLayout(view, input.document),
    blocks,
    nodes,
    transitions,
    curveGeometry: machine.curves,
    labels: machine.labels,
    extents: extents.finish(),
    annotations: machine.annotations,
    textSize: machine.textSize,
    labelSize: 11,
    holdAngles: machine.holdAngles,
    names: machine.names,
    groups: machineGroups(fsm?.presentation).flatMap(([key, record]) => {
      const box = machine.groups.get(key);
      return box ? [{ key, record, x: box.x, y: box.y, width: box.width, height: box.height }] : [];
    }),
  };
}

interface PlannedEnd {
  readonly node: string;
  /** The pin at a block end, else null. */
  readonly pin: string | null;
  /** The side asked for at a block end. */
  readonly right: boolean;
}

interface PlannedWire {
  readonly edge: Edge;
  readonly from: PlannedEnd;
  readonly to: PlannedEnd;
  readonly terminal: string | null;
  readonly route: SignalRoute | null;
  /** The route without any preview, and whether a preview of the wire takes its place. */
  readonly stored: SignalRoute | null;
  readonly previewable: boolean;
  readonly editable: boolean;
  readonly net: string;
  readonly netOwner: string | null;
  readonly local: boolean;
  readonly connection?: BundleConnection;
}

interface WorkBlock {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
  inputs: string[];
  outputs: string[];
  labels: Record<string, string>;
  presentation: Presentation;
  /** Own, symbol, preview and pending: what decides whether the block has a shape of its own. */
  own: Presentation;
  operationGlyph: string | null;
  manual: boolean;
  mux: boolean;
}

interface PlannedEntry {
  readonly plan: PlannedWire;
  readonly from: Endpoint;
  readonly to: Endpoint;
  readonly geometry: RouteGeometry;
  readonly waypoints: readonly Point[];
}

/** What routing and the rest of a structure layout read of the steps before. */
interface PreparedStructure {
  readonly planned: readonly PlannedWire[];
  readonly entries: readonly PlannedEntry[];
  /** Wires left out before routing. */
  readonly unrouted: number;
  readonly key: ReturnType<typeof scopeKey>;
  readonly work: ReadonlyMap<string, WorkBlock>;
  readonly ports: ReadonlyMap<string, XY>;
  readonly automaticPorts: ReadonlySet<string>;
  readonly extentOf: (id: string) => Extent;
  readonly terminalNames: ReadonlyMap<string, Rect>;
  readonly spellings: NonNullable<Graphic["spellings"]>;
  readonly allById: ReadonlyMap<string, ViewNode>;
  readonly measure: Measure;
  readonly relative: ReadonlyMap<string, PlacedContact[]>;
  readonly suppressed: ReadonlySet<string>;
  readonly hubs: ReadonlyMap<string, { readonly writer: string; readonly signal: string }>;
  readonly feedbackContacts: ReadonlyMap<string, ReadonlySet<string>>;
  readonly nodes: readonly ViewNode[];
  readonly topology: ReturnType<typeof bundleTopology>;
  readonly recognised: ReadonlyMap<string, Counter>;
  readonly scope: ReturnType<typeof bundleScope>;
  readonly kept: KeptParts;
  /** What the terminal columns were given, one per planned wire. */
  readonly connections: readonly TerminalConnection[];
  /** The automatically placed column terminals, each with the connections (by index) whose hand routing it reads. */
  readonly columnReads: ReadonlyMap<string, readonly number[]>;
}

interface BlockParts {
  readonly blocks: Map<string, BlockGeometry>;
  readonly contacts: Map<string, Map<string, LayoutContact>>;
  readonly names: Map<string, FittedName>;
}

/** Parts of the finished layout that read only the preparation, found once for it and its carried copies. */
interface KeptParts {
  contactNets?: Map<string, Set<string>>;
  blocks?: BlockParts;
}

interface PreparedFrame {
  readonly input: LayoutInput;
  readonly prepared: PreparedStructure;
}

const routePreviewOf = (input: LayoutInput): RoutePreview | null =>
  input.routePreview && typeof input.routePreview.wire === "string" ? input.routePreview : null;

/** A planned wire's route: the preview of it where one is shown (an unreadable one as no route), else its stored route. */
function plannedRoute(id: string, previewable: boolean, stored: SignalRoute | null, preview: RoutePreview | null): SignalRoute | null {
  if (!previewable || preview?.wire !== id) return stored;
  const r = preview.route;
  if (!isObject(r)) return null;
  return hasBadNumber(r.points) ? { ...r, points: [] } : r;
}

/** Whether a route has waypoints: a wire routed by hand, which the terminal columns read. */
const routedByHand = (route: SignalRoute | null) => pointsOf(route).length > 0;

/**
 * Whether the terminal columns would stand as they stood with these connections in place of the
 * prepared ones: a column leaves a terminal where it is when any of its wires is routed by hand,
 * and reads nothing else of a wire's route.
 */
function columnsUnchanged(prepared: PreparedStructure, connections: readonly TerminalConnection[]): boolean {
  for (const own of prepared.columnReads.values()) {
    if (own.some((i) => prepared.connections[i]!.manual) !== own.some((i) => connections[i]!.manual)) return false;
  }
  return true;
}

/**
 * The last layout's steps before routing, taken over when the inputs are the same objects but for
 * the route preview (a route-editor move) and the terminal columns stand as they stood: the preview
 * changes one wire's waypoints, which nothing else before routing reads.
 */
function carryPrepared(frame: PreparedFrame | null, input: LayoutInput): PreparedStructure | null {
  if (!frame) return null;
  const last = frame.input;
  if (!preparedAlike(last, input)) return null;
  const before = routePreviewOf(last), now = routePreviewOf(input);
  if (before === now) return frame.prepared;
  const changed = new Map<string, SignalRoute | null>();
  let connections = frame.prepared.connections;
  frame.prepared.planned.forEach((w, i) => {
    const id = w.edge.id;
    if (id !== before?.wire && id !== now?.wire) return;
    const route = plannedRoute(id, w.previewable, w.stored, now);
    if (route === w.route) return;
    changed.set(id, route);
    const manual = routedByHand(route);
    if (manual === connections[i]!.manual) return;
    if (connections === frame.prepared.connections) connections = [...connections];
    (connections as TerminalConnection[])[i] = { ...connections[i]!, manual };
  });
  if (connections !== frame.prepared.connections && !columnsUnchanged(frame.prepared, connections)) return null;
  const planned = frame.prepared.planned.map((w) => (changed.has(w.edge.id) ? { ...w, route: changed.get(w.edge.id)! } : w));
  const entries = frame.prepared.entries.map((e) => {
    const id = e.plan.edge.id;
    if (!changed.has(id)) return e;
    const route = changed.get(id)!;
    return { ...e, plan: { ...e.plan, route }, waypoints: pointsOf(route).filter((pt) => Array.isArray(pt)) };
  });
  return { ...frame.prepared, planned, entries, connections };
}

/** Whether two layouts read the same before routing, a route preview aside. */
function preparedAlike(last: LayoutInput, input: LayoutInput): boolean {
  for (const field of SAME_FIELDS) if (field !== "routePreview" && last[field] !== input[field]) return false;
  if (last.shapes !== input.shapes) return false;
  const p = last.preferences, q = input.preferences;
  return p === q || (p?.grid === q?.grid && p?.fontScale === q?.fontScale && p?.showHidden === q?.showHidden);
}

/** A structure view: terminals in columns, blocks placed in layers, and every wire routed. */
function structureLayout(input: LayoutInput): DiagramLayout {
  const memo = input.structure;
  const carried = memo ? carryPrepared(memo.frame as PreparedFrame | null, input) : null;
  let prepared = carried;
  if (!prepared && input.routing) {
    // A large view is prepared in slices, as its wires are routed: until then it throws as they do.
    prepared = input.routing.prepare(input.view.edges.length, input, (before) => preparedAlike(before as LayoutInput, input) && routePreviewOf(before as LayoutInput) === routePreviewOf(input), () => prepareStructureSteps(input));
    if (!prepared) throw new RoutingPending();
  }
  prepared ??= prepareStructure(input);
  if (memo) {
    memo.frame = { input, prepared } satisfies PreparedFrame;
    memo.carried = carried !== null;
  }
  return finishStructure(input, prepared);
}

/** Everything of a structure layout before routing: blocks placed, terminals in columns, wires planned. */
function prepareStructure(input: LayoutInput): PreparedStructure {
  return drained(prepareStructureSteps(input));
}

/**
 * `prepareStructure` with breaks between its steps and between the blocks, terminals and wires
 * of its longer ones, so that a large view's preparation can go on across tasks. Nothing it reads
 * changes between the breaks: the result is the one made in one go.
 */
function* prepareStructureSteps(input: LayoutInput): Generator<void, PreparedStructure> {
  const view = input.view;
  const views = input.views ?? [view];
  const grid = gridSpacing(input.preferences?.grid);
  const measure = input.measure ?? estimateMeasure;
  const shapes = input.shapes ?? new ShapeCache();
  const spellings = view.spellings ?? {};
  const appearances = new Appearances(input);
  const key = scopeKey(input.document, view);

  const viewNodes = uniqueNodes(view.nodes);
  const byId = new Map(viewNodes.map((n) => [n.id, n]));
  const kindOf = (id: string) => byId.get(id)?.kind ?? "";
  const isBlock = (id: string) => BLOCK_KINDS.has(kindOf(id));
  const top = new Map<string, Presentation>();
  const topOf = (id: string, stored: Presentation | null | undefined) => {
    let record = top.get(id);
    if (!record) top.set(id, (record = appearances.top(id, stored)));
    return record;
  };
  for (const n of viewNodes) topOf(n.id, n.presentation);
  yield;

  // 1. Feedback wires: a block reading back the signal only it drives draws a hub, not a loop.
  const edges = view.edges.filter((e) => e && typeof e.id === "string" && byId.has(e.from) && byId.has(e.to));
  const drivers = new Map<string, Set<string>>();
  const invalidInto = new Set<string>();
  for (const e of view.edges) {
    if (!e) continue;
    (drivers.get(e.to) ?? drivers.set(e.to, new Set()).get(e.to)!).add(e.from);
    if (!e.valid) invalidInto.add(e.to);
  }
  const suppressed = new Set<string>();
  const hubs = new Map<string, { writer: string; signal: string }>();
  const feedbackContacts = new Map<string, Set<string>>();
  for (const e of edges) {
    const source = kindOf(e.from);
    const target = byId.get(e.to)!;
    if (!e.valid || !(source === "signal" || OUTPUT_KINDS.has(source))) continue;
    if (!(target.kind === "region" || target.kind === "expression" || target.kind === "block")) continue;
    const driving = drivers.get(e.from);
    if (invalidInto.has(e.from) || !driving || driving.size !== 1 || !driving.has(e.to)) continue;
    const stored = edgeRoute(topOf(e.to, target.presentation), e.to_port ?? e.label);
    if (stored && stored.signal === e.label && pointsOf(stored).length > 0) continue;
    suppressed.add(e.id);
    if (source === "signal") {
      const write = edges.find((w) => w.from === e.to && w.to === e.from);
      const pin = write ? (write.from_port ?? write.label) : e.label;
      hubs.set(e.from, { writer: e.to, signal: e.label });
      (feedbackContacts.get(e.to) ?? feedbackContacts.set(e.to, new Set()).get(e.to)!).add(pin);
    }
  }

  yield;

  // 2. A recognised counter reads its own output without a wire.
  const recognised = new Map<string, Counter>();
  for (const c of input.counters ?? []) {
    const id = `region:${c?.region_id}`;
    if (byId.has(id) && !recognised.has(id)) recognised.set(id, c);
  }
  const kept = edges.filter((e) => !suppressed.has(e.id) && !(recognised.has(e.to) && e.label === recognised.get(e.to)!.output));

  // 3. Bundle topology and bundle nodes.
  const topology = bundleTopology({ kind: "structure", nodes: viewNodes, edges: kept, bundles: view.bundles ?? [], ...(view.block ? { block: view.block } : {}) });
  const scope = bundleScope(view, views);
  const bundleNodes: ViewNode[] = [];
  if (scope) {
    const taken = new Set(byId.keys());
    for (const b of view.bundles ?? []) {
      if (!b || typeof b.id !== "string") continue;
      const n = { ...bundleNode(b, view, views), span: scope } as unknown as ViewNode;
      if (taken.has(n.id)) continue;
      taken.add(n.id);
      bundleNodes.push(n);
    }
  }
  const nodes = withIdentities([...viewNodes, ...bundleNodes], appearances);
  const allById = new Map(nodes.map((n) => [n.id, n]));
  for (const n of bundleNodes) topOf(n.id, n.presentation);
  const hidden = topology.hiddenSignals;
  yield;

  // 4. Default positions and pins.
  const drivenByBlock = new Set<string>();
  const drivingEdges = new Map<string, Edge[]>();
  for (const e of kept) {
    if (!isBlock(e.from) || isBlock(e.to)) continue;
    drivenByBlock.add(e.to);
    (drivingEdges.get(e.to) ?? drivingEdges.set(e.to, []).get(e.to)!).push(e);
  }
  const blockIds = viewNodes.filter((n) => BLOCK_KINDS.has(n.kind)).map((n) => n.id);
  const pins = new Map<string, { inputs: string[]; outputs: string[]; labels: Record<string, string> }>();
  {
    const ins = new Map<string, string[]>(blockIds.map((id) => [id, []]));
    const outs = new Map<string, string[]>(blockIds.map((id) => [id, []]));
    const sets = new Map<string, Set<string>>();
    const add = (map: Map<string, string[]>, id: string, pin: string, side: string) => {
      const list = map.get(id);
      if (!list) return;
      const k = `${side}${id}`;
      let seen = sets.get(k);
      if (!seen) sets.set(k, (seen = new Set()));
      if (seen.has(pin)) return;
      seen.add(pin);
      list.push(pin);
    };
    for (const e of kept) {
      if (byId.get(e.to)?.kind !== "instance") add(ins, e.to, e.to_port ?? e.label, "i");
      if (byId.get(e.from)?.kind !== "instance") add(outs, e.from, e.from_port ?? e.label, "o");
    }
    for (const id of blockIds) {
      const n = byId.get(id)!;
      let inputs = ins.get(id)!, outputs = outs.get(id)!;
      if (n.kind === "instance") {
        const list = Array.isArray(n.instance?.pins) ? n.instance!.pins : [];
        inputs = list.filter((p) => INPUT_KINDS.has(p.direction) || p.direction === INTERFACE_PIN).map((p) => p.name);
        outputs = list.filter((p) => OUTPUT_KINDS.has(p.direction)).map((p) => p.name);
        // An interface instance is itself what its references and interface ports connect to:
        // writes into it come in on the left, reads and connections leave on the right.
        if (n.instance?.definition?.kind === "interface") {
          if (!inputs.includes(n.label)) inputs = [...inputs, n.label];
          if (!outputs.includes(n.label)) outputs = [...outputs, n.label];
        }
      }
      pins.set(id, bundlePins(n, inputs, outputs, topology.connections, topology.edges));
      yield;
    }
  }
  yield;
  const pitch = Math.max(24, grid);
  const work = new Map<string, WorkBlock>();
  for (let k = 0; k < blockIds.length; k++) {
    const id = blockIds[k]!;
    const n = byId.get(id)!;
    const { inputs, outputs, labels } = pins.get(id)!;
    const symbol = n.kind === "instance" && isObject(n.instance?.definition?.symbol) ? (n.instance!.definition!.symbol as Presentation) : null;
    const ownTop = topOf(id, n.presentation);
    const symbolFields: Record<string, unknown> = symbol ? { ...symbol } : {};
    // A module symbol's own place is not where its instances stand.
    delete symbolFields.x;
    delete symbolFields.y;
    const own: Presentation = { ...symbolFields, ...ownTop };
    if (symbol && (isObject(symbol.contacts) || isObject(ownTop.contacts))) {
      own.contacts = { ...(isObject(symbol.contacts) ? symbol.contacts : {}), ...(isObject(ownTop.contacts) ? ownTop.contacts : {}) };
    }
    const operator = operatorAppearance(n, inputs, outputs);
    const explicitShape = own.shape != null;
    const presentation: Presentation = operator ? { shape: { kind: operator.shape }, width: operator.width, height: operator.height, ...own } : own;
    const defaultHeight = Math.max(130, 62 + 24 * Math.max(inputs.length, outputs.length));
    const storedX = finiteNumber(presentation.x), storedY = finiteNumber(presentation.y);
    const manual = storedX !== null && storedY !== null;
    const minimum = Math.max(96, 62 + 24 * Math.max(inputs.length, outputs.length));
    const width = Math.max(96, positive(presentation.width) ? presentation.width : 256);
    const height = Math.max(minimum, positive(presentation.height) ? presentation.height : defaultHeight);
    work.set(id, {
      id,
      x: storedX !== null ? snapTo(storedX, grid) : 380,
      y: storedY !== null ? snapTo(storedY, grid) : 130 + 240 * k,
      width: snapSize(width, 96, grid),
      height: snapSize(height, Math.max(96, 62 + pitch * Math.max(inputs.length, outputs.length)), grid),
      inputs, outputs, labels, presentation, own,
      operationGlyph: !explicitShape && operator?.glyph ? operator.glyph : null,
      manual,
      mux: !explicitShape && operator?.shape === "mux",
    });
    yield;
  }
  // Terminals, floating signals and bundle contacts.
  const ports = new Map<string, XY>();
  const manualPorts = new Set<string>();
  const column = new Map<string, "input" | "output">();
  let left = 0, right = 0;
  const place = (id: string, side: "input" | "output") => {
    column.set(id, side);
    ports.set(id, side === "output" ? { x: 700, y: 135 + 96 * right++ } : { x: 70, y: 100 + 52 * left++ });
  };
  for (const n of viewNodes) {
    if (BLOCK_KINDS.has(n.kind) || hidden.has(n.id) || hubs.has(n.id)) continue;
    if (OUTPUT_KINDS.has(n.kind)) place(n.id, "output");
    else if (INPUT_KINDS.has(n.kind) || !drivenByBlock.has(n.id)) place(n.id, "input");
  }
  const contactNodes = new Map(topology.nodes.map((t) => [t.id, t]));
  const contactDirection = new Map<string, SymbolDirection>();
  for (const t of topology.nodes) {
    const kinds = t.signals.map(kindOf);
    contactDirection.set(t.id, bundleContactDirection(kinds));
    place(t.id, kinds.every((k) => OUTPUT_KINDS.has(k)) ? "output" : "input");
  }

  // 5. Stored positions of terminals, snapped.
  for (const [id, p] of ports) {
    const record = topOf(id, allById.get(id)?.presentation);
    const x = finiteNumber(record.x), y = finiteNumber(record.y);
    if (x !== null && y !== null) {
      ports.set(id, { x, y });
      manualPorts.add(id);
    } else if (x !== null || y !== null) {
      ports.set(id, { x: x ?? p.x, y: y ?? p.y });
    }
    const q = ports.get(id)!;
    ports.set(id, { x: snapTo(q.x, grid), y: snapTo(q.y, grid) });
  }

  // 7 (relative contacts do not depend on where a block on the grid stands).
  const relative = new Map<string, PlacedContact[]>();
  const contactsFor = (b: WorkBlock, selectAbove: boolean) => {
    const node = { kind: byId.get(b.id)!.kind, operation: byId.get(b.id)!.operation ?? null, presentation: b.own };
    // Placed about a centre on the grid: blocks stand on it, so the contacts are the same wherever.
    const block = { x: 0, y: 0, width: b.width, height: b.height, shape: b.presentation.shape ?? null, contacts: isObject(b.presentation.contacts) ? b.presentation.contacts : null };
    const list = operatorPins(node, b.inputs, b.outputs, block, grid, selectAbove, shapes);
    return blockContacts(list, block, grid, shapes);
  };
  for (const b of work.values()) {
    relative.set(b.id, contactsFor(b, false));
    yield;
  }
  const absolute = (positions: ReadonlyMap<string, XY>) => {
    const map = new Map<string, Map<string, PlacedContactPoint>>();
    for (const [id, list] of relative) {
      const at = positions.get(id) ?? work.get(id)!;
      const own = new Map<string, PlacedContactPoint>();
      for (const c of list) own.set(contactKey(c), { name: c.name, x: at.x + c.x, y: at.y + c.y, dx: c.dx, dy: c.dy });
      map.set(id, own);
    }
    return map;
  };

  // 6. Automatic placement, on the automatic positions of every block.
  const connectionEdges: PlacementEdge[] = topology.connections.map((c) => {
    const reverse = c.direction === "reverse";
    return {
      from: reverse ? c.to : c.from, to: reverse ? c.from : c.to, label: c.bundle.name,
      from_port: reverse ? c.toPin : c.fromPin, valid: c.members.every((m) => m.edge.valid),
    };
  });
  const placementEdges: PlacementEdge[] = [...topology.edges, ...connectionEdges];
  const placementNodes = nodes.map((n) => ({ id: n.id, kind: n.kind }));
  if (work.size > 0) {
    const placement = function* () {
      const asPlaced = new Map<string, PlacementBlock>([...work.values()].map((b) => [b.id, b]));
      const placed = yield* placeBlocksSteps(placementNodes, placementEdges, asPlaced, grid);
      const sized = new Map<string, PlacementBlock>([...work.values()].map((b) => [b.id, { ...b, ...(placed.get(b.id) ?? {}) }]));
      const contacts = absolute(placed);
      yield;
      return { placed, separated: yield* separateOutputRowsSteps(placementNodes, placementEdges, sized, contacts, placed, grid) };
    };
    // The placement reads the blocks' sizes, pins and contacts, never where they stand.
    const memo = input.structure;
    const placementOf = memo ? placementKey(placementNodes, placementEdges, work.values(), relative, grid) : null;
    yield;
    const { placed, separated } = memo && placementOf ? yield* memo.steps("placement", placementOf, placement) : yield* placement();
    for (const b of work.values()) {
      if (b.manual) continue;
      const p = separated.get(b.id) ?? placed.get(b.id);
      if (p && fin(p.x) && fin(p.y)) {
        b.x = p.x;
        b.y = p.y;
      }
    }
  }
  for (const b of work.values()) {
    b.x = snapTo(b.x, grid);
    b.y = snapTo(b.y, grid);
  }

  // Stored routes and the ends of every wire, before anything is routed.
  const routePreview = routePreviewOf(input);
  const keyed = new Map<string, Map<string, PlacedContact>>();
  const contactOf = (block: string, pin: string, right: boolean) => {
    const list = relative.get(block);
    if (!list) return undefined;
    let map = keyed.get(block);
    if (!map || map.size === 0 && list.length > 0) keyed.set(block, (map = new Map(list.map((c) => [contactKey(c), c]))));
    return map.get(`${right}:${pin}`);
  };
  const blockSide = (block: string, pin: string, asked: boolean) => {
    const b = work.get(block)!;
    const bundlePin = pin in b.labels;
    // A pin on both sides (an interface instance's own) takes the side the wire asks for.
    if ((byId.get(block)?.kind === "instance" || bundlePin) && b.outputs.includes(pin) && !b.inputs.includes(pin)) return true;
    return asked;
  };
  const hubPin = (signal: string) => {
    const hub = hubs.get(signal)!;
    const write = kept.find((w) => w.from === hub.writer && w.to === signal);
    return write ? (write.from_port ?? write.label) : hub.signal;
  };
  const hubContact = (signal: string) => {
    const hub = hubs.get(signal)!;
    const pin = hubPin(signal);
    return contactOf(hub.writer, pin, true) ?? contactOf(hub.writer, pin, false);
  };
  const endExists = (end: PlannedEnd) => {
    if (work.has(end.node)) return end.pin !== null && contactOf(end.node, end.pin, end.right) !== undefined;
    if (hubs.has(end.node)) {
      const record = topOf(end.node, allById.get(end.node)?.presentation);
      return (finiteNumber(record.x) !== null && finiteNumber(record.y) !== null) || hubContact(end.node) !== undefined;
    }
    return ports.has(end.node);
  };
  const blockEnd = (node: string, pin: string, asked: boolean): PlannedEnd =>
    work.has(node) ? { node, pin, right: blockSide(node, pin, asked) } : { node, pin: null, right: asked };

  const planned: PlannedWire[] = [];
  const intoPin = new Map<string, number>();
  for (const e of topology.edges) {
    const k = JSON.stringify([e.to, e.to_port ?? e.label]);
    intoPin.set(k, (intoPin.get(k) ?? 0) + 1);
  }
  const netOwners = new Map<string, string>();
  for (const n of nodes) if (!BLOCK_KINDS.has(n.kind) && !netOwners.has(n.label)) netOwners.set(n.label, n.id);
  yield;
  // 13. Signal wires.
  for (const e of topology.edges) {
    yield;
    let from = blockEnd(e.from, e.from_port ?? e.label, true);
    const driving = drivingEdges.get(e.from);
    if ((!endExists(from) || (!isBlock(e.from) && isBlock(e.to))) && driving && driving.length === 1) {
      from = blockEnd(driving[0]!.from, driving[0]!.from_port ?? driving[0]!.label, true);
    }
    const terminal = e.to_port ?? e.label;
    const to = blockEnd(e.to, terminal, false);
    if (!endExists(from) || !endExists(to)) continue;
    const editable = intoPin.get(JSON.stringify([e.to, terminal])) === 1;
    let stored: SignalRoute | null = null;
    if (editable) {
      const own = edgeRoute(topOf(e.to, allById.get(e.to)?.presentation), terminal);
      stored = own && own.signal === e.label ? own : null;
    }
    const netOwner = e.valid ? (netOwners.get(e.label) ?? null) : null;
    const local = netOwner !== null && topOf(netOwner, allById.get(netOwner)?.presentation).net_style === "local";
    planned.push({
      edge: e, from, to, terminal, route: plannedRoute(e.id, editable, stored, routePreview), stored, previewable: editable, editable,
      net: JSON.stringify(e.valid ? ["signal", e.label] : ["unresolved", e.id]), netOwner, local,
    });
  }
  yield;
  // 14. Bundle wires.
  let unrouted = 0;
  for (const c of topology.connections) {
    const bundleId = `bundle:${c.bundle.id}`;
    const first = c.members[0]?.edge;
    const edge: Edge = {
      id: c.id, from: c.from, to: c.to, label: c.bundle.name, display_label: c.bundle.name,
      from_port: c.fromPin, to_port: c.toPin, span: first?.span ?? view.span, edit_span: null,
      valid: c.members.every((m) => m.edge.valid), presentation: null,
    };
    const reverse = c.direction === "reverse";
    const [a, aPin, b, bPin] = reverse ? [c.to, c.toPin, c.from, c.fromPin] : [c.from, c.fromPin, c.to, c.toPin];
    const end = (node: string, pin: string): PlannedEnd =>
      work.has(node) ? { node, pin, right: work.get(node)!.outputs.includes(pin) } : { node, pin: null, right: false };
    const from = end(a, aPin), to = end(b, bPin);
    if (!endExists(from) || !endExists(to)) {
      unrouted++;
      continue;
    }
    const owner = allById.get(bundleId);
    const routeKey = bundleRouteKey(c, nodes);
    const stored = owner ? storedBundleRoute(topOf(bundleId, owner.presentation), routeKey) : null;
    planned.push({
      edge, from, to, terminal: routeKey?.key ?? null, route: plannedRoute(c.id, true, stored, routePreview), stored, previewable: true,
      editable: owner !== undefined && input.batchPresentation === true,
      net: JSON.stringify(["bundle", c.bundle.id]), netOwner: null, local: false, connection: c,
    });
  }

  const placedAt = () => new Map<string, XY>([...work.values()].map((b) => [b.id, { x: b.x, y: b.y }]));
  const extents = new Map<string, Extent>();
  const extentOf = (id: string): Extent => {
    let e = extents.get(id);
    if (!e) {
      const direction = contactDirection.get(id);
      if (direction) {
        const record = topOf(id, allById.get(id)?.presentation);
        e = bundleSymbol(direction, positive(record.width) ? record.width : 28, positive(record.height) ? record.height : 18).extent;
      } else {
        e = terminalSymbol(kindOf(id)).extent;
      }
      extents.set(id, e);
    }
    return e;
  };
  for (const id of ports.keys()) extentOf(id);
  yield;

  // 8. Terminal columns.
  const connections: TerminalConnection[] = planned.map((w) => {
    const pin = w.from.pin ?? w.edge.label;
    return {
      from: w.from.node, to: w.to.node, pin, inputPin: w.to.pin ?? w.edge.label,
      label: work.get(w.from.node)?.labels[pin] ?? pin, manual: routedByHand(w.route),
    };
  });
  // A bundle contact feeds its connections from its own column's side.
  for (let i = 0; i < planned.length; i++) {
    const w = planned[i]!;
    if (!w.connection) continue;
    const c = connections[i]!;
    const contact = contactNodes.has(w.to.node) ? w.to.node : contactNodes.has(w.from.node) ? w.from.node : null;
    if (!contact) continue;
    const other = contact === w.to.node ? w.from : w.to;
    const pin = other.pin ?? w.edge.label;
    connections[i] = column.get(contact) === "input"
      ? { ...c, from: contact, to: other.node, pin: w.edge.label, inputPin: pin }
      : { ...c, from: other.node, to: contact, pin, inputPin: w.edge.label, label: work.get(other.node)?.labels[pin] ?? pin };
  }
  const automaticPorts = new Set<string>();
  const columnReads = new Map<string, number[]>();
  if (work.size > 0) {
    const boxes = new Map([...work.values()].map((b) => [b.id, { x: b.x, y: b.y, width: b.width, height: b.height }]));
    const contactPoints = absolute(placedAt());
    for (const side of ["input", "output"] as const) {
      const ids = [...column.entries()].filter(([id, s]) => s === side && !manualPorts.has(id)).map(([id]) => id);
      const own = new Set(ids);
      connections.forEach((c, i) => {
        const terminal = side === "input" ? c.from : c.to;
        if (own.has(terminal)) (columnReads.get(terminal) ?? columnReads.set(terminal, []).get(terminal)!).push(i);
      });
      yield;
      const columnOf = () => placeTerminalColumnSteps(ids, ports, boxes, contactPoints, connections, extents, grid, side);
      const placed = input.structure
        ? yield* input.structure.steps(side, columnKey(ids, ports, boxes, contactPoints, connections, extents, grid), columnOf)
        : yield* columnOf();
      for (const [id, p] of placed) {
        ports.set(id, p);
        automaticPorts.add(id);
      }
    }
  }

  yield;
  // 9. Hubs.
  for (const signal of hubs.keys()) {
    const record = topOf(signal, allById.get(signal)?.presentation);
    const x = finiteNumber(record.x), y = finiteNumber(record.y);
    if (x !== null && y !== null) {
      ports.set(signal, { x: snapTo(x, grid), y: snapTo(y, grid) });
      continue;
    }
    const c = hubContact(signal);
    const writer = work.get(hubs.get(signal)!.writer);
    if (!c || !writer) continue;
    ports.set(signal, { x: snapTo(writer.x + c.x + 6 * grid * c.dx, grid), y: snapTo(writer.y + c.y + 6 * grid * c.dy, grid) });
  }
  for (const id of hubs.keys()) if (ports.has(id)) extentOf(id);

  // 12. Wire endpoints.
  const counterWidth = (block: string, pin: string) => {
    const counter = recognised.get(block);
    return counter && counter.output === pin && typeof counter.width === "string" ? counter.width.length : 0;
  };
  const endpoint = (end: PlannedEnd): Endpoint | null => {
    const b = work.get(end.node);
    if (b) {
      const c = end.pin === null ? undefined : contactOf(end.node, end.pin, end.right);
      if (!c) return null;
      let lead: number;
      if (c.dy !== 0) lead = grid;
      else if (b.presentation.shape == null) lead = 18;
      else {
        const pin = end.pin!;
        const label = b.labels[pin] ?? spellings[pin] ?? pin;
        lead = 8 * ([...label].length + (c.right ? counterWidth(end.node, pin) : 0)) + 30;
      }
      return { x: b.x + c.x, y: b.y + c.y, dx: c.dx, dy: c.dy, lead };
    }
    const p = ports.get(end.node);
    if (!p) return null;
    const kind = kindOf(end.node);
    const direction = contactDirection.get(end.node);
    if (direction !== undefined || INPUT_KINDS.has(kind) || OUTPUT_KINDS.has(kind)) {
      const outward = direction !== undefined ? column.get(end.node) === "output" : OUTPUT_KINDS.has(kind);
      return { x: p.x, y: p.y, dx: outward ? -1 : 1, dy: 0, lead: 24 };
    }
    return { x: p.x, y: p.y };
  };

  // 10. Multiplexers take their select input on the side its source lies.
  for (const b of work.values()) {
    if (!b.mux) continue;
    const operation = byId.get(b.id)!.operation;
    const select = operation?.operands.find((o) => o.role === "select")?.signal;
    const wire = select === undefined ? undefined : planned.find((w) => w.to.node === b.id && w.to.pin === select);
    const source = wire ? endpoint(wire.from) : null;
    if (source && source.y < b.y) {
      relative.set(b.id, contactsFor(b, true));
      keyed.delete(b.id);
    }
  }

  yield;
  // 11. Obstacles.
  const blockObstacles = new Map<string, Obstacle>();
  for (const b of work.values()) blockObstacles.set(b.id, { x: b.x, y: b.y, width: b.width, height: b.height });
  const common: Obstacle[] = [...blockObstacles.values()];
  const titleMargin = Math.max(2, grid / 2);
  const outward = (l: number, t: number, r: number, btm: number, m: number): Obstacle => {
    const x0 = Math.floor((l - m) / grid) * grid, x1 = Math.ceil((r + m) / grid) * grid;
    const y0 = Math.floor((t - m) / grid) * grid, y1 = Math.ceil((btm + m) / grid) * grid;
    return { x: (x0 + x1) / 2, y: (y0 + y1) / 2, width: x1 - x0, height: y1 - y0 };
  };
  for (const b of work.values()) {
    const look = b.presentation;
    if (look.hidden === true || look.text_hidden === true) continue;
    const n = byId.get(b.id)!;
    const scale = positive(look.font_scale) ? look.font_scale : 1;
    const size = (positive(look.font_size) ? look.font_size : 12) * scale;
    const shaped = look.shape != null && !(look.shape.kind === "rectangle" && !look.shape.rotation && !look.shape.mirror_x && !look.shape.mirror_y);
    const baseline = titleBaseline(b.height, shaped, grid);
    const box = outward(
      b.x - b.width / 2 + 12, b.y + baseline - size,
      b.x - b.width / 2 + 12 + Math.min(measure(blockTitle(n, recognised.has(b.id)), size, NAME_FONT, TERMINAL_ESTIMATE), Math.max(0, b.width - (n.kind === "instance" ? 56 : 24))),
      b.y + baseline + 0.3 * size, titleMargin,
    );
    // A title box inside its own block adds nothing a wire could meet.
    const inside = box.x - box.width / 2 >= b.x - b.width / 2 && box.x + box.width / 2 <= b.x + b.width / 2 &&
      box.y - box.height / 2 >= b.y - b.height / 2 && box.y + box.height / 2 <= b.y + b.height / 2;
    if (!inside) common.push(box);
    yield;
  }
  const terminalObstacles = new Map<string, Obstacle[]>();
  const terminalNames = new Map<string, Rect>();
  for (const [id, p] of ports) {
    const extent = extentOf(id);
    const rect = gridRect(p.x, p.y, extent, grid);
    const n = allById.get(id);
    const name = n ? displayName(n, spellings) : "";
    const width = measure(name, 12, NAME_FONT, TERMINAL_ESTIMATE);
    const outputSide = OUTPUT_KINDS.has(kindOf(id)) || contactDirection.get(id) === "out";
    // A floating signal's name stands above right of its dot, as it is drawn.
    const floating = kindOf(id) === "signal";
    const l = floating ? p.x + 8 : outputSide ? p.x + 42 : p.x + extent.left - 8 - width;
    const baseline = floating ? p.y - 8 : p.y + 4;
    const nameRect: Rect = { x: l - 2, y: baseline - 12 - 2, width: width + 4, height: 15 + 4 };
    terminalNames.set(id, nameRect);
    const list: Obstacle[] = [rect];
    if (width > 0) list.push(outward(l, baseline - 12, l + width, baseline + 3, 2));
    // Floating signals and hubs are points of their net, not terminals: wires keep off the point only.
    if (!floating) terminalObstacles.set(id, list);
    yield;
  }
  yield;
  const terminalList = [...terminalObstacles.entries()];
  // Wires that leave out the same terminals share one list: most wires run between blocks, and a
  // terminal's fan-out shares its own.
  const obstacleLists = new Map<string, Obstacle[]>();
  const obstaclesBesides = (a: string, b: string): Obstacle[] => {
    const ends = [a, b].filter((id) => terminalObstacles.has(id)).sort();
    const listKey = JSON.stringify(ends);
    let list = obstacleLists.get(listKey);
    if (!list) {
      list = common.slice();
      for (const [id, own] of terminalList) if (!ends.includes(id)) for (const o of own) list.push(o);
      obstacleLists.set(listKey, list);
    }
    return list;
  };

  // 13–16. Geometry, local nets and routing.
  const entries: PlannedEntry[] = [];
  for (let index = 0; index < planned.length; index++) {
    const w = planned[index]!;
    yield;
    const from = endpoint(w.from), to = endpoint(w.to);
    if (!from || !to) {
      unrouted++;
      continue;
    }
    const obstacles = obstaclesBesides(w.from.node, w.to.node);
    const geometry: RouteGeometry = {
      from, to, obstacles, grid, net: w.net, lane: index % LANES,
      fromBlock: blockObstacles.get(w.from.node) ?? null,
      toBlock: blockObstacles.get(w.to.node) ?? null,
    };
    entries.push({ plan: w, from, to, geometry, waypoints: pointsOf(w.route).filter((p) => Array.isArray(p)) });
  }
  return {
    planned, entries, unrouted, key, work, ports, automaticPorts, extentOf, terminalNames, spellings, allById, measure,
    relative, suppressed, hubs, feedbackContacts, nodes, topology, recognised, scope, kept: {}, connections, columnReads,
  };
}

/** Routing, junctions, extents and names over a prepared structure layout. */
function finishStructure(input: LayoutInput, prepared: PreparedStructure): DiagramLayout {
  const {
    entries, key, work, ports, automaticPorts, extentOf, terminalNames, spellings,
    suppressed, hubs, feedbackContacts, nodes, topology, recognised, scope,
  } = prepared;
  let unrouted = prepared.unrouted;
  const fixed: Segment[] = [];
  const localPaths = new Map<string, string | null>();
  for (const e of entries) {
    if (!e.plan.local) continue;
    const stubs = localNetStubs(e.geometry);
    const path = stubs?.path ?? null;
    localPaths.set(e.plan.edge.id, path);
    if (path) fixed.push(...pathSegments(path, e.plan.net));
  }
  const cache = input.previous && input.previous.scopeKey === key ? input.previous.routing : null;
  const requests: WireRequest[] = entries.filter((e) => !e.plan.local).map((e) => ({ id: e.plan.edge.id, geometry: e.geometry, waypoints: e.waypoints }));
  const routed = input.routing ? input.routing.route(requests, cache, fixed) : routeAllWires(requests, cache, fixed);
  if (routed === null) throw new RoutingPending();
  const wires: WireEntry[] = entries.map((e) => {
    const { plan } = e;
    const id = plan.edge.id;
    const path = plan.local ? (localPaths.get(id) ?? null) : (routed.paths.get(id) ?? null);
    if (path === null) unrouted++;
    const wire: { -readonly [K in keyof WireEntry]: WireEntry[K] } = {
      edge: plan.edge, from: e.from, to: e.to, fromOwner: plan.from.node, fromPort: plan.from.pin,
      terminal: plan.terminal, node: plan.to.node, route: plan.route,
      geometry: routed.geometry.get(id) ?? e.geometry, path, editable: plan.editable,
      netOwner: plan.netOwner, local: plan.local, net: plan.net,
    };
    // Set apart rather than spread in: a view's thousands of wires are made on every drag frame.
    if (plan.connection) wire.connection = plan.connection;
    return wire;
  });
  let nets = EMPTY_LAYOUT_NETS;
  if (!input.pathsOnly) {
    const netEntries = wires.map((w) => ({ id: w.edge.id, path: w.path, net: w.net, resolved: w.edge.valid }));
    // A large view's junctions found anew go on across tasks after its routing, as the routing does.
    const found = input.routing
      ? input.routing.finish(netEntries.length, netEntries, (made) => sameNetEntries(made as WirePathEntry[], netEntries), () => junctionsSteps(routed.paths, netEntries))
      : junctionsOf(routed.paths, netEntries);
    if (found === null) throw new RoutingPending();
    nets = found;
  }
  // Wire ends and nets, blocks, contacts and names read nothing a route-editor move changes:
  // the layouts that take over one preparation share them.
  const kept = prepared.kept;
  const contactNets = kept.contactNets ??= contactNetsOf(entries);

  // 18. Extents.
  const extentsList: Rect[] = [];
  if (!input.pathsOnly) {
    for (const b of work.values()) extentsList.push({ x: b.x - b.width / 2, y: b.y - b.height / 2, width: b.width, height: b.height });
    for (const [id, p] of ports) {
      const e = extentOf(id);
      extentsList.push({ x: p.x + e.left, y: p.y + e.top, width: e.right - e.left, height: e.bottom - e.top });
      const name = terminalNames.get(id);
      if (name && name.width > 4) extentsList.push(name);
    }
    for (const w of wires) {
      if (w.local) {
        const stubs = localNetStubs(w.geometry);
        const text = displayName({ kind: "signal", label: w.edge.label, display_name: w.edge.label }, spellings);
        const width = [...text].length * 8 + 16;
        for (const p of stubs ? [stubs.from, stubs.to] : []) extentsList.push({ x: p.x - width / 2, y: p.y - 12, width, height: 24 });
      }
      for (const p of pointsOf(w.route)) if (Array.isArray(p) && fin(p[0]) && fin(p[1])) extentsList.push({ x: p[0] - 10, y: p[1] - 10, width: 20, height: 20 });
    }
  }

  // 19. Names fitted into their blocks.
  const { blocks, contacts, names } = !input.pathsOnly && kept.blocks ? kept.blocks : blockParts(input, prepared);
  if (!input.pathsOnly) kept.blocks ??= { blocks, contacts, names };
  const signalWires = wires.filter((w) => !w.connection);
  const bundleWires = wires.filter((w) => w.connection);
  return {
    blocks, ports, automaticPorts, contacts,
    feedback: { suppressed, hubs, contacts: feedbackContacts },
    nodes, routes: signalWires, bundleRoutes: bundleWires, allRoutes: [...signalWires, ...bundleWires],
    transitions: [], curveGeometry: new Map(), nets, contactNets, routing: routed.cache, topology, unrouted, recognised,
    labels: new Map(), extents: extentsList, annotations: [], textSize: 12, labelSize: 12, holdAngles: new Map(), names, groups: [],
    scopeKey: key, scope, reused: routed.reused,
  };
}

function contactNetsOf(entries: readonly PlannedEntry[]): Map<string, Set<string>> {
  const contactNets = new Map<string, Set<string>>();
  const attach = (owner: string, pin: string | null, net: string) => {
    const k = JSON.stringify([owner, pin ?? ""]);
    (contactNets.get(k) ?? contactNets.set(k, new Set()).get(k)!).add(net);
  };
  for (const e of entries) {
    attach(e.plan.from.node, e.plan.from.pin, e.plan.net);
    attach(e.plan.to.node, e.plan.to.pin, e.plan.net);
  }
  return contactNets;
}

/** Each block's geometry and contacts, and its name fitted into it. */
function blockParts(input: LayoutInput, prepared: PreparedStructure): BlockParts {
  const { work, allById, spellings, measure, relative } = prepared;
  const fontScale = positive(input.preferences?.fontScale) ? input.preferences.fontScale : 1.5;
  const names = new Map<string, FittedName>();
  const blocks = new Map<string, BlockGeometry>();
  const contacts = new Map<string, Map<string, LayoutContact>>();
  for (const b of work.values()) {
    const n = allById.get(b.id)!;
    const look = b.presentation;
    const size = (positive(look.font_size) ? look.font_size : 12) * (positive(look.font_scale) ? look.font_scale : 1) * fontScale;
    const name = displayName(n, spellings);
    const nameKey = input.names ? `${b.width}|${b.height}|${size}|${name}` : "";
    if (!input.pathsOnly) {
      let fitted = input.names?.get(nameKey);
      if (!fitted) {
        fitted = fitStateName(name, { width: b.width, height: b.height } as StateGeometry, size, measure);
        input.names?.set(nameKey, fitted);
      }
      names.set(b.id, fitted);
    }
    blocks.set(b.id, {
      x: b.x, y: b.y, width: b.width, height: b.height, inputs: b.inputs, outputs: b.outputs, labels: b.labels,
      presentation: b.presentation, operationGlyph: b.operationGlyph, shapeKind: null,
    });
    contacts.set(b.id, new Map(relative.get(b.id)!.map((c) => [contactKey(c), c])));
  }
  return { blocks, contacts, names };
}

/** What the block placement reads: nodes, edges, and each block's size, pins and contacts. */
function placementKey(
  nodes: readonly { id: string; kind: string }[], edges: readonly PlacementEdge[], blocks: Iterable<PlacementBlock & { id: string }>,
  contacts: ReadonlyMap<string, readonly PlacedContact[]>, grid: number,
): StepKey {
  const key = new StepKey().add(grid, nodes.length);
  for (const n of nodes) key.add(n.id, n.kind);
  key.add(edges.length);
  for (const e of edges) key.add(e.from, e.to, e.label, e.from_port ?? null, e.valid !== false);
  for (const b of blocks) {
    key.add(b.id, Number.isFinite(b.x) && Number.isFinite(b.y), b.width, b.height).list(b.inputs).list(b.outputs);
    const list = contacts.get(b.id) ?? [];
    key.add(list.length);
    for (const c of list) key.add(c.name, c.right, c.x, c.y, c.dx, c.dy);
  }
  return key;
}

/** What a terminal column reads: its terminals, where everything stands, contacts and connections. */
function columnKey(
  ids: readonly string[], ports: ReadonlyMap<string, XY>, boxes: ReadonlyMap<string, Rect>,
  contacts: ReadonlyMap<string, ReadonlyMap<string, PlacedContactPoint>>, connections: readonly TerminalConnection[],
  extents: ReadonlyMap<string, Extent>, grid: number,
): StepKey {
  const key = new StepKey().add(grid).list(ids).add(ports.size);
  for (const [id, p] of ports) key.add(id, p.x, p.y);
  key.add(boxes.size);
  for (const [id, b] of boxes) key.add(id, b.x, b.y, b.width, b.height);
  key.add(contacts.size);
  for (const [id, map] of contacts) {
    key.add(id, map.size);
    for (const [k, c] of map) key.add(k, c.name, c.x, c.y, c.dx, c.dy);
  }
  key.add(connections.length);
  for (const c of connections) key.add(c.from, c.to, c.pin, c.inputPin, c.label, c.manual);
  key.add(extents.size);
  for (const [id, e] of extents) key.add(id, e.left, e.right, e.top, e.bottom);
  return key;
}

// The routability check of a drop asks again about the paths its drag frame drew: a routing
// answered again keeps its paths' map, and with it the junctions found over them.
const junctionMemo = new WeakMap<ReadonlyMap<string, string | null>, { entries: WirePathEntry[]; nets: NetMeetings }>();

const sameNetEntries = (a: readonly WirePathEntry[], b: readonly WirePathEntry[]) =>
  a.length === b.length && a.every((w, i) => {
    const v = b[i]!;
    return w.id === v.id && w.path === v.path && w.net === v.net && w.resolved === v.resolved;
  });

function junctionsOf(paths: ReadonlyMap<string, string | null>, entries: WirePathEntry[]): NetMeetings {
  return drained(junctionsSteps(paths, entries));
}

function* junctionsSteps(paths: ReadonlyMap<string, string | null>, entries: WirePathEntry[]): Generator<void, NetMeetings> {
  const known = junctionMemo.get(paths);
  if (known !== undefined && sameNetEntries(known.entries, entries)) return known.nets;
  const nets = yield* meetingsSteps(entries);
  junctionMemo.set(paths, { entries, nets });
  return nets;
}

// The meetings of the last layout, of which the next keeps every point its changed wires leave alone.
let junctionIndex = new JunctionIndex();

// The ids of the last wires found distinct: the next layout's wires mostly bring the same ones.
let distinctIds: readonly string[] = [];

function* meetingsSteps(entries: readonly WirePathEntry[]): Generator<void, NetMeetings> {
  let known = distinctIds.length === entries.length;
  for (let i = 0; known && i < entries.length; i++) known = entries[i]!.id === distinctIds[i];
  if (!known) {
    const ids = new Set<string>();
    for (const w of entries) {
      if (ids.has(w.id)) return findJunctions(entries);
      ids.add(w.id);
    }
    distinctIds = entries.map((w) => w.id);
  }
  try {
    if (!junctionIndex.startsAfresh(entries)) return junctionIndex.update(entries);
    // Found anew in an index of its own, which another layout meanwhile leaves alone; the next
    // layouts keep it once it is done.
    const index = new JunctionIndex();
    const nets = yield* index.updateSteps(entries);
    junctionIndex = index;
    return nets;
  } catch {
    junctionIndex = new JunctionIndex();
    return findJunctions(entries);
  }
}

/** The title a structure block shows. */
export function blockTitle(node: ViewNode, counter: boolean): string {
  if (counter) return "Counter process";
  const name = node.display_name ?? node.label;
  if (node.kind !== "instance" || !node.instance) return name;
  const requested = node.instance.architecture?.requested?.name;
  return `${name} · ${node.instance.unit}${requested ? ` (${requested})` : ""}`;
}

/**
 * Whether a change keeps every wire routable: for a structure view, every listed wire (by default
 * each that has a path now) still has one; for a state machine, every transition with a curve
 * keeps it. False when the layout cannot be built.
 */
export function keepsRoutes(
  input: LayoutInput,
  changes: readonly PresentationChange[],
  wires?: readonly string[],
  current?: DiagramLayout,
): boolean {
  try {
    const now = current ?? layoutOrThrow(input);
    const next = layoutOrThrow({ ...input, pending: changes, previous: input.previous ?? now, pathsOnly: true });
    if (input.view.kind === "fsm") {
      for (const id of now.curveGeometry.keys()) if (!next.curveGeometry.has(id)) return false;
      return true;
    }
    const listed = wires ?? now.allRoutes.filter((w) => w.path !== null).map((w) => w.edge.id);
    const paths = new Map(next.allRoutes.map((w) => [w.edge.id, w.path]));
    return listed.every((id) => (paths.get(id) ?? null) !== null);
  } catch {
    return false;
  }
}

const NOTHING: readonly PresentationChange[] = [];

/**
 * What of the inputs a layout depends on beside the view and the counters, as text: equal texts
 * with view and counters alike but for their source spans lay out alike but for those spans,
 * which the layout only carries (and reads of the other views only the bundle scope).
 */
function inputText(input: LayoutInput): string {
  const nested = [...(input.childMachines ?? new Map<string, readonly Graphic[]>()).entries()].filter(([, v]) => v && v.length > 0).map(([k]) => k);
  return `${scopeChoice(input.view, input.views ?? [input.view])}\n` + JSON.stringify([
    input.nodePreview ?? null, input.routePreview ?? null, input.pending ?? NOTHING,
    input.preferences?.grid ?? null, input.preferences?.fontScale ?? null, input.preferences?.showHidden ?? null,
    nested, input.batchPresentation === true, input.document ?? "",
  ]);
}

const SAME_FIELDS = [
  "view", "views", "counters", "nodePreview", "routePreview", "pending", "childMachines", "document", "batchPresentation", "measure",
] as const;

/**
 * The canvas's layout of one view across renders: the last layout is kept while its inputs stay
 * the same (by identity, else by value), and the route cache is carried from layout to layout
 * while the scope key holds and nothing is previewed or pending.
 */
export class LayoutModel {
  #last: { input: LayoutInput; text: string | null; layout: DiagramLayout; failed: boolean; previous?: RouteCache | null } | null = null;
  /** The last layout with nothing previewed or pending: the routability check starts from it. */
  #quiet: { input: LayoutInput; layout: DiagramLayout; failure: string | null } | null = null;
  #cache: Pick<DiagramLayout, "scopeKey" | "routing"> | null = null;
  readonly shapes = new ShapeCache();
  #names = new Map<string, FittedName>();
  #measure: Measure | undefined;
  #machine = new MachineMemo();
  #structure = new StructureMemo();

  #failure: string | null = null;

  /** Why the last layout could not be built (it is then the empty layout), or null. */
  get failure(): string | null {
    return this.#failure;
  }

  /** The route cache the next layout starts from. */
  get routing(): Pick<DiagramLayout, "scopeKey" | "routing"> | null {
    return this.#cache;
  }

  /** Whether the last layout asked for stands in for one whose wires are still being routed. */
  get routingPending(): boolean {
    return this.#routingPending;
  }

  #routingPending = false;

  /**
   * With `routing`, a quiet layout (nothing previewed, pending or dragged) routes in slices: until
   * that is done the last layout of the view stands in (else the view's empty layout), and the
   * caller asks again once `routing` says it is ready.
   */
  layout(input: LayoutInput, state: { readonly stale?: boolean; readonly dragging?: boolean; readonly routing?: SlicedRouting } = {}): DiagramLayout {
    this.#routingPending = false;
    const last = this.#last;
    if (last && sameInputs(last.input, input)) return last.layout;
    // Back at the inputs of the layout the route cache came from (a gesture's previews cleared,
    // as its release asks): that layout answers, and the gesture's last frame stays the last
    // layout, so the routability check of its drop still finds it.
    const kept = this.#quiet;
    if (kept && this.#cache?.routing === kept.layout.routing && sameInputs(kept.input, input)) {
      this.#failure = kept.failure;
      return kept.layout;
    }
    const text = inputText(input);
    if (
      last && !last.failed && last.text === text && last.input.measure === input.measure &&
      viewsAlikeButSpans(last.input.view, input.view) && alikeButSpans(last.input.counters ?? NOTHING, input.counters ?? NOTHING)
    ) {
      const carried = last.input.view === input.view && last.input.counters === input.counters && last.input.views === input.views
        ? last.layout
        : carrySpans(last.layout, carryOf(last.input), carryOf(input));
      if (carried) {
        this.#last = { input, text, layout: carried, failed: false };
        return carried;
      }
    }
    const key = scopeKey(input.document, input.view);
    if (this.#cache && this.#cache.scopeKey !== key) {
      this.#cache = null;
      this.#machine = new MachineMemo();
      this.#structure = new StructureMemo();
    }
    if (input.measure !== this.#measure || this.#names.size > 20_000) {
      this.#names = new Map();
      this.#measure = input.measure;
    }
    let layout: DiagramLayout;
    const previous = this.#cache?.routing ?? null;
    this.#structure.carried = false;
    const gesture = input.nodePreview || input.routePreview || (input.pending?.length ?? 0) > 0 || state.dragging;
    const quiet = !gesture && !state.stale;
    // A preview's frame is routed at once: it starts from the quiet layout's cache.
    const routing = quiet ? state.routing : undefined;
    // A large machine shown for the first time (a file opened, a tab chosen), stale or not, is laid
    // out in a task of its own: hundreds of milliseconds that would otherwise sit in the render that
    // first shows it. Later layouts of it, an edit's result among them, stay in the render.
    const first = !last || last.layout.scopeKey !== key;
    const later = first && !gesture && input.view.kind === "fsm" && machineWork(input.view) >= LATER_MACHINE ? state.routing : undefined;
    try {
      const full: LayoutInput = {
        ...input, previous: this.#cache, shapes: input.shapes ?? this.shapes, names: this.#names, machine: this.#machine, structure: this.#structure,
        ...(routing ? { routing } : {}),
      };
      layout = later ? layoutLater(later, input, () => layoutOrThrow(full)) : layoutOrThrow(full);
      layout = input.view.kind === "fsm" ? shareMachineLayout(last?.layout ?? null, layout) : shareStructureLayout(last?.layout ?? null, layout);
      this.#failure = null;
    } catch (error) {
      if (error instanceof RoutingPending) {
        // Nothing is kept of it: the next call with these inputs lays out again and takes the routing.
        this.#routingPending = true;
        this.#failure = null;
        return last && last.layout.scopeKey === key ? last.layout : emptyLayout(input.view, input.document);
      }
      layout = emptyLayout(input?.view, input?.document);
      this.#failure = error instanceof Error ? error.message : String(error);
    }
    if (input.nodePreview || input.routePreview || (input.pending?.length ?? 0) > 0) previewLayouts.add(layout);
    if (quiet) {
      this.#cache = { scopeKey: layout.scopeKey, routing: layout.routing };
      this.#quiet = { input, layout, failure: this.#failure };
    }
    // A layout that took over the steps before routing used no shape: the next full one still may.
    if (!this.#structure.carried) this.shapes.sweep();
    this.#last = { input, text, layout, failed: this.#failure !== null, previous };
    return layout;
  }

  /**
   * Lays out a preview ahead of the gesture that will ask for one (the route editor opening), so
   * that the gesture's first frame finds the records and warmed code later frames find; what the
   * canvas reads (its last layout, the failure) stays as it was.
   */
  prepare(input: LayoutInput): void {
    const last = this.#last, failure = this.#failure;
    this.layout(input, { dragging: true });
    this.#last = last;
    this.#failure = failure;
  }

  /**
   * The last layout when it previewed exactly this move of one node from the current layout's
   * cache: a pending move of x and y lays out as the same move previewed (as at the drop after a
   * drag frame), so its paths answer the routability check.
   */
  #previewedMove(input: LayoutInput, changes: readonly PresentationChange[], current: DiagramLayout): DiagramLayout | null {
    const last = this.#last;
    const change = changes.length === 1 ? changes[0] : undefined;
    const preview = last?.input.nodePreview;
    if (!last || last.failed || !change || !preview || input.view.kind === "fsm" || input.nodePreview || input.routePreview) return null;
    if ((input.pending?.length ?? 0) > 0 || (last.input.pending?.length ?? 0) > 0 || last.input.routePreview) return null;
    if (change.identity !== undefined || (change.clear !== undefined && change.clear.length > 0) || change.node?.id !== preview.node) return null;
    const moved = change.presentation, shown = preview.presentation;
    if (!isObject(moved) || !isObject(shown)) return null;
    const plain = (p: Record<string, unknown>) => Object.keys(p).every((k) => (k === "x" || k === "y") && typeof p[k] === "number" && fin(p[k]));
    if (!plain(moved) || !plain(shown) || moved.x !== shown.x || moved.y !== shown.y || ("x" in moved) !== ("x" in shown) || ("y" in moved) !== ("y" in shown)) return null;
    for (const field of SAME_FIELDS) if (field !== "nodePreview" && field !== "pending" && last.input[field] !== input[field]) return null;
    const p = last.input.preferences, q = input.preferences;
    if (!(p === q || (p?.grid === q?.grid && p?.fontScale === q?.fontScale && p?.showHidden === q?.showHidden))) return null;
    return last.previous === current.routing ? last.layout : null;
  }

  /** `keepsRoutes` against the current layout, with the route cache in hand. */
  keepsRoutes(input: LayoutInput, changes: readonly PresentationChange[], wires?: readonly string[]): boolean {
    // Asked at the end of a gesture, after its previews: the quiet layout of these inputs serves.
    const quiet = this.#quiet;
    const current = quiet && sameInputs(quiet.input, input) ? quiet.layout : this.layout(input);
    const previewed = this.#previewedMove(input, changes, current);
    if (previewed) {
      const listed = wires ?? current.allRoutes.filter((w) => w.path !== null).map((w) => w.edge.id);
      const paths = new Map(previewed.allRoutes.map((w) => [w.edge.id, w.path]));
      return listed.every((id) => (paths.get(id) ?? null) !== null);
    }
    return keepsRoutes({
      ...input, previous: { scopeKey: current.scopeKey, routing: current.routing }, shapes: input.shapes ?? this.shapes, machine: this.#machine,
      structure: this.#structure,
    }, changes, wires, current);
  }
}

/** The `machineWork` from which a machine shown first is laid out in a task of its own. */
const LATER_MACHINE = 1000;

/**
 * A machine layout's cost is its annotation boxes' search for a place among the states and
 * curves: even a core's two dozen states with a box each take a few hundred milliseconds.
 */
function machineWork(view: Graphic): number {
  const fsm = view.fsm;
  const boxes = (Array.isArray(fsm?.actions) ? fsm.actions.length : 0) + (Array.isArray(fsm?.controls) ? fsm.controls.length : 0);
  return boxes * (view.nodes.length + view.edges.length);
}

/** The layout `lay` makes, made in a task of `slices` for these inputs; `RoutingPending` until then. */
function layoutLater(slices: SlicedRouting, input: LayoutInput, lay: () => DiagramLayout): DiagramLayout {
  const made = slices.later(input, (made) => sameInputs(made as LayoutInput, input), (): { layout: DiagramLayout } | { error: unknown } => {
    try {
      return { layout: lay() };
    } catch (error) {
      return { error };
    }
  });
  if (made === null) throw new RoutingPending();
  if ("error" in made) throw made.error;
  return made.layout;
}

const previewLayouts = new WeakSet<DiagramLayout>();

/** Whether a layout shows a gesture's preview or changes not yet applied, which the drawing soon replaces. */
export const isPreviewLayout = (layout: DiagramLayout): boolean => previewLayouts.has(layout);

const carryOf = (input: LayoutInput) => ({ view: input.view, views: input.views ?? [input.view], counters: input.counters ?? NOTHING });

function sameInputs(a: LayoutInput, b: LayoutInput): boolean {
  for (const field of SAME_FIELDS) if (a[field] !== b[field]) return false;
  const p = a.preferences, q = b.preferences;
  return p === q || (p?.grid === q?.grid && p?.fontScale === q?.fontScale && p?.showHidden === q?.showHidden);
}
