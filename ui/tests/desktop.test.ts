// The page's bridge to the shell, with the shell's global faked before the module loads.
import { afterEach, describe, expect, it, vi } from "vitest";

type Bridge = typeof import("../src/shared/desktop.ts");

async function loadBridge(shell?: object): Promise<Bridge> {
  vi.resetModules();
  if (shell === undefined) delete (globalThis as Record<string, unknown>).__HDL_VORLEN__;
  else (globalThis as Record<string, unknown>).__HDL_VORLEN__ = shell;
  return import("../src/shared/desktop.ts");
}

function fakeShell() {
  const calls: { cmd: string; args: unknown }[] = [];
  const answers = new Map<string, (args: unknown) => Promise<unknown>>();
  return {
    calls,
    answers,
    shell: {
      desktop: true,
      window: { label: "main" },
      invoke: (cmd: string, args: unknown) => {
        calls.push({ cmd, args });
        return (answers.get(cmd) ?? (() => Promise.resolve(null)))(args);
      },
      listen: (event: string, handler: (e: unknown) => void) => {
        const listener = (e: Event) => handler((e as CustomEvent).detail);
        window.addEventListener("hdl-vorlen:" + event, listener);
        return Promise.resolve(() => window.removeEventListener("hdl-vorlen:" + event, listener));
      },
    },
  };
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>).__HDL_VORLEN__;
  vi.restoreAllMocks();
});

describe("in the browser preview", () => {
  it("is not the desktop and invokes nothing, even when a shell appears later", async () => {
    const bridge = await loadBridge();
    const late = fakeShell();
    (globalThis as Record<string, unknown>).__HDL_VORLEN__ = late.shell;
    expect(bridge.isDesktop).toBe(false);
    await expect(bridge.invokeDesktop("save_hdl", { id: "a", text: "" })).rejects.toBeTypeOf("string");
    await expect(bridge.listenDesktop("preferences-changed", () => {})).rejects.toBeTypeOf("string");
    expect(late.calls).toEqual([]);
  });

  it("opens Settings as a named pop-up once and focuses it on the second request", async () => {
    const bridge = await loadBridge();
    const popup = { closed: false, focus: vi.fn() };
    const open = vi.spyOn(window, "open").mockReturnValue(popup as unknown as Window);
    await bridge.openSettings();
    await bridge.openSettings();
    expect(open).toHaveBeenCalledTimes(1);
    expect(open).toHaveBeenCalledWith("/settings.html", "hdl-vorlen-settings", "popup=yes,width=960,height=640,resizable=yes");
    expect(popup.focus).toHaveBeenCalledTimes(2);
    popup.closed = true;
    await bridge.openSettings();
    expect(open).toHaveBeenCalledTimes(2);
  });

  it("says how to allow a refused pop-up", async () => {
    const bridge = await loadBridge();
    vi.spyOn(window, "open").mockReturnValue(null);
    await expect(bridge.openSettings()).rejects.toBe("Allow pop-up windows to open Settings.");
  });
});

describe("on the desktop", () => {
  it("passes a command's sentence on unchanged", async () => {
    const fake = fakeShell();
    fake.answers.set("open_settings_window", () => Promise.reject("The open_settings_window command is not available yet."));
    const bridge = await loadBridge(fake.shell);
    expect(bridge.isDesktop).toBe(true);
    await expect(bridge.openSettings()).rejects.toBe("The open_settings_window command is not available yet.");
    await expect(bridge.invokeDesktop("set_color_theme", { theme: "light" })).resolves.toBeNull();
    expect(fake.calls).toEqual([
      { cmd: "open_settings_window", args: {} },
      { cmd: "set_color_theme", args: { theme: "light" } },
    ]);
  });

  it("saves twice under one id while getFile keeps the opened text", async () => {
    const fake = fakeShell();
    const bridge = await loadBridge(fake.shell);
    const handle = new bridge.DesktopFileHandle({ id: "f1", name: "top.sv", text: "module top; endmodule\n" });
    const writer = await handle.createWritable();
    await writer.write("one");
    await writer.write("two");
    await writer.close();
    expect(fake.calls).toEqual([
      { cmd: "save_hdl", args: { id: "f1", text: "one" } },
      { cmd: "save_hdl", args: { id: "f1", text: "two" } },
    ]);
    const file = await handle.getFile();
    expect(file.name).toBe("top.sv");
    expect(await file.text()).toBe("module top; endmodule\n");
  });

  it("delivers events with their payload until unsubscribed", async () => {
    const fake = fakeShell();
    const bridge = await loadBridge(fake.shell);
    const heard: unknown[] = [];
    const stop = await bridge.listenDesktop("preferences-changed", (e) => heard.push(e.payload));
    const fire = (payload: unknown) =>
      window.dispatchEvent(new CustomEvent("hdl-vorlen:preferences-changed", { detail: { event: "preferences-changed", payload } }));
    fire({ sequence: 1 });
    stop();
    fire({ sequence: 2 });
    expect(heard).toEqual([{ sequence: 1 }]);
  });
});
