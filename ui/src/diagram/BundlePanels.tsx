// The bundle inspector (members, where they connect, the instance interfaces to connect to) and the
// bundle editor (create, change or remove a bundle of one scope's signals). Both hand their edits to
// the host, which sends them against the source they were opened on.
import { type ReactElement, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import type { Bundle, Span, ViewNode } from "../records/snapshot.ts";
import type { BundleConnection } from "./bundles.ts";
import {
  BUNDLE_NOT_CHANGED, bundleEditorRows, bundleEditorStale, buildBundle, type ConnectTarget, type EditorRow, FILTER_ABOVE, idOf,
  NOT_CONNECTED, NOT_DISCONNECTED, type ScopeSignal, STALE_BUNDLE, validateBundle, visibleRows,
} from "./bundle-editor.ts";
import type { BundleContext, BundleOutcome } from "./presentation.ts";
import type { SourceLocation } from "./InstanceEditor.tsx";
import { popoverStyle, useFocusWhenShown, useOutsidePress, usePopover } from "./use-popover.ts";
import { useRowWindow } from "./windowed.ts";
import "./diagram-editors.css";

/** The pitch of one signal row and the height of the list, as the style sheet sets them. */
const ROW_PITCH = 28;
const LIST_HEIGHT = 240;

const closeOnEscape = (onClose: () => void) => (event: { key: string; stopPropagation(): void; preventDefault(): void }) => {
  if (event.key !== "Escape") return;
  event.stopPropagation();
  event.preventDefault();
  onClose();
};

export interface BundleInspectorProps {
  readonly bundle: Bundle;
  readonly connection: BundleConnection | null;
  readonly nodes: readonly ViewNode[];
  readonly anchor: Element | null;
  readonly stale: boolean;
  readonly targets: readonly ConnectTarget[];
  readonly onConnect?: ((target: ConnectTarget) => BundleOutcome) | undefined;
  readonly onDisconnect?: ((target: ConnectTarget) => BundleOutcome) | undefined;
  readonly onOpenDefinition: (location: SourceLocation) => void;
  readonly onEditDefinition?: (() => void) | undefined;
  readonly onClose: () => void;
}

/** The "Ports" text of a member: where its edges in the connection start and end. */
export function memberPorts(connection: BundleConnection, member: string, nodes: readonly ViewNode[]): { text: string; invalid: boolean } {
  const edges = connection.members.filter((m) => m.name === member).map((m) => m.edge);
  const label = (id: string) => nodes.find((n) => n.id === id)?.label || id;
  const texts: string[] = [];
  for (const e of edges) {
    if (e.from_port) texts.push(`${label(e.from)}.${e.from_port} →`);
    if (e.to_port) texts.push(`→ ${label(e.to)}.${e.to_port}`);
  }
  const distinct = [...new Set(texts)];
  return {
    text: distinct.length > 0 ? distinct.join(", ") : edges.length > 0 ? "HDL block" : "Unused here",
    invalid: edges.some((e) => !e.valid),
  };
}

export function BundleInspector(props: BundleInspectorProps): ReactElement {
  const { bundle, connection, nodes, anchor, stale, targets, onConnect, onDisconnect, onClose } = props;
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef<HTMLButtonElement>(null);
  const [message, setMessage] = useState("");
  const placement = usePopover(anchor, panel, true);
  useOutsidePress(panel, anchor, onClose);
  useFocusWhenShown(placement !== null, close);
  const run = (send: ((t: ConnectTarget) => BundleOutcome) | undefined, target: ConnectTarget, fallback: string) => {
    if (!send || stale) return;
    const outcome = send(target);
    if (outcome.ok) onClose();
    else setMessage(outcome.error || fallback);
  };
  return createPortal(
    <div
      ref={panel}
      role="dialog"
      className="native-desktop instance-editor bundle-inspector"
      aria-label={`${bundle.name} bundle`}
      style={popoverStyle(placement)}
      onKeyDown={closeOnEscape(onClose)}
    >
      <header className="instance-editor-head">
        <strong>{bundle.name}</strong>
        <span className="instance-editor-title">{`${bundle.members.length} members`}</span>
        <button ref={close} type="button" className="instance-editor-close" aria-label="Close bundle inspector" onClick={onClose}>
          ×
        </button>
      </header>
      {bundle.issues.map((issue, i) => (
        <div key={i} className="instance-alert" role="alert">{issue}</div>
      ))}
      <table className="bundle-members">
        <thead>
          <tr>
            <th>Member</th>
            <th>Signal</th>
            {connection ? <th>Ports</th> : null}
          </tr>
        </thead>
        <tbody>
          {bundle.members.map((m) => {
            const ports = connection ? memberPorts(connection, m.name, nodes) : null;
            return (
              <tr key={m.member_id || m.name}>
                <td>{m.name}</td>
                <td>
                  <code>{m.signal}</code>
                  {ports?.invalid ? <span className="bundle-invalid"> Unresolved</span> : null}
                </td>
                {ports ? <td>{ports.text}</td> : null}
              </tr>
            );
          })}
        </tbody>
      </table>
      <div className="bundle-actions">
        {props.onEditDefinition ? (
          <button type="button" disabled={stale} onClick={props.onEditDefinition}>
            Edit bundle
          </button>
        ) : null}
        <button
          type="button"
          disabled={stale}
          onClick={() => {
            props.onOpenDefinition(bundle.source);
            onClose();
          }}
        >
          Open definition
        </button>
      </div>
      {message ? <div className="instance-alert" role="alert">{message}</div> : null}
      {onConnect ? (
        <details className="bundle-connect">
          <summary>Connect to</summary>
          {targets.length === 0 ? <p className="instance-note">No module bundle interfaces in this scope.</p> : null}
          {targets.map((t) => (
            <div key={t.key} className="bundle-target">
              <button type="button" disabled={stale || !t.enabled || t.connected} onClick={() => run(onConnect, t, NOT_CONNECTED)}>
                {`${t.label}${t.connected ? " · Connected" : ""}`}
              </button>
              {t.disconnectable && onDisconnect ? (
                <button type="button" aria-label={`Disconnect ${t.label}`} disabled={stale} onClick={() => run(onDisconnect, t, NOT_DISCONNECTED)}>
                  Disconnect
                </button>
              ) : null}
              {t.disconnectable && !t.connected ? <span className="instance-note">Partially connected</span> : null}
              {t.reason ? <small>{t.reason}</small> : null}
            </div>
          ))}
        </details>
      ) : null}
    </div>,
    document.body,
  );
}

export interface BundleEditorProps {
  readonly scope: Span;
  readonly scopeName: string;
  readonly signals: readonly ScopeSignal[];
  readonly selected: readonly string[];
  readonly existing: Bundle | null;
  readonly context: BundleContext;
  /** The source as the host now holds it; null when there is none. */
  readonly current: BundleContext | null;
  readonly stale: boolean;
  readonly anchor: Element | null;
  readonly onEdit: (edit: unknown, context: BundleContext) => BundleOutcome;
  readonly onClose: () => void;
}

export function BundleEditor(props: BundleEditorProps): ReactElement {
  const { scope, scopeName, existing, context, anchor, onEdit, onClose } = props;
  const [opening] = useState(() => ({ context, signals: JSON.stringify(props.signals), scopeId: idOf(scopeName, "module") }));
  const [name, setName] = useState(existing?.name ?? "");
  const [rows, setRows] = useState<EditorRow[]>(() => bundleEditorRows(props.signals, props.selected, existing));
  const [filter, setFilter] = useState("");
  const [memberMode, setMemberMode] = useState(false);
  const [message, setMessage] = useState("");
  const panel = useRef<HTMLFormElement>(null);
  const nameField = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const placement = usePopover(anchor, panel, true);
  useOutsidePress(panel, anchor, onClose);
  useFocusWhenShown(placement !== null, nameField);
  useEffect(() => {
    if (memberMode) list.current?.querySelector<HTMLInputElement>("input[type=text]")?.focus();
  }, [memberMode]);

  const stale = bundleEditorStale(opening, props.stale, props.current, props.signals);
  const invalid = validateBundle(name, rows);
  const shown = useMemo(() => visibleRows(rows, filter, memberMode), [rows, filter, memberMode]);
  const bundleId = existing?.id ?? idOf(name, "bundle");
  const visible = useRowWindow(shown.length, ROW_PITCH, LIST_HEIGHT);
  const setRow = useCallback((key: string, change: (r: EditorRow) => EditorRow) => setRows((all) => all.map((r) => (r.key === key ? change(r) : r))), []);
  const send = (edit: unknown) => {
    if (stale) return;
    const outcome = onEdit(edit, opening.context);
    if (outcome.ok) onClose();
    else setMessage(outcome.error || BUNDLE_NOT_CHANGED);
  };
  const empty = filter.trim() !== "" ? "No matching signals." : memberMode ? "No signals selected." : "No signals in this scope.";
  return createPortal(
    <form
      ref={panel}
      role="dialog"
      className="native-desktop instance-editor bundle-editor"
      aria-label={existing ? `Edit ${existing.name} bundle` : "Create bundle"}
      style={popoverStyle(placement)}
      onKeyDown={closeOnEscape(onClose)}
      onSubmit={(event) => {
        event.preventDefault();
        if (invalid === null) send({ action: "put", scope, scope_id: opening.scopeId, bundle: buildBundle(bundleId, name, rows) });
      }}
    >
      <header className="instance-editor-head">
        <strong>{existing ? "Edit bundle" : "Create bundle"}</strong>
        <span className="instance-editor-title">{scopeName}</span>
        <button type="button" className="instance-editor-close" aria-label="Close bundle editor" onClick={onClose}>
          ×
        </button>
      </header>
      <label className="bundle-field">
        Name
        <input ref={nameField} type="text" required spellCheck={false} value={name} onChange={(e) => setName(e.currentTarget.value)} />
      </label>
      {rows.length > FILTER_ABOVE ? (
        <label className="bundle-field">
          Filter
          <input type="search" value={filter} onChange={(e) => setFilter(e.currentTarget.value)} />
        </label>
      ) : null}
      <div className="bundle-list-head">
        <span>{memberMode ? "Members" : "Signals"}</span>
        <button
          type="button"
          disabled={!memberMode && !rows.some((r) => r.selected)}
          onClick={() => {
            setFilter("");
            setMemberMode((on) => !on);
          }}
        >
          Member names
        </button>
      </div>
      <ul ref={list} className="bundle-signal-list" onScroll={visible.onScroll}>
        {shown.length === 0 ? <li className="instance-note">{empty}</li> : null}
        {visible.before > 0 ? <li aria-hidden="true" className="bundle-spacer" style={{ height: visible.before }} /> : null}
        {shown.slice(visible.first, visible.last).map((r) => (
          <li key={r.key}>
            <label>
              <input
                type="checkbox"
                aria-label={`Include ${r.signal}`}
                checked={r.selected}
                disabled={!r.available && !r.selected}
                onChange={(e) => {
                  const on = e.currentTarget.checked;
                  setRow(r.key, (row) => ({ ...row, selected: on }));
                }}
              />
              <span>{r.signal}</span>
            </label>
            {r.width ? <code>{r.width}</code> : null}
            {!r.available ? <small>{r.reason}</small> : null}
            {memberMode ? (
              <input
                type="text"
                spellCheck={false}
                aria-label={`Member name for ${r.signal}`}
                value={r.member.name}
                onChange={(e) => {
                  const text = e.currentTarget.value;
                  setRow(r.key, (row) => ({ ...row, member: { ...row.member, name: text } }));
                }}
              />
            ) : null}
          </li>
        ))}
        {visible.after > 0 ? <li aria-hidden="true" className="bundle-spacer" style={{ height: visible.after }} /> : null}
      </ul>
      {stale ? <div className="instance-alert" role="alert">{STALE_BUNDLE}</div> : null}
      {invalid !== null && name.trim() !== "" ? <div className="bundle-validation" role="status">{invalid}</div> : null}
      {message ? <div className="instance-alert" role="alert">{message}</div> : null}
      <div className="bundle-actions">
        {existing ? (
          <button
            type="button"
            aria-label={`Remove ${existing.name} bundle`}
            title="Remove this grouping; keep HDL signals and connections"
            disabled={stale}
            onClick={() => send({ action: "remove", scope, id: existing.id })}
          >
            Remove bundle
          </button>
        ) : null}
        <button type="button" onClick={onClose}>
          Cancel
        </button>
        <button type="submit" className="primary" disabled={stale || invalid !== null}>
          {existing ? "Apply" : "Create"}
        </button>
      </div>
    </form>,
    document.body,
  );
}
