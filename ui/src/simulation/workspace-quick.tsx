// The workspace's quick simulation: which documents may simulate, the monitor of the active
// document, and the one panel opened from a counter badge.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { Language, SourceEdit } from "../records/requests.ts";
import type { Counter, EngineToken, Span } from "../records/snapshot.ts";
import { useQuickSimulationMonitor, type SimulationState } from "./quick-monitor.ts";
import { QuickSimulationPanel } from "./QuickSimulationPanel.tsx";
import type { SimulationRunner } from "./runner.ts";

export interface WorkspaceQuickInput {
  document: { id: string; text: string; language: Language } | undefined;
  revision: number | null;
  /** Analysis is current for the active document. */
  current: boolean;
  counters: readonly Counter[];
  /** The tokens of the snapshot at the document's revision, or none. */
  tokens: () => readonly EngineToken[] | null;
  /** The focused source range in UTF-8 bytes. */
  focus: Span | null;
  /** Applies the edits while the editor still shows `source`. */
  apply: (source: string, edits: readonly SourceEdit[]) => boolean;
  runner?: SimulationRunner;
  desktop?: boolean;
}

export interface WorkspaceQuick {
  state: SimulationState;
  onSimulation: (counter: Counter, badge: HTMLElement) => void;
  panel: ReactNode;
}

const sameCounter = (a: Counter, b: Counter) => a.module === b.module && a.output === b.output && a.region_id === b.region_id;

/**
 * Simulating runs the design's own code, which may write files, so opening a document never starts
 * it: only documents whose simulation panel the user opened once in this page's lifetime simulate.
 */
export function useWorkspaceQuick(input: WorkspaceQuickInput): WorkspaceQuick {
  const { document, revision, current, counters, focus } = input;
  const opened = useRef(new Set<string>());
  const [open, setOpen] = useState<{ document: string; counter: Counter; anchor: HTMLElement } | null>(null);
  const documentId = document?.id;
  useEffect(() => setOpen(null), [documentId]);

  const shown = open !== null && open.document === documentId ? open : null;
  const chosen = useMemo((): Counter | null => {
    if (shown) return counters.find((c) => sameCounter(c, shown.counter)) ?? shown.counter;
    const focused = focus && counters.find((c) => c.span.start <= focus.start && focus.start <= c.span.end);
    return focused ?? counters[0] ?? null;
  }, [counters, shown, focus]);
  const tokens = current && chosen !== null ? input.tokens() : null;
  const allowed = documentId !== undefined && opened.current.has(documentId);
  const monitor = useQuickSimulationMonitor({
    source: document?.text ?? "",
    revision,
    enabled: current && allowed,
    counter: chosen,
    tokens,
    ...(input.runner ? { runner: input.runner } : {}),
    ...(input.desktop !== undefined ? { desktop: input.desktop } : {}),
  });

  const onSimulation = useCallback(
    (counter: Counter, badge: HTMLElement) => {
      if (documentId === undefined) return;
      opened.current.add(documentId);
      setOpen((old) => (old && old.document === documentId && sameCounter(old.counter, counter) ? null : { document: documentId, counter, anchor: badge }));
    },
    [documentId],
  );
  const close = useCallback(() => setOpen(null), []);

  // The panel saves only into the text it was last shown with, while analysis is current: the
  // editor refuses when its text moved on since.
  const { apply } = input;
  const text = document?.text;
  const save = useCallback(
    (edits: SourceEdit[]) => {
      if (!current || text === undefined) return false;
      if (edits.length > 0 && !apply(text, edits)) return false;
      setOpen(null);
      return true;
    },
    [apply, current, text],
  );

  const panel =
    shown && chosen && document ? (
      <QuickSimulationPanel
        key={`${document.id}\n${chosen.module}\n${chosen.output}`}
        source={document.text}
        language={document.language}
        counter={chosen}
        anchor={shown.anchor}
        state={monitor.state}
        metadata={monitor.metadata}
        onClose={close}
        onSave={save}
      />
    ) : null;
  return { state: monitor.state, onSimulation, panel };
}
