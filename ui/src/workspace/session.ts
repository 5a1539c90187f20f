// The workspace's own state, outside React: the documents and the current-document mirror that every
// callback reads, the engine kept in step with them (project cache, activation, accepted edits),
// automatic metadata tidying and the local draft saved after each change.
import { applyEditsToText, editsToSourceChanges, diffAsEdit, utf8Length } from "../editor/offset-map.ts";
import type {
  Change, ChangeRequest, EditReply, EngineRequest, Language, SourceEdit, SourceReply, TransactionReply,
} from "../records/requests.ts";
import type { Bindings, Definition, Graphic, ProjectVersion, Span } from "../records/snapshot.ts";
import type { WorkspacePreferences } from "../shared/preferences.ts";
import type { RelatedEdit } from "../editor/editor-setup.ts";
import type { SourceEditorHandle } from "../editor/SourceEditor.tsx";
import { sourceChangedIdentifier, type EditorAction, type EditorPlan, type SourceActionRequest } from "../editor/source-actions.ts";
import { readableId, withEditedText, type WorkspaceDocument } from "./documents.ts";
import type { BlockEdit } from "../editor/BlockTools.tsx";
import type { RegionEdit } from "./region-naming.ts";
import { DraftSaver, draftRecord, type DraftProgress, type DraftRecord, type DraftState } from "./draft-store.ts";
import { defaultPreferences } from "../shared/preferences.ts";
import { analysisCurrent, type Intake } from "./intake.ts";
import { afterNextFrame, nextTask, PageDerivation, PreparationWarmUp, urgentTask, type TaskScheduler } from "./page-derivation.ts";
import { machineViews } from "../diagram/fsm-views.ts";
import { defaultView, sameView, viewWithSpan } from "../diagram/views.ts";
import type { MachineView } from "../diagram/fsm-views.ts";
import { bundleRequest, presentationRequest, type BundleContext, type BundleOutcome, type PresentationChange } from "../diagram/presentation.ts";
import type { FsmEdit } from "../diagram/fsm-edit.ts";

/** What the workspace asks of the mounted source editor. */
export type EditorHandle = SourceEditorHandle;
export type { RelatedEdit };

/** What the session needs of the editor states kept per document. */
export interface EditorStates {
  synchronize(document: string, before: string, after: string): void;
  retain(ids: readonly string[]): void;
}

export interface SessionEngine {
  request<T = unknown>(request: EngineRequest): T;
}

export interface SessionEngines {
  client: SessionEngine;
  analyze(request: ChangeRequest): void;
  intake: { get(): Intake; activate(document: string | null, revision: number | null): void; bindings?(): Bindings | undefined };
}

export interface WorkspaceState {
  documents: readonly WorkspaceDocument[];
  active: string | null;
  /** The active document's engine revision. */
  revision: number | null;
  ready: boolean;
  error: string | null;
  status: string;
  draftState: DraftState;
  canUndo: boolean;
  canRedo: boolean;
  cursor: { offset: number; line: number };
  /** The views of the last stage-4 snapshot of the active document. */
  diagrams: readonly Graphic[];
  selectedDiagram: string | null;
  library: readonly Definition[];
}

export const initialState: WorkspaceState = {
  documents: [],
  active: null,
  revision: null,
  ready: false,
  error: null,
  status: "Opening local draft",
  draftState: "loading",
  canUndo: false,
  canRedo: false,
  cursor: { offset: 0, line: 1 },
  diagrams: [],
  selectedDiagram: null,
  library: [],
};

export const sourceChangedBeforeOpen = "The source changed before this document could open.";
export const relatedFileChanged = "A related file changed. Undo its newer edits before undoing this design rename.";
export const bundleEditingNeedsUpdate = "Whole-bundle editing needs the matching app update. Update or reload HDL Vorlen and try again.";
export const tidyFailed = (error: string) => `Layout notes could not be compacted. The HDL was kept: ${error}`;

/** The sentence of a failure, whatever was thrown. */
/** The engine's answer to a region edit at a revision it no longer has. */
export const fsmSourceChanged = "The source changed. Try again.";
export const regionSourceChanged = "The source changed. Select the region again.";
export const proposalFailed = (error: string) => `The AI proposal could not be applied: ${error}`;

/** The identities the source's "&id=" references hold, listed or single. */
function referencedIdentities(text: string): string[] {
  const out: string[] = [];
  for (const match of text.matchAll(/&id=([A-Za-z0-9_.-]+(?:,[A-Za-z0-9_.-]+)*)/g)) out.push(...match[1]!.split(","));
  return out;
}

const isInsert = (edit: unknown): edit is { action: "insert"; unit: string; id: string } =>
  typeof edit === "object" && edit !== null && (edit as { action?: unknown }).action === "insert" && typeof (edit as { unit?: unknown }).unit === "string";

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return String(error);
}

