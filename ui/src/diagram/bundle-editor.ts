// What the bundle inspector and editor compute: the signals of each scope, the instance bundle
// interfaces a bundle can connect to, the editor's rows, their validation and the bundle they build.
import type { BindingDeclaration, Bundle, Definition, Graphic, Member, Span, ViewNode } from "../records/snapshot.ts";
import { readableId } from "../workspace/documents.ts";
import { BLOCK_KINDS } from "./layout.ts";
import type { BundleContext, SelectionItem } from "./presentation.ts";

export const STALE_BUNDLE = "Source changed. Close and reopen the bundle.";
export const BUNDLE_NOT_CHANGED = "The bundle was not changed.";
export const NOT_CONNECTED = "The bundle could not be connected.";
export const NOT_DISCONNECTED = "The bundle could not be disconnected.";
/** Above this many rows the editor offers a filter. */
export const FILTER_ABOVE = 12;

export interface ScopeSignal {
  readonly key: string;
  readonly signal: string;
  readonly width: string | null;
  readonly available: boolean;
  readonly reason: string;
}

export interface ScopeSignals {
  readonly scope: Span;
  readonly signals: readonly ScopeSignal[];
}

const spanKey = (span: Span) => `${span.start}:${span.end}`;

/** One entry per module scope of the declarations; states are no signals, a key declared twice is unavailable. */
export function bundleSignals(declarations: readonly BindingDeclaration[]): ScopeSignals[] {
  const scopes = new Map<string, { scope: Span; signals: Map<string, ScopeSignal> }>();
  for (const d of declarations) {
    if (d.kind === "state" || !d.module_span) continue;
    const at = spanKey(d.module_span);
    let scope = scopes.get(at);
    if (!scope) scopes.set(at, (scope = { scope: d.module_span, signals: new Map() }));
    const held = scope.signals.get(d.key);
    if (held) scope.signals.set(d.key, { ...held, available: false, reason: "Multiple declarations" });
    else scope.signals.set(d.key, { key: d.key, signal: d.name, width: d.width ?? null, available: true, reason: "" });
  }
  return [...scopes.values()].map(({ scope, signals }) => ({ scope, signals: [...signals.values()] }));
}

export const scopeSignalsOf = (all: readonly ScopeSignals[], scope: Span): readonly ScopeSignal[] =>
  all.find((s) => s.scope.start === scope.start && s.scope.end === scope.end)?.signals ?? [];

/**
 * The signals a new bundle starts with: the names of the selected non-block nodes and the labels of
 * the selected wires, as keys of the scope's signals (VHDL keys are folded to lower case; a name the
 * scope does not declare is left out).
 */
export function selectedSignalKeys(view: Graphic, selection: readonly SelectionItem[], signals: readonly ScopeSignal[]): string[] {
  const byKey = new Map(signals.map((s) => [s.key, s.key]));
  const bySignal = new Map(signals.map((s) => [s.signal, s.key]));
  const byFolded = new Map(signals.map((s) => [s.key.toLowerCase(), s.key]));
  const keys: string[] = [];
  const add = (name: string | undefined) => {
    if (!name) return;
    const key = byKey.get(name) ?? bySignal.get(name) ?? byFolded.get(name.toLowerCase());
    if (key !== undefined && !keys.includes(key)) keys.push(key);
  };
  for (const item of selection) {
    if (item.kind === "node") {
      const node = view.nodes.find((n) => n.id === item.id);
      if (node && !BLOCK_KINDS.has(node.kind)) add(node.label);
    } else if (item.kind === "wire") add(view.edges.find((e) => e.id === item.id)?.label);
  }
  return keys;
}

// ---- connect targets ----

export type MemberState = "open" | "matched" | "other";

export interface ConnectTarget {
  readonly key: string;
  readonly node: ViewNode;
  readonly definition: Definition;
  readonly group: Bundle;
  readonly label: string;
  readonly enabled: boolean;
  readonly connected: boolean;
  readonly disconnectable: boolean;
  readonly reason: string;
}

const inside = (span: Span, scope: Span) => span.start >= scope.start && span.end <= scope.end;

/** Every instance bundle interface in the scope, with whether and how `bundle` can connect to it. */
export function bundleTargets(bundle: Bundle, scope: Span, views: readonly Graphic[]): ConnectTarget[] {
  const out: ConnectTarget[] = [];
  const seen = new Set<string>();
  const signalOf = new Map<string, string[]>();
  for (const m of bundle.members) signalOf.set(m.name, [m.signal, bundle.member_signals?.[m.name] ?? m.signal]);
  for (const view of views) {
    if (view.kind !== "structure" || !inside(view.span, scope)) continue;
    for (const node of view.nodes) {
      const instance = node.instance;
      const definition = instance?.definition;
      if (!instance || !definition) continue;
      for (const group of definition.bundles ?? []) {
        const key = JSON.stringify([node.span.start, node.span.end, group.id]);
        if (seen.has(key)) continue;
        seen.add(key);
        const names = group.members.map((m) => m.name);
        const missing = names.filter((name) => !signalOf.has(name));
        const reason = !bundle.complete
          ? "Resolve the source bundle first."
          : !group.complete
            ? "Resolve the interface bundle first."
            : !instance.connections_editable || !definition.complete
              ? "Resolve the instance interface first."
              : missing.length > 0
                ? `Missing members: ${missing.join(", ")}`
                : "";
        let matched = 0;
        let other = 0;
        for (const name of names) {
          const port = group.member_signals?.[name];
          const pin = instance.pins.find((p) => p.name === port);
          if (!pin || !pin.connected) continue;
          if (pin.actual_identifier !== null && signalOf.get(name)?.includes(pin.actual_identifier)) matched += 1;
          else other += 1;
        }
        const ok = reason === "";
        out.push({
          key,
          node,
          definition,
          group,
          label: `${view.block ? `${view.title} / ` : ""}${node.label} · ${group.name}`,
          enabled: ok,
          connected: ok && names.length > 0 && matched === names.length,
          disconnectable: ok && matched > 0 && other === 0,
          reason,
        });
      }
    }
  }
  return out;
}

