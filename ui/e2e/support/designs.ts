// Designs the suites type into the workspace: any text shown at one of its views, and a state
// machine whose source carries a composite state group, written by the real engine as a page edit
// writes it.
import type { Page } from "playwright-core";
import type { PresentationChange } from "../../src/diagram/layout.ts";
import { machineNode, presentationRequest } from "../../src/diagram/presentation.ts";
import { EngineClient } from "../../src/engine/client.ts";
import type { SourceEdit } from "../../src/records/requests.ts";
import type { Graphic } from "../../src/records/snapshot.ts";
import { applied, derived } from "../../tests/support/derive.ts";
import { fetchEngine } from "../../tests/support/engines.ts";
import { benchMachine } from "../../tests/support/machines.ts";
import { openWorkspace, type PageSession, waitCurrent } from "./session.ts";

/** A fresh workspace at 2600×1000 whose document holds `text`, showing the view titled `view`, current. */
export async function openDesign(session: PageSession, text: string, view: string, preferences?: string): Promise<Page> {
  const page = await openWorkspace(session, undefined, preferences);
  await page.setViewportSize({ width: 2600, height: 1000 });
  await waitCurrent(page);
  await page.getByLabel("HDL source editor").click();
  await page.keyboard.press("Control+A");
  await page.keyboard.insertText(text);
  await waitCurrent(page);
  await page.locator(`.graphics-tabs button[title="${view}"]`).click();
  await page.locator("section.engineering-diagram:not(.stale) .graph-node").first().waitFor();
  return page;
}

/** The five-state controller with "busy" grouping its second and third states ("TripleCircle" when asked). */
export async function groupedMachine(shape?: string): Promise<string> {
  const client = await EngineClient.create(fetchEngine);
  const text = benchMachine(5);
  const snapshot = derived(client, "ctrl.sv", "sv", text);
  const view = snapshot.views.find((v) => v.kind === "fsm")!;
  const members = ["st0_S1", "st0_S2"].map((label) => view.nodes.find((n) => n.label === label)!.id);
  const group = { name: "busy", members, x: 0, y: 0, width: 40, height: 40, ...(shape ? { shape } : {}) };
  const change: PresentationChange = { node: machineNode(view), presentation: { fsm_groups: { g_busy: group } } };
  const built = presentationRequest(view, [change]);
  if ("error" in built) throw new Error(built.error);
  const reply = client.request<{ edits: SourceEdit[] }>({ ...built.request, document: "ctrl.sv", revision: snapshot.revision });
  return applied(text, reply.edits);
}

/** The real engine's state-machine view of the seven-state controller with three inputs, as the benchmark core writes it. */
export async function benchMachineView(): Promise<Graphic> {
  const client = await EngineClient.create(fetchEngine);
  return derived(client, "engine_ctrl.sv", "sv", benchMachine(7, 3)).views.find((v) => v.kind === "fsm")!;
}
