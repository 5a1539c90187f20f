// Which side leads navigation: the diagram ("graph": source reveals follow diagram clicks) or the
// source ("source": the diagram follows the caret). Reveals and new documents hand the lead to the
// diagram, as do diagram edits and work in the diagram column; a pointer, key or wheel action in the
// source editor takes it for the source.
import { useCallback, useEffect, useRef, useState } from "react";

export type NavigationLead = "graph" | "source";

export interface Navigation {
  readonly lead: NavigationLead;
  /** The lead as callbacks see it, between renders too. */
  readonly current: () => NavigationLead;
  readonly setLead: (lead: NavigationLead) => void;
}

export function useNavigationLead(active: string | null): Navigation {
  const [lead, setShown] = useState<NavigationLead>("graph");
  const ref = useRef<NavigationLead>("graph");
  const setLead = useCallback((next: NavigationLead) => {
    ref.current = next;
    setShown(next);
  }, []);
  // A document made active starts with the diagram leading.
  useEffect(() => setLead("graph"), [active, setLead]);
  useEffect(() => {
    // Work in the diagram column (its tools and editors included) is the diagram's.
    const take = (e: Event) => {
      if (!(e.target instanceof Element)) return;
      if (e.target.closest("#hdl-source-pane .cm-editor") !== null) setLead("source");
      else if (e.target.closest("#hdl-diagram-pane") !== null) setLead("graph");
    };
    for (const type of ["pointerdown", "keydown", "wheel"]) window.addEventListener(type, take, { capture: true, passive: true });
    return () => {
      for (const type of ["pointerdown", "keydown", "wheel"]) window.removeEventListener(type, take, { capture: true });
    };
  }, [setLead]);
  const current = useCallback(() => ref.current, []);
  return { lead, current, setLead };
}
