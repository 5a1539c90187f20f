// The instance editor's behaviour-model section: the definition's setting, running the model for
// this instance, and its result with the traces it reported.
import { useEffect, useRef, useState } from "react";
import type { Definition, ViewNode } from "../records/snapshot.ts";
import { behaviorModelRequest, behaviorModelSetting, behaviorWaveform, type BehaviorModel, type BehaviorReply, type BehaviorRequest } from "./behavior-model.ts";
import { failureText } from "./runner.ts";
import { WaveformView } from "./WaveformView.tsx";
import "./simulation.css";

export interface BehaviorModelSectionProps {
  node: Pick<ViewNode, "label" | "instance">;
  /** The instance's resolved definition, if any. */
  definition: Definition | null;
  /** The definition's setting, from its symbol's presentation. */
  model: BehaviorModel | null;
  /** The source changed since the editor opened. */
  stale: boolean;
  onRunModel?: ((request: BehaviorRequest) => Promise<BehaviorReply>) | undefined;
  onCancelModel?: (() => Promise<unknown>) | undefined;
  onEditModel?: ((definition: Definition, setting: BehaviorModel | null) => boolean) | undefined;
}

export const unsavedModelText = "The behavior model could not be saved.";

export function BehaviorModelSection(props: BehaviorModelSectionProps) {
  const { node, definition, model, stale, onRunModel, onCancelModel, onEditModel } = props;
  const [formOpen, setFormOpen] = useState(false);
  const [executable, setExecutable] = useState(model?.program ?? "");
  const [argumentsText, setArgumentsText] = useState(model?.args.join("\n") ?? "");
  const [running, setRunning] = useState(false);
  const [reply, setReply] = useState<BehaviorReply | null>(null);
  const [message, setMessage] = useState("");
  const cancelled = useRef(false);
  // Closing the editor drops the section; a run still under way then answers no one.
  const alive = useRef(true);
  useEffect(() => () => void (alive.current = false), []);

  const openForm = () => {
    setExecutable(model?.program ?? "");
    setArgumentsText(model?.args.join("\n") ?? "");
    setFormOpen((open) => !open);
  };
  const save = (setting: BehaviorModel | null) => {
    if (stale || !definition || !onEditModel) return;
    if (!onEditModel(definition, setting)) {
      setMessage(unsavedModelText);
      return;
    }
    setMessage("");
    setFormOpen(false);
  };
  const run = async () => {
    const request = behaviorModelRequest(node, model);
    if (!request || !onRunModel || stale || running) return;
    cancelled.current = false;
    setMessage("");
    setReply(null);
    setRunning(true);
    try {
      const answer = await onRunModel(request);
      if (alive.current) setReply(answer);
    } catch (error) {
      if (alive.current && !cancelled.current) setMessage(failureText(error));
    } finally {
      if (alive.current) setRunning(false);
    }
  };
  const cancel = async () => {
    if (!running || !onCancelModel) return;
    cancelled.current = true;
    try {
      await onCancelModel();
    } catch (error) {
      cancelled.current = false;
      if (alive.current) setMessage(failureText(error));
    }
  };

  const waveform = reply ? behaviorWaveform(reply) : null;
  return (
    <div className="behavior-model">
      {definition && onEditModel ? (
        <button type="button" disabled={stale || running} onClick={openForm}>
          {formOpen ? "Close model settings" : model ? "Edit behavior model" : "Set behavior model"}
        </button>
      ) : null}
      {model && onRunModel ? (
        <button type="button" disabled={stale} onClick={() => void (running ? cancel() : run())}>
          {running ? "Cancel model" : "Run behavior model"}
        </button>
      ) : null}
      {formOpen ? (
        <form
          className="behavior-model-editor"
          aria-label="Behavior model settings"
          onSubmit={(event) => {
            event.preventDefault();
            const setting = behaviorModelSetting(executable, argumentsText);
            if (setting) save(setting);
          }}
        >
          <label>
            Executable
            <input type="text" required placeholder="Executable path" value={executable} onChange={(e) => setExecutable(e.currentTarget.value)} />
          </label>
          <label>
            Arguments
            <textarea rows={3} placeholder="One argument per line" value={argumentsText} onChange={(e) => setArgumentsText(e.currentTarget.value)} />
          </label>
          <div className="quick-actions">
            <button type="button" onClick={() => setFormOpen(false)}>
              Cancel
            </button>
            {model ? (
              <button type="button" onClick={() => save(null)}>
                Remove model
              </button>
            ) : null}
            <button type="submit" className="primary" disabled={executable.trim() === ""}>
              Save model
            </button>
          </div>
        </form>
      ) : null}
      {reply ? (
        <div className="behavior-model-result" aria-live="polite">
          <strong>{reply.state ?? "Model result"}</strong>
          <div>
            t={reply.time_ps} ps{reply.duration_ps !== undefined ? ` · ${reply.duration_ps} ps measured` : ""}
          </div>
          {Object.entries(reply.outputs).map(([name, value]) => (
            <div key={name} className="behavior-model-output">
              {name} <code>{value}</code>
            </div>
          ))}
          {waveform ? <WaveformView result={waveform} /> : null}
        </div>
      ) : null}
      {message ? (
        <div className="quick-message" role="alert">
          {message}
        </div>
      ) : null}
    </div>
  );
}
