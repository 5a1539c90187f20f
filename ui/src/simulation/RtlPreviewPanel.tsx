// The floating panel of one module's RTL or VHDL preview: the measured waveform and the table of
// input changes saved as the module's simulation profile.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import type { Language, SourceEdit } from "../records/requests.ts";
import type { PreviewTarget } from "../editor/block-folds.ts";
import { usePanelPlacement } from "./panel-placement.ts";
import { PanelHeader, SimulationBody, statusText } from "./QuickSimulationPanel.tsx";
import type { RtlPreviewPlan, RtlState } from "./rtl-preview.ts";
import { rtlProfileForm, saveRtlProfileForm, type RtlProfileForm } from "./rtl-profile.ts";
import "./simulation.css";

export type RtlTarget = Pick<PreviewTarget, "id" | "module" | "architecture" | "region" | "span" | "label">;

export interface RtlPreviewPanelProps {
  source: string;
  language: Language;
  target: RtlTarget;
  anchor: HTMLElement;
  plan: RtlPreviewPlan;
  state: RtlState;
  restoredDraft: RtlProfileForm | null;
  onDraft: (form: RtlProfileForm | null) => void;
  onSave: (edits: SourceEdit[]) => boolean;
  onClose: () => void;
}

export const overlayText =
  "The user-opened source preview temporarily covers the workspace; Close or Escape restores access while controls inside remain fully checked.";
const refusedText = "The inputs could not be saved. Your draft is unchanged.";
const maxRows = 512;

const planForm = (plan: RtlPreviewPlan) => rtlProfileForm(plan.profile, plan.input?.request.scenario, plan.stimulus);

/** The badge of the target as the editor draws it now, else the one that opened the panel. */
function currentAnchor(target: RtlTarget, opened: HTMLElement): HTMLElement | null {
  for (const element of document.querySelectorAll<HTMLElement>("[data-rtl-preview], [data-counter-region]")) {
    if (element.dataset["rtlPreview"] === target.id) return element;
    if (element.dataset["counterRegion"] === String(target.region) && element.dataset["counterModule"] === target.module) return element;
  }
  return opened.isConnected ? opened : null;
}

