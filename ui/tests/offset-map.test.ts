// @vitest-environment node
// Editor positions, source offsets and UTF-8 bytes; engine edits into the editor and editor changes
// back into the source, checked against a naive converter and the real engine.
import { history, undo, redo } from "@codemirror/commands";
import { EditorState, type Transaction } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { EngineClient } from "../src/engine/client.ts";
import type { SourceReply, SourceEdit } from "../src/records/requests.ts";
import {
  applyEditsToText, diffAsEdit, editorChangesToSourceChanges, editsToEditorChanges, editsToSourceChanges,
  normalizeLineEndings, SourceOffsetMap, utf8Length,
} from "../src/editor/offset-map.ts";
import { engineEditsTransaction, setSourceText, sourceField, sourceText } from "../src/editor/source-field.ts";
import { fetchEngine } from "./support/engines.ts";

const edit = (start: number, end: number, text = ""): SourceEdit => ({ span: { start, end }, text });

function editorFor(text: string) {
  return EditorState.create({ doc: normalizeLineEndings(text), extensions: [sourceText(text), history()] });
}

/** Undo or redo as a command would run it, returning the new state. */
function run(state: EditorState, command: typeof undo): EditorState {
  let next = state;
  command({ state, dispatch: (tr: Transaction) => (next = tr.state) });
  return next;
}

describe("SourceOffsetMap", () => {
  it("maps a CR LF pair to one editor position", () => {
    const map = new SourceOffsetMap("a\r\nb");
    expect(map.display).toBe("a\nb");
    expect([0, 1, 2, 3].map((p) => map.toSource(p))).toEqual([0, 1, 3, 4]);
    expect([0, 1, 2, 3, 4].map((b) => map.toEditor(b))).toEqual([0, 1, 2, 2, 3]);
  });

  it.each([
    ["é", [0, 2]],
    ["€", [0, 3]],
    ["😀", [0, 0, 4]],
    ["a\r😀\n", [0, 1, 2, 2, 6, 7]],
  ])("counts the UTF-8 bytes of %j at each editor position", (text, bytes) => {
    const map = new SourceOffsetMap(text);
    expect(Array.from({ length: map.display.length + 1 }, (_, p) => map.toByte(p))).toEqual(bytes);
  });

  it("puts a byte inside a character after it, and a byte past the end at the end", () => {
    const map = new SourceOffsetMap("x😀y");
    expect([0, 1, 2, 3, 4, 5, 6, 99].map((b) => map.toEditor(b))).toEqual([0, 1, 3, 3, 3, 3, 4, 4]);
  });

  it.each([-1, 4, 0.5, Number.NaN])("refuses the editor position %s", (position) => {
    expect(() => new SourceOffsetMap("a\r\nb").toSource(position)).toThrow("Editor position is outside the current source.");
  });

  it.each([
    ["a\r\nb\nc", 0, "\r\n"],
    ["a\nb\r\nc", 2, "\r\n"],
    ["a\r\nb\rc", 4, "\r"],
    ["a\rb\nc", 5, "\n"],
    ["a\r\nbc", 4, "\r\n"],
    ["abc", 1, "\n"],
  ])("finds the line ending of %j at %i", (text, offset, ending) => {
    expect(new SourceOffsetMap(text).lineEnding(offset)).toBe(ending);
  });
});

