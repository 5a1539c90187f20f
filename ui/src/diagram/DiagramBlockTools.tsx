// The block tools of a structure diagram, in the toolbar's authoring host: group the selected regions,
// blocks and instances (Ctrl+G on the drawing), and open, rename or ungroup the selected block, or the
// block the view shows when nothing is selected.
import { type ReactElement, type RefObject, useContext, useEffect, useMemo, useRef } from "react";
import type { Graphic, Span } from "../records/snapshot.ts";
import { BlockTools, type BlockEdit, type BlockToolsHandle, type BlockView } from "../editor/BlockTools.tsx";
import { blockSelection, blockSelections, selectionParent } from "../editor/block-selection.ts";
import { DiagramToolHost } from "./DiagramToolbar.tsx";
import type { SelectionItem } from "./selection.ts";
import "./block-tools.css";

export interface DiagramBlockToolsProps {
  readonly graphic: Graphic;
  readonly graphics: readonly Graphic[];
  readonly selection: readonly SelectionItem[];
  readonly revision: number | null;
  readonly stale: boolean;
  readonly regroupAvailable: boolean;
  readonly drawing: RefObject<SVGSVGElement | null>;
  readonly onEdit: (edit: BlockEdit, revision: number | null) => boolean;
  readonly onOpen?: ((view: Graphic) => void) | undefined;
}

const blockViewOf = (view: Graphic | undefined): BlockView | null =>
  view?.block ? { block: view.block, span: view.span, title: view.title } : null;

/** The block the tools act on: the one selected block node's view, else the shown block view with nothing selected. */
export function toolsBlock(graphic: Graphic, graphics: readonly Graphic[], selected: ReadonlySet<string>): BlockView | null {
  const nodes = graphic.nodes.filter((node) => selected.has(node.id));
  if (nodes.length === 1 && nodes[0]!.kind === "block") return blockViewOf(graphics.find((view) => view.id === nodes[0]!.id));
  return selected.size === 0 ? blockViewOf(graphic) : null;
}

export function DiagramBlockTools(props: DiagramBlockToolsProps): ReactElement | null {
  const { graphic, graphics, selection, revision, stale, regroupAvailable, drawing, onEdit, onOpen } = props;
  const host = useContext(DiagramToolHost);
  const tools = useRef<BlockToolsHandle>(null);
  const selected = useMemo(() => new Set(selection.flatMap((item) => (item.kind === "node" ? [item.id] : []))), [selection]);
  const span = useMemo(() => blockSelection(graphic.nodes, selected), [graphic, selected]);
  const spans = useMemo(() => blockSelections(graphic.nodes, selected), [graphic, selected]);
  const block = useMemo(() => toolsBlock(graphic, graphics, selected), [graphic, graphics, selected]);
  const covered: Span | null = span ?? (spans.length > 0 ? { start: spans[0]!.start, end: Math.max(...spans.map((s) => s.end)) } : null);
  const parent = covered ? selectionParent(graphics, covered) : null;

  // Ctrl+G on the drawing groups the selection.
  useEffect(() => {
    const svg = drawing.current;
    if (!svg) return;
    const key = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey || event.key.toLowerCase() !== "g") return;
      event.preventDefault();
      tools.current?.group();
    };
    svg.addEventListener("keydown", key);
    return () => svg.removeEventListener("keydown", key);
  }, [drawing, graphic]);

  if (graphic.kind !== "structure") return null;
  const anchor = drawing.current?.closest<HTMLElement>(".diagram-viewport") ?? null;
  return (
    <BlockTools
      ref={tools}
      selection={span}
      selections={spans}
      regroupAvailable={regroupAvailable}
      parent={parent}
      block={block}
      revision={revision}
      stale={stale}
      onEdit={onEdit}
      onOpen={onOpen && block && block.block.id !== graphic.block?.id ? (view) => {
        const shown = graphics.find((g) => g.block?.id === view.block.id);
        if (shown) onOpen(shown);
      } : undefined}
      host={host}
      anchor={anchor}
    />
  );
}
