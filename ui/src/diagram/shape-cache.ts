// Outlines, pin rows and path texts kept per shape record and size, keyed by the record's JSON
// text: a new snapshot with equal records finds everything already computed.
import type { ContactSide, Shape } from "../records/presentation.ts";
import { type OutlineSource, pinOutlines, type PinOutlines, type PinPoint, pinPosition, sideCrossing } from "./contacts.ts";
import { type DrawnPart, outlinePath, partPath, shapeParts } from "./shapes.ts";

/** What a block's shape draws at one size: each piece with its outline and detail path texts. */
export interface ShapeGeometry {
  readonly parts: readonly DrawnPart[];
  readonly paths: readonly string[];
  readonly details: readonly (readonly string[])[];
}

const SIDE_INDEX: Readonly<Record<ContactSide, number>> = { left: 0, right: 1, top: 2, bottom: 3 };

/** Everything known of one shape record; the maps are keyed by size and the like. */
interface Entry {
  used: number;
  parts?: readonly DrawnPart[];
  pins?: PinOutlines;
  geometry: Map<string, ShapeGeometry>;
  rows: Map<string, readonly PinPoint[]>;
  /** By side (its index times 8) plus the unit-square position along it. */
  crossings: Map<number, number | null>;
}

/**
 * One owner's cache (the layout of a view keeps one). Records not used between two sweeps are
 * dropped, so it holds what the last frames drew.
 */
export class ShapeCache implements OutlineSource {
  #texts = new WeakMap<object, string>();
  #entries = new Map<string, Entry>();
  #generation = 0;

  /** The record's JSON text; the same object is written once. */
  key(shape: Shape | null | undefined): string {
    if (shape == null || typeof shape !== "object") return "null";
    let text = this.#texts.get(shape);
    if (text === undefined) {
      text = JSON.stringify(shape);
      this.#texts.set(shape, text);
    }
    return text;
  }

  #entry(shape: Shape | null | undefined): Entry {
    const key = this.key(shape);
    let entry = this.#entries.get(key);
    if (!entry) {
      entry = { used: this.#generation, geometry: new Map(), rows: new Map(), crossings: new Map() };
      this.#entries.set(key, entry);
    }
    entry.used = this.#generation;
    return entry;
  }

  parts(shape: Shape | null | undefined): readonly DrawnPart[] {
    const entry = this.#entry(shape);
    return (entry.parts ??= shapeParts(shape));
  }

  pinOutlines(shape: Shape | null | undefined): PinOutlines {
    const entry = this.#entry(shape);
    return (entry.pins ??= pinOutlines(shape));
  }

  pinRow(shape: Shape | null | undefined, width: number, height: number, count: number, right: boolean, pitch: number): readonly PinPoint[] {
    const rows = this.#entry(shape).rows;
    const key = `${width}|${height}|${count}|${right}|${pitch}`;
    let row = rows.get(key);
    if (!row) {
      row = Array.from({ length: count }, (_, i) => pinPosition(shape, width, height, i, count, right, pitch, this));
      rows.set(key, row);
    }
    return row;
  }

  sideCrossing(shape: Shape | null | undefined, side: ContactSide, along: number): number | null {
    const crossings = this.#entry(shape).crossings;
    const key = SIDE_INDEX[side] * 8 + along;
    let found = crossings.get(key);
    if (found === undefined) {
      found = sideCrossing(this.parts(shape), side, along);
      crossings.set(key, found);
    }
    return found;
  }

  geometry(shape: Shape | null | undefined, width: number, height: number): ShapeGeometry {
    const geometry = this.#entry(shape).geometry;
    const key = `${width}|${height}`;
    let found = geometry.get(key);
    if (!found) {
      const parts = this.parts(shape);
      found = {
        parts,
        paths: parts.map((part) => partPath(part, width, height)),
        details: parts.map((part) => part.details.map((detail) => outlinePath(detail, width, height, false))),
      };
      geometry.set(key, found);
    }
    return found;
  }

  /** Drops the records not used since the previous sweep. */
  sweep(): void {
    for (const [key, entry] of this.#entries) if (entry.used < this.#generation) this.#entries.delete(key);
    this.#generation += 1;
  }

  /** How many shape records are held. */
  get size(): number {
    return this.#entries.size;
  }
}
