// The desktop-only header tools: report a problem (pick an element or capture the window, crop,
// mark, send), the saved reports that could not be sent yet and, in the main window, updates.
import { memo, useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { invokeDesktop } from "./desktop.ts";
import {
  cropCapture,
  finishDrag,
  holdInside,
  insideTools,
  rememberClips,
  reportRecord,
  resolveTarget,
  sameTarget,
  spanned,
  type Capture,
  type Mark,
  type PickedTarget,
  type Rect,
  type ReportDraft,
  type Surface,
} from "./report.ts";
import { UpdatePanel } from "./UpdatePanel.tsx";
import { PickIndex } from "./pick-index.ts";
import { createHighlighter } from "./pick-highlight.ts";
import {
  CHECK_INTERVAL_MS,
  failureMessage,
  NO_SAVE_STEP,
  UpdateController,
  type UpdateReply,
  type UpdateState,
} from "./updates.ts";

interface OutboxEntry {
  readonly id: string | null;
  readonly summary: string | null;
}

type Panel = "report" | "reports" | "updates" | null;

const PANEL_TITLES: Record<Exclude<Panel, null>, string> = {
  report: "Report a problem",
  reports: "Saved reports",
  updates: "App updates",
};

const afterPaint = () =>
  new Promise<void>((resolve) => {
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0)));
  });

export interface DesktopToolsProps {
  readonly beforeUpdate?: () => Promise<void>;
  readonly reportOnly?: boolean;
}

