// Bundle wiring of structure views: the member edges of each bundle drawn as one connection
// between units, a bundle contact in place of the member signals, the member ports of a unit
// folded into one bundle pin, and the keys under which bundle routes are stored.
import type { Point, SignalRoute } from "../records/presentation.ts";
import type { Bundle, Edge, Graphic, Presentation, Span, ViewNode } from "../records/snapshot.ts";
import { readableId } from "../workspace/documents.ts";

export const BLOCK_KINDS: ReadonlySet<string> = new Set(["region", "block", "instance", "expression"]);

/** A bundle contact of the topology: the bundle node and the member signal nodes it stands for. */
export interface TopologyNode {
  readonly id: string;
  readonly bundle: Bundle;
  readonly signals: readonly string[];
}

export type BundleDirection = "forward" | "reverse" | "both";

export interface BundleConnection {
  readonly id: string;
  readonly bundle: Bundle;
  readonly from: string;
  readonly to: string;
  readonly fromPin: string;
  readonly toPin: string;
  readonly direction: BundleDirection;
  readonly members: readonly { readonly name: string; readonly edge: Edge }[];
}

export interface BundleTopology {
  readonly nodes: readonly TopologyNode[];
  readonly connections: readonly BundleConnection[];
  readonly edges: readonly Edge[];
  readonly hiddenSignals: ReadonlySet<string>;
  readonly issues: readonly string[];
}

export interface BundleNode {
  readonly id: string;
  readonly kind: "bundle";
  readonly label: string;
  readonly span: Span | null;
  readonly presentation: Presentation | null;
  readonly metadata_id: null;
  readonly display_name: string;
  readonly instance: null;
  readonly operation: null;
}

type ViewLike = Pick<Graphic, "kind" | "nodes" | "edges"> & Partial<Pick<Graphic, "bundles" | "block">>;

const IDENTITY = /^[A-Za-z0-9_.-]{1,80}$/;
export const validIdentity = (v: unknown): v is string => typeof v === "string" && IDENTITY.test(v);

export const bundleNodeId = (bundle: Pick<Bundle, "id">) => `bundle:${bundle.id}`;

/** The ports of an interface bundle of a module: the signals its members name. */
const interfacePorts = (bundle: Bundle): string[] => {
  const ports = new Set<string>();
  for (const m of bundle.members ?? []) if (typeof m?.signal === "string") ports.add(m.signal);
  for (const s of Object.values(bundle.member_signals ?? {})) if (typeof s === "string") ports.add(s);
  return [...ports];
};

const interfaceBundles = (node: ViewNode | undefined): Bundle[] =>
  (node?.instance?.definition?.bundles ?? []).filter((b) => b && b.complete === true && typeof b.id === "string");

/** The pin key of a port at a unit: its one interface bundle, else the source bundle; null when ambiguous. */
function pinKey(node: ViewNode | undefined, port: string, bundle: Bundle): string | null {
  const matching = interfaceBundles(node).filter((b) => interfacePorts(b).includes(port));
  if (matching.length > 1) return null;
  return matching.length === 1 ? `interface-bundle:${matching[0]!.id}` : `bundle:${bundle.id}`;
}

const endPort = (edge: Edge, from: boolean) => (from ? (edge.from_port ?? edge.label) : (edge.to_port ?? edge.label));

/** The locale order of two end texts, as the web view collates by default. */
const collate = (a: string, b: string) => a.localeCompare(b);

