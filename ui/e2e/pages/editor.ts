// A test page, never shipped: two editors with the source, highlight and marker fields.
import { history } from "@codemirror/commands";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { hdlHighlighting } from "../../src/editor/highlight.ts";
import { metadataMarkers } from "../../src/editor/markers.ts";
import { normalizeLineEndings } from "../../src/editor/offset-map.ts";
import { sourceText } from "../../src/editor/source-field.ts";
import "../../src/editor/source-editor.css";
import type { Language } from "../../src/records/requests.ts";

const blink = [
  "// Blinks an LED at 1 Hz from a 50 MHz clock",
  "module blink (input logic clk, output logic led);",
  "  logic [25:0] count; //&id=s_count",
  '/* @vorlen.begin {"version":1,"id":"b_count","target":"block","name":"Counter","views":{}} */',
  "  always_ff @(posedge clk) count <= count + 26'd1;",
  "/* @vorlen.end b_count */",
  '  assign led = count[25]; // "on" half the time',
  "endmodule",
  "",
].join("\r\n");

const toggle = [
  "library ieee;",
  "use ieee.std_logic_1164.all;",
  "entity toggle is",
  "  port (clk : in std_logic; q : out std_logic);",
  "end entity;",
  "architecture rtl of toggle is",
  "  signal s : std_logic := '0';",
  "begin",
  "  s <= not s when rising_edge(clk); q <= s; -- 16#FF# cycles",
  "end architecture;",
  "",
].join("\n");

function mount(parent: string, text: string, language: Language) {
  return new EditorView({
    parent: document.getElementById(parent)!,
    state: EditorState.create({
      doc: normalizeLineEndings(text),
      extensions: [sourceText(text), history(), hdlHighlighting(language), metadataMarkers()],
    }),
  });
}

const views = { sv: mount("sv", blink, "sv"), vhdl: mount("vhdl", toggle, "vhdl") };
Object.assign(window, { editorViews: views });
