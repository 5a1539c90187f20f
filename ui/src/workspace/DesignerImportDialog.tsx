// The HDL Designer import dialog: the project's drawings, the drawing scale, the desktop's review of
// the chosen one and "Open editable copy". Late answers of a request that was reset are dropped.
import { useEffect, useId, useRef, useState } from "react";
import type { ImportCatalogue, PreparedImportRecord } from "../records/designer.ts";
import {
  choiceLabel,
  firstAvailable,
  heldImport,
  importLibraries,
  initialImportState,
  isComposite,
  limitNote,
  resetImport,
  reviewable,
  reviewSummary,
  scaleValue,
  sourceLine,
  type ImportDialogState,
  type PreparedImport,
} from "./designer-import.ts";
import { errorText } from "./session.ts";

export interface DesignerImportProps {
  catalogue: ImportCatalogue;
  /** prepare_designer_import through the desktop bridge. */
  prepare(args: { library: string; designPath: string; machineUid: string; worldScale: number }): Promise<PreparedImportRecord>;
  onOpen(prepared: PreparedImport): void;
  onClose(): void;
}

export function DesignerImportDialog({ catalogue, prepare, onOpen, onClose }: DesignerImportProps) {
  const [state, setState] = useState<ImportDialogState>(() => initialImportState(catalogue));
  // The request generation: every request, reset and the closing count it up, and an answer
  // to an older request is dropped. A ref, as answers may arrive between two renders.
  const generation = useRef(0);
  useEffect(() => () => void (generation.current += 1), []);
  const libraryId = useId();
  const drawingId = useId();
  const scaleId = useId();

  const libraries = importLibraries(catalogue);
  const chosen = state.drawing !== null ? catalogue.choices[state.drawing] : undefined;
  const choice = reviewable(catalogue, state);
  const reset = (change: Parameters<typeof resetImport>[1]) => {
    generation.current += 1;
    setState((current) => resetImport(current, change));
  };

  const review = () => {
    const scale = scaleValue(state.scale);
    if (choice === null || scale === null) return;
    const mine = (generation.current += 1);
    setState((current) => ({ ...current, busy: true, error: null, prepared: null }));
    prepare({ library: choice.library, designPath: choice.design_path, machineUid: choice.machine_uid, worldScale: scale }).then(
      (record) => {
        if (generation.current !== mine) return;
        const prepared = heldImport(record);
        setState((current) => ({ ...current, prepared, busy: false }));
      },
      (error: unknown) => {
        if (generation.current !== mine) return;
        setState((current) => ({ ...current, error: errorText(error), busy: false }));
      },
    );
  };

  const prepared = state.prepared;
  const retained = prepared?.archive.retained ?? [];
  return (
    <section className="designer-import" aria-labelledby={`${libraryId}-title`}>
      <div className="designer-import-head">
        <div>
          <h2 id={`${libraryId}-title`}>Import HDL Designer</h2>
          <p className="import-project">{catalogue.name}</p>
        </div>
        <button type="button" className="dialog-close" aria-label="Close import" onClick={onClose}>
          ×
        </button>
      </div>
      {catalogue.choices.length > 0 ? (
        <>
          <div className="import-selection">
            <label htmlFor={libraryId}>Library</label>
            <select
              id={libraryId}
              value={state.library}
              onChange={(event) => reset({ library: event.target.value, drawing: firstAvailable(catalogue, event.target.value) })}
            >
              {libraries.map((library) => (
                <option key={library} value={library}>
                  {library}
                </option>
              ))}
            </select>
            <label htmlFor={drawingId}>Drawing</label>
            <select
              id={drawingId}
              value={state.drawing === null ? "" : String(state.drawing)}
              onChange={(event) => reset({ drawing: event.target.value === "" ? null : Number(event.target.value) })}
            >
              <option value="" disabled>
                Select a drawing
              </option>
              {catalogue.choices.map((c, index) =>
                c.library === state.library ? (
                  <option key={index} value={String(index)}>
                    {choiceLabel(c)}
                  </option>
                ) : null,
              )}
            </select>
          </div>
          {chosen !== undefined ? <p className="import-source">{sourceLine(chosen)}</p> : null}
          {chosen?.hierarchy !== undefined && isComposite(chosen) ? (
            <section className="import-hierarchy" aria-label="Composite FSM hierarchy">
              <h3>Composite FSM hierarchy</h3>
              <p>
                One HDL state register: <code>{chosen.hierarchy.source_state}</code>. Native groups are preserved as source-bound members.
              </p>
              <ul>
                {chosen.hierarchy.groups.map((group, index) => (
                  <li key={index}>
                    {group.name ?? "Group"}: {group.members.join(", ")}
                  </li>
                ))}
              </ul>
            </section>
          ) : null}
          {chosen?.unavailable ? (
            <p className="import-unavailable" role="status">
              {chosen.unavailable}
            </p>
          ) : null}
          <div className="import-scale">
            <label htmlFor={scaleId}>Drawing scale</label>
            <input
              id={scaleId}
              type="number"
              min="0.000001"
              step="any"
              value={state.scale}
              onChange={(event) => reset({ scale: event.target.value })}
            />
            <span className="import-scale-note">world units per Designer unit</span>
          </div>
          <p className="import-limit">{limitNote(chosen)}</p>
          {prepared !== null ? (
            <section className="import-review" aria-label="Import review">
              <h3>{prepared.name}</h3>
              <p>{reviewSummary(prepared)}</p>
              <p>Layout is added as editable comments. Undo restores the original source.</p>
              {retained.length > 0 ? (
                <details>
                  <summary>Details retained without conversion ({retained.length})</summary>
                  <ul>
                    {retained.map((text, index) => (
                      <li key={index}>{text}</li>
                    ))}
                  </ul>
                </details>
              ) : null}
            </section>
          ) : null}
        </>
      ) : (
        <p role="status">No source-bound drawings or symbols were found in this project.</p>
      )}
      {catalogue.warnings.length > 0 ? (
        <details className="import-warnings">
          <summary>Project reading issues ({catalogue.warnings.length})</summary>
          <ul>
            {catalogue.warnings.map((warning, index) => (
              <li key={index}>{warning}</li>
            ))}
          </ul>
        </details>
      ) : null}
      {state.error !== null ? (
        <p className="field-alert" role="alert">
          {state.error}
        </p>
      ) : null}
      <div className="dialog-actions">
        <button type="button" onClick={onClose}>
          Cancel
        </button>
        {prepared !== null ? (
          <button type="button" className="primary" onClick={() => onOpen(prepared)}>
            Open editable copy
          </button>
        ) : (
          <button type="button" className="primary" disabled={choice === null} onClick={review}>
            {state.busy ? "Reading HDL and layout…" : "Review import"}
          </button>
        )}
      </div>
    </section>
  );
}