const sameSources = (cache: ReadonlyMap<string, { language: Language; text: string }>, files: readonly WorkspaceDocument[]) =>
  cache.size === files.length &&
  files.every((file) => {
    const held = cache.get(file.id);
    return held !== undefined && held.language === file.language && held.text === file.text;
  });

export class WorkspaceSession {
  #state: WorkspaceState = initialState;
  #engines: SessionEngines | null = null;
  #editor: EditorHandle | null = null;
  #editorStates: EditorStates | null = null;
  readonly #listeners = new Set<() => void>();
  readonly #cache = new Map<string, { language: Language; text: string }>();
  readonly #tidied = new Map<string, number>();
  #automatic = false;
  /** The snapshot view list the diagrams were taken from. */
  #viewsFrom: readonly Graphic[] | null = null;
  #drafts: DraftSaver | null = null;
  #layout: () => WorkspacePreferences = () => defaultPreferences.workspace;
  /** Set while an HDL Designer import waits to be applied: tidying would change what it applies to. */
  importWaiting = false;
  readonly #pageDerivation: PageDerivation;
  readonly #later: TaskScheduler;
  // The tidy's answer asked in a task of its own once the page instance has derived the revision,
  // and the cancel of that task while it waits.
  #tidyAhead: { document: string; revision: number; edits: SourceEdit[] } | null = null;
  #tidyAheadPosted: (() => void) | null = null;
  // The tidy asked for a later task while one is: its cancel, and the edits it got when only
  // their application is left.
  #tidyPosted: (() => void) | null = null;
  #tidyHeld: { document: string; revision: number; edits: SourceEdit[] } | null = null;
  readonly #warmUp = new PreparationWarmUp();

  /** `first` runs the page instance's first derivation step after a change; `later` its further steps and the tidy's answer asked ahead. */
  constructor(first: TaskScheduler = afterNextFrame, later: TaskScheduler = nextTask) {
    this.#later = later;
    this.#pageDerivation = new PageDerivation(first, later, (document, revision) => this.#askTidyAhead(document, revision));
  }

  readonly get = (): WorkspaceState => this.#state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  };

  get engines(): SessionEngines | null {
    return this.#engines;
  }

  get editor(): EditorHandle | null {
    return this.#editor;
  }

  /** The active document's record as the mirror holds it. */
  activeDocument(): WorkspaceDocument | undefined {
    const { documents, active } = this.#state;
    return documents.find((document) => document.id === active);
  }

  update(change: Partial<WorkspaceState>): void {
    const next = { ...this.#state, ...change };
    const before = this.#state;
    const draftDue = next.ready && (next.documents !== before.documents || next.active !== before.active || !before.ready);
    this.#state = next;
    if ("documents" in change) this.#editorStates?.retain(next.documents.map((document) => document.id));
    if (draftDue) this.#saveDraft("status" in change);
    for (const listener of this.#listeners) listener();
  }

  showError(text: string | null): void {
    this.update({ error: text });
  }

  attachEngines(engines: SessionEngines | null): void {
    this.#engines = engines;
    this.#pageDerivation.cancel();
    this.#dropTidy();
  }

  /** Forgets tidy edits that wait for their task: they were made for a text about to be replaced. */
  #dropTidy(): void {
    this.#tidyPosted?.();
    this.#tidyPosted = null;
    this.#tidyHeld = null;
    this.#forgetTidyAhead();
  }

  #forgetTidyAhead(): void {
    this.#tidyAheadPosted?.();
    this.#tidyAheadPosted = null;
    this.#tidyAhead = null;
  }

