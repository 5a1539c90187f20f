// The transition appearance form: the curve, the condition label, its box and its leader line.
// Only the fields the user touches are sent.
import { type ReactElement, useEffect, useRef, useState } from "react";
import type { StrokeStyle } from "../records/presentation.ts";
import type { Edge, Presentation } from "../records/snapshot.ts";
import { usePalette } from "../shared/applied-theme.ts";
import { colorValue } from "./appearance-fields.ts";
import {
  shownValue,
  TRANSITION_DEFAULTS,
  TRANSITION_GROUPS,
  transitionChanges,
  type TransitionField,
} from "./transition-appearance.ts";
import { floatingGuards, FormHeader, FormProblem, optionsOf } from "./appearance-shell.tsx";
import "./appearance-editors.css";

export interface TransitionAppearanceEditorProps {
  readonly edge: Pick<Edge, "from" | "to" | "presentation">;
  /** The states' names in their source spelling. */
  readonly names?: { readonly from: string; readonly to: string };
  /** The condition label's box as laid out. */
  readonly label: { readonly width: number; readonly height: number } | null;
  /** The view's base text size. */
  readonly fontSize: number;
  readonly stale?: boolean;
  readonly onApply: (changes: Presentation, clear: readonly string[] | null) => boolean;
  readonly onClose: () => void;
}

// The transition form's line styles, in its order.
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
const COLLAPSED: ReadonlySet<string> = new Set(["Label box", "Leader line"]);

export function TransitionAppearanceEditor(props: TransitionAppearanceEditorProps): ReactElement {
  const { edge, onApply, onClose } = props;
  const stale = props.stale === true;
  const palette = usePalette();
  const [touched, setTouched] = useState<Record<string, unknown>>({});
  const [problem, setProblem] = useState<string | null>(null);
  const form = useRef<HTMLFormElement | null>(null);
  useEffect(() => {
    form.current?.querySelector<HTMLElement>("fieldset input, fieldset select")?.focus();
  }, []);
  const from = props.names?.from ?? edge.from;
  const to = props.names?.to ?? edge.to;
  const defaults = { palette, fontSize: props.fontSize, label: props.label };
  const touch = (key: string, value: unknown) => setTouched((t) => ({ ...t, [key]: value }));

  const field = (f: TransitionField) => {
    const value = shownValue(f, edge.presentation, touched, defaults);
    switch (f.kind) {
      case "color":
        return (
          <label key={f.key}>
            <span>{f.caption}</span>
            <input type="color" value={colorValue(value, "#000000")} onChange={(e) => touch(f.key, e.target.value)} />
          </label>
        );
      case "number":
      case "percent":
        return (
          <label key={f.key}>
            <span>{f.caption}</span>
            <input type="number" min={f.min} max={f.max} step={f.step ?? "any"} value={String(value ?? "")} onChange={(e) => touch(f.key, e.target.value)} />
          </label>
        );
      case "text":
        return (
          <label key={f.key}>
            <span>{f.caption}</span>
            <input type="text" maxLength={120} required value={String(value ?? "")} onChange={(e) => touch(f.key, e.target.value)} />
          </label>
        );
      case "flag":
        return (
          <label key={f.key} className="check">
            <input type="checkbox" checked={value === true} onChange={(e) => touch(f.key, e.target.checked)} />
            <span>{f.caption}</span>
          </label>
        );
      case "style":
        return (
          <label key={f.key}>
            <span>{f.caption}</span>
            <select value={String(value)} onChange={(e) => touch(f.key, e.target.value)}>
              {optionsOf(STROKE_STYLES)}
            </select>
          </label>
        );
      case "fill-style":
        return (
          <label key={f.key}>
            <span>{f.caption}</span>
            <select value={String(value)} onChange={(e) => touch(f.key, Number(e.target.value))}>
              {optionsOf(FILL_STYLES)}
            </select>
          </label>
        );
    }
  };

  const apply = () => {
    const result = transitionChanges(touched);
    if ("error" in result) {
      setProblem(result.error);
      return;
    }
    setProblem(null);
    if (onApply(result.presentation, result.clear)) onClose();
  };

  return (
    <form
      ref={form}
      className="diagram-appearance transition-appearance"
      aria-label={`Appearance of transition ${from} to ${to}`}
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        apply();
      }}
      {...floatingGuards(onClose)}
    >
      <FormHeader title="Transition" closeLabel="Close appearance" onClose={onClose} />
      {TRANSITION_GROUPS.map(([group, fields]) =>
        COLLAPSED.has(group) ? (
          <details key={group}>
            <summary>{group}</summary>
            <fieldset disabled={stale}>{fields.map(field)}</fieldset>
          </details>
        ) : (
          <fieldset key={group} disabled={stale}>
            <legend>{group}</legend>
            {fields.map(field)}
          </fieldset>
        ),
      )}
      <FormProblem text={problem} />
      <footer>
        <button type="button" disabled={stale} onClick={() => onApply({}, TRANSITION_DEFAULTS) && onClose()}>
          Defaults
        </button>
        <button type="submit" disabled={stale}>
          Apply
        </button>
      </footer>
    </form>
  );
}

