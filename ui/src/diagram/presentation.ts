// Diagram edit requests: a diagram is never edited in place. Gestures and editors build
// appearance changes of objects, which are snapped, checked for routability and sent as one
// "presentation" (or "bundle_presentation") request; the engine answers with source edits.
import type { SignalRoute } from "../records/presentation.ts";
import type { Bundle, Edge, Graphic, Presentation, Span, ViewNode } from "../records/snapshot.ts";
import { readableId } from "../workspace/documents.ts";
import {
  BLOCK_KINDS,
  bundleNode,
  bundleRouteIdentities,
  bundleRouteKey,
  validIdentity,
  viewKey,
} from "./bundles.ts";
import type { FsmEdit } from "./fsm-edit.ts";
import { childRecord, groupRecord, type FsmGroupLayout, type MachineView } from "./fsm-views.ts";
import {
  type ChangeNode,
  type DiagramLayout,
  INPUT_KINDS,
  keepsRoutes,
  type LayoutInput,
  LayoutModel,
  layoutOrThrow,
  OUTPUT_KINDS,
  type PresentationChange,
  type WireEntry,
} from "./layout.ts";
import { GeometryError, gridSpacing, snap, snapSize } from "./snap.ts";
import { contactSide, moveContacts } from "./contacts.ts";
import { pathPoints } from "./router.ts";

export type { ChangeNode, PresentationChange };

export const UNROUTABLE = "This position cannot be routed. The previous connections are unchanged.";
export const BUNDLE_IDENTITY_CHANGED = "The bundle identity changed. Select it again.";
export const NOTHING_SELECTED = "Select an object to change its layout.";

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const TERMINAL_KINDS: ReadonlySet<string> = new Set([...INPUT_KINDS, ...OUTPUT_KINDS]);
const BUNDLE_NODE = /^bundle:([A-Za-z0-9_.-]{1,80})$/;

// ---- pseudo-nodes ----

/** A transition as a changed object. */
export const transitionNode = (edge: Edge): ChangeNode => ({
  id: edge.id, label: edge.label, kind: "transition", span: edge.span, presentation: edge.presentation,
});

/** A state machine as a whole (its groups, nested views and annotation layouts live on it). */
export const machineNode = (view: Graphic): ChangeNode => ({
  id: view.id,
  label: view.title,
  kind: "fsm-view",
  span: view.span,
  metadata_id: view.fsm?.metadata_id ?? null,
  presentation: view.fsm?.presentation ?? null,
});

/** A bundle of a structure view as a changed object: its layout lives on the bundle scope. */
export function bundleChangeNode(bundle: Bundle, view: Graphic, views: readonly Graphic[]): ChangeNode {
  const n = bundleNode(bundle, view, views);
  return { id: n.id, label: n.label, kind: "bundle", span: n.span, presentation: n.presentation };
}

// ---- normalisation ----

/** A change with its coordinates on the grid and its sizes snapped (structure views only). */
export function normalizeChange(change: PresentationChange, view: Graphic, layout: DiagramLayout | null, grid: unknown): PresentationChange {
  if (view.kind !== "structure") return change;
  const p = change.presentation;
  if (!("x" in p) && !("y" in p) && !("width" in p) && !("height" in p)) return change;
  const out: Presentation = { ...p };
  const block = BLOCK_KINDS.has(change.node.kind);
  if (p.x !== undefined) out.x = snap(p.x as number, grid);
  if (p.y !== undefined) out.y = snap(p.y as number, grid);
  if (p.width !== undefined) out.width = snapSize(p.width as number, block ? 96 : 16, grid);
  if (p.height !== undefined) {
    const pins = layout?.blocks.get(change.node.id);
    const count = pins ? Math.max(pins.inputs.length, pins.outputs.length) : 0;
    const minimum = block ? Math.max(96, 62 + Math.max(24, gridSpacing(grid)) * count) : 16;
    out.height = snapSize(p.height as number, minimum, grid);
  }
  return { ...change, presentation: out };
}

// ---- followers ----

const hasWaypoints = (w: WireEntry) => (w.route?.points?.length ?? 0) > 0;
const endsOf = (w: WireEntry): [string, string] => [w.fromOwner, w.node];

/**
 * The terminals that move with a moved block: at the other end of one of its wires, placed by
 * the user (not in the automatic columns), the wire without stored waypoints.
 */
export function followers(layout: DiagramLayout, view: Graphic, block: string, dx: number, dy: number): PresentationChange[] {
  if (dx === 0 && dy === 0) return [];
  const nodes = new Map(view.nodes.map((n) => [n.id, n]));
  const moved = new Set<string>();
  const out: PresentationChange[] = [];
  for (const w of layout.routes) {
    if (hasWaypoints(w)) continue;
    const [a, b] = endsOf(w);
    const other = a === block ? b : b === block ? a : null;
    if (other === null || other === block || moved.has(other)) continue;
    const node = nodes.get(other);
    const at = layout.ports.get(other);
    if (!node || !at || !TERMINAL_KINDS.has(node.kind) || layout.automaticPorts.has(other)) continue;
    moved.add(other);
    out.push({ node, presentation: { x: at.x + dx, y: at.y + dy } });
  }
  return out;
}

// ---- senders ----

