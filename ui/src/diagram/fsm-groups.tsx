// Composite state groups of a state-machine view: the dashed outline around each group's members
// with its name, and the wide invisible outline above the states that takes the group's drags.
import type { ReactElement } from "react";
import type { Graphic } from "../records/snapshot.ts";
import type { DiagramLayout, GroupGeometry } from "./layout.ts";
import type { MachineView } from "./fsm-views.ts";
import { type StaleGate, staleTab } from "./machine-stale.ts";

export const GROUP_NOT_SAVED = "The composite group layout could not be saved.";

const positive = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : undefined);
const text = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);

const tripleCircle = (g: GroupGeometry) => g.record.shape === "TripleCircle";

/** The outline of a group: its outer ellipse for a triple circle, else a rounded rectangle. */
function Outline({ g, className, inset = 0, minimum = 0, strokeWidth }: { g: GroupGeometry; className?: string; inset?: number; minimum?: number; strokeWidth?: number }) {
  if (tripleCircle(g)) {
    return (
      <ellipse
        className={className}
        cx={g.x}
        cy={g.y}
        rx={Math.max(minimum, g.width / 2 - inset)}
        ry={Math.max(minimum, g.height / 2 - inset)}
        strokeWidth={strokeWidth}
      />
    );
  }
  return <rect className={className} x={g.x - g.width / 2} y={g.y - g.height / 2} width={g.width} height={g.height} rx={10} strokeWidth={strokeWidth} />;
}

/** The groups as drawn under the transitions and states; each is a focusable button for keyboard moves. */
export function CompositeGroups({ layout, gate }: { layout: DiagramLayout; gate: StaleGate }): ReactElement | null {
  if (layout.groups.length === 0) return null;
  return (
    <g className="fsm-groups">
      {layout.groups.map((g) => {
        const size = positive(g.record.font_size);
        return (
          <g
            key={g.key}
            className="fsm-group"
            data-fsm-group={g.record.name}
            data-fsm-group-key={g.key}
            data-world-x={g.x}
            data-world-y={g.y}
            role="button"
            {...staleTab(gate)}
            aria-label={`Move composite state group ${g.record.name}`}
          >
            <Outline g={g} />
            {tripleCircle(g) ? (
              <>
                <Outline g={g} inset={6} minimum={8} />
                <Outline g={g} inset={12} minimum={6} />
              </>
            ) : null}
            <text className="fsm-group-name" x={g.x - g.width / 2 + 12} y={g.y - g.height / 2 + 18} style={{ fill: text(g.record.text_color), fontSize: size }}>
              {g.record.name}
            </text>
          </g>
        );
      })}
    </g>
  );
}

/** Above the states: a wide transparent stroke along each group's outline, where a group drag starts. */
export function GroupOutlines({ layout, scale }: { layout: DiagramLayout; scale: number }): ReactElement | null {
  if (layout.groups.length === 0) return null;
  const width = Math.max(20, 16 / scale);
  return (
    <g className="fsm-group-outlines" aria-hidden="true">
      {layout.groups.map((g) => (
        <g key={g.key} className="fsm-group-hit" data-fsm-group-key={g.key} data-fsm-group={g.record.name} fill="none" stroke="transparent" pointerEvents="stroke">
          <Outline g={g} strokeWidth={width} />
        </g>
      ))}
    </g>
  );
}

/** The nested machine view a group opens: the child view of this machine under the group's key. */
export function groupChildView(view: Graphic, graphics: readonly Graphic[], key: string): Graphic | null {
  return graphics.find((v) => (v as MachineView).fsm_child?.parent_id === view.id && (v as MachineView).fsm_child?.machine_uid === key) ?? null;
}
