// What the shown snapshot gives the editor and the inspector, by its stage at the current revision.
import type { Marker } from "../editor/markers.ts";
import type { SourceOffsetMap } from "../editor/offset-map.ts";
import type { Diagnostic, PresentationMarker, Span } from "../records/snapshot.ts";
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