/** What the senders need of the canvas: read when called, never kept. */
export interface PresentationContext {
  readonly view: Graphic;
  /** The layout input of the current view (previews and pending changes left out). */
  readonly input: LayoutInput;
  /** The canvas's layout model, whose route cache serves the routability check. */
  readonly model?: LayoutModel | null;
  readonly grid?: number;
  readonly stale?: boolean;
  /** Whether the engine takes several changes in one request. */
  readonly batch?: boolean;
  readonly onPresentation?: ((node: ChangeNode, presentation: Presentation, clear: readonly string[]) => boolean) | null;
  readonly onPresentations?: ((changes: readonly PresentationChange[]) => boolean) | null;
  /** The canvas's message line; null clears it. */
  readonly message: (text: string | null) => void;
}

function currentLayout(context: PresentationContext): DiagramLayout | null {
  try {
    return context.model ? context.model.layout(context.input) : layoutOrThrow(context.input);
  } catch {
    return null;
  }
}

/** Whether every wire that has a path keeps one after the changes (structure views only). */
export function routable(context: PresentationContext, changes: readonly PresentationChange[]): boolean {
  if (context.view.kind !== "structure") return true;
  return context.model ? context.model.keepsRoutes(context.input, changes) : keepsRoutes(context.input, changes);
}

/** Snaps every change, or shows why a coordinate cannot be snapped. */
function normalizeAll(context: PresentationContext, changes: readonly PresentationChange[], layout: DiagramLayout | null): PresentationChange[] | null {
  try {
    return changes.map((c) => normalizeChange(c, context.view, layout, context.grid));
  } catch (error) {
    if (!(error instanceof GeometryError)) throw error;
    context.message(error.message);
    return null;
  }
}

/** Sends one object's change (with the terminals that follow a moved block); whether it was accepted. */
export function applyPresentation(
  context: PresentationContext,
  node: ChangeNode,
  presentation: Presentation,
  clear: readonly string[] = [],
): boolean {
  if (context.stale) return false;
  const layout = currentLayout(context);
  const normalized = normalizeAll(context, [{ node, presentation, clear }], layout);
  if (!normalized) return false;
  const change = normalized[0]!;
  const changes: PresentationChange[] = [change];
  const p = change.presentation;
  const moved = p.x !== undefined || p.y !== undefined;
  const resized = p.width !== undefined || p.height !== undefined;
  if (context.view.kind === "structure" && BLOCK_KINDS.has(node.kind) && moved && !resized && context.batch && layout) {
    const now = layout.blocks.get(node.id);
    if (now) {
      const dx = finite(p.x) ? p.x - now.x : 0;
      const dy = finite(p.y) ? p.y - now.y : 0;
      changes.push(...followers(layout, context.view, node.id, dx, dy));
    }
  }
  if (!routable(context, changes)) {
    context.message(UNROUTABLE);
    return false;
  }
  context.message(null);
  if (changes.length > 1) return context.onPresentations?.(changes) ?? false;
  return context.onPresentation?.(change.node, change.presentation, change.clear ?? []) ?? false;
}

/** Sends a list of changes as one request; whether it was accepted. */
export function applyPresentations(context: PresentationContext, changes: readonly PresentationChange[]): boolean {
  if (context.stale || changes.length === 0) return false;
  if (changes.length === 1 && changes[0]!.identity === undefined) {
    const only = changes[0]!;
    return applyPresentation(context, only.node, only.presentation, only.clear ?? []);
  }
  const normalized = normalizeAll(context, changes, currentLayout(context));
  if (!normalized) return false;
  return context.onPresentations?.(normalized) ?? false;
}

// ---- stored wire routes ----

/** The route a wire has: the stored one, else an empty one under its signal. */
export function wireRoute(wire: WireEntry): SignalRoute {
  if (wire.route) {
    if (wire.connection && !finite(wire.route.stroke_width)) return { ...wire.route, stroke_width: 2.8 };
    return wire.route;
  }
  const signal = wire.connection ? `bundle:${wire.connection.bundle.id}` : wire.edge.label;
  return wire.connection ? { signal, points: [], stroke_width: 2.8 } : { signal, points: [] };
}

/** Merges changes per node: fields field by field, later changes winning; clear lists joined. */
export function mergeByNode(changes: readonly PresentationChange[]): PresentationChange[] {
  const byNode = new Map<string, PresentationChange>();
  for (const c of changes) {
    const key = `${c.node.kind}\u0000${c.node.id}`;
    const held = byNode.get(key);
    byNode.set(key, held ? mergeTwo(held, c) : c);
  }
  return [...byNode.values()];
}

function mergeTwo(a: PresentationChange, b: PresentationChange): PresentationChange {
  const clear = [...new Set([...(a.clear ?? []), ...(b.clear ?? [])])];
  const presentation = mergeFields(a.presentation, b.presentation);
  // Both route maps were built from the node's record: keep what either set or removed.
  const [first, second, stored] = [a.presentation.routes, b.presentation.routes, b.node.presentation?.routes ?? {}];
  if (isObject(first) && isObject(second) && isObject(stored)) {
    const out: Record<string, unknown> = { ...first };
    for (const key of Object.keys(stored)) if (!(key in second)) delete out[key];
    for (const [key, route] of Object.entries(second)) if (JSON.stringify(route) !== JSON.stringify(stored[key])) out[key] = route;
    presentation.routes = out;
  }
  const merged: PresentationChange = { node: b.node, presentation };
  const identity = b.identity ?? a.identity;
  return { ...merged, ...(clear.length > 0 ? { clear } : {}), ...(identity !== undefined ? { identity } : {}) };
}

/** Maps the engine merges entry by entry: merged here by key too, so neither side's entries are lost. */
const KEYED = new Set(["routes", "contacts", "pin_marks", "annotation_layouts"]);

