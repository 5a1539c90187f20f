// The floating panel of one counter's quick simulation: its measured waveform and the inputs form.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode, type Ref } from "react";
import type { Language, SourceEdit } from "../records/requests.ts";
import { quickInputEdits, type QuickCounter, type QuickScenario, type SavedQuickInputs } from "./quick-inputs.ts";
import type { SimulationState } from "./quick-monitor.ts";
import { usePanelPlacement } from "./panel-placement.ts";
import { WaveformView, type WaveformResult } from "./WaveformView.tsx";
import "./simulation.css";

export interface QuickSimulationPanelProps {
  source: string;
  language: Language;
  counter: QuickCounter & { enable?: string | null };
  anchor: HTMLElement;
  state: SimulationState;
  metadata: SavedQuickInputs;
  onClose: () => void;
  onSave: (edits: SourceEdit[]) => boolean;
}

export const refusedSaveText = "The inputs could not be saved. Your source is unchanged.";

/** The enable list resized to a cycle count clamped to 1..32, new cycles enabled. */
export function resizeCycles(enable: readonly boolean[], cycles: number): boolean[] {
  const count = Math.max(1, Math.min(32, Math.trunc(cycles)));
  return Array.from({ length: count }, (_, i) => enable[i] ?? true);
}

const numberText = (value: number) => (Number.isFinite(value) ? String(value) : "");
const copyScenario = (scenario: QuickScenario): QuickScenario => JSON.parse(JSON.stringify(scenario)) as QuickScenario;

/** The status line of a panel whose waveform is not shown. */
export function statusText(state: { status: SimulationState["status"]; message?: string }): string {
  if (state.status === "running") return "Simulating…";
  if (state.status === "waiting") return "Waiting for valid HDL…";
  if (state.status === "ready") return "";
  return state.message ?? "";
}

/** The measured waveform with where its inputs came from, and the simulator's warnings. */
export function SimulationBody(props: { result: (WaveformResult & { simulator: string; diagnostics: string }) | null; saved: boolean; status: string }) {
  const { result } = props;
  return (
    <>
      {result ? (
        <>
          <WaveformView result={result} />
          <div className="quick-provenance" title={result.simulator}>
            Measured · {props.saved ? "Saved inputs" : "Generated inputs"}
          </div>
        </>
      ) : (
        <div className="quick-status" role="status">
          {props.status}
        </div>
      )}
      {result && result.diagnostics.length > 0 ? (
        <details className="quick-diagnostics">
          <summary>Simulator warnings</summary>
          <pre>{result.diagnostics}</pre>
        </details>
      ) : null}
    </>
  );
}

/** The panel's title row with its "Inputs" and close buttons. */
export function PanelHeader(props: { title: ReactNode; formOpen: boolean; dirty?: boolean; onInputs: () => void; onClose: () => void; inputsRef?: Ref<HTMLButtonElement> }) {
  return (
    <div className="quick-simulation-header">
      {props.title}
      <span className="quick-title">Quick simulation</span>
      <button type="button" ref={props.inputsRef} aria-label="Edit simulation inputs" aria-expanded={props.formOpen} onClick={props.onInputs}>
        Inputs{props.dirty ? " •" : ""}
      </button>
      <button type="button" aria-label="Close quick simulation" onClick={props.onClose}>
        ×
      </button>
    </div>
  );
}