describe("engine edits", () => {
  const map = new SourceOffsetMap("a\r\nb😀c");

  it.each([
    ["between CR and LF", edit(0, 2)],
    ["inside a four-byte character", edit(4, 6)],
    ["starting inside a four-byte character", edit(5, 8)],
  ])("refuse a span %s", (_, bad) => {
    expect(() => editsToEditorChanges(map, [bad])).toThrow("The source edit splits a character or a line ending.");
  });

  it.each([
    ["overlapping", [edit(0, 4), edit(3, 8)]],
    ["negative", [edit(-1, 1)]],
    ["fractional", [edit(0, 1.5)]],
    ["past the end", [edit(9, 10)]],
    ["reversed", [edit(3, 1)]],
  ])("refuse %s spans", (_, bad) => {
    expect(() => editsToEditorChanges(map, bad)).toThrow("The source edit has an invalid or overlapping range.");
  });

  it("accept touching spans and keep the edit's line endings in the source only", () => {
    const { changes, sourceText } = editsToEditorChanges(map, [edit(3, 4, "B\r\nB"), edit(0, 3, "A")]);
    expect(changes).toEqual([{ from: 0, to: 2, insert: "A" }, { from: 2, to: 3, insert: "B\nB" }]);
    expect(sourceText).toBe("AB\r\nB😀c");
  });

  it("apply a tidy's thousands of edits over a long text as applying them one by one from the last does", () => {
    const text = Array.from({ length: 1000 }, (_, i) => `  reg [7:0] r${i}; // é😀\r\n`).join("");
    const lines = text.split("\r\n").slice(0, -1).map((l) => utf8Length(l) + 2);
    // Replacements, deletions, insertions and touching spans, given out of order.
    const edits: ReturnType<typeof edit>[] = [];
    let at = 0;
    lines.forEach((n, i) => {
      if (i % 3 === 0) edits.push(edit(at, at + 2, i % 2 ? "" : "\t"));
      if (i % 5 === 0) edits.push(edit(at + n - 2, at + n - 2, ` // ${i}`), edit(at + n - 2, at + n - 2, "!"));
      if (i % 7 === 0) edits.push(edit(at + 2, at + 5, "logic"), edit(at + 5, at + 6, " "));
      at += n;
    });
    edits.reverse();
    let expected = text;
    const changes = editsToSourceChanges(text, edits);
    for (let i = changes.length - 1; i >= 0; i--) expected = expected.slice(0, changes[i]!.from) + changes[i]!.insert + expected.slice(changes[i]!.to);
    expect(applyEditsToText(text, edits)).toBe(expected);
    expect(editsToEditorChanges(new SourceOffsetMap(text), edits).sourceText).toBe(expected);
  });

  it("put two insertions at one offset in list order, as the editor and the engine do", async () => {
    const text = "module m;\r\nendmodule\r\n";
    const edits = [edit(11, 11, "  wire a;\r\n"), edit(11, 11, "  wire b;\r\n"), edit(0, 0, "// top\r\n")];
    const expected = "// top\r\nmodule m;\r\n  wire a;\r\n  wire b;\r\nendmodule\r\n";
    expect(applyEditsToText(text, edits)).toBe(expected);

    const state = editorFor(text);
    const after = state.update(engineEditsTransaction(state, edits)).state;
    expect([after.field(sourceField).text, after.doc.toString()]).toEqual([expected, normalizeLineEndings(expected)]);

    const client = await EngineClient.create(fetchEngine);
    client.request({ op: "project", sources: [{ document: "m.sv", language: "sv", text }] });
    client.request({ op: "edit", document: "m.sv", revision: 0, changes: editsToSourceChanges(text, edits) });
    expect(client.request<SourceReply>({ op: "source", document: "m.sv" }).text).toBe(expected);
  });
});

