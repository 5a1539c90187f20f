// Composite state groups and nested machine views: group boxes around their members, members
// laid out from a nested machine's record, and the nested views derived from the stored records.
import type { Edge, FsmAction, Graphic, Presentation, ViewNode } from "../records/snapshot.ts";
import { usableState, type Box, type StateGeometry } from "./fsm-geometry.ts";
import { finite } from "./shapes.ts";

/** A composite state group as stored under `fsm_groups`. */
export interface FsmGroupLayout {
  name: string;
  members: string[];
  parent?: string;
  x: number;
  y: number;
  width: number;
  height: number;
  shape?: string;
  fill?: string;
  stroke?: string;
  stroke_width?: number;
  text_color?: string;
  font_size?: number;
}

/** A nested machine view as stored under `fsm_children`. */
export interface FsmChildView {
  machine_uid: string;
  name: string;
  state: string;
  parent_machine?: string;
  nodes: Record<string, Presentation>;
  edges: Record<string, Presentation>;
  annotation_layouts?: Record<string, unknown>;
}

/** A state-machine view as the page shows it: nested ones name their parent view and machine. */
export type MachineView = Graphic & { fsm_child?: { parent_id: string; machine_uid: string } };

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const textList = (v: unknown): string[] => (Array.isArray(v) ? v.filter((s): s is string => typeof s === "string") : []);

const GROUP_FIELDS = ["name", "members", "parent", "x", "y", "width", "height", "shape", "fill", "stroke", "stroke_width", "text_color", "font_size"] as const;

/** A stored group, from its object or array form; none when a required field is missing. */
export function groupRecord(value: unknown): FsmGroupLayout | null {
  const fields: Record<string, unknown> = Array.isArray(value)
    ? Object.fromEntries(GROUP_FIELDS.map((key, i) => [key, value[i]]))
    : isObject(value)
      ? value
      : {};
  const { name, x, y, width, height } = fields;
  if (typeof name !== "string" || !finite(x) || !finite(y) || !finite(width) || !finite(height)) return null;
  const group: FsmGroupLayout = { name, members: textList(fields.members), x, y, width, height };
  for (const key of ["parent", "shape", "fill", "stroke", "text_color"] as const) {
    if (typeof fields[key] === "string") group[key] = fields[key];
  }
  if (finite(fields.stroke_width)) group.stroke_width = fields.stroke_width;
  if (finite(fields.font_size)) group.font_size = fields.font_size;
  return group;
}

/** The readable records of a stored map, in the byte order of their keys. */
function readRecords<T>(map: unknown, read: (value: unknown) => T | null): [string, T][] {
  if (!isObject(map)) return [];
  return Object.keys(map)
    .sort(byBytes)
    .flatMap((key) => {
      const record = read(map[key]);
      return record ? [[key, record] as [string, T]] : [];
    });
}

/** The groups of a machine's presentation, in key order, readable ones only. */
export const machineGroups = (presentation: Presentation | null | undefined) => readRecords(presentation?.fsm_groups, groupRecord);

/** A stored nested view; none when it lacks its name or maps. */
export function childRecord(value: unknown): FsmChildView | null {
  if (!isObject(value)) return null;
  const { machine_uid, name, state, nodes, edges } = value;
  if (typeof name !== "string") return null;
  const child: FsmChildView = {
    machine_uid: typeof machine_uid === "string" ? machine_uid : "",
    name,
    state: typeof state === "string" ? state : "",
    nodes: isObject(nodes) ? (nodes as Record<string, Presentation>) : {},
    edges: isObject(edges) ? (edges as Record<string, Presentation>) : {},
  };
  if (typeof value.parent_machine === "string") child.parent_machine = value.parent_machine;
  if (isObject(value.annotation_layouts)) child.annotation_layouts = value.annotation_layouts;
  return child;
}

export const machineChildren = (presentation: Presentation | null | undefined) => readRecords(presentation?.fsm_children, childRecord);

/** Byte order of keys, as the engine keeps its maps. */
const encoder = new TextEncoder();
function byBytes(a: string, b: string): number {
  const x = encoder.encode(a);
  const y = encoder.encode(b);
  for (let i = 0; i < Math.min(x.length, y.length); i++) if (x[i] !== y[i]) return x[i]! - y[i]!;
  return x.length - y.length;
}