/** The connect or disconnect edit of a target. */
export const connectionEdit = (action: "connect" | "disconnect", scope: Span, bundle: Bundle, target: ConnectTarget) => ({
  action,
  scope,
  instance: target.node.span,
  bundle: bundle.id,
  interface: target.group.id,
  expected_definition: target.definition,
});

// ---- the editor ----

export interface EditorMember {
  readonly member_id?: string;
  readonly name: string;
  readonly signal: string;
  readonly [field: string]: unknown;
}

export interface EditorRow extends ScopeSignal {
  readonly original: Member | null;
  readonly selected: boolean;
  readonly member: EditorMember;
}

/** The editor's rows: one per scope signal, the existing bundle's members first and selected. */
export function bundleEditorRows(signals: readonly ScopeSignal[], selected: readonly string[], existing: Bundle | null): EditorRow[] {
  const used = new Set<string>();
  for (const m of existing?.members ?? []) if (m.member_id) used.add(m.member_id);
  const newId = (base: string) => {
    const id = readableId(base, used);
    used.add(id);
    return id;
  };
  const fresh = (s: ScopeSignal, chosen: boolean): EditorRow => ({
    ...s, original: null, selected: chosen, member: { member_id: newId(s.signal), name: s.signal, signal: s.signal },
  });
  if (!existing) {
    const chosen = new Set(selected);
    return signals.map((s) => fresh(s, chosen.has(s.key)));
  }
  const byKey = new Map(signals.map((s) => [s.key, s]));
  const taken = new Set<string>();
  const rows: EditorRow[] = [];
  for (const m of existing.members) {
    const key = existing.member_signals?.[m.name] ?? m.signal;
    const member: EditorMember = { ...m, member_id: m.member_id || newId(m.name) };
    const signal = byKey.get(key) ?? (byKey.has(m.signal) ? byKey.get(m.signal) : undefined);
    if (signal && !taken.has(signal.key)) {
      taken.add(signal.key);
      rows.push({ ...signal, original: m, selected: true, member });
    } else {
      rows.push({ key, signal: m.signal, width: null, available: false, reason: "Not declared", original: m, selected: true, member });
    }
  }
  for (const s of signals) if (!taken.has(s.key)) rows.push(fresh(s, false));
  return rows;
}

const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const badName = (name: string) => name.trim() === "" || CONTROL.test(name);

/** The first fault of the bundle as entered, or null. */
export function validateBundle(name: string, rows: readonly EditorRow[]): string | null {
  if (badName(name)) return "Enter a bundle name.";
  const chosen = rows.filter((r) => r.selected);
  if (chosen.length === 0) return "Select at least one signal.";
  if (chosen.some((r) => !r.available)) return "Remove or replace unavailable signals.";
  if (chosen.some((r) => badName(r.member.name))) return "Each member needs a name.";
  const names = new Set<string>();
  for (const r of chosen) {
    const n = r.member.name.trim();
    if (names.has(n)) return "Member names must be distinct.";
    names.add(n);
  }
  return null;
}

/** The readable id of a name, or of `fallback` when the name gives none. */
export const idOf = (name: string, fallback: string) => readableId(name.trim() === "" ? fallback : name, []);

/** The bundle a put edit carries; an untouched member that had no id stays without one. */
export function buildBundle(id: string, name: string, rows: readonly EditorRow[]) {
  return {
    id,
    name: name.trim(),
    members: rows
      .filter((r) => r.selected)
      .map((r) => {
        const member: Record<string, unknown> = { ...r.member, name: r.member.name.trim() };
        const o = r.original;
        if (o && !o.member_id && o.name === member.name && o.signal === member.signal) delete member.member_id;
        return member as unknown as EditorMember;
      }),
  };
}

/** Rows shown for a filter (signal and member names, case ignored) and mode. */
export function visibleRows(rows: readonly EditorRow[], filter: string, memberMode: boolean): EditorRow[] {
  const f = filter.trim().toLowerCase();
  return rows.filter(
    (r) => (!memberMode || r.selected) && (f === "" || r.signal.toLowerCase().includes(f) || r.member.name.toLowerCase().includes(f)),
  );
}

export interface EditorOpening {
  readonly context: BundleContext;
  readonly signals: string;
}

/** Stale when the host says so, or the source or the scope's signals changed since opening. */
export function bundleEditorStale(
  opening: EditorOpening,
  hostStale: boolean,
  current: BundleContext | null,
  signals: readonly ScopeSignal[],
): boolean {
  return (
    hostStale ||
    current === null ||
    current.document !== opening.context.document ||
    current.revision !== opening.context.revision ||
    current.source !== opening.context.source ||
    JSON.stringify(signals) !== opening.signals
  );
}