export function RtlPreviewPanel(props: RtlPreviewPanelProps) {
  const { plan, state, target, anchor, onClose, onDraft } = props;
  const panel = useRef<HTMLDivElement>(null);
  const form = useRef<HTMLFormElement>(null);
  const inputsButton = useRef<HTMLButtonElement>(null);
  const [formOpen, setFormOpen] = useState(props.restoredDraft !== null);
  const [dirty, setDirty] = useState(props.restoredDraft !== null);
  const [message, setMessage] = useState("");
  const [model, setModel] = useState<RtlProfileForm>(() => props.restoredDraft ?? planForm(plan));
  useEffect(() => {
    if (!formOpen && !dirty) setModel(planForm(plan));
  }, [plan, formOpen, dirty]);

  const findAnchor = useCallback(() => currentAnchor(target, anchor), [target, anchor]);
  const stay = useCallback(() => undefined, []);
  const editor = typeof document !== "undefined" ? document.querySelector(".cm-content") : null;
  const position = usePanelPlacement(panel, findAnchor, formOpen ? 388 : 312, stay, editor);
  // Focus once placed: a panel still hidden for its first measurement cannot take it.
  const placed = position !== null;
  useEffect(() => {
    if (placed) panel.current?.focus();
  }, [placed]);

  const guard = useRef({ formOpen, dirty });
  guard.current = { formOpen, dirty };
  useEffect(() => {
    const press = (event: PointerEvent) => {
      const at = event.target as Node | null;
      if (at && (panel.current?.contains(at) || findAnchor()?.contains(at))) return;
      if (guard.current.formOpen && guard.current.dirty) return;
      onClose();
    };
    window.addEventListener("pointerdown", press, true);
    return () => window.removeEventListener("pointerdown", press, true);
  }, [findAnchor, onClose]);

  const edit = (next: RtlProfileForm) => {
    setModel(next);
    setDirty(true);
    setMessage("");
    onDraft(next);
  };
  const reload = () => {
    setModel(planForm(plan));
    setDirty(false);
    setMessage("");
    onDraft(null);
  };
  const save = () => {
    let edits: SourceEdit[];
    try {
      edits = saveRtlProfileForm(model, props.source, props.language);
    } catch (error) {
      setMessage(error instanceof Error ? error.message : String(error));
      return;
    }
    if (!props.onSave(edits)) {
      setMessage(refusedText);
      return;
    }
    setDirty(false);
    setMessage("");
    onDraft(null);
    setFormOpen(false);
  };

  const onKeyDown = (event: ReactKeyboardEvent) => {
    if (event.key === "Escape") {
      event.stopPropagation();
      event.preventDefault();
      onClose();
      (findAnchor() ?? anchor).focus();
    } else if (event.key === "Enter" && (event.ctrlKey || event.metaKey) && formOpen) {
      event.preventDefault();
      form.current?.requestSubmit();
    }
  };

  useEffect(() => {
    if (formOpen) form.current?.querySelector<HTMLInputElement>("input")?.focus();
  }, [formOpen]);

  const result = state.status === "ready" && plan.status === "available" ? state.result : null;
  const status = plan.message ?? statusText(state);
  const inputs = model.inputs;
  const setInput = (index: number, values: RtlProfileForm["inputs"][number]["values"]) =>
    edit({ ...model, inputs: inputs.map((input, i) => (i === index ? { ...input, values } : input)) });

  return (
    <div
      ref={panel}
      className={formOpen ? "quick-simulation rtl-quick-simulation editing-inputs" : "quick-simulation rtl-quick-simulation"}
      role="dialog"
      aria-label={`Quick simulation of ${target.label}`}
      data-ui-contextual-overlay={overlayText}
      tabIndex={-1}
      style={position ? { left: position.left, top: position.top } : { visibility: "hidden" }}
      onKeyDown={onKeyDown}
    >
      <PanelHeader
        title={<h2 className="rtl-title" title={`${target.module} · ${target.label}`}>{target.label}</h2>}
        formOpen={formOpen}
        dirty={dirty}
        inputsRef={inputsButton}
        onInputs={() => {
          setFormOpen((open) => !open);
          setMessage("");
        }}
        onClose={onClose}
      />
      <SimulationBody result={result} saved={plan.profile.saved} status={status} />
      {formOpen ? (
        <form
          ref={form}
          className="quick-inputs rtl-inputs"
          noValidate
          onSubmit={(event) => {
            event.preventDefault();
            save();
          }}
        >
          <label>
            Duration (ps)
            <input type="number" min={1} max={32_000_000} step={1} required value={model.duration} onChange={(e) => edit({ ...model, duration: e.currentTarget.value })} />
          </label>
          <label>
            Observed signals
            <input type="text" required value={model.observe} onChange={(e) => edit({ ...model, observe: e.currentTarget.value })} />
          </label>
          {inputs.map((input, index) => (
            <details key={input.signal} className="rtl-input-group" open>
              <summary>{input.signal}</summary>
              <table>
                <thead>
                  <tr>
                    <th>Time (ps)</th>
                    <th>Value (binary)</th>
                    <th aria-label="Remove change" />
                  </tr>
                </thead>
                <tbody>
                  {input.values.map((value, row) => (
                    <tr key={row}>
                      <td>
                        <input
                          type="number"
                          min={0}
                          step={1}
                          required
                          readOnly={row === 0}
                          aria-label={`${input.signal} time ${row + 1}`}
                          value={value.time}
                          onChange={(e) => {
                            const time = e.currentTarget.value;
                            setInput(index, input.values.map((v, k) => (k === row ? { ...v, time } : v)));
                          }}
                        />
                      </td>
                      <td>
                        <input
                          type="text"
                          required
                          pattern="[01xXzZ]+"
                          aria-label={`${input.signal} value ${row + 1}`}
                          value={value.value}
                          onChange={(e) => {
                            const text = e.currentTarget.value;
                            setInput(index, input.values.map((v, k) => (k === row ? { ...v, value: text } : v)));
                          }}
                        />
                      </td>
                      <td>
                        <button
                          type="button"
                          disabled={row === 0}
                          aria-label={`Remove ${input.signal} change ${row + 1}`}
                          onClick={() => setInput(index, input.values.filter((_, k) => k !== row))}
                        >
                          ×
                        </button>
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
              <button
                type="button"
                disabled={input.values.length >= maxRows}
                onClick={() => setInput(index, [...input.values, { time: "", value: input.values[input.values.length - 1]?.value ?? "" }])}
              >
                Add change
              </button>
            </details>
          ))}
          <div className="quick-actions">
            <button type="submit" className="primary">
              Save inputs in HDL
            </button>
            <button type="button" onClick={reload}>
              Reload inputs
            </button>
            <button
              type="button"
              onClick={() => {
                reload();
                setFormOpen(false);
                inputsButton.current?.focus();
              }}
            >
              Cancel
            </button>
          </div>
          <div className="quick-message" role="alert">
            {message}
          </div>
        </form>
      ) : null}
    </div>
  );
}
