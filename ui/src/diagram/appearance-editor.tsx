// The node appearance form: shape, colours, size, font, border, fill style and visibility of a
// block, instance, terminal, bundle contact or state. It only collects the change; the canvas sends it.
import { type ReactElement, useEffect, useRef, useState } from "react";
import type { Shape, StrokeStyle } from "../records/presentation.ts";
import type { Presentation } from "../records/snapshot.ts";
import { usePalette } from "../shared/applied-theme.ts";
import { colorValue } from "./appearance-fields.ts";
import {
  appearanceChanges,
  type AppearanceValues,
  DEFAULT_FIELDS,
  type Dimensions,
  minimumWidth,
  startingValues,
  withAutomaticShape,
  withShape,
} from "./appearance-form.ts";
import { BLOCK_KINDS } from "./layout.ts";
import { ShapeChooser } from "./shape-chooser.tsx";
import { floatingGuards, FormHeader, FormProblem, optionsOf } from "./appearance-shell.tsx";
import "./appearance-editors.css";

export interface AppearanceEditorProps {
  readonly node: {
    readonly kind: string;
    readonly label: string;
    readonly display_name?: string | null | undefined;
    readonly presentation?: Presentation | null | undefined;
  };
  readonly automaticShape: Shape | null;
  readonly useAutomaticShape: boolean;
  readonly dimensions: Dimensions | null;
  readonly stale?: boolean;
  /** What the node is drawn with when that holds more than its own record (an instance's module symbol). */
  readonly drawn?: Presentation | null;
  readonly onApply: (changes: Presentation, clear: readonly string[] | null) => boolean;
  readonly onClose: () => void;
}

// The node form's border styles, in its order.
const STROKE_STYLES: readonly (readonly [StrokeStyle, string])[] = [
  ["solid", "Solid"],
  ["dashed", "Dashed"],
  ["dotted", "Dotted"],
  ["dash-dot", "Dash-dot"],
  ["dash-dot-dot", "Dash-dot-dot"],
];
const FILL_STYLES: readonly (readonly [number, string])[] = [
  [0, "Foreground"],
  [1, "Background"],
  ...[2, 3, 4, 5, 6, 7, 8, 9].map((n) => [n, `Pattern ${n}`] as const),
];

export function AppearanceEditor(props: AppearanceEditorProps): ReactElement {
  const { node, automaticShape, dimensions, onApply, onClose } = props;
  const stale = props.stale === true;
  const palette = usePalette();
  // Taken once at opening: later views do not overwrite what the user typed (the canvas remounts the form per node).
  const [opening] = useState(() =>
    startingValues(props.drawn ? { ...node, presentation: props.drawn } : node, palette, dimensions, automaticShape, props.useAutomaticShape),
  );
  const [values, setValues] = useState<AppearanceValues>(opening);
  const [problem, setProblem] = useState<string | null>(null);
  const form = useRef<HTMLFormElement | null>(null);
  useEffect(() => {
    form.current?.querySelector<HTMLElement>("input:not(:disabled), select:not(:disabled), button:not(.close)")?.focus();
  }, []);
  const name = node.display_name ?? node.label;
  const state = node.kind === "state";
  const set = (change: Partial<AppearanceValues>) => setValues((v) => ({ ...v, ...change }));

  const apply = () => {
    const result = appearanceChanges(node, dimensions, opening, values);
    if ("error" in result) {
      setProblem(result.error);
      return;
    }
    setProblem(null);
    if (onApply(result.presentation, result.clear)) onClose();
  };
  const defaults = () => {
    if (onApply({}, DEFAULT_FIELDS)) onClose();
  };

  const color = (caption: string, key: "fill" | "stroke" | "textColor" | "background") => (
    <label>
      <span>{caption}</span>
      <input type="color" value={colorValue(values[key], "#000000")} onChange={(e) => set({ [key]: e.target.value })} />
    </label>
  );
  const number = (caption: string, key: "width" | "height" | "fontSize" | "fontScale" | "strokeWidth", min: number, max: number, step?: number) => (
    <label>
      <span>{caption}</span>
      <input type="number" min={min} max={max} step={step ?? "any"} value={values[key]} onChange={(e) => set({ [key]: e.target.value })} />
    </label>
  );
  const check = (caption: string, key: "bold" | "italic" | "transparent" | "hidden" | "textHidden") => (
    <label className="check">
      <input type="checkbox" checked={values[key]} onChange={(e) => set({ [key]: e.target.checked })} />
      <span>{caption}</span>
    </label>
  );

  return (
    <form
      ref={form}
      className="diagram-appearance"
      aria-label={`Appearance of ${name}`}
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        apply();
      }}
      {...floatingGuards(onClose)}
    >
      <FormHeader title={name} closeLabel="Close appearance" onClose={onClose} />
      {automaticShape !== null ? (
        <label className="check">
          <input
            type="checkbox"
            checked={values.automatic}
            disabled={stale}
            onChange={(e) => setValues((v) => withAutomaticShape(v, automaticShape, e.target.checked))}
          />
          <span>Use HDL operation shape</span>
        </label>
      ) : null}
      <fieldset disabled={stale}>
        <legend>Appearance</legend>
        {dimensions !== null && BLOCK_KINDS.has(node.kind) ? <ShapeChooser shape={values.shape} onChange={(shape) => setValues((v) => withShape(v, shape))} /> : null}
        {color("Fill", "fill")}
        {color("Outline", "stroke")}
        {dimensions !== null ? (
          <>
            {number("Width", "width", minimumWidth(node.kind), 10000, 1)}
            {number("Height", "height", dimensions.minimumHeight, 10000, 1)}
            {color("Text color", "textColor")}
            <label>
              <span>Font family</span>
              <input type="text" maxLength={120} required value={values.fontFamily} onChange={(e) => set({ fontFamily: e.target.value })} />
            </label>
            {number("Font size", "fontSize", 1, 10000)}
            {number("Text scale (%)", "fontScale", 25, 400)}
            {check("Bold", "bold")}
            {check("Italic", "italic")}
            {number("Border width", "strokeWidth", 0, 20, 0.5)}
            <label>
              <span>Border style</span>
              <select value={values.strokeStyle} onChange={(e) => set({ strokeStyle: e.target.value as StrokeStyle })}>
                {optionsOf(STROKE_STYLES)}
              </select>
            </label>
            {state ? (
              <>
                {color("Background", "background")}
                <label>
                  <span>Fill style</span>
                  <select value={values.fillStyle} onChange={(e) => set({ fillStyle: Number(e.target.value) })}>
                    {optionsOf(FILL_STYLES)}
                  </select>
                </label>
              </>
            ) : null}
            {check("Transparent", "transparent")}
            {check(`Hidden ${state ? "state" : "block"}`, "hidden")}
            {check("Hidden name", "textHidden")}
          </>
        ) : null}
      </fieldset>
      <FormProblem text={problem} />
      <footer>
        <button type="button" disabled={stale} onClick={defaults}>
          Defaults
        </button>
        <button type="submit" disabled={stale}>
          Apply
        </button>
      </footer>
    </form>
  );
}
