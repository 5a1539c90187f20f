// What the shown snapshot gives the editor and the inspector, by its stage at the current revision.
import type { PreviewTarget } from "../editor/block-folds.ts";
import type { Marker } from "../editor/markers.ts";
import type { SourceOffsetMap } from "../editor/offset-map.ts";
import type { Counter, Diagnostic, PresentationMarker, Span, ViewNode } from "../records/snapshot.ts";
import type { ShownSnapshot } from "./intake.ts";

const contains = (outer: Span, inner: Span) => outer.start <= inner.start && inner.end <= outer.end;

/** The snapshot if it is the active document's at its current revision. */
export function atRevision(current: ShownSnapshot | null, active: string | null, revision: number | null): ShownSnapshot | null {
  return current !== null && current.document === active && current.snapshot.revision === revision ? current : null;
}

/**
 * The diagnostics the inspector lists: the syntax diagnostics, then each assistance issue unless a
 * syntax diagnostic of its code already covers its span. Empty below stage 2.
 */
export function diagnosticsList(current: ShownSnapshot | null): Diagnostic[] {
  const snapshot = current?.snapshot;
  if (snapshot === undefined || snapshot.stage < 2 || snapshot.syntax === undefined) return [];
  const syntax = snapshot.syntax.diagnostics;
  const list: Diagnostic[] = [...syntax];
  for (const issue of snapshot.assistance?.issues ?? []) {
    if (syntax.some((d) => d.code === issue.code && contains(d.span, issue.span))) continue;
    const { code, severity, message, span } = issue;
    list.push({ code, severity, message, span });
  }
  return list;
}

/** The engine's markers (UTF-8 byte spans) as editor positions of the document's text. */
export function engineMarkers(markers: readonly PresentationMarker[], map: SourceOffsetMap): Marker[] {
  return markers.map((m) => ({
    id: m.id,
    label: m.label,
    kind: m.kind,
    begin: m.begin,
    rawFrom: map.toEditor(m.span.start),
    rawTo: map.toEditor(m.span.end),
    from: map.toEditor(m.display_span.start),
    to: map.toEditor(m.display_span.end),
  }));
}

/**
 * The spans that fold in the editor: every module and region from stage 2, and while analysis is
 * current the scopes of the diagrams' grouped blocks.
 */
export function blockSpans(shown: ShownSnapshot | null, current: boolean): Span[] {
  const snapshot = shown?.snapshot;
  if (snapshot === undefined || snapshot.stage < 2) return [];
  const spans: Span[] = [];
  for (const module of snapshot.syntax?.modules ?? []) {
    spans.push(module.span);
    for (const region of module.regions ?? []) spans.push(region.span);
  }
  if (current) for (const view of snapshot.views ?? []) if (view.block) spans.push(view.block.scope);
  return spans;
}

/** The snapshot's counters while analysis is current, else none. */
export const currentCounters = (shown: ShownSnapshot | null, current: boolean): Counter[] =>
  current ? shown?.snapshot.counters ?? [] : [];

const spanKey = (span: Span) => `${span.start}:${span.end}`;

/**
 * The regions the editor marks for a preview while analysis is current: each complete region of a
 * complete module without a recognised counter, whose logic is a recognised operation or that the RTL
 * preview can show.
 */
export function previewTargets(shown: ShownSnapshot | null, current: boolean, simulationAvailable: boolean): PreviewTarget[] {
  const snapshot = shown?.snapshot;
  if (!current || shown === null || snapshot === undefined || snapshot.stage < 4) return [];
  const nodes = new Map<string, ViewNode>();
  for (const view of snapshot.views ?? []) {
    if (view.kind !== "structure" || !view.complete) continue;
    for (const node of view.nodes) if (!nodes.has(spanKey(node.span))) nodes.set(spanKey(node.span), node);
  }
  const counted = new Set((snapshot.counters ?? []).map((c) => `${c.module}\n${c.region_id}`));
  const targets: PreviewTarget[] = [];
  for (const module of snapshot.syntax?.modules ?? []) {
    if (!module.complete) continue;
    for (const region of module.regions ?? []) {
      if (!region.complete || counted.has(`${module.name}\n${region.id}`)) continue;
      const node = nodes.get(spanKey(region.span));
      const operation = node?.operation ?? null;
      if (!simulationAvailable && operation === null) continue;
      targets.push({
        id: `${shown.document}:${module.id}:${region.id}`,
        module: module.name,
        architecture: module.architecture?.name ?? null,
        region: region.id,
        span: region.span,
        label: node?.display_name || region.name,
        operation,
        simulationAvailable,
      });
    }
  }
  return targets;
}
