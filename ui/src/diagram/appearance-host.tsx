// The appearance forms as the canvas hosts them: which form an opening shows, what it is given
// of the view and its layout, where its change goes, and where the keyboard goes afterwards.
import { focusSourceInBackground } from "./column.ts";
import type { ReactElement } from "react";
import type { PinMark } from "../records/presentation.ts";
import type { Language } from "../records/requests.ts";
import type { Counter, Graphic, Presentation } from "../records/snapshot.ts";
import { usePreferences, updatePreferences } from "../shared/preferences.ts";
import { AppearanceEditor } from "./appearance-editor.tsx";
import { ToolbarSlot } from "./DiagramToolbar.tsx";
import type { Dimensions } from "./appearance-form.ts";
import { ContactAppearanceEditor } from "./contact-appearance.tsx";
import { FsmPropertiesDialog } from "./fsm-properties.tsx";
import { BLOCK_KINDS, type ChangeNode, type DiagramLayout, displayName } from "./layout.ts";
import { automaticClockEdge, pinRole } from "./notation.ts";
import { operatorAppearance } from "./operators.ts";
import { contactAppearanceChange, transitionNode } from "./presentation.ts";
import { TransitionAppearanceEditor } from "./transition-appearance.tsx";

/** What the canvas opens: a node's or a transition's appearance, a contact's, or the machine's properties. */
export type AppearanceOpening =
  | { readonly kind: "appearance"; readonly node: string }
  | { readonly kind: "transition-appearance"; readonly transition: string }
  | { readonly kind: "contact-appearance"; readonly node: string; readonly port: string }
  | { readonly kind: "fsm-properties" };

export interface AppearanceHostProps {
  readonly opening: AppearanceOpening | null;
  readonly view: Graphic;
  readonly views: readonly Graphic[];
  readonly layout: DiagramLayout;
  readonly counters: readonly Counter[];
  readonly language: Language;
  readonly stale: boolean;
  /** Sends one object's change through the canvas's sender; true once the engine's edits were applied. */
  readonly send: (node: ChangeNode, presentation: Presentation, clear: readonly string[]) => boolean;
  readonly onClose: (focus: FocusTarget) => void;
  /** Opens a form (the properties button of a state-machine view). */
  readonly onOpen: (opening: AppearanceOpening) => void;
  /** The canvas's line for a change it did not send. */
  readonly message: string | null;
}

/** Where the keyboard goes when a form closes. */
export type FocusTarget =
  | { readonly kind: "node"; readonly node: string }
  | { readonly kind: "transition"; readonly transition: string }
  | { readonly kind: "contact"; readonly node: string; readonly port: string }
  | { readonly kind: "drawing" };

/** The layer over the drawing: the open form and the canvas's message; the properties button of a state-machine view goes to the toolbar. */
export function AppearanceHost(props: AppearanceHostProps): ReactElement {
  return (
    <div className="diagram-appearance-layer">
      {props.view.kind === "fsm" ? (
        <ToolbarSlot>
          <button type="button" data-action="properties" aria-label="FSM properties" title="FSM properties" onClick={() => props.onOpen({ kind: "fsm-properties" })}>
            <span aria-hidden="true">⚙</span>
            <span className="tool-label">Properties</span>
          </button>
        </ToolbarSlot>
      ) : null}
      <AppearanceForm {...props} />
      {props.message !== null ? (
        <div className="connection-drag-error" role="alert">
          {props.message}
        </div>
      ) : null}
    </div>
  );
}

