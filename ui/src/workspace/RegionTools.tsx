// The region tools: a toolbar button and a small panel for one region, opened from the button or
// from a region marker, that renames it, switches its annotation between one line and a wrapping
// range, or gives it back its automatic name.
import { useEffect, useId, useLayoutEffect, useRef, useState, type FormEvent } from "react";
import type { PresentationMarker, ViewNode } from "../records/snapshot.ts";
import type { Graphic } from "../records/snapshot.ts";
import type { RegionEdit } from "./region-naming.ts";
import "./floating-panels.css";

export const REGION_TOOLS_EVENT = "vorlen-region-tools";
const MARGIN = 8;

/** What an edit came to: applied, refused because the region or source moved, or failed (shown elsewhere). */
export type RegionEditOutcome = "applied" | "refused" | "failed";

export interface RegionToolsProps {
  /** The region holding the cursor, or none. */
  readonly node: ViewNode | null;
  /** Every region node of the diagrams. */
  readonly nodes: readonly ViewNode[];
  readonly markers: readonly Pick<PresentationMarker, "id" | "begin">[];
  readonly revision: number | null;
  /** Analysis is not current. */
  readonly stale: boolean;
  readonly onEdit: (edit: RegionEdit, revision: number, unfold: boolean) => RegionEditOutcome;
}

/** The region nodes of the structure diagrams, each span once. */
export function regionNodes(views: readonly Graphic[]): ViewNode[] {
  const seen = new Set<string>();
  const found: ViewNode[] = [];
  for (const view of views) {
    if (view.kind !== "structure") continue;
    for (const node of view.nodes) {
      const key = `${node.span.start}:${node.span.end}`;
      if (node.kind !== "region" || seen.has(key)) continue;
      seen.add(key);
      found.push(node);
    }
  }
  return found;
}

/** The innermost region holding a byte offset. */
export function regionAt(nodes: readonly ViewNode[], byte: number | null): ViewNode | null {
  if (byte === null) return null;
  let best: ViewNode | null = null;
  for (const node of nodes) {
    if (node.span.start > byte || byte > node.span.end) continue;
    if (best === null || node.span.end - node.span.start < best.span.end - best.span.start) best = node;
  }
  return best;
}

interface Open {
  node: ViewNode;
  revision: number;
  x: number;
  y: number;
  trigger: HTMLElement | null;
}

const regionChanged = "The region changed. Close this panel and select it again.";
const sourceChanged = "Source changed. Close this panel and select the region again.";

