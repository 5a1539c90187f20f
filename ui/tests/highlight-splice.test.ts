// @vitest-environment node
// Highlighting a text spliced into the previous result gives what highlighting it afresh gives:
// the same tokens, line states and line starts, over edits that open and close comments.
import { expect, it } from "vitest";
import { highlightSplice, highlightText } from "../src/editor/highlight.ts";
import { generator } from "./support/random.ts";

it.each(["sv", "vhdl"] as const)("splices %s edits as a fresh highlighting would", (language) => {
  const g = generator(language === "sv" ? 11 : 12);
  const pieces = ["/*", "*/", '"', "\n", "\n\n", "-- c", "// c", "'0'", "x", "begin", " "];
  let text = "module m;\n  /* a */ assign q = \"s\";\nendmodule\n";
  let previous = highlightText(text, language);
  for (let step = 0; step < 400; step++) {
    const from = g.int(0, text.length);
    const cut = g.chance(0.4) ? g.int(0, Math.min(5, text.length - from)) : 0;
    const insert = g.chance(0.8) ? g.pick(pieces) : "";
    const next = text.slice(0, from) + insert + text.slice(from + cut);
    const spliced = highlightSplice(previous, next, from, from + cut, from + insert.length);
    const fresh = highlightText(next, language);
    expect(spliced.tokens, `step ${step}`).toEqual(fresh.tokens);
    expect(spliced.lines.map((l) => l.before + l.after), `step ${step}`).toEqual(fresh.lines.map((l) => l.before + l.after));
    expect([...spliced.lineStarts], `step ${step}`).toEqual([...fresh.lineStarts]);
    expect(spliced.commentTexts, `step ${step}`).toEqual(fresh.commentTexts);
    previous = spliced;
    text = next;
  }
});
