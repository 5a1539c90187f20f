// The route editor over one editable wire: waypoint handles that are selected, dragged, moved by
// the keys, inserted and deleted; a popup menu and an appearance form for the wire's look.
import { type KeyboardEvent, type PointerEvent, type ReactElement, type SyntheticEvent, useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import type { SignalRoute, StrokeStyle } from "../records/presentation.ts";
import type { RouteGeometry, XY } from "./router.ts";
import {
  actionTaken,
  appearanceRoute,
  applyRoute,
  arrowStep,
  DISPLAY_NOT_CHANGED,
  FREE_POSITION,
  insertPoint,
  LINE_STYLES,
  menuFocus,
  menuItems,
  MOVE_OUTSIDE,
  movePoints,
  pathMiddle,
  popupPlace,
  pressSelection,
  removePoints,
  routePath,
  snapPoint,
  startingAppearance,
  type CanvasAction,
  type MenuItemId,
  type NetMode,
  type RouteAppearance,
} from "./route-edit.ts";
import { capturePointer } from "./fsm-pointer.ts";

export interface RouteEditorProps {
  readonly wireId: string;
  readonly route: SignalRoute;
  readonly label?: string;
  readonly geometry: RouteGeometry;
  readonly action?: CanvasAction | null;
  readonly revision: number;
  readonly stale?: boolean;
  readonly scale: number;
  readonly selectedPoints?: readonly number[] | null;
  readonly netMode?: NetMode | null;
  /** The theme's signal colour: the appearance form's default. */
  readonly signalColor?: string;
  readonly onSelectPoints?: (indices: readonly number[], primary: number | null, points: SignalRoute["points"]) => void;
  readonly onPreview?: (route: SignalRoute | null) => void;
  readonly onApply: (route: SignalRoute) => boolean;
  readonly onClose: () => void;
}

interface Popup {
  readonly x: number;
  readonly y: number;
  readonly index: number | null;
  readonly appearance: boolean;
}

interface Drag {
  readonly start: XY;
  readonly indices: readonly number[];
  readonly revision: number;
  readonly pointer: number;
}

const STYLE_NAMES: Record<StrokeStyle, string> = {
  solid: "Solid",
  dashed: "Dashed",
  dotted: "Dotted",
  "dash-dot": "Dash-dot",
  "dash-dot-dot": "Dash-dot-dot",
};

const stop = (event: SyntheticEvent) => event.stopPropagation();
/** The pointer stays with the handle; a pointer the browser no longer knows is dragged without it. */
const capture = (event: PointerEvent<Element>) => capturePointer(event.currentTarget, event.pointerId);
const toggleKey = (event: { ctrlKey: boolean; metaKey: boolean }) => event.ctrlKey || event.metaKey;

export function RouteEditor(props: RouteEditorProps): ReactElement {
  const { route, geometry, revision, scale, netMode } = props;
  const stale = props.stale === true;
  const local = netMode?.local === true;
  const label = props.label ?? route.signal;
  const zoom = scale > 0 && Number.isFinite(scale) ? scale : 1;

  const [preview, setPreview] = useState<SignalRoute | null>(null);
  const [ownSelection, setOwnSelection] = useState<readonly number[]>([]);
  const [hovered, setHovered] = useState<number | null>(null);
  const [popup, setPopup] = useState<Popup | null>(null);
  const [form, setForm] = useState<RouteAppearance>(() => startingAppearance(route, props.signalColor ?? "#b8c5d7"));
  const [message, setMessage] = useState<string | null>(null);
  const drag = useRef<Drag | null>(null);
  const group = useRef<SVGGElement | null>(null);
  const taken = useRef<CanvasAction | null>(null);
  const selected = props.selectedPoints ?? ownSelection;
  const lastSelected = selected.length > 0 ? selected[selected.length - 1]! : null;

  const shown = preview ?? route;
  const path = routePath(geometry, shown);

  const select = (indices: readonly number[], primary: number | null, points = route.points) => {
    if (!props.selectedPoints) setOwnSelection(indices);
    props.onSelectPoints?.(indices, primary, points);
  };
  const focusHandle = (index: number) =>
    requestAnimationFrame(() => group.current?.querySelector<SVGElement>(`[data-waypoint-index="${index}"]`)?.focus({ preventScroll: true }));
  const focusWire = () =>
    requestAnimationFrame(() => {
      const svg = group.current?.ownerSVGElement;
      svg?.querySelector<SVGElement>(`[data-signal-edge="${CSS.escape(props.wireId)}"], [data-bundle-edge="${CSS.escape(props.wireId)}"]`)?.focus();
    });

  const apply = (next: SignalRoute): boolean => {
    const outcome = applyRoute(route, next, geometry, stale, props.onApply);
    if (outcome.ok) setMessage(null);
    else if (outcome.message !== null) setMessage(outcome.message);
    return outcome.ok;
  };

  /** Client coordinates to snapped world coordinates. */
  const world = (client: XY): XY | null => {
    const matrix = group.current?.getScreenCTM?.();
    if (!matrix) return null;
    const p = new DOMPoint(client.x, client.y).matrixTransform(matrix.inverse());
    return snapPoint(geometry, { x: p.x, y: p.y });
  };
  const screen = (p: XY): XY | null => {
    const matrix = group.current?.getScreenCTM?.();
    if (!matrix) return null;
    const q = new DOMPoint(p.x, p.y).matrixTransform(matrix);
    return { x: q.x, y: q.y };
  };
  const middleOnScreen = (): XY => {
    const middle = pathMiddle(routePath(geometry, route));
    return (middle && screen(middle)) ?? { x: 32, y: 64 };
  };

  const insertAt = (at: XY | null) => {
    if (at === null) return;
    const inserted = insertPoint(route, geometry, at);
    if (!inserted) {
      setMessage(FREE_POSITION);
      return;
    }
    if (apply(inserted.route)) {
      select([inserted.index], inserted.index, inserted.route.points);
      focusHandle(inserted.index);
    }
  };
  const insertMiddle = () => insertAt(pathMiddle(routePath(geometry, route)));
  const remove = (indices: readonly number[]) => {
    if (apply(removePoints(route, indices))) {
      select([], null, removePoints(route, indices).points);
      setHovered(null);
      focusWire();
    }
  };
  const reset = () => {
    if (apply({ ...route, points: [] })) select([], null, []);
  };
  const openPopup = (at: XY | null | undefined, index: number | null, appearance: boolean) => {
    const place = at ?? middleOnScreen();
    setForm(startingAppearance(route, props.signalColor ?? "#b8c5d7"));
    setPopup({ x: place.x, y: place.y, index, appearance });
  };
  const closePopup = () => {
    setPopup(null);
    focusWire();
  };
  // A press elsewhere gives the focus to what was pressed: the popup only goes away.
  const dismissPopup = () => setPopup(null);

  // Actions from the canvas: each taken once, at this revision only.
  const action = props.action ?? null;
  useEffect(() => {
    if (!action || taken.current === action) return;
    taken.current = action;
    if (!actionTaken(action, revision, stale, local)) return;
    switch (action.kind) {
      case "select-point":
        if (action.index !== undefined && action.index >= 0 && action.index < route.points.length) {
          select([action.index], action.index);
          focusHandle(action.index);
        }
        break;
      case "insert":
        insertAt(action.point ? world(action.point) : null);
        break;
      case "insert-middle":
        insertMiddle();
        break;
      case "reset":
        reset();
        break;
      case "menu":
      case "appearance":
        openPopup(action.point, null, action.kind === "appearance");
        break;
    }
    // Taken once per action object; the handlers read the current props.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [action]);

  // A new route drops the preview and trims a local selection to the waypoints it has.
  const routeKey = JSON.stringify(route);
  useEffect(() => {
    setPreview(null);
    setOwnSelection((s) => (s.every((i) => i < route.points.length) ? s : s.filter((i) => i < route.points.length)));
    // The route's content, not its identity: an unstored route is built anew on every view.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [routeKey]);
  // Staleness or a new revision ends a drag and closes the popup.
  const seen = useRef({ stale, revision });
  useEffect(() => {
    if (seen.current.stale === stale && seen.current.revision === revision) return;
    seen.current = { stale, revision };
    if (drag.current) {
      drag.current = null;
      setPreview(null);
      props.onPreview?.(null);
    }
    setPopup(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [stale, revision]);

  const endDrag = (commit: boolean) => {
    const running = drag.current;
    drag.current = null;
    const moved = preview;
    setPreview(null);
    props.onPreview?.(null);
    if (commit && running && moved && running.revision === revision && JSON.stringify(moved) !== JSON.stringify(route)) apply(moved);
  };

  const handleDown = (event: PointerEvent<SVGCircleElement>, index: number) => {
    event.stopPropagation();
    if (event.button !== 0 || stale) return;
    if (event.altKey) {
      event.preventDefault();
      remove([index]);
      return;
    }
    const next = pressSelection(selected, index, toggleKey(event));
    select(next, toggleKey(event) && !next.includes(index) ? (next[next.length - 1] ?? null) : index);
    if (toggleKey(event)) return;
    const start = world({ x: event.clientX, y: event.clientY });
    if (!start) return;
    capture(event);
    drag.current = { start, indices: next, revision, pointer: event.pointerId };
  };
  const handleMove = (event: PointerEvent<SVGCircleElement>) => {
    const running = drag.current;
    if (!running || running.pointer !== event.pointerId) return;
    const at = world({ x: event.clientX, y: event.clientY });
    if (!at) return;
    const next = movePoints(route, running.indices, at.x - running.start.x, at.y - running.start.y);
    setPreview(next);
    props.onPreview?.(next);
  };
  const handleKey = (event: KeyboardEvent<SVGCircleElement>, index: number) => {
    if (stale) return;
    const toggle = toggleKey(event);
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      event.stopPropagation();
      const next = toggle ? pressSelection(selected, index, true) : [index];
      select(next, index);
      return;
    }
    if (event.key === "Delete" || event.key === "Backspace") {
      event.preventDefault();
      event.stopPropagation();
      remove(selected.includes(index) ? selected : [index]);
      return;
    }
    if (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey)) {
      event.preventDefault();
      event.stopPropagation();
      openPopup(null, index, false);
      return;
    }
    const step = toggle || event.altKey ? null : arrowStep(event.key, event.shiftKey, geometry.grid ?? 1);
    if (!step) return;
    event.preventDefault();
    event.stopPropagation();
    const indices = selected.includes(index) ? selected : [index];
    const next = movePoints(route, indices, step.x, step.y);
    if (apply(next)) select(indices, index, next.points);
  };

  const onGroupKey = (event: KeyboardEvent<SVGGElement>) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    if (drag.current) endDrag(false);
    else if (popup) closePopup();
    else props.onClose();
  };

  const badgeIndex = local ? null : (hovered ?? lastSelected);
  const badgeAt = badgeIndex !== null ? shown.points[badgeIndex] : undefined;
  const end = geometry.to;
  const problem = popup === null && !local && (message !== null || path === null) ? (message ?? MOVE_OUTSIDE) : null;

  return (
    <g
      ref={group}
      className="signal-route-editor direct-wire-editor"
      role="group"
      aria-label={`Waypoints for ${label}`}
      data-waypoint-wire={props.wireId}
      onPointerDown={stop}
      onClick={stop}
      onDoubleClick={stop}
      onKeyDown={onGroupKey}
    >
      <path className="signal-route-measure" d={path ?? ""} fill="none" stroke="none" visibility="hidden" pointerEvents="none" />
      {local
        ? null
        : shown.points.map(([x, y], i) => (
            <circle
              key={i}
              className={selected.includes(i) ? "signal-waypoint selected" : "signal-waypoint"}
              data-waypoint-index={i}
              data-continuation-anchor="true"
              cx={x}
              cy={y}
              r={6 / zoom}
              strokeWidth={1.5 / zoom}
              tabIndex={stale ? -1 : 0}
              role="button"
              aria-pressed={selected.includes(i)}
              aria-label={`Signal waypoint ${i + 1}`}
              onPointerDown={(e) => handleDown(e, i)}
              onPointerMove={handleMove}
              onPointerUp={() => endDrag(true)}
              onPointerCancel={() => endDrag(false)}
              onLostPointerCapture={() => drag.current && endDrag(false)}
              onPointerEnter={() => setHovered(i)}
              onPointerLeave={() => setHovered((h) => (h === i ? null : h))}
              onKeyDown={(e) => handleKey(e, i)}
              onContextMenu={(e) => {
                e.preventDefault();
                e.stopPropagation();
                if (!stale) openPopup({ x: e.clientX, y: e.clientY }, i, false);
              }}
            />
          ))}
      {badgeIndex !== null && badgeAt ? (
        <g
          className="signal-waypoint-delete"
          role="button"
          tabIndex={stale ? -1 : 0}
          aria-label={`Delete signal waypoint ${badgeIndex + 1}`}
          transform={`translate(${badgeAt[0] + 18 / zoom} ${badgeAt[1] - 18 / zoom}) scale(${1 / zoom})`}
          onPointerEnter={() => setHovered(badgeIndex)}
          onPointerDown={(e) => {
            e.stopPropagation();
            e.preventDefault();
          }}
          onClick={(e) => {
            e.stopPropagation();
            if (!stale) remove([badgeIndex]);
          }}
          onKeyDown={(e) => {
            if (e.key !== "Enter" && e.key !== " " && e.key !== "Delete") return;
            e.preventDefault();
            e.stopPropagation();
            if (!stale) remove([badgeIndex]);
          }}
        >
          <circle r={8} />
          <path d="M-3.5,-3.5 L3.5,3.5 M3.5,-3.5 L-3.5,3.5" />
        </g>
      ) : null}
      {problem !== null ? (
        <text className="wire-edit-error" role="alert" x={end.x} y={end.y - 24 / zoom} fontSize={12 / zoom} textAnchor="middle">
          {problem}
        </text>
      ) : null}
      {popup && !stale
        ? createPortal(
            <RoutePopup
              popup={popup}
              label={label}
              route={route}
              netMode={netMode ?? null}
              form={form}
              setForm={setForm}
              message={message}
              onClose={closePopup}
              onDismiss={dismissPopup}
              onAppearance={() => setPopup({ ...popup, appearance: true })}
              onChoose={(id) => {
                if (id === "add") {
                  setPopup(null);
                  insertAt(world({ x: popup.x, y: popup.y }));
                } else if (id === "remove" && popup.index !== null) {
                  setPopup(null);
                  remove([popup.index]);
                } else if (id === "automatic") {
                  setPopup(null);
                  reset();
                } else if ((id === "local" || id === "route-signal") && netMode) {
                  if (netMode.change(id === "local")) {
                    setPopup(null);
                    props.onClose();
                  } else setMessage(DISPLAY_NOT_CHANGED);
                }
              }}
              onApplyForm={() => {
                const next = appearanceRoute(route, form);
                if (next && apply(next)) closePopup();
              }}
            />,
            document.body,
          )
        : null}
    </g>
  );
}

interface PopupProps {
  readonly popup: Popup;
  readonly label: string;
  readonly route: SignalRoute;
  readonly netMode: NetMode | null;
  readonly form: RouteAppearance;
  readonly setForm: (form: RouteAppearance) => void;
  readonly message: string | null;
  readonly onClose: () => void;
  /** A pointer press outside the popup. */
  readonly onDismiss: () => void;
  readonly onAppearance: () => void;
  readonly onChoose: (id: MenuItemId) => void;
  readonly onApplyForm: () => void;
}

function RoutePopup(props: PopupProps): ReactElement {
  const { popup, form, setForm } = props;
  const box = useRef<HTMLDivElement | null>(null);
  const place = popupPlace(popup.x, popup.y, { width: window.innerWidth, height: window.innerHeight }, popup.appearance);
  const items = menuItems(props.route, popup.index, props.netMode);
  const { onClose, onDismiss } = props;

  // Its first field or button takes the focus; a press outside closes it.
  useLayoutEffect(() => {
    box.current?.querySelector<HTMLElement>("input, select, button:not([disabled])")?.focus();
  }, [popup.appearance]);
  useEffect(() => {
    const outside = (event: globalThis.PointerEvent) => {
      if (box.current && !box.current.contains(event.target as Node)) onDismiss();
    };
    document.addEventListener("pointerdown", outside, true);
    return () => document.removeEventListener("pointerdown", outside, true);
  }, [onDismiss]);

  const onKey = (event: KeyboardEvent<HTMLDivElement>) => {
    event.stopPropagation();
    if (event.key === "Escape") {
      event.preventDefault();
      onClose();
      return;
    }
    if (popup.appearance) return;
    const buttons = [...(box.current?.querySelectorAll<HTMLButtonElement>("button[data-item]") ?? [])];
    const current = buttons.findIndex((b) => b === document.activeElement);
    const next = menuFocus(items, current, event.key);
    if (next === null) return;
    event.preventDefault();
    buttons[next]?.focus();
  };

  const common = {
    ref: box,
    className: "wire-context-popup",
    style: { position: "fixed" as const, left: place.left, top: place.top },
    onKeyDown: onKey,
    onPointerDown: (e: SyntheticEvent) => e.stopPropagation(),
    onClick: (e: SyntheticEvent) => e.stopPropagation(),
  };
  if (!popup.appearance) {
    return (
      <div {...common} role="menu" aria-label={`Signal ${props.label}`}>
        {items.map((item) => (
          <button
            key={item.id}
            type="button"
            role="menuitem"
            data-item={item.id}
            disabled={item.disabled}
            onClick={() => (item.id === "appearance" ? props.onAppearance() : props.onChoose(item.id))}
          >
            {item.label}
          </button>
        ))}
        {props.message !== null ? <p role="alert">{props.message}</p> : null}
      </div>
    );
  }
  return (
    <div {...common} role="dialog" aria-label={`Appearance of signal ${props.label}`}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          props.onApplyForm();
        }}
      >
        <label>
          <span>Color</span>
          <input type="color" aria-label="Signal color" value={form.stroke} onChange={(e) => setForm({ ...form, stroke: e.target.value })} />
        </label>
        <label>
          <span>Width</span>
          <input
            type="number"
            aria-label="Signal width"
            min={0.5}
            max={20}
            step={0.5}
            required
            value={form.width}
            onChange={(e) => setForm({ ...form, width: e.target.value })}
          />
        </label>
        <label>
          <span>Line</span>
          <select aria-label="Signal line style" value={form.style} onChange={(e) => setForm({ ...form, style: e.target.value as StrokeStyle })}>
            {LINE_STYLES.map((s) => (
              <option key={s} value={s}>
                {STYLE_NAMES[s]}
              </option>
            ))}
          </select>
        </label>
        <div className="wire-context-actions">
          <button type="button" onClick={props.onClose}>
            Cancel
          </button>
          <button type="submit" formNoValidate>
            Apply
          </button>
        </div>
        {props.message !== null ? <p role="alert">{props.message}</p> : null}
      </form>
    </div>
  );
}
