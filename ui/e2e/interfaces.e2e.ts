// A SystemVerilog interface in Chromium: the engine's structure view of a top holding an
// interface instance and a register block on its modport, drawn by the page's own canvas. The
// register block shows its interface pin, and the connection through the modport, the write
// into the bus (on the bus's left) and the read from it (on its right) are drawn as wires. The
// screenshot is kept.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openTestPage, type TestPage } from "./support/test-page.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
let testPage: TestPage;
beforeAll(async () => {
  testPage = await openTestPage("canvas-view.html");
});
afterAll(async () => {
  await testPage?.close();
});

// The engine's view of apb_top (see tests/diagram-interfaces.test.tsx for the source).
const VIEW = {"complete":true,"edges":[{"edit_span":null,"from":"signal:130:clk","id":"instance:194:pclk:clk:false","label":"clk","span":{"end":503,"start":449},"to":"region:194","to_port":"pclk","valid":true},{"edit_span":null,"from":"signal:130:rst_n","id":"instance:194:presetn:rst_n:false","label":"rst_n","span":{"end":503,"start":449},"to":"region:194","to_port":"presetn","valid":true},{"edit_span":null,"from":"region:194","id":"instance:214:bus:u_bus:false","label":"u_bus","span":{"end":549,"start":506},"to":"region:214","to_port":"bus","valid":true},{"edit_span":null,"from":"region:214","from_port":"q","id":"instance:214:q:q:true","label":"q","span":{"end":549,"start":506},"to":"signal:130:q","valid":true},{"edit_span":null,"from":"signal:130:sel","id":"read:234:sel","label":"sel","span":{"end":576,"start":552},"to":"region:234","valid":true},{"edit_span":null,"from":"region:234","id":"write:234:u_bus","label":"u_bus","span":{"end":576,"start":552},"to":"region:194","valid":true},{"edit_span":null,"from":"region:194","id":"read:245:u_bus","label":"u_bus","span":{"end":607,"start":579},"to":"region:245","valid":true},{"edit_span":null,"from":"region:245","id":"write:245:rdata","label":"rdata","span":{"end":607,"start":579},"to":"signal:130:rdata","valid":true}],"id":"module:130","kind":"structure","nodes":[{"id":"region:194","instance":{"connections_editable":true,"definition":{"complete":true,"document":"","kind":"interface","language":"sv","name":"apb_if","parameters":[{"default":"12","name":"AW","type_text":"int"}],"ports":[{"default":null,"direction":"input","name":"pclk","type_text":"logic","width":null},{"default":null,"direction":"input","name":"presetn","type_text":"logic","width":null}],"span":{"end":192,"start":0}},"issues":[],"parameters":[{"default":"12","name":"AW","overridden":true,"type_text":"int","value":"12"}],"parameters_editable":true,"pins":[{"actual_identifier":"clk","connected":true,"direction":"input","name":"pclk","signals":["clk"],"span":{"end":483,"start":480},"type_text":"logic","valid":true,"value":"clk","width":null},{"actual_identifier":"rst_n","connected":true,"direction":"input","name":"presetn","signals":["rst_n"],"span":{"end":500,"start":495},"type_text":"logic","valid":true,"value":"rst_n","width":null}],"unit":"apb_if"},"kind":"instance","label":"u_bus","span":{"end":503,"start":449}},{"id":"region:214","instance":{"connections_editable":true,"definition":{"complete":true,"document":"","language":"sv","name":"apb_regs","parameters":[],"ports":[{"default":null,"direction":"interface","name":"bus","type_text":"apb_if.slave","width":null},{"default":null,"direction":"output","name":"q","type_text":"logic [31:0]","width":"31:0"}],"span":{"end":325,"start":194}},"issues":[],"parameters":[],"parameters_editable":true,"pins":[{"connected":true,"direction":"interface","name":"bus","signals":["u_bus"],"span":{"end":539,"start":528},"type_text":"apb_if.slave","valid":true,"value":"u_bus.slave","width":null},{"actual_identifier":"q","connected":true,"direction":"output","name":"q","signals":["q"],"span":{"end":546,"start":545},"type_text":"logic [31:0]","valid":true,"value":"q","width":"31:0"}],"unit":"apb_regs"},"kind":"instance","label":"u_regs","span":{"end":549,"start":506}},{"display_name":"u_bus.psel_output","id":"region:234","kind":"region","label":"assign u_bus.psel","name_source":"automatic","span":{"end":576,"start":552}},{"display_name":"rdata_output","id":"region:245","kind":"region","label":"assign rdata","name_source":"automatic","span":{"end":607,"start":579}},{"id":"signal:130:clk","kind":"input","label":"clk","span":{"end":358,"start":355}},{"id":"signal:130:q","kind":"output","label":"q","span":{"end":417,"start":416}},{"id":"signal:130:rdata","kind":"output","label":"rdata","span":{"end":444,"start":439}},{"id":"signal:130:rst_n","kind":"input","label":"rst_n","span":{"end":377,"start":372}},{"id":"signal:130:sel","kind":"input","label":"sel","span":{"end":394,"start":391}}],"span":{"end":617,"start":327},"title":"apb_top"};

describe("an interface in a structure view", () => {
  it("draws the interface pin and the wires at the interface instance", async () => {
    const page = await testPage.browser.newPage({ viewport: { width: 2400, height: 900 }, deviceScaleFactor: 1 });
    const problems: string[] = [];
    page.on("pageerror", (error) => problems.push(error.message));
    await page.goto(`${testPage.server.origin}/canvas-view.html`);
    await page.waitForFunction(() => "showView" in globalThis);
    await page.evaluate((v) => (globalThis as unknown as { showView(view: unknown): void }).showView(v), VIEW);
    await page.locator('[data-node-id="region:214"]').waitFor();
    expect(problems).toEqual([]);
    expect(await page.locator('[data-node-id="region:214"] [data-pin="bus"]').count()).toBeGreaterThan(0);
    for (const id of ["instance:214:bus:u_bus:false", "write:234:u_bus", "read:245:u_bus"])
      expect(await page.locator(`[data-signal-edge="${id}"]`).count(), id).toBe(1);
    mkdirSync(screenshots, { recursive: true });
    await page.screenshot({ path: resolve(screenshots, "interface-structure.png") });
    await page.close();
  });
});
