// The workspace's modal dialogs: a new file with the example picker, and About this build.
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import type { Language } from "../records/requests.ts";
import { nameForLanguage, newFileProblem, type WorkspaceDocument } from "./documents.ts";
import { basicExamples, exampleById } from "./examples.ts";
import { uartTutorial } from "./uart-tutorial.ts";

/** One modal element for every dialog of the workspace; Escape closes it. */
export function ModalDialog({ open, label, onClose, children }: { open: boolean; label: string; onClose(): void; children: ReactNode }) {
  const dialog = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    const element = dialog.current;
    if (element === null) return;
    if (open && !element.open) {
      if (typeof element.showModal === "function") element.showModal();
      else element.setAttribute("open", "");
    } else if (!open && element.open) {
      element.close();
    }
  }, [open]);
  return (
    <dialog
      ref={dialog}
      className="workspace-dialog"
      aria-label={label}
      onCancel={(event) => {
        event.preventDefault();
        onClose();
      }}
      onKeyDown={(event) => {
        if (event.key === "Escape") {
          event.preventDefault();
          onClose();
        }
      }}
    >
      {open ? children : null}
    </dialog>
  );
}

const tutorialParts = [
  { id: "example-decoder", label: "Address decoder" },
  { id: "example-divider", label: "Clock divider" },
];

function ExampleButton({ label, name, note, onOpen }: { label: string; name: string; note?: boolean; onOpen(): void }) {
  return (
    <button type="button" className="example-button" aria-label={`Open ${name}`} onClick={onOpen}>
      <span className="example-label">{label}</span>
      {note ? <span className="example-note">{name}</span> : null}
    </button>
  );
}

/** The examples offered in the new-file dialog. */
export function ExamplePicker({ onOpen, onTutorial }: { onOpen(example: WorkspaceDocument): void; onTutorial(): void }) {
  const tutorial = new Set(tutorialParts.map((part) => part.id));
  return (
    <details className="example-picker">
      <summary>Examples</summary>
      <section aria-label="UART tutorial">
        <h3>UART tutorial</h3>
        <button type="button" className="example-button" onClick={onTutorial}>
          <span className="example-label">Open UART tutorial</span>
          <span className="example-note">Complete design and testbench · {uartTutorial.length} files</span>
        </button>
        {tutorialParts.map(({ id, label }) => {
          const example = exampleById(id);
          return <ExampleButton key={id} label={label} name={example.name} note onOpen={() => onOpen(example)} />;
        })}
      </section>
      <section aria-label="Basic examples">
        <h3>Basics</h3>
        {basicExamples
          .filter((example) => !tutorial.has(example.id))
          .map((example) => (
            <ExampleButton key={example.id} label={`Open ${example.name}`} name={example.name} onOpen={() => onOpen(example)} />
          ))}
      </section>
    </details>
  );
}

export function NewFileDialog({
  documents,
  onCreate,
  onExample,
  onTutorial,
  onCancel,
}: {
  documents: readonly WorkspaceDocument[];
  onCreate(name: string, language: Language): void;
  onExample(example: WorkspaceDocument): void;
  onTutorial(): void;
  onCancel(): void;
}) {
  const [name, setName] = useState("design.sv");
  const [language, setLanguage] = useState<Language>("sv");
  const nameId = useId();
  const languageId = useId();
  const problem = newFileProblem(name, documents);
  return (
    <form
      className="new-file"
      onSubmit={(event) => {
        event.preventDefault();
        if (problem === null) onCreate(name.trim(), language);
      }}
    >
      <h2>New HDL file</h2>
      <label htmlFor={nameId}>File name</label>
      <input
        id={nameId}
        value={name}
        required
        pattern="[^/\\\\]+"
        aria-invalid={problem !== null}
        autoFocus
        onChange={(event) => setName(event.target.value)}
      />
      <label htmlFor={languageId}>Language</label>
      <select
        id={languageId}
        value={language}
        onChange={(event) => {
          const next = event.target.value as Language;
          setLanguage(next);
          setName((current) => nameForLanguage(current, next));
        }}
      >
        <option value="sv">Verilog / SystemVerilog</option>
        <option value="vhdl">VHDL</option>
      </select>
      <ExamplePicker onOpen={onExample} onTutorial={onTutorial} />
      {problem !== null && name.trim() !== "" ? (
        <p className="field-alert" role="alert">
          {problem}
        </p>
      ) : null}
      <div className="dialog-actions">
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
        <button type="submit" className="primary" disabled={problem !== null}>
          Create file
        </button>
      </div>
    </form>
  );
}

export function AboutDialog({ onClose }: { onClose(): void }) {
  return (
    <div className="about">
      <h2>HDL Vorlen · preliminary</h2>
      <p>
        Live RTL understanding, alongside your code. Source-linked symbols, schematics and real simulation waveforms help you check
        whether the hardware you describe matches your intent.
      </p>
      <details className="about-coverage">
        <summary>Current preview coverage</summary>
        <p>Structural and FSM views support a subset of SystemVerilog and VHDL.</p>
        <p>
          Quick simulation is available in the desktop app for supported counter processes, using an installed Icarus Verilog simulator.
          This browser preview does not execute HDL.
        </p>
        <p>Broader RTL analysis, process simulation and behavioral models are still in development.</p>
      </details>
      <div className="dialog-actions">
        <button type="button" className="primary" autoFocus onClick={onClose}>
          Back to source
        </button>
      </div>
    </div>
  );
}
