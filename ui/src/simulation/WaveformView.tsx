// Measured signals as one row each: single bits as level lines, vectors as value hexagons.
import { memo, useLayoutEffect, useMemo, useRef } from "react";

export interface WaveformSample {
  time_fs: number;
  value: string;
}

export interface WaveformSignal {
  name: string;
  width: number;
  samples: WaveformSample[];
}

/** What the view draws: the span in femtoseconds and the signals in row order. */
export interface WaveformResult {
  duration_fs: number;
  signals: WaveformSignal[];
}

export interface WaveSegment {
  /** The path's `d` for a level line, the hexagon's points for a vector. */
  shape: string;
  tooltip: string;
  unknown: boolean;
  /** The value text written inside a vector segment that is wide enough for it. */
  label?: { x: number; y: number; text: string };
}

export interface WaveRow {
  name: string;
  bus: boolean;
  baseline: number;
  caption: string;
  captionTooltip: string;
  segments: WaveSegment[];
}

export interface WaveformDrawing {
  width: number;
  height: number;
  label: string;
  rowCount: number;
  /** One row's geometry, worked out when first asked for: a drawing shows its rows in view first. */
  row(index: number): WaveRow;
  /** Every row. */
  readonly rows: WaveRow[];
}

const drawingWidth = 296;
const rowHeight = 24;
const axisStart = 76;
const axisWidth = 210;

const onlyBits = /^[01]+$/;
const unknownDigit = /[xzuw-]/i;

/** A sample's value as shown: hex for plain bits, one letter for a uniform undefined value, else the digits. */
export function waveValueText(value: string): string {
  if (onlyBits.test(value)) {
    // Up to 52 bits fit a double exactly; wider values need BigInt.
    return (value.length <= 52 ? parseInt(value, 2) : BigInt("0b" + value)).toString(16).toUpperCase();
  }
  const first = value.charAt(0).toLowerCase();
  if (value.length > 0 && "xzuwlh-".includes(first) && [...value].every((digit) => digit.toLowerCase() === first)) {
    return first.toUpperCase();
  }
  return value;
}

function levelOf(value: string, baseline: number): number {
  if (/[1h]/i.test(value)) return baseline - 12;
  if (/[0l]/i.test(value)) return baseline;
  return baseline - 6;
}

const coordinate = (value: number) => String(Math.round(value * 1000) / 1000);

/** The drawing's geometry, computed apart from the rendering so that tests and benchmarks can read it. */
export function waveformDrawing(result: WaveformResult): WaveformDrawing {
  // A span without extent still draws every sample, over the time the samples reach.
  let span = result.duration_fs;
  if (!(span > 0)) {
    span = 1;
    for (const signal of result.signals) for (const sample of signal.samples) span = Math.max(span, sample.time_fs);
  }
  const xOf = (time: number) => axisStart + (time / span) * axisWidth;
  const end = xOf(span);
  const build = (signal: WaveformSignal, index: number): WaveRow => {
    const baseline = rowHeight * index + 17;
    const bus = signal.width > 1;
    const segments: WaveSegment[] = [];
    let previous: number | undefined;
    signal.samples.forEach((sample, k) => {
      const x1 = xOf(sample.time_fs);
      const next = signal.samples[k + 1];
      const x2 = next ? xOf(next.time_fs) : end;
      const text = waveValueText(sample.value);
      const tooltip = `${signal.name}: ${text} at ${sample.time_fs / 1_000_000} ns`;
      const unknown = unknownDigit.test(sample.value);
      if (!bus) {
        const level = levelOf(sample.value, baseline);
        const from = previous ?? level;
        previous = level;
        segments.push({
          shape: `M${coordinate(x1)} ${coordinate(from)}V${coordinate(level)}H${coordinate(x2)}`,
          tooltip,
          unknown,
        });
        return;
      }
      const s = Math.min(3, (x2 - x1) / 2);
      const top = baseline - 12;
      const middle = baseline - 6;
      const a = coordinate(x1), b = coordinate(x1 + s), c = coordinate(x2 - s), d = coordinate(x2);
      const t = coordinate(top), m = coordinate(middle), l = coordinate(baseline);
      const points = `${a},${m} ${b},${t} ${c},${t} ${d},${m} ${c},${l} ${b},${l}`;
      const segment: WaveSegment = { shape: points, tooltip, unknown };
      if (x2 - x1 > 5.5 * text.length + 8) segment.label = { x: (x1 + x2) / 2, y: baseline - 3, text };
      segments.push(segment);
    });
    return {
      name: signal.name,
      bus,
      baseline,
      caption: signal.name.length > 12 ? signal.name.slice(0, 10) + "…" : signal.name,
      captionTooltip: `${signal.name} · ${signal.width} bits`,
      segments,
    };
  };
  const built: WaveRow[] = [];
  const row = (index: number) => (built[index] ??= build(result.signals[index]!, index));
  return {
    width: drawingWidth,
    height: rowHeight * result.signals.length + 8,
    label: "Measured waveforms for " + result.signals.map((signal) => signal.name).join(", "),
    rowCount: result.signals.length,
    row,
    get rows() {
      return result.signals.map((_, index) => row(index));
    },
  };
}

