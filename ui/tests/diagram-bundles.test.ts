// @vitest-environment node
// Bundle wiring on views the engine cannot produce as such: interface bundles of an instance's
// module, pins shared with plain wires, the locale order of connection ends, route keys and the
// placement of a bundle contact's name.
import { describe, expect, it } from "vitest";
import {
  bundleLabelOffset,
  bundlePins,
  bundleRouteIdentities,
  bundleRouteKey,
  bundleTopology,
  storedBundleRoute,
  type BundleConnection,
} from "../src/diagram/bundles.ts";
import type { Bundle, Definition, Edge, Graphic, ViewNode } from "../src/records/snapshot.ts";

const span = { start: 0, end: 0 };
const node = (id: string, kind: ViewNode["kind"], label = id, extra: Partial<ViewNode> = {}): ViewNode => ({
  id, kind, label, display_name: label, span, metadata_id: null, instance: null, operation: null, presentation: null, ...extra,
});
const edge = (id: string, from: string, to: string, label: string, ports: { from?: string; to?: string } = {}): Edge => ({
  id, from, to, label, display_label: label, from_port: ports.from ?? null, to_port: ports.to ?? null, span, edit_span: null, valid: true, presentation: null,
});
const bundle = (id: string, name: string, members: Record<string, string>, extra: Partial<Bundle> = {}): Bundle => ({
  id, name, complete: true, issues: [], source: { document: "top.sv", span },
  members: Object.entries(members).map(([m, signal]) => ({ member_id: m, name: m, signal })), member_signals: members, ...extra,
});
const view = (nodes: ViewNode[], edges: Edge[], bundles: Bundle[]): Graphic => ({
  id: "module:1", kind: "structure", title: "top", span: { start: 0, end: 400 }, complete: true, nodes, edges, bundles,
});

/** An instance of a module whose interface bundle groups the ports `valid` and `data`. */
function streamInstance(id: string, interfaces: Bundle[]): ViewNode {
  const definition = { name: "stream_sink", bundles: interfaces } as unknown as Definition;
  const pin = (name: string, direction: string) => ({ name, direction, actual_identifier: null, span: null, type_text: "logic", width: null, value: null, signals: [], connected: true, valid: true });
  return node(id, "instance", "u_sink", {
    instance: {
      unit: "stream_sink", architecture: null, definition, parameters: [], issues: [], parameters_editable: true, connections_editable: true,
      pins: [pin("clk", "input"), pin("valid", "input"), pin("data", "input"), pin("ready", "output")],
    },
  });
}

describe("bundle topology", () => {
  it("keys an instance's ports by its module's one interface bundle", () => {
    const port = bundle("st", "Stream", { valid: "valid", data: "data" });
    const sink = streamInstance("instance:9", [port]);
    const v = view(
      [node("region:2", "region", "producer"), node("signal:1:v", "signal", "v"), node("signal:1:d", "signal", "d"), sink],
      [edge("w:v", "region:2", "signal:1:v", "v"), edge("w:d", "region:2", "signal:1:d", "d"),
        edge("r:v", "signal:1:v", "instance:9", "v", { to: "valid" }), edge("r:d", "signal:1:d", "instance:9", "d", { to: "data" })],
      [bundle("tx", "Tx", { valid: "v", data: "d" })],
    );
    const topology = bundleTopology(v);
    expect(topology.issues).toEqual([]);
    expect(topology.edges).toEqual([]);
    expect(topology.hiddenSignals).toEqual(new Set(["signal:1:v", "signal:1:d"]));
    const pins = topology.connections.map((c) => [c.fromPin, c.toPin].sort());
    expect(pins).toContainEqual(["bundle:tx", "interface-bundle:st"]);
    const folded = bundlePins(sink, ["clk", "valid", "data"], ["ready"], topology.connections, topology.edges);
    expect(folded).toEqual({ inputs: ["clk", "interface-bundle:st"], outputs: ["ready"], labels: { "interface-bundle:st": "Stream" } });
  });

  it.each([
    ["two interface bundles share the port", [bundle("a", "A", { valid: "valid" }), bundle("b", "B", { v: "valid", data: "data" })], [], "Tx: choose one interface bundle for overlapping ports."],
    ["the port also has a plain wire", [], [edge("plain", "signal:1:x", "instance:9", "x", { to: "valid" })], "Tx: some ports also have connections outside this bundle."],
    ["the contact identity is taken", [], [], "Tx: the bundle contact identity is already used."],
  ] as const)("skips a bundle when %s", (_, interfaces, extra, issue) => {
    const sink = streamInstance("instance:9", [...interfaces]);
    const taken = issue.includes("identity") ? [node("bundle:tx", "signal", "tx")] : [];
    const v = view(
      [node("signal:1:v", "input", "v"), node("signal:1:x", "input", "x"), sink, ...taken],
      [edge("r:v", "signal:1:v", "instance:9", "v", { to: "valid" }), ...extra],
      [bundle("tx", "Tx", { valid: "v" })],
    );
    const topology = bundleTopology(v);
    expect(topology.issues).toEqual([issue]);
    expect(topology.connections).toEqual([]);
    expect(topology.edges.length).toBe(v.edges.length);
  });

  it("reports an incomplete bundle's own issues and leaves other views alone", () => {
    const v = view([node("signal:1:a", "input", "a")], [], [bundle("x", "X", {}, { complete: false, issues: ["member q is not declared."] })]);
    expect(bundleTopology(v).issues).toEqual(["X: member q is not declared."]);
    const machine = { ...v, kind: "fsm" as const };
    expect(bundleTopology(machine).edges).toBe(machine.edges);
  });

  it("orders a connection's ends by the locale, not by code units", () => {
    const v = view(
      [node("Zeta", "region", "Zeta"), node("alpha", "region", "alpha"), node("signal:1:s", "signal", "s")],
      [edge("e1", "Zeta", "alpha", "s")],
      [bundle("b", "B", { s: "s" })],
    );
    const [connection] = bundleTopology(v).connections;
    // Code units put "Z" before "a"; the web view's collation does not.
    expect([connection!.from, connection!.to]).toEqual(["alpha", "Zeta"]);
    expect(connection!.direction).toBe("reverse");
  });

  it("keeps a unit's port that also has a plain wire as its own pin", () => {
    const unit = node("region:4", "region", "merge");
    const connection = {
      id: "c", bundle: bundle("b", "B", { a: "a", c: "c" }), from: "bundle:b", to: "region:4", fromPin: "bundle:b", toPin: "bundle:b", direction: "forward",
      members: [{ name: "a", edge: edge("ra", "signal:1:a", "region:4", "a") }, { name: "c", edge: edge("rc", "signal:1:c", "region:4", "c") }],
    } as BundleConnection;
    const plain = edge("rc2", "signal:1:k", "region:4", "c");
    expect(bundlePins(unit, ["a", "c", "k"], ["q"], [connection], [plain])).toEqual({ inputs: ["a", "c", "k"], outputs: ["q"], labels: {} });
    expect(bundlePins(unit, ["a", "k", "c"], ["q"], [connection], [])).toEqual({ inputs: ["bundle:b", "k"], outputs: ["q"], labels: { "bundle:b": "B" } });
  });
});

