// A view's routing cut into slices between tasks: whatever the breaks, the routing that comes out
// is the one made in one go, from nothing or from an earlier cache; a call with the same inputs
// while it runs waits for it, and one with other inputs drops it.
import { afterEach, describe, expect, it, vi } from "vitest";
import { type RoutedWires, routeAllWires, SlicedRouting, type WireRequest } from "../src/diagram/wires.ts";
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
  });
});