/** Bundle connections, bundle contacts and hidden member signals of a structure view. */
export function bundleTopology(view: ViewLike): BundleTopology {
  const edges = view.edges ?? [];
  const empty: BundleTopology = { nodes: [], connections: [], edges, hiddenSignals: new Set(), issues: [] };
  if (view.kind !== "structure") return empty;
  const byId = new Map<string, ViewNode>();
  for (const n of view.nodes ?? []) if (!byId.has(n.id)) byId.set(n.id, n);
  const isUnit = (id: string) => BLOCK_KINDS.has(byId.get(id)?.kind ?? "");
  const issues: string[] = [];

  interface Candidate {
    bundle: Bundle;
    signals: Map<string, string>;
    signalNodes: string[];
    edges: Edge[];
  }
  const candidates: Candidate[] = [];
  for (const bundle of view.bundles ?? []) {
    if (!bundle || typeof bundle.id !== "string") continue;
    if (bundle.complete !== true) {
      for (const issue of bundle.issues ?? []) issues.push(`${bundle.name}: ${issue}`);
      continue;
    }
    const signals = new Map<string, string>();
    for (const [member, signal] of Object.entries(bundle.member_signals ?? {})) if (!signals.has(signal)) signals.set(signal, member);
    const signalNodes = (view.nodes ?? []).filter((n) => !BLOCK_KINDS.has(n.kind) && signals.has(n.label)).map((n) => n.id);
    const own = new Set(signalNodes);
    const endFits = (id: string, label: string) => isUnit(id) || (own.has(id) && byId.get(id)!.label === label);
    const claimed = edges.filter(
      (e) => signals.has(e.label) && byId.has(e.from) && byId.has(e.to) && (isUnit(e.from) || isUnit(e.to)) &&
        endFits(e.from, e.label) && endFits(e.to, e.label),
    );
    candidates.push({ bundle, signals, signalNodes: [...new Set(signalNodes)], edges: claimed });
  }

  const claims = new Map<Edge, number>();
  for (const c of candidates) for (const e of c.edges) claims.set(e, (claims.get(e) ?? 0) + 1);

  const nodes: TopologyNode[] = [];
  const connections = new Map<string, { connection: Omit<BundleConnection, "direction" | "members">; forward: boolean; reverse: boolean; members: { name: string; edge: Edge }[] }>();
  const absorbed = new Set<Edge>();
  for (const c of candidates) {
    const { bundle } = c;
    if (c.edges.some((e) => (claims.get(e) ?? 0) > 1)) {
      issues.push(`${bundle.name}: choose one bundle for overlapping signal connections.`);
      continue;
    }
    const keyed: { edge: Edge; fromKey: string | null; toKey: string | null }[] = [];
    let ambiguous = false;
    for (const e of c.edges) {
      const fromKey = isUnit(e.from) ? pinKey(byId.get(e.from), endPort(e, true), bundle) : null;
      const toKey = isUnit(e.to) ? pinKey(byId.get(e.to), endPort(e, false), bundle) : null;
      if ((isUnit(e.from) && fromKey === null) || (isUnit(e.to) && toKey === null)) ambiguous = true;
      keyed.push({ edge: e, fromKey, toKey });
    }
    if (ambiguous) {
      issues.push(`${bundle.name}: choose one interface bundle for overlapping ports.`);
      continue;
    }
    const inside = new Set(c.edges);
    const outside = edges.filter((e) => !inside.has(e));
    const sharesPin = keyed.some(({ edge, fromKey, toKey }) =>
      ([[edge.from, endPort(edge, true), fromKey], [edge.to, endPort(edge, false), toKey]] as const).some(([unit, port, key]) => {
        if (key === null) return false;
        return outside.some((o) =>
          ([[o.from, endPort(o, true)], [o.to, endPort(o, false)]] as const).some(([id, p]) => {
            if (id !== unit) return false;
            if (key.startsWith("interface-bundle:")) return pinKey(byId.get(id), p, bundle) === key;
            return p === port;
          }),
        );
      }),
    );
    if (sharesPin) {
      issues.push(`${bundle.name}: some ports also have connections outside this bundle.`);
      continue;
    }
    const nodeId = bundleNodeId(bundle);
    if (c.signalNodes.length === 0 && c.edges.length === 0 && view.block) continue;
    if (byId.has(nodeId)) {
      issues.push(`${bundle.name}: the bundle contact identity is already used.`);
      continue;
    }
    if (c.signalNodes.length > 0 || c.edges.length === 0) nodes.push({ id: nodeId, bundle, signals: c.signalNodes });
    const own = new Set(c.signalNodes);
    for (const { edge, fromKey, toKey } of keyed) {
      const from: [string, string] = own.has(edge.from) ? [nodeId, nodeId] : [edge.from, fromKey!];
      const to: [string, string] = own.has(edge.to) ? [nodeId, nodeId] : [edge.to, toKey!];
      const fromText = JSON.stringify(from), toText = JSON.stringify(to);
      const forward = collate(fromText, toText) <= 0;
      const [first, second] = forward ? [from, to] : [to, from];
      const id = `${nodeId}:${JSON.stringify([first, second])}`;
      let entry = connections.get(id);
      if (!entry) {
        entry = {
          connection: { id, bundle, from: first[0], to: second[0], fromPin: first[1], toPin: second[1] },
          forward: false, reverse: false, members: [],
        };
        connections.set(id, entry);
      }
      if (forward) entry.forward = true;
      else entry.reverse = true;
      entry.members.push({ name: c.signals.get(edge.label) ?? edge.label, edge });
      absorbed.add(edge);
    }
  }

  const hiddenSignals = new Set<string>();
  for (const n of nodes) {
    for (const s of n.signals) {
      const touching = edges.filter((e) => e.from === s || e.to === s);
      if (touching.length > 0 && touching.every((e) => absorbed.has(e))) hiddenSignals.add(s);
    }
  }
  return {
    nodes,
    connections: [...connections.values()].map(({ connection, forward, reverse, members }) => ({
      ...connection,
      direction: forward && reverse ? "both" : forward ? "forward" : "reverse",
      members,
    })),
    edges: absorbed.size === 0 ? edges : edges.filter((e) => !absorbed.has(e)),
    hiddenSignals,
    issues,
  };
}

