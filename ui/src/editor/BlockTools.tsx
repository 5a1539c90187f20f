// Grouping HDL statements into named blocks, opening, renaming and dissolving them. The same toolbar
// serves the source editor and the diagram; every change is one engine block edit sent by the host.
import { useImperativeHandle, useLayoutEffect, useRef, useState, type ReactNode, type Ref } from "react";
import { createPortal } from "react-dom";
import type { BlockContext, Span } from "../records/snapshot.ts";
import { readableId } from "../workspace/documents.ts";

export type BlockEdit =
  | { action: "create"; id: string; name: string; span: Span; parent?: string }
  | { action: "regroup"; id: string; name: string; spans: Span[]; parent?: string }
  | { action: "rename"; id: string; name: string; span: Span }
  | { action: "ungroup"; id: string; span: Span };

export interface BlockView {
  block: BlockContext;
  span: Span;
  title: string;
}

export interface BlockToolsHandle {
  /** The same as pressing "Group selection". */
  group(): void;
}

export interface BlockToolsProps {
  selection?: Span | null | undefined;
  selections?: readonly Span[] | null | undefined;
  regroupAvailable?: boolean | undefined;
  parent?: string | null | undefined;
  block?: BlockView | null | undefined;
  revision: number | null;
  stale: boolean;
  onEdit(edit: BlockEdit, revision: number | null): boolean;
  onOpen?: ((view: BlockView) => void) | undefined;
  /** Where the toolbar goes: absent, in place; null, nowhere. */
  host?: HTMLElement | null | undefined;
  contextual?: boolean | undefined;
  anchor?: HTMLElement | null | undefined;
  ref?: Ref<BlockToolsHandle> | undefined;
}

export const blockRefused = "The block could not be changed. Check the source and try again.";
export const blockSourceChanged = "Source changed. Cancel and select the block again.";

interface Pending {
  edit: BlockEdit;
  revision: number | null;
  opener: "group" | "rename";
}

const MARGIN = 8;

