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

export function pageSession(): PageSession {
  let browser: Browser | undefined;
  let server: PageServer | undefined;
  beforeAll(async () => {
    [browser, server] = await Promise.all([launchChromium(), servePage()]);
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
