// The state-machine properties: the preferred process style and state encoding, kept in the
// `fsm` preferences.
import { type ReactElement, useEffect, useRef, useState } from "react";
import type { Language } from "../records/requests.ts";
import { floatingGuards, FormHeader } from "./appearance-shell.tsx";
import "./appearance-editors.css";

export type ProcessStyle = "1" | "2" | "3";
export type Encoding = "case" | "one-hot";

export interface FsmPropertiesDialogProps {
  readonly language: Language;
  readonly processStyle: ProcessStyle;
  readonly encoding: Encoding;
  readonly stale?: boolean;
  readonly onApply: (values: { processStyle: ProcessStyle; encoding: Encoding }) => void;
  readonly onClose: () => void;
}

export function FsmPropertiesDialog(props: FsmPropertiesDialogProps): ReactElement {
  const { onApply, onClose } = props;
  const [processStyle, setProcessStyle] = useState(props.processStyle);
  const [encoding, setEncoding] = useState(props.encoding);
  // The fields follow the given values whenever those change.
  useEffect(() => setProcessStyle(props.processStyle), [props.processStyle]);
  useEffect(() => setEncoding(props.encoding), [props.encoding]);
  const first = useRef<HTMLSelectElement | null>(null);
  useEffect(() => first.current?.focus(), []);
  return (
    <div
      className="fsm-properties"
      role="dialog"
      aria-label="FSM properties"
      {...floatingGuards(onClose)}
    >
      <FormHeader
        title="FSM properties"
        subtitle={props.language === "vhdl" ? "VHDL representation" : "SystemVerilog representation"}
        closeLabel="Close FSM properties"
        onClose={onClose}
      />
      <fieldset>
        <legend>Implementation style</legend>
        <label>
          <span>Processes / always blocks</span>
          <select ref={first} aria-label="FSM process style" value={processStyle} onChange={(e) => setProcessStyle(e.target.value as ProcessStyle)}>
            <option value="1">1 process</option>
            <option value="2">2 processes</option>
            <option value="3">3 processes</option>
          </select>
        </label>
        <p className="fsm-properties-help">
          1: clocked state, transition and outputs together. 2: clocked state plus combined transition/output logic. 3: separate clocked, transition and output logic.
        </p>
      </fieldset>
      <fieldset>
        <legend>State encoding</legend>
        <label>
          <span>Encoding</span>
          <select aria-label="FSM state encoding" value={encoding} onChange={(e) => setEncoding(e.target.value as Encoding)}>
            <option value="case">Case</option>
            <option value="one-hot">One-hot</option>
          </select>
        </label>
      </fieldset>
      <footer>
        <button type="button" onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          disabled={props.stale === true}
          onClick={() => {
            onApply({ processStyle, encoding });
            onClose();
          }}
        >
          Apply
        </button>
      </footer>
    </div>
  );
}
