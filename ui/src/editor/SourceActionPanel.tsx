// The small panel beside a mark or problem: its corrections, declaring an undeclared name, and
// renaming in this file or across the design after the engine has planned it.
import { useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import type { Language, SourceEdit } from "../records/requests.ts";
import {
  designChanged, sourceChangedError, type EditorAction, type EditorPlan, type SourceActionRequest,
} from "./source-actions.ts";

export interface SourceActionPanelProps {
  request: SourceActionRequest;
  language: Language;
  /** The shown name of a document id. */
  fileName(document: string): string;
  prepare(action: EditorAction): { plan: EditorPlan } | { error: string };
  applyPlan(plan: EditorPlan): boolean;
  applyCorrection(edits: readonly SourceEdit[]): boolean;
  close(): void;
}

type Mode = "menu" | "diagnostic" | "declare" | "rename";

const MARGIN = 8;

const count = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function SourceActionPanel(props: SourceActionPanelProps) {
  const { request, language } = props;
  const [mode, setMode] = useState<Mode>(request.kind === "rename" ? "rename" : request.kind);
  const [name, setName] = useState(request.name);
  const [typeText, setTypeText] = useState(language === "vhdl" ? "bit" : "logic");
  const [plan, setPlan] = useState<EditorPlan | null>(null);
  const [error, setError] = useState<string | null>(null);
  const panel = useRef<HTMLDivElement>(null);
  const latest = useRef(props);
  latest.current = props;

  // Kept inside the window, re-placed when it or the window changes size.
  useLayoutEffect(() => {
    const element = panel.current!;
    const place = () => {
      const { width, height } = element.getBoundingClientRect();
      const left = Math.max(MARGIN, Math.min(request.left, window.innerWidth - width - MARGIN));
      const top = Math.max(MARGIN, Math.min(request.top, window.innerHeight - height - MARGIN));
      element.style.left = `${left}px`;
      element.style.top = `${top}px`;
    };
    place();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(place);
    observer?.observe(element);
    window.addEventListener("resize", place);
    const outside = (event: PointerEvent) => {
      if (event.target instanceof Node && !element.contains(event.target)) latest.current.close();
    };
    window.addEventListener("pointerdown", outside, true);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", place);
      window.removeEventListener("pointerdown", outside, true);
    };
  }, [request.left, request.top]);

  const prepare = (action: EditorAction) => {
    const result = props.prepare(action);
    if ("error" in result) {
      setPlan(null);
      setError(result.error);
    } else {
      setPlan(result.plan);
      setError(null);
    }
  };
  const apply = () => {
    if (plan && props.applyPlan(plan)) props.close();
    else setError(designChanged);
  };
  const correct = (edits: readonly SourceEdit[]) => {
    if (props.applyCorrection(edits)) props.close();
    else setError(sourceChangedError);
  };
  const onKeyDown = (event: ReactKeyboardEvent) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    props.close();
  };

  const declareName = request.issue?.declare ?? request.name;
  const title = mode === "declare" ? "Declare variable" : mode === "diagnostic" ? "Source corrections" : "Rename variable";
  const old = request.previous?.text ?? "";

  return (
    <div
      ref={panel}
      className="native-desktop source-action-panel"
      role="dialog"
      aria-label={title}
      data-ui-contextual-overlay="Temporary source correction or rename choices"
      onKeyDown={onKeyDown}
    >
      <button type="button" className="source-action-close" aria-label="Close source actions" onClick={() => props.close()}>
        ×
      </button>
      {mode === "menu" ? (
        <button type="button" onClick={() => setMode("rename")}>
          Rename variable…
        </button>
      ) : null}
      {mode === "diagnostic" && request.issue ? (
        <>
          <p className="source-action-message">{request.issue.message}</p>
          {request.issue.corrections.map((correction, index) => (
            <button type="button" key={index} onClick={() => correct(correction.edits)}>
              {correction.label}
            </button>
          ))}
          {request.issue.declare ? (
            <button type="button" onClick={() => setMode("declare")}>
              Declare {request.issue.declare}…
            </button>
          ) : null}
        </>
      ) : null}
      {mode === "declare" ? (
        <>
          <p className="source-action-title">Declare {declareName}</p>
          <label>
            Type
            <input
              aria-label="Variable type"
              value={typeText}
              onChange={(event) => {
                setTypeText(event.target.value);
                setPlan(null);
              }}
            />
          </label>
          <button type="button" onClick={() => prepare({ kind: "declare", name: declareName, type_text: typeText })}>
            Preview declaration
          </button>
        </>
      ) : null}
      {mode === "rename" ? (
        <>
          {request.automatic ? (
            <p className="source-action-title">
              Rename {old} → {request.name}?
            </p>
          ) : (
            <>
              <p className="source-action-title">Rename {request.name}</p>
              <input
                aria-label="New variable name"
                value={name}
                onChange={(event) => {
                  setName(event.target.value);
                  setPlan(null);
                  setError(null);
                }}
                onKeyDown={(event) => {
                  if (event.key !== "Enter") return;
                  event.preventDefault();
                  prepare({ kind: "rename", name, design: false });
                }}
              />
            </>
          )}
          <div className="source-action-choices">
            <button type="button" onClick={() => prepare({ kind: "rename", name, design: false })}>
              Current file
            </button>
            <button type="button" title="Resolved references in all loaded source files" onClick={() => prepare({ kind: "rename", name, design: true })}>
              Entire design
            </button>
          </div>
        </>
      ) : null}
      {plan ? (
        <div className="source-action-plan">
          <p>
            {count(plan.occurrences, "reference", "references")} · {count(plan.files.length, "file", "files")}
          </p>
          <ul>
            {plan.files.map((file) => (
              <li key={file.document}>{props.fileName(file.document)}</li>
            ))}
          </ul>
          <button type="button" disabled={plan.files.length === 0} onClick={apply}>
            Apply changes
          </button>
        </div>
      ) : null}
      {error !== null ? (
        <p className="source-action-error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}
