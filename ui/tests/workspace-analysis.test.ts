// What the shown snapshot gives the inspector and the diagram side: the diagnostics list by stage,
// the plain diagram choice, and the page-wide undo keys.
import { describe, expect, it } from "vitest";
import type { Diagnostic, Graphic, Issue } from "../src/records/snapshot.ts";
import { diagnosticsList } from "../src/workspace/analysis-view.ts";
import { emptyIntake, type Intake, type ShownSnapshot } from "../src/workspace/intake.ts";
import { WorkspaceSession } from "../src/workspace/session.ts";
import { undoKey } from "../src/workspace/undo-keys.ts";

const span = (start: number, end: number) => ({ start, end });
const diagnostic = (code: string, start: number, end: number): Diagnostic => ({ code, severity: "error", message: `${code} at ${start}`, span: span(start, end) });
const issue = (code: string, start: number, end: number): Issue => ({ ...diagnostic(code, start, end), severity: "warning", corrections: [], declare: null });

const shown = (stage: number, fields: Record<string, unknown>, revision = 3): ShownSnapshot => ({
  document: "d", elapsed: 0, tokens: undefined, bindings: undefined,
  snapshot: { revision, stage: stage as 0, language: "sv", ...fields },
});

describe("the diagnostics list", () => {
  it("lists syntax diagnostics, then the assistance issues no syntax diagnostic of their code covers", () => {
    const syntax = { modules: [], diagnostics: [diagnostic("UNRESOLVED", 10, 40), diagnostic("NO_MODULE", 0, 0)] };
    const assistance = {
      symbols: [],
      issues: [issue("UNRESOLVED", 12, 20), issue("UNRESOLVED", 50, 60), issue("UNUSED", 12, 20), issue("UNRESOLVED", 5, 15)],
    };
    expect(diagnosticsList(shown(3, { syntax, assistance })).map((d) => `${d.code}@${d.span.start}`)).toEqual([
      "UNRESOLVED@10", "NO_MODULE@0", "UNRESOLVED@50", "UNUSED@12", "UNRESOLVED@5",
    ]);
    expect(diagnosticsList(shown(2, { syntax }))).toHaveLength(2);
    expect(diagnosticsList(shown(1, {}))).toEqual([]);
    expect(diagnosticsList(null)).toEqual([]);
  });
});

describe("the diagram choice", () => {
  const view = (id: string): Graphic => ({ id, kind: "structure", title: id, span: span(0, 1), complete: true, nodes: [], edges: [] });
  const intake = (views: Graphic[], stage = 4, revision = 3): Intake => ({ ...emptyIntake, active: "d", revision, current: shown(stage, { views, library: [] }, revision) });

  it("keeps the previous diagram while it is there, else takes the first; none without diagrams", () => {
    const session = new WorkspaceSession();
    session.update({ active: "d", revision: 3 });
    session.takeSnapshot(intake([view("a"), view("b")]));
    expect(session.get().selectedDiagram).toBe("a");
    session.update({ selectedDiagram: "b" });
    session.takeSnapshot(intake([view("c"), view("b")]));
    expect(session.get().selectedDiagram).toBe("b");
    session.takeSnapshot(intake([view("c")]));
    expect(session.get().selectedDiagram).toBe("c");
    session.takeSnapshot(intake([]));
    expect([session.get().diagrams, session.get().selectedDiagram]).toEqual([[], null]);
    // Another revision's or a lower stage's snapshot leaves the diagrams.
    session.takeSnapshot(intake([view("x")], 4, 2));
    session.takeSnapshot(intake([view("x")], 3));
    expect(session.get().diagrams).toEqual([]);
  });

  it("opens on the first machine and keeps a renumbered view of the same kind and title", () => {
    const machine = (id: string): Graphic => ({ ...view(id), kind: "fsm", title: "top · state" });
    const session = new WorkspaceSession();
    session.update({ active: "d", revision: 3 });
    session.takeSnapshot(intake([view("module:3"), machine("fsm:4")]));
    expect(session.get().selectedDiagram).toBe("fsm:4");
    session.update({ selectedDiagram: "module:3" });
    session.takeSnapshot(intake([{ ...view("module:5"), title: "module:3" }, machine("fsm:6")]));
    expect(session.get().selectedDiagram).toBe("module:5");
  });
});

describe("the page-wide undo keys", () => {
  const press = (init: KeyboardEventInit, target: Element = document.body) => {
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    let step: ReturnType<typeof undoKey> = null;
    target.addEventListener("keydown", (e) => (step = undoKey(e as KeyboardEvent)), { once: true });
    target.dispatchEvent(event);
    return step;
  };
  it.each([
    [{ key: "z", ctrlKey: true }, "undo"],
    [{ key: "z", metaKey: true }, "undo"],
    [{ key: "Z", ctrlKey: true, shiftKey: true }, "redo"],
    [{ key: "y", ctrlKey: true }, "redo"],
    [{ key: "y", metaKey: true }, null],
    [{ key: "y", ctrlKey: true, shiftKey: true }, null],
    [{ key: "z", ctrlKey: true, altKey: true }, null],
    [{ key: "z" }, null],
    [{ key: "s", ctrlKey: true }, null],
  ] as const)("%j gives %s", (init, step) => expect(press(init)).toBe(step));

  it("leaves text fields and editable elements their own keys", () => {
    for (const html of ["<input>", "<textarea></textarea>", "<select></select>", '<div contenteditable="true"><span>x</span></div>']) {
      const host = document.createElement("div");
      host.innerHTML = html;
      document.body.append(host);
      const target = host.querySelector("span") ?? host.firstElementChild!;
      expect(press({ key: "z", ctrlKey: true }, target)).toBeNull();
      host.remove();
    }
  });
});
