// @vitest-environment node
// A view's routing cut into slices between tasks: whatever the breaks, the routing that comes out
// is the one made in one go, from nothing or from an earlier cache; a call with the same inputs
// while it runs waits for it, and one with other inputs drops it. A large view's placement before
// routing goes in the same slices and comes out as the placement made in one go.
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { buildDiagramLayout, type DiagramLayout, type LayoutInput, LayoutModel } from "../src/diagram/layout.ts";
import { JunctionIndex } from "../src/diagram/nets.ts";
import { type RoutedWires, routeAllWires, SlicedRouting, type WireRequest } from "../src/diagram/wires.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { Graphic } from "../src/records/snapshot.ts";
import { derived, largestStructure } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";
import { benchMachine } from "./support/machines.ts";
import { freshCache, generatedWires } from "./router-support.ts";

const plain = (r: RoutedWires) => ({ paths: [...r.paths], reused: r.reused, keptFailures: r.keptFailures });

/** A routing of one-wire slices that counts its callbacks; `ready` settles at the first. */
function oneWireSlices(): { routing: SlicedRouting; ready: Promise<void>; readies: () => number } {
  let readies = 0;
  let done!: () => void;
  const ready = new Promise<void>((resolve) => (done = resolve));
  const routing = new SlicedRouting(() => {
    readies++;
    done();
  }, 0, 0);
  return { routing, ready, readies: () => readies };
}

/** Routes through `SlicedRouting` with slices of one wire each; the answer and how many times it called back. */
async function sliced(wires: readonly WireRequest[], previous: RoutedWires["cache"] | null): Promise<{ routed: RoutedWires; readies: number }> {
  const { routing, ready, readies } = oneWireSlices();
  expect(routing.route(wires, previous, [])).toBeNull();
  expect(routing.pending).toBe(true);
  // Asked again meanwhile (a render with the same inputs): it waits for the same routing.
  expect(routing.route(wires.map((w) => ({ ...w })), previous, [])).toBeNull();
  await ready;
  expect(routing.pending).toBe(false);
  const routed = routing.route(wires, previous, [])!;
  // New request objects of the same wires take the same paths, with geometry over those objects.
  const again = routing.route(wires.map((w) => ({ ...w })), previous, [])!;
  expect(plain(again)).toEqual(plain(routed));
  return { routed, readies: readies() };
}

