// Problem reports: which element picking takes, its visible rectangle and label, the crop and the
// numbered marks in capture pixels, and the record the desktop queues.

export interface Rect {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

export interface Mark {
  readonly bounds: Rect;
  readonly text: string;
}

export interface Capture {
  readonly width: number;
  readonly height: number;
  readonly base64: string;
}

export type Surface = "webview" | "native";

export interface PickedTarget {
  readonly element: Element;
  readonly bounds: Rect;
  readonly label: string;
}

export const PICK_SELECTOR = '.cm-line, button, input, select, .graph-node, [role="tab"]';
export const MAX_MARKS = 64;
export const MIN_DRAG = 2;
const LABEL_LIMIT = 300;
// Every overflow value but "visible" clips the content to the box.
const CLIPPING = /^(hidden|clip|scroll|auto|overlay)$/;

function intersect(a: Rect, left: number, top: number, right: number, bottom: number): Rect {
  const x = Math.max(a.x, left);
  const y = Math.max(a.y, top);
  return { x, y, width: Math.max(0, Math.min(a.x + a.width, right) - x), height: Math.max(0, Math.min(a.y + a.height, bottom) - y) };
}

/** An ancestor that clips its content, on the axes it clips. */
export interface Clip {
  readonly element: Element;
  readonly x: boolean;
  readonly y: boolean;
}

/** The element's ancestors whose overflow clips it, nearest first. */
export function clippingAncestors(element: Element): Clip[] {
  const view = element.ownerDocument.defaultView;
  const clips: Clip[] = [];
  if (view === null) return clips;
  for (let parent = element.parentElement; parent !== null; parent = parent.parentElement) {
    const style = view.getComputedStyle(parent);
    const x = CLIPPING.test(style.overflowX);
    const y = CLIPPING.test(style.overflowY);
    if (x || y) clips.push({ element: parent, x, y });
  }
  return clips;
}

/**
 * `clippingAncestors` remembered per parent while the user picks: a pointer move then reads no
 * styles, only the boxes, and the lines of an editor, which share their parent, read them once
 * for all. An element moved to another parent is looked at again.
 */
export function rememberClips(): (element: Element) => readonly Clip[] {
  const known = new WeakMap<Element, readonly Clip[]>();
  return (element) => {
    const parent = element.parentElement;
    if (parent === null) return [];
    let clips = known.get(parent);
    if (clips === undefined) {
      clips = clippingAncestors(element);
      known.set(parent, clips);
    }
    return clips;
  };
}

/** The part of the element the user can see: clipped to the viewport and to every clipping ancestor, per axis. */
export function visibleRect(element: Element, clips: readonly Clip[] = clippingAncestors(element)): Rect | null {
  const box = element.getBoundingClientRect();
  const view = element.ownerDocument.defaultView;
  let rect: Rect = { x: box.left, y: box.top, width: box.width, height: box.height };
  if (view !== null) rect = intersect(rect, 0, 0, view.innerWidth, view.innerHeight);
  for (const clip of clips) {
    const outer = clip.element.getBoundingClientRect();
    rect = intersect(
      rect,
      clip.x ? outer.left : -Infinity,
      clip.y ? outer.top : -Infinity,
      clip.x ? outer.right : Infinity,
      clip.y ? outer.bottom : Infinity,
    );
  }
  return rect.width > 0 && rect.height > 0 ? rect : null;
}

function textOf(ids: string, document: Document): string {
  return ids
    .split(/\s+/)
    .map((id) => document.getElementById(id)?.textContent?.trim() ?? "")
    .filter((text) => text !== "")
    .join(" ");
}

/** The element's accessible label, else its title, else its tag name; at most 300 characters. */
export function elementLabel(element: Element): string {
  const aria = element.getAttribute("aria-label")?.trim();
  let label = aria !== undefined && aria !== "" ? aria : "";
  const labelledBy = element.getAttribute("aria-labelledby");
  if (label === "" && labelledBy !== null) label = textOf(labelledBy, element.ownerDocument);
  if (label === "" && "labels" in element) {
    const labels = (element as HTMLInputElement).labels;
    if (labels !== null && labels !== undefined) label = Array.from(labels, (item) => item.textContent?.trim() ?? "").join(" ").trim();
  }
  const tag = element.tagName.toLowerCase();
  const role = element.getAttribute("role");
  if (label === "" && (tag === "button" || role === "tab" || role === "button")) label = element.textContent?.trim() ?? "";
  if (label === "") label = element.getAttribute("title")?.trim() ?? "";
  if (label === "") label = tag;
  return Array.from(label).slice(0, LABEL_LIMIT).join("");
}

/** Whether an event's target lies inside the report tools themselves. */
export const insideTools = (target: EventTarget | null): boolean =>
  target !== null && typeof (target as Element).closest === "function" && (target as Element).closest("[data-report-controls]") !== null;

/** What picking takes for an event's target, or null when nothing there can be reported. */
export function resolveTarget(target: EventTarget | null, clipsOf: (element: Element) => readonly Clip[] = clippingAncestors): PickedTarget | null {
  if (target === null || typeof (target as Element).closest !== "function") return null;
  const start = target as Element;
  const view = start.ownerDocument.defaultView;
  if (view === null || !(start instanceof view.HTMLElement || start instanceof view.SVGElement)) return null;
  if (insideTools(start)) return null;
  const element = start.closest(PICK_SELECTOR) ?? start;
  const bounds = visibleRect(element, clipsOf(element));
  return bounds === null ? null : { element, bounds, label: elementLabel(element) };
}

/** Two picked targets that show the same: one element with one rectangle (or both none). */
export function sameTarget(a: PickedTarget | null, b: PickedTarget | null): boolean {
  if (a === null || b === null) return a === b;
  return a.element === b.element && a.label === b.label && a.bounds.x === b.bounds.x && a.bounds.y === b.bounds.y &&
    a.bounds.width === b.bounds.width && a.bounds.height === b.bounds.height;
}

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), high);

