// SystemVerilog interfaces in a structure view: the register block's interface port is a pin of
// its block, and the interface instance is where the connection through its modport, the writes
// into it and the reads from it end. The view is the engine's own for this design:
//
//   interface apb_if #(parameter int AW = 12) (input logic pclk, input logic presetn);
//     logic psel; logic [31:0] prdata;
//     modport slave (input psel, pclk, presetn, output prdata);
//   endinterface
//   module apb_regs (apb_if.slave bus, output logic [31:0] q); ... endmodule
//   module apb_top (input logic clk, rst_n, sel, output logic [31:0] q, rdata);
//     apb_if #(.AW(12)) u_bus (.pclk(clk), .presetn(rst_n));
//     apb_regs u_regs (.bus(u_bus.slave), .q(q));
//     assign u_bus.psel = sel;
//     assign rdata = u_bus.prdata;
//   endmodule
import { describe, expect, it } from "vitest";
import { DiagramCanvas } from "../src/diagram/DiagramCanvas.tsx";
import { buildDiagramLayout } from "../src/diagram/layout.ts";
import { pathSegments, type Segment } from "../src/diagram/router.ts";
import type { Graphic } from "../src/records/snapshot.ts";
import { crossesObstacle, referenceLeg, sharesRun } from "./router-support.ts";
import { render, unmount } from "./support/react-root.ts";

const VIEW = {"complete":true,"edges":[{"edit_span":null,"from":"signal:130:clk","id":"instance:194:pclk:clk:false","label":"clk","span":{"end":503,"start":449},"to":"region:194","to_port":"pclk","valid":true},{"edit_span":null,"from":"signal:130:rst_n","id":"instance:194:presetn:rst_n:false","label":"rst_n","span":{"end":503,"start":449},"to":"region:194","to_port":"presetn","valid":true},{"edit_span":null,"from":"region:194","id":"instance:214:bus:u_bus:false","label":"u_bus","span":{"end":549,"start":506},"to":"region:214","to_port":"bus","valid":true},{"edit_span":null,"from":"region:214","from_port":"q","id":"instance:214:q:q:true","label":"q","span":{"end":549,"start":506},"to":"signal:130:q","valid":true},{"edit_span":null,"from":"signal:130:sel","id":"read:234:sel","label":"sel","span":{"end":576,"start":552},"to":"region:234","valid":true},{"edit_span":null,"from":"region:234","id":"write:234:u_bus","label":"u_bus","span":{"end":576,"start":552},"to":"region:194","valid":true},{"edit_span":null,"from":"region:194","id":"read:245:u_bus","label":"u_bus","span":{"end":607,"start":579},"to":"region:245","valid":true},{"edit_span":null,"from":"region:245","id":"write:245:rdata","label":"rdata","span":{"end":607,"start":579},"to":"signal:130:rdata","valid":true}],"id":"module:130","kind":"structure","nodes":[{"id":"region:194","instance":{"connections_editable":true,"definition":{"complete":true,"document":"","kind":"interface","language":"sv","name":"apb_if","parameters":[{"default":"12","name":"AW","type_text":"int"}],"ports":[{"default":null,"direction":"input","name":"pclk","type_text":"logic","width":null},{"default":null,"direction":"input","name":"presetn","type_text":"logic","width":null}],"span":{"end":192,"start":0}},"issues":[],"parameters":[{"default":"12","name":"AW","overridden":true,"type_text":"int","value":"12"}],"parameters_editable":true,"pins":[{"actual_identifier":"clk","connected":true,"direction":"input","name":"pclk","signals":["clk"],"span":{"end":483,"start":480},"type_text":"logic","valid":true,"value":"clk","width":null},{"actual_identifier":"rst_n","connected":true,"direction":"input","name":"presetn","signals":["rst_n"],"span":{"end":500,"start":495},"type_text":"logic","valid":true,"value":"rst_n","width":null}],"unit":"apb_if"},"kind":"instance","label":"u_bus","span":{"end":503,"start":449}},{"id":"region:214","instance":{"connections_editable":true,"definition":{"complete":true,"document":"","language":"sv","name":"apb_regs","parameters":[],"ports":[{"default":null,"direction":"interface","name":"bus","type_text":"apb_if.slave","width":null},{"default":null,"direction":"output","name":"q","type_text":"logic [31:0]","width":"31:0"}],"span":{"end":325,"start":194}},"issues":[],"parameters":[],"parameters_editable":true,"pins":[{"connected":true,"direction":"interface","name":"bus","signals":["u_bus"],"span":{"end":539,"start":528},"type_text":"apb_if.slave","valid":true,"value":"u_bus.slave","width":null},{"actual_identifier":"q","connected":true,"direction":"output","name":"q","signals":["q"],"span":{"end":546,"start":545},"type_text":"logic [31:0]","valid":true,"value":"q","width":"31:0"}],"unit":"apb_regs"},"kind":"instance","label":"u_regs","span":{"end":549,"start":506}},{"display_name":"u_bus.psel_output","id":"region:234","kind":"region","label":"assign u_bus.psel","name_source":"automatic","span":{"end":576,"start":552}},{"display_name":"rdata_output","id":"region:245","kind":"region","label":"assign rdata","name_source":"automatic","span":{"end":607,"start":579}},{"id":"signal:130:clk","kind":"input","label":"clk","span":{"end":358,"start":355}},{"id":"signal:130:q","kind":"output","label":"q","span":{"end":417,"start":416}},{"id":"signal:130:rdata","kind":"output","label":"rdata","span":{"end":444,"start":439}},{"id":"signal:130:rst_n","kind":"input","label":"rst_n","span":{"end":377,"start":372}},{"id":"signal:130:sel","kind":"input","label":"sel","span":{"end":394,"start":391}}],"span":{"end":617,"start":327},"title":"apb_top"} as unknown as Graphic;

