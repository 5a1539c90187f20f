// What the appearance forms share: reading a typed number against its field's range, and the
// sentence that names a field whose value cannot be sent.

/** A field's number as typed: finite and within min..max, else null. An empty text is null too. */
export function readNumber(text: string, min: number, max: number): number | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  return Number.isFinite(value) && value >= min && value <= max ? value : null;
}

/** Why a field's value was not sent. */
export const outOfRange = (caption: string, min: number, max: number) => `${caption} must be between ${min} and ${max}.`;

export const tooLong = (caption: string, max: number) => `${caption} takes at most ${max} characters.`;

export const required = (caption: string) => `${caption} is required.`;

/** A number as a number field shows it. */
export const numberText = (value: number) => (Number.isFinite(value) ? String(Math.round(value * 1000) / 1000) : "");

/** A colour field's value: "#rrggbb" in lower case, or the fallback for any other text. */
export function colorValue(value: unknown, fallback: string): string {
  return typeof value === "string" && /^#[0-9a-fA-F]{6}$/.test(value) ? value.toLowerCase() : fallback;
}

/** The count of characters a text field holds (code points, as a user counts them). */
export const characters = (text: string) => Array.from(text).length;
