// Which source-derived view to show: the links between machine views, and the choosers the
// workspace uses when a snapshot arrives or the source caret moves.
import type { Graphic, Module, Span } from "../records/snapshot.ts";

export interface ParentMachine {
  readonly graphic: Graphic;
  readonly state: string;
}

export interface CyclicLink {
  readonly parent: string;
  readonly state: string;
  readonly child: string;
}

export interface MachineLinks {
  /** View id to state id to the child machine views of that state. */
  readonly links: ReadonlyMap<string, ReadonlyMap<string, readonly Graphic[]>>;
  /** Child view id to its parents. */
  readonly parents: ReadonlyMap<string, readonly ParentMachine[]>;
  readonly cyclic: readonly CyclicLink[];
}

/** The module part of a title: up to its last " · ", else the title less its last character. */
function modulePart(title: string): string {
  const at = title.lastIndexOf(" · ");
  return at >= 0 ? title.slice(0, at) : title.slice(0, -1);
}

const submachineOf = (node: Graphic["nodes"][number]): unknown => (node.presentation as { submachine?: unknown } | null)?.submachine;

export function machineLinks(views: readonly Graphic[]): MachineLinks {
  const machines = views.filter((v) => v.fsm);
  const found: { parent: Graphic; state: string; child: Graphic }[] = [];
  const modules = new Map(machines.map((m) => [m, modulePart(m.title)]));
  for (const a of machines) {
    const module = modules.get(a)!;
    for (const s of a.nodes) {
      // Made only for a state with a child: most states of a large machine have none.
      let listed: Set<string> | null = null;
      for (const u of machines) {
        if (u === a || u.id === a.id || listed?.has(u.id) || modules.get(u) !== module) continue;
        const named = submachineOf(s) === u.fsm!.state;
        const parent = u.fsm!.parent;
        if (named || (parent && parent.machine === a.fsm!.state && parent.state === s.id)) {
          (listed ??= new Set()).add(u.id);
          found.push({ parent: a, state: s.id, child: u });
        }
      }
    }
  }
  // A link closes a cycle when its child reaches its parent again through the links.
  const out = new Map<string, Set<string>>();
  for (const l of found) (out.get(l.parent.id) ?? out.set(l.parent.id, new Set()).get(l.parent.id)!).add(l.child.id);
  const reaches = (from: string, target: string): boolean => {
    const seen = new Set<string>();
    const stack = [from];
    while (stack.length > 0) {
      const at = stack.pop()!;
      if (at === target) return true;
      if (seen.has(at)) continue;
      seen.add(at);
      for (const next of out.get(at) ?? []) stack.push(next);
    }
    return false;
  };
  const links = new Map<string, Map<string, Graphic[]>>();
  const parents = new Map<string, ParentMachine[]>();
  const cyclic: CyclicLink[] = [];
  for (const l of found) {
    if (reaches(l.child.id, l.parent.id)) {
      cyclic.push({ parent: l.parent.id, state: l.state, child: l.child.id });
      continue;
    }
    const byState = links.get(l.parent.id) ?? links.set(l.parent.id, new Map()).get(l.parent.id)!;
    (byState.get(l.state) ?? byState.set(l.state, []).get(l.state)!).push(l.child);
    (parents.get(l.child.id) ?? parents.set(l.child.id, []).get(l.child.id)!).push({ graphic: l.parent, state: l.state });
  }
  return { links, parents, cyclic };
}

const sameSpan = (a: Span | undefined, b: Span | undefined) => a !== undefined && b !== undefined && a.start === b.start && a.end === b.end;

/** The top structure view whose span is exactly the given one. */
export function viewWithSpan(views: readonly Graphic[], span: Span): Graphic | null {
  return views.find((v) => v.kind === "structure" && !v.block && sameSpan(v.span, span)) ?? null;
}

/** What stays the same of a view across reanalyses that renumber its id. */
const viewShape = (v: Graphic) => JSON.stringify([v.kind, v.title, v.block?.id ?? null, v.fsm?.state ?? null]);

/** The view with the id, else the single one shaped like the previous view that had that id. */
export function sameView(views: readonly Graphic[], id: string | null, previous: Graphic | null): Graphic | null {
  const byId = views.find((v) => v.id === id);
  if (byId) return byId;
  if (!previous || previous.id !== id) return null;
  const shape = viewShape(previous);
  const matching = views.filter((v) => viewShape(v) === shape);
  return matching.length === 1 ? matching[0]! : null;
}

/** The view with the id, else the first machine, else the first architecture's view, else the first view. */
export function defaultView(views: readonly Graphic[], id: string | null, modules: readonly Pick<Module, "kind" | "span">[]): Graphic | null {
  const byId = views.find((v) => v.id === id);
  if (byId) return byId;
  const machine = views.find((v) => v.kind === "fsm");
  if (machine) return machine;
  const architectures = modules.filter((m) => m.kind === "architecture");
  const architecture = views.find((v) => v.kind === "structure" && !v.block && architectures.some((m) => sameSpan(m.span, v.span)));
  return architecture ?? views[0] ?? null;
}

const holds = (span: Span | undefined, offset: number) => span !== undefined && span.start <= offset && offset < span.end;
const holdsClosed = (span: Span | undefined, offset: number) => span !== undefined && span.start <= offset && offset <= span.end;

/** The view the source caret at a byte offset belongs to. */
export function viewAtOffset(views: readonly Graphic[], offset: number, current: string | null, machinesOnly = false): Graphic | null {
  const blocks = views
    .filter((v) => v.block && holds(v.block.scope, offset))
    .sort((a, b) => a.block!.scope.end - a.block!.scope.start - (b.block!.scope.end - b.block!.scope.start));
  const machines = views.filter((v) => {
    if (v.kind !== "fsm" || !v.fsm) return false;
    const processes = v.fsm.processes.length > 0 ? v.fsm.processes.map((p) => p.span) : [v.span];
    return processes.some((s) => holds(s, offset)) || v.nodes.some((n) => n.kind === "state" && holdsClosed(n.span, offset));
  });
  const machine = machines.find((v) => v.id === current) ?? machines[0] ?? null;
  const currentIsMatching = machine !== null && machine.id === current;
  if (blocks.length > 0 && !machinesOnly && (machine === null || !currentIsMatching)) return blocks[0]!;
  if (machine) return machine;
  if (machinesOnly) return null;
  return views.find((v) => v.kind !== "fsm" && holds(v.span, offset)) ?? null;
}