describe("interfaces in a structure view", () => {
  const layout = buildDiagramLayout({ view: VIEW, views: [VIEW] });
  const routed = new Set(layout.routes.map((w) => w.edge.id));

  it("draws every wire of the view, those ending at the interface instance included", () => {
    for (const edge of VIEW.edges) expect(routed.has(edge.id), edge.id).toBe(true);
  });

  it("gives the register block its interface pin and the interface instance a contact of its own", () => {
    const pins = (id: string) => [...(layout.contacts.get(id)?.keys() ?? [])].join(" ");
    expect(pins("region:214")).toContain(":bus");
    // Writes into the bus come in on its left, reads and connections leave on its right.
    expect(pins("region:194")).toContain("false:u_bus");
    expect(pins("region:194")).toContain("true:u_bus");
    const write = layout.routes.find((w) => w.edge.id === "write:234:u_bus")!;
    expect(write.to.x).toBeLessThan(layout.routes.find((w) => w.edge.id === "read:245:u_bus")!.from.x);
    const link = layout.routes.find((w) => w.edge.id === "instance:214:bus:u_bus:false")!;
    expect(link.fromOwner).toBe("region:194");
    expect(link.node).toBe("region:214");
  });

  it("routes sel too, though the direct reading of the search lets clk take sel's lead first", () => {
    // Each wire in order against the runs of those before it and every other net's wire ends.
    const ends = layout.routes.flatMap((w) => [{ p: w.geometry.from, net: w.net }, { p: w.geometry.to, net: w.net }]);
    const occupied: Segment[] = [];
    const reference = new Map<string, string | null>();
    for (const w of layout.routes) {
      const g = w.geometry;
      const points = ends.filter((t) => t.net !== w.net).map((t) => ({ x: t.p.x, y: t.p.y }));
      const path = referenceLeg(g.from, g.to, g.obstacles, g.fromBlock ?? null, g.toBlock ?? null, g.lane ?? 0, g.grid ?? 1, occupied.slice(), w.net, points);
      reference.set(w.edge.id, path);
      if (path) occupied.push(...pathSegments(path, w.net));
    }
    // clk, routed first, runs level with sel's contact on the assign block and turns one grid
    // step before it (the contact itself is a point it may not touch): along sel's lead, which
    // then shares a run with another net, and sel finds no route.
    const sel = layout.routes.find((w) => w.edge.id === "read:234:sel")!;
    const lead: Segment = { from: { x: 232, y: 136 }, to: sel.to, net: sel.net, startTerminal: false, endTerminal: true };
    const clkReference = reference.get("instance:194:pclk:clk:false")!;
    expect(pathSegments(clkReference, "clk").some((s) => sharesRun(s, lead))).toBe(true);
    expect(reference.get("read:234:sel")).toBeNull();

    // The view keeps every lead clear instead: every wire has a path, on no other net's run
    // and through no block but at its own ends.
    expect(layout.unrouted).toBe(0);
    const runs = layout.routes.map((w) => ({ w, segments: pathSegments(w.path!, w.net) }));
    for (const { w, segments } of runs) {
      expect(w.path, w.edge.id).not.toBeNull();
      for (const other of runs) {
        if (other.w.net === w.net) continue;
        expect(segments.some((s) => other.segments.some((o) => sharesRun(s, o))), `${w.edge.id} along ${other.w.edge.id}`).toBe(false);
      }
      segments.forEach((s, i) => {
        for (const o of w.geometry.obstacles) {
          if ((i === 0 && o === w.geometry.fromBlock) || (i === segments.length - 1 && o === w.geometry.toBlock)) continue;
          expect(crossesObstacle(s, o), w.edge.id).toBe(false);
        }
      });
    }
    expect(pathSegments(sel.path!, sel.net).some((s) => sharesRun(s, lead))).toBe(true);
    // clk now turns before sel's lead; the wires it does not push aside keep the reference's paths.
    for (const id of ["instance:194:presetn:rst_n:false", "write:245:rdata"]) {
      expect(layout.routes.find((w) => w.edge.id === id)!.path, id).toBe(reference.get(id));
    }

    // The same view gives the same paths, from nothing and from its own cache.
    const again = buildDiagramLayout({ view: VIEW, views: [VIEW] });
    const next = buildDiagramLayout({ view: VIEW, views: [VIEW], previous: layout });
    for (const w of layout.routes) {
      expect(again.routes.find((v) => v.edge.id === w.edge.id)!.path, w.edge.id).toBe(w.path);
      expect(next.routes.find((v) => v.edge.id === w.edge.id)!.path, w.edge.id).toBe(w.path);
    }
  });

  it("draws the interface pin on the register block and the wires at the bus on the canvas", () => {
    const page = render(<DiagramCanvas graphic={VIEW} />);
    const regs = page.querySelector('[data-node-id="region:214"]')!;
    expect([...regs.querySelectorAll("[data-pin]")].map((p) => p.getAttribute("data-pin"))).toContain("bus");
    const drawn = [...page.querySelectorAll("[data-signal-edge]")].map((w) => w.getAttribute("data-signal-edge"));
    for (const id of ["instance:214:bus:u_bus:false", "write:234:u_bus", "read:245:u_bus"]) expect(drawn).toContain(id);
    unmount();
  });
});
