// The editing surface's arithmetic: which of the three layouts the workspace section asks for, the
// surface's classes and style variables, the splitter's keys, and the flags handed to the diagram side.
import { dragWorkspaceSplit, fadeMask, type WorkspacePreferences } from "../shared/preferences.ts";

export type SurfaceKind = "diagram-only" | "pane-open" | "pane-background";

export const surfaceKind = (layout: WorkspacePreferences): SurfaceKind =>
  layout.diagramOnly ? "diagram-only" : layout.paneVisible ? "pane-open" : "pane-background";

/** Whether the diagram stands in a pane of its own beside the source (not diagram-only, not blended). */
export const paneShown = (layout: WorkspacePreferences): boolean => !layout.diagramOnly && layout.paneVisible;

/** The effective split: the stored one while the pane is visible, else the whole width. */
export const effectiveSplit = (layout: WorkspacePreferences): number => (layout.paneVisible ? layout.split : 1);

export interface SurfaceLook {
  readonly className: string;
  readonly style: Readonly<Record<string, string>>;
}

/** The surface element's classes and style variables for a layout, a surface width and its flags. */
export function surfaceLook(layout: WorkspacePreferences, width: number, navigating: boolean, popupFocused: boolean): SurfaceLook {
  const kind = surfaceKind(layout);
  const b = effectiveSplit(layout);
  const classes = ["editing-surface", "workspace-surface", kind];
  if (navigating || kind === "diagram-only") classes.push("navigate-graph");
  if (popupFocused) classes.push("has-graph-popup");
  const inset = paneShown(layout) && Number.isFinite(width) ? Math.max(0, width) * b : 0;
  return {
    className: classes.join(" "),
    style: {
      "--workspace-split": kind === "diagram-only" ? "0%" : `${b * 100}%`,
      "--diagram-inset": `${inset}px`,
      "--background-mask": fadeMask(layout.fade, b),
    },
  };
}

/** The layout after a key on the focused splitter, or null for a key it does not take. */
export function splitterKey(layout: WorkspacePreferences, key: string, shift: boolean): WorkspacePreferences | null {
  const b = effectiveSplit(layout);
  const step = shift ? 0.05 : 0.01;
  const to = key === "ArrowLeft" ? b - step : key === "ArrowRight" ? b + step : key === "Home" ? 0.2 : key === "End" ? 1 : null;
  return to === null ? null : dragWorkspaceSplit(layout, to);
}

/** The splitter's value, 20..100. */
export const splitterValue = (layout: WorkspacePreferences): number => Math.round(effectiveSplit(layout) * 100);

/** "Show diagram only" / "Show source and diagram": leaving diagram-only shows the pane. */
export const toggleDiagramOnly = (layout: WorkspacePreferences): WorkspacePreferences => ({
  ...layout,
  diagramOnly: !layout.diagramOnly,
  paneVisible: layout.diagramOnly,
});

export const togglePane = (layout: WorkspacePreferences): WorkspacePreferences => ({ ...layout, paneVisible: !layout.paneVisible });

export interface LayoutFlags {
  /** The diagram lies blended under the source text. */
  readonly background: boolean;
  /** The drawing takes pointer input. */
  readonly canvasInteractive: boolean;
  /** The drawing keeps to the object under the source caret. */
  readonly followSource: boolean;
  /** The blended diagram takes input above the source (Alt held). */
  readonly navigatingDiagram: boolean;
}

/** What the diagram side is told of the layout, with Alt held or not. */
export function layoutFlags(layout: WorkspacePreferences, alt: boolean): LayoutFlags {
  const background = surfaceKind(layout) === "pane-background";
  return {
    background,
    canvasInteractive: !background || alt,
    followSource: background && !alt,
    navigatingDiagram: background && alt,
  };
}