/** The form an opening shows, or nothing when its object is gone from the view. */
function AppearanceForm(props: AppearanceHostProps): ReactElement | null {
  const { opening, view, layout, stale, send, onClose } = props;
  const preferences = usePreferences();
  if (opening === null) return null;
  const spellings = view.spellings ?? {};
  switch (opening.kind) {
    case "appearance": {
      const node = layout.nodes.find((n) => n.id === opening.node);
      if (!node) return null;
      const block = layout.blocks.get(node.id);
      const fsm = view.kind === "fsm";
      const dimensions: Dimensions | null = block
        ? {
            width: block.width,
            height: block.height,
            minimumHeight: fsm ? 16 : Math.max(96, 62 + 24 * Math.max(block.inputs.length, block.outputs.length)),
          }
        : null;
      const operator = block && !fsm && BLOCK_KINDS.has(node.kind) ? operatorAppearance(node, block.inputs, block.outputs) : null;
      const automaticShape = operator ? { kind: operator.shape } : null;
      const close = () => onClose({ kind: "node", node: node.id });
      // An instance shows its module symbol's look under its own; only what the user changes is written.
      const symbol = node.kind === "instance" ? node.instance?.definition?.symbol : null;
      const drawn = symbol ? { ...symbol, ...(node.presentation ?? {}) } : null;
      return (
        <AppearanceEditor
          key={`node:${node.id}`}
          node={{ ...node, display_name: displayName(node, spellings) }}
          automaticShape={automaticShape}
          useAutomaticShape={automaticShape !== null && node.presentation?.shape == null}
          dimensions={dimensions}
          drawn={drawn}
          stale={stale}
          onApply={(presentation, clear) => send(node, presentation, clear ?? [])}
          onClose={close}
        />
      );
    }
    case "transition-appearance": {
      const edge = view.edges.find((e) => e.id === opening.transition);
      if (!edge) return null;
      const state = (id: string) => {
        const n = view.nodes.find((s) => s.id === id);
        return n ? displayName(n, spellings) : (spellings[id] ?? id);
      };
      const box = layout.labels.get(edge.id);
      return (
        <TransitionAppearanceEditor
          key={`transition:${edge.id}`}
          edge={edge}
          names={{ from: state(edge.from), to: state(edge.to) }}
          label={box ? { width: box.width, height: box.height } : null}
          fontSize={layout.textSize}
          stale={stale}
          onApply={(presentation, clear) => send(transitionNode(edge), presentation, clear ?? [])}
          onClose={() => onClose({ kind: "transition", transition: edge.id })}
        />
      );
    }
    case "contact-appearance": {
      const node = layout.nodes.find((n) => n.id === opening.node);
      const contact = layout.contacts.get(opening.node)?.get(opening.port);
      if (!node || !contact) return null;
      const readWrite = layout.feedback.contacts.get(node.id)?.has(contact.name) === true;
      const role = pinRole(node, contact.name, contact.right, readWrite);
      const automatic = automaticClockEdge(node, contact.name, props.views, props.counters, props.language);
      const mark = (node.presentation?.pin_marks?.[opening.port] ?? null) as PinMark | null;
      const block = layout.blocks.get(node.id);
      const caption = block?.labels[opening.port] ?? contact.name;
      return (
        <ContactAppearanceEditor
          key={`contact:${node.id}:${opening.port}`}
          name={caption}
          role={role}
          mark={mark}
          automatic={automatic}
          stale={stale}
          onApply={(next) => {
            const change = contactAppearanceChange(node, opening.port, next as Record<string, unknown>);
            return send(change.node, change.presentation, []);
          }}
          onClose={() => onClose({ kind: "contact", node: node.id, port: opening.port })}
        />
      );
    }
    case "fsm-properties":
      return (
        <FsmPropertiesDialog
          language={props.language}
          processStyle={preferences.fsm.processStyle}
          encoding={preferences.fsm.encoding}
          stale={stale}
          onApply={({ processStyle, encoding }) =>
            void updatePreferences((current) => ({ ...current, fsm: { ...current.fsm, processStyle, encoding } })).catch(() => undefined)
          }
          onClose={() => onClose({ kind: "drawing" })}
        />
      );
  }
}

/** Gives the keyboard to the object a form was about, in the next frame (a contact only when focus is not elsewhere). */
export function restoreFocus(drawing: SVGSVGElement | null, target: FocusTarget): void {
  requestAnimationFrame(() => {
    if (!drawing) return;
    // Under the source text the diagram gives the keyboard back to the source; a contact's form keeps it.
    if (target.kind !== "contact" && focusSourceInBackground(drawing)) return;
    const escape = (v: string) => (typeof CSS !== "undefined" && CSS.escape ? CSS.escape(v) : v.replace(/["\\]/g, "\\$&"));
    let element: Element | null = null;
    if (target.kind === "node") element = drawing.querySelector(`[data-node-id="${escape(target.node)}"]`);
    else if (target.kind === "transition") element = drawing.querySelector(`[data-edge-id="${escape(target.transition)}"] .transition-hit`);
    else if (target.kind === "contact") {
      // The form is gone: focus anywhere but the page body was put there meanwhile.
      const now = document.activeElement;
      if (now !== null && now !== document.body && !drawing.contains(now)) return;
      element = drawing.querySelector(`[data-node-id="${escape(target.node)}"] [data-contact-key="${escape(target.port)}"]`);
    }
    // An object no longer drawn leaves the keyboard with the toolbar's pressed tool.
    const tool = element === null && target.kind !== "contact"
      ? drawing.closest(".diagram-viewport-frame")?.querySelector('.diagram-view-actions button[aria-pressed="true"]')
      : null;
    ((element ?? tool ?? drawing) as SVGElement).focus({ preventScroll: true });
  });
}
