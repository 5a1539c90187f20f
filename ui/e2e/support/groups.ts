// A state machine whose source carries a composite state group, written by the real engine as a
// page edit writes it: the suites type this text in and find the group drawn.
import type { PresentationChange } from "../../src/diagram/layout.ts";
import { machineNode, presentationRequest } from "../../src/diagram/presentation.ts";
import { EngineClient } from "../../src/engine/client.ts";
import type { SourceEdit } from "../../src/records/requests.ts";
import { applied, derived } from "../../tests/support/derive.ts";
import { fetchEngine } from "../../tests/support/engines.ts";
import { benchMachine } from "../../tests/support/machines.ts";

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