const escaped = (text: string) =>
  text.replace(/[&<>"']/g, (c) => (c === "&" ? "&amp;" : c === "<" ? "&lt;" : c === ">" ? "&gt;" : c === '"' ? "&quot;" : "&#39;"));

/**
 * Rows `from` to `to` (exclusive) as SVG markup. The largest traces carry some 8,000 segments, each
 * with its tooltip; handing the browser one text to parse draws them several times faster than one
 * element at a time. Colours and strokes are the row's, inherited, so that no segment needs a rule
 * of its own.
 */
export function waveformMarkup(drawing: WaveformDrawing, from = 0, to = drawing.rowCount): string {
  const parts: string[] = [];
  for (let index = from; index < to; index++) {
    const row = drawing.row(index);
    parts.push(
      `<g class="${row.bus ? "wave-row wave-bus" : "wave-row"}" data-signal="${escaped(row.name)}">`,
      `<text class="wave-caption" x="4" y="${row.baseline - 1}"><title>${escaped(row.captionTooltip)}</title>${escaped(row.caption)}</text>`,
    );
    const element = row.bus ? "polygon" : "path";
    const attribute = row.bus ? "points" : "d";
    for (const segment of row.segments) {
      const kind = segment.unknown ? "wave-segment wave-unknown" : "wave-segment";
      parts.push(`<${element} class="${kind}" ${attribute}="${segment.shape}"><title>${escaped(segment.tooltip)}</title></${element}>`);
      const label = segment.label;
      if (label) parts.push(`<text class="wave-value" x="${label.x}" y="${label.y}" text-anchor="middle">${escaped(label.text)}</text>`);
    }
    parts.push("</g>");
  }
  return parts.join("");
}

/** How long one later piece of the drawing may hold the page thread. */
const pieceBudgetMs = 6;

/**
 * Draws the rows in view at once and the others in short later tasks, so that a trace of thousands
 * of segments never holds the page for more than a frame; scrolling to rows not drawn yet draws them
 * before that frame is shown. Without a layout (no width to scale by) everything is drawn at once.
 */
function drawProgressively(svg: SVGSVGElement, viewport: HTMLElement, drawing: WaveformDrawing): () => void {
  svg.textContent = "";
  let drawn = 0;
  const drawTo = (end: number) => {
    if (end <= drawn) return;
    svg.insertAdjacentHTML("beforeend", waveformMarkup(drawing, drawn, end));
    drawn = end;
  };
  const scale = svg.getBoundingClientRect().width / drawing.width;
  const rowsInView = () => {
    const bottom = (viewport.scrollTop + viewport.clientHeight) / scale;
    return Math.min(drawing.rowCount, Math.ceil(bottom / rowHeight));
  };
  if (!(scale > 0) || viewport.clientHeight <= 0) {
    drawTo(drawing.rowCount);
    return () => {};
  }
  drawTo(rowsInView());
  let timer: ReturnType<typeof setTimeout> | undefined;
  const onScroll = () => drawTo(rowsInView());
  const next = () => {
    timer = undefined;
    const start = performance.now();
    while (drawn < drawing.rowCount && performance.now() - start < pieceBudgetMs) drawTo(drawn + 1);
    if (drawn < drawing.rowCount) timer = setTimeout(next, 0);
    else viewport.removeEventListener("scroll", onScroll);
  };
  if (drawn < drawing.rowCount) {
    viewport.addEventListener("scroll", onScroll, { passive: true });
    timer = setTimeout(next, 0);
  }
  return () => {
    if (timer !== undefined) clearTimeout(timer);
    viewport.removeEventListener("scroll", onScroll);
  };
}

/** The measured waveform in its scrolling viewport. */
export const WaveformView = memo(function WaveformView({ result }: { result: WaveformResult }) {
  const drawing = useMemo(() => waveformDrawing(result), [result]);
  const viewport = useRef<HTMLDivElement>(null);
  const svg = useRef<SVGSVGElement>(null);
  useLayoutEffect(() => drawProgressively(svg.current!, viewport.current!, drawing), [drawing]);
  return (
    <div className="quick-waveform-viewport" ref={viewport}>
      <svg
        ref={svg}
        className="quick-waveform"
        role="img"
        aria-label={drawing.label}
        viewBox={`0 0 ${drawing.width} ${drawing.height}`}
        width="100%"
        preserveAspectRatio="xMinYMin meet"
      />
    </div>
  );
});
