// The main window's whole interface: header, document toolbar, source editor beside the diagram side,
// diagnostics, status bar and dialogs, over the workspace session that keeps the engines in step.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { type Capabilities, EngineClient, noCapabilities } from "../engine/client.ts";
import { DiagramCanvas } from "../diagram/DiagramCanvas.tsx";
import type { FsmEditSender } from "../diagram/fsm-canvas.tsx";
import type { DiagramEditing } from "../diagram/DiagramEditors.tsx";
import { useDiagramEditing } from "./diagram-editing.ts";
import { DiagramViewport } from "../diagram/DiagramViewport.tsx";
import { scopeKey } from "../diagram/viewport.ts";
import { useBackgroundEpoch } from "../diagram/column.ts";
import { ViewTabs } from "../diagram/ViewTabs.tsx";
import { machineLinks } from "../diagram/views.ts";
import type { PresentationChange } from "../diagram/presentation.ts";
import type { Counter, Definition, Graphic } from "../records/snapshot.ts";
import { SourceOffsetMap } from "../editor/offset-map.ts";
import type { Language } from "../records/requests.ts";
import { useAppliedTheme } from "../shared/applied-theme.ts";
import { invokeDesktop, isDesktop, listenDesktop, openSettings, type DesktopEvent } from "../shared/desktop.ts";
import { LEGACY_LAYOUT_KEY, PREFERENCES_KEY, updatePreferences, usePreferences, type WorkspacePreferences } from "../shared/preferences.ts";
import { atRevision, blockSpans, currentCounters, diagnosticsList, engineMarkers, previewTargets } from "./analysis-view.ts";
import { AboutDialog, ModalDialog, NewFileDialog } from "./dialogs.tsx";
import { newFileTemplate, type WorkspaceDocument } from "./documents.ts";
import { EditorStateStore } from "../editor/editor-state-store.ts";
import { completionSymbols } from "../editor/completion.ts";
import type { Span } from "../records/snapshot.ts";
import { BlockTools, type BlockEdit } from "../editor/BlockTools.tsx";
import { selectionParent } from "../editor/block-selection.ts";
import { SourceActionPanel } from "../editor/SourceActionPanel.tsx";
import type { SourceActionRequest } from "../editor/source-actions.ts";
import { SourceEditor } from "../editor/SourceEditor.tsx";
import { useWorkspaceSimulation } from "../simulation/workspace-simulation.tsx";
import { ownArchive, type HeldArchive } from "./designer-archive.ts";
import { applyImport, type PreparedImport } from "./designer-import.ts";
import { DesignerImportDialog } from "./DesignerImportDialog.tsx";
import type { ImportCatalogue, PreparedImportRecord } from "../records/designer.ts";
import { openTutorial } from "./uart-tutorial.ts";
import { draftDocuments, draftLayout, readDraft, restoreDraft, writeDraft, type DraftRecord } from "./draft-store.ts";
import { connectWorker, startWorker, type Engines } from "./engines.ts";
import { basicExamples, openExample } from "./examples.ts";
import { downloadText, FileHandles, HDL_EXTENSIONS, openFiles, openPickedFiles, saveActive, type FilePlatform } from "./files.ts";
import { analysisCurrent, emptyIntake, type Intake } from "./intake.ts";
import { errorText, WorkspaceSession, type EditorHandle } from "./session.ts";
import { undoKey } from "./undo-keys.ts";
import { DesktopTools } from "../shared/DesktopTools.tsx";
import { AskAiDialog, type AssistRequest, type AssistResponse } from "./AskAiDialog.tsx";
import { useRegionNamer } from "./use-region-namer.ts";
import { RegionTools, regionAt, regionNodes } from "./RegionTools.tsx";
import { EditingSurface, WorkspaceControls } from "./EditingSurface.tsx";
import { layoutFlags, surfaceKind, type LayoutFlags } from "./surface.ts";
import { useNavigationLead } from "./navigation-lead.ts";
import { viewAtOffset } from "../diagram/views.ts";
import { HeaderLabel } from "./header-icons.tsx";

/** Where the workspace runs; tests hand in their own. */
export interface WorkspaceEnvironment {
  createClient(): Promise<EngineClient>;
  connect(client: EngineClient): Engines;
  readDraft(): Promise<DraftRecord | undefined>;
  writeDraft: ((record: DraftRecord) => Promise<void>) | null;
  platform: FilePlatform;
  listen(event: string, handler: (event: DesktopEvent) => void): Promise<() => void>;
  /** Whether the preferences store holds a workspace layout of its own. */
  hasLayout(): boolean;
}

