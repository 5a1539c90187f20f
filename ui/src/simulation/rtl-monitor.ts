// Feeds the preview's controller the latest plan input and reads back the state of that input.
import { useEffect, useRef, useState } from "react";
import { RtlSimulationController, rtlRequestKey, type RtlPlanInput, type RtlRuntime, type RtlState } from "./rtl-preview.ts";

const keyOf = (input: RtlPlanInput | null | undefined): string | null => {
  if (!input) return null;
  try {
    return rtlRequestKey(input);
  } catch {
    return null;
  }
};

export function useRtlPreviewMonitor(input: RtlPlanInput | null | undefined, runtime: RtlRuntime): RtlState {
  const [controller, setController] = useState<RtlSimulationController | null>(null);
  const [state, setState] = useState<RtlState>({ status: "waiting" });
  useEffect(() => {
    const made = new RtlSimulationController(runtime);
    const stop = made.subscribe(setState);
    setController(made);
    return () => {
      stop();
      made.dispose();
    };
  }, [runtime]);
  const key = keyOf(input);
  // The input object changes with every snapshot; only a new key (or a new controller) is a new request.
  const latest = useRef(input);
  latest.current = input;
  useEffect(() => controller?.update(latest.current ?? null), [controller, key]);
  return key !== null && state.key === key ? state : { status: "waiting" };
}
