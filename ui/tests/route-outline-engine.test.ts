// @vitest-environment node
// What the route editor and the outline editor send, on the real engine: each change lands in the
// source and the next view carries exactly the values sent.
import { beforeAll, describe, expect, it } from "vitest";
import { buildDiagramLayout, type WireEntry } from "../src/diagram/layout.ts";
import { openOutline, nudge, setClosed, setPartStyle, addPoint, type OutlineState } from "../src/diagram/outline-editing.ts";
import { netStyleChange, presentationRequest, routeChanges, wireRoute, type PresentationChange } from "../src/diagram/presentation.ts";
import { appearanceRoute, applyRoute, insertPoint, startingAppearance } from "../src/diagram/route-edit.ts";
import { EngineClient } from "../src/engine/client.ts";
import type { Shape, SignalRoute } from "../src/records/presentation.ts";
import type { SourceEdit } from "../src/records/requests.ts";
import type { Graphic } from "../src/records/snapshot.ts";
import { applied, derived, structureViews } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";

const FILTER = `package filt_pkg;
  typedef logic [7:0] sample_t;
endpackage

module smoother
  import filt_pkg::*;
(
  input  logic    clk,
  input  logic    rst_n,
  input  sample_t din,
  output sample_t dout
);
  sample_t held;
  sample_t sum;

  always_ff @(posedge clk or negedge rst_n) begin : hold
    if (!rst_n) held <= '0;
    else held <= din;
  end

  always_comb begin : average
    sum = (held >> 1) + (din >> 1);
  end

  always_ff @(posedge clk) begin : emit
    dout <= sum;
  end
endmodule
`;

describe("route and outline edits on the real engine", () => {
  let client: EngineClient;
  beforeAll(async () => {
    client = await EngineClient.create(fetchEngine);
  });

  let text = FILTER;
  const current = () => {
    const snapshot = derived(client, "smoother.sv", "sv", text);
    const view = structureViews(snapshot).find((v) => v.title === "smoother")!;
    return { snapshot, view, layout: buildDiagramLayout({ view, views: snapshot.views, preferences: { grid: 8 } }) };
  };
  const send = (view: Graphic, changes: readonly PresentationChange[]) => {
    const built = presentationRequest(view, changes);
    if (!("request" in built)) throw new Error(built.error);
    const snapshot = derived(client, "smoother.sv", "sv", text);
    const reply = client.request<{ revision: number; edits: SourceEdit[] }>({ ...built.request, document: "smoother.sv", revision: snapshot.revision } as never);
    expect(reply.edits.length).toBeGreaterThan(0);
    text = applied(text, reply.edits);
  };
  const wireOf = (layout: ReturnType<typeof current>["layout"], signal: string): WireEntry =>
    layout.routes.find((w) => w.edge.label === signal && w.editable)!;
  /** Applies a route the way the editor does: built first, then stored through the node's whole map. */
  const applyThrough = (signal: string, next: (route: SignalRoute, wire: WireEntry) => SignalRoute) => {
    const { view, layout } = current();
    const wire = wireOf(layout, signal);
    const route = wireRoute(wire);
    const outcome = applyRoute(route, next(route, wire), wire.geometry, false, (r) => {
      send(view, routeChanges(layout, view, wire, r)!);
      return true;
    });
    expect(outcome).toEqual({ ok: true });
    return wireOf(current().layout, signal);
  };

  it("pins a route, gives it a colour, and Automatic route takes the waypoints out but keeps the colour", () => {
    const pinned = applyThrough("sum", (route, wire) => {
      const middle = wire.geometry.from;
      return insertPoint(route, wire.geometry, { x: middle.x + 40, y: middle.y })!.route;
    });
    expect(pinned.route?.points).toHaveLength(1);
    const point = pinned.route!.points[0]!;
    expect(point.every((v) => v % 8 === 0)).toBe(true);
    const coloured = applyThrough("sum", (route) => appearanceRoute(route, { ...startingAppearance(route, "#ffffff"), stroke: "#22aa66", width: "2.5", style: "dashed" })!);
    expect(coloured.route).toEqual({ signal: "sum", points: [point], stroke: "#22aa66", stroke_width: 2.5, stroke_style: "dashed" });
    const automatic = applyThrough("sum", (route) => ({ ...route, points: [] }));
    expect(automatic.route).toEqual({ signal: "sum", points: [], stroke: "#22aa66", stroke_width: 2.5, stroke_style: "dashed" });
    expect(automatic.path).not.toBeNull();
  });

  it("switches a signal to local connections and back", () => {
    for (const style of ["local", "routed"] as const) {
      const { view, layout } = current();
      const change = netStyleChange(layout, wireOf(layout, "held"), style)!;
      expect(change, "held has a signal node").not.toBeNull();
      send(view, [change]);
      expect(wireOf(current().layout, "held").local).toBe(style === "local");
    }
  });

  const block = (view: Graphic, label: string) => view.nodes.find((n) => n.label === label)!;
  const applyShape = (label: string, edit: (s: OutlineState) => OutlineState): Shape => {
    const { view } = current();
    const node = block(view, label);
    const shape = edit(openOutline(node.presentation?.shape ?? null)).shape;
    send(view, [{ node, presentation: { shape } }]);
    return shape;
  };

  it("stores an edited closed outline and a composite part's fill as sent", () => {
    const outline = applyShape("average", (s) => nudge(addPoint(s), 1, "point", 0.01, 0.002));
    expect(outline.kind).toBe("path");
    expect(outline.closed).not.toBe(false);
    // The engine writes the transform out in full and leaves a closed outline's default out.
    const stored = block(current().view, "average").presentation!.shape!;
    expect(stored.knots).toEqual(outline.knots);
    expect(stored.knots).toHaveLength(5);
    expect([stored.kind, stored.closed !== false]).toEqual(["path", true]);

    const composite: Shape = {
      kind: "composite",
      parts: [
        { bounds: [0, 0, 1, 1], shape: { kind: "path", closed: true, knots: [{ point: [0, 0] }, { point: [1, 0] }, { point: [1, 1] }, { point: [0, 1] }] } },
        { bounds: [0.7, 0.4, 0.9, 0.6], shape: { kind: "path", closed: false, knots: [{ point: [0, 0.5] }, { point: [1, 0.5] }] }, fill: "none" },
      ],
    };
    const { view } = current();
    send(view, [{ node: block(view, "hold"), presentation: { shape: composite } }]);
    const filled = applyShape("hold", (s) => setPartStyle(setClosed(s, true), { fill: "#3366cc", stroke: "#112233" }));
    expect(filled.parts![0]!.fill).toBe("#3366cc");
    const back = block(current().view, "hold").presentation!.shape!;
    expect(back.parts!.map((p) => [p.fill, p.stroke])).toEqual(filled.parts!.map((p) => [p.fill, p.stroke]));
    expect(back.parts![0]!.shape.knots).toEqual(filled.parts![0]!.shape.knots);
  });
});
