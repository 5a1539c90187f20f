// Whether a machine's analysis is behind its text. It turns on and off at every keystroke, so the
// machine's objects do not draw by it: they read it when the user acts, their focus order is set
// through the drawing's root, their handles are hidden by the root's class, and a gesture under way
// is ended by a listener rather than by drawing every object again.
import { type RefObject, useEffect, useLayoutEffect, useRef } from "react";

export interface StaleGate {
  /** Whether analysis is behind the text now. */
  readonly stale: boolean;
  /** Calls `listener` at each flip; returns the call that stops it. */
  listen(listener: (stale: boolean) => void): () => void;
}

class Gate implements StaleGate {
  stale: boolean;
  shown: boolean;
  private readonly listeners = new Set<(stale: boolean) => void>();
  constructor(stale: boolean) {
    this.stale = stale;
    this.shown = stale;
  }
  listen(listener: (stale: boolean) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
  flip(stale: boolean): void {
    for (const listener of [...this.listeners]) listener(stale);
  }
}

/** A gate that never turns stale, for drawings outside a workspace. */
export const NEVER_STALE: StaleGate = { stale: false, listen: () => () => undefined };

/** Marks focusable elements whose focus order follows the gate: their tab index while current. */
const TAB_ATTRIBUTE = "data-stale-tab";

/** The focus attributes of an element that leaves the focus order while stale. */
export function staleTab(gate: StaleGate, tabIndex = 0): { tabIndex: number; [TAB_ATTRIBUTE]: number } {
  return { tabIndex: gate.stale ? -1 : tabIndex, [TAB_ATTRIBUTE]: tabIndex };
}

/** Sets the focus order of every marked element under `root` for the given state. */
function setFocusOrder(root: Element | null, stale: boolean): void {
  if (!root) return;
  for (const element of root.querySelectorAll(`[${TAB_ATTRIBUTE}]`)) {
    element.setAttribute("tabindex", stale ? "-1" : (element.getAttribute(TAB_ATTRIBUTE) ?? "0"));
  }
}

/**
 * The gate of one machine drawing: the same object for the drawing's life, so that handing it to
 * every object draws none of them again when it flips. `roots` hold the elements whose marked
 * descendants take the focus order (the drawing and the layers portalled outside it).
 */
export function useStaleGate(stale: boolean, roots: readonly RefObject<Element | null>[]): StaleGate {
  const held = useRef<Gate | null>(null);
  const gate = (held.current ??= new Gate(stale));
  // Objects drawn in this pass read the new state already.
  gate.stale = stale;
  const rootList = useRef(roots);
  rootList.current = roots;
  useLayoutEffect(() => {
    if (gate.shown === stale) return;
    gate.shown = stale;
    for (const root of rootList.current) setFocusOrder(root.current, stale);
    gate.flip(stale);
  }, [gate, stale]);
  return gate;
}

/** Runs `reset` at each flip of the gate: a gesture or preview under way ends. */
export function useStaleReset(gate: StaleGate, reset: (stale: boolean) => void): void {
  const latest = useRef(reset);
  latest.current = reset;
  useEffect(() => gate.listen((stale) => latest.current(stale)), [gate]);
}