function browserPlatform(input: () => HTMLInputElement | null): FilePlatform {
  const picker = globalThis as unknown as Pick<FilePlatform, "showOpenFilePicker" | "showSaveFilePicker">;
  return {
    desktop: isDesktop,
    invoke: invokeDesktop,
    ...(typeof picker.showOpenFilePicker === "function" ? { showOpenFilePicker: picker.showOpenFilePicker.bind(globalThis) } : {}),
    ...(typeof picker.showSaveFilePicker === "function" ? { showSaveFilePicker: picker.showSaveFilePicker.bind(globalThis) } : {}),
    chooseWithInput: () => input()?.click(),
    download: downloadText,
  };
}

function storedLayout(): boolean {
  try {
    return localStorage.getItem(PREFERENCES_KEY) !== null || localStorage.getItem(LEGACY_LAYOUT_KEY) !== null;
  } catch {
    // Unavailable storage: nothing to take over into.
    return true;
  }
}

// Preview badges have no panel to open yet; their targets carry `simulationAvailable` false.

export function defaultEnvironment(input: () => HTMLInputElement | null): WorkspaceEnvironment {
  return {
    createClient: () => EngineClient.create(),
    connect: (client) => connectWorker(client, startWorker),
    readDraft: () => readDraft(),
    writeDraft: (record) => writeDraft(record),
    platform: browserPlatform(input),
    listen: listenDesktop,
    hasLayout: storedLayout,
  };
}

type Dialog = "new" | "about" | "designer" | null;

/** The draft, with the Blobs of its archives made the page's own (a stored one that cannot be read stays). */
function readOwnDraft(env: WorkspaceEnvironment): () => Promise<DraftRecord | undefined> {
  return async () => {
    const record = await env.readDraft();
    if (record === undefined) return undefined;
    const own = (archive: HeldArchive) => ownArchive(archive).catch(() => archive);
    const files = await Promise.all(
      record.files.map(async (file) => (file.designerArchive ? { ...file, designerArchive: await own(file.designerArchive) } : file)),
    );
    return { ...record, files };
  };
}

/** Starts the workspace in its order: engine and draft together, then the worker, documents, activation. */
async function start(session: WorkspaceSession, env: WorkspaceEnvironment, alive: () => boolean): Promise<Engines | null> {
  session.update({ status: "Opening local draft", draftState: "loading" });
  const [client, { record: draft, banner }] = await Promise.all([env.createClient(), restoreDraft(readOwnDraft(env))]);
  if (banner !== undefined) session.showError(banner);
  if (!alive()) return null;
  const engines = env.connect(client);
  session.attachEngines(engines);
  const restored = draftDocuments(draft);
  const documents: WorkspaceDocument[] = restored?.files ?? basicExamples.map((example) => ({ ...example }));
  const active = restored?.active ?? documents[0]!.id;
  if (draft !== undefined && !env.hasLayout()) {
    const workspace = draftLayout(draft);
    try {
      updatePreferences((current) => ({ ...current, workspace })).catch((error: unknown) => session.showError(errorText(error)));
    } catch (error) {
      session.showError(errorText(error));
    }
  }
  session.update({ documents });
  session.activateDocument(active);
  session.update({ ready: true, status: draft !== undefined ? "Local draft restored" : "Example workspace" });
  return engines;
}

