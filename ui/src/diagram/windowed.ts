// Long lists in the floating panels draw only the rows in sight (and a few around them), so that a
// keystroke in a search over thousands of rows stays within a frame. Rows have one fixed pitch.
import { type UIEvent, useState } from "react";

export interface RowWindow {
  readonly first: number;
  readonly last: number;
  /** Heights of the blank space standing for the rows before and after those drawn. */
  readonly before: number;
  readonly after: number;
  readonly onScroll: (event: UIEvent<HTMLElement>) => void;
}

const SPARE = 6;

export function rowWindow(count: number, pitch: number, height: number, scrollTop: number): Omit<RowWindow, "onScroll"> {
  // A list narrowed by a filter is drawn from where the browser will clamp its scroll position.
  const top = Math.min(scrollTop, Math.max(0, count * pitch - height));
  const last = Math.min(count, Math.ceil((top + height) / pitch) + SPARE);
  const first = Math.min(last, Math.max(0, Math.floor(top / pitch) - SPARE));
  return { first, last, before: first * pitch, after: (count - last) * pitch };
}

export function useRowWindow(count: number, pitch: number, height: number): RowWindow {
  const [scrollTop, setScrollTop] = useState(0);
  return { ...rowWindow(count, pitch, height, scrollTop), onScroll: (event) => setScrollTop(event.currentTarget.scrollTop) };
}