export function DesktopTools(props: DesktopToolsProps) {
  const saveStep = useRef(props.beforeUpdate);
  saveStep.current = props.beforeUpdate;
  // One controller for the tools' lifetime; the report-only form has none, so it never asks the desktop about updates.
  const [updates] = useState(() =>
    props.reportOnly === true
      ? null
      : new UpdateController({
          check: () => invokeDesktop<UpdateReply>("update_check"),
          download: () => invokeDesktop("update_download"),
          save: () => (saveStep.current !== undefined ? saveStep.current() : Promise.reject(new Error(NO_SAVE_STEP))),
          install: () => invokeDesktop("update_install"),
        }),
  );
  const [update, setUpdate] = useState<UpdateState | null>(() => updates?.state ?? null);
  const [picking, setPicking] = useState(false);
  const [draft, setDraft] = useState<ReportDraft | null>(null);
  const [summary, setSummary] = useState("");
  const [description, setDescription] = useState("");
  const [crop, setCrop] = useState<Rect | null>(null);
  const [marks, setMarks] = useState<readonly Mark[]>([]);
  const [outbox, setOutbox] = useState<readonly OutboxEntry[]>([]);
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState("");
  const [error, setError] = useState("");
  const [panel, setPanel] = useState<Panel>(null);
  const reportButton = useRef<HTMLButtonElement>(null);
  const dialog = useRef<HTMLDialogElement>(null);
  const dragStart = useRef<{ x: number; y: number } | null>(null);
  // The hovered target lives outside React: a pointer move draws the highlight itself and renders nothing.
  const hoveredRef = useRef<PickedTarget | null>(null);
  const tools = useRef<HTMLDivElement>(null);

  const loadOutbox = useCallback(async () => {
    try {
      const list = await invokeDesktop<OutboxEntry[]>("feedback_outbox");
      setOutbox(Array.isArray(list) ? list : []);
    } catch (failure) {
      setError(`Could not open saved reports: ${failureMessage(failure)}`);
    }
  }, []);

  useEffect(() => {
    if (updates === null) return;
    const stop = updates.subscribe(setUpdate);
    const check = () => void updates.check();
    const recheck = () => void updates.check(true);
    check();
    const timer = setInterval(check, CHECK_INTERVAL_MS);
    window.addEventListener("focus", check);
    window.addEventListener("online", recheck);
    return () => {
      stop();
      clearInterval(timer);
      window.removeEventListener("focus", check);
      window.removeEventListener("online", recheck);
    };
  }, [updates]);

  const installing = update?.phase === "installing";
  const installUpdate = useCallback(async () => {
    if (updates !== null && !(await updates.install())) setPanel("updates");
  }, [updates]);

  useEffect(() => {
    document.body.classList.add("native-desktop");
    void loadOutbox();
    return () => document.body.classList.remove("native-desktop");
  }, [loadOutbox]);

  const endPicking = useCallback(() => {
    setPicking(false);
    hoveredRef.current = null;
  }, []);

  const capture = useCallback(
    async (surface: Surface, bounds: Rect | null, label: string) => {
      endPicking();
      setError("");
      setNotice("");
      setBusy(true);
      try {
        await afterPaint();
        const shot = await invokeDesktop<Capture>("capture_app_window", { bounds });
        setDraft({ id: crypto.randomUUID(), capture: shot, surface, label });
        setSummary("");
        setDescription("");
        setMarks([]);
        dragStart.current = null;
        setCrop(surface === "webview" ? { x: 0, y: 0, width: shot.width, height: shot.height } : null);
        setPanel("report");
      } catch (failure) {
        setError(`Capture failed: ${failureMessage(failure)}`);
      } finally {
        setBusy(false);
      }
    },
    [endPicking],
  );

  const captureTarget = useCallback(
    (target: PickedTarget) => void capture("webview", target.bounds, target.label),
    [capture],
  );

  // While picking, the tools see every event of the document before the page does.
  useEffect(() => {
    if (!picking) return;
    // The page does not follow the pointer while the tools own it: no hover effects to redraw per
    // move, and the page is captured as it was when picking began.
    const keep = (event: Event) => {
      if (!insideTools(event.target)) event.stopPropagation();
    };
    // The diagrams take no hit tests meanwhile: what a pointer meets in one comes from their boxes.
    const index = new PickIndex(document);
    index.prepare();
    // Hovering reads no styles per move; what is captured is resolved afresh.
    const clipsOf = rememberClips();
    const targetOf = (event: Event) =>
      event instanceof MouseEvent ? index.resolve(event.target, event.clientX, event.clientY) : event.target;
    const highlight = createHighlighter(tools.current ?? document.body);
    const hover = (event: Event) => {
      const next = resolveTarget(targetOf(event), clipsOf);
      if (sameTarget(hoveredRef.current, next)) return;
      hoveredRef.current = next;
      highlight.draw(next?.bounds ?? null);
    };
    const move = (event: Event) => {
      keep(event);
      hover(event);
    };
    const swallow = (event: Event) => {
      if (resolveTarget(targetOf(event), clipsOf) === null) return;
      event.preventDefault();
      event.stopPropagation();
    };
    const click = (event: MouseEvent) => {
      const target = resolveTarget(targetOf(event));
      if (target === null) return;
      event.preventDefault();
      event.stopPropagation();
      captureTarget(target);
    };
    const key = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        endPicking();
        reportButton.current?.focus();
      } else if (event.key === "Enter" && hoveredRef.current !== null) {
        event.preventDefault();
        event.stopPropagation();
        captureTarget(resolveTarget(hoveredRef.current.element) ?? hoveredRef.current);
      }
    };
    const handlers: [string, EventListener][] = [
      ["pointermove", move],
      ["focusin", hover],
      ["pointerover", keep],
      ["pointerout", keep],
      ["mouseover", keep],
      ["mouseout", keep],
      ["mousemove", keep],
      ["pointerdown", swallow],
      ["mousedown", swallow],
      ["pointerup", swallow],
      ["mouseup", swallow],
      ["click", click as EventListener],
      ["keydown", key as EventListener],
    ];
    for (const [type, handler] of handlers) document.addEventListener(type, handler, true);
    // What cannot be picked stays out of the browser's hit tests (the style sheet's rule).
    document.body.classList.add("report-picking");
    return () => {
      for (const [type, handler] of handlers) document.removeEventListener(type, handler, true);
      document.body.classList.remove("report-picking");
      index.dispose();
      highlight.dispose();
      hoveredRef.current = null;
    };
  }, [picking, captureTarget, endPicking]);

  const setMarkText = useCallback(
    (index: number, text: string) => setMarks((current) => current.map((mark, at) => (at === index ? { ...mark, text } : mark))),
    [],
  );
  const undoMark = useCallback(() => setMarks((current) => current.slice(0, -1)), []);

  const closeDialog = useCallback(() => {
    setPanel(null);
    setDraft(null);
    dragStart.current = null;
    setError("");
  }, []);

  useEffect(() => {
    const element = dialog.current;
    if (element === null) return;
    if (panel !== null && !element.open) {
      if (typeof element.showModal === "function") element.showModal();
      else element.setAttribute("open", "");
      // Opening a modal focuses its first control, the close button: the report form starts at its summary.
      if (panel === "report") element.querySelector<HTMLInputElement>(".report-form input")?.focus();
    } else if (panel === null && element.open) {
      if (typeof element.close === "function") element.close();
      else element.removeAttribute("open");
      reportButton.current?.focus();
    }
  }, [panel]);

  const sendSaved = useCallback(
    async (id: string) => {
      setBusy(true);
      setError("");
      try {
        await invokeDesktop("feedback_send", { id });
        setNotice("Report received. Thank you.");
        setDraft(null);
        setPanel(null);
      } catch (failure) {
        setError(failureMessage(failure));
        setDraft(null);
        setPanel("reports");
      } finally {
        setBusy(false);
        await loadOutbox();
      }
    },
    [loadOutbox],
  );

  const send = async () => {
    if (draft === null || crop === null) return;
    setBusy(true);
    setError("");
    let id: string;
    try {
      const image = await cropCapture(draft.capture, crop);
      id = await invokeDesktop<string>("feedback_queue", { report: reportRecord(draft, summary, description, marks, crop, image) });
    } catch (failure) {
      setError(`Report was not sent: ${failureMessage(failure)}`);
      setBusy(false);
      return;
    }
    await sendSaved(id);
  };

  const tryClose = () => {
    if (!busy && !installing) closeDialog();
  };

  return (
    <div ref={tools} className="desktop-tools" data-report-controls="" data-update-state={update?.phase}>
      <button
        ref={reportButton}
        type="button"
        className="desktop-tool report-button"
        aria-label="Report a problem"
        title="Report a problem"
        disabled={busy}
        onClick={() => {
          setError("");
          setNotice("");
          setPicking(true);
        }}
      >
        <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">
          <path d="M8 1.5 15 14H1z" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinejoin="round" />
          <path d="M8 6v4M8 11.5v1" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" />
        </svg>
      </button>
      {outbox.length > 0 ? (
        <button type="button" className="desktop-tool" onClick={() => setPanel("reports")}>
          {`Reports · ${outbox.length}`}
        </button>
      ) : null}
      {update !== null ? (
        <button type="button" className="desktop-tool" title="App updates" onClick={() => setPanel("updates")}>
          {update.phase === "blocked" ? "Updates · Action needed" : "Updates"}
        </button>
      ) : null}
      {update !== null && (update.phase === "ready" || installing) ? (
        <button
          type="button"
          className="desktop-tool primary"
          aria-label="Update and restart"
          title={`Install version ${update.update?.version ?? ""} and restart`}
          disabled={installing || busy || picking}
          onClick={() => void installUpdate()}
        >
          {installing ? "Updating…" : "Update"}
        </button>
      ) : null}
      <span className="desktop-notice" role="status">
        {notice}
      </span>
      {error !== "" && panel === null ? (
        <div className="desktop-error" role="alert">
          <span>{error}</span>
          <button type="button" onClick={() => setError("")}>
            Dismiss
          </button>
        </div>
      ) : null}
      {picking ? (
        <div className="pick-toolbar" role="toolbar" aria-label="Report a problem">
          <span>Select an element, or </span>
          <button type="button" onClick={() => void capture("native", null, "App window")}>
            Capture app window
          </button>
          <button type="button" onClick={endPicking}>
            Cancel
          </button>
        </div>
      ) : null}
      <dialog
        ref={dialog}
        className="desktop-dialog"
        aria-label={PANEL_TITLES[panel ?? "report"]}
        onCancel={(event) => {
          event.preventDefault();
          tryClose();
        }}
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            event.preventDefault();
            tryClose();
          }
        }}
      >
        {panel === "report" && draft !== null ? (
          <ReportForm
            draft={draft}
            summary={summary}
            description={description}
            crop={crop}
            marks={marks}
            busy={busy}
            error={error}
            onSummary={setSummary}
            onDescription={setDescription}
            onCrop={(next) => {
              setCrop(next);
              setMarks([]);
            }}
            onMarks={setMarks}
            onMarkText={setMarkText}
            onUndoMark={undoMark}
            dragStart={dragStart}
            onCancel={tryClose}
            onSend={() => void send()}
          />
        ) : null}
        {panel === "reports" ? (
          <section className="saved-reports">
            <header className="desktop-dialog-header">
              <h2>Saved reports</h2>
              <button type="button" className="dialog-close" aria-label="Close saved reports" disabled={busy} onClick={tryClose}>
                ×
              </button>
            </header>
            {error !== "" ? (
              <p className="desktop-dialog-error" role="alert">
                {error}
              </p>
            ) : null}
            {outbox.length === 0 ? (
              <p>All submitted reports have been received.</p>
            ) : (
              <ul className="saved-report-list">
                {outbox.map((entry, index) => (
                  <li key={entry.id ?? `unreadable-${index}`}>
                    <span>{entry.summary ?? "Unreadable report"}</span>
                    {entry.id !== null ? (
                      <button type="button" disabled={busy} onClick={() => void sendSaved(entry.id!)}>
                        {busy ? "Sending…" : "Retry"}
                      </button>
                    ) : null}
                  </li>
                ))}
              </ul>
            )}
          </section>
        ) : null}
        {panel === "updates" && update !== null && updates !== null ? (
          <UpdatePanel
            state={update}
            onInstall={() => void installUpdate()}
            onCheck={() => void updates.check(true)}
            onClose={tryClose}
          />
        ) : null}
      </dialog>
    </div>
  );
}

