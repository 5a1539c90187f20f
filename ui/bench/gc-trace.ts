// The page thread's garbage collection during the timed keystrokes, read from a Chromium trace.

/** The categories that carry the renderer's tasks, V8's collections and the page's marks. */
export const gcTraceCategories = ["devtools.timeline", "v8", "disabled-by-default-v8.gc", "blink.user_timing", "toplevel"];

/** The page marks each timed keystroke with these, the design's name after the colon. */
export const keystrokeStart = "bench-keystroke-start";
export const keystrokeEnd = "bench-keystroke-end";

interface TraceEvent {
  name: string;
  ph: string;
  ts: number;
  dur?: number;
  pid: number;
  tid: number;
  args?: { name?: string; data?: unknown };
}

export interface GcFigures {
  design: string;
  keystrokes: number;
  /** Collection time on the page thread per keystroke, in ms: scavenges and mark-compact apart. */
  minor: number[];
  major: number[];
  /** The longest single collection pause on the page thread, and the longest task there. */
  longestPause: number;
  longestTask: number;
}

const minorNames = new Set(["MinorGC", "V8.GC_SCAVENGER", "V8.GCScavenger"]);
const majorNames = new Set(["MajorGC", "V8.GCFinalizeMC", "V8.GCIncrementalMarking", "V8.GCFinalizeMCReduceMemory"]);

/** Sums the page thread's collections inside each marked keystroke, by design. */
export function gcFigures(trace: Buffer): GcFigures[] {
  const events = (JSON.parse(trace.toString("utf8")) as { traceEvents: TraceEvent[] }).traceEvents;
  const marks = events.filter((e) => e.name.startsWith(keystrokeStart) || e.name.startsWith(keystrokeEnd));
  const first = marks[0];
  if (first === undefined) return [];
  // The page thread: the one that wrote the marks.
  const { pid, tid } = first;
  const thread = events.filter((e) => e.pid === pid && e.tid === tid && e.ph === "X" && e.dur !== undefined);
  // DevTools' MinorGC/MajorGC and V8's own events can nest: count only outermost collection events.
  const collections = thread
    .filter((e) => minorNames.has(e.name) || majorNames.has(e.name))
    .sort((a, b) => a.ts - b.ts);
  const outer: TraceEvent[] = [];
  for (const e of collections) {
    const last = outer[outer.length - 1];
    if (last !== undefined && e.ts < last.ts + (last.dur ?? 0)) continue;
    outer.push(e);
  }
  const tasks = thread.filter((e) => e.name === "RunTask" || e.name === "ThreadControllerImpl::RunTask");
  const figures = new Map<string, GcFigures>();
  let open: { design: string; ts: number } | null = null;
  for (const mark of marks.sort((a, b) => a.ts - b.ts)) {
    const design = mark.name.slice(mark.name.indexOf(":") + 1);
    if (mark.name.startsWith(keystrokeStart)) {
      open = { design, ts: mark.ts };
      continue;
    }
    if (open === null || open.design !== design) continue;
    const from = open.ts;
    const to = mark.ts;
    open = null;
    let figure = figures.get(design);
    if (figure === undefined) {
      figure = { design, keystrokes: 0, minor: [], major: [], longestPause: 0, longestTask: 0 };
      figures.set(design, figure);
    }
    let minor = 0;
    let major = 0;
    for (const e of outer) {
      if (e.ts < from || e.ts > to) continue;
      const ms = (e.dur ?? 0) / 1000;
      if (minorNames.has(e.name)) minor += ms;
      else major += ms;
      figure.longestPause = Math.max(figure.longestPause, ms);
    }
    for (const e of tasks) if (e.ts >= from && e.ts <= to) figure.longestTask = Math.max(figure.longestTask, (e.dur ?? 0) / 1000);
    figure.keystrokes += 1;
    figure.minor.push(minor);
    figure.major.push(major);
  }
  return [...figures.values()];
}