function mergeFields(a: Presentation, b: Presentation): Presentation {
  const out: Record<string, unknown> = { ...a };
  for (const [field, value] of Object.entries(b)) {
    const held = out[field];
    if (field === "fsm_children" && isObject(held) && isObject(value)) out[field] = mergeChildren(held, value);
    else if (KEYED.has(field) && isObject(held) && isObject(value)) out[field] = { ...held, ...value };
    else out[field] = value;
  }
  return out as Presentation;
}

function mergeChildren(a: Record<string, unknown>, b: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = { ...a };
  for (const [uid, child] of Object.entries(b)) {
    const held = out[uid];
    if (!isObject(held) || !isObject(child)) {
      out[uid] = child;
      continue;
    }
    const merged: Record<string, unknown> = { ...held, ...child };
    for (const map of ["nodes", "edges", "annotation_layouts"]) {
      if (isObject(held[map]) && isObject(child[map])) merged[map] = { ...held[map], ...child[map] };
    }
    out[uid] = merged;
  }
  return out;
}

/**
 * The changes that store `route` for a wire (null removes it): on the receiving node for a
 * signal wire, on the bundle node under the connection's route key for a bundle wire. A route
 * with waypoints pins the automatically placed terminals at its ends. Null when the route
 * cannot be stored.
 */
export function routeChanges(layout: DiagramLayout, view: Graphic, wire: WireEntry, route: SignalRoute | null): PresentationChange[] | null {
  if (!wire.editable) return null;
  const nodes = new Map(view.nodes.map((n) => [n.id, n]));
  const changes: PresentationChange[] = [];
  if (wire.connection) {
    const bundleId = `bundle:${wire.connection.bundle.id}`;
    const owner = layout.nodes.find((n) => n.id === bundleId);
    if (!owner) return null;
    const assumed = bundleRouteIdentities(wire.connection, layout.nodes);
    if (!assumed) return null;
    for (const [id, identity] of assumed) {
      const node = nodes.get(id);
      if (node) changes.push({ node, presentation: {}, identity });
    }
    const key = bundleRouteKey(wire.connection, layout.nodes, assumed);
    if (!key) return null;
    const routes = { ...(isObject(owner.presentation?.routes) ? owner.presentation!.routes : {}) } as Record<string, unknown>;
    if (route) {
      const points = key.reversed ? [...route.points].reverse() : [...route.points];
      routes[key.key] = { ...route, signal: key.signal, points };
    } else delete routes[key.key];
    changes.push(routesChange(owner, routes));
  } else {
    const owner = nodes.get(wire.node);
    if (!owner || wire.terminal === null) return null;
    const routes = { ...(isObject(owner.presentation?.routes) ? owner.presentation!.routes : {}) } as Record<string, unknown>;
    if (route) routes[wire.terminal] = route;
    else delete routes[wire.terminal];
    changes.push(routesChange(owner, routes));
  }
  if (route && route.points.length > 0) {
    for (const end of endsOf(wire)) {
      const node = nodes.get(end);
      const at = layout.ports.get(end);
      if (node && at && layout.automaticPorts.has(end)) changes.push({ node, presentation: { x: at.x, y: at.y } });
    }
  }
  return mergeByNode(changes);
}

// The engine replaces a node's stored routes with the map sent, so the map is sent whole.
const routesChange = (node: ChangeNode, routes: Record<string, unknown>): PresentationChange => ({ node, presentation: { routes } });

/** Route changes merged with node moves: per node, the moves' x and y win. */
export function withMoves(routes: readonly PresentationChange[], moves: readonly PresentationChange[]): PresentationChange[] {
  return mergeByNode([...routes, ...moves]);
}

// ---- the request ----

export interface PresentationEditRecord {
  transition: boolean;
  graphic: string;
  graphic_span: Span;
  node: string;
  node_span: Span;
  id: string;
  presentation: Presentation;
  clear: string[];
}

export interface LayoutEditRecord {
  scope: Span;
  scope_id: string;
  graphic: string;
  graphic_span: Span;
  bundle: string;
  presentation: Presentation;
  clear: string[];
}

export interface PresentationRequest {
  op: "presentation" | "bundle_presentation";
  presentation?: PresentationEditRecord;
  presentations?: PresentationEditRecord[];
  bundle_presentations?: LayoutEditRecord[];
}

export type RequestResult = { readonly request: PresentationRequest } | { readonly error: string };

/** The name part of a generated identity: a transition's states (with its rank among parallel ones), else the node's name. */
function objectName(node: ChangeNode, view: Graphic): string {
  if (node.kind === "transition") {
    const edge = view.edges.find((e) => e.id === node.id);
    if (edge) {
      const label = (id: string) => view.nodes.find((n) => n.id === id)?.label ?? id;
      const parallel = view.edges.filter((e) => e.from === edge.from && e.to === edge.to);
      const base = `${label(edge.from)}_to_${label(edge.to)}`;
      return parallel.length > 1 ? `${base}_${parallel.indexOf(edge) + 1}` : base;
    }
  }
  const own = view.nodes.find((n) => n.id === node.id) as ViewNode | undefined;
  return own?.display_name || (node as Partial<ViewNode>).display_name || node.label;
}

/** The nested machine's name: the last part of its view title. */
const childName = (view: Graphic) => view.title.split(" · ").pop() ?? view.title;

/**
 * A nested view's change as a change of its record under the parent machine's `fsm_children`; the
 * groups it moves, and the nested records inside them, stay the parent machine's own.
 */