export function RegionTools({ node, nodes, markers, revision, stale, onEdit }: RegionToolsProps) {
  const [open, setOpen] = useState<Open | null>(null);
  const [name, setName] = useState("");
  const [error, setError] = useState<string | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const nameId = useId();
  const latest = useRef({ nodes, revision, stale });
  latest.current = { nodes, revision, stale };

  const show = (target: ViewNode, x: number, y: number, trigger: HTMLElement | null) => {
    const at = latest.current.revision;
    if (latest.current.stale || at === null) return;
    setOpen({ node: target, revision: at, x, y, trigger });
    setName(target.display_name || target.label);
    setError(null);
  };

  // A region marker's context menu asks for the panel of its region.
  useEffect(() => {
    const onTools = (event: Event) => {
      const detail = (event as CustomEvent<{ id?: unknown; x?: unknown; y?: unknown }>).detail;
      if (typeof detail?.id !== "string" || typeof detail.x !== "number" || typeof detail.y !== "number") return;
      const ids = new Set(detail.id.split(","));
      const target = latest.current.nodes.find((candidate) => candidate.metadata_id != null && ids.has(candidate.metadata_id));
      if (target === undefined) return;
      show(target, detail.x, detail.y, event.target instanceof HTMLElement ? event.target : null);
    };
    globalThis.document.addEventListener(REGION_TOOLS_EVENT, onTools);
    return () => globalThis.document.removeEventListener(REGION_TOOLS_EVENT, onTools);
  }, []);

  const close = (refocus: boolean) => {
    const trigger = open?.trigger;
    setOpen(null);
    setError(null);
    if (refocus && trigger?.isConnected) trigger.focus();
  };

  // A press outside the panel and its button closes it where the press lands.
  useEffect(() => {
    if (open === null) return;
    const onPress = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target !== null && (panel.current?.contains(target) || button.current?.contains(target))) return;
      setOpen(null);
      setError(null);
    };
    globalThis.document.addEventListener("pointerdown", onPress, true);
    return () => globalThis.document.removeEventListener("pointerdown", onPress, true);
  }, [open]);

  // Kept inside the window, and the name field focused once it shows.
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    if (open === null) return setPlace(null);
    const element = panel.current;
    const width = element?.offsetWidth ?? 0;
    const height = element?.offsetHeight ?? 0;
    const left = Math.max(MARGIN, Math.min(open.x, window.innerWidth - width - MARGIN));
    const top = Math.max(MARGIN, Math.min(open.y, window.innerHeight - height - MARGIN));
    setPlace({ left, top });
  }, [open]);
  useEffect(() => {
    if (open !== null) field.current?.focus();
  }, [open]);

  const panelStale = open !== null && (stale || revision !== open.revision);
  const send = (edit: Omit<RegionEdit, "span">, annotation: boolean) => {
    if (open === null || panelStale) return;
    const outcome = onEdit({ span: open.node.span, ...edit }, open.revision, annotation);
    if (outcome === "applied") close(!annotation);
    else if (outcome === "refused") setError(regionChanged);
  };
  const rename = (event: FormEvent) => {
    event.preventDefault();
    const trimmed = name.trim();
    if (trimmed === "") return;
    send({ name: trimmed, name_source: "user" }, false);
  };

  const compact =
    open !== null && markers.some((marker) => !marker.begin && open.node.metadata_id != null && marker.id.split(",").includes(open.node.metadata_id));
  const named = open !== null && (open.node.name_source === "ai" || open.node.name_source === "user");

  return (
    <>
      {node !== null ? (
        <button
          ref={button}
          type="button"
          className="region-tools-button"
          aria-haspopup="dialog"
          aria-expanded={open !== null}
          disabled={stale}
          onClick={(event) => {
            if (open !== null) return close(false);
            const box = event.currentTarget.getBoundingClientRect();
            show(node, box.left, box.bottom + 4, event.currentTarget);
          }}
        >
          Region tools
        </button>
      ) : null}
      {open !== null ? (
        <div
          ref={panel}
          className="region-tools-panel native-desktop"
          role="dialog"
          aria-label="Region tools"
          style={{ position: "fixed", left: place?.left ?? open.x, top: place?.top ?? open.y, visibility: place === null ? "hidden" : undefined }}
          onKeyDown={(event) => {
            if (event.key !== "Escape") return;
            event.preventDefault();
            event.stopPropagation();
            close(true);
          }}
        >
          <div className="region-tools-head">
            <h3>Region</h3>
            <button type="button" aria-label="Close region tools" onClick={() => close(true)}>
              ×
            </button>
          </div>
          <form onSubmit={rename}>
            <label htmlFor={nameId}>Region name</label>
            <div className="region-tools-row">
              <input
                id={nameId}
                ref={field}
                value={name}
                maxLength={80}
                required
                disabled={panelStale}
                onChange={(event) => setName(event.target.value)}
              />
              <button type="submit" disabled={panelStale || name.trim() === ""}>
                Rename
              </button>
            </div>
          </form>
          <div className="region-tools-actions">
            {compact ? (
              <button type="button" disabled={panelStale} onClick={() => send({ annotation: "line" }, true)}>
                Use compact annotation
              </button>
            ) : (
              <button type="button" disabled={panelStale} onClick={() => send({ annotation: "range" }, true)}>
                Wrap region annotation
              </button>
            )}
            <button type="button" disabled={panelStale || !named} onClick={() => send({ clear_name: true }, false)}>
              Restore automatic name
            </button>
          </div>
          {panelStale || error !== null ? (
            <p className="region-tools-alert" role="alert">
              {panelStale ? sourceChanged : error}
            </p>
          ) : null}
        </div>
      ) : null}
    </>
  );
}
