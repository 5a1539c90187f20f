// The source editor's hot path in node: every keystroke builds a new offset map, highlights and
// rescans markers. Figures are printed with the machine and its load, each against a baseline
// measured in the same run; nothing is judged.
import { execSync } from "node:child_process";
import { EditorState } from "@codemirror/state";
import { it } from "vitest";
import { highlightField, languageFacet } from "../src/editor/highlight.ts";
import { markerField, metadataMarkers } from "../src/editor/markers.ts";
import { normalizeLineEndings } from "../src/editor/offset-map.ts";
import { sourceField, sourceText } from "../src/editor/source-field.ts";
import { editorExtensions, freshState, proposedEdit, type EditorHooks } from "../src/editor/editor-setup.ts";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { chainModule, coreDesign } from "./designs.ts";
import { hotPathLines, measureHotPath, metadataDesign, time } from "./editor-hot-path.ts";

const ms = (value: number) => `${value.toFixed(2)} ms`;

it("measures the offset map, highlighting and a keystroke on a 1 MB file", () => {
  const cpu = execSync("lscpu | grep 'Model name' || true").toString().trim();
  const load = execSync("uptime").toString().trim();
  console.log([`== source editor (node ${process.version}); ${cpu}; ${load}`, ...hotPathLines(measureHotPath())].join("\n"));
});

const requests = resolve(process.env.HDL_BENCH_REQUESTS ?? resolve(import.meta.dirname, "../../build-bench/bench/requests.txt"));
const hooks: EditorHooks = { save: () => false, userNavigation: () => {}, scroll: () => {} };
const settings = { fontSize: 13, tabSize: 4, wrap: false };

/** One keystroke through the source editor's whole configuration and the veto's conversion. */
function dispatchCost(text: string, at: number): { dispatch: number; fields: number } {
  let state = freshState(text, editorExtensions(text, "sv", settings, hooks));
  const position = state.field(sourceField).sourceToEditor(at);
  let flip = false;
  const spec = () => {
    const changes = flip ? { from: position, to: position + 1 } : { from: position, insert: " " };
    flip = !flip;
    return { changes, selection: { anchor: position + (flip ? 1 : 0) }, userEvent: "input.type" };
  };
  const { median: dispatch } = time(() => {
    const tr = state.update(spec());
    if (!proposedEdit([tr])) throw new Error("unreachable");
    state = tr.state;
  }, 41);
  // The baseline in the same run: the text fields alone, without the veto's conversion.
  let bare = EditorState.create({
    doc: normalizeLineEndings(text),
    extensions: [sourceText(text), languageFacet.of("sv"), highlightField, metadataMarkers()],
  });
  const { median: fields } = time(() => {
    const tr = bare.update(spec());
    tr.state.field(markerField);
    bare = tr.state;
  }, 41);
  return { dispatch, fields };
}

it("measures a keystroke's dispatch through the whole source editor configuration", () => {
  const cpu = execSync("lscpu | grep 'Model name' || true").toString().trim();
  const load = execSync("uptime").toString().trim();
  const lines: string[] = [`== source editor dispatch (node ${process.version}); ${cpu}; ${load}`];
  const core = existsSync(requests) ? coreDesign(requests) : undefined;
  const one = core ?? (() => {
    const text = chainModule("core", 880);
    return { text, editAt: text.indexOf("else r440 <=") + 4 };
  })();
  const large = metadataDesign(500);
  const cases = [
    { name: core ? "100 KB one-unit core" : "100 KB chain module (no native requests file)", ...one },
    { name: "1 MB file with CR LF endings and 500 metadata comments", text: large, editAt: large.indexOf("\r\n", large.length >> 1) },
  ];
  for (const { name, text, editAt } of cases) {
    const { dispatch, fields } = dispatchCost(text, editAt);
    lines.push(`${name} (${(text.length / 1e3).toFixed(0)} K units): keystroke dispatch with history, search, ` +
      `markers and the veto's changes ${ms(dispatch)} (target at most 8 ms, half a frame); the text fields alone ` +
      `${ms(fields)}: ratio ${(dispatch / fields).toFixed(2)}`);
  }
  console.log(lines.join("\n"));
});