function Tabs({ documents, active, onActivate }: { documents: readonly WorkspaceDocument[]; active: string | null; onActivate(id: string): void }) {
  const list = useRef<HTMLDivElement>(null);
  const activeName = documents.find((d) => d.id === active)?.name;
  useEffect(() => {
    list.current?.querySelector<HTMLElement>('[aria-selected="true"]')?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [active, documents.length, activeName]);
  return (
    <div className="document-tabs" role="tablist" aria-label="Open documents" ref={list}>
      {documents.map((document) => (
        <button
          key={document.id}
          type="button"
          role="tab"
          className="document-tab"
          aria-selected={document.id === active}
          onClick={() => document.id !== active && onActivate(document.id)}
        >
          {document.name}
        </button>
      ))}
    </div>
  );
}

export function WorkspaceApp({ environment }: { environment?: WorkspaceEnvironment }) {
  const preferences = usePreferences();
  const themeError = useAppliedTheme(preferences) || null;
  const input = useRef<HTMLInputElement>(null);
  const env = useMemo(() => environment ?? defaultEnvironment(() => input.current), [environment]);
  const [session, editorStates] = useMemo(() => {
    const made = new WorkspaceSession();
    const states = new EditorStateStore();
    made.attachEditorStates(states);
    return [made, states] as const;
  }, []);
  const state = useSyncExternalStore(session.subscribe, session.get);
  const [engines, setEngines] = useState<Engines | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [inspector, setInspector] = useState(false);
  const [sourceAction, setSourceAction] = useState<SourceActionRequest | null>(null);
  const [sourceSelection, setSourceSelection] = useState<Span | null>(null);
  const [selectionTools, setSelectionTools] = useState<HTMLElement | null>(null);
  const [alt, setAlt] = useState(false);
  const [dismissed, setDismissed] = useState<string | null>(null);
  const [askingAi, setAskingAi] = useState(false);
  const [catalogue, setCatalogue] = useState<ImportCatalogue | null>(null);
  const [readingProject, setReadingProject] = useState(false);
  const reading = useRef(false);
  // The imported document waiting for its editor, and where the focus was when the import began.
  const pendingImport = useRef<{ document: string; prepared: PreparedImport } | null>(null);
  const importFocus = useRef<HTMLElement | null>(null);
  const handles = useMemo(() => new FileHandles(), []);
  const editor = useRef<EditorHandle | null>(null);
  const layout = useRef(preferences.workspace);
  layout.current = preferences.workspace;

  useEffect(() => {
    let alive = true;
    let started: Engines | null = null;
    session.attachDrafts(env.writeDraft, () => layout.current);
    start(session, env, () => alive).then(
      (result) => {
        if (result === null) return;
        if (!alive) return result.dispose();
        started = result;
        setEngines(result);
      },
      (error: unknown) => {
        if (alive) setFailed(String(error));
      },
    );
    return () => {
      alive = false;
      started?.dispose();
      session.attachEngines(null);
    };
  }, [env, session]);

  const intake = useSyncExternalStore(engines?.intake.subscribe ?? noSubscribe, engines?.intake.get ?? emptyGet);
  useEffect(() => session.takeSnapshot(intake), [session, intake]);
  // A pending import is applied once its document is active and its editor mounted, before tidying
  // may look at that document.
  // It waits for the commit to end: an editor mounted in it may still be set up again.
  useEffect(() => {
    const due = () => {
      const pending = pendingImport.current;
      const { ready, active } = session.get();
      return pending !== null && ready && active === pending.document && editor.current !== null ? pending : null;
    };
    if (due() === null) return;
    queueMicrotask(() => {
      const pending = due();
      if (pending === null) return;
      pendingImport.current = null;
      session.importWaiting = false;
      const failure = applyImport(editor.current!, pending.prepared);
      if (failure !== null) session.showError(failure);
    });
  });
  // Tidying looks after every render whether it is due, and runs in tasks of its own after the
  // commit; it runs at most once per revision.
  useEffect(() => session.tidyLater());

  const platform = env.platform;
  const open = () => void openFiles(session, handles, platform);
  const save = () => void saveActive(session, handles, platform);
  const importDesigner = () => {
    if (!platform.desktop || reading.current) return;
    reading.current = true;
    setReadingProject(true);
    importFocus.current = globalThis.document.activeElement instanceof HTMLElement ? globalThis.document.activeElement : null;
    platform.invoke<ImportCatalogue | null>("open_designer_project").then(
      (opened) => {
        if (opened === null || opened === undefined) return;
        setCatalogue(opened);
        setDialog("designer");
      },
      (error: unknown) => session.showError(`Designer project was not opened: ${errorText(error)}`),
    ).finally(() => {
      reading.current = false;
      setReadingProject(false);
    });
  };
  const actions = useRef({ open, save, importDesigner });
  actions.current = { open, save, importDesigner };

  useEffect(() => {
    if (!platform.desktop) return;
    let stop: (() => void) | null = null;
    let alive = true;
    env
      .listen("desktop-file-action", (event) => {
        if (event.payload === "open-source") actions.current.open();
        else if (event.payload === "save-source") actions.current.save();
        else if (event.payload === "import-designer") actions.current.importDesigner();
      })
      .then(
        (unlisten) => (alive ? (stop = unlisten) : unlisten()),
        (error: unknown) => session.showError(`Native menu could not connect: ${errorText(error)}`),
      );
    return () => {
      alive = false;
      stop?.();
    };
  }, [env, platform, session]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      setAlt(event.altKey);
      if (event.type !== "keydown") return;
      const step = undoKey(event);
      if (step === null) return;
      const { ready, canUndo, canRedo } = session.get();
      const handle = editor.current;
      if (!ready || handle === null || !(step === "undo" ? canUndo : canRedo)) return;
      event.preventDefault();
      event.stopPropagation();
      if (step === "undo") handle.undo();
      else handle.redo();
    };
    const onBlur = () => setAlt(false);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("keyup", onKey, true);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("keyup", onKey, true);
      window.removeEventListener("blur", onBlur);
    };
  }, [session]);

  const document = state.documents.find((d) => d.id === state.active);
  // Tidy edits waiting for their task end this revision: drawn as once they are in.
  const tidyHeld = session.tidyHeld();
  const shown = tidyHeld ? null : atRevision(intake.current, state.active, state.revision);
  const current = engines !== null && analysisCurrent(intake) && !tidyHeld;
  const diagnostics = useMemo(() => diagnosticsList(shown), [shown]);
  const presentationMarkers = current ? shown?.snapshot.presentation_markers : undefined;
  const text = document?.text;
  const markers = useMemo(
    () => (presentationMarkers !== undefined && text !== undefined ? engineMarkers(presentationMarkers, new SourceOffsetMap(text)) : undefined),
    [presentationMarkers, text],
  );
  const stage = shown?.snapshot.stage ?? 0;
  const assistance = shown !== null && stage >= 3 ? shown.snapshot.assistance : undefined;
  const symbols = useMemo(
    () => completionSymbols(stage >= 3 ? shown?.snapshot.library ?? [] : [], stage >= 2 ? shown?.snapshot.syntax?.modules ?? [] : []),
    [shown, stage],
  );
  const blocks = useMemo(() => blockSpans(shown, current), [shown, current]);
  const counters = useMemo(() => currentCounters(shown, current), [shown, current]);
  const simulation = useWorkspaceSimulation({
    document,
    documents: state.documents,
    revision: state.revision,
    current,
    snapshot: shown?.snapshot ?? null,
    counters,
    tokens: () => (shown !== null && shown.snapshot.stage >= 1 ? engines?.intake.tokens() ?? null : null),
    wholeSyntax: () => (shown !== null && shown.snapshot.stage >= 2 ? engines?.intake.wholeSyntax() ?? null : null),
    focus: sourceSelection,
    apply: (source, edits) => session.applyCorrection(source, edits),
  });
  useRegionNamer({
    session,
    engines,
    platform,
    enabled: preferences.ai.regionNames,
    endpoint: preferences.ai.endpoint,
    document: state.active,
    language: document?.language,
    revision: state.revision,
    current,
    snapshot: shown?.snapshot ?? null,
  });
  const regions = useMemo(() => regionNodes(state.diagrams), [state.diagrams]);
  const cursorRegion = regionAt(regions, sourceSelection?.start ?? null);
  const { hasInputDrafts } = simulation;
  const beforeUpdate = useCallback(() => session.prepareForUpdate(hasInputDrafts()), [session, hasInputDrafts]);
  const previews = useMemo(() => previewTargets(shown, current, simulation.previewAvailable), [shown, current, simulation.previewAvailable]);
  const errorShown = failed ?? state.error ?? intake.error ?? themeError;
  const banner = errorShown !== null && errorShown !== dismissed ? errorShown : null;
  const ready = state.ready && engines !== null;

  const editing = useDiagramEditing(session, shown, current, state.documents, platform.desktop);
  const flags = layoutFlags(preferences.workspace, alt);
  const navigation = useNavigationLead(state.active);
  const { setLead } = navigation;
  // The editor reports source offsets; the diagram side works in UTF-8 bytes. Text of ASCII alone needs
  // no map, so typing in such a file builds none.
  const byteMap = useMemo(() => (text !== undefined && /[^\x00-\x7f]/.test(text) ? new SourceOffsetMap(text) : null), [text]);
  const toByte = (offset: number) => (byteMap === null ? offset : byteMap.sourceToByte(offset));
  // While the source leads, a caret move chooses the view the caret stands in, once analysis is current.
  const caretOffset = toByte(state.cursor.offset);
  const showViewAt = useCallback((byte: number, machinesOnly: boolean) => {
    const { diagrams, selectedDiagram } = session.get();
    if (machinesOnly && diagrams.length < 2) return;
    const view = viewAtOffset(diagrams, byte, selectedDiagram, machinesOnly);
    if (view !== null && view.id !== selectedDiagram) session.update({ selectedDiagram: view.id });
  }, [session]);
  const caretMoved = useRef<number | null>(null);
  useEffect(() => {
    caretMoved.current = caretOffset;
  }, [caretOffset]);
  useEffect(() => {
    if (navigation.current() !== "source") caretMoved.current = null;
    if (caretMoved.current === null || !current) return;
    caretMoved.current = null;
    showViewAt(caretOffset, false);
  }, [caretOffset, current, navigation, showViewAt]);
  // A diagram or dialog edit hands the lead to the diagram.
  const diagramEdit = <A extends unknown[], R>(edit: (...args: A) => R) => (...args: A): R => {
    setLead("graph");
    return edit(...args);
  };
  const reveal = (span: Span, options?: { focus?: boolean }) => {
    setLead("graph");
    editor.current?.reveal(span, options);
  };
  const setLayout = (workspace: WorkspacePreferences) => {
    // Blending the diagram under the source hands the lead to the source.
    if (surfaceKind(workspace) === "pane-background" && surfaceKind(preferences.workspace) !== "pane-background") setLead("source");
    try {
      updatePreferences((now) => ({ ...now, workspace })).catch((error: unknown) => session.showError(errorText(error)));
    } catch (error) {
      session.showError(errorText(error));
    }
  };

  const attachEditor = useCallback(
    (handle: EditorHandle | null) => {
      editor.current = handle;
      session.attachEditor(handle);
    },
    [session],
  );

  const openExampleDocument = (example: WorkspaceDocument) => {
    const next = openExample(session.get().documents, example);
    session.update({ documents: next.documents });
    session.activateDocument(next.active);
    setDialog(null);
  };

  const openTutorialDocuments = () => {
    const next = openTutorial(session.get().documents);
    session.update({ documents: next.documents });
    session.activateDocument(next.active);
    setDialog(null);
  };

  const closeImport = () => {
    setDialog(null);
    setCatalogue(null);
    const focus = importFocus.current;
    importFocus.current = null;
    if (focus?.isConnected) focus.focus();
  };

  const openImported = (prepared: PreparedImport) => {
    const added: WorkspaceDocument = {
      id: crypto.randomUUID(),
      name: prepared.name,
      language: prepared.language,
      text: prepared.source_before,
      designerArchive: prepared.archive,
    };
    pendingImport.current = { document: added.id, prepared };
    session.importWaiting = true;
    session.addDocuments([added], added.id);
    // A document the engine did not open never mounts: nothing is left waiting for it.
    if (session.get().active !== added.id) {
      pendingImport.current = null;
      session.importWaiting = false;
    }
    closeImport();
  };

  const createFile = (name: string, language: Language) => {
    const added: WorkspaceDocument = { id: crypto.randomUUID(), name, language, text: newFileTemplate(language) };
    session.addDocuments([added], added.id);
    setDialog(null);
  };

  return (
    <div className={platform.desktop ? "workspace application native-desktop" : "workspace application"} data-alt={alt ? "held" : undefined}>
      <header className="app-header">
        <span className="brand">HDL Vorlen</span>
        <button type="button" className="header-action" title="Open HDL files" onClick={open}>
          <HeaderLabel icon="open">Open HDL files</HeaderLabel>
        </button>
        <button type="button" className="header-action" aria-label="Create new HDL file" title="New HDL file" onClick={() => setDialog("new")}>
          <HeaderLabel icon="new">New</HeaderLabel>
        </button>
        {platform.desktop ? (
          <button type="button" className="header-action" title="Import HDL Designer…" disabled={readingProject} onClick={importDesigner}>
            <HeaderLabel icon="import">{readingProject ? "Reading project…" : "Import HDL Designer…"}</HeaderLabel>
          </button>
        ) : null}
        {platform.desktop ? (
          <button type="button" className="header-action ai-action" title="Ask AI about the current HDL" onClick={() => setAskingAi(true)}>
            <HeaderLabel icon="ai">Ask AI</HeaderLabel>
          </button>
        ) : null}
        <button
          type="button"
          className="app-settings-button"
          title="Settings"
          onClick={() => openSettings().catch((error: unknown) => session.showError(errorText(error)))}
        >
          <HeaderLabel icon="settings">Settings</HeaderLabel>
        </button>
        {platform.desktop ? isDesktop && <DesktopTools beforeUpdate={beforeUpdate} /> : (
          <>
            <span className="preview-label">Browser preview</span>
            <button type="button" className="header-action quiet" title="About this build" onClick={() => setDialog("about")}>
              <HeaderLabel icon="about">About this build</HeaderLabel>
            </button>
          </>
        )}
      </header>
      <div className="document-toolbar">
        <Tabs documents={state.documents} active={state.active} onActivate={(id) => session.activateDocument(id)} />
        <button
          type="button"
          aria-label="Undo source edit"
          title="Undo"
          disabled={!ready || !state.canUndo}
          onClick={() => editor.current?.undo()}
        >
          ↶
        </button>
        <button
          type="button"
          aria-label="Redo source edit"
          title="Redo"
          disabled={!ready || !state.canRedo}
          onClick={() => editor.current?.redo()}
        >
          ↷
        </button>
        <button
          type="button"
          className="problems-toggle"
          aria-pressed={inspector}
          aria-label={diagnostics.length > 0 ? `Diagnostics · ${diagnostics.length}` : "Diagnostics"}
          onClick={() => setInspector((shownNow) => !shownNow)}
        >
          Diagnostics{diagnostics.length > 0 ? <span className="problems-count">{diagnostics.length}</span> : null}
        </button>
        <RegionTools
          node={cursorRegion}
          nodes={regions}
          markers={presentationMarkers ?? []}
          revision={state.revision}
          stale={!current}
          onEdit={(edit, revision, unfold) => {
            const outcome = diagramEdit(session.regionEdit.bind(session))([edit], revision, { unfold });
            if (outcome === "applied") return "applied";
            if (outcome === "stale") return "refused";
            session.showError(outcome.error);
            return "failed";
          }}
        />
        <WorkspaceControls layout={preferences.workspace} onLayout={setLayout} diagramAvailable={state.diagrams.length > 0} />
        <button type="button" className="primary" aria-label="Save HDL file" disabled={document === undefined} onClick={save}>
          Save
        </button>
      </div>
      <main className="workspace-main" aria-label="HDL editing workspace" data-analysis-state={current && !session.tidyPending() ? "current" : "updating"} data-simulation-state={simulation.state}>
        {banner !== null ? (
          <div className="error-banner" role="alert">
            <span>{banner}</span>
            <button
              type="button"
              aria-label="Dismiss error"
              onClick={() => {
                setDismissed(banner);
                if (state.error === banner) session.showError(null);
              }}
            >
              ×
            </button>
          </div>
        ) : null}
        {!ready || document === undefined ? (
          <section className="loading-state" role="status">
            {errorShown !== null ? (
              <>
                <h1>Workspace could not open</h1>
                <p>The error above contains the recovery details.</p>
              </>
            ) : (
              <>
                <h1>Opening workspace…</h1>
                <p>Restoring your documents.</p>
              </>
            )}
          </section>
        ) : (
          <EditingSurface
            layout={preferences.workspace}
            onLayout={setLayout}
            navigatingDiagram={flags.navigatingDiagram}
            source={
            <div className="source-pane">
              <SourceEditor
                key={document.id}
                ref={attachEditor}
                session={{ document: document.id, store: editorStates }}
                text={document.text}
                language={document.language}
                metadata={markers}
                assistance={assistance}
                completionSymbols={symbols}
                blocks={blocks}
                counters={counters}
                onSimulation={simulation.onSimulation}
                previews={previews}
                onPreview={simulation.onPreview}
                onEdit={session.acceptEdit}
                onCursor={(offset, line) => session.update({ cursor: { offset, line } })}
                onScroll={(offset) => {
                  // Scrolling the source while it leads shows the machine at the top line, if any.
                  if (navigation.current() === "source" && shown !== null) showViewAt(toByte(offset), true);
                }}
                onHistory={(canUndo, canRedo) => session.update({ canUndo, canRedo })}
                onSave={platform.desktop ? save : undefined}
                onSourceAction={setSourceAction}
                onSelectionTools={setSelectionTools}
                onSelection={(selection) =>
                  setSourceSelection((previous) => (previous?.start === selection.start && previous.end === selection.end ? previous : selection))
                }
              />
              {simulation.panel}
              {sourceSelection !== null && sourceSelection.end > sourceSelection.start ? (
                <BlockTools
                  selection={sourceSelection}
                  parent={selectionParent(state.diagrams, sourceSelection)}
                  revision={state.revision}
                  stale={!current}
                  contextual
                  host={selectionTools}
                  onEdit={diagramEdit((edit, revision) => session.blockEdit(edit, revision))}
                />
              ) : null}
            </div>
            }
            diagram={
            <div className={state.diagrams.length > 0 ? "diagram-pane has-diagram" : "diagram-pane"}>
              {state.diagrams.length > 0 ? (
                <DiagramPane
                  views={state.diagrams}
                  selected={state.selectedDiagram}
                  stale={!current}
                  revision={state.revision ?? 0}
                  document={document.id}
                  language={document.language}
                  library={state.library}
                  counters={counters}
                  caret={caretOffset}
                  focusedRegion={navigation.lead === "source" ? (cursorRegion?.id ?? null) : null}
                  capabilities={engines?.client.capabilities ?? noCapabilities}
                  flags={flags}
                  onChoose={(view) => {
                    session.update({ selectedDiagram: view.id });
                    reveal(view.span);
                  }}
                  onSelect={(span) => reveal(span, { focus: true })}
                  onReveal={(span) => reveal(span, { focus: false })}
                  onPresentations={diagramEdit((changes) => session.presentationEdit(changes))}
                  onFsmEdit={diagramEdit((edit, revision, report) => session.fsmEdit(edit, revision, report))}
                  onBlockEdit={diagramEdit((edit, revision) => session.blockEdit(edit, revision))}
                  editing={editing}
                />
              ) : stage < 4 || !current ? (
                <div className="diagram-empty">
                  <span className="diagram-empty-mark">◇</span>
                  <strong>Updating diagram…</strong>
                  <span>You can keep editing.</span>
                </div>
              ) : (
                <div className="diagram-empty">
                  <span className="diagram-empty-mark">◇</span>
                  <strong>No diagram yet</strong>
                  <span>Add a module/entity and some internal logic to see its source-linked structure here.</span>
                </div>
              )}
            </div>
            }
          />
        )}
        {sourceAction !== null && document !== undefined ? (
          <SourceActionPanel
            key={`${document.id}\n${sourceAction.source.length}\n${sourceAction.kind}\n${sourceAction.span.start}\n${sourceAction.name}`}
            request={sourceAction}
            language={document.language}
            fileName={(id) => state.documents.find((d) => d.id === id)?.name ?? id}
            prepare={(action) => session.prepareEditorAction(sourceAction, action)}
            applyPlan={(plan) => session.applyEditorPlan(plan)}
            applyCorrection={(edits) => session.applyCorrection(sourceAction.source, edits)}
            close={() => {
              setSourceAction(null);
              editor.current?.focus();
            }}
          />
        ) : null}
      </main>
      {inspector ? (
        <aside className="diagnostics-inspector" aria-label="Diagnostics">
          <div className="inspector-head">
            <h2>Diagnostics</h2>
            <button type="button" aria-label="Close diagnostics" onClick={() => setInspector(false)}>
              ×
            </button>
          </div>
          {diagnostics.length > 0 ? (
            <ul>
              {diagnostics.map((diagnostic, index) => (
                <li key={`${diagnostic.code}-${diagnostic.span.start}-${index}`}>
                  <button type="button" onClick={() => reveal(diagnostic.span, { focus: true })}>
                    {diagnostic.severity === "error" ? (
                      <span className="diagnostic-error">!</span>
                    ) : (
                      <span className="diagnostic-warning">△</span>
                    )}
                    <span>{diagnostic.message}</span>
                  </button>
                </li>
              ))}
            </ul>
          ) : (
            <p>{current ? "No issues found by live analysis." : "Checking HDL…"}</p>
          )}
        </aside>
      ) : null}
      <footer className="statusbar" data-draft-state={state.draftState}>
        <span className="status-dot" aria-hidden="true" />
        <span className="status-text">{state.status}</span>
        <span>{document?.language === "vhdl" ? "VHDL" : "SystemVerilog"}</span>
        <span> · </span>
        <span> Ln {state.cursor.line}</span>
        <span> · </span>
        <span> UTF-8</span>
      </footer>
      <input
        ref={input}
        type="file"
        hidden
        multiple
        accept={HDL_EXTENSIONS.join(",")}
        onChange={(event) => {
          const files = [...(event.target.files ?? [])];
          event.target.value = "";
          void openPickedFiles(session, files);
        }}
      />
      {askingAi && platform.desktop && document !== undefined ? (
        <AskAiDialog
          source={document.text}
          language={document.language}
          endpoint={preferences.ai.endpoint}
          diagnostics={diagnostics.map((diagnostic) => diagnostic.message)}
          selection={sourceSelection}
          assist={(request: AssistRequest) => platform.invoke<AssistResponse>("assist", { request })}
          onApplyProposal={(proposal, basis) => session.applyProposal(proposal, basis)}
          onClose={() => setAskingAi(false)}
        />
      ) : null}
      <ModalDialog
        open={dialog !== null}
        label={dialog === "about" ? "About this build" : dialog === "designer" ? "Import HDL Designer" : "New HDL file"}
        onClose={dialog === "designer" ? closeImport : () => setDialog(null)}
      >
        {dialog === "new" ? (
          <NewFileDialog
            documents={state.documents}
            onCreate={createFile}
            onExample={openExampleDocument}
            onTutorial={openTutorialDocuments}
            onCancel={() => setDialog(null)}
          />
        ) : dialog === "about" ? (
          <AboutDialog onClose={() => setDialog(null)} />
        ) : dialog === "designer" && catalogue !== null ? (
          <DesignerImportDialog
            catalogue={catalogue}
            prepare={(args) => platform.invoke<PreparedImportRecord>("prepare_designer_import", args)}
            onOpen={openImported}
            onClose={closeImport}
          />
        ) : null}
      </ModalDialog>
    </div>
  );
}