function nestedPresentation(view: MachineView, change: PresentationChange, owner: Graphic): Presentation {
  const uid = view.fsm_child!.machine_uid;
  const child: Record<string, unknown> = { machine_uid: uid, name: childName(view), state: view.fsm?.state ?? "", nodes: {}, edges: {} };
  const kind = change.node.kind;
  if (kind === "fsm-view") {
    if (change.presentation.annotation_layouts !== undefined) child.annotation_layouts = change.presentation.annotation_layouts;
    const { fsm_groups: groups, fsm_children: inner } = change.presentation;
    const out: Presentation = { fsm_children: { ...(isObject(inner) ? inner : {}), [uid]: child } };
    // The view shows only the groups of its own machine: the others are kept as stored.
    if (isObject(groups)) out.fsm_groups = { ...(isObject(owner.fsm?.presentation?.fsm_groups) ? owner.fsm!.presentation!.fsm_groups : {}), ...groups };
    return out;
  } else {
    // The engine replaces an entry of a nested record whole: send the object's full record.
    const entry: Record<string, unknown> = { ...(change.node.presentation ?? {}), ...change.presentation };
    for (const field of change.clear ?? []) if (!field.startsWith("/")) delete entry[field];
    child[kind === "transition" ? "edges" : "nodes"] = { [change.node.id]: entry };
  }
  return { fsm_children: { [uid]: child } };
}

/** Edits of one object merged into one: the engine refuses a batch that edits an object twice. */
function mergeEdits<T extends { presentation: Presentation; clear: string[] }>(edits: readonly T[], keyOf: (e: T) => string): T[] {
  const byKey = new Map<string, T>();
  for (const e of edits) {
    const key = keyOf(e);
    const held = byKey.get(key);
    byKey.set(key, held ? { ...held, presentation: mergeFields(held.presentation, e.presentation), clear: [...new Set([...held.clear, ...e.clear])] } : e);
  }
  return [...byKey.values()];
}

/**
 * The engine request for a list of changes of `view` (for a nested machine view, its parent view
 * holds the metadata); the workspace adds the document and the revision.
 */
export function presentationRequest(view: Graphic, changes: readonly PresentationChange[], parent?: Graphic | null): RequestResult {
  const nested = (view as MachineView).fsm_child !== undefined && parent != null;
  const owner = nested ? parent! : view;
  const used = new Set<string>();
  for (const n of owner.nodes) if (n.metadata_id) used.add(n.metadata_id);
  for (const c of changes) if (c.identity) used.add(c.identity);
  if (owner.fsm?.metadata_id) used.add(owner.fsm.metadata_id);
  const generated = new Map<string, string>();
  const generate = (key: string, base: string) => {
    let id = generated.get(key);
    if (id === undefined) {
      id = readableId(base, used);
      used.add(id);
      generated.set(key, id);
    }
    return id;
  };
  const title = owner.title || owner.kind;
  const graphic = viewKey(owner);
  const edits: PresentationEditRecord[] = [];
  const bundles: LayoutEditRecord[] = [];
  for (const change of changes) {
    const { node } = change;
    if (node.kind === "bundle") {
      const match = BUNDLE_NODE.exec(node.id);
      if (!match || !validIdentity(match[1]) || !node.span) return { error: BUNDLE_IDENTITY_CHANGED };
      bundles.push({
        scope: node.span,
        scope_id: generate(`scope\u0000${node.span.start}:${node.span.end}`, "module"),
        graphic,
        graphic_span: owner.span,
        bundle: match[1]!,
        presentation: change.presentation,
        clear: [...(change.clear ?? [])],
      });
      continue;
    }
    if (nested) {
      const machine = owner.fsm?.metadata_id ?? generate("machine", owner.fsm?.state || "state_machine");
      edits.push({
        transition: false, graphic, graphic_span: owner.span, node: owner.title, node_span: owner.span, id: machine,
        presentation: nestedPresentation(view as MachineView, change, owner),
        clear: node.kind === "fsm-view" ? [...(change.clear ?? [])].filter((f) => !f.startsWith("/")) : [],
      });
      continue;
    }
    const id = change.identity ?? node.metadata_id ?? generate(`${node.kind}\u0000${node.id}`, `${title}.${objectName(node, owner)}`);
    edits.push({
      transition: node.kind === "transition",
      graphic,
      graphic_span: owner.span,
      node: node.label,
      node_span: node.span ?? owner.span,
      id,
      presentation: change.presentation,
      clear: [...(change.clear ?? [])],
    });
  }
  const merged = mergeEdits(edits, (e) => JSON.stringify([e.transition, e.graphic, e.graphic_span, e.node, e.node_span]));
  const mergedBundles = mergeEdits(bundles, (e) => JSON.stringify([e.bundle, e.scope]));
  if (merged.length === 0 && mergedBundles.length === 0) return { error: NOTHING_SELECTED };
  const request: PresentationRequest = { op: mergedBundles.length > 0 ? "bundle_presentation" : "presentation" };
  if (merged.length === 1) request.presentation = merged[0]!;
  else if (merged.length > 1) request.presentations = merged;
  if (mergedBundles.length > 0) request.bundle_presentations = mergedBundles;
  return { request };
}


// ---- engine edits the canvas builds ----

/** A new transition between two states of a machine view. */
export const createTransitionEdit = (view: Graphic, from: string, to: string): FsmEdit =>
  ({ action: "create", graphic_span: view.span, state: view.fsm?.state ?? "", from, to });

