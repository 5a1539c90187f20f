// Metadata comments found among the highlighter's tokens, folded into buttons, and kept through edits.
import { EditorSelection, EditorState, type ChangeSet, type ChangeSpec, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { EngineClient } from "../src/engine/client.ts";
import type { Language } from "../src/records/requests.ts";
import type { Snapshot } from "../src/records/snapshot.ts";
import { highlightField, highlightText, languageFacet } from "../src/editor/highlight.ts";
import {
  automaticMetadata, commentBody, expandMarkersAt, insertLineBreakPastMarkers, markerDecorationField, markerDecorations,
  MarkerButton, markerField, metadataMarkers, mapMarkers, parseMarkerPayload, scanMarkers, setEngineMarkers, setMarkerExpanded, toggleMarker, type Marker,
} from "../src/editor/markers.ts";
import { normalizeLineEndings, SourceOffsetMap } from "../src/editor/offset-map.ts";
import { sourceField, sourceText } from "../src/editor/source-field.ts";
import { fetchEngine } from "./support/engines.ts";

const blink = `// Blinks an LED — 1 Hz at 50 MHz
module blink (input logic clk, output logic led);
  logic [25:0] count; //&id=s_count
/* @vorlen.begin {"version":1,"id":"b_count","target":"block","name":"Counter","views":{}} */
  always_ff @(posedge clk) count <= count + 1;
/* @vorlen.end b_count */
  assign led = count[25];
endmodule
/* @vorlen.data
s_count = signal(10,20)
*/
// @zuzuzoviz.sim {"clock":"clk","cycles":100}
`;

const machine = `entity m is port (clk, go : in bit; busy : out bit); end m;
architecture rtl of m is
  type st is (Idle, --&id=s_idle
    Run); --&id=s_run
  signal state : st;
begin
-- @vorlen.begin r_comb region
  process (clk) begin
    if rising_edge(clk) then
      case state is
        when Idle => if go = '1' then state <= Run; end if; --&id=t_go
        when Run => state <= Idle;
      end case;
    end if;
  end process;
-- @vorlen.end r_comb
  busy <= '1' when state = Run else '0';
end rtl;
-- @vorlen.data
-- m_fsm = machine(40,50)
-- s_idle = state(10,20)
-- @vorlen.enddata
`;

function stateFor(text: string, language: Language, more: Extension = []) {
  return EditorState.create({
    doc: normalizeLineEndings(text),
    extensions: [sourceText(text), languageFacet.of(language), highlightField, metadataMarkers(), more],
  });
}

const markersOf = (text: string, language: Language, known: Marker[] = []) =>
  scanMarkers(highlightText(text, language), known);
const raw = (text: string, m: Marker) => text.slice(m.rawFrom, m.rawTo);

describe("scanMarkers", () => {
  it("finds references, blocks and simulation comments with ids, kinds and labels", () => {
    const found = markersOf(blink, "sv").map(({ id, label, kind, begin }) => ({ id, label, kind, begin }));
    expect(found).toEqual([
      { id: "s_count", label: "s_count", kind: undefined, begin: true },
      { id: "b_count", label: "Counter", kind: "block", begin: true },
      // An end marker's kind and label come from the engine's list, once known.
      { id: "b_count", label: "Diagram layout", kind: undefined, begin: false },
      { id: `data:comment-${blink.indexOf("/* @vorlen.data")}`, label: "Layout data", kind: undefined, begin: true },
      { id: `simulation:${blink.indexOf("// @zuzuzoviz.sim")}`, label: "Simulation inputs", kind: "simulation", begin: true },
    ]);
  });

  it("hides a comment with its line break, an end marker with the one before it, a reference alone", () => {
    const [reference, begin, end] = markersOf(blink, "sv");
    expect(blink.slice(reference!.from, reference!.to)).toBe("//&id=s_count");
    expect(blink.slice(begin!.from, begin!.to)).toMatch(/^\/\* @vorlen\.begin .* \*\/\n$/);
    expect(blink.slice(end!.from, end!.to)).toBe("\n/* @vorlen.end b_count */");
  });

  it("folds a VHDL key = value record ending in @vorlen.enddata into one marker", () => {
    const data = markersOf(machine, "vhdl").filter((m) => m.id.startsWith("data:"));
    expect(data.map((m) => m.label)).toEqual(["Layout data"]);
    expect(raw(machine, data[0]!)).toBe("-- @vorlen.data\n-- m_fsm = machine(40,50)\n-- s_idle = state(10,20)\n-- @vorlen.enddata");
    // In VHDL the end marker takes its following line break too.
    const end = markersOf(machine, "vhdl").find((m) => !m.begin)!;
    expect(machine.slice(end.from, end.to)).toBe("\n-- @vorlen.end r_comb\n");
  });

  it("reads a VHDL JSON record over the comment lines it needs, and no further", () => {
    const text = 'end rtl;\n-- @vorlen.data {"id":"r1",\n--   "views":{"x":1}}\n-- not part of it\n';
    const [marker] = markersOf(text, "vhdl");
    expect([marker!.id, raw(text, marker!)]).toEqual(["data:r1", '-- @vorlen.data {"id":"r1",\n--   "views":{"x":1}}']);
  });

  it("reads id, name and target by pattern when the JSON does not parse", () => {
    const text = '/* @vorlen.begin {"id":"u_fifo", "name":"Input FIFO", "target":"instance", "views":{"x":} */\n';
    expect(markersOf(text, "sv")).toMatchObject([{ id: "u_fifo", label: "Input FIFO", kind: "instance" }]);
    expect(parseMarkerPayload('{"id":"a", "name":"two\nlines", "target":"x",')).toEqual({ id: "a", target: "x" });
    expect(parseMarkerPayload("u1 block extra")).toEqual({ id: "u1", target: "block" });
  });

  it.each([
    ["/* @vorlen.begin u1 transition */", { id: "u1", kind: "transition", label: "Transition" }],
    ["// @vorlen.begin", { id: "comment-0", label: "Diagram layout" }],
    ['// @zuzuzoviz.rtl {"module":"top","profile":"fast"}', { id: "rtl-simulation:comment-0", label: "top · fast", kind: "simulation" }],
    ['// @zuzuzoviz.rtl {"profile":"fast"}', { label: "fast" }],
    ["//&id=a.b,c-d", { id: "a.b,c-d", label: "a.b,c-d" }],
  ])("gives %j its identity, kind and label", (comment, expected) => {
    expect(markersOf(`${comment}\n`, "sv")).toMatchObject([expected]);
  });

  it.each(["// @vorlen.beginning", "// &id=", "// see @vorlen.begin", '"/* @vorlen.begin u1 block */"', "/* @vorlen.begin u1 block"])(
    "skips %j",
    (text) => {
      expect(markersOf(text, "sv")).toEqual([]);
    },
  );

  it("takes identity, kind and label from known markers, and keeps those whose comment is still metadata", () => {
    const text = "// @vorlen.end\nassign a = b; // @vorlen.begin\n";
    const known: Marker[] = [
      { id: "r9", label: "Adder", kind: "region", from: 0, to: 14, rawFrom: 0, rawTo: 14, begin: false },
      { id: "data:r9", label: "x", from: 29, to: 46, rawFrom: 29, rawTo: 45, begin: true },
      { id: "gone", label: "Gone", from: 15, to: 20, rawFrom: 15, rawTo: 20, begin: true },
    ];
    const found = markersOf(text, "sv", known);
    expect(found.map(({ id, label, kind }) => ({ id, label, kind }))).toEqual([
      { id: "r9", label: "Adder", kind: "region" },
      { id: "r9", label: "Adder", kind: "region" },
    ]);
    // The engine's marker for a reference the local scan does not read is kept while it stays one.
    const line = "assign sum = a + b; // &id=u_add (adder)\n";
    const engineOnly: Marker = { id: "u_add", label: "Adder", from: 20, to: 40, rawFrom: 20, rawTo: 40, begin: true };
    expect(markersOf(line, "sv", [engineOnly])).toEqual([engineOnly]);
    expect(markersOf(line.replace("&id=", "id "), "sv", [engineOnly])).toEqual([]);
  });

  it("strips comment openers and closers", () => {
    expect(["/* a */", "// b ", "-- c", "/*d"].map(commentBody)).toEqual(["a", "b", "c", "d"]);
  });
});

describe("the marker field", () => {
  it("drops a /* marker whose */ was deleted", () => {
    const text = "module m;\n/* @vorlen.begin u1 block */\n  wire w;\n/* @vorlen.end u1 */\nendmodule\n";
    const state = stateFor(text, "sv");
    expect(state.field(markerField).markers.map((m) => m.begin)).toEqual([true, false]);
    const close = text.lastIndexOf("*/");
    const after = state.update({ changes: { from: close, to: close + 2 }, userEvent: "delete" }).state;
    expect(after.field(markerField).markers.map((m) => m.begin)).toEqual([true]);
  });

  it("keeps a comment being typed open while the cursor is in it, and folds an automatic one at once", () => {
    const state = stateFor("module m;\nendmodule\n", "sv");
    const comment = '/* @vorlen.begin {"id":"b1","target":"block"} */';
    const typed = state.update({
      changes: { from: 10, insert: comment },
      selection: { anchor: 10 + comment.length - 3 },
      userEvent: "input.type",
    }).state;
    expect([...typed.field(markerField).expanded]).toEqual(["b1"]);
    // Moving on leaves it as it is; the user folds it.
    const folded = typed.update({ effects: toggleMarker.of("b1") }).state;
    expect(folded.field(markerField).expanded.size).toBe(0);

    const automatic = state.update({
      changes: { from: 10, insert: `${comment}\n` },
      selection: { anchor: 20 },
      annotations: automaticMetadata.of(true),
      userEvent: "input",
    }).state;
    expect(automatic.field(markerField).markers.map((m) => m.id)).toEqual(["b1"]);
    expect(automatic.field(markerField).expanded.size).toBe(0);
  });

  it("keeps a marker unfolded through edits elsewhere, and changes the set on request", () => {
    let state = stateFor(blink, "sv");
    state = state.update({ effects: setMarkerExpanded.of({ id: "b_count", expanded: true }) }).state;
    state = state.update({ changes: { from: 0, insert: "// top\n" }, userEvent: "input" }).state;
    expect([...state.field(markerField).expanded]).toEqual(["b_count"]);
    state = state.update({ effects: setMarkerExpanded.of({ id: "b_count", expanded: false }) }).state;
    const inside = state.field(markerField).markers.find((m) => m.id === "s_count")!;
    state = state.update({ effects: expandMarkersAt.of(inside.rawFrom + 2) }).state;
    expect([...state.field(markerField).expanded]).toEqual(["s_count"]);
    state = state.update({ effects: expandMarkersAt.of(inside.rawFrom) }).state;
    expect([...state.field(markerField).expanded]).toEqual(["s_count"]);
  });

  it("opens the markers a search selects", () => {
    const state = stateFor(blink, "sv");
    const at = blink.indexOf("b_count");
    const found = state.update({ selection: EditorSelection.single(at, at + 7), userEvent: "select.search" }).state;
    expect([...found.field(markerField).expanded]).toEqual(["b_count"]);
  });

  it("keeps ids and labels of a real stage-4 snapshot's markers, converted by the offset map", async () => {
    const text = blink.replace(/\n/g, "\r\n");
    const client = await EngineClient.create(fetchEngine);
    client.request({ op: "project", sources: [{ document: "blink.sv", language: "sv", text }] });
    let snapshot: Snapshot | undefined;
    for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document: "blink.sv", revision: 0 });
    const engine = snapshot!.presentation_markers;
    expect(engine.length).toBeGreaterThan(2);
    const map = new SourceOffsetMap(text);
    const converted: Marker[] = engine.map((m) => ({
      id: m.id, label: m.label, kind: m.kind, begin: m.begin,
      rawFrom: map.toEditor(m.span.start), rawTo: map.toEditor(m.span.end),
      from: map.toEditor(m.display_span.start), to: map.toEditor(m.display_span.end),
    }));
    let state = stateFor(text, "sv");
    state = state.update({ effects: setEngineMarkers.of(converted) }).state;
    const held = state.field(markerField).markers;
    for (const marker of converted) {
      expect(held.find((m) => m.rawFrom === marker.rawFrom && m.begin === marker.begin)).toMatchObject({
        id: marker.id, label: marker.label, kind: marker.kind, from: marker.from, to: marker.to,
      });
    }
    expect(held.find((m) => m.id === "s_count")?.label).toBe("count");
  });
});

