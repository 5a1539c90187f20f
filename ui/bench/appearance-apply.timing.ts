// @vitest-environment happy-dom
// An appearance Apply right after a one-character edit, in node on the real engine: the node
// form's change of a block's fill sent through the workspace, on a 100 KB module and on a design
// of many small modules. The page thread's whole time is split into the engine's preparation
// ("presentation", deriving the edited document first), the engine applying the returned edits
// ("edit") and the page's own part (the form, the request, the editor).
import { execSync } from "node:child_process";
import { it } from "vitest";
import { appearanceChanges, startingValues } from "../src/diagram/appearance-form.ts";
import type { EngineRequest } from "../src/records/requests.ts";
import type { Graphic } from "../src/records/snapshot.ts";
import { darkPalette } from "../src/shared/themes.ts";
import { analysisCurrent } from "../src/workspace/intake.ts";
import { realSession } from "../tests/support/real-session.ts";
import { chainModule } from "./designs.ts";

const rounds = Number(process.env.HDL_BENCH_APPLY_ROUNDS ?? 8);
const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1] ?? 0;
const ms = (value: number) => `${value.toFixed(2)} ms`;
const frames = (value: number) => `${(value / 16).toFixed(2)} frames`;

interface Shape {
  readonly name: string;
  readonly documents: { id: string; text: string }[];
  readonly active: string;
}

function shapes(): Shape[] {
  const large = chainModule("core", 910);
  const small = Array.from({ length: 40 }, (_, k) => ({ id: `unit${k}.sv`, text: chainModule(`unit${k}`, 24) }));
  return [
    { name: `one module of ${(large.length / 1024).toFixed(0)} KB`, documents: [{ id: "core.sv", text: large }], active: "core.sv" },
    { name: `${small.length} modules of ${(small[0]!.text.length / 1024).toFixed(1)} KB, one active`, documents: small, active: "unit20.sv" },
  ];
}

it("measures an appearance Apply right after a one-character edit", async () => {
  const lines = [
    `processor: ${execSync("lscpu | grep 'Model name' | sed 's/.*: *//'").toString().trim()}`,
    `load: ${execSync("uptime").toString().trim()}`,
    `== appearance Apply (a block's fill) right after a one-character edit, page-thread time, median of ${rounds}`,
  ];
  for (const shape of shapes()) {
    const s = await realSession(shape.documents.map((d) => ({ id: d.id, name: d.id, language: "sv" as const, text: d.text })));
    const settle = async () => {
      await s.loop.drain();
      s.session.takeSnapshot(s.intake.get());
      if (!analysisCurrent(s.intake.get())) throw new Error("The analysis did not settle.");
    };
    s.session.activateDocument(shape.active);
    await settle();
    const structure = (): Graphic => {
      const view = s.session.get().diagrams.find((v) => v.kind === "structure")!;
      s.session.update({ selectedDiagram: view.id });
      return view;
    };
    const total: number[] = [];
    const preparation: number[] = [];
    const applying: number[] = [];
    const own: number[] = [];
    for (let k = 0; k < rounds; k++) {
      const text = s.session.activeDocument()!.text;
      const at = text.indexOf("else r") + 4;
      s.session.acceptEdit([{ from: at, to: at, insert: " " }], `${text.slice(0, at)} ${text.slice(at)}`);
      await settle();
      const view = structure();
      const node = view.nodes.filter((n) => n.kind === "region")[Math.floor(view.nodes.length / 4)]!;
      const timed = new Map<string, number>();
      const client = s.session.engines!.client;
      const original = client.request.bind(client);
      client.request = <T,>(request: EngineRequest): T => {
        const start = performance.now();
        try {
          return original<T>(request);
        } finally {
          timed.set(request.op, (timed.get(request.op) ?? 0) + performance.now() - start);
        }
      };
      const start = performance.now();
      const dims = { width: 256, height: 130, minimumHeight: 110 };
      const opening = startingValues(node, darkPalette, dims, null, false);
      const change = appearanceChanges(node, dims, opening, { ...opening, fill: k % 2 === 0 ? "#336699" : "#996633" });
      if ("error" in change) throw new Error(change.error);
      const ok = s.session.presentationEdit([{ node, presentation: change.presentation, clear: change.clear ?? [] }]);
      const whole = performance.now() - start;
      client.request = original;
      if (!ok) throw new Error(s.session.get().error ?? "The Apply was refused.");
      const engine = [...timed.values()].reduce((a, b) => a + b, 0);
      total.push(whole);
      preparation.push(timed.get("presentation") ?? 0);
      applying.push(timed.get("edit") ?? 0);
      own.push(whole - engine);
      await settle();
    }
    lines.push(
      `${shape.name}: ${ms(median(total))}, ${frames(median(total))} (target at most 3): the engine's preparation ("presentation") ` +
        `${ms(median(preparation))}, applying its edits ("edit") ${ms(median(applying))}, the page's own part ${ms(median(own))}, ` +
        `${frames(median(own))} (target at most 1)`,
    );
  }
  process.stdout.write(`${lines.join("\n")}\n`);
});