export function QuickSimulationPanel(props: QuickSimulationPanelProps) {
  const { state, metadata, counter, anchor, onClose } = props;
  const panel = useRef<HTMLDivElement>(null);
  const [formOpen, setFormOpen] = useState(false);
  const [message, setMessage] = useState("");
  const result = state.status === "ready" ? state.result : null;
  const followed = result?.scenario ?? metadata.scenario;
  const [scenario, setScenario] = useState<QuickScenario>(() => copyScenario(followed));
  const followedText = JSON.stringify(followed);
  useEffect(() => {
    if (!formOpen) setScenario(copyScenario(JSON.parse(followedText) as QuickScenario));
  }, [formOpen, followedText]);

  const findAnchor = useCallback(() => (anchor.isConnected ? anchor : null), [anchor]);
  const position = usePanelPlacement(panel, findAnchor, 312, onClose);
  // Focus once placed: a panel still hidden for its first measurement cannot take it.
  const placed = position !== null;
  useEffect(() => {
    if (placed) panel.current?.focus();
  }, [placed]);

  const onKeyDown = (event: ReactKeyboardEvent) => {
    if (event.key !== "Escape") return;
    event.stopPropagation();
    event.preventDefault();
    onClose();
    anchor.focus();
  };

  const save = () => {
    let edits: SourceEdit[];
    try {
      edits = quickInputEdits(props.source, counter, scenario, metadata, props.language);
    } catch (error) {
      setMessage(error instanceof Error ? error.message : String(error));
      return;
    }
    if (!props.onSave(edits)) {
      setMessage(refusedSaveText);
      return;
    }
    setMessage("");
    setFormOpen(false);
  };

  const change = (next: Partial<QuickScenario>) => setScenario((old) => ({ ...old, ...next }));
  const period = scenario.clock_period_ns;

  return (
    <div
      ref={panel}
      className="quick-simulation"
      role="dialog"
      aria-label={`Quick simulation of ${counter.output}`}
      tabIndex={-1}
      style={position ? { left: position.left, top: position.top } : { visibility: "hidden" }}
      onKeyDown={onKeyDown}
    >
      <PanelHeader
        title={<strong>{counter.output}</strong>}
        formOpen={formOpen}
        onInputs={() => {
          setFormOpen((open) => !open);
          setMessage("");
        }}
        onClose={onClose}
      />
      <SimulationBody result={result} saved={metadata.saved} status={statusText(state)} />
      {formOpen ? (
        <form
          className="quick-inputs"
          noValidate
          onSubmit={(event) => {
            event.preventDefault();
            save();
          }}
        >
          <label>
            Clock period (ns)
            <input
              type="number"
              min={2}
              max={1000}
              required
              value={numberText(period)}
              onChange={(event) => change({ clock_period_ns: event.currentTarget.valueAsNumber })}
            />
          </label>
          <label>
            Reset (ns)
            <input
              type="number"
              min={1}
              max={Number.isFinite(period) ? period - 1 : undefined}
              required
              value={numberText(scenario.reset_ns)}
              onChange={(event) => change({ reset_ns: event.currentTarget.valueAsNumber })}
            />
          </label>
          <label>
            Cycles
            <input
              type="number"
              min={1}
              max={32}
              value={scenario.enable.length}
              onChange={(event) => {
                const cycles = event.currentTarget.valueAsNumber;
                if (Number.isFinite(cycles)) change({ enable: resizeCycles(scenario.enable, cycles) });
              }}
            />
          </label>
          {counter.enable ? (
            <fieldset>
              <legend>{counter.enable} per cycle</legend>
              <div className="enable-cycles">
                {scenario.enable.map((on, i) => (
                  <label key={i} title={`Cycle ${i + 1}`}>
                    <input
                      type="checkbox"
                      aria-label={`Enable cycle ${i + 1}`}
                      checked={on}
                      onChange={(event) => {
                        const checked = event.currentTarget.checked;
                        change({ enable: scenario.enable.map((old, k) => (k === i ? checked : old)) });
                      }}
                    />
                    {i + 1}
                  </label>
                ))}
              </div>
            </fieldset>
          ) : null}
          {Object.entries(scenario.inputs).map(([name, level]) => (
            <label key={name} className="constant-input">
              <input
                type="checkbox"
                checked={level}
                onChange={(event) => {
                  const checked = event.currentTarget.checked;
                  change({ inputs: { ...scenario.inputs, [name]: checked } });
                }}
              />
              {name}
            </label>
          ))}
          <button type="submit" className="primary">
            Save inputs in HDL
          </button>
          <div className="quick-message" role="alert">
            {message}
          </div>
        </form>
      ) : null}
    </div>
  );
}