interface DiagramPaneProps {
  readonly document: string;
  readonly views: readonly Graphic[];
  readonly selected: string | null;
  readonly stale: boolean;
  readonly revision: number;
  readonly language: Language;
  readonly library: readonly Definition[];
  readonly counters: readonly Counter[];
  /** The source caret's byte offset. */
  readonly caret: number;
  /** The node id of the region holding the source selection. */
  readonly focusedRegion: string | null;
  readonly capabilities: Readonly<Capabilities>;
  /** Where the layout puts the diagram: blended under the source, taking input, following the caret. */
  readonly flags: LayoutFlags;
  readonly onChoose: (view: Graphic) => void;
  readonly onSelect: (span: Span) => void;
  /** Shows a span in the source without taking the focus from the diagram. */
  readonly onReveal: (span: Span) => void;
  readonly onPresentations: (changes: readonly PresentationChange[]) => boolean;
  readonly onFsmEdit: FsmEditSender;
  readonly onBlockEdit: (edit: BlockEdit, revision: number | null) => boolean;
  readonly editing?: DiagramEditing;
}

const NO_CHILD_MACHINES: ReadonlyMap<string, readonly Graphic[]> = new Map();

/** The tab row and the selected view's drawing in its viewport. */
function DiagramPane({ document, views, selected, stale, revision, language, library, counters, caret, focusedRegion, capabilities, flags, onChoose, onSelect, onReveal, onPresentations, onFsmEdit, onBlockEdit, editing }: DiagramPaneProps) {
  const links = useMemo(() => machineLinks(views), [views]);
  const graphic = views.find((view) => view.id === selected) ?? null;
  const epoch = useBackgroundEpoch(flags.background);
  return (
    <div className="diagram-column">
      <ViewTabs graphics={views} selected={graphic?.id ?? null} onSelect={onChoose} />
      {graphic !== null ? (
        <DiagramViewport
          scope={scopeKey(document, graphic.id)}
          follow={{ view: graphic, offset: caret, active: flags.followSource }}
          background={flags.background}
          interactive={flags.canvasInteractive}
          stale={stale}
          revision={revision}
          focusedRegion={focusedRegion}
          {...(stale ? {} : { onPanned: onReveal })}
        >
          {(world, onExtents, onExtraCount) => (
            <DiagramCanvas
              world={world}
              onExtents={onExtents}
              onExtraCount={onExtraCount}
              key={`${graphic.id}\n${epoch}`}
              graphic={graphic}
              graphics={views}
              revision={revision}
              stale={stale}
              focusedRegion={focusedRegion}
              library={library}
              language={language}
              counters={counters}
              childMachines={links.links.get(graphic.id) ?? NO_CHILD_MACHINES}
              parents={links.parents.get(graphic.id) ?? []}
              regroupAvailable={capabilities.blockRegroup}
              multiMoveAvailable={capabilities.presentationBatch}
              pinNotationAvailable={capabilities.pinNotation}
              localNetsAvailable={capabilities.localNets}
              annotationLayoutsAvailable={capabilities.annotationLayouts}
              annotationLabelStylesAvailable={capabilities.annotationLabelStyles}
              onSelect={onSelect}
              onOpenGraphic={onChoose}
              onPresentation={(node, presentation, clear) => onPresentations([{ node, presentation, clear }])}
              onPresentations={onPresentations}
              onFsmEdit={onFsmEdit}
              onBlockEdit={onBlockEdit}
              {...(editing ? { editing } : {})}
            />
          )}
        </DiagramViewport>
      ) : null}
    </div>
  );
}

const noSubscribe = () => () => undefined;
const emptyGet = (): Intake => emptyIntake;
