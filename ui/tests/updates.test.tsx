// Updates against a fake clock and scripted desktop commands: when checks run, how a found update
// becomes ready or blocked, and how the install waits for the workspace's save step and recovers.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.hoisted(() => vi.fn<(command: string, args?: object) => Promise<unknown>>());
vi.mock("../src/shared/desktop.ts", () => ({ isDesktop: true, invokeDesktop: invoke }));

import { DesktopTools } from "../src/shared/DesktopTools.tsx";
import {
  failureInstallation,
  failureMessage,
  UpdateController,
  updateStatusLine,
  type UpdateOperations,
  type UpdateReply,
  type UpdateState,
} from "../src/shared/updates.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const MINUTE = 60_000;
const UNAVAILABLE = {
  status: "unavailable",
  message: "This copy of HDL Vorlen cannot replace itself here. Update it the way it was installed.",
};
const available = (extra: Partial<UpdateReply> = {}): UpdateReply => ({
  status: "available",
  version: "0.2.0",
  notes: "Faster wire routing.",
  installation: { status: "ready" },
  ...extra,
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

function controller(operations: Partial<UpdateOperations>, clock = { now: 0 }) {
  const calls: string[] = [];
  const made = new UpdateController({
    check: async () => {
      calls.push("check");
      return operations.check ? operations.check() : { status: "current" };
    },
    download: async () => {
      calls.push("download");
      return operations.download?.();
    },
    save: async () => {
      calls.push("save");
      return operations.save?.();
    },
    install: async () => {
      calls.push("install");
      return operations.install?.();
    },
    now: () => clock.now,
  });
  const states: UpdateState[] = [];
  made.subscribe((state) => states.push(state));
  return { made, calls, states, clock };
}

describe("UpdateController", () => {
  it("waits 15 minutes between unforced checks, also after a failed one, and checks at once when forced", async () => {
    const { made, calls, clock } = controller({ check: () => Promise.reject("The update service could not be reached.") });
    expect(await made.check()).toBe(true);
    expect(made.state).toMatchObject({ phase: "failed", error: "The update service could not be reached." });
    clock.now = 5 * MINUTE;
    expect(await made.check()).toBe(false);
    expect(await made.check(true)).toBe(true);
    clock.now += 14 * MINUTE;
    expect(await made.check()).toBe(false);
    clock.now += MINUTE;
    expect(await made.check()).toBe(true);
    expect(calls).toEqual(["check", "check", "check"]);
  });

  it.each([
    ["downloads a found update, then offers it", available(), ["check", "download"], "ready", ""],
    ["goes straight to ready when the update is already downloaded", available({ ready: true }), ["check"], "ready", ""],
    ["blocks an installation that cannot replace itself", available({ installation: UNAVAILABLE }), ["check", "download"], "blocked", UNAVAILABLE.message],
    ["blocks a read-only installation without a message", available({ installation: { status: "read-only" } }), ["check", "download"], "blocked", ""],
  ])("%s", async (_name, reply, expected, phase, error) => {
    const { made, calls, states } = controller({ check: async () => reply });
    await made.check();
    expect(calls).toEqual(expected);
    expect(made.state).toEqual({ phase, update: { ...reply, ready: true }, error });
    expect(states.map((state) => state.phase)).toEqual(["idle", "checking", ...(expected.length > 1 ? ["downloading"] : []), phase]);
  });

  it("keeps the update when the download fails, and runs no second check while one is under way", async () => {
    const download = deferred<unknown>();
    const { made, calls } = controller({ check: async () => available(), download: () => download.promise });
    const first = made.check(true);
    await vi.waitFor(() => expect(made.state.phase).toBe("downloading"));
    expect(await made.check(true)).toBe(false);
    download.reject("Could not download and verify the update: signature mismatch");
    await first;
    expect(made.state).toEqual({ phase: "failed", update: available(), error: "Could not download and verify the update: signature mismatch" });
    expect(calls).toEqual(["check", "download"]);
  });

  it("installs only from ready and only after the save step", async () => {
    const save = deferred<void>();
    const { made, calls } = controller({ check: async () => available(), save: () => save.promise });
    expect(await made.install()).toBe(false);
    await made.check();
    const installing = made.install();
    await vi.waitFor(() => expect(calls).toContain("save"));
    expect(made.state.phase).toBe("installing");
    expect(calls).not.toContain("install");
    save.resolve();
    expect(await installing).toBe(true);
    expect(calls).toEqual(["check", "download", "save", "install"]);
  });

  it.each([
    ["a failing save step returns to ready", { save: () => Promise.reject(new Error("Save or discard your simulation input drafts before updating.")) }, "ready", "Save or discard your simulation input drafts before updating.", { status: "ready" }],
    ["a refused install without status returns to ready", { install: () => Promise.reject({ message: "Download and verify the update first." }) }, "ready", "Download and verify the update first.", { status: "ready" }],
    [
      "an install refused with an unavailable status blocks",
      { install: () => Promise.reject({ message: `Could not install the update: ${UNAVAILABLE.message}`, installation: UNAVAILABLE }) },
      "blocked",
      `Could not install the update: ${UNAVAILABLE.message}`,
      UNAVAILABLE,
    ],
  ])("%s", async (_name, operations: Partial<UpdateOperations>, phase, error, installation) => {
    const { made, calls } = controller({ check: async () => available(), ...operations });
    await made.check();
    expect(await made.install()).toBe(false);
    expect(made.state).toMatchObject({ phase, error, update: { installation } });
    if (phase === "ready") expect(made.state.update).toEqual({ ...available(), ready: true });
    expect(calls.includes("install")).toBe(operations.install !== undefined);
  });

  it.each([
    ["a sentence", "Updates are switched off in this build.", "Updates are switched off in this build.", null],
    ["an error", new Error("boom"), "boom", null],
    ["a read-only status", { message: "m", installation: { status: "read-only", message: "ignored" } }, "m", { status: "read-only" }],
    ["an unavailable status", { message: "m", installation: UNAVAILABLE }, "m", UNAVAILABLE],
    ["an unavailable status without message", { message: "m", installation: { status: "unavailable" } }, "m", null],
    ["a ready status", { message: "m", installation: { status: "ready" } }, "m", null],
    ["an object without message", { code: 3 }, "[object Object]", null],
  ])("reads the message and installation status of %s", (_name, failure, message, installation) => {
    expect(failureMessage(failure)).toBe(message);
    expect(failureInstallation(failure)).toEqual(installation);
  });

  it.each([
    ["checking", null, "Checking for updates…"],
    ["downloading", null, "Downloading and verifying…"],
    ["ready", null, "Verified update ready to install."],
    ["blocked", null, "Update downloaded. Installation needs attention."],
    ["installing", null, "Saving your draft and installing…"],
    ["failed", null, "The update could not be prepared."],
    ["idle", { status: "current" }, "You have the current published version."],
    ["idle", null, "Check for a published update."],
  ] as const)("shows the status line of %s", (phase, update, line) => {
    expect(updateStatusLine({ phase, update, error: "" })).toBe(line);
  });
});

let unmount = () => {};
afterEach(() => {
  unmount();
  document.body.innerHTML = "";
  vi.useRealTimers();
});

async function show(props: Parameters<typeof DesktopTools>[0] = {}): Promise<HTMLElement> {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => root.render(<DesktopTools {...props} />));
  unmount = () => act(() => root.unmount());
  return host;
}

const button = (scope: ParentNode, name: string) =>
  Array.from(scope.querySelectorAll("button")).find((item) => item.getAttribute("aria-label") === name || item.textContent === name);

const tools = (host: HTMLElement) => host.querySelector<HTMLElement>(".desktop-tools")!;
const dialog = (host: HTMLElement) => host.querySelector<HTMLDialogElement>("dialog.desktop-dialog")!;

async function settle() {
  await act(async () => {
    for (let i = 0; i < 4; i += 1) await Promise.resolve();
  });
}

async function press(target: HTMLElement | undefined) {
  expect(target).toBeDefined();
  await act(async () => target!.click());
  await settle();
}

describe("DesktopTools updates", () => {
  let commands: string[];
  let script: Record<string, (args?: object) => Promise<unknown>>;
  beforeEach(() => {
    commands = [];
    script = {
      feedback_outbox: async () => [],
      update_check: async () => ({ status: "current" }),
      update_download: async () => null,
      update_install: () => new Promise(() => {}),
    };
    invoke.mockReset();
    invoke.mockImplementation((command, args) => {
      commands.push(command);
      const run = script[command];
      return run ? run(args) : Promise.reject(`unexpected ${command}`);
    });
  });

  it("checks at once, every four hours, on focus after 15 minutes and whenever the browser is back online", async () => {
    vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"] });
    vi.setSystemTime(new Date("2026-12-19T09:00:00Z"));
    const host = await show();
    const checks = () => commands.filter((command) => command === "update_check").length;
    expect(checks()).toBe(1);
    expect(tools(host).dataset["updateState"]).toBe("idle");

    vi.setSystemTime(Date.now() + 5 * MINUTE);
    await act(async () => window.dispatchEvent(new Event("focus")));
    expect(checks()).toBe(1);
    await act(async () => window.dispatchEvent(new Event("online")));
    await settle();
    expect(checks()).toBe(2);

    vi.setSystemTime(Date.now() + 15 * MINUTE);
    await act(async () => window.dispatchEvent(new Event("focus")));
    await settle();
    expect(checks()).toBe(3);

    await act(async () => vi.advanceTimersByTime(4 * 60 * MINUTE));
    await settle();
    expect(checks()).toBe(4);

    unmount();
    unmount = () => {};
    await act(async () => vi.advanceTimersByTime(4 * 60 * MINUTE));
    window.dispatchEvent(new Event("online"));
    expect(checks()).toBe(4);
  });

  it("offers a verified update, and a failing save step leaves it ready with the panel open and nothing installed", async () => {
    script["update_check"] = async () => available();
    const beforeUpdate = vi.fn(() => Promise.reject(new Error("Save or discard your simulation input drafts before updating.")));
    const host = await show({ beforeUpdate });
    await settle();
    expect(tools(host).dataset["updateState"]).toBe("ready");
    const update = button(host, "Update and restart")!;
    expect(update.textContent).toBe("Update");
    expect(update.title).toBe("Install version 0.2.0 and restart");

    await press(update);
    expect(beforeUpdate).toHaveBeenCalledTimes(1);
    expect(commands).not.toContain("update_install");
    expect(tools(host).dataset["updateState"]).toBe("ready");
    expect(dialog(host).open).toBe(true);
    expect(dialog(host).getAttribute("aria-label")).toBe("App updates");
    expect(dialog(host).querySelector("[role=alert]")?.textContent).toBe("Save or discard your simulation input drafts before updating.");
    expect(dialog(host).querySelector(".update-status")?.textContent).toBe("Verified update ready to install.");
    expect(dialog(host).querySelector("summary")?.textContent).toBe("What’s new in 0.2.0");
    expect(dialog(host).querySelector(".update-notes p")?.textContent).toBe("Faster wire routing.");
    expect(button(dialog(host), "Install and restart")).toBeDefined();
  });

  it("installs after the save step, and refuses to close the dialog while installing", async () => {
    script["update_check"] = async () => available();
    const saved = deferred<void>();
    const host = await show({ beforeUpdate: () => saved.promise });
    await settle();
    await press(button(host, "Updates"));
    await press(button(dialog(host), "Install and restart"));
    expect(tools(host).dataset["updateState"]).toBe("installing");
    expect(commands).not.toContain("update_install");
    expect(button(host, "Update and restart")?.textContent).toBe("Updating…");
    expect(button(host, "Update and restart")?.disabled).toBe(true);
    expect(button(dialog(host), "Close updates")?.disabled).toBe(true);
    expect(dialog(host).querySelector(".update-status")?.textContent).toBe("Saving your draft and installing…");

    await act(async () => dialog(host).dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    await act(async () => dialog(host).dispatchEvent(new Event("cancel", { cancelable: true })));
    expect(dialog(host).open).toBe(true);

    saved.resolve();
    await settle();
    expect(commands.filter((command) => command === "update_install")).toHaveLength(1);
  });

  it("shows an installation that cannot replace itself as action needed, with its message and Check again", async () => {
    script["update_check"] = async () => available();
    script["update_install"] = () => Promise.reject({ message: `Could not install the update: ${UNAVAILABLE.message}`, installation: UNAVAILABLE });
    const host = await show({ beforeUpdate: async () => {} });
    await settle();
    await press(button(host, "Update and restart"));
    expect(tools(host).dataset["updateState"]).toBe("blocked");
    expect(button(host, "Update and restart")).toBeUndefined();
    expect(button(host, "Updates · Action needed")).toBeDefined();
    expect(dialog(host).querySelector(".update-status")?.textContent).toBe("Update downloaded. Installation needs attention.");
    expect(dialog(host).querySelector("[role=alert]")?.textContent).toBe(`Could not install the update: ${UNAVAILABLE.message}`);
    expect(dialog(host).querySelector(".update-recovery")).toBeNull();

    script["update_check"] = async () => ({ status: "current" });
    await press(button(dialog(host), "Check again"));
    expect(tools(host).dataset["updateState"]).toBe("idle");
    expect(dialog(host).querySelector(".update-status")?.textContent).toBe("You have the current published version.");
    expect(dialog(host).querySelector("[role=alert]")).toBeNull();
    await press(button(dialog(host), "Close updates"));
    expect(dialog(host).open).toBe(false);
  });

  it("shows the read-only recovery in place of the error, with Open Applications and its failure", async () => {
    script["update_check"] = async () => available({ installation: { status: "read-only" } });
    const opened = deferred<unknown>();
    script["update_open_applications"] = () => opened.promise;
    const host = await show();
    await settle();
    expect(tools(host).dataset["updateState"]).toBe("blocked");
    await press(button(host, "Updates · Action needed"));
    expect(dialog(host).querySelector(".update-recovery")).not.toBeNull();
    expect(dialog(host).querySelector("[role=alert]")).toBeNull();
    await press(button(dialog(host), "Open Applications"));
    expect(button(dialog(host), "Opening…")?.disabled).toBe(true);
    opened.reject("Opening Applications is only available on macOS.");
    await settle();
    expect(dialog(host).querySelector("[role=alert]")?.textContent).toBe("Opening Applications is only available on macOS.");
    expect(button(dialog(host), "Open Applications")?.disabled).toBe(false);
  });

  it("turns a failed check into Retry update, and a retry that finds the update downloads it", async () => {
    script["update_check"] = () => Promise.reject("Updates are switched off in this build.");
    const host = await show();
    await settle();
    await press(button(host, "Updates"));
    expect(dialog(host).querySelector(".update-status")?.textContent).toBe("The update could not be prepared.");
    expect(dialog(host).querySelector("[role=alert]")?.textContent).toBe("Updates are switched off in this build.");
    script["update_check"] = async () => available();
    await press(button(dialog(host), "Retry update"));
    expect(commands.filter((command) => command.startsWith("update_"))).toEqual(["update_check", "update_check", "update_download"]);
    expect(tools(host).dataset["updateState"]).toBe("ready");
  });

  it("installs nothing when the tools were given no save step", async () => {
    script["update_check"] = async () => available();
    const host = await show();
    await settle();
    await press(button(host, "Update and restart"));
    expect(dialog(host).querySelector("[role=alert]")?.textContent).toBe("Updates are managed in the workspace window.");
    expect(commands).not.toContain("update_install");
    expect(tools(host).dataset["updateState"]).toBe("ready");
  });

  it("asks the desktop about no update in the settings page's report-only form", async () => {
    const host = await show({ reportOnly: true });
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
      window.dispatchEvent(new Event("online"));
    });
    await settle();
    expect(commands).toEqual(["feedback_outbox"]);
    expect(tools(host).hasAttribute("data-update-state")).toBe(false);
    expect(button(host, "Updates")).toBeUndefined();
  });
});