/** A transition moved to other states. */
export const reconnectTransitionEdit = (view: Graphic, edge: Pick<Edge, "span">, from: string, to: string): FsmEdit =>
  ({ action: "reconnect", graphic_span: view.span, state: view.fsm?.state ?? "", from, to, edge_span: edge.span });

const nodeIdentities = (view: Graphic) => view.nodes.flatMap((n) => (n.metadata_id ? [n.metadata_id] : []));

/** A new state or interrupt named `name` at a world point. */
export const newStateEdit = (view: Graphic, action: "state" | "interrupt", name: string, x: number, y: number): FsmEdit => ({
  action, graphic_span: view.span, state: view.fsm?.state ?? "", name, id: readableId(name, nodeIdentities(view)), position: [x, y] as [number, number],
});

/** An instance of a library definition placed at a world point of a structure view. */
export function placeModuleEdit(view: Graphic, definition: { readonly document: string; readonly name: string }, x: number, y: number) {
  return {
    action: "insert",
    document: definition.document,
    unit: definition.name,
    scope: view.span,
    ...(view.block ? { block: view.block.id } : {}),
    id: readableId(definition.name, nodeIdentities(view)),
    x: Math.round(x),
    y: Math.round(y),
  };
}

export const MODULE_NOT_PLACED = "The module could not be placed. Check the source and try again.";

// ---- bundle edits ----

/** The source a bundle editor was opened on. */
export interface BundleContext {
  readonly document: string;
  readonly revision: number;
  readonly source: string;
}

export interface BundleState {
  readonly fresh: boolean;
  readonly document: string | null;
  readonly revision: number | null;
}

export type BundleOutcome = { readonly ok: true } | { readonly ok: false; readonly error: string };

/**
 * Sends a bundle edit prepared against `context`, while the workspace still shows that source,
 * and applies the engine's edits. `state` is read before and after the request.
 */
export function bundleRequest(
  edit: unknown,
  context: BundleContext,
  state: () => BundleState,
  client: { request<T>(request: never): T },
  editor: { text(): string; applyEdits(edits: readonly { span: Span; text: string }[]): boolean },
): BundleOutcome {
  const current = () => {
    const s = state();
    return s.fresh && s.document === context.document && s.revision === context.revision && editor.text() === context.source;
  };
  if (!current()) return { ok: false, error: "Source changed. Close and reopen the bundle." };
  try {
    const reply = client.request<{ revision: number; edits: { span: Span; text: string }[] }>({
      op: "bundle", document: context.document, revision: context.revision, bundle_source: context.source, bundle: edit,
    } as never);
    if (reply.revision !== context.revision || !current()) return { ok: false, error: "Source changed before the bundle could be applied." };
    if (reply.edits.length === 0 || editor.applyEdits(reply.edits)) return { ok: true };
    return { ok: false, error: "The source edit was not applied. Reopen the bundle and try again." };
  } catch (error) {
    const message = error instanceof Error ? error.message : "";
    return { ok: false, error: message || "The bundle could not be changed." };
  }
}

// ---- multi-object moves ----

/** One selected object (its key is its kind with its identifying fields). */
export type SelectionItem =
  | { readonly kind: "node"; readonly id: string }
  | { readonly kind: "wire"; readonly id: string }
  | { readonly kind: "point"; readonly wire: string; readonly index: number; readonly position: readonly [number, number] }
  | { readonly kind: "contact"; readonly node: string; readonly port: string }
  | { readonly kind: "transition"; readonly id: string }
  | { readonly kind: "curve-point"; readonly edge: string; readonly index: number; readonly position: readonly [number, number] };

/** A move's changes and the selection with the moved points at their new recorded positions; null refuses it. */
export type MovePlan = { readonly changes: PresentationChange[]; readonly items: SelectionItem[] } | null;

const near = (a: readonly number[] | undefined, b: readonly number[]) =>
  a !== undefined && Math.abs(a[0]! - b[0]!) < 1e-6 && Math.abs(a[1]! - b[1]!) < 1e-6;