/** A point held inside the limit rectangle. */
export function holdInside(point: { x: number; y: number }, limit: Rect): { x: number; y: number } {
  return { x: clamp(point.x, limit.x, limit.x + limit.width), y: clamp(point.y, limit.y, limit.y + limit.height) };
}

/** The rectangle spanned by two points. */
export function spanned(a: { x: number; y: number }, b: { x: number; y: number }): Rect {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(a.x - b.x), height: Math.abs(a.y - b.y) };
}

/** What a finished drag makes: the crop when there is none, else a new mark; nothing when too small or full. */
export function finishDrag(rect: Rect, crop: Rect | null, marks: readonly Mark[]): { crop: Rect | null; marks: readonly Mark[] } {
  if (rect.width < MIN_DRAG || rect.height < MIN_DRAG) return { crop, marks };
  if (crop === null) return { crop: rect, marks };
  if (marks.length >= MAX_MARKS) return { crop, marks };
  return { crop, marks: [...marks, { bounds: rect, text: "" }] };
}

const inside = (inner: Rect, outer: Rect) =>
  inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width && inner.y + inner.height <= outer.y + outer.height;

/** The size of the image the crop is drawn into: each side rounded, at least one pixel. */
export function croppedSize(crop: Rect): { width: number; height: number } {
  return { width: Math.max(1, Math.round(crop.width)), height: Math.max(1, Math.round(crop.height)) };
}

/** The marks lying wholly inside the crop, moved to the crop's corner and scaled into the sent image. */
export function marksInImage(marks: readonly Mark[], crop: Rect, image: { width: number; height: number }): Mark[] {
  const sx = image.width / crop.width;
  const sy = image.height / crop.height;
  return marks
    .filter((mark) => inside(mark.bounds, crop))
    .map((mark) => ({
      text: mark.text,
      bounds: { x: (mark.bounds.x - crop.x) * sx, y: (mark.bounds.y - crop.y) * sy, width: mark.bounds.width * sx, height: mark.bounds.height * sy },
    }));
}

export interface ReportDraft {
  readonly id: string;
  readonly capture: Capture;
  readonly surface: Surface;
  readonly label: string;
}

/** The record queued in the desktop's outbox. */
export function reportRecord(
  draft: ReportDraft,
  summary: string,
  description: string,
  marks: readonly Mark[],
  crop: Rect,
  image: Capture,
): object {
  return {
    schemaVersion: 1,
    id: draft.id,
    summary: summary.trim(),
    description: description.trim(),
    selection: { surface: draft.surface, label: draft.label, bounds: { x: 0, y: 0, width: image.width, height: image.height } },
    annotations: marksInImage(marks, crop, image),
    screenshot: { mediaType: "image/png", base64: image.base64 },
  };
}

/** Draws the crop of a PNG capture into an image of the crop's size. */
export async function cropCapture(capture: Capture, crop: Rect): Promise<Capture> {
  const size = croppedSize(crop);
  const picture = new Image();
  picture.src = `data:image/png;base64,${capture.base64}`;
  await picture.decode();
  const canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext("2d");
  if (context === null) throw new Error("The browser cannot draw the image.");
  context.drawImage(picture, crop.x, crop.y, crop.width, crop.height, 0, 0, size.width, size.height);
  const url = canvas.toDataURL("image/png");
  return { width: size.width, height: size.height, base64: url.slice(url.indexOf(",") + 1) };
}
