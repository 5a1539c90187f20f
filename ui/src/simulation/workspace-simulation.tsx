// The workspace's simulation panels: which documents may simulate, which of the quick simulation
// and the RTL or VHDL preview is in charge, their monitors, and the one panel open at a time.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { PreviewTarget } from "../editor/block-folds.ts";
import type { Language, SourceEdit } from "../records/requests.ts";
import { noTokens, type TokenList } from "../engine/token-table.ts";
import type { Counter, ShownFields, Span, SyntaxGraph } from "../records/snapshot.ts";
import { readSavedQuickInputs } from "./quick-inputs.ts";
import { useQuickSimulationMonitor, type SimulationState } from "./quick-monitor.ts";
import { QuickSimulationPanel } from "./QuickSimulationPanel.tsx";
import { desktopRtlRuntime, planRtlPreview, type OpenFile, type RtlRuntime } from "./rtl-preview.ts";
import { useRtlPreviewMonitor } from "./rtl-monitor.ts";
import type { RtlProfileForm } from "./rtl-profile.ts";
import { RtlPreviewPanel, type RtlTarget } from "./RtlPreviewPanel.tsx";
import type { SimulationRunner } from "./runner.ts";

export interface WorkspaceSimulationInput {
  document: { id: string; text: string; language: Language } | undefined;
  documents: readonly OpenFile[];
  revision: number | null;
  /** Analysis is current for the active document. */
  current: boolean;
  snapshot: ShownFields | null;
  /** The snapshot's whole syntax graph, which the RTL preview reads, or none. */
  wholeSyntax: () => SyntaxGraph | null;
  counters: readonly Counter[];
  /** The tokens of the snapshot at the document's revision, or none. */
  tokens: () => TokenList | null;
  /** The focused source range in UTF-8 bytes. */
  focus: Span | null;
  /** Applies the edits while the editor still shows `source`. */
  apply: (source: string, edits: readonly SourceEdit[]) => boolean;
  rtlRuntime?: RtlRuntime;
  runner?: SimulationRunner;
  desktop?: boolean;
}

export interface WorkspaceSimulation {
  /** The status the main panel reports. */
  state: SimulationState["status"];
  /** Whether the preview is offered for the document's language. */
  previewAvailable: boolean;
  onSimulation: (counter: Counter, badge: HTMLElement) => void;
  onPreview: (target: PreviewTarget, badge: HTMLElement) => void;
  panel: ReactNode;
  /** Whether an RTL preview input form holds edits not yet saved into the source. */
  hasInputDrafts: () => boolean;
}

type Open =
  | { kind: "quick"; document: string; counter: Counter; anchor: HTMLElement }
  | { kind: "rtl"; document: string; target: RtlTarget; anchor: HTMLElement };

const sameCounter = (a: Counter, b: Counter) => a.module === b.module && a.output === b.output && a.region_id === b.region_id;
const contains = (span: Span, at: number) => span.start <= at && at <= span.end;

/** The preview's answer per runtime and language; a newer question drops an older answer. */
function usePreviewProbe(runtime: RtlRuntime, language: Language | undefined): boolean {
  const [answer, setAnswer] = useState<{ runtime: RtlRuntime; language: Language; available: boolean } | null>(null);
  useEffect(() => {
    if (language === undefined) return;
    let latest = true;
    runtime.available(language).then(
      (available) => latest && setAnswer({ runtime, language, available }),
      () => latest && setAnswer({ runtime, language, available: false }),
    );
    return () => {
      latest = false;
    };
  }, [runtime, language]);
  return answer !== null && answer.runtime === runtime && answer.language === language && answer.available;
}

/**
 * Simulating runs the design's own code, which may write files, so opening a document never starts
 * it: only documents whose simulation panel the user opened once in this page's lifetime simulate.
 */