export interface BundlePins {
  readonly inputs: string[];
  readonly outputs: string[];
  /** Bundle pin key to its label. */
  readonly labels: Record<string, string>;
}

/** A unit's pins with the member ports of each bundle it connects folded into one bundle pin. */
export function bundlePins(
  node: ViewNode,
  inputs: readonly string[],
  outputs: readonly string[],
  connections: readonly BundleConnection[],
  remaining: readonly Edge[],
): BundlePins {
  const groups = new Map<string, { label: string; ports: string[] }>();
  for (const b of interfaceBundles(node)) groups.set(`interface-bundle:${b.id}`, { label: b.name, ports: interfacePorts(b) });
  for (const c of connections) {
    const keys = new Set<string>();
    if (c.from === node.id) keys.add(c.fromPin);
    if (c.to === node.id) keys.add(c.toPin);
    for (const key of keys) {
      // Interface groups keep their own member list.
      if (key.startsWith("interface-bundle:")) continue;
      let group = groups.get(key);
      if (!group) groups.set(key, (group = { label: c.bundle.name, ports: [] }));
      for (const { edge } of c.members) {
        if (edge.from === node.id && !group.ports.includes(endPort(edge, true))) group.ports.push(endPort(edge, true));
        if (edge.to === node.id && !group.ports.includes(endPort(edge, false))) group.ports.push(endPort(edge, false));
      }
    }
  }
  // Without a bundle at the node there is nothing to fold (and no need to look at every edge).
  if (groups.size === 0) return { inputs: [...inputs], outputs: [...outputs], labels: {} };
  const owners = new Map<string, number>();
  for (const g of groups.values()) for (const p of new Set(g.ports)) owners.set(p, (owners.get(p) ?? 0) + 1);
  const used = new Set<string>();
  for (const e of remaining) {
    if (e.from === node.id) used.add(endPort(e, true));
    if (e.to === node.id) used.add(endPort(e, false));
  }
  let ins = [...inputs];
  let outs = [...outputs];
  const labels: Record<string, string> = {};
  for (const [key, group] of groups) {
    if (group.ports.some((p) => (owners.get(p) ?? 0) > 1 || used.has(p))) continue;
    const members = new Set(group.ports);
    const inIndex = ins.findIndex((p) => members.has(p));
    const outIndex = outs.findIndex((p) => members.has(p));
    if (inIndex < 0 && outIndex < 0) continue;
    const nextIns = ins.filter((p) => !members.has(p));
    const nextOuts = outs.filter((p) => !members.has(p));
    if (inIndex >= 0) nextIns.splice(ins.slice(0, inIndex).filter((p) => !members.has(p)).length, 0, key);
    else nextOuts.splice(outs.slice(0, outIndex).filter((p) => !members.has(p)).length, 0, key);
    ins = nextIns;
    outs = nextOuts;
    labels[key] = group.label;
  }
  return { inputs: ins, outputs: outs, labels };
}

/** The span of a structure view's bundle scope: its own, or the one top view enclosing a block view. */
export function bundleScope(view: Pick<Graphic, "kind" | "span"> & Partial<Pick<Graphic, "block">>, views: readonly Graphic[]): Span | null {
  if (view.kind !== "structure") return null;
  if (!view.block) return view.span ?? null;
  const inside = views.filter(
    (v) => v.kind === "structure" && !v.block && v.span && view.span && v.span.start <= view.span.start && view.span.end <= v.span.end,
  );
  return inside.length === 1 ? inside[0]!.span : null;
}

/** The key of a view among a bundle's or machine's stored layouts. */
export function viewKey(view: Pick<Graphic, "kind"> & Partial<Pick<Graphic, "block" | "fsm">>): string {
  if (view.kind === "structure" && view.block) return `structure:${view.block.id}`;
  if (view.kind === "fsm" && view.fsm) return `fsm:${view.fsm.state}`;
  return view.kind;
}

/** The node the canvas adds for a bundle: its stored layout for this view, else its structure layout. */
export function bundleNode(bundle: Bundle, view: Graphic, views: readonly Graphic[]): BundleNode {
  const layouts = bundle.views ?? {};
  return {
    id: bundleNodeId(bundle),
    kind: "bundle",
    label: bundle.name,
    display_name: bundle.name,
    span: bundleScope(view, views),
    presentation: layouts[viewKey(view)] ?? layouts.structure ?? null,
    metadata_id: null,
    instance: null,
    operation: null,
  };
}