/** Moves the selected states, transitions and control points of a state-machine view by a delta. */
export function machineMove(layout: DiagramLayout, view: Graphic, items: readonly SelectionItem[], dx: number, dy: number): MovePlan {
  if (![dx, dy].every(Number.isFinite)) return null;
  const nodes = new Map(view.nodes.map((n) => [n.id, n]));
  const edges = new Map(view.edges.map((e) => [e.id, e]));
  const states = new Set<string>();
  const selected = new Set<string>();
  const points = new Map<string, Map<number, readonly [number, number]>>();
  for (const item of items) {
    if (item.kind === "node") {
      const n = nodes.get(item.id);
      if (!n || (n.kind !== "state" && n.kind !== "interrupt") || !layout.blocks.has(item.id)) return null;
      states.add(item.id);
    } else if (item.kind === "transition") selected.add(item.id);
    else if (item.kind === "curve-point") {
      if (!edges.has(item.edge)) return null;
      if (!points.has(item.edge)) points.set(item.edge, new Map());
      points.get(item.edge)!.set(item.index, item.position);
    } else return null;
  }
  if (dx === 0 && dy === 0) return { changes: [], items: [...items] };
  const changes: PresentationChange[] = [];
  for (const id of states) {
    const at = layout.blocks.get(id)!;
    changes.push({ node: nodes.get(id)!, presentation: { x: at.x + dx, y: at.y + dy } });
  }
  const moved = new Map<string, Set<number>>();
  for (const e of view.edges) {
    const withStates = states.has(e.from) && states.has(e.to);
    const chosen = points.get(e.id);
    if (!selected.has(e.id) && !withStates && !chosen) continue;
    if (!layout.blocks.has(e.from) || !layout.blocks.has(e.to)) return null;
    const curve = layout.curveGeometry.get(e.id);
    if (!curve) return null;
    for (const [index, position] of chosen ?? []) if (!near(curve.points[index], position)) return null;
    const whole = selected.has(e.id) || withStates;
    const shifted = curve.points.map((p, k): [number, number] => (whole || chosen?.has(k) ? [p[0] + dx, p[1] + dy] : [p[0], p[1]]));
    moved.set(e.id, new Set(whole ? shifted.map((_, k) => k) : [...(chosen?.keys() ?? [])]));
    const stored = Array.isArray(e.presentation?.points) && (e.presentation!.points as unknown[]).length > 0;
    const presentation: Presentation = {};
    if (selected.has(e.id) || chosen || stored) presentation.points = shifted;
    const label = isObject(e.presentation?.label) ? (e.presentation!.label as Record<string, unknown>) : null;
    if (whole && label && (finite(label.x) || finite(label.y))) {
      const next: Record<string, number> = {};
      if (finite(label.x)) next.x = label.x + dx;
      if (finite(label.y)) next.y = label.y + dy;
      presentation.label = next;
    }
    if (Object.keys(presentation).length > 0) changes.push({ node: transitionNode(e), presentation });
  }
  const next = items.map((item): SelectionItem =>
    item.kind === "curve-point" && moved.get(item.edge)?.has(item.index)
      ? { ...item, position: [item.position[0] + dx, item.position[1] + dy] }
      : item,
  );
  return { changes, items: next };
}

export const MAX_WAYPOINTS = 128;

/** The corners of a drawn path, its ends included and collinear corners merged; null unless it is one line. */
export function drawnCorners(path: string | null): [number, number][] | null {
  const subpaths = path === null ? null : pathPoints(path);
  if (!subpaths || subpaths.length !== 1) return null;
  const kept: { x: number; y: number }[] = [];
  for (const p of subpaths[0]!) {
    const last = kept[kept.length - 1];
    if (last && last.x === p.x && last.y === p.y) continue;
    const before = kept[kept.length - 2];
    if (before && last && (before.x === last.x) === (last.x === p.x) && (before.y === last.y) === (last.y === p.y)) kept.pop();
    kept.push(p);
  }
  return kept.map((p) => [p.x, p.y]);
}

/** The corners of a path between its ends. */
const pathCorners = (path: string | null) => drawnCorners(path)?.slice(1, -1) ?? null;

/**
 * Moves a structure selection by a delta snapped to the grid: blocks and terminals move, wires
 * move whole with their ends, selected waypoints shift, contacts of blocks that stay slide along
 * their side.
 */
export function structureMove(layout: DiagramLayout, view: Graphic, items: readonly SelectionItem[], dx: number, dy: number, grid: unknown): MovePlan {
  let sx: number, sy: number;
  try {
    sx = snap(dx, grid);
    sy = snap(dy, grid);
  } catch {
    return null;
  }
  const nodes = new Map(layout.nodes.map((n) => [n.id, n]));
  const wires = new Map(layout.allRoutes.map((w) => [w.edge.id, w]));
  const movable = (id: string) => {
    const n = nodes.get(id);
    if (!n) return false;
    if (BLOCK_KINDS.has(n.kind)) return layout.blocks.has(id);
    return TERMINAL_KINDS.has(n.kind) && layout.ports.has(id);
  };
  const moving = new Set<string>();
  const contacts = new Map<string, Set<string>>();
  const wholeWires = new Set<string>();
  const waypoints = new Map<string, Set<number>>();
  const slide = (block: string, key: string) => {
    if (!contacts.has(block)) contacts.set(block, new Set());
    contacts.get(block)!.add(key);
  };
  for (const item of items) {
    if (item.kind === "transition" || item.kind === "curve-point") return null;
    if (item.kind === "node") {
      if (!movable(item.id)) return null;
      moving.add(item.id);
    } else if (item.kind === "contact") slide(item.node, item.port);
    else {
      const id = item.kind === "wire" ? item.id : item.wire;
      const w = wires.get(id);
      if (!w || !w.editable || w.path === null) return null;
      if (item.kind === "wire") wholeWires.add(id);
      else {
        if (!near(w.route?.points?.[item.index], item.position)) return null;
        if (!waypoints.has(id)) waypoints.set(id, new Set());
        waypoints.get(id)!.add(item.index);
      }
    }
  }
  if (sx === 0 && sy === 0) return { changes: [], items: [...items] };
  const ends = (w: WireEntry): [string, string | null][] => [[w.fromOwner, w.fromPort], [w.node, w.connection ? null : w.terminal]];
  for (const id of wholeWires) {
    const w = wires.get(id)!;
    for (const [end, port] of ends(w)) {
      const n = nodes.get(end);
      if (n && TERMINAL_KINDS.has(n.kind) && layout.ports.has(end)) moving.add(end);
      else if (n && BLOCK_KINDS.has(n.kind) && port !== null) {
        const key = [...(layout.contacts.get(end)?.keys() ?? [])].find((k) => k.endsWith(`:${port}`));
        if (!key) return null;
        slide(end, key);
      } else return null;
    }
  }
  for (const w of layout.routes) {
    if (hasWaypoints(w)) continue;
    const [a, b] = endsOf(w);
    for (const [block, other] of [[a, b], [b, a]] as const) {
      const n = nodes.get(other);
      if (moving.has(block) && BLOCK_KINDS.has(nodes.get(block)?.kind ?? "") && n && TERMINAL_KINDS.has(n.kind) && layout.ports.has(other) && !layout.automaticPorts.has(other)) moving.add(other);
    }
  }
  const changes: PresentationChange[] = [];
  for (const id of moving) {
    const at = layout.blocks.get(id) ?? layout.ports.get(id)!;
    changes.push({ node: nodes.get(id)!, presentation: { x: at.x + sx, y: at.y + sy } });
  }
  for (const [block, keys] of contacts) {
    if (moving.has(block)) continue;
    const placed = layout.contacts.get(block);
    const node = nodes.get(block);
    if (!placed || !node) return null;
    const wanted: Record<string, ContactWish> = {};
    for (const key of keys) {
      const c = placed.get(key);
      if (!c) return null;
      const side = contactSide(c.dx, c.dy);
      const along = side === "left" || side === "right" ? c.y + sy : c.x + sx;
      wanted[key] = { side, offset: along };
    }
    const change = contactsChange(layout, node, wanted, grid);
    if (!change) return null;
    changes.push(change);
  }
  const routes: PresentationChange[] = [];
  const moved = new Map<string, Set<number>>();
  for (const id of new Set([...wholeWires, ...waypoints.keys()])) {
    const w = wires.get(id)!;
    const whole = wholeWires.has(id);
    const stored = w.route?.points ?? [];
    const points = stored.length > 0 ? stored.map((p) => [p[0], p[1]] as [number, number]) : whole ? pathCorners(w.path) : [];
    if (!points || points.length > MAX_WAYPOINTS) return null;
    const chosen = waypoints.get(id) ?? new Set<number>();
    const shifted = points.map((p, k): [number, number] => (whole || chosen.has(k) ? [p[0] + sx, p[1] + sy] : p));
    moved.set(id, whole ? new Set(shifted.map((_, k) => k)) : chosen);
    const built = routeChanges(layout, view, w, { ...wireRoute(w), points: shifted });
    if (!built) return null;
    routes.push(...built);
  }
  const next = items.map((item): SelectionItem =>
    item.kind === "point" && moved.get(item.wire)?.has(item.index) ? { ...item, position: [item.position[0] + sx, item.position[1] + sy] } : item,
  );
  return { changes: withMoves(routes, changes), items: next };
}