describe("marker buttons and keys in an editor", () => {
  let view: EditorView | undefined;
  afterEach(() => view?.destroy());

  const mount = (text: string, language: Language) => {
    view = new EditorView({ state: stateFor(text, language), parent: document.body });
    return view;
  };
  const buttons = (v: EditorView) => [...v.dom.querySelectorAll<HTMLButtonElement>("button.source-layout-marker")];

  it("shows a button for every marker but end markers, with its texts", () => {
    const v = mount(blink, "sv");
    expect(
      buttons(v).map((b) => [b.className, b.dataset.layoutId, b.textContent, b.getAttribute("aria-label"), b.title]),
    ).toEqual([
      ["source-layout-marker", "s_count", "◇", "Show diagram layout metadata for s_count", "Diagram layout for s_count"],
      ["source-layout-marker source-block-marker", "b_count", "▣ Counter", "Show diagram layout metadata for Counter", "Diagram layout for Counter"],
      ["source-layout-marker", expect.stringMatching(/^data:/), "◇", "Show diagram layout metadata for Layout data", "Diagram layout for Layout data"],
      ["source-layout-marker", expect.stringMatching(/^simulation:/), "◇", "Show simulation inputs", "simulation inputs"],
    ]);
    expect(v.contentDOM.textContent).not.toContain("@vorlen");
  });

  it("toggles on click and keeps focus on the new button", () => {
    const v = mount(blink, "sv");
    buttons(v)[1]!.click();
    const block = buttons(v)[1]!;
    expect([block.textContent, block.getAttribute("aria-label"), document.activeElement === block]).toEqual([
      "▾ Counter", "Hide diagram layout metadata for Counter", true,
    ]);
    expect(v.contentDOM.textContent).toContain("@vorlen.begin");
  });

  it("announces region tools from a region marker's context menu and keys", () => {
    const v = mount(machine, "vhdl");
    const region = buttons(v).find((b) => b.dataset.layoutId === "r_comb")!;
    expect(region.getAttribute("aria-haspopup")).toBe("dialog");
    const heard: unknown[] = [];
    document.body.addEventListener("vorlen-region-tools", (event) => heard.push((event as CustomEvent).detail));
    region.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 12, clientY: 34 }));
    region.dispatchEvent(new KeyboardEvent("keydown", { key: "F10", shiftKey: true, bubbles: true }));
    region.dispatchEvent(new KeyboardEvent("keydown", { key: "F10", bubbles: true }));
    expect(heard).toEqual([{ id: "r_comb", x: 12, y: 34 }, { id: "r_comb", x: 0, y: 0 }]);
  });

  it("moves Enter past a folded marker before breaking the line", () => {
    const v = mount(blink, "sv");
    const line = v.state.doc.line(3);
    v.dispatch({ selection: { anchor: line.from + "  logic [25:0] count;".length } });
    expect(insertLineBreakPastMarkers(v)).toBe(true);
    expect(v.state.doc.line(3).text).toBe("  logic [25:0] count; //&id=s_count");
    expect(v.state.doc.line(4).text).toBe("  ");
    expect(v.state.selection.main.head).toBe(v.state.doc.line(4).to);
    expect(v.state.field(sourceField).display).toBe(v.state.doc.toString());
    // With nothing folded beside it, Enter is the editor's own.
    v.dispatch({ selection: { anchor: v.state.doc.line(2).from } });
    expect(insertLineBreakPastMarkers(v)).toBe(false);
  });
});

