// The token marks an editor shows, carried through keystrokes.
import { EditorView } from "@codemirror/view";
import { afterEach, expect, it } from "vitest";
import type { Language } from "../src/records/requests.ts";
import { hdlHighlighting, highlightMarks, tokenDecorations } from "../src/editor/highlight.ts";

let view: EditorView | undefined;
afterEach(() => view?.destroy());

const listed = (set: ReturnType<typeof tokenDecorations>) => {
  const out: string[] = [];
  set.between(0, 1e9, (from, to, value) => void out.push(`${from}-${to} ${String(value.spec.class)}`));
  return out;
};

const sv = `module m (input logic clk, output logic [7:0] q); // a counter
  /* a block comment
     over lines */ logic [7:0] n = 8'hff;
  always_ff @(posedge clk) q <= q + 1; // "quoted"
  initial $display("x = %d", n);
endmodule
`;
const vhdl = `entity e is port (clk : in bit); end e; -- note
architecture rtl of e is
  signal s : std_logic := '0';
begin
  s <= not s when rising_edge(clk); -- "toggle"
end rtl;
`;

it.each<[Language, string]>([["sv", sv], ["vhdl", vhdl]])(
  "in %s are those a fresh build makes after every keystroke of a run",
  (language, text) => {
    view = new EditorView({ doc: text.repeat(4), extensions: hdlHighlighting(language), parent: document.body });
    const v = view;
    expect(v.visibleRanges.at(-1)?.to).toBe(v.state.doc.length);
    // Pieces that open and close comments and strings, words, and text replaced by the same text.
    const pieces = ["x", " ", "/*", "*/", "//", "--", '"', "'", "logic", "1", "\n", ""];
    let seed = 5;
    const pick = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    for (let round = 0; round < 300; round++) {
      const length = v.state.doc.length;
      const from = pick(length + 1);
      const to = pick(3) === 0 ? Math.min(length, from + 1 + pick(6)) : from;
      const insert = pick(8) === 0 ? v.state.sliceDoc(from, to) : pieces[pick(pieces.length)]!;
      if (to === from && insert === "") continue;
      v.dispatch({ changes: { from, to, insert }, userEvent: "input.type" });
      expect(listed(v.plugin(highlightMarks)!.decorations), `round ${round}`).toEqual(listed(tokenDecorations(v.state, v.visibleRanges)));
    }
  },
);
