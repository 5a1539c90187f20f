// The row of source-derived views of the active document.
import type { ReactElement } from "react";
import type { Graphic } from "../records/snapshot.ts";

export interface ViewTabsProps {
  readonly graphics: readonly Graphic[];
  readonly selected: string | null;
  readonly onSelect: (view: Graphic) => void;
}

/** The glyph and kind word a view's tab starts with. */
export function viewKind(view: Pick<Graphic, "kind" | "block">): readonly [string, string] {
  if (view.kind === "fsm") return ["◉", "FSM"];
  if (view.block) return ["▣", "Block"];
  return ["◇", "Structure"];
}

export function ViewTabs({ graphics, selected, onSelect }: ViewTabsProps): ReactElement {
  return (
    <div className="graphics-tabs" role="group" aria-label="Source-derived views">
      {graphics.map((view) => {
        const [glyph, word] = viewKind(view);
        const active = view.id === selected;
        return (
          <button
            key={view.id}
            type="button"
            className={active ? "active" : undefined}
            aria-pressed={active}
            title={view.title}
            onClick={() => onSelect(view)}
          >
            {`${glyph} ${word} ${view.title}`}
          </button>
        );
      })}
    </div>
  );
}
