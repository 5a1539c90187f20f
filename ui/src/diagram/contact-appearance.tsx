// The contact appearance form: clock symbol, output buffer, bubbles, enable label, colour, size
// and the style of each notation part. It builds the pin mark; the canvas stores it on the block.
import { type ReactElement, useEffect, useRef, useState } from "react";
import type { ClockEdge, PinMark, PinPart, PinStyle, StrokeStyle } from "../records/presentation.ts";
import { usePalette } from "../shared/applied-theme.ts";
import { colorValue } from "./appearance-fields.ts";
import {
  automaticCaption,
  type BufferChoice,
  clockNote,
  type ClockChoice,
  contactMark,
  contactValues,
  type ContactValues,
  inversionForced,
  type PartField,
  partShown,
  resetPart,
  setPartField,
} from "./contact-appearance.ts";
import { PIN_PART_CAPTIONS, PIN_ROLE_TEXTS, type PinRole } from "./notation.ts";
import { floatingGuards, FormHeader, FormProblem, optionsOf } from "./appearance-shell.tsx";
import "./appearance-editors.css";

export interface ContactAppearanceEditorProps {
  /** The contact's caption. */
  readonly name: string;
  readonly role: PinRole;
  readonly mark?: PinMark | null;
  /** The clock edge the HDL gives the pin. */
  readonly automatic: ClockEdge | "none";
  readonly stale?: boolean;
  readonly onApply: (mark: PinMark) => boolean;
  readonly onClose: () => void;
}

// The part editor's outline styles, in its order.
const OUTLINE_STYLES: readonly (readonly [StrokeStyle, string])[] = [
  ["solid", "Solid"],
  ["dotted", "Dotted"],
  ["dashed", "Dashed"],
  ["dash-dot", "Dash-dot"],
  ["dash-dot-dot", "Dash-dot-dot"],
];
const FILL_PATTERNS: readonly (readonly [number, string])[] = [
  [0, "Solid"],
  [1, "Background"],
  ...[2, 3, 4, 5, 6, 7, 8, 9].map((n) => [n, `Pattern ${n}`] as const),
];
const NOT_APPLIED = "Changes were not applied.";