/** A composite group move: the machine's groups afterwards and the changes to send; null refuses it. */
/** Where a contact is wanted: a side of its block and an offset along it from the block's centre. */
export interface ContactWish {
  readonly side: "left" | "right" | "top" | "bottom";
  readonly offset: number;
}

/** The block's change that puts contacts where wanted (snapped, others making room); null when there is no room. */
export function contactsChange(layout: DiagramLayout, node: ChangeNode, wanted: Readonly<Record<string, ContactWish>>, grid: unknown): PresentationChange | null {
  const b = layout.blocks.get(node.id);
  const placed = layout.contacts.get(node.id);
  if (!b || !placed) return null;
  const shape = b.presentation.shape ?? null;
  const stored = isObject(b.presentation.contacts) ? (b.presentation.contacts as Record<string, never>) : null;
  const next = moveContacts([...placed.values()], { x: 0, y: 0, width: b.width, height: b.height, shape, contacts: stored }, wanted, grid);
  return next ? { node, presentation: { contacts: next } } : null;
}

export type GroupMovePlan = { readonly groups: Record<string, FsmGroupLayout>; readonly changes: PresentationChange[] } | null;

/**
 * Moves a composite state group with its member states, the groups inside it, the labels and
 * annotation boxes that belong to it; every other automatic label and box is pinned where it
 * stands, so nothing outside the group jumps.
 */