describe("SlicedRouting", () => {
  it.each([
    [1, 4, 3],
    [3, 7, 5],
  ])("routes seed %i (%i×%i blocks) as one routing does, from nothing and from its cache", async (seed, columns, rows) => {
    const { wires, obstacles } = generatedWires(seed, columns, rows);
    const whole = routeAllWires(wires, null, []);
    const first = await sliced(wires, null);
    expect(plain(first.routed)).toEqual(plain(whole));
    expect(first.readies).toBe(1);
    // From a cache, after one block moved: the same reuse and the same new paths.
    const moved = obstacles.map((o, i) => (i === 1 ? { ...o, y: o.y + 24 } : o));
    const next = wires.map((w) => ({ ...w, geometry: { ...w.geometry, obstacles: moved } }));
    const fromCache = await sliced(next, freshCache(whole.cache));
    expect(plain(fromCache.routed)).toEqual(plain(routeAllWires(next, freshCache(whole.cache), [])));
  });

  it("answers at once for a small view or a routing that fits in one slice, and drops a routing whose inputs changed", async () => {
    const { wires } = generatedWires(2, 4, 3);
    let readies = 0;
    const quick = new SlicedRouting(() => readies++, 60_000, 0);
    expect(plain(quick.route(wires, null, [])!)).toEqual(plain(routeAllWires(wires, null, [])));
    expect(quick.pending).toBe(false);
    // A view of fewer wires than slicing starts from routes in one go, however short the slice.
    expect(wires.length).toBeLessThan(128);
    expect(plain(new SlicedRouting(() => readies++, 0).route(wires, null, [])!)).toEqual(plain(routeAllWires(wires, null, [])));

    expect(readies).toBe(0);
    const { routing, ready, readies: sliceReadies } = oneWireSlices();
    expect(routing.route(wires, null, [])).toBeNull();
    const fewer = wires.slice(1);
    expect(routing.route(fewer, null, [])).toBeNull();
    await ready;
    expect(sliceReadies()).toBe(1);
    expect(plain(routing.route(fewer, null, [])!)).toEqual(plain(routeAllWires(fewer, null, [])));
    // Stopped while going on: it never calls back.
    expect(routing.route(wires, null, [])).toBeNull();
    routing.stop();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(sliceReadies()).toBe(1);
    expect(routing.pending).toBe(false);
  });

  describe("with the browser's task scheduler", () => {
    afterEach(() => {
      delete (globalThis as { scheduler?: unknown }).scheduler;
      vi.restoreAllMocks();
    });

    /** A stand-in `scheduler.postTask` whose tasks run one at a time when the test says. */
    function postedTasks() {
      const posted: { task: () => void; signal: AbortSignal }[] = [];
      (globalThis as { scheduler?: unknown }).scheduler = {
        postTask: (task: () => void, options: { signal: AbortSignal }) => {
          posted.push({ task, signal: options.signal });
          return new Promise<void>(() => {});
        },
      };
      return {
        posted,
        /** Runs the next task that is not aborted; false when there is none. */
        runOne(): boolean {
          for (let next = posted.shift(); next; next = posted.shift()) {
            if (next.signal.aborted) continue;
            next.task();
            return true;
          }
          return false;
        },
      };
    }

    it("posts its slices as tasks, not timers, routes as one routing does and runs no task once stopped", async () => {
      const posted: { task: () => void; signal: AbortSignal }[] = [];
      (globalThis as { scheduler?: unknown }).scheduler = {
        postTask: (task: () => void, options: { signal: AbortSignal }) => {
          posted.push({ task, signal: options.signal });
          return new Promise<void>(() => {});
        },
      };
      const timers = vi.spyOn(globalThis, "setTimeout");
      const run = () => {
        for (let next = posted.shift(); next; next = posted.shift()) if (!next.signal.aborted) next.task();
      };
      const { wires } = generatedWires(3, 7, 5);
      const { routing, readies } = oneWireSlices();
      expect(routing.route(wires, null, [])).toBeNull();
      expect(posted.length).toBe(1);
      run();
      expect(readies()).toBe(1);
      expect(plain(routing.route(wires, null, [])!)).toEqual(plain(routeAllWires(wires, null, [])));
      // Stopped between slices: its posted task is aborted and never calls back.
      const fewer = wires.slice(2);
      expect(routing.route(fewer, null, [])).toBeNull();
      routing.stop();
      expect(posted.every((p) => p.signal.aborted)).toBe(true);
      run();
      expect(readies()).toBe(1);
      expect(timers).not.toHaveBeenCalled();
    });

    it("with firstLater, starts a routing from nothing in a posted task, and still answers at once from a cache when it fits", () => {
      const tasks = postedTasks();
      const { wires, obstacles } = generatedWires(3, 7, 5);
      const whole = routeAllWires(wires, null, []);
      let readies = 0;
      // A slice long enough for the whole routing: only the rule keeps it out of the caller.
      const routing = new SlicedRouting(() => readies++, 60_000, 0, true);
      const clock = vi.spyOn(performance, "now");
      expect(routing.route(wires, null, [])).toBeNull();
      // Nothing of the routing ran in the caller: a slice starts by reading the clock.
      expect(clock).not.toHaveBeenCalled();
      expect(routing.pending).toBe(true);
      expect(tasks.posted.length).toBe(1);
      // Asked again before its task ran (the render's second pass): it waits, posting nothing more.
      expect(routing.route(wires.map((w) => ({ ...w })), null, [])).toBeNull();
      expect(tasks.posted.length).toBe(1);
      expect(tasks.runOne()).toBe(true);
      expect(readies).toBe(1);
      expect(plain(routing.route(wires, null, [])!)).toEqual(plain(whole));
      // After a block moved, from the cache: in the caller, with no task, the same paths as one routing.
      const moved = obstacles.map((o, i) => (i === 1 ? { ...o, y: o.y + 24 } : o));
      const next = wires.map((w) => ({ ...w, geometry: { ...w.geometry, obstacles: moved } }));
      const answered = routing.route(next, freshCache(whole.cache), []);
      expect(answered).not.toBeNull();
      expect(plain(answered!)).toEqual(plain(routeAllWires(next, freshCache(whole.cache), [])));
      expect(tasks.runOne()).toBe(false);
      expect(readies).toBe(1);
    });

    describe("a large view's whole layout", () => {
      let chain: Graphic, crowded: Graphic;
      beforeAll(async () => {
        const client = await EngineClient.create(fetchEngine);
        // A register chain, as a long generated file is.
        const stages = Array.from({ length: 8 }, (_, i) => `  always_ff @(posedge clk) if (rst) r${i + 1} <= '0; else r${i + 1} <= r${i} ^ d[${i % 4}];`);
        chain = largestStructure(derived(client, "chain.sv", "sv", [
          "module chain (input logic clk, input logic rst, input logic [3:0] d, output logic [7:0] q);",
          `  logic [7:0] ${Array.from({ length: 9 }, (_, i) => `r${i}`).join(", ")};`,
          "  assign r0 = {d, d};", ...stages, "  assign q = r8;", "endmodule", "",
        ].join("\n")));
        // Registers whose outputs all leave on the right, each read by its neighbours too: rows of
        // output wires the blocks must keep off, and terminals crowding both columns.
        const regs = Array.from({ length: 7 }, (_, i) =>
          `  always_ff @(posedge clk or posedge rst) if (rst) o${i} <= '0; else if (en[${i % 3}]) o${i} <= a${i % 5} + o${(i + 1) % 7} - o${(i + 6) % 7};`);
        crowded = largestStructure(derived(client, "crowded.sv", "sv", [
          `module crowded (input logic clk, input logic rst, input logic [2:0] en, input logic [7:0] ${Array.from({ length: 5 }, (_, i) => `a${i}`).join(", ")},`,
          `  output logic [7:0] ${Array.from({ length: 7 }, (_, i) => `o${i}`).join(", ")});`,
          ...regs, "endmodule", "",
        ].join("\n")));
      });

      /**
       * Lays the view out through a model whose placement and routing run one step per posted task,
       * asking again at each callback as the canvas does: the finished layout, and how many tasks
       * ran before the placement was done (the routing's first task follows that callback).
       */
      function slicedLayout(input: LayoutInput): { layout: DiagramLayout; placementTasks: number } {
        const tasks = postedTasks();
        let readies = 0;
        const routing = new SlicedRouting(() => readies++, 0, 0);
        const model = new LayoutModel();
        let layout = model.layout(input, { routing });
        expect(model.routingPending).toBe(true);
        let placementTasks = 0;
        while (readies === 0) {
          expect(tasks.runOne()).toBe(true);
          placementTasks++;
        }
        for (let asked = readies; ; ) {
          layout = model.layout(input, { routing });
          if (!model.routingPending) break;
          while (readies === asked) expect(tasks.runOne()).toBe(true);
          asked = readies;
        }
        expect(tasks.runOne()).toBe(false);
        return { layout, placementTasks };
      }

      it.each([
        ["a generated register chain", () => chain],
        ["a crowded view", () => crowded],
      ])("places and routes %s across tasks as one layout does", (_name, view) => {
        const input: LayoutInput = { view: view(), document: "sliced.sv" };
        const whole = buildDiagramLayout(input);
        expect(whole.blocks.size).toBeGreaterThanOrEqual(7);
        expect(whole.unrouted).toBe(0);
        const { layout, placementTasks } = slicedLayout(input);
        // One step a task: the placement went on over many tasks, not in the first.
        expect(placementTasks).toBeGreaterThan(whole.blocks.size);
        expect(layout).toEqual(whole);
      });

      it("finds a large view's junctions anew in tasks after its routing, none of them in a render, as one layout finds them", () => {
        const input: LayoutInput = { view: chain, document: "sliced.sv" };
        const whole = buildDiagramLayout(input);
        expect(whole.nets.junctions.length).toBeGreaterThan(0);
        // Another view laid out meanwhile: the chain's meetings are all found anew.
        buildDiagramLayout({ view: crowded, document: "sliced.sv" });
        let rendering = false;
        const found = { inRender: 0, inTasks: 0 };
        const index = JunctionIndex.prototype as unknown as { meet: (...args: unknown[]) => void };
        const real = index.meet;
        const counted = vi.spyOn(index, "meet").mockImplementation(function (this: unknown, ...args: unknown[]) {
          found[rendering ? "inRender" : "inTasks"]++;
          real.apply(this, args);
        });
        try {
          const tasks = postedTasks();
          let readies = 0;
          const routing = new SlicedRouting(() => readies++, 0, 0);
          const model = new LayoutModel();
          const render = () => {
            rendering = true;
            try {
              return model.layout(input, { routing });
            } finally {
              rendering = false;
            }
          };
          let layout = render();
          while (model.routingPending) {
            const asked = readies;
            while (readies === asked) expect(tasks.runOne()).toBe(true);
            layout = render();
          }
          expect(layout).toEqual(whole);
          expect(found.inTasks).toBeGreaterThan(0);
          expect(found.inRender).toBe(0);
        } finally {
          counted.mockRestore();
        }
      });

      it("drops a placement whose view changed or that was stopped, and never calls back for it", () => {
        const tasks = postedTasks();
        let readies = 0;
        const routing = new SlicedRouting(() => readies++, 0, 0);
        const model = new LayoutModel();
        const first: LayoutInput = { view: chain, document: "sliced.sv" };
        model.layout(first, { routing });
        for (let i = 0; i < 5; i++) expect(tasks.runOne()).toBe(true);
        // Another view asked for meanwhile: the chain's placement stops, the crowded view's starts.
        const next: LayoutInput = { view: crowded, document: "sliced.sv" };
        model.layout(next, { routing });
        expect(tasks.posted.filter((p) => !p.signal.aborted).length).toBe(1);
        while (readies === 0) expect(tasks.runOne()).toBe(true);
        let layout = model.layout(next, { routing });
        while (model.routingPending) {
          const asked = readies;
          while (readies === asked) expect(tasks.runOne()).toBe(true);
          layout = model.layout(next, { routing });
        }
        expect(layout).toEqual(buildDiagramLayout(next));
        // Stopped halfway through a placement: its task is aborted and nothing more calls back.
        const after = readies;
        model.layout({ view: chain, document: "other.sv" }, { routing });
        expect(routing.pending).toBe(true);
        tasks.runOne();
        routing.stop();
        expect(routing.pending).toBe(false);
        expect(tasks.posted.every((p) => p.signal.aborted)).toBe(true);
        expect(tasks.runOne()).toBe(false);
        expect(readies).toBe(after);
      });

      it("keeps a small view's placement in the render, with no task", () => {
        const tasks = postedTasks();
        const routing = new SlicedRouting(() => {}, 0);
        const model = new LayoutModel();
        const input: LayoutInput = { view: crowded, document: "sliced.sv" };
        expect(crowded.edges.length).toBeLessThan(128);
        expect(model.layout(input, { routing })).toEqual(buildDiagramLayout(input));
        expect(model.routingPending).toBe(false);
        expect(tasks.posted.length).toBe(0);
      });
    });

    describe("a machine's layout", () => {
      let large: Graphic, small: Graphic;
      beforeAll(async () => {
        const client = await EngineClient.create(fetchEngine);
        const machine = (states: number) => derived(client, "ctrl.sv", "sv", benchMachine(states)).views.find((v) => v.kind === "fsm")!;
        [large, small] = [machine(24), machine(4)];
      });

      /** A text measure that counts its calls: a layout measures every name and box it sizes. */
      function counted() {
        const calls = { count: 0 };
        return { calls, measure: (text: string, size: number) => (calls.count++, text.length * size * 0.6) };
      }

      it("lays a large machine shown first out in a posted task, none of it in the render, as one layout does; renders meanwhile wait for it", () => {
        const tasks = postedTasks();
        let readies = 0;
        const routing = new SlicedRouting(() => readies++, 0, 0, true);
        const model = new LayoutModel();
        const { calls, measure } = counted();
        const input: LayoutInput = { view: large, document: "ctrl.sv", measure };
        const first = model.layout(input, { routing });
        expect(model.routingPending).toBe(true);
        expect(first.blocks.size).toBe(0);
        expect(calls.count).toBe(0);
        // The render's second pass, and one marked stale (the tidy's edits moved the revision on):
        // the same layout waits, posting nothing more.
        model.layout(input, { routing });
        model.layout(input, { routing, stale: true });
        expect(model.routingPending).toBe(true);
        expect(tasks.posted.filter((p) => !p.signal.aborted).length).toBe(1);
        expect(tasks.runOne()).toBe(true);
        expect(readies).toBe(1);
        expect(calls.count).toBeGreaterThan(0);
        const shown = model.layout(input, { routing });
        expect(model.routingPending).toBe(false);
        expect(shown).toEqual(new LayoutModel().layout(input));
        expect(shown.blocks.size).toBe(24);

        // The next snapshot of the machine shown (an edit's result) and a gesture's frame are laid
        // out at once.
        const next: LayoutInput = { ...input, view: { ...large, edges: large.edges.slice(1) } };
        expect(model.layout(next, { routing })).toEqual(new LayoutModel().layout(next));
        expect(model.routingPending).toBe(false);
        const preview: LayoutInput = { ...next, nodePreview: { node: large.nodes[0]!.id, presentation: { x: 40, y: 40 } } };
        expect(model.layout(preview, { routing })).toEqual(new LayoutModel().layout(preview));
        expect(model.routingPending).toBe(false);
        expect(tasks.runOne()).toBe(false);
      });

      it("keeps a small machine's layout in the render, with no task", () => {
        const tasks = postedTasks();
        const model = new LayoutModel();
        const input: LayoutInput = { view: small, document: "ctrl.sv" };
        expect(model.layout(input, { routing: new SlicedRouting(() => {}, 0, 0, true) })).toEqual(new LayoutModel().layout(input));
        expect(model.routingPending).toBe(false);
        expect(tasks.posted.length).toBe(0);
      });
    });
  });
});
