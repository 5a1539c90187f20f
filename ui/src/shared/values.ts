// Small readers shared by the normalisers of stored settings.

export type PlainObject = Record<string, unknown>;

/** A plain object; null and arrays are not. */
export function isPlainObject(value: unknown): value is PlainObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

/** A finite number clamped to the range, else the default (which is clamped too). */
export function rangedNumber(value: unknown, fallback: number, low: number, high: number): number {
  return clamp(typeof value === "number" && Number.isFinite(value) ? value : fallback, low, high);
}

export function booleanOr(value: unknown, fallback: boolean): boolean {
  return typeof value === "boolean" ? value : fallback;
}