describe("comment tokens and markers after edits", () => {
  // Pieces that open, close and break comments and metadata, typed and deleted at random places.
  const pieces = [
    "/*", "*/", "//", "--", "\n", " ", "x", "@vorlen.begin u1 block", "@vorlen.end u1", "&id=s_a", '"',
    "-- @vorlen.data", "-- a = 1", "-- @vorlen.enddata", '-- @vorlen.data {"id": "d1",', '-- "x": 2}', "}",
  ];
  it.each<[Language, string]>([["sv", blink], ["vhdl", machine]])(
    "in %s carry over the previous result exactly as a full scan finds them",
    (language, text) => {
      let seed = 11;
      const pick = (n: number) => {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        return seed % n;
      };
      let state = stateFor(text.repeat(3), language);
      state.field(highlightField).commentTexts;
      for (let round = 0; round < 300; round++) {
        const length = state.doc.length;
        const from = pick(length + 1);
        const to = pick(3) === 0 ? Math.min(length, from + pick(30)) : from;
        const insert = to > from && pick(2) === 0 ? "" : pieces[pick(pieces.length)]!;
        const tr = state.update({ changes: { from, to, insert }, userEvent: "input.type" });
        const known = mapMarkers(state.field(markerField).markers, tr.changes);
        state = tr.state;
        const carried = state.field(highlightField);
        const full = highlightText(state.doc.toString(), language);
        expect(carried.commentTokens).toEqual(full.commentTokens);
        expect(carried.commentTexts).toEqual(full.commentTexts);
        // The field looked again only near the change; a full scan from the same known markers finds the same.
        expect(state.field(markerField).markers).toEqual(scanMarkers(full, known));
        expect(scanMarkers(carried, state.field(markerField).markers)).toEqual(
          scanMarkers(full, state.field(markerField).markers),
        );
      }
    },
  );
});