/** Every group's box: around its placed members with room for the name, at least its stored size. */
export function groupBoxes(groups: readonly [string, FsmGroupLayout][], states: ReadonlyMap<string, StateGeometry>): Map<string, Box> {
  const boxes = new Map<string, Box>();
  for (const [key, group] of groups) {
    const placed = group.members.map((id) => states.get(id)).filter(usableState);
    if (placed.length === 0) {
      boxes.set(key, { x: group.x, y: group.y, width: group.width, height: group.height });
      continue;
    }
    const left = Math.min(...placed.map((s) => s.x - s.width / 2)) - 24;
    const right = Math.max(...placed.map((s) => s.x + s.width / 2)) + 24;
    const top = Math.min(...placed.map((s) => s.y - s.height / 2)) - 32;
    const bottom = Math.max(...placed.map((s) => s.y + s.height / 2)) + 24;
    boxes.set(key, {
      x: (left + right) / 2,
      y: (top + bottom) / 2,
      width: Math.max(right - left, group.width),
      height: Math.max(bottom - top, group.height),
    });
  }
  return boxes;
}

const OWN_GEOMETRY = new Set(["x", "y", "width", "height"]);
const MINIMUM_STATE_WIDTH = 92;
const STATE_GAP = 24;

/** Smallest positive gap between sorted values; none when there is none. */
function smallestGap(values: readonly number[]): number | null {
  const sorted = [...values].sort((a, b) => a - b);
  let gap: number | null = null;
  for (let i = 0; i + 1 < sorted.length; i++) {
    const d = sorted[i + 1]! - sorted[i]!;
    if (d > 0 && (gap === null || d < gap)) gap = d;
  }
  return gap;
}

const stateSize = (node: ViewNode, key: "width" | "height") => {
  const v = node.presentation?.[key];
  return finite(v) && v > 0 ? v : 0;
};

/**
 * A top machine view whose groups open nested machines: each group's members stand inside the
 * group as the nested machine's record arranges them, scaled to fit, with that record's look.
 */
export function layoutGroupMembers(view: Graphic): Graphic {
  const presentation = view.fsm?.presentation;
  const groups = machineGroups(presentation);
  const children = new Map(machineChildren(presentation));
  if (groups.length === 0 || children.size === 0) return view;
  const nodes = new Map(view.nodes.map((n) => [n.id, n]));
  const taken = new Set<string>();
  const replaced = new Map<string, Presentation>();
  for (const [key, group] of groups) {
    const members = group.members.filter((id) => !taken.has(id));
    group.members.forEach((id) => taken.add(id));
    const record = children.get(key);
    if (!record || group.members.length === 0) continue;
    const positions = group.members.map((id) => record.nodes[id]);
    if (!positions.every((p) => isObject(p) && finite(p.x) && finite(p.y))) continue;
    const xs = positions.map((p) => p!.x as number);
    const ys = positions.map((p) => p!.y as number);
    const box = {
      x: (Math.min(...xs) + Math.max(...xs)) / 2,
      y: (Math.min(...ys) + Math.max(...ys)) / 2,
      width: Math.max(1, Math.max(...xs) - Math.min(...xs)),
      height: Math.max(1, Math.max(...ys) - Math.min(...ys)),
    };
    const placedNodes = group.members.map((id) => nodes.get(id)).filter((n): n is ViewNode => n !== undefined);
    const widest = Math.max(MINIMUM_STATE_WIDTH, ...placedNodes.map((n) => stateSize(n, "width")));
    const tallest = Math.max(MINIMUM_STATE_WIDTH, ...placedNodes.map((n) => stateSize(n, "height")));
    const gapX = smallestGap(xs);
    const gapY = smallestGap(ys);
    const minimum = Math.max(gapX ? (widest + STATE_GAP) / gapX : 0, gapY ? (tallest + STATE_GAP) / gapY : 0);
    const available = { width: Math.max(24, group.width - 48), height: Math.max(24, group.height - 64) };
    const scale = Math.max(Math.min(available.width / box.width, available.height / box.height, 1), minimum);
    for (const id of members) {
      const node = nodes.get(id);
      const stored = record.nodes[id]!;
      if (!node) continue;
      const look: Presentation = { ...(node.presentation ?? {}) };
      for (const [field, value] of Object.entries(stored)) if (!OWN_GEOMETRY.has(field)) look[field] = value;
      look.x = group.x + ((stored.x as number) - box.x) * scale;
      look.y = group.y + ((stored.y as number) - box.y) * scale;
      replaced.set(id, look);
    }
  }
  if (replaced.size === 0) return view;
  return { ...view, nodes: view.nodes.map((n) => (replaced.has(n.id) ? { ...n, presentation: replaced.get(n.id)! } : n)) };
}

