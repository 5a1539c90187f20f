// The UART tutorial's top level in Chromium: the ten files analysed together by the real engine,
// uart_top.vhd's structure view laid out and routed on a test page built here, with its four
// instance blocks, junction dots and crossing gaps. The screenshot is kept.
import { mkdirSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { EngineClient, type EngineExports } from "../src/engine/client.ts";
import type { Graphic, Snapshot } from "../src/records/snapshot.ts";
import { uartTutorial } from "../src/workspace/uart-tutorial.ts";
import { distribution } from "./support/server.ts";
import { openTestPage, type TestPage } from "./support/test-page.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
let testPage: TestPage;
beforeAll(async () => {
  testPage = await openTestPage("structure.html");
});
afterAll(async () => {
  await testPage?.close();
});

/** uart_top.vhd's structure view with the whole tutorial open, as the engine of the page build derives it. */
function topView(): Graphic {
  const bytes = new Uint8Array(readFileSync(resolve(distribution, "engine.wasm")));
  const exports = new WebAssembly.Instance(new WebAssembly.Module(bytes), {}).exports as unknown as EngineExports;
  const client = EngineClient.fromExports(exports);
  client.request({ op: "project", sources: uartTutorial.map(({ id, language, text }) => ({ document: id, language, text })) });
  const top = "example-uart-uart_top.vhd";
  client.request({ op: "source", document: top });
  let snapshot: Snapshot | undefined;
  for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document: top, revision: 0 });
  // The architecture's view (the entity has one of its own, of its ports alone).
  return snapshot!.views.find((v) => v.kind === "structure" && v.title === "uart_top (struct)")!;
}

describe("the UART tutorial's top level", () => {
  it("lays out four instance blocks with every wire routed, junction dots and crossing gaps", async () => {
    const view = topView();
    expect(view.nodes.filter((n) => n.kind === "instance").map((n) => n.instance?.definition !== null)).toEqual([true, true, true, true]);
    const page = await testPage.browser.newPage({ viewport: { width: 1600, height: 1000 }, deviceScaleFactor: 1 });
    const problems: string[] = [];
    page.on("pageerror", (error) => problems.push(error.message));
    await page.goto(`${testPage.server.origin}/structure.html`);
    await page.waitForFunction(() => "showView" in globalThis);
    await page.evaluate((v) => (globalThis as unknown as { showView(view: unknown): void }).showView(v), view);
    const svg = page.locator("#structure");
    await svg.waitFor();
    expect(problems).toEqual([]);
    expect(await page.locator('g.block[data-kind="instance"]').count()).toBe(4);
    expect(await svg.getAttribute("data-unrouted")).toBe("0");
    expect(Number(await svg.getAttribute("data-wires"))).toBeGreaterThan(20);
    expect(Number(await svg.getAttribute("data-junctions"))).toBeGreaterThanOrEqual(1);
    expect(Number(await svg.getAttribute("data-gaps"))).toBeGreaterThanOrEqual(1);
    mkdirSync(screenshots, { recursive: true });
    await svg.screenshot({ path: resolve(screenshots, "uart-top-structure.png") });
    await page.close();
  });
});
