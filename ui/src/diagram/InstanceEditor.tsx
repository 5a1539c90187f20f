// The instance editor: a floating panel beside an instance's badge with its parameters and port
// connections as HDL expressions, its issues, the way to its definition or architecture and its
// behaviour model. Every change goes to the host as an "instance" edit; the panel writes no text.
import { type ReactElement, useRef, useState } from "react";
import { createPortal } from "react-dom";
import type { Definition, Span, ViewNode } from "../records/snapshot.ts";
import { BehaviorModelSection } from "../simulation/BehaviorModelSection.tsx";
import type { BehaviorModel, BehaviorReply, BehaviorRequest } from "../simulation/behavior-model.ts";
import {
  connectEdit, EDIT_NOT_APPLIED, instanceOpening, instanceStale, instanceTitle, type InstanceEdit, parameterEdit, PARAMETERS_LOCKED,
  spelled, STALE_INSTANCE, valueRowApplies, valueRowButton,
} from "./instance-editor.ts";
import { popoverStyle, useFocusWhenShown, usePopover } from "./use-popover.ts";
import "./diagram-editors.css";

export interface SourceLocation {
  readonly document: string;
  readonly span: Span;
}

export interface InstanceEditorProps {
  readonly node: ViewNode;
  readonly anchor: Element | null;
  readonly revision: number | null;
  readonly stale: boolean;
  readonly onEdit: (edit: InstanceEdit, revision: number | null) => boolean;
  readonly onOpenDefinition?: ((definition: SourceLocation) => void) | undefined;
  readonly onRunModel?: ((request: BehaviorRequest) => Promise<BehaviorReply>) | undefined;
  readonly onCancelModel?: (() => Promise<unknown>) | undefined;
  readonly onEditModel?: ((definition: Definition, setting: BehaviorModel | null) => boolean) | undefined;
  readonly onClose: () => void;
}

export function InstanceEditor(props: InstanceEditorProps): ReactElement | null {
  const { node, anchor, onEdit, onOpenDefinition, onClose } = props;
  const [opening] = useState(() => instanceOpening(node, props.revision));
  const [message, setMessage] = useState("");
  const panel = useRef<HTMLElement>(null);
  const close = useRef<HTMLButtonElement>(null);
  // Held to the window: a badge scrolled out of sight keeps its editor in sight.
  const placement = usePopover(anchor, panel, true);
  useFocusWhenShown(placement !== null, close);
  const instance = node.instance;
  if (!instance) return null;
  const stale = instanceStale(opening, props.stale, props.revision, node);
  const definition = instance.definition;
  const architecture = instance.architecture;
  const apply = (edit: InstanceEdit) => {
    if (stale) return;
    if (onEdit(edit, opening.revision)) onClose();
    else setMessage(EDIT_NOT_APPLIED);
  };
  const open = (location: SourceLocation) => {
    onOpenDefinition?.(location);
    onClose();
  };
  const issues = instance.issues;
  return createPortal(
    <section
      ref={panel}
      className="native-desktop instance-editor"
      aria-label={`Edit instance ${node.label}`}
      style={popoverStyle(placement)}
      onKeyDown={(event) => {
        if (event.key !== "Escape") return;
        event.stopPropagation();
        event.preventDefault();
        onClose();
      }}
    >
      <header className="instance-editor-head">
        <strong>{node.label}</strong>
        <span className="instance-editor-title">{instanceTitle(instance)}</span>
        <button ref={close} type="button" className="instance-editor-close" aria-label="Close instance editor" onClick={onClose}>
          ×
        </button>
      </header>
      {definition && onOpenDefinition ? (
        <button type="button" className="instance-definition" disabled={stale} onClick={() => open(definition)}>
          Open definition
        </button>
      ) : null}
      <BehaviorModelSection
        node={node}
        definition={definition}
        model={definition?.symbol?.behavior_model ?? null}
        stale={stale}
        onRunModel={props.onRunModel}
        onCancelModel={props.onCancelModel}
        onEditModel={props.onEditModel}
      />
      {architecture && onOpenDefinition ? (
        <button
          type="button"
          className="instance-architecture"
          data-continuation-anchor="true"
          disabled={stale || architecture.definition === null}
          onClick={() => architecture.definition && open(architecture.definition)}
        >
          Open architecture
        </button>
      ) : null}
      {stale ? <div className="instance-alert" role="alert">{STALE_INSTANCE}</div> : null}
      {message ? <div className="instance-alert" role="alert">{message}</div> : null}
      {instance.parameters.length > 0 ? (
        <fieldset className="instance-group" disabled={stale || !instance.parameters_editable}>
          <legend>Parameters</legend>
          {instance.parameters.map((p) => {
            const defaulted = !p.overridden && p.default !== null;
            return (
              <InstanceValueRow
                key={p.name}
                name={spelled(definition, p.name)}
                value={p.value ?? ""}
                description={`${p.type_text}${p.default !== null ? ` · default ${p.default}` : ""}`}
                required
                defaulted={defaulted}
                reset={p.overridden && p.default !== null ? () => apply(parameterEdit(node, p.name, null)) : undefined}
                onApply={(text) => apply(parameterEdit(node, p.name, text))}
              />
            );
          })}
        </fieldset>
      ) : null}
      {instance.pins.length > 0 ? (
        <fieldset className="instance-group" disabled={stale || !instance.connections_editable}>
          <legend>Connections</legend>
          {instance.pins.map((pin) => (
            <InstanceValueRow
              key={pin.name}
              name={spelled(definition, pin.name)}
              value={pin.value ?? ""}
              description={`${pin.direction} ${pin.type_text}`}
              onApply={(text) => apply(connectEdit(node, pin.name, text))}
            />
          ))}
        </fieldset>
      ) : null}
      {issues.length > 0 ? (
        <details className="instance-issues">
          <summary>{`${issues.length} ${issues.length === 1 ? "instance issue" : "instance issues"}`}</summary>
          <ul>
            {issues.map((issue, i) => (
              <li key={i}>{issue}</li>
            ))}
          </ul>
        </details>
      ) : null}
      {instance.parameters.length > 0 && definition && !instance.parameters_editable ? <p className="instance-note">{PARAMETERS_LOCKED}</p> : null}
    </section>,
    document.body,
  );
}

export interface InstanceValueRowProps {
  readonly name: string;
  readonly value: string;
  readonly description: string;
  readonly reset?: (() => void) | undefined;
  readonly onApply: (text: string) => void;
  readonly required?: boolean;
  readonly defaulted?: boolean;
}

/** One editable line: a name, an expression field, its apply button and an optional reset. */
export function InstanceValueRow({ name, value, description, reset, onApply, required = false, defaulted = false }: InstanceValueRowProps): ReactElement {
  const [text, setText] = useState(value);
  const button = valueRowButton({ name, value, text, required, defaulted });
  return (
    <form
      className="instance-value"
      onSubmit={(event) => {
        event.preventDefault();
        if (valueRowApplies(text, required)) onApply(text);
      }}
    >
      <label title={description}>
        <span>{name}</span>
        <input
          type="text"
          spellCheck={false}
          placeholder={required ? "Expression" : "Unconnected"}
          value={text}
          onChange={(event) => setText(event.currentTarget.value)}
        />
      </label>
      <button type="submit" title={button.title} aria-label={button.label} disabled={button.disabled}>
        {button.text}
      </button>
      {reset ? (
        <button type="button" title="Use default" aria-label={`Reset ${name} to default`} onClick={reset}>
          ↶
        </button>
      ) : null}
    </form>
  );
}
