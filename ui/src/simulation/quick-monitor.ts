// Reruns the quick simulation of the chosen counter in the background after every pause in editing.
import { useEffect, useMemo, useRef, useState } from "react";
import { noTokens, type TokenList } from "../engine/token-table.ts";
import { isDesktop } from "../shared/desktop.ts";
import { readSavedQuickInputs, type QuickCounter, type QuickScenario, type SavedQuickInputs } from "./quick-inputs.ts";
import { failureText, simulationRunner, type SimulationRunner } from "./runner.ts";
import type { WaveformSignal } from "./WaveformView.tsx";

/** What the desktop answers for one quick simulation, as far as the page reads it. */
export interface QuickResult {
  revision: number;
  scenario: QuickScenario;
  simulator: string;
  diagnostics: string;
  duration_fs: number;
  signals: WaveformSignal[];
}

export type SimulationState =
  | { status: "waiting" }
  | { status: "running" }
  | { status: "ready"; result: QuickResult }
  | { status: "error" | "unavailable"; message: string };

export const quietTime = 180;
export const browserPreviewText =
  "Quick simulation runs on your computer in the desktop app. The browser preview does not execute HDL.";

export interface QuickMonitorInput {
  source: string;
  revision: number | null;
  enabled: boolean;
  counter: QuickCounter | null;
  tokens: TokenList | null;
  /** Stand-ins for tests; the page's runner and desktop flag otherwise. */
  runner?: SimulationRunner;
  desktop?: boolean;
}


export function useQuickSimulationMonitor(input: QuickMonitorInput): { state: SimulationState; metadata: SavedQuickInputs } {
  const { source, revision, enabled, counter, tokens } = input;
  const runner = input.runner ?? simulationRunner();
  const desktop = input.desktop ?? isDesktop;
  const module = counter?.module;
  const output = counter?.output;
  const metadata = useMemo(
    () => readSavedQuickInputs(tokens ?? noTokens, module !== undefined && output !== undefined ? { module, output } : null),
    [tokens, module, output],
  );
  const [state, setState] = useState<SimulationState>({ status: "waiting" });
  const attempts = useRef(0);
  const scenarioText = JSON.stringify(metadata.scenario);
  const error = metadata.error;

  useEffect(() => {
    const attempt = ++attempts.current;
    const latest = () => attempt === attempts.current;
    setState({ status: "waiting" });
    if (!enabled || module === undefined || output === undefined || revision === null) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    if (error !== undefined) setState({ status: "error", message: error });
    else if (!desktop) setState({ status: "unavailable", message: browserPreviewText });
    else {
      timer = setTimeout(() => {
        timer = undefined;
        setState({ status: "running" });
        const request = { source, revision, module, output, scenario: JSON.parse(scenarioText) as QuickScenario };
        runner.run<QuickResult>("quick_simulate", request).then(
          (result) => {
            if (latest() && result !== null && typeof result === "object" && result.revision === revision) {
              setState({ status: "ready", result });
            }
          },
          (failure: unknown) => {
            if (latest()) setState({ status: "error", message: failureText(failure) });
          },
        );
      }, quietTime);
    }
    // Only a monitor in charge cancels: a disabled one must not disturb the preview's runs.
    return () => {
      attempts.current++;
      if (timer !== undefined) clearTimeout(timer);
      if (desktop) runner.cancel().catch(() => undefined);
    };
  }, [source, revision, enabled, module, output, scenarioText, error, desktop, runner]);

  return { state: enabled ? state : { status: "waiting" }, metadata };
}
