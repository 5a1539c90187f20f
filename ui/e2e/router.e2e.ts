// Routed wires in Chromium, on a test page built here: every wire of a small view routed, the
// junction dot, a crossing gap and local-net stubs drawn, and paths reused after a block moves;
// in corners of a large view, a detour round a stack and a contact's lead kept free.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { resolve } from "node:path";
import { build } from "vite";
import { afterAll, describe, expect, it } from "vitest";
import { pageBuild } from "../vite.config.ts";
import { colourCounts } from "./support/pixels.ts";
import { pageSession } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
const built = mkdtempSync(resolve(tmpdir(), "router-page-"));

const session = pageSession(async () => {
  const base = pageBuild(resolve(import.meta.dirname, "pages"), built);
  await build({
    ...base,
    configFile: false,
    logLevel: "warn",
    build: { ...base.build, rollupOptions: { input: resolve(import.meta.dirname, "pages/router.html") } },
  });
  return built;
});
afterAll(() => rmSync(built, { recursive: true, force: true }));

describe("wire routing", () => {
  it("draws every wire of a small view orthogonally, with a junction, a gap and local stubs, and reuses paths after a move", async () => {
    const page = await session.browser.newPage({ viewport: { width: 880, height: 560 }, deviceScaleFactor: 2 });
    const problems: string[] = [];
    page.on("pageerror", (error) => problems.push(error.message));
    page.on("console", (message) => {
      if (message.type() === "error" && !message.location().url.endsWith("/favicon.ico")) problems.push(message.text());
    });
    await page.goto(`${session.server.origin}/router.html`);
    const svg = page.locator("#router");
    await svg.waitFor();
    expect(problems).toEqual([]);
    expect(await svg.getAttribute("data-unrouted")).toBe("0");
    expect(await page.locator("path.wire").count()).toBe(5);
    expect(Number(await svg.getAttribute("data-junctions"))).toBeGreaterThanOrEqual(1);
    expect(Number(await svg.getAttribute("data-gaps"))).toBeGreaterThanOrEqual(1);
    const paths = await page.locator("path.wire").evaluateAll((ps) => ps.map((p) => p.getAttribute("d")!));
    for (const d of paths) expect(d).toMatch(/^M\d+,\d+( L\d+,\d+)+$/);
    expect(await page.locator("path.local").getAttribute("d")).toMatch(/^M\d+,\d+ L\d+,\d+ M\d+,\d+ L\d+,\d+$/);
    mkdirSync(screenshots, { recursive: true });
    const shot = await svg.screenshot({ path: resolve(screenshots, "diagram-router.png") });
    // The wire colour is drawn, and the junction dot fills its circle.
    const junction = await page.locator("circle.junction").first().evaluate((c) => [Number(c.getAttribute("cx")), Number(c.getAttribute("cy"))]);
    const [dot] = await colourCounts(page, shot, [{ x: junction[0]! * 2 - 4, y: junction[1]! * 2 - 4, width: 8, height: 8 }], [[0x4f, 0xc3, 0xf7]], 24);
    expect(dot![0]).toBeGreaterThan(48);

    await page.locator("#move").click();
    await expect.poll(() => svg.getAttribute("data-reused")).not.toBe("0");
    expect(await svg.getAttribute("data-unrouted")).toBe("0");
    const reused = Number(await svg.getAttribute("data-reused"));
    // The wires of the moved block are routed again; the others keep their paths.
    expect(reused).toBeGreaterThanOrEqual(2);
    expect(reused).toBeLessThan(5);
    await svg.screenshot({ path: resolve(screenshots, "diagram-router-moved.png") });
    expect(problems).toEqual([]);
    await page.close();
  });

  it("draws a wire of a large view round a stack of blocks that stands across its box", async () => {
    const page = await session.browser.newPage({ viewport: { width: 880, height: 1100 }, deviceScaleFactor: 2 });
    await page.goto(`${session.server.origin}/router.html`);
    const svg = page.locator("#detour");
    await svg.waitFor();
    expect(await svg.getAttribute("data-unrouted")).toBe("0");
    const d = (await svg.locator("path.detour-wire").getAttribute("d"))!;
    expect(d).toMatch(/^M\d+,\d+( L\d+,\d+)+$/);
    // Past the top or the bottom of the stack.
    const ys = [...d.matchAll(/,(\d+)/g)].map((m) => Number(m[1]));
    expect(Math.min(...ys) < 56 || Math.max(...ys) > 424).toBe(true);
    mkdirSync(screenshots, { recursive: true });
    const shot = await svg.screenshot({ path: resolve(screenshots, "diagram-router-detour.png") });
    // The wire is drawn beside the stack, above or below it.
    const bands = [{ x: 700, y: 0, width: 200, height: 100 }, { x: 700, y: 860, width: 200, height: 100 }];
    const counts = await colourCounts(page, shot, bands, [[0x4f, 0xc3, 0xf7]], 24);
    expect(Math.max(counts[0]![0]!, counts[1]![0]!)).toBeGreaterThan(40);
    await page.close();
  });

  it("keeps a contact's lead in a large view free of another net's wire, so both wires are drawn", async () => {
    const page = await session.browser.newPage({ viewport: { width: 880, height: 1800 }, deviceScaleFactor: 2 });
    await page.goto(`${session.server.origin}/router.html`);
    const svg = page.locator("#leads");
    await svg.waitFor();
    expect(await svg.getAttribute("data-unrouted")).toBe("0");
    const a = (await svg.locator("path.leads-a").getAttribute("d"))!;
    const b = (await svg.locator("path.leads-b").getAttribute("d"))!;
    expect(b.startsWith("M192,300 L")).toBe(true);
    // No run of wire a along y 300 over b's lead, from x 192 to 216.
    const points = [...a.matchAll(/(\d+),(\d+)/g)].map((m) => [Number(m[1]), Number(m[2])] as const);
    for (let i = 1; i < points.length; i++) {
      const [[x0, y0], [x1, y1]] = [points[i - 1]!, points[i]!];
      if (y0 === 300 && y1 === 300) expect(Math.min(Math.max(x0, x1), 216) - Math.max(Math.min(x0, x1), 192)).toBeLessThanOrEqual(0);
    }
    mkdirSync(screenshots, { recursive: true });
    const shot = await svg.screenshot({ path: resolve(screenshots, "diagram-router-leads.png") });
    // b's colour right of its contact, along its lead.
    const [lead] = await colourCounts(page, shot, [{ x: 2 * 194, y: 2 * 300 - 4, width: 40, height: 8 }], [[0xff, 0xb7, 0x4d]], 24);
    expect(lead![0]).toBeGreaterThan(40);
    await page.close();
  });
});
