// Behaviour models: the request an instance sends to the program that stands in for its module,
// the desktop calls that run and cancel it, and its reply as a waveform.
import type { ViewNode } from "../records/snapshot.ts";
import { invokeDesktop, isDesktop } from "../shared/desktop.ts";
import type { WaveformResult } from "./WaveformView.tsx";

export interface BehaviorModel {
  program: string;
  args: string[];
}

export interface BehaviorRequest {
  program: string;
  args: string[];
  module: string;
  time_ps: number;
  inputs: Record<string, string>;
}

export interface BehaviorReply {
  protocol?: number;
  state?: string;
  time_ps: number;
  duration_ps?: number;
  outputs: Record<string, string>;
  signals?: { name: string; width: number; samples: { time_ps: number; value: string }[] }[];
}

export const desktopOnlyText = "Behavior models run in the desktop app.";

const inputDirections = new Set(["input", "in", "inout", "linkage"]);

/** The request of an instance node, or none when its definition has no behaviour model. */
export function behaviorModelRequest(node: Pick<ViewNode, "label" | "instance">, model: BehaviorModel | null | undefined): BehaviorRequest | null {
  if (!model) return null;
  const inputs: Record<string, string> = {};
  for (const pin of node.instance?.pins ?? []) {
    if (!inputDirections.has(pin.direction) || pin.value === null || pin.value.trim() === "") continue;
    inputs[pin.name] = pin.value;
  }
  return { program: model.program, args: [...model.args], module: node.instance?.unit || node.label, time_ps: 0, inputs };
}

export function runBehaviorModel(request: BehaviorRequest, desktop = isDesktop): Promise<BehaviorReply> {
  if (!desktop) return Promise.reject(new Error(desktopOnlyText));
  return invokeDesktop<BehaviorReply>("run_behavior_model", { request });
}

export function cancelBehaviorModel(desktop = isDesktop): Promise<unknown> {
  if (!desktop) return Promise.reject(new Error(desktopOnlyText));
  return invokeDesktop("cancel_behavior_model");
}

/** The model's traces on the waveform's femtosecond axis, or none when it reported none. */
export function behaviorWaveform(reply: BehaviorReply): WaveformResult | null {
  if (!reply.signals || reply.signals.length === 0) return null;
  return {
    duration_fs: (reply.duration_ps ?? reply.time_ps) * 1000,
    signals: reply.signals.map((signal) => ({
      name: signal.name,
      width: signal.width,
      samples: signal.samples.map((sample) => ({ time_fs: sample.time_ps * 1000, value: sample.value })),
    })),
  };
}

/** The settings form's text as a setting: the program trimmed, one argument per non-empty line. */
export function behaviorModelSetting(executable: string, argumentsText: string): BehaviorModel | null {
  const program = executable.trim();
  if (program === "") return null;
  return { program, args: argumentsText.split(/\r?\n/).map((line) => line.trim()).filter((line) => line !== "") };
}
