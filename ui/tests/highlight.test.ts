// @vitest-environment node
// The line lexer, the incremental document pass and the editor state that holds it.
import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import type { Language } from "../src/records/requests.ts";
import {
  highlightField, highlightLine, highlightText, languageFacet, type HighlightToken,
} from "../src/editor/highlight.ts";
import { systemVerilogKeywords, systemVerilogTypes, vhdlKeywords, vhdlTypes } from "../src/editor/words.ts";
import { generator } from "./support/random.ts";

/** A line's tokens as [text, kind] pairs. */
function lex(line: string, language: Language) {
  return highlightLine(line, "normal", language).tokens.map((t) => [line.slice(t.from, t.to), t.kind]);
}

const pieces = (text: string, tokens: HighlightToken[]) => tokens.map((t) => [text.slice(t.from, t.to), t.kind]);

describe("highlightLine", () => {
  it("holds the four word tables whole", () => {
    expect([systemVerilogKeywords.size, systemVerilogTypes.size, vhdlKeywords.size, vhdlTypes.size]).toEqual([215, 20, 115, 17]);
  });

  it.each<[Language, string, string[][]]>([
    ["sv", "8'hFF", [["8'hFF", "number"]]],
    ["sv", "'0", [["'0", "number"]]],
    ["sv", "1.5ns", [["1.5ns", "number"]]],
    ["sv", "4 'sb10_x?", [["4 'sb10_x?", "number"]]],
    ["sv", "#1step", [["#", "operator"], ["1step", "number"]]],
    ["vhdl", "16#FF#", [["16#FF#", "number"]]],
    ["vhdl", "2.5e-3", [["2.5e-3", "number"]]],
    ["vhdl", "clk'event", [["clk", "identifier"], ["'", "operator"], ["event", "identifier"]]],
    ["vhdl", "x <= '1';", [["x", "identifier"], ["<", "operator"], ["=", "operator"], ["'1'", "string"], [";", "operator"]]],
    ["vhdl", "signal s : STD_LOGIC;", [["signal", "keyword"], ["s", "identifier"], [":", "operator"], ["STD_LOGIC", "type"], [";", "operator"]]],
    ["sv", "Logic logic", [["Logic", "identifier"], ["logic", "type"]]],
    ["sv", "`ifdef SIM // off", [["`ifdef", "directive"], ["SIM", "identifier"], ["// off", "comment"]]],
    ["sv", "\\bus[0] = 1", [["\\bus[0]", "identifier"], ["=", "operator"], ["1", "number"]]],
    ["vhdl", "\\a\\\\b\\ -- c", [["\\a\\\\b\\", "identifier"], ["-- c", "comment"]]],
    ["sv", '"a\\"b" x', [['"a\\"b"', "string"], ["x", "identifier"]]],
    ["vhdl", '"a""b" x', [['"a""b"', "string"], ["x", "identifier"]]],
    ["sv", "a /* b */ c", [["a", "identifier"], ["/* b */", "comment"], ["c", "identifier"]]],
    ["vhdl", "a / b", [["a", "identifier"], ["/", "operator"], ["b", "identifier"]]],
    ["vhdl", "a /* b -- c */ d", [["a", "identifier"], ["/* b -- c */", "comment"], ["d", "identifier"]]],
    ["vhdl", "a -- b /* c", [["a", "identifier"], ["-- b /* c", "comment"]]],
  ])("lexes %s %j", (language, line, expected) => {
    expect(lex(line, language)).toEqual(expected);
  });

  it.each<[Language, string, "normal" | "comment" | "string", "normal" | "comment" | "string"]>([
    ["sv", "x /* open", "normal", "comment"],
    ["sv", "still */ y", "comment", "normal"],
    ["sv", '"open \\', "normal", "string"],
    ["vhdl", "/* open", "normal", "comment"],
    ["vhdl", "still */ y", "comment", "normal"],
  ])("carries the state of %s %j", (language, line, before, after) => {
    expect(highlightLine(line, before, language).after).toBe(after);
  });
});

