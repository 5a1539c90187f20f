// Region naming in the browser preview with a fake agent on another loopback port (answering the
// CORS preflight): after a pause the automatic names land in the source as region metadata, the
// region tools rename the region at the cursor, and its marker's menu restores the automatic
// name. A screenshot of the region panel is kept.
import { mkdirSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openWorkspace, pageErrors, pageSession, waitCurrent } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
mkdirSync(screenshots, { recursive: true });

const session = pageSession();

/** An agent that names every region it is asked about "<alias>_named". */
let agent: Server;
let endpoint = "";
const asked: { region: string; module: string; hdl: string }[][] = [];
beforeAll(async () => {
  agent = createServer((request, response) => {
    const cors = {
      "access-control-allow-origin": request.headers.origin ?? "*",
      "access-control-allow-methods": "POST",
      "access-control-allow-headers": "content-type",
    };
    if (request.method === "OPTIONS") return void response.writeHead(204, cors).end();
    let body = "";
    request.on("data", (chunk: Buffer) => (body += chunk.toString("utf8")));
    request.on("end", () => {
      const regions = JSON.parse(JSON.parse(body).context.source) as { region: string; module: string; hdl: string }[];
      asked.push(regions);
      const names = Object.fromEntries(regions.map(({ region }) => [region, `${region.replace(/_register|_output|_logic/g, "")}_named`]));
      response.writeHead(200, { ...cors, "content-type": "application/json" }).end(JSON.stringify({ message: "```json\n" + JSON.stringify({ names }) + "\n```" }));
    });
  });
  await new Promise<void>((done) => agent.listen(0, "127.0.0.1", done));
  endpoint = `http://127.0.0.1:${(agent.address() as AddressInfo).port}/assist`;
});
afterAll(() => new Promise<void>((done) => agent.close(() => done())));

/** The editor's whole text, folded metadata comments included. */
const sourceText = (page: Page) =>
  page.evaluate(() => (document.querySelector(".cm-content") as unknown as { cmTile: { root: { view: { state: { doc: { toString(): string } } } } } }).cmTile.root.view.state.doc.toString());

describe("region naming in the browser preview", () => {
  it("names automatic regions after a pause, renames one from the region tools and restores it from its marker", async () => {
    const page = await openWorkspace(session, undefined, JSON.stringify({ ai: { endpoint, regionNames: true } }));
    const editor = page.getByLabel("HDL source editor");
    await waitCurrent(page);
    await expect.poll(() => sourceText(page)).toContain('"name_source":"ai"');
    expect(asked).toHaveLength(1);
    expect(asked[0]!.every((entry) => entry.module === "controller")).toBe(true);
    expect(asked[0]!.length).toBeGreaterThan(1);

    // The names show in the diagram once analysis catches up; nothing is asked again for them.
    await waitCurrent(page);
    await page.waitForTimeout(2000);
    expect(asked).toHaveLength(1);

    // The cursor into the busy assignment, away from its folded note at the line's end.
    await editor.getByText("assign busy").click();
    await page.keyboard.press("Home");
    for (let i = 0; i < 6; i++) await page.keyboard.press("ArrowRight");
    const tools = page.getByRole("button", { name: "Region tools" });
    await expect.poll(() => tools.isEnabled()).toBe(true);
    await tools.click();
    const panel = page.getByRole("dialog", { name: "Region tools" });
    await panel.waitFor();
    const field = panel.getByLabel("Region name");
    expect(await field.inputValue()).toMatch(/_named$/);
    expect(await panel.getByRole("button", { name: "Restore automatic name" }).isEnabled()).toBe(true);
    await field.fill("busy flag");
    await page.screenshot({ path: resolve(screenshots, "region-tools-panel.png") });
    await panel.getByRole("button", { name: "Rename" }).click();
    await panel.waitFor({ state: "detached" });
    await expect.poll(() => sourceText(page)).toContain('"name":"busy flag","name_source":"user"');

    // The region's marker opens the same panel; restoring the automatic name drops the user's one.
    await waitCurrent(page);
    await editor.locator(".cm-line", { hasText: "assign busy" }).locator(".source-layout-marker").click({ button: "right" });
    const fromMarker = page.getByRole("dialog", { name: "Region tools" });
    await expect.poll(() => fromMarker.getByLabel("Region name").inputValue()).toBe("busy flag");
    await fromMarker.getByRole("button", { name: "Restore automatic name" }).click();
    await fromMarker.waitFor({ state: "detached" });
    await expect.poll(() => sourceText(page)).not.toContain("busy flag");
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });
});