describe("folded ranges and buttons through keystrokes", () => {
  // The set as the view reads it: each range with what it is.
  const listed = (set: ReturnType<typeof markerDecorations>) => {
    const out: string[] = [];
    set.between(0, 1e9, (from, to, value) => {
      const widget = value.spec.widget as MarkerButton | undefined;
      out.push(widget ? `${from} button ${widget.marker.id} ${widget.marker.label} ${widget.expanded}` : `${from}-${to} hidden`);
    });
    return out;
  };
  // Keystrokes at each place: typed characters, a deleted one either side, a line break, a word deleted.
  const keystrokes = (at: number, length: number) =>
    [
      { from: at, insert: "x" }, { from: at, insert: "  " }, { from: Math.max(0, at - 1), to: at },
      { from: at, to: Math.min(length, at + 1) }, { from: at, insert: "\n" }, { from: at, to: Math.min(length, at + 4) },
    ].filter((c) => c.to === undefined || c.to > c.from);

  it.each<[Language, string, string[]]>([
    ["sv", blink, ["b_count"]],
    ["vhdl", machine, ["s_run"]],
    ["sv", "module m;\n/* @vorlen.begin u1 block */\n/* @vorlen.begin u2 block */ wire w; //&id=s_w\n/* @vorlen.end u2 */\n/* @vorlen.end u1 */", []],
  ])("in %s match a fresh build after a keystroke at every place", (language, text, expanded) => {
    let start = stateFor(text, language);
    for (const id of expanded) start = start.update({ effects: setMarkerExpanded.of({ id, expanded: true }) }).state;
    const length = start.doc.length;
    let moved = 0;
    for (let at = 0; at <= length; at++) {
      for (const change of keystrokes(at, length)) {
        const tr = start.update({ changes: change, userEvent: "input.type" });
        const kept = tr.state.field(markerDecorationField);
        expect(listed(kept), `${JSON.stringify(change)}`).toEqual(listed(markerDecorations(tr.state)));
        if (kept !== tr.startState.field(markerDecorationField) && listed(kept).length > 0) {
          // A moved set keeps the buttons it had; a rebuilt one makes new ones.
          const first = (set: typeof kept) => { let w: unknown; set.between(0, 1e9, (_f, _t, v) => { w ??= v.spec.widget; }); return w; };
          if (first(kept) !== undefined && first(kept) === first(tr.startState.field(markerDecorationField))) moved++;
        }
      }
    }
    // Most keystrokes only move the markers: the set was moved, not built again, for them.
    expect(moved).toBeGreaterThan(length);
  });

  it("keep the ids of markers whose comments name none", () => {
    const text = "module m;\n// @zuzuzoviz.rtl {\"profile\":\"fast\"}\n// @zuzuzoviz.sim {\"clock\":\"clk\"}\n" +
      "/* @vorlen.data\ns_q = signal(1,2)\n*/\n/* @vorlen.begin {\"target\":\"block\"} */ wire q;\n/* @vorlen.end */\nendmodule\n";
    let state = stateFor(text, "sv");
    const ids = () => state.field(markerField).markers.map((m) => m.id);
    state = state.update({ changes: { from: 0, insert: "x" }, userEvent: "input.type" }).state;
    const first = ids();
    expect(first.length).toBe(5);
    for (let i = 0; i < 3; i++) state = state.update({ changes: { from: 0, insert: "x" }, userEvent: "input.type" }).state;
    expect(ids()).toEqual(first);
  });

  it.each<[Language, string]>([
    ["sv", blink.repeat(2) + "// @zuzuzoviz.rtl {\"profile\":\"fast\"}\n/* @vorlen.begin u9 block */ wire q;\n/* @vorlen.end u9 */\n"],
    ["vhdl", machine + "-- @zuzuzoviz.rtl {\"module\":\"m\",\n-- \"profile\":\"p\"}\nsignal t : bit;\n-- @vorlen.data\n-- s_t = signal(1,2)\n"],
  ])("in %s match a fresh scan of the new text through a run of keystrokes", (language, text) => {
    let seed = 11;
    const pick = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    // Typed text that makes, ends or opens comments and metadata, besides plain words.
    const typed = ["x", " ", "\n", "//", "/*", "*/", "--", "\"", "@vorlen.end u9", "// @vorlen.begin n1 block\n", "-- @vorlen.data\n"];
    let state = stateFor(text, language);
    state = state.update({ effects: setMarkerExpanded.of({ id: "b_count", expanded: true }) }).state;
    let kept = 0;
    let undo: ChangeSet | undefined;
    for (let round = 0; round < 600; round++) {
      const length = state.doc.length;
      const before = state.field(markerField);
      let changes: ChangeSpec | ChangeSet;
      let plain = false;
      if (undo) changes = undo;
      else {
        const near = before.markers[pick(before.markers.length)];
        const edges = near ? [near.from, near.to, near.rawFrom, near.rawTo] : [0];
        const at = pick(2) === 0 ? pick(length + 1) : Math.min(length, Math.max(0, edges[pick(edges.length)]! + pick(5) - 2));
        const to = pick(3) === 0 ? Math.min(length, at + 1 + pick(4)) : at;
        const insert = to > at && pick(2) === 0 ? "" : typed[pick(typed.length)]!;
        changes = { from: at, to, insert };
        plain = to === at && (insert === "x" || insert === " ");
      }
      const tr = state.update({ changes, userEvent: "input.type" });
      // Plain typing mostly stays; anything else is taken back by the next keystroke, so that the
      // markers last through the run.
      undo = undo || (plain && pick(2) === 0) ? undefined : tr.changes.invert(state.doc);
      const after = tr.state.field(markerField);
      // What scanning the new text afresh, with the old markers moved as the known ones, gives.
      const mapped = mapMarkers(before.markers, tr.changes);
      const fresh = scanMarkers(highlightText(tr.state.doc.toString(), language), mapped);
      expect(after.markers, `round ${round}: ${JSON.stringify(changes)}`).toEqual(fresh);
      const ids = new Set(fresh.map((m) => m.id));
      for (const id of after.expanded) expect(ids.has(id)).toBe(true);
      for (const id of before.expanded) if (ids.has(id)) expect(after.expanded.has(id), `round ${round}`).toBe(true);
      // A marker ahead of the change stays the same object only when the scan was skipped.
      if (after.markers[0] && after.markers[0] === before.markers[0]) kept++;
      state = tr.state;
    }
    expect(kept).toBeGreaterThan(100);
  });

  it("stay as a fresh build puts them through a run of keystrokes", () => {
    let seed = 7;
    const pick = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    let state = stateFor(blink.repeat(2), "sv");
    state = state.update({ effects: setMarkerExpanded.of({ id: "s_count", expanded: true }) }).state;
    for (let round = 0; round < 400; round++) {
      const length = state.doc.length;
      const markers = state.field(markerField).markers;
      // Mostly at a marker's edges, where moving goes wrong first.
      const near = markers[pick(markers.length)];
      const edges = near ? [near.from, near.to, near.rawFrom, near.rawTo, state.doc.lineAt(near.to).to] : [0];
      const at = pick(3) === 0 ? pick(length + 1) : Math.min(length, Math.max(0, edges[pick(edges.length)]! + pick(3) - 1));
      const change = keystrokes(at, length)[pick(4)] ?? { from: at, insert: "y" };
      state = state.update({ changes: change, userEvent: "input.type" }).state;
      expect(listed(state.field(markerDecorationField)), `round ${round}`).toEqual(listed(markerDecorations(state)));
    }
  });
});
