// The update panel of the desktop dialog: where the update stands, its release notes, and the one
// step the user can take next.
import { useState } from "react";
import { invokeDesktop } from "./desktop.ts";
import { failureMessage, updateStatusLine, type UpdateState } from "./updates.ts";

export interface UpdatePanelProps {
  readonly state: UpdateState;
  onInstall(): void;
  onCheck(): void;
  onClose(): void;
}

export function UpdatePanel(props: UpdatePanelProps) {
  const { state } = props;
  const { phase, update } = state;
  const [opening, setOpening] = useState(false);
  const [openError, setOpenError] = useState("");
  const readOnly = phase === "blocked" && update?.installation?.status === "read-only";
  const busy = phase === "checking" || phase === "downloading" || phase === "installing";
  const notes = typeof update?.notes === "string" && update.notes !== "" ? update.notes : null;

  const openApplications = async () => {
    setOpening(true);
    setOpenError("");
    try {
      await invokeDesktop("update_open_applications");
    } catch (failure) {
      setOpenError(failureMessage(failure));
    } finally {
      setOpening(false);
    }
  };

  return (
    <section className="update-panel">
      <header className="desktop-dialog-header">
        <h2>App updates</h2>
        <button type="button" className="dialog-close" aria-label="Close updates" disabled={phase === "installing"} onClick={props.onClose}>
          ×
        </button>
      </header>
      <p className="update-status">{updateStatusLine(state)}</p>
      {readOnly ? (
        <div className="update-recovery">
          <p>This copy of HDL Vorlen runs from a place it cannot write to, so it cannot replace itself.</p>
          <ol>
            <li>Quit HDL Vorlen.</li>
            <li>Move HDL Vorlen into Applications.</li>
            <li>Open it from Applications and check for updates again.</li>
          </ol>
          <button type="button" disabled={opening} onClick={() => void openApplications()}>
            {opening ? "Opening…" : "Open Applications"}
          </button>
          {openError !== "" ? (
            <p className="desktop-dialog-error" role="alert">
              {openError}
            </p>
          ) : null}
        </div>
      ) : state.error !== "" ? (
        <p className="desktop-dialog-error" role="alert">
          {state.error}
        </p>
      ) : null}
      {notes !== null ? (
        <details className="update-notes">
          <summary>{typeof update?.version === "string" ? `What’s new in ${update.version}` : "What’s new"}</summary>
          <p>{notes}</p>
        </details>
      ) : null}
      <footer className="dialog-actions">
        {phase === "ready" ? (
          <button type="button" className="primary" onClick={props.onInstall}>
            Install and restart
          </button>
        ) : (
          <button type="button" className="primary" disabled={busy} onClick={props.onCheck}>
            {phase === "failed" ? "Retry update" : phase === "blocked" ? "Check again" : "Check for updates"}
          </button>
        )}
      </footer>
    </section>
  );
}
