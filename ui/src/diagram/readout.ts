// The readout's rules: which drawn object a pointer or focus target stands for, the full text it
// gives, whether the drawing already shows that text readably, and where the floating box goes.
import type { VisibleArea } from "./viewport.ts";

// Nearest first: the innermost of these around the target is the object read out.
const CANDIDATES = [
  ".fsm-action-row",
  ".fsm-condition-row",
  ".fsm-annotation-label",
  ".transition-label",
  ".schematic-contact",
  ".graph-edge",
  ".graph-node",
].join(", ");

// Handles, badges and form parts inside an object are tools, not the object.
const NEVER = [
  "button",
  "input",
  "textarea",
  "select",
  ".resize-handle",
  ".transition-label-handles",
  ".transition-points",
  ".transition-point-badge",
  ".transition-lock-badge",
  ".transition-endpoints",
  ".state-create-transition",
  ".nested-state-link",
  ".instance-badge",
].join(", ");

// The texts that show an object's name in the drawing; any text where none of these is drawn.
const NAMES = ".block-name, .state-name, .terminal-name, .pin-name";

/** The drawn object a target stands for inside the viewport, or null. */
export function readoutCandidate(target: EventTarget | null, viewport: Element): Element | null {
  if (!(target instanceof Element) || !viewport.contains(target)) return null;
  if (target.closest(NEVER) !== null) return null;
  const found = target.closest(CANDIDATES);
  if (found === null || !viewport.contains(found)) return null;
  if (found.closest("[aria-disabled='true'], [disabled]") !== null) return null;
  return found;
}

const normalise = (text: string) => text.replace(/\s+/g, " ").trim();

const ownDescription = (element: Element) => element.querySelector(":scope > desc")?.textContent ?? "";

export interface ReadoutLook {
  /** The visible name's screen box (client pixels) and font size in screen pixels; null when hidden. */
  readonly name: { readonly box: DOMRect; readonly screenSize: number; readonly text: string } | null;
}

/** The text the readout shows for an object, or null when the drawing already shows it readably. */
export function readoutText(element: Element, look: ReadoutLook, visible: DOMRect): string | null {
  if (element.matches(".graph-edge.fsm-transition")) return normalise(ownDescription(element)) || null;
  if (element.matches(".graph-edge")) {
    const name = element.getAttribute("data-display-name") ?? ownDescription(element);
    return normalise(name) || null;
  }
  let full: string;
  if (element.matches(".schematic-contact")) {
    const name = element.getAttribute("data-display-name") ?? element.getAttribute("data-pin") ?? "";
    const descriptions = [...element.querySelectorAll("title, desc")].map((d) => normalise(d.textContent ?? "")).filter((t) => t !== "");
    full = [name, ...descriptions].join("\n");
  } else {
    full = ownDescription(element);
  }
  if (normalise(full) === "") return null;
  const name = look.name;
  const readable =
    name !== null &&
    name.screenSize >= 12 &&
    name.box.left >= visible.left &&
    name.box.top >= visible.top &&
    name.box.right <= visible.right &&
    name.box.bottom <= visible.bottom &&
    normalise(name.text) === normalise(full);
  return readable ? null : full.trim();
}

/** How the object's visible name is drawn: the first shown name text inside it. */
export function visibleName(element: Element): ReadoutLook["name"] {
  const own = (selector: string) => [...element.querySelectorAll<SVGTextElement>(selector)].filter((t) => {
    // A nested object's text is its own.
    const owner = t.closest(CANDIDATES);
    if (owner !== element) return false;
    const style = getComputedStyle(t);
    return style.display !== "none" && style.visibility !== "hidden" && Number(style.opacity || "1") > 0;
  });
  const named = own(NAMES);
  const texts = named.length > 0 ? named : own("text");
  const text = texts[0];
  if (text === undefined) return null;
  const box = text.getBoundingClientRect();
  if (!(box.width > 0 && box.height > 0)) return null;
  const ctm = typeof text.getScreenCTM === "function" ? text.getScreenCTM() : null;
  const factor = ctm ? Math.hypot(ctm.a, ctm.b) : 1;
  const size = Number.parseFloat(getComputedStyle(text).fontSize) || 12;
  return { box, screenSize: size * factor, text: texts.map((t) => t.textContent ?? "").join(" ") };
}

export interface Placed {
  readonly left: number;
  readonly top: number;
  readonly maxWidth: number;
  readonly maxHeight: number;
}

/**
 * The readout's place in viewport pixels: 14 right of and below the point, flipped left or up where it
 * would leave the visible area inset by 8, then clamped into it.
 */
export function placeReadout(point: { x: number; y: number }, size: { width: number; height: number }, area: VisibleArea): Placed {
  const maxWidth = Math.max(0, Math.min(360, area.width - 16));
  const maxHeight = Math.max(0, Math.min(320, area.height - 16));
  const width = Math.min(size.width, maxWidth);
  const height = Math.min(size.height, maxHeight);
  const minX = area.left + 8;
  const minY = area.top + 8;
  const maxX = area.left + area.width - 8;
  const maxY = area.top + area.height - 8;
  let left = point.x + 14;
  let top = point.y + 14;
  if (left + width > maxX) left = point.x - 14 - width;
  if (top + height > maxY) top = point.y - 14 - height;
  left = Math.max(minX, Math.min(left, maxX - width));
  top = Math.max(minY, Math.min(top, maxY - height));
  return { left, top, maxWidth, maxHeight };
}

/** Whether the visible area is large enough to hold a readout. */
export const roomForReadout = (area: VisibleArea): boolean => area.width >= 80 && area.height >= 48;