describe("highlightText", () => {
  it("makes one token of a block comment over three lines with an empty line inside", () => {
    const text = "a /* one\n\n three */ b";
    const result = highlightText(text, "sv");
    expect(pieces(text, result.tokens)).toEqual([["a", "identifier"], ["/* one\n\n three */", "comment"], ["b", "identifier"]]);
  });

  it("makes one token of a string left open over lines", () => {
    const text = 'x = "open\nmore\n" ; y';
    expect(pieces(text, highlightText(text, "sv").tokens).slice(2)).toEqual([['"open\nmore\n"', "string"], [";", "operator"], ["y", "identifier"]]);
  });

  const long = Array.from({ length: 400 }, (_, i) => `  assign w${i} = a${i} & b${i}; // bit ${i}`).join("\n");

  it("lexes only the edited line of a long file", () => {
    const first = highlightText(long, "sv");
    const edited = long.replace("assign w200 =", "assign w200x =");
    const second = highlightText(edited, "sv", first);
    expect([second.scannedLines, second.reusedLines]).toEqual([1, 399]);
    expect(second.tokens).toEqual(highlightText(edited, "sv").tokens);
  });

  it("lexes again until the state settles after a comment is opened, and again when it closes", () => {
    const first = highlightText(long, "sv");
    const opened = long.replace("// bit 100", "/* bit 100").replace("// bit 110", "*/ // bit 110");
    const second = highlightText(opened, "sv", first);
    // Lines 100 to 110 change state; line 110's text changed too, and 111 on are reused.
    expect([second.scannedLines, second.reusedLines]).toEqual([11, 389]);
    expect(second.tokens).toEqual(highlightText(opened, "sv").tokens);
    const back = highlightText(long, "sv", second);
    expect(back.tokens).toEqual(first.tokens);
    expect(back.scannedLines).toBe(11);
  });

  it("lists the comment tokens alone as the whole list has them", () => {
    const text = "a /* x\n\ny */ b // c\n// d\n/* e\n*/ f; // g";
    const result = highlightText(text, "sv");
    expect(result.commentTokens).toEqual(result.tokens.filter((t) => t.kind === "comment"));
    expect(result.commentTokens.map((t) => text.slice(t.from, t.to))).toEqual(["/* x\n\ny */", "// c", "// d", "/* e\n*/", "// g"]);
  });

  it("lexes everything again when the language changes", () => {
    const first = highlightText("a -- b", "sv");
    const second = highlightText("a -- b", "vhdl", first);
    expect([second.scannedLines, second.reusedLines]).toEqual([1, 0]);
    expect(second.tokens.map((t) => t.kind)).toEqual(["identifier", "comment"]);
  });
});

describe("the highlight field", () => {
  it("follows the last language given, SystemVerilog by default", () => {
    expect(EditorState.create({ doc: "x", extensions: highlightField }).field(highlightField).language).toBe("sv");
    const state = EditorState.create({
      doc: "signal s : std_logic; -- note",
      extensions: [languageFacet.of("sv"), languageFacet.of("vhdl"), highlightField],
    });
    expect(state.field(highlightField).tokens.map((t) => t.kind)).toEqual(["keyword", "identifier", "operator", "type", "operator", "comment"]);
  });

  it("through a change of many ranges, highlights as from scratch and keeps the lines between the ranges", () => {
    const random = generator(0x41c3);
    const shapes = ["  logic [7:0] q;", "  always_ff @(posedge clk) q <= d;", "  /* open", "  still */ x = 1;", "  s = \"a\";", "// note", ""];
    for (let round = 0; round < 6; round++) {
      const doc = Array.from({ length: 600 }, () => random.pick(shapes)).join("\n");
      const state = EditorState.create({ doc, extensions: highlightField });
      const before = state.field(highlightField);
      // Comments at line ends, as the tidy adds them, and now and then a comment opened or closed.
      const changes = [];
      for (let line = 1 + random.int(0, 5); line <= state.doc.lines; line += random.int(3, 40)) {
        const { to } = state.doc.line(line);
        changes.push({ from: to, insert: random.pick([" //&id=a.b", " //&id=c", " /* x", " */"]) });
      }
      const next = state.update({ changes }).state;
      const carried = next.field(highlightField);
      const scratch = highlightText(next.doc.toString(), "sv");
      expect(carried.lines.map((l) => [l.text, l.before, l.after, l.tokens])).toEqual(scratch.lines.map((l) => [l.text, l.before, l.after, l.tokens]));
      // A line no range touched, entered in the same state, is the line lexed before.
      const untouched = carried.lines.filter((line, i) => i > 0 && before.lines.includes(line));
      expect(untouched.length).toBeGreaterThan(300);
    }
  });

  it("rescans on an edit and keeps the result while the text stays", () => {
    const state = EditorState.create({ doc: "a\nb\nc", extensions: highlightField });
    const moved = state.update({ selection: { anchor: 1 } }).state;
    expect(moved.field(highlightField)).toBe(state.field(highlightField));
    const edited = state.update({ changes: { from: 2, to: 3, insert: "logic" } }).state.field(highlightField);
    expect([edited.scannedLines, edited.reusedLines, edited.tokens[1]?.kind]).toEqual([1, 2, "type"]);
  });
});
