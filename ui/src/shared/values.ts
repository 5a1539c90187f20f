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

/**
 * A random UUID. Pages outside a secure context (the browser preview on a network address) have
 * no `crypto.randomUUID`, but still have the random source it draws on.
 */
export function randomUuid(): string {
  if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const hex = [...bytes].map((byte) => byte.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
