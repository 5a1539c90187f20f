// Measured signals as one row each: single bits as level lines, vectors as value hexagons.
import { memo, useMemo } from "react";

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
  rows: WaveRow[];
}

const drawingWidth = 296;
const rowHeight = 24;
const axisStart = 76;
const axisWidth = 210;

const onlyBits = /^[01]+$/;
const unknownDigit = /[xzuw-]/i;

/** A sample's value as shown: hex for plain bits, one letter for a uniform undefined value, else the digits. */
export function waveValueText(value: string): string {
  if (onlyBits.test(value)) return BigInt("0b" + value).toString(16).toUpperCase();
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
  const rows = result.signals.map((signal, index): WaveRow => {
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
      const points = [
        [x1, middle], [x1 + s, top], [x2 - s, top], [x2, middle], [x2 - s, baseline], [x1 + s, baseline],
      ].map(([x, y]) => `${coordinate(x!)},${coordinate(y!)}`).join(" ");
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
  });
  return {
    width: drawingWidth,
    height: rowHeight * result.signals.length + 8,
    label: "Measured waveforms for " + result.signals.map((signal) => signal.name).join(", "),
    rows,
  };
}

const escaped = (text: string) =>
  text.replace(/[&<>"']/g, (c) => (c === "&" ? "&amp;" : c === "<" ? "&lt;" : c === ">" ? "&gt;" : c === '"' ? "&quot;" : "&#39;"));

/**
 * The rows as SVG markup. The largest traces carry some 8,000 segments, each with its tooltip;
 * handing the browser one text to parse draws them several times faster than one element at a time.
 */
export function waveformMarkup(drawing: WaveformDrawing): string {
  const parts: string[] = [];
  for (const row of drawing.rows) {
    parts.push(
      `<g class="${row.bus ? "wave-row wave-bus" : "wave-row"}" data-signal="${escaped(row.name)}">`,
      `<text class="wave-caption" x="4" y="${row.baseline - 1}"><title>${escaped(row.captionTooltip)}</title>${escaped(row.caption)}</text>`,
    );
    for (const segment of row.segments) {
      const kind = segment.unknown ? "wave-segment wave-unknown" : "wave-segment";
      const title = `<title>${escaped(segment.tooltip)}</title>`;
      if (!row.bus) {
        parts.push(`<path class="${kind}" d="${segment.shape}">${title}</path>`);
        continue;
      }
      parts.push(`<g class="${kind}"><polygon points="${segment.shape}">${title}</polygon>`);
      const label = segment.label;
      if (label) parts.push(`<text class="wave-value" x="${label.x}" y="${label.y}" text-anchor="middle">${escaped(label.text)}</text>`);
      parts.push("</g>");
    }
    parts.push("</g>");
  }
  return parts.join("");
}

/** The measured waveform in its scrolling viewport. */
export const WaveformView = memo(function WaveformView({ result }: { result: WaveformResult }) {
  const drawing = useMemo(() => waveformDrawing(result), [result]);
  const markup = useMemo(() => ({ __html: waveformMarkup(drawing) }), [drawing]);
  return (
    <div className="quick-waveform-viewport">
      <svg
        className="quick-waveform"
        role="img"
        aria-label={drawing.label}
        viewBox={`0 0 ${drawing.width} ${drawing.height}`}
        width="100%"
        preserveAspectRatio="xMinYMin meet"
        dangerouslySetInnerHTML={markup}
      />
    </div>
  );
});
