// A test page of e2e/pages built on its own into a temporary directory, served, with Chromium.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { resolve } from "node:path";
import type { Browser } from "playwright-core";
import { build } from "vite";
import { pageBuild } from "../../vite.config.ts";
import { launchChromium } from "./browser.ts";
import { servePage, type PageServer } from "./server.ts";

export interface TestPage {
  browser: Browser;
  server: PageServer;
  close(): Promise<void>;
}

export async function openTestPage(html: string): Promise<TestPage> {
  const pages = resolve(import.meta.dirname, "../pages");
  const built = mkdtempSync(resolve(tmpdir(), `${html.replace(/\.html$/, "")}-page-`));
  const base = pageBuild(pages, built);
  await build({
    ...base,
    configFile: false,
    logLevel: "warn",
    // The source editor pages bundle CodeMirror whole; that size is expected here.
    build: { ...base.build, chunkSizeWarningLimit: 4096, rollupOptions: { input: resolve(pages, html) } },
  });
  const [browser, server] = await Promise.all([launchChromium(), servePage(built)]);
  return {
    browser,
    server,
    async close() {
      await browser.close();
      await server.close();
      rmSync(built, { recursive: true, force: true });
    },
  };
}
