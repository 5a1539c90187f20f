// A test page, never shipped: the source editor mounted behind a scripted workspace that accepts or
// refuses every edit, and the local draft in the browser's own database.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { EditorStateStore } from "../../src/editor/editor-state-store.ts";
import { SourceEditor } from "../../src/editor/SourceEditor.tsx";
import { defaultPreferences } from "../../src/shared/preferences.ts";
import { resolveTheme, themeProperties } from "../../src/shared/themes.ts";
import { archiveForDesktop, holdArchive } from "../../src/workspace/designer-archive.ts";
import { DraftSaver, draftRecord, readDraft, type DraftProgress } from "../../src/workspace/draft-store.ts";

const counter = [
  "package counter_pkg;",
  "  typedef logic [7:0] count_t;",
  "endpackage",
  "",
  "// Counts enabled clock cycles and wraps.",
  "module counter import counter_pkg::*; (input logic clk, rst_n, en, output count_t q); //&id=m_counter",
  '/* @vorlen.begin {"version":1,"id":"b_next","target":"block","name":"Next count","views":{}} */',
  "  always_ff @(posedge clk or negedge rst_n)",
  "    if (!rst_n) q <= '0;",
  "    else if (en) q <= q + 8'd1;",
  "/* @vorlen.end b_next */",
  "endmodule",
  "",
].join("\r\n");

const selected = new URLSearchParams(location.search).get("theme") === "light" ? "light" : "dark";
for (const [name, value] of Object.entries(themeProperties(resolveTheme({ selected, custom: [] }), { radius: 0, strength: 0 }))) {
  document.documentElement.style.setProperty(name, value);
}

// A long register file, for the scroll place kept while another document is shown.
const registers = ["module registers (input logic clk, input logic [7:0] d [64], output logic [7:0] q [64]);"];
for (let i = 0; i < 64; i++) registers.push(`  always_ff @(posedge clk) begin`, `    q[${i}] <= d[${i}];`, `  end`);
registers.push("endmodule", "");

const world = { accepting: true, edits: 0, text: counter, scrolled: [] as number[], show: (_document: string) => {} };
const texts: Record<string, string> = { counter, registers: registers.join("\n") };
const store = new EditorStateStore();

function Harness() {
  const [document, setDocument] = useState("counter");
  const [, setVersion] = useState(0);
  world.show = setDocument;
  return (
    <SourceEditor
      session={{ document, store }}
      text={texts[document]!}
      language="sv"
      onEdit={(_changes, sourceText) => {
        world.edits++;
        if (!world.accepting) return false;
        texts[document] = sourceText;
        if (document === "counter") world.text = sourceText;
        setVersion((v) => v + 1);
        return true;
      }}
      onScroll={(offset) => world.scrolled.push(offset)}
    />
  );
}
createRoot(window.document.getElementById("root")!).render(<Harness />);

// A drawing of every byte value, as an imported copy's archive carries it.
const drawing = Array.from({ length: 4096 }, (_, i) => (i * 37) % 256);
const archive = {
  version: 1,
  format: "hdl-designer-source-copy",
  source_path: "hdl/counter.sv",
  machine_uid: "M-1",
  world_scale: 1,
  world_origin: [0, 0] as [number, number],
  project_document: { path: "counter.hdp", bytes: [...new TextEncoder().encode("[library]\n")] },
  native_document: { path: "hds/counter.sm", bytes: drawing },
  retained: ["counter.sm"],
};

Object.assign(window, {
  harness: {
    refuse: (refusing: boolean) => void (world.accepting = !refusing),
    edits: () => world.edits,
    text: () => world.text,
    show: (document: string) => world.show(document),
    scrolled: () => world.scrolled,
    async saveDraft(): Promise<DraftProgress[]> {
      const progress: DraftProgress[] = [];
      const saver = new DraftSaver((p) => progress.push(p));
      const document = { id: "d1", name: "counter.sv", language: "sv" as const, text: world.text, designerArchive: holdArchive(archive) };
      for (const text of ["a", "ab", world.text]) saver.save(draftRecord([{ ...document, text }], "d1", defaultPreferences.workspace));
      await saver.settled();
      return progress;
    },
    async readDraft() {
      const record = await readDraft();
      const file = record?.files[0];
      if (!file?.designerArchive) return null;
      const bytes = await archiveForDesktop(file.designerArchive);
      return {
        text: file.text,
        blob: file.designerArchive.native_document.bytes instanceof Blob,
        same: JSON.stringify(bytes) === JSON.stringify(archive),
      };
    },
  },
});
