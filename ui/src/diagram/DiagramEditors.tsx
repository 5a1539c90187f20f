// The diagram's instance and bundle editing: a badge on every instance that opens its editor, the
// bundle inspector on a bundle's contact or wire, the bundle editor, and the module library with
// its placement (drop, click, or Enter at the centre). The canvas renders the badges inside its
// drawing and the rest beside it; each panel sends its edits through the callbacks of `editing`.
import { type ReactElement, useCallback, useContext, useEffect, useMemo, useRef, useState } from "react";
import type { Language } from "../records/requests.ts";
import type { Bundle, Definition, Graphic, ViewNode } from "../records/snapshot.ts";
import type { BehaviorModel, BehaviorReply, BehaviorRequest } from "../simulation/behavior-model.ts";
import { bundleScope, type BundleConnection } from "./bundles.ts";
import { bundleTargets, connectionEdit, scopeSignalsOf, selectedSignalKeys, type ConnectTarget, type ScopeSignals } from "./bundle-editor.ts";
import { BundleEditor, BundleInspector } from "./BundlePanels.tsx";
import { badgeLabel } from "./instance-editor.ts";
import { InstanceEditor, type SourceLocation } from "./InstanceEditor.tsx";
import type { DiagramLayout } from "./layout.ts";
import { DiagramToolHost, ToolbarSlot } from "./DiagramToolbar.tsx";
import { ModuleLibrary } from "./ModuleLibrary.tsx";
import { definitionFromDrop, MODULE_DRAG_TYPE } from "./module-library.ts";
import { isShaped } from "./shapes.ts";
import { MODULE_NOT_PLACED, placeModuleEdit, type BundleContext, type BundleOutcome, type SelectionItem } from "./presentation.ts";

/** What the host offers for editing instances and bundles; a missing callback hides its action. */
export interface DiagramEditing {
  readonly onInstanceEdit?: (edit: unknown, revision: number | null) => boolean;
  readonly onBundleEdit?: (edit: unknown, context: BundleContext) => BundleOutcome;
  readonly onBundleConnect?: (edit: unknown, context: BundleContext) => BundleOutcome;
  /** The source a bundle panel opens on, while analysis is current. */
  readonly bundleContext?: () => BundleContext | null;
  readonly bundleSignals?: readonly ScopeSignals[];
  /** Signal keys preselected in a new bundle, when the drawing's selection gives none. */
  readonly selectedSignals?: readonly string[];
  readonly fileNames?: Readonly<Record<string, string>>;
  readonly onOpenDefinition?: (location: SourceLocation) => void;
  readonly onRunModel?: (request: BehaviorRequest) => Promise<BehaviorReply>;
  readonly onCancelModel?: () => Promise<unknown>;
  readonly onEditModel?: (definition: Definition, setting: BehaviorModel | null) => boolean;
}

export interface DiagramEditorsInput {
  readonly graphic: Graphic;
  readonly graphics: readonly Graphic[];
  readonly layout: DiagramLayout;
  readonly revision: number | null;
  readonly stale: boolean;
  readonly library: readonly Definition[];
  readonly language: Language;
  readonly editing: DiagramEditing | undefined;
  /** The drawing's selection: its signals are preselected in a new bundle. */
  readonly selection?: readonly SelectionItem[];
  /** A successful bundle edit clears the drawing's selection. */
  readonly clearSelection?: () => void;
  /** A shape is edited or a route previewed: no new bundle meanwhile. */
  readonly busy?: boolean;
}

const NO_NAMES: Readonly<Record<string, string>> = {};
const NO_EDITING: DiagramEditing = {};
const NO_SIGNALS: readonly ScopeSignals[] = [];
const unavailable: BundleOutcome = { ok: false, error: "Bundle editing is unavailable." };

interface InspectorState {
  readonly bundle: string;
  readonly connection: string | null;
  readonly anchor: Element;
  readonly context: BundleContext | null;
}