  /**
   * The engine's tidying answer for a revision the page instance has just derived, asked in a task
   * of its own: the commit that shows the analysis as current then takes it and asks nothing. The
   * answer is the same one the commit would get, as nothing has changed the engine's sources since;
   * any change forgets it.
   */
  #askTidyAhead(document: string, revision: number): void {
    this.#forgetTidyAhead();
    this.#tidyAheadPosted = this.#later(() => {
      this.#tidyAheadPosted = null;
      const engines = this.#engines;
      const { active, revision: current } = this.#state;
      if (engines === null || active !== document || current !== revision || this.#tidied.get(document) === revision || this.importWaiting) return;
      try {
        const reply = engines.client.request<{ revision: number; edits: SourceEdit[] }>({ op: "reconcile_metadata", document, revision });
        this.#tidyAhead = { document, revision, edits: reply.edits };
      } catch {
        // Asked again when due, which says why it fails.
      }
    });
  }

  attachEditor(editor: EditorHandle | null): void {
    this.#editor = editor;
    const reveal = this.#revealOnMount;
    if (editor !== null && reveal !== null && reveal.document === this.#state.active) {
      this.#revealOnMount = null;
      editor.reveal(reveal.span, { focus: true });
    }
  }

  /** A definition shown in another document: revealed once its editor mounts, its view chosen with its diagrams. */
  #revealOnMount: { document: string; span: Span } | null = null;
  #definitionView: { document: string; span: Span } | null = null;

  /** Shows a definition (a module, an architecture, a bundle) in the source and selects its structure view. */
  openDefinition(location: { document: string; span: Span }): boolean {
    if (!this.#state.documents.some((d) => d.id === location.document)) {
      this.update({ status: "The definition file is no longer loaded." });
      return false;
    }
    if (location.document === this.#state.active) {
      this.#editor?.reveal(location.span, { focus: true });
      // Without its view yet (analysis under way), the next complete analysis chooses it.
      const view = viewWithSpan(this.#state.diagrams, location.span);
      this.#definitionView = view === null ? location : null;
      if (view !== null) this.update({ selectedDiagram: view.id });
      return true;
    }
    this.#revealOnMount = location;
    this.#definitionView = location;
    return this.activateDocument(location.document);
  }

  attachEditorStates(states: EditorStates | null): void {
    this.#editorStates = states;
  }

  /** Saves the local draft through `write` after every change once ready; null saves nothing. */
  attachDrafts(write: ((record: DraftRecord) => Promise<void>) | null, layout: () => WorkspacePreferences): void {
    this.#drafts = write === null ? null : new DraftSaver(this.draftProgress, write);
    this.#layout = layout;
  }

  // ---- documents ----

  /** Replaces one document's record (same id) in the list, with other changes of the state. */
  replaceDocument(document: WorkspaceDocument, change: Partial<WorkspaceState> = {}): void {
    this.update({ ...change, documents: this.#state.documents.map((d) => (d.id === document.id ? document : d)) });
  }

  /** Appends documents, then activates one of them (or an open one). */
  addDocuments(added: readonly WorkspaceDocument[], activate: string): void {
    this.update({ documents: [...this.#state.documents, ...added] });
    this.activateDocument(activate);
  }

  // ---- engine ----

  #send(request: ChangeRequest): unknown {
    const engines = this.#engines!;
    const reply = engines.client.request(request);
    engines.analyze(request);
    return reply;
  }

  #setRevision(active: string | null, revision: number | null): void {
    this.#engines?.intake.activate(active, revision);
  }

  /** Opens a document in both engine instances and makes it active; a failure shows in the banner. */
  activateDocument(id: string): boolean {
    const engines = this.#engines;
    if (engines === null) return false;
    const document = this.#state.documents.find((d) => d.id === id);
    if (document === undefined) return false;
    try {
      this.#tidied.delete(id);
      // Opening again may give the same revision number to another text (a "project" starts a
      // changed document anew), so edits held for the document before it are not applied.
      this.#dropTidy();
      // A definition waiting for another file is no longer wanted once this one opens.
      if (this.#revealOnMount?.document !== id) this.#revealOnMount = null;
      if (this.#definitionView?.document !== id) this.#definitionView = null;
      const files = this.#state.documents;
      if (!sameSources(this.#cache, files)) {
        this.#send({ op: "project", sources: files.map(({ id: name, language, text }) => ({ document: name, language, text })) });
        this.#cache.clear();
        for (const file of files) this.#cache.set(file.id, { language: file.language, text: file.text });
      }
      const request: ChangeRequest = { op: "source", document: id };
      const reply = engines.client.request<SourceReply>(request);
      if (reply.text !== document.text) throw new Error(sourceChangedBeforeOpen);
      this.#setRevision(id, reply.revision);
      this.update({
        active: id,
        revision: reply.revision,
        library: [],
        canUndo: false,
        canRedo: false,
        diagrams: [],
        selectedDiagram: null,
        cursor: { offset: 0, line: 1 },
      });
      engines.analyze(request);
      this.#deriveAhead(engines, id, reply.revision);
      return true;
    } catch (error) {
      this.showError(errorText(error));
      return false;
    }
  }

  /** The editor's veto: sends the change to the engine and answers whether the editor may apply it. */
  readonly acceptEdit = (changes: readonly Change[], sourceText: string, related: readonly RelatedEdit[] = []): boolean => {
    const engines = this.#engines;
    const { active, revision } = this.#state;
    if (engines === null || active === null || revision === null) return false;
    try {
      if (related.length > 0) return this.#acceptTransaction(engines, active, changes, sourceText, related);
      const request: ChangeRequest = { op: "edit", document: active, revision, changes: [...changes] };
      const reply = engines.client.request<EditReply>(request);
      const language = this.#cache.get(active)?.language ?? this.activeDocument()!.language;
      this.#cache.set(active, { language, text: sourceText });
      this.#setRevision(active, reply.revision);
      const automatic = this.#automatic;
      this.update({
        revision: reply.revision,
        documents: this.#state.documents.map((d) => (d.id === active ? withEditedText(d, sourceText, automatic) : d)),
      });
      engines.analyze(request);
      this.#deriveAhead(engines, active, reply.revision);
      return true;
    } catch (error) {
      this.showError(errorText(error));
      return false;
    }
  };

  // The worker derives the new revision; the page instance derives it too, a stage per task of
  // its own, so that the tidying and the diagram edits that follow pay only for their preparations.
  #deriveAhead(engines: SessionEngines, document: string, revision: number, again = false): void {
    this.#forgetTidyAhead();
    this.#pageDerivation.ahead(engines.client, document, revision, () => ({ document: this.#state.active, revision: this.#state.revision }), again);
  }

  #acceptTransaction(
    engines: SessionEngines,
    active: string,
    changes: readonly Change[],
    sourceText: string,
    related: readonly RelatedEdit[],
  ): boolean {
    const expected = engines.client.request<ProjectVersion>({ op: "project_version" });
    const documents = this.#state.documents;
    for (const edit of related) {
      if (documents.find((d) => d.id === edit.document)?.text !== edit.before) throw new Error(relatedFileChanged);
    }
    const edits = [{ document: active, changes: [...changes] }];
    for (const edit of related) {
      const diff = diffAsEdit(edit.before, edit.after);
      edits.push({ document: edit.document, changes: diff === null ? [] : editsToSourceChanges(edit.before, [diff]) });
    }
    const request: ChangeRequest = { op: "transaction", transaction: { expected, edits } };
    const reply = engines.client.request<TransactionReply>(request);
    const after = new Map(related.map((edit) => [edit.document, edit.after]));
    after.set(active, sourceText);
    const next = documents.map((d) => (after.has(d.id) ? { ...d, text: after.get(d.id)! } : d));
    for (const edit of related) this.#editorStates?.synchronize(edit.document, edit.before, edit.after);
    const revision = reply.version.documents[active] ?? null;
    this.#cache.clear();
    for (const file of next) this.#cache.set(file.id, { language: file.language, text: file.text });
    this.#setRevision(active, revision);
    this.update({ documents: next, revision, error: null });
    engines.analyze({ ...request, document: active });
    if (revision !== null) this.#deriveAhead(engines, active, revision);
    return true;
  }

  /**
   * Asks the page's engine for the plan of a rename or declaration on the text the request was made
   * on; the result is the plan, or the sentence to show.
   */
  prepareEditorAction(request: SourceActionRequest | null, action: EditorAction): { plan: EditorPlan } | { error: string } {
    const engines = this.#engines;
    const editor = this.#editor;
    const { active } = this.#state;
    if (engines === null || editor === null || active === null || request === null || editor.text() !== request.source) {
      return { error: sourceChangedIdentifier };
    }
    try {
      const expected = engines.client.request<ProjectVersion>({ op: "project_version" });
      const editorAction: Record<string, unknown> = { ...action, expected, offset: request.span.start, span: request.span };
      if (request.previous) editorAction["previous"] = request.previous;
      const plan = engines.client.request<EditorPlan>({ op: "editor_plan", document: active, editor_action: editorAction });
      return { plan };
    } catch (error) {
      return { error: errorText(error) };
    }
  }

  /**
   * Applies a plan as one editor change carrying the other documents' edits, only while the project
   * version and every planned file's text are still those the plan was made on.
   */
  applyEditorPlan(plan: EditorPlan): boolean {
    const engines = this.#engines;
    const editor = this.#editor;
    const { active, documents } = this.#state;
    if (engines === null || editor === null || active === null) return false;
    try {
      const version = engines.client.request<ProjectVersion>({ op: "project_version" });
      if (JSON.stringify(version) !== JSON.stringify(plan.expected)) return false;
    } catch {
      return false;
    }
    for (const file of plan.files) {
      const text = file.document === active ? editor.text() : documents.find((d) => d.id === file.document)?.text;
      if (text !== file.before) return false;
    }
    const own = plan.files.find((f) => f.document === active);
    const related = plan.files.filter((f) => f.document !== active).map(({ document, before, after }) => ({ document, before, after }));
    return editor.applyEdits(own?.edits ?? [], related);
  }

  /** Applies a correction's edits as one ordinary edit while the editor still shows `source`. */
  applyCorrection(source: string, edits: readonly SourceEdit[]): boolean {
    const editor = this.#editor;
    if (editor === null || editor.text() !== source) return false;
    try {
      return editor.applyEdits(edits);
    } catch {
      return false;
    }
  }

  /**
   * Replaces the active document with an AI proposal as one edit, only while analysis is current and
   * the text is still `basis`, the one the question was asked on: a proposal for an older text would
   * drop the edits made since. A failure reaches the banner.
   */
  applyProposal(proposal: string, basis: string): boolean {
    this.settleTidy();
    const engines = this.#engines;
    const editor = this.#editor;
    const fail = (reason: string) => {
      this.showError(proposalFailed(reason));
      return false;
    };
    if (engines === null || editor === null || this.#state.active === null) return fail("Open an HDL source file first.");
    if (!analysisCurrent(engines.intake.get())) return fail("Analysis is still updating. Try again in a moment.");
    const text = editor.text();
    if (text !== basis) return fail("The source changed after the question was asked. Ask again.");
    if (text === proposal) return false;
    const before = this.#state.error;
    try {
      if (editor.applyEdits([{ span: { start: 0, end: utf8Length(text) }, text: proposal }])) return true;
    } catch (error) {
      return fail(errorText(error));
    }
    const refused = this.#state.error;
    return fail(refused !== null && refused !== before ? refused : "The editor kept the current source.");
  }

  /**
   * Sends region edits for the active document at `revision` and applies what the engine answers;
   * with `unfold`, the marker of each identity it returns is unfolded. "stale" when the document or
   * revision moved, the engine's sentence otherwise; the caller chooses whether it is shown.
   */
  regionEdit(regions: readonly RegionEdit[], revision: number, options: { document?: string; unfold?: boolean } = {}): "applied" | "stale" | { error: string } {
    const engines = this.#engines;
    const editor = this.#editor;
    const { active } = this.#state;
    if (engines === null || editor === null || active === null) return { error: "Open an HDL source file first." };
    if (revision !== this.#state.revision || (options.document !== undefined && options.document !== active)) return "stale";
    let reply: { revision: number; edits: SourceEdit[]; identities?: string[] };
    try {
      reply = engines.client.request({ op: "region_metadata", document: active, revision, regions: [...regions] });
    } catch (error) {
      const text = errorText(error);
      return text === regionSourceChanged ? "stale" : { error: text };
    }
    if (reply.revision !== this.#state.revision) return "stale";
    if (reply.edits.length > 0) {
      try {
        if (!editor.applyEdits(reply.edits)) return { error: this.#state.error ?? "The editor kept the current source." };
      } catch (error) {
        return { error: errorText(error) };
      }
    }
    if (options.unfold) for (const id of reply.identities ?? []) editor.showAnnotation(id);
    return "applied";
  }

  /**
   * Sends one block edit while analysis is current at `revision` and applies what the engine answers;
   * a new block gets an id no marker or block has, and its view is shown afterwards. Refusals reach
   * the status line.
   */
  blockEdit(edit: BlockEdit, revision: number | null): boolean {
    this.settleTidy();
    const engines = this.#engines;
    const editor = this.#editor;
    const { active, diagrams } = this.#state;
    if (engines === null || editor === null || active === null || revision === null || revision !== this.#state.revision) return false;
    const intake = engines.intake.get();
    if (!analysisCurrent(intake)) return false;
    let sent = edit;
    if (edit.action === "create" || edit.action === "regroup") {
      const taken = [
        ...(intake.current?.snapshot.presentation_markers ?? []).map((m) => m.id),
        ...diagrams.flatMap((view) => (view.block ? [view.block.id] : [])),
      ];
      sent = { ...edit, id: readableId(edit.name, taken) };
    }
    try {
      const reply = engines.client.request<{ revision: number; edits: SourceEdit[] }>({ op: "block", document: active, revision, block: sent });
      if (!editor.applyEdits(reply.edits)) return false;
    } catch (error) {
      this.update({ status: errorText(error) });
      return false;
    }
    if (sent.action === "ungroup") {
      const parent = diagrams.find((view) => view.block?.id === sent.id)?.block?.parent;
      if (parent) this.update({ selectedDiagram: parent });
    } else if (sent.action !== "rename") {
      this.update({ selectedDiagram: `block:${sent.id}` });
    }
    return true;
  }

  /**
   * Sends appearance changes of the selected diagram (a nested machine's through its parent view)
   * while analysis is current, and applies the engine's edits; refusals reach the banner as the
   * engine words them.
   */
  presentationEdit(changes: readonly PresentationChange[]): boolean {
    this.settleTidy();
    const engines = this.#engines;
    const editor = this.#editor;
    const { active, revision, diagrams, selectedDiagram } = this.#state;
    if (engines === null || editor === null || active === null || revision === null) return false;
    if (!analysisCurrent(engines.intake.get())) return false;
    const view = diagrams.find((d) => d.id === selectedDiagram) as MachineView | undefined;
    if (view === undefined) return false;
    const parent = view.fsm_child ? (diagrams.find((d) => d.id === view.fsm_child!.parent_id) ?? null) : null;
    const built = presentationRequest(view, changes, parent);
    if ("error" in built) {
      this.showError(built.error);
      return false;
    }
    try {
      const reply = engines.client.request<{ revision: number; edits: SourceEdit[] }>({ ...built.request, document: active, revision });
      if (reply.revision !== revision) return false;
      return editor.applyEdits(reply.edits);
    } catch (error) {
      const text = errorText(error);
      const wholeBundle = changes.some((c) => c.node.kind === "bundle");
      this.showError(wholeBundle && text.includes("Unknown operation") ? bundleEditingNeedsUpdate : text);
      return false;
    }
  }

  /**
   * Sends one state-machine edit while analysis is current at `revision` and applies the engine's
   * edits (none is a success). A refusal goes to `report` as the engine words it, else to the banner;
   * staleness and edits the editor does not take report that the source changed.
   */
  fsmEdit(edit: FsmEdit, revision: number | null, report?: (message: string) => void): boolean {
    this.settleTidy();
    const engines = this.#engines;
    const editor = this.#editor;
    const { active } = this.#state;
    const fail = (message: string) => {
      if (report) report(message);
      else this.showError(message);
      return false;
    };
    if (engines === null || editor === null || active === null) return fail(fsmSourceChanged);
    if (revision === null || revision !== this.#state.revision || !analysisCurrent(engines.intake.get())) return fail(fsmSourceChanged);
    let reply: { revision: number; edits: SourceEdit[] };
    try {
      reply = engines.client.request<{ revision: number; edits: SourceEdit[] }>({ op: "fsm", document: active, revision, fsm: edit });
    } catch (error) {
      return fail(errorText(error));
    }
    if (reply.revision !== revision) return fail(fsmSourceChanged);
    if (reply.edits.length === 0) return true;
    return editor.applyEdits(reply.edits) || fail(fsmSourceChanged);
  }

  /**
   * Sends an instance edit (a parameter, a connection or a placed module) prepared at `revision`
   * while analysis is current, and applies the engine's edits; refusals reach the status line.
   */
  instanceEdit(edit: unknown, revision: number | null): boolean {
    this.settleTidy();
    const engines = this.#engines;
    const editor = this.#editor;
    const { active } = this.#state;
    if (engines === null || editor === null || active === null || revision === null || revision !== this.#state.revision) return false;
    const intake = engines.intake.get();
    if (!analysisCurrent(intake)) return false;
    let sent = edit;
    if (isInsert(edit)) {
      // A placed instance's identity must be new to the whole document, not only to its view.
      const taken = [
        ...(intake.current?.snapshot.presentation_markers ?? []).map((m) => m.id),
        ...referencedIdentities(editor.text()),
        ...this.#state.diagrams.flatMap((view) => view.nodes.flatMap((n) => (n.metadata_id ? [n.metadata_id] : []))),
      ];
      sent = { ...edit, id: readableId(edit.unit, taken) };
    }
    try {
      const reply = engines.client.request<{ revision: number; edits: SourceEdit[] }>({
        op: "instance", document: active, revision, instance: sent,
      } as unknown as EngineRequest);
      if (reply.revision !== revision) return false;
      return reply.edits.length === 0 || editor.applyEdits(reply.edits);
    } catch (error) {
      this.update({ status: errorText(error) });
      return false;
    }
  }

  /** The source a bundle panel opens on, while analysis of the active document is current. */
  bundleContext(): BundleContext | null {
    const engines = this.#engines;
    const editor = this.#editor;
    const { active, revision } = this.#state;
    if (engines === null || editor === null || active === null || revision === null || !analysisCurrent(engines.intake.get())) return null;
    return { document: active, revision, source: editor.text() };
  }

  /** The declarations of the shown snapshot's bindings, from which the bundle editor takes its signals. */
  bindings(): Bindings | undefined {
    return this.#engines?.intake.bindings?.();
  }

  /** Sends a bundle edit prepared against `context`; a refusal's sentence also reaches the status line. */
  bundleEdit(edit: unknown, context: BundleContext): BundleOutcome {
    this.settleTidy();
    const engines = this.#engines;
    const editor = this.#editor;
    if (engines === null || editor === null || this.#state.active === null) return { ok: false, error: "Open an HDL source file before editing bundles." };
    const outcome = bundleRequest(
      edit,
      context,
      () => ({ fresh: analysisCurrent(engines.intake.get()), document: this.#state.active, revision: this.#state.revision }),
      engines.client as { request<T>(request: never): T },
      editor,
    );
    if (!outcome.ok) this.update({ status: outcome.error });
    return outcome;
  }

  /**
   * Sets or clears a definition's behaviour model in its module's symbol presentation. A definition
   * in another open document changes that document without activating it. Refusals reach the status line.
   */
  editBehaviorModel(definition: Pick<Definition, "document" | "name" | "span">, setting: { program: string; args: string[] } | null): boolean {
    const engines = this.#engines;
    const editor = this.#editor;
    if (engines === null || editor === null) return false;
    const target = this.#state.documents.find((d) => d.id === definition.document);
    if (target === undefined) {
      this.update({ status: "The behavior model definition file is no longer loaded." });
      return false;
    }
    try {
      const { revision } = engines.client.request<SourceReply>({ op: "source", document: target.id });
      const reply = engines.client.request<{ revision: number; edits: SourceEdit[] }>({
        op: "module-presentation",
        document: target.id,
        revision,
        module_presentation: {
          module_span: definition.span,
          id: readableId(definition.name, []),
          presentation: setting ? { behavior_model: setting.args.length > 0 ? setting : { program: setting.program } } : {},
          clear: setting ? [] : ["behavior_model"],
        },
      } as unknown as EngineRequest);
      if (target.id === this.#state.active) return reply.edits.length === 0 || editor.applyEdits(reply.edits);
      if (reply.edits.length === 0) return true;
      const changes = editsToSourceChanges(target.text, reply.edits);
      const request: ChangeRequest = { op: "edit", document: target.id, revision, changes };
      const edited = engines.client.request<EditReply>(request);
      engines.analyze(request);
      const after = applyEditsToText(target.text, reply.edits);
      this.#editorStates?.synchronize(target.id, target.text, after);
      this.update({ documents: this.#state.documents.map((d) => (d.id === target.id ? withEditedText(d, after, false) : d)) });
      // The active document's resolution read the other one: it is derived again ahead.
      const { active: shown, revision: current } = this.#state;
      if (shown !== null && current !== null) this.#deriveAhead(engines, shown, current, true);
      return edited.revision !== revision;
    } catch (error) {
      this.update({ status: errorText(error) });
      return false;
    }
  }

  /** Applies engine edits to the editor as automatic metadata: what they change counts as unedited. */
  applyAutomatic(edits: readonly SourceEdit[]): boolean {
    const editor = this.#editor;
    if (editor === null || edits.length === 0) return false;
    this.#automatic = true;
    try {
      return editor.applyEdits(edits, [], { automaticMetadata: true });
    } finally {
      this.#automatic = false;
    }
  }

  /** Asks the engine to tidy the active document's metadata and applies what it answers. */
  reconcileMetadata(): void {
    const tidy = this.#askTidy();
    if (tidy !== null && tidy.edits.length > 0) this.applyAutomatic(tidy.edits);
  }

  /** The engine's tidying edits for the active revision; null when there is none or it failed (said so). */
  #askTidy(): { document: string; revision: number; edits: SourceEdit[] } | null {
    const engines = this.#engines;
    const { active, revision } = this.#state;
    if (engines === null || active === null || revision === null) return null;
    const ahead = this.#tidyAhead;
    this.#forgetTidyAhead();
    try {
      const reply =
        ahead !== null && ahead.document === active && ahead.revision === revision
          ? ahead
          : engines.client.request<{ revision: number; edits: SourceEdit[] }>({ op: "reconcile_metadata", document: active, revision });
      this.#pageDerivation.derived(active, revision);
      return { document: active, revision, edits: reply.edits };
    } catch (error) {
      this.showError(tidyFailed(errorText(error)));
      return null;
    }
  }

  /** Whether the active revision is current, not yet tidied and its metadata reads without a fault. */
  #tidyDue(): boolean {
    const engines = this.#engines;
    const { ready, active, revision } = this.#state;
    if (engines === null || !ready || active === null || revision === null || this.#editor === null || this.importWaiting) return false;
    const intake = engines.intake.get();
    if (!analysisCurrent(intake) || intake.active !== active || this.#tidied.get(active) === revision) return false;
    const diagnostics = intake.current?.snapshot.syntax?.diagnostics ?? [];
    return !diagnostics.some((d) => d.code === "DIAGRAM_METADATA" || d.code === "LAYOUT_DATA");
  }

  /** Automatic tidying, at most once per document revision, once analysis is current. */
  tidyIfDue(): void {
    if (!this.#tidyDue()) return;
    this.#tidied.set(this.#state.active!, this.#state.revision!);
    this.reconcileMetadata();
  }

  /**
   * The tidying, when it is due: the engine's answer at once, as before, and its edits through the
   * editor in tasks of their own. A long file's first tidy is thousands of edits, and inside the
   * commit that showed the analysis they made one task of the drawing, the answer and the editor's
   * transaction. While the edits wait (`tidyHeld`), the page is drawn as it is once they are in:
   * the analysis is of a revision about to end, so it is not current and its snapshot is not shown;
   * only the text takes them two tasks later. Edits whose revision moved on meanwhile are dropped (the
   * new revision is tidied in its turn), and a diagram or proposal edit asked for meanwhile applies
   * them first (`settleTidy`), so it meets the text a tidy in the commit would have left.
   */
  tidyLater(schedule: TaskScheduler = urgentTask): void {
    if (this.#tidyPosted !== null || !this.#tidyDue()) return;
    this.#tidied.set(this.#state.active!, this.#state.revision!);
    const tidy = this.#askTidy();
    if (tidy === null || tidy.edits.length === 0) return;
    this.#tidyHeld = tidy;
    // Two tasks: the editor's next state, then the view brought to it and the edit sent on. Either
    // is about half of what they were together.
    this.#tidyPosted = schedule(() => {
      this.#tidyPosted = null;
      if (!this.tidyHeld()) return this.#finishHeldTidy();
      this.#editor?.prepareEdits(tidy.edits, [], { automaticMetadata: true });
      this.#tidyPosted = schedule(() => {
        this.#tidyPosted = null;
        this.#finishHeldTidy();
      });
    });
    this.#tidyDone();
  }

  /** Whether the tidy's edits for the active revision wait for their task. */
  tidyHeld(): boolean {
    const held = this.#tidyHeld;
    return held !== null && held.document === this.#state.active && held.revision === this.#state.revision;
  }

  /** Whether a tidy is due or its edits still wait: the analysis is not shown current yet. */
  tidyPending(): boolean {
    return this.tidyHeld() || this.#tidyDue();
  }

  /** Applies at once tidy edits that wait for their task (never while rendering: it edits). */
  settleTidy(): void {
    if (this.#tidyPosted === null) return;
    this.#tidyPosted();
    this.#tidyPosted = null;
    this.#finishHeldTidy();
  }

  #finishHeldTidy(): void {
    if (!this.#applyHeldTidy()) this.#tidyDone();
  }

  /** Applies the held tidy's edits while their revision is the active one; whether it did. */
  #applyHeldTidy(): boolean {
    const tidy = this.#tidyHeld;
    this.#tidyHeld = null;
    if (tidy === null) return false;
    const { active, revision } = this.#state;
    return active === tidy.document && revision === tidy.revision && this.applyAutomatic(tidy.edits);
  }

  // The page is drawn again when edits are held back, and when held edits came to nothing.
  #tidyDone(): void {
    this.update({});
  }

  /** Takes the intake's shown snapshot in: diagrams at stage 4 (the previous choice if it is still there), library from stage 3. */
  takeSnapshot(intake: Intake): void {
    const current = intake.current;
    const { active, revision } = this.#state;
    if (current === null || current.document !== active || current.snapshot.revision !== revision) return;
    const { snapshot } = current;
    const change: Partial<WorkspaceState> = {};
    if (snapshot.stage >= 3 && snapshot.library !== this.#state.library) change.library = snapshot.library ?? [];
    if (snapshot.stage === 4 && snapshot.views !== undefined && snapshot.views !== this.#viewsFrom) {
      this.#viewsFrom = snapshot.views;
      // Nested machine views join the list; the shown view survives a reanalysis that renumbers it.
      const views = machineViews(snapshot.views);
      const id = this.#state.selectedDiagram;
      const previous = this.#state.diagrams.find((view) => view.id === id) ?? null;
      const wanted = this.#definitionView?.document === active ? this.#definitionView.span : null;
      const definitionView = wanted ? viewWithSpan(views, wanted) : null;
      if (wanted) this.#definitionView = null;
      const chosen = definitionView ?? sameView(views, id, previous) ?? defaultView(views, null, snapshot.syntax?.modules ?? []);
      change.diagrams = views;
      change.selectedDiagram = chosen?.id ?? null;
      const engines = this.#engines;
      if (engines !== null) this.#warmUp.warm(engines.client, active, revision, views, () => ({ document: this.#state.active, revision: this.#state.revision }));
    }
    if (Object.keys(change).length > 0) this.update(change);
  }

  // ---- the local draft ----

  draftRecord(): DraftRecord {
    return draftRecord(this.#state.documents, this.#state.active ?? "", this.#layout());
  }

  /** Reports of the draft saver: its state and status, and the banner of a failed save. */
  readonly draftProgress = ({ state, status, banner }: DraftProgress): void => {
    if (banner !== undefined) this.update({ draftState: state, status, error: banner });
    else if (this.#keepStatus) this.update({ draftState: state });
    else this.update({ draftState: state, status });
  };

  // A draft save caused by a change that brings its own status ("Example workspace", "Saved … to
  // disk") leaves that status in place; its state and a failure still show.
  #keepStatus = false;

  #saveDraft(keepStatus: boolean): void {
    this.#keepStatus = keepStatus;
    void this.#drafts?.save(this.draftRecord());
  }

  /**
   * The step before an update installs: refused while simulation input drafts are kept, else the
   * pending draft saves finish and the current record is saved once more.
   */
  async prepareForUpdate(unsavedSimulationInputs = false): Promise<void> {
    if (unsavedSimulationInputs) throw new Error("Save or discard your simulation input drafts before updating.");
    const drafts = this.#drafts;
    if (drafts === null) return;
    await drafts.settled();
    if (!(await drafts.save(this.draftRecord()))) throw new Error(this.#state.error ?? "Draft not saved");
  }
}