export function compositeMove(layout: DiagramLayout, view: Graphic, group: string, dx: number, dy: number): GroupMovePlan {
  const presentation = view.fsm?.presentation ?? {};
  const stored = isObject(presentation.fsm_groups) ? presentation.fsm_groups : {};
  const groups: Record<string, FsmGroupLayout> = {};
  for (const [key, value] of Object.entries(stored)) {
    const record = groupRecord(value);
    if (record) groups[key] = record;
  }
  const key = group in groups ? group : Object.keys(groups).find((k) => groups[k]!.name === group);
  const own = key === undefined ? undefined : groups[key];
  if (key === undefined || !own || own.members.length === 0 || new Set(own.members).size !== own.members.length || own.parent === key) return null;
  const states = new Set(view.nodes.filter((n) => n.kind === "state" || n.kind === "interrupt").map((n) => n.id));
  if (!own.members.every((id) => states.has(id) && layout.blocks.has(id))) return null;
  const descendants = new Set<string>();
  const count = Object.keys(groups).length;
  for (let round = 0; round < count; round++) {
    let grew = false;
    for (const [k, g] of Object.entries(groups)) {
      if (!descendants.has(k) && g.parent !== undefined && (g.parent === key || descendants.has(g.parent))) {
        descendants.add(k);
        grew = true;
      }
    }
    if (!grew) break;
  }
  if (descendants.has(key)) return null;
  const members = new Set(own.members);
  for (const k of descendants) if (!groups[k]!.members.every((id) => members.has(id))) return null;
  if (dx === 0 && dy === 0) return { groups, changes: [] };
  if (![dx, dy].every(Number.isFinite)) return null;

  const plan = machineMove(layout, view, own.members.map((id) => ({ kind: "node", id }) as const), dx, dy);
  if (!plan) return null;
  const nextGroups: Record<string, FsmGroupLayout> = { ...groups };
  for (const k of [key, ...descendants]) {
    const g = groups[k]!;
    if (!finite(g.x) || !finite(g.y)) return null;
    nextGroups[k] = { ...g, x: g.x + dx, y: g.y + dy };
  }
  const inside = (e: Edge) => members.has(e.from) && members.has(e.to);
  const byEdge = new Map<string, Presentation>();
  for (const c of plan.changes) if (c.node.kind === "transition") byEdge.set(c.node.id, c.presentation);
  for (const e of view.edges) {
    const box = layout.labels.get(e.id);
    if (!box || box.width <= 0) continue;
    const label = isObject(e.presentation?.label) ? (e.presentation!.label as Record<string, unknown>) : {};
    const pinned = label.auto_place === false && (finite(label.x) || finite(label.y));
    if (!inside(e) && pinned) continue;
    const shift = inside(e) ? [dx, dy] : [0, 0];
    byEdge.set(e.id, { ...(byEdge.get(e.id) ?? {}), label: { x: box.x + shift[0]!, y: box.y + shift[1]!, auto_place: false } });
  }
  const storedLayouts = isObject(presentation.annotation_layouts) ? presentation.annotation_layouts : {};
  const layouts: Record<string, unknown> = {};
  const edges = new Map(view.edges.map((e) => [e.id, e]));
  for (const box of layout.annotations) {
    if (box.layoutKey === undefined || !finite(box.x) || !finite(box.y)) return null;
    if (storedLayouts[box.layoutKey] === null) continue;
    const edge = box.actionEdge === undefined ? undefined : edges.get(box.actionEdge);
    const moves = (box.ownerStateId !== undefined && members.has(box.ownerStateId)) || (edge !== undefined && inside(edge));
    const before = isObject(storedLayouts[box.layoutKey]) ? (storedLayouts[box.layoutKey] as Record<string, unknown>) : {};
    const shift = moves ? [dx, dy] : [0, 0];
    layouts[box.layoutKey] = { ...before, x: box.x + shift[0]!, y: box.y + shift[1]!, auto_place: false };
    // A pinned control box keeps the arrow it shows: without its origin the arrow would start
    // below the box's automatic place instead.
    if (box.kind === "control" && box.origin) layouts[box.layoutKey] = { ...layouts[box.layoutKey] as object, origin: [box.origin[0] + shift[0]!, box.origin[1] + shift[1]!] };
  }
  const machineChange: Presentation = { fsm_groups: nextGroups };
  const child = childRecord(isObject(presentation.fsm_children) ? presentation.fsm_children[key] : undefined);
  if (child) {
    const nodes = { ...child.nodes };
    for (const c of plan.changes) if (c.node.kind !== "transition" && isObject(nodes[c.node.id])) {
      const at = nodes[c.node.id]!;
      nodes[c.node.id] = { ...at, ...(finite(at.x) ? { x: at.x + dx } : {}), ...(finite(at.y) ? { y: at.y + dy } : {}) };
    }
    const childEdges = { ...child.edges };
    for (const [id, p] of byEdge) if (edges.has(id) && inside(edges.get(id)!)) childEdges[id] = { ...(childEdges[id] ?? {}), ...p };
    const childLayouts: Record<string, unknown> = { ...(child.annotation_layouts ?? {}) };
    for (const [k, l] of Object.entries(layouts)) if (k in childLayouts) childLayouts[k] = l;
    machineChange.fsm_children = { [key]: { ...child, nodes, edges: childEdges, ...(child.annotation_layouts ? { annotation_layouts: childLayouts } : {}) } };
  }
  if (Object.keys(layouts).length > 0) machineChange.annotation_layouts = layouts;
  const changes: PresentationChange[] = [{ node: machineNode(view), presentation: machineChange }];
  for (const c of plan.changes) if (c.node.kind !== "transition") changes.push(c);
  for (const [id, p] of byEdge) changes.push({ node: transitionNode(edges.get(id)!), presentation: p });
  return { groups: nextGroups, changes };
}

// ---- other appearance changes ----

/** The clear entry of one field of an annotation layout: a JSON pointer under `annotation_layouts`. */
export const annotationPointer = (key: string, field: string) =>
  `/annotation_layouts/${key.replace(/~/g, "~0").replace(/\//g, "~1")}/${field.replace(/~/g, "~0").replace(/\//g, "~1")}`;

/** A machine's annotation layout under `key`, with fields of it to remove. */
export function annotationLayoutChange(view: Graphic, key: string, layout: Record<string, unknown>, clear: readonly string[] = []): PresentationChange {
  return { node: machineNode(view), presentation: { annotation_layouts: { [key]: layout } }, clear: clear.map((field) => annotationPointer(key, field)) };
}

/** A contact's pin mark set among the node's others. */
export function contactAppearanceChange(node: ChangeNode, key: string, mark: Record<string, unknown>): PresentationChange {
  const marks = isObject(node.presentation?.pin_marks) ? node.presentation!.pin_marks : {};
  return { node, presentation: { pin_marks: { ...marks, [key]: mark } } };
}

/** A wire's net drawn as local names or routed, on the node that owns the net; null without one. */
export function netStyleChange(layout: DiagramLayout, wire: WireEntry, style: "local" | "routed"): PresentationChange | null {
  const owner = wire.netOwner === null ? undefined : layout.nodes.find((n) => n.id === wire.netOwner);
  return owner ? { node: owner, presentation: { net_style: style } } : null;
}