const ownsEdge = (action: FsmAction, edges: ReadonlySet<string>) =>
  action.owner?.kind === "transition" && action.owner.edges.some((id) => edges.has(id));

/**
 * The view of the machine nested under `uid`: its listed states and transitions (with the
 * record's look), their actions, and the appearance that belongs to it.
 */
export function childMachineView(view: MachineView, uid: string, base: Graphic = view): MachineView | null {
  const fsm = base.fsm;
  const record = machineChildren(fsm?.presentation).find(([key]) => key === uid)?.[1];
  if (!fsm || !record) return null;
  const listed = new Set(Object.keys(record.nodes));
  const nodes = base.nodes
    .filter((n) => listed.has(n.id))
    .map((n) => (isObject(record.nodes[n.id]) ? { ...n, presentation: record.nodes[n.id]! } : n));
  const present = new Set(nodes.map((n) => n.id));
  const edges: Edge[] = base.edges
    .filter((e) => Object.hasOwn(record.edges, e.id) || (present.has(e.from) && present.has(e.to)))
    .map((e) => (isObject(record.edges[e.id]) ? { ...e, presentation: record.edges[e.id]! } : e));
  const edgeIds = new Set(edges.map((e) => e.id));
  const actions = fsm.actions.filter((a) => (a.state !== null && present.has(a.state)) || ownsEdge(a, edgeIds));
  const whole = fsm.presentation ?? {};
  const look: Presentation = { ...whole };
  delete look.fsm_groups;
  delete look.fsm_children;
  delete look.annotation_layouts;
  const groups = Object.fromEntries(
    Object.entries(isObject(whole.fsm_groups) ? whole.fsm_groups : {}).filter(([, g]) => groupRecord(g)?.parent === uid),
  );
  const children = Object.fromEntries(
    Object.entries(isObject(whole.fsm_children) ? whole.fsm_children : {}).filter(([, c]) => childRecord(c)?.parent_machine === uid),
  );
  if (Object.keys(groups).length > 0) look.fsm_groups = groups;
  if (Object.keys(children).length > 0) look.fsm_children = children;
  if (record.annotation_layouts) look.annotation_layouts = record.annotation_layouts;
  return {
    ...base,
    id: `${view.id}:fsm-child:${uid}`,
    title: `${view.title} · ${record.name}`,
    nodes,
    edges,
    fsm: { ...fsm, actions, presentation: look },
    fsm_child: { parent_id: view.id, machine_uid: uid },
  };
}

/** Every view, each top machine with its group members laid out and followed by its nested machines, depth first. */
export function machineViews(views: readonly Graphic[]): MachineView[] {
  const shown: MachineView[] = [];
  const seen = new Set<string>();
  const add = (view: MachineView) => {
    if (seen.has(view.id)) return false;
    seen.add(view.id);
    shown.push(view);
    return true;
  };
  const nest = (parent: MachineView, base: Graphic, parentUid: string | undefined, depth: number) => {
    if (depth > 64) return;
    for (const [uid, record] of machineChildren(base.fsm?.presentation)) {
      if (record.parent_machine !== parentUid) continue;
      const child = childMachineView(parent, uid, base);
      if (child && add(child)) nest(child, base, uid, depth + 1);
    }
  };
  for (const view of views) {
    if (view.kind !== "fsm" || !view.fsm || (view as MachineView).fsm_child) {
      add(view);
      continue;
    }
    const top = layoutGroupMembers(view);
    if (add(top)) nest(top, view, undefined, 0);
  }
  return shown;
}
