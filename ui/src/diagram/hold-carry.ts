// The hold angles of a machine's self-loops, carried from its last layout: where every transition
// meets its states as it did, only the states whose manual boxes moved share out their free arc
// again. A box moved or a label moved leaves all transitions as they were.
import type { Point } from "../records/presentation.ts";
import type { Edge } from "../records/snapshot.ts";
import { automaticSelfLoop, freeArc, meetingAngle, selfLoopAngles, usableState, type StateContact, type StateGeometry } from "./fsm-geometry.ts";

type HoldEdge = Pick<Edge, "id" | "from" | "to" | "presentation">;
type RouteOf = (edge: HoldEdge, index: number, source: StateGeometry, target: StateGeometry) => readonly Point[];

/** What the hold angles of one layout were made of. */
export interface HoldMemo {
  readonly states: ReadonlyMap<string, StateGeometry>;
  readonly edges: readonly HoldEdge[];
  /** Per transition: its ends, and its route where it is not an automatic self-loop (null where it is). */
  readonly ends: readonly { readonly id: string; readonly from: string; readonly to: string; readonly route: readonly Point[] | null | undefined }[];
  /** The angles at which the transitions meet each state. */
  readonly meetings: ReadonlyMap<string, readonly number[]>;
  /** Each state's automatic self-loops, in order. */
  readonly loops: ReadonlyMap<string, readonly string[]>;
  readonly contacts: readonly StateContact[];
  readonly angles: Map<string, number>;
}

const finitePoint = (p: unknown): p is Point =>
  Array.isArray(p) && p.length === 2 && Number.isFinite(p[0]) && Number.isFinite(p[1]);

const sameContacts = (a: readonly StateContact[], b: readonly StateContact[]) =>
  a.length === b.length && a.every((c, i) => c.state === b[i]!.state && Object.is(c.point[0], b[i]!.point[0]) && Object.is(c.point[1], b[i]!.point[1]));

/** The contacts' meeting angles by state (those `selfLoopAngles` counts). */
function contactAngles(contacts: readonly StateContact[], states: ReadonlyMap<string, StateGeometry>): Map<string, number[]> {
  const out = new Map<string, number[]>();
  for (const c of contacts) {
    const s = states.get(c.state);
    if (!usableState(s) || !finitePoint(c.point)) continue;
    const list = out.get(c.state);
    if (list) list.push(meetingAngle(s, c.point));
    else out.set(c.state, [meetingAngle(s, c.point)]);
  }
  return out;
}

const sameNumbers = (a: readonly number[] | undefined, b: readonly number[] | undefined) =>
  (a?.length ?? 0) === (b?.length ?? 0) && (a ?? []).every((v, i) => Object.is(v, b![i]));

/**
 * `selfLoopAngles` of these transitions, states and contacts. `routeOf` is called for the
 * transitions it would call it for, but for those the memo shows unchanged (the same object at
 * the same place between the same states). With the last layout's memo (updated here), the
 * angles of a state are worked out again only when what meets it changed.
 */
export function carriedHoldAngles(
  holder: { holds: HoldMemo | null } | undefined,
  edges: readonly HoldEdge[],
  states: ReadonlyMap<string, StateGeometry>,
  contacts: readonly StateContact[],
  routeOf: RouteOf,
): Map<string, number> {
  if (!holder) return selfLoopAngles(edges, states, contacts, routeOf);
  const last = holder.holds;
  // Every geometry object the same: usability and meeting angles are the same too.
  let same = last !== null && last.states.size === states.size && last.ends.length === edges.length;
  if (same) {
    states.forEach((s, id) => {
      if (last!.states.get(id) !== s) same = false;
    });
  }
  const ends: HoldMemo["ends"][number][] = [];
  for (let index = 0; index < edges.length; index++) {
    const edge = edges[index]!;
    // The same transition at the same place between the same states: the same route, unasked.
    if (same && last!.edges[index] === edge) {
      ends.push(last!.ends[index]!);
      continue;
    }
    const source = states.get(edge.from);
    const target = states.get(edge.to);
    let route: readonly Point[] | null | undefined;
    if (usableState(source) && usableState(target)) route = automaticSelfLoop(edge) ? null : routeOf(edge, index, source, target);
    ends.push({ id: edge.id, from: edge.from, to: edge.to, route });
    const was = same ? last!.ends[index]! : undefined;
    if (was && (was.id !== edge.id || was.from !== edge.from || was.to !== edge.to || was.route !== route)) same = false;
  }
  if (same && sameContacts(last!.contacts, contacts)) {
    holder.holds = { ...last!, edges, ends, contacts };
    return last!.angles;
  }
  if (!same) {
    // Worked out whole, as `selfLoopAngles` does, keeping what meets each state for the next layout.
    const meetings = new Map<string, number[]>();
    const loops = new Map<string, string[]>();
    const meet = (id: string, p: Point | undefined) => {
      const s = states.get(id);
      if (!usableState(s) || !finitePoint(p)) return;
      const list = meetings.get(id);
      if (list) list.push(meetingAngle(s, p));
      else meetings.set(id, [meetingAngle(s, p)]);
    };
    for (const end of ends) {
      if (end.route === undefined) continue;
      if (end.route === null) {
        const list = loops.get(end.from);
        if (list) list.push(end.id);
        else loops.set(end.from, [end.id]);
        continue;
      }
      meet(end.from, end.route[0]);
      meet(end.to, end.route[end.route.length - 1]);
    }
    const byContact = contactAngles(contacts, states);
    const angles = new Map<string, number>();
    for (const [state, ids] of loops) {
      const { start, width } = freeArc([...(meetings.get(state) ?? []), ...(byContact.get(state) ?? [])]);
      ids.forEach((id, k) => angles.set(id, start + (width * (k + 1)) / (ids.length + 1)));
    }
    holder.holds = { states, edges, ends, meetings, loops, contacts, angles };
    return angles;
  }
  // The transitions meet every state as before: only the loops of states whose contacts changed move.
  const was = contactAngles(last!.contacts, states);
  const now = contactAngles(contacts, states);
  let angles: Map<string, number> | null = null;
  for (const state of new Set([...was.keys(), ...now.keys()])) {
    const ids = last!.loops.get(state);
    if (!ids || sameNumbers(was.get(state), now.get(state))) continue;
    angles ??= new Map(last!.angles);
    const { start, width } = freeArc([...(last!.meetings.get(state) ?? []), ...(now.get(state) ?? [])]);
    ids.forEach((id, k) => angles!.set(id, start + (width * (k + 1)) / (ids.length + 1)));
  }
  const result = angles ?? last!.angles;
  holder.holds = { ...last!, edges, ends, contacts, angles: result };
  return result;
}