// The rectangle being dragged over a capture (the marks' colour).
const DRAG_EDGE = "#e8590c";

// The parts of the form a drag leaves alone, so that a pointer move redraws only the drag's rectangle.
const CapturePicture = memo(function CapturePicture({ base64 }: { base64: string }) {
  return <img src={`data:image/png;base64,${base64}`} alt="Selected app content" draggable={false} />;
});

const MarkShapes = memo(function MarkShapes({ marks }: { marks: readonly Mark[] }) {
  return marks.map((mark, index) => (
    <g key={index} className="report-mark">
      <rect x={mark.bounds.x} y={mark.bounds.y} width={mark.bounds.width} height={mark.bounds.height} vectorEffect="non-scaling-stroke" />
      <text x={mark.bounds.x + 4} y={mark.bounds.y + 15} fontSize={14}>
        {index + 1}
      </text>
    </g>
  ));
});

const MarkFields = memo(function MarkFields(props: { marks: readonly Mark[]; onMarkText(index: number, text: string): void }) {
  return props.marks.map((mark, index) => (
    <label key={index} className="report-field">
      <span>{`Mark ${index + 1}`}</span>
      <input maxLength={1000} value={mark.text} onChange={(event) => props.onMarkText(index, event.target.value)} />
    </label>
  ));
});