describe("the source field", () => {
  it.each([
    ["a CR LF file", "x\r\ny\r\n", "x\r\n\r\ny\r\n"],
    ["a file of lone CRs", "x\ry", "x\r\ry"],
    ["a file without line endings", "xy", "x\ny"],
  ])("gives a typed line break the ending of %s", (_, text, expected) => {
    const state = editorFor(text);
    const typed = state.update({ changes: { from: 1, insert: "\n" }, userEvent: "input" }).state;
    expect(typed.field(sourceField).text).toBe(expected);
  });

  it("never lets a typed line break fuse with a lone CR or LF beside it", () => {
    // After a lone CR the next ending is LF; before an LF the nearest is a lone CR.
    const afterReturn = editorFor("a\rb\nc").update({ changes: { from: 2, insert: "\n" } }).state;
    expect(afterReturn.field(sourceField).text).toBe("a\r\r\nb\nc");
    const beforeFeed = editorFor("a\rb\nc").update({ changes: { from: 3, insert: "x\n" } }).state;
    expect(beforeFeed.field(sourceField).text).toBe("a\rbx\n\nc");
    const replacing = editorFor("a\rb\nc").update({ changes: { from: 1, to: 3, insert: "\n" } }).state;
    expect(replacing.field(sourceField).text).toBe("a\r\n\nc");
  });

  it("undoes and redoes to the stored text byte for byte", () => {
    const text = "a\r\nb\rc\nd";
    let state = editorFor(text);
    state = state.update({ changes: { from: 1, to: 6, insert: "X\nY" } }).state;
    expect(state.field(sourceField).text).toBe("aX\r\nYd");
    state = run(state, undo);
    expect(state.field(sourceField).text).toBe(text);
    state = run(state, redo);
    expect(state.field(sourceField).text).toBe("aX\r\nYd");
  });

  it("refuses a source text that does not show as the editor's text", () => {
    const state = editorFor("ab");
    expect(() => state.update({ effects: setSourceText.of("abc") }).state).toThrow(
      "Editor history does not match the source; no change was applied.",
    );
    expect(state.update({ changes: { from: 2, insert: "\n" }, effects: setSourceText.of("ab\r\n") }).state.field(sourceField).text)
      .toBe("ab\r\n");
  });

  it("turns editor changes into source changes and checks them by replay", () => {
    const state = editorFor("a\r\nbc");
    const tr = state.update({ changes: [{ from: 0, insert: "z" }, { from: 2, to: 4, insert: "\n" }] });
    const before = state.field(sourceField);
    const after = tr.state.field(sourceField);
    expect(editorChangesToSourceChanges(before, after, tr.changes)).toEqual([
      { from: 0, to: 0, insert: "z" },
      { from: 3, to: 5, insert: "\r\n" },
    ]);
    // Another text, and one made from this source by other changes than the transaction's.
    for (const other of [new SourceOffsetMap("za\r\nb\nc"), before.edited([{ from: 0, to: 0, insert: "z" }])]) {
      expect(() => editorChangesToSourceChanges(before, other, tr.changes)).toThrow(
        "Source edits do not match the editor transaction; no change was applied.",
      );
    }
  });
});

describe("diffAsEdit", () => {
  it.each([
    ["abc", "axc", edit(1, 2, "x")],
    ["a😀b", "a😁b", edit(1, 5, "😁")],
    ["😀", "😀😀", edit(4, 4, "😀")],
    ["é", "", edit(0, 2, "")],
    ["same", "same", null],
  ])("turns %j into %j with one edit", (before, after, expected) => {
    const found = diffAsEdit(before, after);
    expect(found).toEqual(expected);
    if (found) expect(applyEditsToText(before, [found])).toBe(after);
  });
});

// A naive converter built from the construction's per-position tables.
function naive(text: string) {
  const sourceOffsets = [0];
  const byteBoundaries = [0];
  const displayBoundaries = [0];
  const sourceBoundaries = [0];
  let source = 0;
  let bytes = 0;
  for (const point of text) {
    const units = point.length;
    if (point === "\n" && text[source - 1] === "\r") {
      sourceOffsets[sourceOffsets.length - 1] = source + 1;
    } else {
      for (let k = 1; k <= units; k++) sourceOffsets.push(source + k);
    }
    source += units;
    bytes += new TextEncoder().encode(point).length;
    byteBoundaries.push(bytes);
    displayBoundaries.push(sourceOffsets.length - 1);
    sourceBoundaries.push(source);
  }
  return {
    toSource: (p: number) => sourceOffsets[p]!,
    toByte(p: number) {
      const s = sourceOffsets[p]!;
      let i = 0;
      while (i + 1 < sourceBoundaries.length && sourceBoundaries[i + 1]! <= s) i++;
      return byteBoundaries[i]!;
    },
    toEditor(byte: number) {
      const i = byteBoundaries.findIndex((b) => b >= byte);
      return i < 0 ? displayBoundaries[displayBoundaries.length - 1]! : displayBoundaries[i]!;
    },
    bytes,
  };
}

function random(seed: number) {
  let s = seed;
  return (n: number) => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return s % n;
  };
}

/** The first line ending at or after an offset, else the last one before it, else "\n". */
function naiveLineEnding(text: string, offset: number): string {
  const endingAt = (i: number) => (text[i] === "\r" ? (text[i + 1] === "\n" ? "\r\n" : "\r") : text[i - 1] === "\r" ? "\r\n" : "\n");
  for (let i = Math.max(0, offset); i < text.length; i++) if (text[i] === "\r" || text[i] === "\n") return endingAt(i);
  for (let i = Math.min(text.length, offset) - 1; i >= 0; i--) if (text[i] === "\r" || text[i] === "\n") return endingAt(i);
  return "\n";
}

