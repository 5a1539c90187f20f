// One Chromium and one server of the built page for a test file, started before its tests and
// closed after them.
import type { Browser, Page } from "playwright-core";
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

/** The page errors seen since a workspace page opened. */
/** Waits until the workspace's analysis is current. */
export const waitCurrent = (page: Page): Promise<void> => page.locator('main[data-analysis-state="current"]').waitFor();

/** The source editor's whole text, folded metadata comments included. */
export const sourceText = (page: Page): Promise<string> =>
  page.evaluate(() => (document.querySelector(".cm-content") as unknown as { cmTile: { root: { view: { state: { doc: { toString(): string } } } } } }).cmTile.root.view.state.doc.toString());

export const pageErrors = (page: Page): string[] => (page as Page & { errors?: string[] }).errors ?? [];

/**
 * The workspace at 1440×900 in a fresh context, once its document tabs show; `preferences` is the
 * stored preferences text, `init` runs before the page's scripts.
 */
export async function openWorkspace(session: PageSession, init?: () => void, preferences?: string): Promise<Page> {
  const context = await session.browser.newContext({ viewport: { width: 1440, height: 900 }, acceptDownloads: true });
  const page = await context.newPage();
  if (preferences !== undefined) {
    await page.addInitScript((text) => localStorage.setItem("zuzuzoviz.preferences.v1", text), preferences);
  }
  if (init !== undefined) await page.addInitScript(init);
  const errors: string[] = [];
  const messages: string[] = [];
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("console", (message) => messages.push(`${message.type()}: ${message.text()}`));
  (page as Page & { errors?: string[] }).errors = errors;
  await page.goto(`${session.server.origin}/`);
  const tab = page.getByRole("tab", { selected: true });
  try {
    await tab.waitFor({ timeout: 25_000 });
  } catch {
    // A page that did not come up on a loaded machine is loaded once more; what it showed is kept so
    // that a page that never comes up says why.
    const seen = await page.evaluate(() => ({
      main: document.querySelector("main")?.getAttribute("data-analysis-state") ?? null,
      tabs: document.querySelectorAll('[role="tab"]').length,
      text: document.body.innerText.slice(0, 300),
    })).catch((error: unknown) => String(error));
    process.stderr.write(`The workspace showed no selected tab within 25 s; loading it again. ${JSON.stringify({ seen, errors, messages })}\n`);
    await page.reload();
    try {
      await tab.waitFor({ timeout: 25_000 });
    } catch (error) {
      throw new Error(`The workspace showed no selected tab: ${JSON.stringify({ seen, errors, messages })}`, { cause: error });
    }
  }
  return page;
}
