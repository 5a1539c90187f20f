// @vitest-environment node
// Wire drags on a real derived view: a segment moved sideways pins its corners as waypoints and
// the engine writes the route (the next view draws through them); an end segment carries its
// terminal; a contact slides to the side facing the pointer; selected waypoints are removed.
import { beforeAll, describe, expect, it } from "vitest";
import { buildDiagramLayout, type DiagramLayout, keepsRoutes } from "../src/diagram/layout.ts";
import { presentationRequest } from "../src/diagram/presentation.ts";
import { contactSlide, grabSegment, segmentChanges, withoutPoints } from "../src/diagram/wire-drag.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { SourceEdit } from "../src/records/requests.ts";
import type { Graphic, Snapshot } from "../src/records/snapshot.ts";
import { applied, derived, structureViews } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";
import { LINK_CORE } from "./support/link-core.ts";


let client: EngineClient;
let snapshot: Snapshot;
let view: Graphic;
let layout: DiagramLayout;

const top = (s: Snapshot) => structureViews(s).find((v) => v.title === "link_top")!;

beforeAll(async () => {
  client = await EngineClient.create(fetchEngine);
  snapshot = derived(client, "link.sv", "sv", LINK_CORE);
  view = top(snapshot);
  layout = buildDiagramLayout({ view, views: snapshot.views, batchPresentation: true });
});

/** Sends changes of the link's top view and derives the text the engine's edits give. */
function roundTrip(text: string, s: Snapshot, changes: Parameters<typeof presentationRequest>[1]): { text: string; snapshot: Snapshot } {
  const built = presentationRequest(top(s), changes);
  if (!("request" in built)) throw new Error(built.error);
  const reply = client.request<{ edits: SourceEdit[] }>({ ...built.request, document: "link.sv", revision: s.revision } as never);
  const next = applied(text, reply.edits);
  return { text: next, snapshot: derived(client, "link.sv", "sv", next) };
}

const corner = (path: string) => path.match(/-?\d+(\.\d+)?/g)!.map(Number);

describe("wire drags", () => {
  it("moves a middle segment sideways (snapped) into a stored route the next view draws", () => {
    const wire = layout.routes.find((w) => w.edge.label === "mid")!;
    const nums = corner(wire.path!);
    const points: [number, number][] = [];
    for (let k = 0; k + 1 < nums.length; k += 2) points.push([nums[k]!, nums[k + 1]!]);
    const k = points.findIndex((p, i) => i > 0 && i + 1 < points.length - 1 && p[0] === points[i + 1]![0] && p[1] !== points[i + 1]![1]);
    expect(k).toBeGreaterThan(0);
    const at = [points[k]![0], (points[k]![1] + points[k + 1]![1]) / 2] as const;
    const grab = grabSegment(wire, at)!;
    expect(grab.horizontal).toBe(false);
    expect(segmentChanges(layout, view, wire, grab, 3, 8)).toEqual([]);
    const changes = segmentChanges(layout, view, wire, grab, -37, 8)!;
    expect(changes).toHaveLength(1);
    const stored = (changes[0]!.presentation.routes as Record<string, { points: number[][] }>)[wire.terminal!]!;
    expect(stored.points).toEqual([[points[k]![0] - 40, points[k]![1]], [points[k]![0] - 40, points[k + 1]![1]]]);
    expect(keepsRoutes({ view, views: snapshot.views }, changes)).toBe(true);

    const next = roundTrip(LINK_CORE, snapshot, changes);
    const after = buildDiagramLayout({ view: top(next.snapshot), views: next.snapshot.views });
    const drawn = after.routes.find((w) => w.edge.label === "mid")!;
    expect(drawn.route?.points).toEqual(stored.points);
    expect(corner(drawn.path!)).toContain(points[k]![0] - 40);

    // Removing both waypoints clears the route's points.
    const items = stored.points.map((p, index) => ({ kind: "point" as const, wire: drawn.edge.id, index, position: [p[0]!, p[1]!] as const }));
    const removed = withoutPoints(after, top(next.snapshot), items)!;
    expect((removed[0]!.presentation.routes as Record<string, { points: unknown[] }>)[wire.terminal!]!.points).toEqual([]);
    expect(withoutPoints(after, top(next.snapshot), [{ ...items[0]!, index: 5 }])).toBeNull();
  });

  it("carries the terminal at the end of a moved end segment", () => {
    const wire = layout.routes.find((w) => w.edge.label === "rx")!;
    const nums = corner(wire.path!);
    const at = [(nums[0]! + nums[2]!) / 2, nums[1]!] as const;
    const grab = grabSegment(wire, at)!;
    expect(grab.index).toBe(0);
    const changes = segmentChanges(layout, view, wire, grab, 16, 8);
    const rx = view.nodes.find((n) => n.label === "rx")!;
    const port = layout.ports.get(rx.id)!;
    expect(changes?.find((c) => c.node.id === rx.id)?.presentation).toEqual({ x: port.x, y: port.y + 16 });
  });

  it("slides a contact to the side facing the pointer, horizontal winning ties", () => {
    const block = layout.blocks.get(view.nodes.find((n) => n.kind === "instance" && n.label.includes("u_second"))!.id)!;
    const id = view.nodes.find((n) => n.kind === "instance" && n.label.includes("u_second"))!.id;
    const key = [...layout.contacts.get(id)!.keys()].find((k) => k.endsWith("din"))!;
    const cases: [string, readonly [number, number], string][] = [
      ["below", [block.x + 8, block.y + block.height / 2 + 4], "bottom"],
      ["right", [block.x + block.width / 2 + 4, block.y + 16], "right"],
      ["tie", [block.x - 0.25 * block.width, block.y - 0.25 * block.height], "left"],
    ];
    for (const [name, at, side] of cases) {
      const changes = contactSlide(layout, view, id, key, at, 8);
      expect((changes?.[0]?.presentation.contacts as Record<string, { side: string }> | undefined)?.[key]?.side, name).toBe(side);
    }
    // Beyond the end of a side there is no position.
    expect(contactSlide(layout, view, id, key, [block.x - block.width, block.y - 2 * block.height], 8)).toBeNull();
  });
});