const pieces = ["a", "b", "\r\n", "\r", "\n", "é", "€", "😀", " ", "x"];
const randomText = (pick: (n: number) => number, length: number) =>
  Array.from({ length }, () => pieces[pick(pieces.length)]).join("");

describe("against a naive converter", () => {
  it("agrees on every position and byte of random texts", () => {
    const pick = random(7);
    for (let round = 0; round < 300; round++) {
      const text = randomText(pick, pick(24));
      const map = new SourceOffsetMap(text);
      const reference = naive(text);
      expect(map.display).toBe(normalizeLineEndings(text));
      expect(map.byteLength).toBe(reference.bytes);
      for (let p = 0; p <= map.display.length; p++) {
        expect([map.toSource(p), map.toByte(p)]).toEqual([reference.toSource(p), reference.toByte(p)]);
      }
      for (let b = 0; b <= reference.bytes + 1; b++) expect(map.toEditor(b)).toBe(reference.toEditor(b));
      for (let o = -1; o <= text.length + 1; o++) expect(map.lineEnding(o)).toBe(naiveLineEnding(text, o));
    }
  });

  it("converts like a fresh map after a long run of edits, each made from the map before", () => {
    const pick = random(5);
    let state = editorFor(randomText(pick, 300));
    for (let round = 0; round < 400; round++) {
      const length = state.doc.length;
      const from = pick(length + 1);
      const to = Math.min(length, from + pick(3));
      const inPair = (p: number) => /[\udc00-\udfff]/.test(state.doc.sliceString(p, p + 1));
      if (inPair(from) || inPair(to)) continue;
      const tr = state.update({ changes: { from, to, insert: normalizeLineEndings(randomText(pick, pick(3))) } });
      state = tr.state;
      if (round % 4 !== 3) continue;
      const map = state.field(sourceField);
      const reference = naive(map.text);
      expect([map.byteLength, map.displayLength]).toEqual([reference.bytes, normalizeLineEndings(map.text).length]);
      for (let p = 0; p <= map.displayLength; p++) expect([map.toSource(p), map.toByte(p)]).toEqual([reference.toSource(p), reference.toByte(p)]);
      for (let b = 0; b <= reference.bytes + 1; b++) expect(map.toEditor(b)).toBe(reference.toEditor(b));
    }
  });

  it("round-trips editor changes into the source, and undo restores it exactly", () => {
    const pick = random(11);
    for (let round = 0; round < 600; round++) {
      const text = randomText(pick, 1 + pick(20));
      let state = editorFor(text);
      const length = state.doc.length;
      const from = pick(length + 1);
      const to = from + pick(length - from + 1);
      const insert = normalizeLineEndings(randomText(pick, pick(4)));
      // Positions that split a surrogate pair are not ones an editor offers.
      const inPair = (p: number) => /[\udc00-\udfff]/.test(state.doc.sliceString(p, p + 1));
      const second = to + pick(length - to + 1);
      if (inPair(from) || inPair(to) || inPair(second)) continue;
      const edits = [{ from, to, insert }];
      // Every other round, a second change later in the text, in the same transaction.
      if (round % 2 === 1 && second > to) edits.push({ from: second, to: second, insert: normalizeLineEndings(randomText(pick, 2)) });
      const tr = state.update({ changes: edits });
      const before = state.field(sourceField);
      const after = tr.state.field(sourceField);
      expect(after.display).toBe(tr.state.doc.toString());
      // The map made from the old one by the change converts as one made afresh.
      const fresh = new SourceOffsetMap(after.text);
      for (let p = 0; p <= fresh.display.length; p++) expect([after.toSource(p), after.toByte(p)]).toEqual([fresh.toSource(p), fresh.toByte(p)]);
      for (let b = 0; b <= fresh.byteLength; b++) expect(after.toEditor(b)).toBe(fresh.toEditor(b));
      const changes = editorChangesToSourceChanges(before, after, tr.changes);
      expect(changes.reduceRight((t, c) => t.slice(0, c.from) + c.insert + t.slice(c.to), text)).toBe(after.text);
      state = run(tr.state, undo);
      expect(state.field(sourceField).text).toBe(text);
    }
  });
});