function Icon({ d }: { d: string }) {
  return (
    <svg width="14" height="14" viewBox="0 0 18 18" aria-hidden="true" focusable="false">
      <path d={d} fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

const icons = {
  group: "M3 3h4M11 3h4M3 15h4M11 15h4M3 3v4M3 11v4M15 3v4M15 11v4M7 7h4v4H7z",
  open: "M4 14L14 4M8 4h6v6",
  rename: "M3 15l1-4 8-8 3 3-8 8-4 1zM10 5l3 3",
  ungroup: "M3 3h5v5H3zM10 10h5v5h-5z",
} as const;

export function BlockTools(props: BlockToolsProps) {
  const { selection, selections, regroupAvailable = false, parent, block, revision, stale, host, contextual = false, ref } = props;
  const [pending, setPending] = useState<Pending | null>(null);
  const [name, setName] = useState("");
  const [message, setMessage] = useState<string | null>(null);
  const groupButton = useRef<HTMLButtonElement>(null);
  const renameButton = useRef<HTMLButtonElement>(null);
  const form = useRef<HTMLFormElement>(null);
  const field = useRef<HTMLInputElement>(null);

  const fromSelection = selection != null && selection.end > selection.start;
  const canGroup = fromSelection || (selection == null && (selections?.length ?? 0) > 1 && regroupAvailable);
  const formStale = pending !== null && (stale || revision !== pending.revision);

  const startGroup = () => {
    if (stale || !canGroup) return;
    const edit: BlockEdit = fromSelection
      ? { action: "create", id: "HDL_block", name: "", span: selection!, ...(parent ? { parent } : {}) }
      : { action: "regroup", id: "HDL_block", name: "", spans: [...(selections ?? [])], ...(parent ? { parent } : {}) };
    setPending({ edit, revision, opener: "group" });
    setName("HDL block");
    setMessage(null);
  };
  const latestGroup = useRef(startGroup);
  latestGroup.current = startGroup;
  useImperativeHandle(ref, () => ({ group: () => latestGroup.current() }), []);

  const opener = () => (pending?.opener === "rename" ? renameButton.current : groupButton.current) ?? props.anchor ?? null;

  const close = () => {
    const focused = form.current?.contains(document.activeElement) ?? false;
    const back = opener();
    setPending(null);
    setMessage(null);
    if (focused) back?.focus();
  };

  const submit = () => {
    if (!pending || formStale || name.trim() === "") return;
    const trimmed = name.trim();
    const edit = { ...pending.edit, name: trimmed } as BlockEdit;
    if (edit.action === "create" || edit.action === "regroup") edit.id = readableId(trimmed, []);
    if (props.onEdit(edit, pending.revision)) close();
    else setMessage(blockRefused);
  };

  // Placed under the button that opened it, kept inside the window.
  useLayoutEffect(() => {
    if (!pending) return;
    const element = form.current!;
    const place = () => {
      const from = opener();
      const box = from?.getBoundingClientRect() ?? { left: MARGIN, bottom: MARGIN };
      const { width, height } = element.getBoundingClientRect();
      element.style.left = `${Math.max(MARGIN, Math.min(box.left, window.innerWidth - width - MARGIN))}px`;
      element.style.top = `${Math.max(MARGIN, Math.min(box.bottom + 6, window.innerHeight - height - MARGIN))}px`;
    };
    place();
    field.current?.focus();
    field.current?.select();
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    return () => {
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
    };
  }, [pending]);

  const button = (action: string, label: string, title: string, icon: string, onClick: () => void, disabled: boolean, buttonRef?: Ref<HTMLButtonElement>) => (
    <button type="button" data-action={action} aria-label={label} title={title} disabled={disabled} onClick={onClick} ref={buttonRef}>
      <Icon d={icon} />
      <span className="tool-label">{label}</span>
    </button>
  );

  const toolbar: ReactNode = (
    <div className="source-block-tools" role="toolbar" aria-label="HDL block tools">
      {contextual && !canGroup
        ? null
        : button("group", "Group selection", "Group selected complete HDL expressions or diagram blocks (Ctrl+G)", icons.group, startGroup, stale || !canGroup, groupButton)}
      {block && props.onOpen ? button("open-block", "Open block", "Open block", icons.open, () => props.onOpen?.(block), stale) : null}
      {block
        ? button("rename-block", "Rename block", "Rename block", icons.rename, () => {
            if (stale) return;
            setPending({ edit: { action: "rename", id: block.block.id, name: "", span: block.span }, revision, opener: "rename" });
            setName(block.title);
            setMessage(null);
          }, stale, renameButton)
        : null}
      {block
        ? button("ungroup", "Ungroup", `Ungroup ${block.title}; keep its HDL and child blocks`, icons.ungroup, () => {
            if (!stale) props.onEdit({ action: "ungroup", id: block.block.id, span: block.span }, revision);
          }, stale)
        : null}
    </div>
  );

  const renaming = pending?.edit.action === "rename";
  const naming = pending
    ? createPortal(
        <form
          ref={form}
          className="native-desktop block-name-editor"
          aria-label={renaming ? "Rename HDL block" : "Group HDL selection"}
          data-ui-allow-overlap="The temporary naming badge floats above the editor; Cancel or Escape restores the editing surface."
          onSubmit={(event) => {
            event.preventDefault();
            submit();
          }}
          onKeyDown={(event) => {
            if (event.key !== "Escape") return;
            event.preventDefault();
            close();
          }}
        >
          <input
            ref={field}
            aria-label="Block name"
            maxLength={120}
            required
            disabled={formStale}
            value={name}
            onChange={(event) => setName(event.target.value)}
          />
          {formStale || message !== null ? <p role="alert">{formStale ? blockSourceChanged : message}</p> : null}
          <div className="block-name-actions">
            <button type="button" onClick={close}>
              Cancel
            </button>
            <button type="submit" className="primary" disabled={formStale || name.trim() === ""}>
              {renaming ? "Rename" : "Group"}
            </button>
          </div>
        </form>,
        document.body,
      )
    : null;

  return (
    <>
      {host === null ? null : host ? createPortal(toolbar, host) : toolbar}
      {naming}
    </>
  );
}
