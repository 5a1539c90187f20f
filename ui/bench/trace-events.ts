// Chromium trace files as the benchmarks read them: either a bare event list or an object holding one.
import { readFileSync } from "node:fs";

export interface TraceEvent {
  readonly name: string;
  readonly ph: string;
  readonly ts: number;
  readonly dur?: number;
  readonly pid: number;
  readonly tid: number;
  readonly cat?: string;
  readonly args?: { readonly name?: string; readonly data?: unknown; readonly endData?: { readonly move?: boolean } };
}

/** The events of the trace written to `file`. */
export function readTraceEvents(file: string): TraceEvent[] {
  const parsed = JSON.parse(readFileSync(file, "utf8")) as { traceEvents?: TraceEvent[] } | TraceEvent[];
  return Array.isArray(parsed) ? parsed : (parsed.traceEvents ?? []);
}