interface ReportFormProps {
  readonly draft: ReportDraft;
  readonly summary: string;
  readonly description: string;
  readonly crop: Rect | null;
  readonly marks: readonly Mark[];
  readonly busy: boolean;
  readonly error: string;
  readonly dragStart: { current: { x: number; y: number } | null };
  onSummary(value: string): void;
  onDescription(value: string): void;
  onCrop(crop: Rect | null): void;
  onMarks(marks: readonly Mark[]): void;
  // From the current marks, not a render's: edits that arrive before the next render all stay.
  onMarkText(index: number, text: string): void;
  onUndoMark(): void;
  onCancel(): void;
  onSend(): void;
}

function ReportForm(props: ReportFormProps) {
  const { draft, crop, marks, busy } = props;
  const { width, height } = draft.capture;
  const whole: Rect = { x: 0, y: 0, width, height };
  const limit = crop ?? whole;
  const native = draft.surface === "native";

  // The rectangle being dragged is drawn into a canvas over the capture (desynchronized, as the
  // picking highlight's), clearing only where it was: a pointer move renders nothing, and has the
  // browser paint nothing of the page again.
  const dragCanvas = useRef<HTMLCanvasElement>(null);
  // The overlay's box, read when a drag begins: the moves read no layout.
  const dragBox = useRef<DOMRect | null>(null);
  const dragDrawn = useRef<Rect | null>(null);
  const showDrag = (rect: Rect | null) => {
    const canvas = dragCanvas.current;
    const box = dragBox.current;
    const context = canvas?.getContext("2d", { desynchronized: true });
    if (!canvas || !box || !context) return;
    const ratio = canvas.ownerDocument.defaultView?.devicePixelRatio || 1;
    const pixels = [Math.max(1, Math.round(box.width * ratio)), Math.max(1, Math.round(box.height * ratio))] as const;
    if (canvas.width !== pixels[0] || canvas.height !== pixels[1]) {
      [canvas.width, canvas.height] = pixels;
      dragDrawn.current = null;
    }
    // Capture pixels to canvas pixels; the edge is 2 CSS pixels wide at any scale.
    const sx = canvas.width / width, sy = canvas.height / height;
    const edge = 2 * ratio;
    const last = dragDrawn.current;
    if (last !== null) context.clearRect(last.x * sx - edge, last.y * sy - edge, last.width * sx + 2 * edge, last.height * sy + 2 * edge);
    dragDrawn.current = rect;
    if (rect === null) return;
    context.strokeStyle = DRAG_EDGE;
    context.lineWidth = edge;
    context.strokeRect(rect.x * sx, rect.y * sy, rect.width * sx, rect.height * sy);
  };

  const toCapture = (event: { clientX: number; clientY: number }, overlay: Element) => {
    const box = dragBox.current ?? overlay.getBoundingClientRect();
    const x = box.width > 0 ? ((event.clientX - box.left) * width) / box.width : 0;
    const y = box.height > 0 ? ((event.clientY - box.top) * height) / box.height : 0;
    return holdInside({ x, y }, limit);
  };

  const down = (event: ReactPointerEvent<SVGSVGElement>) => {
    if (busy || event.button !== 0) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    dragBox.current = event.currentTarget.getBoundingClientRect();
    const start = toCapture(event, event.currentTarget);
    props.dragStart.current = start;
    showDrag(spanned(start, start));
  };
  // Moves go to a listener of the overlay's own, past React's dispatch: a move only draws.
  const overlay = useRef<SVGSVGElement>(null);
  const move = useRef((_event: PointerEvent) => {});
  move.current = (event) => {
    const start = props.dragStart.current;
    if (start === null || overlay.current === null) return;
    showDrag(spanned(start, toCapture(event, overlay.current)));
  };
  useEffect(() => {
    const element = overlay.current;
    if (element === null) return;
    const listener = (event: PointerEvent) => move.current(event);
    element.addEventListener("pointermove", listener);
    return () => element.removeEventListener("pointermove", listener);
  }, []);
  const up = (event: ReactPointerEvent<SVGSVGElement>) => {
    const start = props.dragStart.current;
    if (start === null) return;
    props.dragStart.current = null;
    const end = toCapture(event, event.currentTarget);
    showDrag(null);
    dragBox.current = null;
    const next = finishDrag(spanned(start, end), crop, marks);
    if (next.crop !== crop) props.onCrop(next.crop);
    else if (next.marks !== marks) props.onMarks(next.marks);
  };

  const blank = props.summary.trim() === "" || props.description.trim() === "";
  return (
    <form
      className="report-form"
      onSubmit={(event) => {
        event.preventDefault();
        if (!busy && crop !== null && !blank) props.onSend();
      }}
    >
      <header className="desktop-dialog-header">
        <h2>Report a problem</h2>
        <button type="button" className="dialog-close" aria-label="Close report" disabled={busy} onClick={props.onCancel}>
          ×
        </button>
      </header>
      <p className="report-instruction">
        {native && crop === null ? "Drag around the part of the app to send." : "Drag to mark an area. Only the selected image is sent."}
      </p>
      <div className="report-capture">
        <CapturePicture base64={draft.capture.base64} />
        <svg
          ref={overlay}
          className="report-overlay"
          viewBox={`0 0 ${width} ${height}`}
          preserveAspectRatio="none"
          onPointerDown={down}
          onPointerUp={up}
        >
          {crop !== null ? (
            <>
              <path
                className="report-shade"
                fillRule="evenodd"
                d={`M0 0H${width}V${height}H0Z M${crop.x} ${crop.y}H${crop.x + crop.width}V${crop.y + crop.height}H${crop.x}Z`}
              />
              <rect className="report-crop" x={crop.x} y={crop.y} width={crop.width} height={crop.height} vectorEffect="non-scaling-stroke" />
            </>
          ) : null}
          <MarkShapes marks={marks} />
        </svg>
        <canvas ref={dragCanvas} className="report-dragging" aria-hidden="true" />
      </div>
      <div className="report-buttons">
        {native ? (
          <button type="button" disabled={busy} onClick={() => props.onCrop(whole)}>
            Select entire app window
          </button>
        ) : null}
        <button type="button" disabled={busy || marks.length === 0} onClick={props.onUndoMark}>
          Undo mark
        </button>
        {native && crop !== null ? (
          <button type="button" disabled={busy} onClick={() => props.onCrop(null)}>
            Change crop
          </button>
        ) : null}
      </div>
      <label className="report-field">
        <span>Summary</span>
        <input required maxLength={200} value={props.summary} onChange={(event) => props.onSummary(event.target.value)} />
      </label>
      <label className="report-field">
        <span>What happened?</span>
        <textarea required maxLength={10000} rows={5} value={props.description} onChange={(event) => props.onDescription(event.target.value)} />
      </label>
      <MarkFields marks={marks} onMarkText={props.onMarkText} />
      <p className="report-privacy">Private to you and the repair agent. No project files are attached.</p>
      {props.error !== "" ? (
        <p className="desktop-dialog-error" role="alert">
          {props.error}
        </p>
      ) : null}
      <footer className="dialog-actions">
        <button type="button" disabled={busy} onClick={props.onCancel}>
          Cancel
        </button>
        <button type="submit" className="primary" disabled={busy || crop === null || blank}>
          {busy ? "Sending…" : "Send report"}
        </button>
      </footer>
    </form>
  );
}
