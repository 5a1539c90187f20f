// One Chromium and one server of the built page for a test file, started before its tests and
// closed after them.
import type { Browser } from "playwright-core";
import { afterAll, beforeAll } from "vitest";
import { launchChromium } from "./browser.ts";
import { servePage, type PageServer } from "./server.ts";

export interface PageSession {
  readonly browser: Browser;
  readonly server: PageServer;
}

/** `testPages` builds test pages to serve beside the built page, on its origin, and names their directory. */
export function pageSession(testPages?: () => Promise<string>): PageSession {
  let browser: Browser | undefined;
  let server: PageServer | undefined;
  beforeAll(async () => {
    const pages = await testPages?.();
    [browser, server] = await Promise.all([launchChromium(), servePage(undefined, [], pages)]);
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  return {
    get browser() {
      if (!browser) throw new Error("Chromium has not started.");
      return browser;
    },
    get server() {
      if (!server) throw new Error("The page server has not started.");
      return server;
    },
  };
}
