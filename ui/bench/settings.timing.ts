// The preferences benchmark in Chromium, two pages of one origin: a slider step's page-thread work
// in the settings page, its arrival in the main page, and the store's read against a bare read.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { build } from "vite";
import { it } from "vitest";
import { launchChromium } from "../e2e/support/browser.ts";
import { servePage } from "../e2e/support/server.ts";
import { machine, median } from "./figures.ts";
import type { ReadResult } from "./preferences-bench.ts";

const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const steps = Number(process.env.HDL_BENCH_SLIDER_STEPS ?? 120);

const ms = (value: number) => `${value.toFixed(3)} ms`;
const summary = (values: number[]) =>
  `median ${ms(median(values))}, slowest ${ms(Math.max(...values))} (${values.length} steps)`;

// A record as a user keeps it: a few custom themes with their colours.
const record = {
  appearance: {
    selected: "dark",
    custom: [1, 2, 3].map((n) => ({
      id: `theme-${n}`,
      name: `Theme ${n}`,
      base: n === 2 ? "light" : "dark",
      colors: { background: "#20202a", accent: "#c0a0f0", keyword: "#d0b0ff", grid: "#8090a0" },
    })),
  },
};

/** In the main page, from document start: each storage event's page-thread work up to the next task. */
function timeArrivals() {
  const arrivals: number[] = [];
  Object.assign(window, { arrivals });
  window.addEventListener("storage", () => {
    const start = performance.now();
    const channel = new MessageChannel();
    channel.port1.onmessage = () => arrivals.push(performance.now() - start);
    channel.port2.postMessage(0);
  });
}

/** In the settings page: sets one control per step as a drag would and times its work up to the next task. */
function dragSteps(page: Page, selector: string, values: string[]) {
  return page.evaluate(
    async ([selector, values]) => {
      const control = document.querySelector(selector) as HTMLInputElement;
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      const nextTask = () =>
        new Promise<void>((done) => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => done();
          channel.port2.postMessage(0);
        });
      const times: number[] = [];
      for (const value of values) {
        const start = performance.now();
        setValue.call(control, value);
        control.dispatchEvent(new Event("input", { bubbles: true }));
        await nextTask();
        times.push(performance.now() - start);
        // A pointer moves at most once a frame.
        await new Promise((done) => requestAnimationFrame(() => setTimeout(done)));
      }
      return times;
    },
    [selector, values] as const,
  );
}

it("measures a slider step in the settings page and its arrival in the main page", async () => {
  const pages = mkdtempSync(resolve(tmpdir(), "preferences-bench-"));
  await build({
    root: import.meta.dirname,
    configFile: false,
    logLevel: "warn",
    build: { outDir: pages, emptyOutDir: true, rollupOptions: { input: resolve(import.meta.dirname, "preferences.html") } },
  });
  const [browser, server] = await Promise.all([launchChromium(), servePage(undefined, [], pages)]);
  try {
    const context = await browser.newContext({ viewport: { width: 960, height: 640 } });
    const setup = await context.newPage();
    await setup.goto(`${server.origin}/preferences.html`);
    await setup.evaluate(([key, text]) => localStorage.setItem(key, text), ["zuzuzoviz.preferences.v1", JSON.stringify(record)] as const);
    const reads = (await setup.evaluate(() => (globalThis as any).measureReads(20_000))) as ReadResult;
    await setup.close();

    const main = await context.newPage();
    await main.addInitScript(timeArrivals);
    await main.goto(`${server.origin}/`);
    await main.getByRole("status").waitFor();
    const settings = await context.newPage();
    await settings.goto(`${server.origin}/settings.html`);
    await settings.getByRole("tab", { name: "Workspace" }).waitFor();

    const fadeValues = Array.from({ length: steps }, (_, i) => String(10 + (i % 60)));
    // The baseline: the same step on a slider outside the page's components, which nothing handles.
    await settings.evaluate(() => {
      const bare = Object.assign(document.createElement("input"), { type: "range", id: "bench-bare" });
      document.body.append(bare);
    });
    const bare = await dragSteps(settings, "#bench-bare", fadeValues);
    const fade = await dragSteps(settings, 'input[aria-label="Right diagram visibility"]', fadeValues);
    const fadeArrivals = (await main.evaluate(() => (window as any).arrivals.splice(0))) as number[];

    await settings.getByRole("tab", { name: "Appearance" }).click();
    await settings.getByRole("combobox", { name: "Color theme" }).selectOption("theme-1");
    await settings.getByText("Theme colors").click();
    await main.evaluate(() => (window as any).arrivals.splice(0));
    const colourValues = Array.from({ length: steps }, (_, i) => `#${(0x202030 + i * 0x010101).toString(16)}`);
    // The first colour input is the window background.
    const colourSteps = await dragSteps(settings, ".theme-color-list > label:first-child input", colourValues);
    const colourArrivals = (await main.evaluate(() => (window as any).arrivals.splice(0))) as number[];

    const store = median(reads.store) / reads.reads;
    const bareRead = median(reads.bare) / reads.reads;
    const net = (values: number[]) => `${ms(median(values) - median(bare))} above the bare step`;
    const report = [
      ...machine(browser.version()),
      `== preferences (a record of ${reads.bytes} bytes)`,
      `a bare slider step that nothing handles (input event, next task): ${summary(bare)}`,
      `settings page, one "Right visibility" step (normalise, write, local event, re-render): ${summary(fade)}, ` +
        `${net(fade)} (target at most 4 ms)`,
      `main page, its arrival (storage event, read, normalise, re-render): ${summary(fadeArrivals)} (target at most 16 ms)`,
      `settings page, one custom theme colour step: ${summary(colourSteps)}, ${net(colourSteps)} (target at most 4 ms)`,
      `main page, its arrival with the theme re-applied: ${summary(colourArrivals)} (target at most 16 ms)`,
      `readPreferences on an unchanged store ${(store * 1e6).toFixed(1)} ns against a bare localStorage read ` +
        `${(bareRead * 1e6).toFixed(1)} ns: ratio ${(store / bareRead).toFixed(3)} (target at most 2)`,
    ];
    mkdirSync(resolve(out, ".."), { recursive: true });
    writeFileSync(resolve(out, "..", "ui-preferences-bench.txt"), `${report.join("\n")}\n`);
    process.stdout.write(`${report.join("\n")}\n`);
    await context.close();
  } finally {
    await browser.close();
    await server.close();
    rmSync(pages, { recursive: true, force: true });
  }
});