export function ContactAppearanceEditor(props: ContactAppearanceEditorProps): ReactElement {
  const { name, role, automatic, onApply, onClose } = props;
  const stale = props.stale === true;
  const palette = usePalette();
  const [opening] = useState(() => contactValues(props.mark, role, palette.accent));
  const [values, setValues] = useState<ContactValues>(opening);
  const [part, setPart] = useState<PinPart>("direction");
  const [problem, setProblem] = useState<string | null>(null);
  const form = useRef<HTMLFormElement | null>(null);
  useEffect(() => {
    form.current?.querySelector<HTMLElement>("select:not(:disabled)")?.focus();
  }, []);
  const set = (change: Partial<ContactValues>) => setValues((v) => ({ ...v, ...change }));
  const input = role === "input";
  const buffered = values.buffer !== "none";
  const forced = inversionForced(values, automatic);
  const note = clockNote(values, automatic);

  const send = (mark: PinMark) => {
    if (onApply(mark)) onClose();
    else setProblem(NOT_APPLIED);
  };
  const apply = () => {
    const result = contactMark(role, props.mark, opening, values);
    if ("error" in result) setProblem(result.error);
    else send(result.mark);
  };

  const style: PinStyle | undefined = values.styles?.[part];
  const shown = partShown(style, part, values.color, palette.background);
  const setField = (field: PartField, value: PinStyle[PartField] | undefined) => set({ styles: setPartField(values.styles, part, field, value) });
  const typedNumber = (text: string, scale = 1) => (text.trim() === "" ? undefined : Number(text) / scale);

  return (
    <form
      ref={form}
      className="diagram-appearance contact-appearance"
      role="dialog"
      aria-label={`Appearance of ${name} contact`}
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        apply();
      }}
      {...floatingGuards(onClose)}
    >
      <FormHeader title={name} closeLabel="Close contact appearance" onClose={onClose} />
      <p className="contact-direction">{PIN_ROLE_TEXTS[role]}</p>
      <fieldset disabled={stale}>
        <label>
          <span>Clock symbol</span>
          <select value={buffered ? "auto" : values.clock} disabled={buffered} onChange={(e) => set({ clock: e.target.value as ClockChoice })}>
            <option value="auto">{automaticCaption(automatic)}</option>
            <option value="none">None</option>
            <option value="rising">Rising</option>
            <option value="falling">Falling</option>
          </select>
        </label>
        {input ? null : (
          <label>
            <span>Output buffer</span>
            <select value={values.buffer} onChange={(e) => set({ buffer: e.target.value as BufferChoice })}>
              <option value="none">None</option>
              <option value="buffer">Buffer</option>
              <option value="tri_state">Tri-state</option>
            </select>
          </label>
        )}
        <label className="check">
          <input type="checkbox" checked={forced || values.inverted} disabled={forced} onChange={(e) => set({ inverted: e.target.checked })} />
          <span>Inversion bubble</span>
        </label>
        {values.buffer === "tri_state" ? (
          <>
            <label>
              <span>Enable label</span>
              <input type="text" maxLength={64} value={values.enableLabel} onChange={(e) => set({ enableLabel: e.target.value })} />
            </label>
            <label className="check">
              <input type="checkbox" checked={values.enableInverted} onChange={(e) => set({ enableInverted: e.target.checked })} />
              <span>Invert enable</span>
            </label>
          </>
        ) : null}
        <label>
          <span>Color</span>
          <input type="color" value={colorValue(values.color, palette.accent)} onChange={(e) => set({ color: e.target.value })} />
        </label>
        <label>
          <span>Size (%)</span>
          <input type="number" min={50} max={200} required value={values.size} onChange={(e) => set({ size: e.target.value })} />
        </label>
        {note !== null ? <p className="contact-mark-note">{note}</p> : null}
        <details className="pin-style-editor">
          <summary>Part styling</summary>
          <label>
            <span>Part</span>
            <select aria-label="Pin part" value={part} onChange={(e) => setPart(e.target.value as PinPart)}>
              {optionsOf(PIN_PART_CAPTIONS)}
            </select>
          </label>
          {shown.text ? (
            <>
              <label>
                <span>Text color</span>
                <input type="color" value={colorValue(shown.textColor, "#000000")} onChange={(e) => setField("text_color", e.target.value)} />
              </label>
              <label>
                <span>Font family</span>
                <input type="text" placeholder="Default" maxLength={128} value={shown.fontFamily} onChange={(e) => setField("font_family", e.target.value === "" ? undefined : e.target.value)} />
              </label>
              <label>
                <span>Font size</span>
                <input type="number" min={1} max={10000} placeholder="Default" value={shown.fontSize} onChange={(e) => setField("font_size", typedNumber(e.target.value))} />
              </label>
              <label>
                <span>Text scale (%)</span>
                <input type="number" min={25} max={400} required value={shown.fontScale} onChange={(e) => setField("font_scale", typedNumber(e.target.value, 100) ?? Number.NaN)} />
              </label>
              <label className="check">
                <input type="checkbox" checked={shown.bold} onChange={(e) => setField("bold", e.target.checked)} />
                <span>Bold</span>
              </label>
              <label className="check">
                <input type="checkbox" checked={shown.italic} onChange={(e) => setField("italic", e.target.checked)} />
                <span>Italic</span>
              </label>
            </>
          ) : (
            <>
              <label>
                <span>Outline color</span>
                <input type="color" value={colorValue(shown.stroke, "#000000")} onChange={(e) => setField("stroke", e.target.value)} />
              </label>
              <label>
                <span>Outline width</span>
                <input type="number" min={0} max={20} step="any" required value={shown.strokeWidth} onChange={(e) => setField("stroke_width", typedNumber(e.target.value) ?? Number.NaN)} />
              </label>
              <label>
                <span>Outline style</span>
                <select value={shown.strokeStyle} onChange={(e) => setField("stroke_style", e.target.value as StrokeStyle)}>
                  {optionsOf(OUTLINE_STYLES)}
                </select>
              </label>
              <label>
                <span>Fill color</span>
                <input type="color" value={colorValue(shown.fill, "#000000")} onChange={(e) => setField("fill", e.target.value)} />
              </label>
              <label>
                <span>Background</span>
                <input type="color" value={colorValue(shown.background, "#000000")} onChange={(e) => setField("background", e.target.value)} />
              </label>
              <label>
                <span>Fill pattern</span>
                <select
                  value={shown.fillStyle}
                  onChange={(e) => {
                    // A pattern is drawn in the colours the fields show, so they are stored with it.
                    const next = setPartField(setPartField(values.styles, part, "fill", colorValue(shown.fill, "#000000")), part, "background", colorValue(shown.background, "#000000"));
                    set({ styles: setPartField(next, part, "fill_style", Number(e.target.value)) });
                  }}
                >
                  {optionsOf(FILL_PATTERNS)}
                </select>
              </label>
              <label className="check">
                <input type="checkbox" checked={shown.transparent} onChange={(e) => setField("transparent", e.target.checked)} />
                <span>Transparent</span>
              </label>
            </>
          )}
          <label className="check">
            <input type="checkbox" checked={shown.hidden} onChange={(e) => setField("hidden", e.target.checked)} />
            <span>Hidden part</span>
          </label>
          <button type="button" className="pin-part-reset" onClick={() => set({ styles: resetPart(values.styles, part) })}>
            Reset part style
          </button>
        </details>
      </fieldset>
      <FormProblem text={problem} />
      <footer>
        <button type="button" aria-label="Cancel" onClick={onClose}>
          × <span>Cancel</span>
        </button>
        <button type="button" aria-label="Defaults" disabled={stale} onClick={() => send({})}>
          ↺ <span>Defaults</span>
        </button>
        <button type="submit" aria-label="Apply" disabled={stale}>
          ✓ <span>Apply</span>
        </button>
      </footer>
    </form>
  );
}