export interface LabelBox {
  /** Left and top of the text box, relative to the node. */
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
  /** The node's top and bottom extents. */
  readonly top: number;
  readonly bottom: number;
}

export interface Rectangle {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

const SLACK = 3;

/** The vertical offset of a bundle contact's name: the nearest row above or below that is free. */
export function bundleLabelOffset(box: LabelBox, obstacles: readonly Rectangle[], grid: number): number {
  const g = Number.isFinite(grid) && grid > 0 ? grid : 8;
  const above = Math.floor(box.top / g) * g;
  const below = Math.ceil(box.bottom / g) * g;
  const free = (offset: number) => {
    const left = box.x + SLACK, right = box.x + box.width - SLACK;
    const top = box.y + offset + SLACK, bottom = box.y + offset + box.height - SLACK;
    return obstacles.every((o) => !(left < o.x + o.width && right > o.x && top < o.y + o.height && bottom > o.y));
  };
  for (let s = 0; s < 64; s++) {
    if (free(above - s * g)) return above - s * g;
    if (free(below + s * g)) return below + s * g;
  }
  return above;
}

export interface BundleRouteKey {
  readonly key: string;
  readonly reversed: boolean;
  readonly signal: string;
}

type KeyNode = Pick<ViewNode, "id" | "kind" | "metadata_id">;

/** The order-independent key of a bundle connection's stored route, or null when one cannot be built. */
export function bundleRouteKey(
  connection: Pick<BundleConnection, "bundle" | "from" | "to" | "fromPin" | "toPin">,
  nodes: readonly KeyNode[],
  assumed: ReadonlyMap<string, string> = new Map(),
): BundleRouteKey | null {
  const id = connection.bundle?.id;
  if (!validIdentity(id)) return null;
  const own = `bundle:${id}`;
  const identityOf = (n: KeyNode) => assumed.get(n.id) ?? n.metadata_id ?? null;
  const counts = new Map<string, number>();
  for (const n of nodes) {
    const identity = identityOf(n);
    if (identity) counts.set(identity, (counts.get(identity) ?? 0) + 1);
  }
  const byId = new Map<string, KeyNode>();
  for (const n of nodes) if (!byId.has(n.id)) byId.set(n.id, n);
  const end = (node: string, pin: string): [string, string] | null => {
    if (node === own && pin === own) return [own, own];
    const n = byId.get(node);
    if (!n || !BLOCK_KINDS.has(n.kind)) return null;
    const identity = identityOf(n);
    if (!validIdentity(identity) || counts.get(identity) !== 1) return null;
    const prefix = pin.startsWith("interface-bundle:") ? "interface-bundle:" : pin.startsWith("bundle:") ? "bundle:" : null;
    if (prefix === null || !validIdentity(pin.slice(prefix.length))) return null;
    return [`object:${identity}`, pin];
  };
  const first = end(connection.from, connection.fromPin);
  const second = end(connection.to, connection.toPin);
  if (!first || !second) return null;
  const a = JSON.stringify(first), b = JSON.stringify(second);
  if (a === b) return null;
  const reversed = a > b;
  return { key: reversed ? `[${b},${a}]` : `[${a},${b}]`, reversed, signal: own };
}

/** The stored route of a connection from the bundle node's record, its points in the connection's order. */
export function storedBundleRoute(
  presentation: Presentation | null | undefined,
  key: BundleRouteKey | null,
): SignalRoute | null {
  if (!key) return null;
  const routes = presentation?.routes as Record<string, SignalRoute> | null | undefined;
  const route = routes && typeof routes === "object" ? routes[key.key] : undefined;
  if (!route || route.signal !== key.signal || !Array.isArray(route.points)) return null;
  return key.reversed ? { ...route, points: [...route.points].reverse() as Point[] } : route;
}

/**
 * Identities for the end objects of a connection that have none, so that its route can be
 * stored; null when the key still cannot be built.
 */
export function bundleRouteIdentities(
  connection: Pick<BundleConnection, "bundle" | "from" | "to" | "fromPin" | "toPin">,
  nodes: readonly (KeyNode & Pick<ViewNode, "label">)[],
  taken: Iterable<string> = [],
): Map<string, string> | null {
  const used = new Set(taken);
  for (const n of nodes) if (n.metadata_id) used.add(n.metadata_id);
  const assumed = new Map<string, string>();
  for (const id of [connection.from, connection.to]) {
    const n = nodes.find((node) => node.id === id);
    if (!n || n.metadata_id || assumed.has(id) || !BLOCK_KINDS.has(n.kind)) continue;
    const identity = readableId(n.label, used);
    if (!validIdentity(identity) || used.has(identity)) return null;
    used.add(identity);
    assumed.set(id, identity);
  }
  return bundleRouteKey(connection, nodes, assumed) ? assumed : null;
}
