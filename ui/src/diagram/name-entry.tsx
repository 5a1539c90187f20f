// The one-field form that names a new state or interrupt where it will appear on the drawing.
import { type FormEvent, type ReactElement, useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import type { Point } from "../records/presentation.ts";
import { screenPoint } from "./fsm-pointer.ts";

export const NAME_SOURCE_CHANGED = "The source changed. Try again.";
const MARGIN = 8;
const FORM_HEIGHT = 48;

export interface NameEntryProps {
  /** The drawing whose coordinates `point` is in. */
  readonly drawing: SVGSVGElement | null;
  readonly point: Point;
  readonly kind: "state" | "interrupt";
  readonly name: string;
  readonly onChange: (name: string) => void;
  readonly onCancel: () => void;
  /** Sends the name; `reportError` takes the sentence to show when it is refused. */
  readonly onSubmit: (reportError: (message: string) => void) => boolean;
}

interface Placement {
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly errorTop: number;
  readonly errorLeft: number;
}

const clamp = (v: number, low: number, high: number) => Math.max(low, Math.min(high, v));

/** Where the form and its error stand: over the point, kept 8 px inside the window. */
export function namePlacement(screen: Point, view: { width: number; height: number }, form: { height: number }, error: { width: number; height: number }): Placement {
  const width = Math.min(200, view.width - 16);
  const height = form.height > 0 ? form.height : FORM_HEIGHT;
  const left = clamp(screen[0] - 100, MARGIN, Math.max(MARGIN, view.width - width - MARGIN));
  const top = clamp(screen[1] - 32, MARGIN, Math.max(MARGIN, view.height - height - MARGIN));
  const below = top + height + 6;
  const errorTop = below + error.height <= view.height - MARGIN ? below : top - 6 - error.height;
  const errorLeft = clamp(left, MARGIN, Math.max(MARGIN, view.width - error.width - MARGIN));
  return { left, top, width, errorTop, errorLeft };
}

export function NameEntry({ drawing, point, kind, name, onChange, onCancel, onSubmit }: NameEntryProps): ReactElement {
  const form = useRef<HTMLFormElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const alert = useRef<HTMLDivElement>(null);
  const errorId = useId();
  const [error, setError] = useState<string | null>(null);
  const [placement, setPlacement] = useState<Placement | null>(null);
  const state = kind === "state";

  useLayoutEffect(() => {
    const place = () => {
      const screen = screenPoint(drawing, point);
      const measured = form.current?.getBoundingClientRect();
      const e = alert.current?.getBoundingClientRect();
      setPlacement(
        namePlacement(screen, { width: window.innerWidth, height: window.innerHeight }, { height: measured?.height ?? 0 }, { width: e?.width ?? 0, height: e?.height ?? 0 }),
      );
    };
    place();
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(place) : null;
    if (drawing) observer?.observe(drawing);
    if (drawing?.parentElement) observer?.observe(drawing.parentElement);
    return () => {
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
      observer?.disconnect();
    };
  }, [drawing, point, error]);

  useEffect(() => {
    field.current?.focus({ preventScroll: true });
    field.current?.select();
  }, []);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    let reported: string | null = null;
    if (!onSubmit((message) => (reported = message))) setError(reported ?? NAME_SOURCE_CHANGED);
  };
  const stop = (event: { stopPropagation: () => void }) => event.stopPropagation();

  return createPortal(
    <>
      <form
        ref={form}
        className="fsm-create-name fsm-name-entry"
        role="dialog"
        aria-label={state ? "Name state" : "Name interrupt"}
        data-ui-contextual-overlay="Diagram name entry"
        style={{ position: "fixed", left: placement?.left ?? 0, top: placement?.top ?? 0, width: placement?.width ?? 200, zIndex: 40 }}
        onSubmit={submit}
        onPointerDown={stop}
        onClick={stop}
        onKeyDown={(event) => {
          event.stopPropagation();
          if (event.key === "Escape") {
            event.preventDefault();
            onCancel();
          }
        }}
      >
        <input
          ref={field}
          required
          aria-label={state ? "New state name" : "New interrupt name"}
          value={name}
          spellCheck={false}
          aria-invalid={error !== null}
          aria-describedby={error !== null ? errorId : undefined}
          onChange={(event) => {
            setError(null);
            onChange(event.target.value);
          }}
        />
      </form>
      {error !== null ? (
        <div
          ref={alert}
          id={errorId}
          className="fsm-entry-error"
          role="alert"
          style={{ position: "fixed", left: placement?.errorLeft ?? 0, top: placement?.errorTop ?? 0, zIndex: 40 }}
        >
          {error}
        </div>
      ) : null}
    </>,
    document.body,
  );
}