describe("bundle route keys", () => {
  const units = [node("region:1", "region", "fetch", { metadata_id: "fetch" }), node("region:2", "region", "decode", { metadata_id: "decode" })];
  const connection = (from: string, to: string) => ({ bundle: bundle("bus", "Bus", {}), from, to, fromPin: "bundle:bus", toPin: "bundle:bus" });

  it("finds a route stored under one order of the ends from the other, its points reversed", () => {
    const forward = bundleRouteKey(connection("region:1", "region:2"), units)!;
    const backward = bundleRouteKey(connection("region:2", "region:1"), units)!;
    expect(forward.key).toBe(backward.key);
    expect(forward.key).toBe('[["object:decode","bundle:bus"],["object:fetch","bundle:bus"]]');
    expect([forward.reversed, backward.reversed]).toEqual([true, false]);
    const record = { routes: { [backward.key]: { signal: "bundle:bus", points: [[0, 0], [40, 0], [40, 80]] as [number, number][] } } };
    expect(storedBundleRoute(record, backward)?.points).toEqual([[0, 0], [40, 0], [40, 80]]);
    expect(storedBundleRoute(record, forward)?.points).toEqual([[40, 80], [40, 0], [0, 0]]);
    expect(storedBundleRoute({ routes: { [backward.key]: { signal: "other", points: [] } } }, backward)).toBeNull();
  });

  it("keys the bundle contact end as itself and refuses ends without a unique identity", () => {
    const withContact = bundleRouteKey({ ...connection("bundle:bus", "region:1"), fromPin: "bundle:bus" }, units)!;
    expect(withContact.key).toBe('[["bundle:bus","bundle:bus"],["object:fetch","bundle:bus"]]');
    const twins = [units[0]!, { ...units[1]!, metadata_id: "fetch" }];
    expect(bundleRouteKey(connection("region:1", "region:2"), twins)).toBeNull();
    expect(bundleRouteKey({ ...connection("region:1", "region:2"), bundle: bundle("bad id", "B", {}) }, units)).toBeNull();
    expect(bundleRouteKey({ ...connection("region:1", "region:2"), toPin: "port:x" }, units)).toBeNull();
  });

  it("gives end objects without identity readable ones unlike every identity of the view", () => {
    const bare = [node("region:1", "region", "fetch stage"), node("region:2", "region", "decode", { metadata_id: "fetch_stage" })];
    const identities = bundleRouteIdentities(connection("region:1", "region:2"), bare)!;
    expect([...identities]).toEqual([["region:1", "fetch_stage_2"]]);
    expect(bundleRouteKey(connection("region:1", "region:2"), bare, identities)).not.toBeNull();
    expect(bundleRouteIdentities({ ...connection("region:1", "region:2"), toPin: "port:x" }, bare)).toBeNull();
  });
});

describe("bundle contact names", () => {
  const box = { x: 8, y: -12, width: 40, height: 14, top: -16, bottom: 28 };
  it.each([
    ["nothing in the way", [], -16],
    ["the row above taken", [{ x: 0, y: -40, width: 80, height: 30 }], 32],
    ["both near rows taken", [{ x: 0, y: -40, width: 80, height: 30 }, { x: 0, y: 19, width: 80, height: 30 }], -40],
    ["every row taken", [{ x: -100, y: -2000, width: 400, height: 4000 }], -16],
  ] as const)("places the name with %s", (_, obstacles, offset) => {
    expect(bundleLabelOffset(box, obstacles, 8)).toBe(offset);
  });
});
