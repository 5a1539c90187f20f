// The settings page's controls: each shows a stored value and hands a new one to its caller.
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";

interface Labelled {
  /** The label as shown. */
  readonly label: string;
  /** The accessible name, where it differs from the label; never the read-out or unit beside it. */
  readonly name?: string;
}

export function Group({ title, children }: { title: string; children: ReactNode }) {
  return (
    <fieldset className="settings-group">
      <legend>{title}</legend>
      {children}
    </fieldset>
  );
}

export interface SliderProps extends Labelled {
  readonly value: number;
  readonly min: number;
  readonly max: number;
  readonly step: number;
  /** The read-out beside the slider. */
  readonly shown: string;
  readonly onChange: (value: number) => void;
}

export function Slider({ label, name, value, min, max, step, shown, onChange }: SliderProps) {
  return (
    <label className="settings-field settings-slider">
      <span className="settings-label">{label}</span>
      <input
        type="range"
        aria-label={name ?? label}
        min={min}
        max={max}
        step={step}
        value={value}
        onChange={(event) => onChange(event.currentTarget.valueAsNumber)}
      />
      <output className="settings-readout">{shown}</output>
    </label>
  );
}

export interface NumberFieldProps extends Labelled {
  readonly value: number;
  readonly min: number;
  readonly max: number;
  /** A number, or "any". */
  readonly step: number | "any";
  readonly unit: string;
  /** Writes the value; resolves to whether it was stored. */
  readonly onCommit: (value: number) => Promise<boolean>;
}

const COMMIT_KEYS: ReadonlySet<string> = new Set(["ArrowUp", "ArrowDown"]);

/** Keeps its own text while typing and commits only a value the field's own checks accept. */
export function NumberField({ label, name, value, min, max, step, unit, onCommit }: NumberFieldProps) {
  const [text, setText] = useState(String(value));
  const input = useRef<HTMLInputElement>(null);
  // The stored value leads: when it changes, the text follows.
  useEffect(() => setText(String(value)), [value]);

  const commit = () => {
    const field = input.current;
    if (field === null) return;
    if (!field.checkValidity()) {
      field.reportValidity();
      return;
    }
    const next = field.valueAsNumber;
    if (next === value) return;
    void onCommit(next).then((stored) => {
      if (!stored) setText(String(value));
    });
  };

  return (
    <label className="settings-field settings-number">
      <span className="settings-label">{label}</span>
      <input
        ref={input}
        type="number"
        aria-label={name ?? label}
        required
        min={min}
        max={max}
        step={step}
        value={text}
        onChange={(event) => setText(event.currentTarget.value)}
        onBlur={commit}
        onKeyDown={(event: KeyboardEvent<HTMLInputElement>) => {
          if (event.key === "Enter") commit();
        }}
        onKeyUp={(event: KeyboardEvent<HTMLInputElement>) => {
          if (COMMIT_KEYS.has(event.key)) commit();
        }}
        onPointerUp={commit}
      />
      <span className="settings-unit">{unit}</span>
    </label>
  );
}

export interface CheckBoxProps extends Labelled {
  readonly checked: boolean;
  readonly onChange: (checked: boolean) => void;
}

export function CheckBox({ label, name, checked, onChange }: CheckBoxProps) {
  return (
    <label className="settings-field settings-check">
      <input type="checkbox" aria-label={name ?? label} checked={checked} onChange={(event) => onChange(event.currentTarget.checked)} />
      <span className="settings-label">{label}</span>
    </label>
  );
}

export interface ChoiceProps<T extends string> extends Labelled {
  readonly value: T;
  readonly options: readonly (readonly [T, string])[];
  readonly onChange: (value: T) => void;
}

export function Choice<T extends string>({ label, name, value, options, onChange }: ChoiceProps<T>) {
  return (
    <label className="settings-field settings-choice">
      <span className="settings-label">{label}</span>
      <select aria-label={name ?? label} value={value} onChange={(event) => onChange(event.currentTarget.value as T)}>
        {options.map(([key, text]) => (
          <option key={key} value={key}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

/** "37%" of a fraction. */
export const percent = (fraction: number): string => `${Math.round(fraction * 100)}%`;
