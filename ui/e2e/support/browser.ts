// Debian's Chromium, headless, driven by playwright-core; never a browser of the tool's own.
import { chromium, type Browser } from "playwright-core";

/**
 * How long a click, a wait for an element or a navigation may take before it fails. Playwright's
 * own 30 s is less than one analysis of a large view takes on a small, busy machine; this is still
 * shorter than a test's limit, so a wait that never ends says which one it was.
 */
export const ACTION_TIMEOUT = 120_000;

export async function launchChromium(): Promise<Browser> {
  const args = ["--disable-gpu", "--disable-background-networking", "--disable-component-update", "--no-first-run"];
  // Chromium's sandbox refuses to start as root; anyone else keeps it.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
  // Every context takes the longer limit, including the one under `browser.newPage`.
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    context.setDefaultTimeout(ACTION_TIMEOUT);
    return context;
  };
  return browser;
}
