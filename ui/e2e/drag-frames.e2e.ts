// A block dragged in Chromium on the built page with the real engine: while the pointer is held,
// the drawing shows the block and its wires where the preview puts them, every other element in
// its place and in its order; after the release the moved drawing is current. Screenshots are kept.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { LINK_CORE } from "../tests/support/link-core.ts";
import { openDesign } from "./support/designs.ts";
import { pageErrors, pageSession, sourceText, waitCurrent } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
mkdirSync(screenshots, { recursive: true });

const session = pageSession();
const diagram = (page: Page) => page.locator("section.engineering-diagram");

/** The drawing's objects in paint order, each with what a drag may change of it. */
const objects = (page: Page) =>
  diagram(page).locator("svg.diagram-drawing").evaluate((svg) =>
    [...svg.querySelectorAll("[data-node-id], [data-signal-edge]")].map((e) => ({
      id: e.getAttribute("data-node-id") ?? e.getAttribute("data-signal-edge")!,
      wire: e.hasAttribute("data-signal-edge"),
      at: e.getAttribute("transform") ?? e.querySelector(".signal-line")?.getAttribute("d") ?? "",
    })),
  );

/** Each wire's line, invisible hit path, whether the line (broken at its crossing gaps) lies on it, end mark and the line's last point. */
const wireGeometry = (page: Page) =>
  diagram(page).locator("svg.diagram-drawing").evaluate((svg) =>
    [...svg.querySelectorAll("[data-signal-edge]")].flatMap((g) => {
      const line = g.querySelector(".signal-line")?.getAttribute("d");
      const end = g.querySelector(".signal-end");
      if (!line || !end) return [];
      const last = line.trim().split(/\s+/).pop()!.slice(1).split(",").map(Number);
      const hit = g.querySelector(".signal-hit")?.getAttribute("d") ?? null;
      const points = (d: string) => d.trim().split(/\s+/).map((t) => ({ move: t[0] === "M", at: t.slice(1).split(",").map(Number) as [number, number] }));
      const route = points(hit ?? "");
      const between = (p: readonly number[], a: readonly number[], b: readonly number[]) =>
        Math.abs((b[0]! - a[0]!) * (p[1]! - a[1]!) - (b[1]! - a[1]!) * (p[0]! - a[0]!)) < 1e-3 &&
        p[0]! >= Math.min(a[0]!, b[0]!) - 1e-3 && p[0]! <= Math.max(a[0]!, b[0]!) + 1e-3 &&
        p[1]! >= Math.min(a[1]!, b[1]!) - 1e-3 && p[1]! <= Math.max(a[1]!, b[1]!) + 1e-3;
      const onHit = points(line).every(({ at }) => route.some((q, i) => i > 0 && !q.move && between(at, route[i - 1]!.at, q.at)));
      return [{
        id: g.getAttribute("data-signal-edge")!, line, hit, onHit,
        end: [Number(end.getAttribute("x")) + Number(end.getAttribute("width")) / 2, Number(end.getAttribute("y")) + Number(end.getAttribute("height")) / 2],
        last,
      }];
    }),
  );

describe("a block dragged on the structure view", () => {
  it("draws the preview of the held block and its wires, the rest untouched and in order, and the moved view after release", async () => {
    const page = await openDesign(session, LINK_CORE, "link_top");
    await page.locator("section.engineering-diagram:not(.stale)").waitFor();
    const second = diagram(page).locator('.graph-node.kind-instance[aria-label="Go to u_second in source"]');
    const id = (await second.getAttribute("data-node-id"))!;
    const wires = await diagram(page).locator(`.graph-edge[data-from="${id}"], .graph-edge[data-to="${id}"]`).evaluateAll((es) => es.map((e) => e.getAttribute("data-signal-edge")!));
    expect(wires.length).toBeGreaterThan(0);
    const before = await objects(page);
    const text = await sourceText(page);
    const linesBefore = await wireGeometry(page);
    // Wires whose end mark stands at their line's last point, as it should after any frame.
    const ending = new Set(linesBefore.filter((w) => w.end[0] === w.last[0] && w.end[1] === w.last[1]).map((w) => w.id));
    expect(ending.size).toBeGreaterThan(0);
    expect(linesBefore.filter((w) => !w.onHit).map((w) => w.id)).toEqual([]);

    const box = (await second.locator(".block-name").boundingBox())!;
    await page.mouse.move(box.x + 4, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + 4, box.y + box.height / 2 + 96, { steps: 8 });
    await expect.poll(async () => (await objects(page)).find((o) => o.id === id)?.at).not.toBe(before.find((o) => o.id === id)!.at);
    const during = await objects(page);
    await page.screenshot({ path: resolve(screenshots, "drag-frames-during.png") });
    // The same objects in the same order.
    expect(during.map((o) => o.id)).toEqual(before.map((o) => o.id));
    const moved = during.filter((o, i) => o.at !== before[i]!.at).map((o) => o.id);
    expect(moved).toContain(id);
    expect(moved.some((m) => wires.includes(m))).toBe(true);
    // Of the blocks, only the held one moved (signal ends may follow their wires).
    const blocks = await diagram(page).locator(".graph-node.kind-instance, .graph-node.kind-region").evaluateAll((es) => es.map((e) => e.getAttribute("data-node-id")!));
    expect(during.filter((o, i) => o.at !== before[i]!.at && blocks.includes(o.id)).map((o) => o.id)).toEqual([id]);
    expect(await diagram(page).locator(".signal-route-unavailable").count()).toBe(0);
    // While held, a moved line's invisible hit path waits where it was, and its end mark follows the line.
    const linesDuring = await wireGeometry(page);
    const shifted = linesDuring.filter((w) => w.line !== linesBefore.find((b) => b.id === w.id)?.line);
    expect(shifted.length).toBeGreaterThan(0);
    for (const w of shifted) expect(w.hit).toBe(linesBefore.find((b) => b.id === w.id)!.hit);
    for (const w of linesDuring.filter((l) => ending.has(l.id))) expect(w.end, w.id).toEqual(w.last);

    await page.mouse.up();
    await expect.poll(() => sourceText(page)).not.toBe(text);
    await waitCurrent(page);
    await page.locator("section.engineering-diagram:not(.stale)").waitFor();
    await expect.poll(async () => (await objects(page)).find((o) => o.id === id)?.at).toBe(during.find((o) => o.id === id)!.at);
    const after = await objects(page);
    expect(after.map((o) => o.id).sort()).toEqual(before.map((o) => o.id).sort());
    // Settled: every hit path lies on its line again.
    await expect.poll(async () => (await wireGeometry(page)).filter((w) => !w.onHit).map((w) => w.id)).toEqual([]);
    await page.screenshot({ path: resolve(screenshots, "drag-frames-after.png") });
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });
});
