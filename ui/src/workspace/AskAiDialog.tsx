// The Ask AI dialog: a question about the active document, sent with the chosen context to the local
// agent through the desktop, its answer shown as text and a proposed source as a line diff that is
// applied only on the user's click.
import { useEffect, useId, useRef, useState, type FormEvent } from "react";
import { SourceOffsetMap } from "../editor/offset-map.ts";
import type { Language } from "../records/requests.ts";
import type { Span } from "../records/snapshot.ts";
import { proposalDiff } from "./proposal-diff.ts";
import { errorText } from "./session.ts";
import "./floating-panels.css";

/** What the desktop's "assist" command takes. */
export interface AssistRequest {
  readonly endpoint?: string;
  readonly prompt: string;
  readonly language: Language;
  readonly source: string;
  readonly diagnostics: readonly string[];
  readonly selection?: string;
}

/** What it answers. */
export interface AssistResponse {
  readonly message: string;
  readonly proposal?: { readonly source: string };
}

export interface AskAiDialogProps {
  readonly source: string;
  readonly language: Language;
  readonly endpoint: string;
  readonly diagnostics: readonly string[];
  /** The editor's main selection in UTF-8 bytes, or none. */
  readonly selection: Span | null;
  readonly assist: (request: AssistRequest) => Promise<AssistResponse>;
  /** Replaces the document with the proposal; `basis` is the text the question was asked on. */
  readonly onApplyProposal: (proposal: string, basis: string) => boolean;
  readonly onClose: () => void;
}

/** The selected text between two byte offsets, or none for an empty selection. */
export function selectedText(source: string, selection: Span | null): string | undefined {
  if (selection === null || selection.end <= selection.start) return undefined;
  const map = new SourceOffsetMap(source);
  return source.slice(map.byteToSource(selection.start), map.byteToSource(selection.end));
}

/** The request for a question, as the context boxes choose. */
export function assistRequest(
  props: Pick<AskAiDialogProps, "source" | "language" | "endpoint" | "diagnostics" | "selection">,
  prompt: string,
  context: { source: boolean; diagnostics: boolean },
): AssistRequest {
  const endpoint = props.endpoint.trim();
  const selection = selectedText(props.source, props.selection);
  return {
    ...(endpoint !== "" ? { endpoint } : {}),
    prompt,
    language: props.language,
    source: context.source ? props.source : "",
    diagnostics: context.diagnostics ? [...props.diagnostics] : [],
    ...(selection !== undefined ? { selection } : {}),
  };
}

interface Reply extends AssistResponse {
  /** The document's text when the question was asked. */
  readonly basis: string;
}

export function AskAiDialog(props: AskAiDialogProps) {
  const { source, selection, onClose } = props;
  const [prompt, setPrompt] = useState("");
  const [withSource, setWithSource] = useState(true);
  const [withDiagnostics, setWithDiagnostics] = useState(true);
  const [reply, setReply] = useState<Reply | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const alive = useRef(true);
  const field = useRef<HTMLTextAreaElement>(null);
  const promptId = useId();
  const latest = useRef(props);
  latest.current = props;

  useEffect(() => {
    alive.current = true;
    field.current?.focus();
    return () => {
      alive.current = false;
    };
  }, []);

  const close = () => {
    if (!running.current) onClose();
  };

  const ask = (event?: FormEvent) => {
    event?.preventDefault();
    if (prompt.trim() === "" || running.current) return;
    const asked = latest.current;
    running.current = true;
    setBusy(true);
    setError(null);
    setReply(null);
    const basis = asked.source;
    let request: AssistRequest;
    try {
      request = assistRequest(asked, prompt, { source: withSource, diagnostics: withDiagnostics });
    } catch (failure) {
      running.current = false;
      setBusy(false);
      setError(errorText(failure));
      return;
    }
    asked
      .assist(request)
      .then(
        (answer) => {
          if (alive.current) setReply({ ...answer, basis });
        },
        (failure: unknown) => {
          if (alive.current) setError(errorText(failure));
        },
      )
      .finally(() => {
        running.current = false;
        if (alive.current) setBusy(false);
      });
  };

  const proposal = reply?.proposal;
  const hasSelection = selection !== null && selection.end > selection.start;

  return (
    <dialog
      open
      className="ai-assistant"
      aria-label="Ask AI"
      onKeyDown={(event) => {
        if (event.key !== "Escape") return;
        event.preventDefault();
        close();
      }}
    >
      <form onSubmit={ask}>
        <div className="ai-head">
          <div>
            <h2>Ask AI</h2>
            <p className="ai-subtitle">RTL understanding and assistance</p>
          </div>
          <button type="button" aria-label="Close AI assistant" disabled={busy} onClick={close}>
            ×
          </button>
        </div>
        <label htmlFor={promptId}>What do you want to understand or change?</label>
        <textarea
          id={promptId}
          ref={field}
          className="ai-prompt"
          rows={4}
          placeholder="Explain this logic, check the intent, or propose an HDL change…"
          disabled={busy}
          value={prompt}
          onChange={(event) => setPrompt(event.target.value)}
        />
        <fieldset className="ai-context">
          <legend>AI context</legend>
          <label>
            <input type="checkbox" checked={withSource} disabled={busy} onChange={(event) => setWithSource(event.target.checked)} />
            Current HDL
          </label>
          <label>
            <input
              type="checkbox"
              checked={withDiagnostics}
              disabled={busy}
              onChange={(event) => setWithDiagnostics(event.target.checked)}
            />
            Diagnostics
          </label>
          {hasSelection ? <span className="ai-selection-note">Selected source range included</span> : null}
        </fieldset>
        {error !== null ? (
          <p className="ai-error" role="alert">
            {error}
          </p>
        ) : null}
        <section className="ai-reply" aria-label="AI response" aria-live="polite">
          {reply !== null ? (
            <>
              <h3>AI response</h3>
              <pre>{reply.message}</pre>
            </>
          ) : null}
        </section>
        {reply !== null && proposal !== undefined ? (
          <section className="ai-proposal" aria-label="Proposed HDL">
            <h3>Proposed HDL</h3>
            <p className="ai-review-note">Review before applying</p>
            <pre aria-label="HDL proposal diff">{proposalDiff(source, proposal.source)}</pre>
            <div className="dialog-actions">
              <button type="button" onClick={() => setReply({ message: reply.message, basis: reply.basis })}>
                Discard proposal
              </button>
              <button
                type="button"
                className="primary"
                disabled={proposal.source === source}
                onClick={() => {
                  if (props.onApplyProposal(proposal.source, reply.basis)) onClose();
                }}
              >
                Apply proposed HDL
              </button>
            </div>
          </section>
        ) : null}
        <div className="dialog-actions">
          <button type="button" disabled={busy} onClick={close}>
            Close
          </button>
          <button type="submit" className="primary" disabled={busy || prompt.trim() === ""}>
            {busy ? "Thinking…" : "Ask"}
          </button>
        </div>
      </form>
    </dialog>
  );
}