interface EditorState {
  readonly bundle: string | null;
  readonly selected: readonly string[];
  readonly context: BundleContext;
  readonly anchor: Element | null;
}

/** The badges to draw inside the drawing, and the tools and panels beside it. */
export function useDiagramEditors(input: DiagramEditorsInput): { badges: ReactElement | null; overlay: ReactElement | null; open: boolean } {
  const { graphic, graphics, layout, revision, stale, library, language } = input;
  const editing = input.editing ?? NO_EDITING;
  const structure = graphic.kind === "structure";
  const [instance, setInstance] = useState<{ node: ViewNode; anchor: Element; opened: number } | null>(null);
  const [inspector, setInspector] = useState<InspectorState | null>(null);
  const [bundleEditor, setBundleEditor] = useState<EditorState | null>(null);
  const [placing, setPlacing] = useState<{ definition: Definition; revision: number | null } | null>(null);
  const [pending, setPending] = useState<string | null>(null);
  const [message, setMessage] = useState("");
  const root = useRef<HTMLDivElement>(null);
  const createButton = useRef<HTMLButtonElement>(null);

  const scope = useMemo(() => (structure ? bundleScope(graphic, graphics) : null), [structure, graphic, graphics]);
  const scopeName = graphics.find((v) => scope && v.span.start === scope.start && v.span.end === scope.end)?.title ?? graphic.title;
  const bundles = graphic.bundles ?? [];
  // Read only while the bundle editor is open: the workspace parses the bindings when asked.
  const signals = scope && bundleEditor ? scopeSignalsOf(editing.bundleSignals ?? NO_SIGNALS, scope) : [];
  const bundleEditing = structure && editing.onBundleEdit !== undefined && editing.bundleContext !== undefined;
  const canBundle = bundleEditing && scope !== null;
  const toolHost = useContext(DiagramToolHost);
  const canPlace = structure && editing.onInstanceEdit !== undefined;
  const drawing = useCallback(() => root.current?.parentElement?.querySelector<SVGSVGElement>("svg.diagram-drawing") ?? null, []);

  // Without its button (the toolbar folded away) the library's panel stands by the drawing.
  const [libraryAnchor, setLibraryAnchor] = useState<Element | null>(null);
  useEffect(() => setLibraryAnchor(drawing()), [drawing, graphic.id]);

  // Placement ends with a new revision or staleness.
  useEffect(() => {
    if (placing && (stale || placing.revision !== revision)) setPlacing(null);
  }, [placing, stale, revision]);

  const place = useCallback(
    (definition: Definition, x: number, y: number) => {
      const ok = editing.onInstanceEdit?.(placeModuleEdit(graphic, definition, x, y), revision) ?? false;
      setMessage(ok ? "" : MODULE_NOT_PLACED);
      if (ok) setPlacing(null);
    },
    [editing, graphic, revision],
  );

  const openInspector = useCallback(
    (bundle: string, connection: string | null, anchor: Element) => {
      setInstance(null);
      setBundleEditor(null);
      setInspector({ bundle, connection, anchor, context: editing.bundleContext?.() ?? null });
    },
    [editing],
  );

  // Pointer, key and drop handling on the drawing itself.
  useEffect(() => {
    const svg = drawing();
    if (svg === null) return;
    const world = (clientX: number, clientY: number) => {
      const matrix = svg.getScreenCTM?.();
      if (!matrix) return null;
      const p = new DOMPoint(clientX, clientY).matrixTransform(matrix.inverse());
      return { x: p.x, y: p.y };
    };
    const bundleTarget = (target: EventTarget | null): [string, string | null, Element] | null => {
      if (!(target instanceof Element)) return null;
      const contact = target.closest("[data-bundle-node]");
      if (contact) return [contact.getAttribute("data-bundle-node")!, null, contact];
      const wire = target.closest("[data-bundle-edge]");
      const id = wire?.getAttribute("data-bundle-edge");
      const connection = id ? layout.topology.connections.find((c) => c.id === id) : undefined;
      return wire && connection ? [connection.bundle.id, connection.id, wire] : null;
    };
    const press = (event: PointerEvent) => {
      if (!placing || event.button !== 0) return;
      const at = world(event.clientX, event.clientY);
      if (!at) return;
      event.preventDefault();
      event.stopPropagation();
      place(placing.definition, at.x, at.y);
    };
    const click = (event: MouseEvent) => {
      if (placing || stale) return;
      const hit = bundleTarget(event.target);
      if (hit) openInspector(...hit);
    };
    const key = (event: KeyboardEvent) => {
      if (placing && event.key === "Escape") {
        event.preventDefault();
        setPlacing(null);
        return;
      }
      if (placing && event.key === "Enter") {
        const box = svg.getBoundingClientRect();
        const port = svg.closest(".schematic-viewport")?.getBoundingClientRect() ?? box;
        const left = Math.max(box.left, port.left), right = Math.min(box.right, port.right);
        const top = Math.max(box.top, port.top), bottom = Math.min(box.bottom, port.bottom);
        const at = world((left + right) / 2, (top + bottom) / 2);
        event.preventDefault();
        if (at) place(placing.definition, at.x, at.y);
        return;
      }
      if ((event.key === "Enter" || event.key === " ") && !stale) {
        const hit = bundleTarget(event.target);
        if (hit) {
          event.preventDefault();
          openInspector(...hit);
        }
      }
    };
    const over = (event: DragEvent) => {
      if (!canPlace || stale || !event.dataTransfer?.types.includes(MODULE_DRAG_TYPE)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = "copy";
    };
    const drop = (event: DragEvent) => {
      if (!canPlace || stale || !event.dataTransfer?.types.includes(MODULE_DRAG_TYPE)) return;
      event.preventDefault();
      const definition = definitionFromDrop(event.dataTransfer.getData(MODULE_DRAG_TYPE), library, language);
      const at = world(event.clientX, event.clientY);
      if (definition && at) place(definition, at.x, at.y);
    };
    svg.addEventListener("pointerdown", press, true);
    svg.addEventListener("click", click);
    svg.addEventListener("keydown", key);
    svg.addEventListener("dragover", over);
    svg.addEventListener("drop", drop);
    return () => {
      svg.removeEventListener("pointerdown", press, true);
      svg.removeEventListener("click", click);
      svg.removeEventListener("keydown", key);
      svg.removeEventListener("dragover", over);
      svg.removeEventListener("drop", drop);
    };
  }, [drawing, placing, place, stale, layout, openInspector, canPlace, library, language]);

  // After a new bundle is written, its inspector opens once the view shows it.
  useEffect(() => {
    if (pending === null || stale || !bundles.some((b) => b.id === pending)) return;
    const svg = drawing();
    const contact = svg?.querySelector(`[data-bundle-node="${CSS.escape(pending)}"]`);
    const wire = svg?.querySelector(`[data-bundle-edge^="${CSS.escape(`bundle:${pending}:`)}"]`);
    const anchor = contact ?? wire ?? createButton.current;
    setPending(null);
    if (anchor) openInspector(pending, contact || !wire ? null : wire.getAttribute("data-bundle-edge"), anchor);
  }, [pending, bundles, stale, drawing, openInspector]);

  const openInstance = useCallback((node: ViewNode, anchor: Element) => {
    setInspector(null);
    setBundleEditor(null);
    // Each activation opens a fresh editor, even on the same badge.
    setInstance((held) => ({ node, anchor, opened: (held?.opened ?? 0) + 1 }));
  }, []);

  const closeInstance = useCallback(() => {
    const anchor = instance?.anchor;
    setInstance(null);
    requestAnimationFrame(() => (anchor as HTMLElement | SVGElement | undefined)?.focus?.());
  }, [instance]);
  const closeInspector = useCallback(() => {
    const anchor = inspector?.anchor;
    setInspector(null);
    (anchor as HTMLElement | SVGElement | undefined)?.focus?.();
  }, [inspector]);
  const closeEditor = useCallback(() => {
    const anchor = bundleEditor?.anchor;
    setBundleEditor(null);
    requestAnimationFrame(() => ((anchor as HTMLElement | null) ?? createButton.current)?.focus?.());
  }, [bundleEditor]);

  const openEditor = (bundle: Bundle | null, anchor: Element | null) => {
    const context = editing.bundleContext?.() ?? null;
    if (context === null) return;
    setInstance(null);
    setInspector(null);
    const chosen = bundle === null && input.selection && scope ? selectedSignalKeys(graphic, input.selection, scopeSignalsOf(editing.bundleSignals ?? NO_SIGNALS, scope)) : [];
    setBundleEditor({ bundle: bundle?.id ?? null, selected: chosen.length > 0 ? chosen : (editing.selectedSignals ?? []), context, anchor });
  };

  const sendBundle = (edit: unknown, context: BundleContext, connect: boolean): BundleOutcome => {
    const send = connect ? editing.onBundleConnect : editing.onBundleEdit;
    const outcome = send ? send(edit, context) : unavailable;
    const action = (edit as { action?: string }).action;
    const id = (edit as { bundle?: { id?: string } }).bundle?.id;
    if (outcome.ok && action === "put" && id) setPending(id);
    if (outcome.ok) input.clearSelection?.();
    return outcome;
  };

  const currentNode = instance ? (graphic.nodes.find((n) => n.id === instance.node.id && n.kind === "instance") ?? instance.node) : null;
  const shownBundle = inspector ? bundles.find((b) => b.id === inspector.bundle) ?? null : null;
  const connection: BundleConnection | null =
    inspector?.connection ? (layout.topology.connections.find((c) => c.id === inspector.connection) ?? null) : null;
  const targets: ConnectTarget[] = useMemo(
    () => (shownBundle && scope ? bundleTargets(shownBundle, scope, graphics) : []),
    [shownBundle, scope, graphics],
  );
  const inspectorContext = inspector?.context ?? null;
  const editedBundle = bundleEditor?.bundle ? (bundles.find((b) => b.id === bundleEditor.bundle) ?? null) : null;

  // The badge opens the instance editor, which needs instance editing to apply anything.
  const badges = canPlace ? <InstanceBadges layout={layout} stale={stale} onOpen={openInstance} /> : null;
  const overlay = !structure ? null : (
    <div ref={root} className="diagram-edit-tools">
      {canPlace ? (
        <ModuleLibrary
          library={library}
          language={language}
          stale={stale}
          fileNames={editing.fileNames ?? NO_NAMES}
          {...(toolHost === undefined ? {} : { host: toolHost, anchor: libraryAnchor })}
          onChoose={(definition) => {
            setMessage("");
            setPlacing({ definition, revision });
          }}
        />
      ) : null}
      <ToolbarSlot>
        {bundleEditing ? (
          <button
            ref={createButton}
            type="button"
            data-action="create-bundle"
            aria-label="Create bundle"
            title="Create bundle"
            disabled={stale || !canBundle || placing !== null || input.busy === true}
            onClick={() => openEditor(null, createButton.current)}
          >
            <span aria-hidden="true">≡</span>
            <span className="tool-label">Bundle</span>
          </button>
        ) : null}
        {placing ? (
          <button type="button" data-action="cancel-placement" title={`Cancel placing ${placing.definition.name}`} onClick={() => setPlacing(null)}>
            Cancel placement
          </button>
        ) : null}
      </ToolbarSlot>
      {placing ? (
        <span className="diagram-placement" role="status">
          {`Place ${placing.definition.name}: click on the diagram, or press Enter for the centre.`}
        </span>
      ) : null}
      {message ? <span className="diagram-placement-error" role="alert">{message}</span> : null}
      {instance && currentNode ? (
        <InstanceEditor
          key={`${instance.node.id}\n${instance.opened}`}
          node={currentNode}
          anchor={instance.anchor}
          revision={revision}
          stale={stale}
          onEdit={(edit, at) => editing.onInstanceEdit?.(edit, at) ?? false}
          onOpenDefinition={editing.onOpenDefinition}
          onRunModel={editing.onRunModel}
          onCancelModel={editing.onCancelModel}
          onEditModel={editing.onEditModel}
          onClose={closeInstance}
        />
      ) : null}
      {inspector && shownBundle ? (
        <BundleInspector
          bundle={shownBundle}
          connection={connection}
          nodes={graphic.nodes}
          anchor={inspector.anchor}
          stale={stale || inspectorContext === null}
          targets={targets}
          onConnect={
            canBundle && inspectorContext && scope
              ? (t) => sendBundle(connectionEdit("connect", scope, shownBundle, t), inspectorContext, true)
              : undefined
          }
          onDisconnect={
            canBundle && inspectorContext && scope
              ? (t) => sendBundle(connectionEdit("disconnect", scope, shownBundle, t), inspectorContext, true)
              : undefined
          }
          onOpenDefinition={(location) => editing.onOpenDefinition?.(location)}
          onEditDefinition={
            canBundle && inspectorContext && shownBundle.source.document === inspectorContext.document
              ? () => openEditor(shownBundle, inspector.anchor)
              : undefined
          }
          onClose={closeInspector}
        />
      ) : null}
      {bundleEditor && scope ? (
        <BundleEditor
          key={`${bundleEditor.bundle ?? ""}`}
          scope={scope}
          scopeName={scopeName}
          signals={signals}
          selected={bundleEditor.selected}
          existing={editedBundle}
          context={bundleEditor.context}
          current={editing.bundleContext?.() ?? null}
          stale={stale}
          anchor={bundleEditor.anchor}
          onEdit={(edit, context) => sendBundle(edit, context, false)}
          onClose={closeEditor}
        />
      ) : null}
    </div>
  );
  return { badges, overlay, open: instance !== null || inspector !== null || bundleEditor !== null };
}

/** The "{…}" badge at the top right corner of every instance block. */
function InstanceBadges({ layout, stale, onOpen }: { layout: DiagramLayout; stale: boolean; onOpen: (node: ViewNode, anchor: Element) => void }) {
  return (
    <g className="instance-badges">
      {layout.nodes.map((node) => {
        const block = node.kind === "instance" && node.instance ? layout.blocks.get(node.id) : undefined;
        if (!block) return null;
        // Its centre 23 left of the right edge, 15 below the top (23 above a shaped block's top).
        const x = block.x + block.width / 2 - 23;
        const y = block.y - block.height / 2 + (isShaped(block.presentation.shape) ? -23 : 15);
        const open = (event: { currentTarget: Element }) => !stale && onOpen(node, event.currentTarget);
        return (
          <g
            key={node.id}
            className="instance-badge"
            transform={`translate(${x} ${y})`}
            role="button"
            tabIndex={stale ? -1 : 0}
            aria-label={badgeLabel(node)}
            aria-disabled={stale}
            data-instance-badge={node.id}
            onClick={(event) => {
              event.stopPropagation();
              open(event);
            }}
            onPointerDown={(event) => event.stopPropagation()}
            onKeyDown={(event) => {
              if (event.key !== "Enter" && event.key !== " ") return;
              event.preventDefault();
              event.stopPropagation();
              open(event);
            }}
          >
            <title>{badgeLabel(node)}</title>
            <rect x={-14} y={-12} width={28} height={24} rx={3} />
            <text x={0} y={4} textAnchor="middle">
              {"{…}"}
            </text>
          </g>
        );
      })}
    </g>
  );
}