export function useWorkspaceSimulation(input: WorkspaceSimulationInput): WorkspaceSimulation {
  const { document, revision, current, counters, focus, snapshot } = input;
  const runtime = input.rtlRuntime ?? desktopRtlRuntime;
  const opened = useRef(new Set<string>());
  const drafts = useRef(new Map<string, RtlProfileForm>());
  const [open, setOpen] = useState<Open | null>(null);
  const hasInputDrafts = useCallback(() => drafts.current.size > 0, []);
  const documentId = document?.id;
  const language = document?.language;
  useEffect(() => setOpen(null), [documentId]);
  const previewAvailable = usePreviewProbe(runtime, language);

  const shown = open !== null && open.document === documentId ? open : null;
  const tokens = current && counters.length > 0 ? input.tokens() : null;
  const allowed = documentId !== undefined && opened.current.has(documentId);

  // The quick simulation's counter: the open panel's, the focused one, else the first.
  const quickCounter = useMemo((): Counter | null => {
    if (shown?.kind === "quick") return counters.find((c) => sameCounter(c, shown.counter)) ?? shown.counter;
    const focused = focus && counters.find((c) => contains(c.span, focus.start));
    return focused ?? counters[0] ?? null;
  }, [counters, shown, focus]);

  // The preview's module and region: the open panel's target, else those at the cursor.
  const modules = useMemo(
    () => (snapshot?.syntax?.modules ?? []).filter((m) => m.kind === (language === "vhdl" ? "architecture" : "module")),
    [snapshot, language],
  );
  const chosen = useMemo(() => {
    if (shown?.kind === "rtl") return { module: shown.target.module, architecture: shown.target.architecture, region: shown.target.region as number | null };
    const module = (focus && modules.find((m) => contains(m.span, focus.start))) || modules[0];
    if (!module) return null;
    const region = (focus && module.regions.find((r) => contains(r.span, focus.start))) || module.regions[0];
    return { module: module.name, architecture: module.architecture?.name ?? null, region: region?.id ?? null };
  }, [shown, focus, modules]);
  const regionCounter = chosen && counters.find((c) => c.module === chosen.module && c.region_id === chosen.region);
  const counterKeepsQuick = (counter: Counter | null | undefined) => {
    if (!counter) return false;
    const saved = readSavedQuickInputs(tokens ?? noTokens, counter);
    return saved.saved || saved.error !== undefined;
  };
  const previewInCharge = allowed && previewAvailable && shown?.kind !== "quick" && chosen !== null && !counterKeepsQuick(regionCounter);

  const quick = useQuickSimulationMonitor({
    source: document?.text ?? "",
    revision,
    enabled: current && allowed && !previewInCharge,
    counter: quickCounter,
    tokens,
    ...(input.runner ? { runner: input.runner } : {}),
    ...(input.desktop !== undefined ? { desktop: input.desktop } : {}),
  });

  const plan = useMemo(
    () =>
      previewInCharge && document && chosen
        ? planRtlPreview(document.id, document.text, document.language, revision, snapshot && { ...snapshot, syntax: input.wholeSyntax() ?? undefined }, input.documents, chosen.module, chosen.architecture, chosen.region)
        : null,
    [previewInCharge, document, chosen, revision, snapshot, input.documents],
  );
  const rtl = useRtlPreviewMonitor(plan?.status === "available" ? plan.input : null, runtime);

  const regionTarget = (counter: Counter): RtlTarget | null => {
    const module = modules.find((m) => m.name === counter.module);
    const region = module?.regions.find((r) => r.id === counter.region_id);
    if (!module || !region || documentId === undefined) return null;
    return { id: `${documentId}:${module.id}:${region.id}`, module: module.name, architecture: module.architecture?.name ?? null, region: region.id, span: region.span, label: counter.output };
  };

  // The editor redraws its badges whenever their action changes: keep one action for the page.
  const routeCounter = (counter: Counter, badge: HTMLElement) => {
    if (documentId === undefined) return;
    opened.current.add(documentId);
    const target = previewAvailable && !counterKeepsQuick(counter) ? regionTarget(counter) : null;
    if (target) {
      setOpen((old) => (old?.kind === "rtl" && old.document === documentId && old.target.id === target.id ? null : { kind: "rtl", document: documentId, target, anchor: badge }));
      return;
    }
    setOpen((old) =>
      old?.kind === "quick" && old.document === documentId && sameCounter(old.counter, counter) ? null : { kind: "quick", document: documentId, counter, anchor: badge },
    );
  };
  const routing = useRef(routeCounter);
  routing.current = routeCounter;
  const onSimulation = useCallback((counter: Counter, badge: HTMLElement) => routing.current(counter, badge), []);
  const onPreview = useCallback(
    (target: PreviewTarget, badge: HTMLElement) => {
      if (documentId === undefined) return;
      opened.current.add(documentId);
      setOpen((old) => (old?.kind === "rtl" && old.document === documentId && old.target.id === target.id ? null : { kind: "rtl", document: documentId, target, anchor: badge }));
    },
    [documentId],
  );
  const close = useCallback(() => setOpen(null), []);

  // A panel saves only into the text it was last shown with, while analysis is current: the
  // editor refuses when its text moved on since.
  const { apply } = input;
  const text = document?.text;
  const save = (edits: SourceEdit[], found = true) => {
    if (!current || text === undefined || !found) return false;
    if (edits.length > 0 && !apply(text, edits)) return false;
    setOpen(null);
    return true;
  };

  let panel: ReactNode = null;
  if (shown?.kind === "quick" && quickCounter && document) {
    panel = (
      <QuickSimulationPanel
        key={`${document.id}\n${quickCounter.module}\n${quickCounter.output}`}
        source={document.text}
        language={document.language}
        counter={quickCounter}
        anchor={shown.anchor}
        state={quick.state}
        metadata={quick.metadata}
        onClose={close}
        onSave={(edits) => save(edits)}
      />
    );
  } else if (shown?.kind === "rtl" && document && plan) {
    const draftKey = `${document.id}\n${shown.target.module}`;
    panel = (
      <RtlPreviewPanel
        key={draftKey}
        source={document.text}
        language={document.language}
        target={shown.target}
        anchor={shown.anchor}
        plan={plan}
        state={rtl}
        restoredDraft={drafts.current.get(draftKey) ?? null}
        onDraft={(form) => (form ? drafts.current.set(draftKey, form) : drafts.current.delete(draftKey))}
        onSave={(edits) => save(edits, plan.module !== undefined)}
        onClose={close}
      />
    );
  }
  const state = previewInCharge ? rtl.status : quick.state.status;
  return { state, previewAvailable, onSimulation, onPreview, panel, hasInputDrafts };
}
