// Ask AI on the built page through an emulated desktop: the question goes to "assist" with the
// selected characters, the answer shows as text with the proposal's diff, and applying it is one
// edit that one undo takes back. A screenshot of the dialog with its diff is kept.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { openWorkspace, pageErrors, pageSession, waitCurrent } from "./support/session.ts";

const screenshots = resolve(process.env.HDL_E2E_OUT ?? resolve(import.meta.dirname, "../../build-e2e"));
mkdirSync(screenshots, { recursive: true });

const session = pageSession();

// Runs in the page: the shell's global, answering "assist" as a local agent would, with a proposal
// that makes the busy output registered.
function shell() {
  const calls: { command: string; args: unknown }[] = [];
  const scope = window as unknown as Record<string, unknown>;
  scope.__calls = calls;
  scope.__HDL_VORLEN__ = {
    desktop: true,
    invoke: async (command: string, args: Record<string, unknown>) => {
      calls.push({ command, args: JSON.parse(JSON.stringify(args ?? {})) });
      if (command !== "assist") return null;
      const { source } = args.request as { source: string };
      await new Promise((done) => setTimeout(done, 300));
      return {
        message: "busy is decoded from the state register, so it is glitch-free only as far as <state> is.\nA registered busy costs one flop.",
        proposal: { source: source.replace("  assign busy = (state != IDLE);", "  // Registered: busy follows the next state.\n  always_ff @(posedge clk) busy <= (state_next != IDLE);") },
      };
    },
    listen: async () => () => undefined,
  };
}

describe("Ask AI on an emulated desktop", () => {
  it("asks about the selection, shows the answer and its diff, and applies the proposal as one undoable edit", async () => {
    const page = await openWorkspace(session, shell);
    await waitCurrent(page);
    const editor = page.getByLabel("HDL source editor");
    // Select the comparison at the end of the busy line with the keyboard.
    await editor.getByText("assign busy").click();
    await page.keyboard.press("End");
    for (let i = 0; i < 16; i++) await page.keyboard.press("Shift+ArrowLeft");

    await page.getByRole("button", { name: "Ask AI" }).click();
    const dialog = page.getByRole("dialog", { name: "Ask AI" });
    await dialog.waitFor();
    await expect.poll(() => dialog.locator(".ai-selection-note").textContent()).toBe("Selected source range included");
    await dialog.getByLabel("What do you want to understand or change?").fill("Is busy glitch-free?");
    await dialog.getByRole("button", { name: "Ask" }).click();
    await dialog.getByRole("button", { name: "Thinking…" }).waitFor();
    await dialog.locator(".ai-proposal").waitFor();
    expect(await dialog.locator(".ai-reply pre").textContent()).toContain("as far as <state> is.");

    const asked = await page.evaluate(() => (window as unknown as { __calls: { command: string; args: { request: Record<string, unknown> } }[] }).__calls.filter((c) => c.command === "assist"));
    expect(asked).toHaveLength(1);
    expect(asked[0]!.args.request).toMatchObject({ prompt: "Is busy glitch-free?", language: "sv", selection: "(state != IDLE);" });
    expect(asked[0]!.args.request).not.toHaveProperty("endpoint");
    const diff = await dialog.getByLabel("HDL proposal diff").textContent();
    expect(diff).toContain("-   assign busy = (state != IDLE);");
    expect(diff).toContain("+   always_ff @(posedge clk) busy <= (state_next != IDLE);");
    await dialog.screenshot({ path: resolve(screenshots, "ask-ai-proposal.png") });

    await dialog.getByRole("button", { name: "Apply proposed HDL" }).click();
    await dialog.waitFor({ state: "detached" });
    await expect.poll(() => editor.textContent()).toContain("busy <= (state_next != IDLE);");
    expect(await editor.textContent()).not.toContain("assign busy");
    await page.getByRole("button", { name: "Undo source edit" }).click();
    await expect.poll(() => editor.textContent()).toContain("assign busy = (state != IDLE);");
    expect(await editor.textContent()).not.toContain("state_next != IDLE");
    expect(pageErrors(page)).toEqual([]);
    await page.context().close();
  });
});
