// The main page while its engines start: the waiting panel, and the banner when they cannot.
import { act, StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { EngineClient } from "../src/engine/client.ts";
import type { Engines } from "../src/workspace/engines.ts";
import { IntakeDriver } from "../src/workspace/intake-driver.ts";
import { Workspace } from "../src/workspace/Workspace.tsx";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let unmount = () => {};
afterEach(() => unmount());

async function show(start: () => Promise<Engines>) {
  const element = document.createElement("div");
  document.body.append(element);
  const root = createRoot(element);
  await act(async () => root.render(<StrictMode><Workspace start={start} /></StrictMode>));
  unmount = () => {
    act(() => root.unmount());
    element.remove();
  };
  return element;
}

const fakeEngines = (dispose: () => void): Engines => ({
  client: {} as EngineClient,
  analyze: () => undefined,
  intake: new IntakeDriver({ frame: () => undefined, task: () => undefined }),
  dispose,
});

describe("Workspace", () => {
  it("waits on its engines", async () => {
    const page = await show(() => new Promise(() => undefined));
    expect(page.querySelector('[role="status"]')?.textContent).toBe("Opening workspace…Restoring your documents.");
    expect(page.querySelector('[role="alert"]')).toBeNull();
  });

  it("shows the failure in its banner and stays on 'Workspace could not open'", async () => {
    const page = await show(() => Promise.reject(new Error("HDL engine is unavailable.")));
    expect(page.querySelector('[role="alert"]')?.textContent).toBe("Error: HDL engine is unavailable.");
    expect(page.querySelector('[role="status"]')?.textContent).toBe("Workspace could not open");
  });

  it("keeps the engines of the mounted workspace only, and lets them go when it unmounts", async () => {
    const disposed = vi.fn();
    const page = await show(async () => fakeEngines(disposed));
    // Strict mode mounts twice: the first mount's engines are let go as soon as they arrive.
    expect(disposed).toHaveBeenCalledTimes(1);
    expect(page.querySelector('[role="status"]')?.textContent).toBe("Opening workspace…Restoring your documents.");
    unmount();
    unmount = () => {};
    expect(disposed).toHaveBeenCalledTimes(2);
  });
});
