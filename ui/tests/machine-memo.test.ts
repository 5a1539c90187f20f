// @vitest-environment node
// A state machine's layout carried from its last layout: through drags, stored layouts, moved
// curve points, states that come and go and hostile values, every step equals a layout from
// scratch; and it is the carry that does the work (most box candidates keep their outcome).
import { describe, expect, it } from "vitest";
import type { Edge, FsmAction, Graphic, Presentation, ViewNode } from "../src/records/snapshot.ts";
import type { StateGeometry } from "../src/diagram/fsm-geometry.ts";
import { machineLayout, type MachineLayout } from "../src/diagram/fsm-layout.ts";
import { buildDiagramLayout, LayoutModel, type LayoutInput } from "../src/diagram/layout.ts";
import { CANDIDATE_RINGS, candidateGroup, GROUP_RINGS, MachineMemo, REGION, refreshBands, type CandidateRecord } from "../src/diagram/machine-memo.ts";
import { LabelMemo, placeTransitionLabels } from "../src/diagram/fsm-labels.ts";
import { generator } from "./support/random.ts";
import { transition } from "./support/machines.ts";

const span = { start: 0, end: 0 };

/** A controller of `count` states: state, next-state and transition actions, a reset and a common action. */
function controller(count: number, seed: number): Graphic {
  const g = generator(seed);
  const names = Array.from({ length: count }, (_, i) => `${g.pick(["IDLE", "REQ_WAIT", "BURST", "RESP_DRAIN", "ERR"])}_${i}`);
  const nodes: ViewNode[] = names.map((id) => ({
    id, kind: "state", label: id, display_name: id, span, metadata_id: null, instance: null, operation: null, presentation: null,
  }));
  const edges: Edge[] = Array.from({ length: 2 * count }, (_, i) => {
    const from = names[i % count]!;
    const to = i % 7 === 3 ? from : names[g.int(0, count - 1)]!;
    return transition(`t${i}`, from, to, i % 6 === 0 ? "always" : `beat_q == ${g.int(0, 15)} && !fifo_full`);
  });
  const action = (state: string | null, i: number, extra: Partial<FsmAction> = {}): FsmAction => ({
    state, guards: i % 4 === 0 ? [`len_q > ${i}`] : [], target: `out${i}_q`, operator: "<=", value: `data_i[${i % 8}] ^ mask_q`, span, ...extra,
  });
  const actions: FsmAction[] = [
    ...names.map((s, i) => action(s, i)),
    ...names.slice(0, 4).map((s, i) => action(s, 50 + i, { decode: { basis: "next", selector: "state_d" } })),
    ...edges.filter((e) => e.from !== e.to).slice(0, 6).map((e, i) => action(e.from, 80 + i, { owner: { kind: "transition", edges: [e.id] } })),
    action(null, 99, { owner: { kind: "common" } }),
  ];
  return {
    id: "fsm:1:state_q", kind: "fsm", title: "ctrl · state_q", span, complete: true, nodes, edges,
    fsm: {
      state: "state_q", next_state: "state_d", processes: [], actions,
      controls: [{ kind: "reset", label: "rst_n", target: names[0]!, edge: "falling", span }],
    },
  };
}

const moved = (states: ReadonlyMap<string, StateGeometry>, id: string, dx: number, dy: number) =>
  new Map([...states].map(([k, s]) => [k, k === id ? { ...s, x: s.x + dx, y: s.y + dy } : { ...s }]));

/** What a machine's layout is, without the memo's own records. */
const shown = (m: MachineLayout) => ({ ...m });

describe("a machine's layout carried from its last one", () => {
  it("equals a layout from scratch through a drag, stored layouts, curve points and states that come and go", () => {
    let view = controller(14, 7);
    const memo = new MachineMemo();
    const start = machineLayout(view, { memo });
    let states = start.states;
    const steps: [string, () => void][] = [];
    const dragged = view.nodes[4]!.id;
    for (let i = 1; i <= 8; i++) steps.push([`drag step ${i}`, () => (states = moved(states, dragged, 9, -5))]);
    steps.push(["another state jumps", () => (states = moved(states, view.nodes[9]!.id, -260, 140))]);
    const box = start.annotations.find((a) => a.kind === "actions" && a.ownerStateId !== undefined)!;
    const withLayouts = (layouts: Record<string, unknown>) => {
      view = { ...view, fsm: { ...view.fsm!, presentation: { ...(view.fsm!.presentation ?? {}), annotation_layouts: layouts } as Presentation } };
    };
    steps.push(["a box stored at a place", () => withLayouts({ [box.layoutKey!]: { x: box.x + 40, y: box.y + 30 } })]);
    steps.push(["the stored box moves", () => withLayouts({ [box.layoutKey!]: { x: box.x - 120, y: box.y + 60 } })]);
    steps.push(["the stored box goes back to the rings", () => withLayouts({})]);
    const curved = view.edges.find((e) => e.from !== e.to)!.id;
    steps.push(["curve points stored", () => {
      view = { ...view, edges: view.edges.map((e) => (e.id === curved ? { ...e, presentation: { points: [[420, 40], [520, 610]] } } : e)) };
    }]);
    steps.push(["a label pinned", () => {
      view = { ...view, edges: view.edges.map((e) => (e.id === "t1" ? { ...e, presentation: { label: { x: 300, y: 300 } } } : e)) };
    }]);
    // Two transitions of one id, both labels pinned: each is an item of its own, the first moving.
    const twins = (x: number) => {
      view = { ...view, edges: view.edges.map((e, i) => (i === 2 ? { ...e, presentation: { label: { x, y: 260 } } } : i === 3 ? { ...e, id: "t2", presentation: { label: { x: 380, y: 420 } } } : e)) };
    };
    for (const x of [200, 320, 460, 300]) steps.push([`labels of a repeated id pinned, the first at ${x}`, () => twins(x)]);
    steps.push(["a state goes", () => {
      const gone = view.nodes[6]!.id;
      view = { ...view, nodes: view.nodes.filter((n) => n.id !== gone) };
      states = new Map([...states].filter(([k]) => k !== gone));
    }]);
    steps.push(["a state comes back far away", () => {
      view = controller(14, 7);
      states = new Map([...states, [view.nodes[6]!.id, { x: 2400, y: -300, width: 92, height: 92, shapeKind: "ellipse" }]]);
    }]);
    steps.push(["a state of no size", () => (states = new Map([...states].map(([k, s], i) => [k, i === 2 ? { ...s, width: Number.NaN } : s])))]);
    for (const [name, step] of steps) {
      step();
      const carried = machineLayout(view, { states: new Map(states), memo });
      const fresh = machineLayout(view, { states: new Map(states) });
      expect(shown(carried), name).toEqual(shown(fresh));
    }
  });

  it("takes a candidate's outcome from the last search where nothing it looked at changed", () => {
    // (A rejected candidate keeps only what stood in its way; a counted one all it looked at.)
    const view = controller(24, 11);
    const memo = new MachineMemo();
    const start = machineLayout(view, { memo });
    // A box whose search counted the penalty of a candidate before the one it chose.
    const exactBefore = (r: CandidateRecord) => r.exact.findIndex((e, i) => e === 1 && i < r.last && r.outcome[i]! > 0);
    const [id, entry] = [...memo.boxes].find(([, b]) => b.record && exactBefore(b.record) >= 0)!;
    const record = entry.record!;
    const counted = exactBefore(record);
    // Told that this candidate is a free place, the next layout takes it when all that changed lies
    // far away (a label pinned far off the drawing) and the box's search is not skipped as a whole
    // (its union of regions, and that of each group of its candidates, made to cover everything).
    record.outcome[counted] = 0;
    record.union.set([-Infinity, -Infinity, Infinity, Infinity]);
    for (let g = 0; g < record.groups.length; g += 4) record.groups.set([-Infinity, -Infinity, Infinity, Infinity], g);
    const changed = { ...view, edges: view.edges.map((e, i) => (i === 1 ? { ...e, presentation: { label: { x: 90_000, y: 90_000 } } } : e)) };
    const box = (m: MachineLayout) => m.annotations.find((a) => a.id === id)!;
    const again = machineLayout(changed, { memo });
    const fresh = machineLayout(changed);
    expect([box(again).x, box(again).y]).not.toEqual([box(fresh).x, box(fresh).y]);
    // A state moved onto that place changes what the candidate looked at: it is tried again.
    const onto = view.nodes[23]!.id;
    const s = start.states.get(onto)!;
    const states = moved(start.states, onto, box(again).x - s.x, box(again).y - s.y);
    expect(shown(machineLayout(changed, { states: new Map(states), memo }))).toEqual(shown(machineLayout(changed, { states: new Map(states) })));
  });

  it("counts again a candidate whose count stopped early once the best before it got worse", () => {
    // A box that searched every ring, and a place it counted in full in another band of rings
    // than the one it chose. Told that the chosen place was rejected, that this place's count
    // stopped early (at its own count) and that every other place counts far more, the next
    // search (the chosen place's group made to meet a change far off) finds nothing changed
    // around that place, yet must count it again: nothing before it is as good any more, and it
    // is the box's place now.
    const view = controller(24, 11);
    const memo = new MachineMemo();
    machineLayout(view, { memo });
    const pair = (r: CandidateRecord): [number, number] | null => {
      if (r.last !== r.outcome.length - 1) return null;
      const directions = (r.outcome.length - 1) / (CANDIDATE_RINGS - 1);
      const band = (i: number) => (i === 0 ? -1 : Math.floor((i - 1) / directions / GROUP_RINGS));
      const chosen = r.outcome.reduce((at, o, i) => (o >= 0 && (at < 0 || o < r.outcome[at]!) ? i : at), -1);
      const other = r.outcome.findIndex((o, i) => o >= 0 && r.exact[i] === 1 && i > 0 && band(i) !== band(chosen));
      return chosen >= 0 && other >= 0 ? [chosen, other] : null;
    };
    const [id, entry] = [...memo.boxes].find(([, b]) => b.record && pair(b.record))!;
    const record = entry.record!;
    const [chosen, at] = pair(record)!;
    const g = record.regions, o = REGION * at;
    const place = [(g[o]! + g[o + 2]!) / 2, (g[o + 1]! + g[o + 3]!) / 2];
    record.outcome.forEach((v, i) => {
      if (v >= 0 && i !== at && i !== chosen) [record.outcome[i], record.exact[i]] = [1000, 1];
    });
    record.exact[at] = 0;
    record.outcome[chosen] = -1;
    record.staleBands?.fill(1);
    refreshBands(record);
    record.groups.set([-Infinity, -Infinity, Infinity, Infinity], 4 * candidateGroup(record.outcome.length, chosen));
    record.union.set([-Infinity, -Infinity, Infinity, Infinity]);
    const changed = { ...view, edges: view.edges.map((e, i) => (i === 1 ? { ...e, presentation: { label: { x: 90_000, y: 90_000 } } } : e)) };
    const box = machineLayout(changed, { memo }).annotations.find((a) => a.id === id)!;
    expect(box.x).toBeCloseTo(place[0]!, 2);
    expect(box.y).toBeCloseTo(place[1]!, 2);
  });

  it("places the other boxes as from scratch while a stored box comes and goes", () => {
    // The box's padded place and its leader come to and leave places other boxes' candidates
    // looked at: a rejected one stays rejected while what stood in its way stands, a counted one
    // keeps its count while nothing came where it looked and no leader there changed.
    let view = controller(14, 7);
    const memo = new MachineMemo();
    const box = machineLayout(view, { memo }).annotations.find((a) => a.layoutKey === "actions:IDLE_0")!;
    for (const [dx, dy] of [[240, 180], [240, 340], [400, -140], [-400, 500], [80, -300]] as const) {
      for (const layouts of [{ [box.layoutKey!]: { x: box.x + dx, y: box.y + dy } }, {}]) {
        view = { ...view, fsm: { ...view.fsm!, presentation: { annotation_layouts: layouts } as Presentation } };
        const step = `${dx}, ${dy} ${Object.keys(layouts).length > 0 ? "stored" : "freed"}`;
        expect(machineLayout(view, { memo }).annotations, step).toEqual(machineLayout(view).annotations);
      }
    }
  });

  it("keeps what boxes and labels that stay where they were put into the scene", () => {
    // A stored box nudged, a label pinned and nudged: the other boxes near them search again and
    // mostly come back to their places, the labels mostly keep theirs. A box back at its place with
    // the same inputs keeps what it put into the scene there, a label equal to its last box is that
    // very box, and every step equals a layout from scratch.
    let view = controller(14, 7);
    const memo = new MachineMemo();
    let last = machineLayout(view, { memo });
    const box = last.annotations.find((a) => a.layoutKey === "actions:IDLE_0")!;
    const label = last.labels.get("t1")!;
    const stored = (layouts: Record<string, unknown>) => {
      view = { ...view, fsm: { ...view.fsm!, presentation: { annotation_layouts: layouts } as Presentation } };
    };
    const pinned = (x: number, y: number) => {
      view = { ...view, edges: view.edges.map((e) => (e.id === "t1" ? { ...e, presentation: { label: { x, y } } } : e)) };
    };
    const steps: [string, () => void][] = [
      ["a box stored beside its place", () => stored({ [box.layoutKey!]: { x: box.x + 20, y: box.y + 10 } })],
      ["the stored box nudged", () => stored({ [box.layoutKey!]: { x: box.x + 26, y: box.y + 14 } })],
      ["the stored box nudged back", () => stored({ [box.layoutKey!]: { x: box.x + 20, y: box.y + 10 } })],
      ["a label pinned beside its place", () => pinned(label.x + 12, label.y + 6)],
      ["the pinned label nudged", () => pinned(label.x + 18, label.y + 9)],
    ];
    const sameOwn = (a: readonly unknown[] | undefined, b: readonly unknown[] | undefined) =>
      a !== undefined && b !== undefined && a.length === b.length && a.every((v, i) => Object.is(v, b[i]));
    for (const [name, step] of steps) {
      step();
      const settled = new Map([...memo.boxes].map(([id, b]) => [id, b]));
      const carried = machineLayout(view, { memo });
      expect(shown(carried), name).toEqual(shown(machineLayout(view)));
      for (const [id, now] of memo.boxes) {
        const was = settled.get(id);
        if (now.manual || !was?.settled || !now.settled || !sameOwn(was.own, now.own)) continue;
        if (JSON.stringify(was.settled.spot) === JSON.stringify(now.settled.spot)) expect(now.settled, `${name}: box ${id}`).toBe(was.settled);
      }
      for (const [id, l] of carried.labels) {
        const old = last.labels.get(id);
        if (old !== undefined && JSON.stringify(old) === JSON.stringify(l)) expect(l, `${name}: label ${id}`).toBe(old);
      }
      last = carried;
    }
  });

  it("searches a label again when its own box moved, whatever changed near its last rings", () => {
    // A nudged state moves the anchors of its transitions, whose labels' rings then start elsewhere.
    const view = controller(14, 7);
    const memo = new MachineMemo();
    const start = machineLayout(view, { memo });
    for (const [id, dx, dy] of [["ERR_2", -40, 20], ["ERR_2", 8, 8], ["BURST_5", 0, 30], ["BURST_5", 8, 8]] as const) {
      expect(start.states.has(id), id).toBe(true);
      const states = new Map([...start.states].map(([k, s]) => [k, k === id ? { ...s, x: s.x + dx, y: s.y + dy } : s]));
      expect(machineLayout(view, { states: new Map(states), memo }).labels, `${id} ${dx}, ${dy}`).toEqual(machineLayout(view, { states: new Map(states) }).labels);
      machineLayout(view, { states: new Map(start.states), memo });
    }
  });

  it("places labels as from scratch when labels before them are pinned or freed", () => {
    // Four labels whose curves share one anchor: each is searched around the one before it. Pinned,
    // a label leaves the labels searched, and the place it took is free for those after it; freed,
    // it is searched again and pushes those after it away.
    const states = new Map<string, StateGeometry>([
      ["A", { x: 0, y: 0, width: 60, height: 60, shapeKind: "ellipse" }],
      ["B", { x: 600, y: 0, width: 60, height: 60, shapeKind: "ellipse" }],
    ]);
    const curves = new Map(["t0", "t1", "t2", "t3"].map((id) => [id, { anchor: [300, 200] as [number, number] }]));
    let order = [...curves.keys()];
    const edges = (pinned: Record<string, { x: number; y: number }>) =>
      order.map((id) => transition(id, "A", "B", `beat_q == ${id.length}`, pinned[id] ? { label: pinned[id] } : null));
    const place = (pinned: Record<string, { x: number; y: number }>, memo?: LabelMemo) =>
      placeTransitionLabels(edges(pinned), states, [], [], 11, new Map(), undefined, curves, memo);
    const memo = new LabelMemo();
    const first = place({}, memo);
    const far = { x: 90_000, y: 90_000 };
    const steps: [string, Record<string, { x: number; y: number }>][] = [
      ["the first pinned far off", { t0: far }],
      ["the first freed", {}],
      ["the second pinned far off", { t1: far }],
      ["the first pinned too", { t0: far, t1: far }],
      ["both freed", {}],
      // Written in another order, the labels come to other places: none is kept.
      ["the transitions reversed", {}],
      ["the first pinned far off once reversed", { t3: far }],
      ["the third pinned where the first was", { t1: { x: first.get("t0")!.x, y: first.get("t0")!.y } }],
    ];
    for (const [name, pinned] of steps) {
      if (name === "the transitions reversed") order = [...order].reverse();
      const fresh = place(pinned);
      expect(place(pinned, memo), name).toEqual(fresh);
    }
    // The fixture as meant: the first label's place is the one the second takes once it is pinned,
    // and the last's once the order is reversed.
    expect(place({ t3: far }).get("t2")).toMatchObject({ x: first.get("t0")!.x, y: first.get("t0")!.y });
    order = [...curves.keys()];
    expect(place({ t0: far }).get("t1")).toMatchObject({ x: first.get("t0")!.x, y: first.get("t0")!.y });
  });

  it("places labels as from scratch through random pins, moves and obstacles that come and go", () => {
    // Crowded anchors, so that labels walk many rings and the places rejected last time are many:
    // each step changes one thing, and the carried placement must equal one from scratch.
    for (let seed = 1; seed <= 12; seed++) {
      const g = generator(seed);
      const states = new Map<string, StateGeometry>();
      for (let i = 0; i < 9; i++) states.set(`S${i}`, { x: (i % 3) * 260, y: Math.floor(i / 3) * 220, width: 90 + g.int(0, 60), height: 60, shapeKind: "ellipse" });
      const ids = Array.from({ length: 40 }, (_, i) => `t${i}`);
      const anchors = new Map(ids.map((id) => [id, { anchor: [g.int(0, 5) * 100 + 30, g.int(0, 4) * 100 + 20] as [number, number] }]));
      const ends = new Map(ids.map((id) => [id, [`S${g.int(0, 8)}`, `S${g.int(0, 8)}`] as const]));
      const texts = new Map(ids.map((id) => [id, g.chance(0.2) ? "always" : `beat_q == ${g.int(0, 99)} && !fifo_${"x".repeat(g.int(0, 12))}`]));
      const pinned = new Map<string, { x: number; y: number }>();
      let reserved: { x: number; y: number; width: number; height: number }[] = Array.from({ length: 12 }, () => ({ x: g.int(-50, 650), y: g.int(-50, 500), width: g.int(20, 140), height: g.int(16, 60) }));
      let segments: [[number, number], [number, number]][] = Array.from({ length: 8 }, () => [[g.int(0, 600), g.int(0, 450)], [g.int(0, 600), g.int(0, 450)]]);
      const place = (memo?: LabelMemo) =>
        placeTransitionLabels(
          ids.map((id) => transition(id, ends.get(id)![0], ends.get(id)![1], texts.get(id)!, pinned.has(id) ? { label: pinned.get(id)! } : null)),
          states, reserved, segments, 11, new Map(), undefined, anchors, memo,
        );
      const memo = new LabelMemo();
      let last = place(memo);
      for (let step = 0; step < 30; step++) {
        const id = g.pick(ids);
        const kind = g.int(0, 7);
        if (kind === 0) pinned.set(id, { x: last.get(id)!.x + g.int(-30, 30), y: last.get(id)!.y + g.int(-30, 30) });
        else if (kind === 1) pinned.delete(g.pick([...pinned.keys(), id]));
        else if (kind === 2) reserved = reserved.map((b, i) => (i === step % reserved.length ? { ...b, x: b.x + g.int(-80, 80), y: b.y + g.int(-60, 60) } : b));
        else if (kind === 3) reserved = g.chance(0.5) ? reserved.slice(1) : [...reserved, { x: g.int(0, 600), y: g.int(0, 450), width: 60, height: 30 }];
        else if (kind === 4) segments = segments.map((s, i) => (i === step % segments.length ? [s[0], [g.int(0, 600), g.int(0, 450)]] : s));
        else if (kind === 5) {
          const s = states.get(`S${g.int(0, 8)}`)!;
          s.x += g.int(-40, 40);
        } else if (kind === 6) texts.set(id, `${texts.get(id)} || late_${step}`);
        else {
          // A curve reshaped: its label's rings start a little way off.
          const [x, y] = anchors.get(id)!.anchor;
          anchors.set(id, { anchor: [x + g.int(-20, 20), y + g.int(-20, 20)] });
        }
        // Nudged in place, a state is a new object to the memo as a new layout would give it.
        for (const [k, s] of states) states.set(k, { ...s });
        last = place(memo);
        expect(last, `seed ${seed}, step ${step}, change ${kind}`).toEqual(place());
      }
    }
  });

  it("places boxes as from scratch through random nudges of states, stored boxes, pinned labels and curves", () => {
    // Small steps, most far from most boxes: whole runs of a search's candidates keep their
    // outcomes while a change near the place a box took makes its best so far worse or better,
    // so that what the search stopped counting early further out may now win.
    for (let seed = 1; seed <= 6; seed++) {
      const g = generator(100 + seed);
      let view = controller(18, seed);
      const memo = new MachineMemo();
      const start = machineLayout(view, { memo });
      let states = start.states;
      const layouts: Record<string, unknown> = {};
      const keys = start.annotations.filter((a) => a.layoutKey !== undefined && a.kind === "actions").map((a) => a.layoutKey!);
      for (let step = 0; step < 24; step++) {
        const kind = g.int(0, 4);
        if (kind === 0) states = moved(states, g.pick(view.nodes).id, g.int(-24, 24), g.int(-24, 24));
        else if (kind === 1) {
          const key = g.pick(keys);
          const at = start.annotations.find((a) => a.layoutKey === key)!;
          if (layouts[key] && g.chance(0.4)) delete layouts[key];
          else layouts[key] = { x: at.x + g.int(-60, 60), y: at.y + g.int(-60, 60) };
          view = { ...view, fsm: { ...view.fsm!, presentation: { annotation_layouts: { ...layouts } } as Presentation } };
        } else if (kind === 2) {
          const id = g.pick(view.edges).id;
          const label = start.labels.get(id);
          view = { ...view, edges: view.edges.map((e) => (e.id === id ? { ...e, presentation: label && g.chance(0.7) ? { label: { x: label.x + g.int(-30, 30), y: label.y + g.int(-30, 30) } } : null } : e)) };
        } else {
          // A curve bent through a point of its own: the penalties of the candidates near it change.
          const id = g.pick(view.edges.filter((e) => e.from !== e.to)).id;
          const [a, b] = [states.get(view.edges.find((e) => e.id === id)!.from)!, states.get(view.edges.find((e) => e.id === id)!.to)!];
          const point: [number, number] = [(a.x + b.x) / 2 + g.int(-80, 80), (a.y + b.y) / 2 + g.int(-80, 80)];
          view = { ...view, edges: view.edges.map((e) => (e.id === id ? { ...e, presentation: { points: [point] } } : e)) };
        }
        const carried = machineLayout(view, { states: new Map(states), memo });
        expect(shown(carried), `seed ${seed}, step ${step}, change ${kind}`).toEqual(shown(machineLayout(view, { states: new Map(states) })));
      }
    }
  });

  it("drags a state through the layout model as a layout from scratch places it", () => {
    const view = controller(12, 3);
    const model = new LayoutModel();
    const input = (extra: Partial<LayoutInput> = {}): LayoutInput => ({ view, views: [view], counters: [], preferences: { grid: 8, fontScale: 1.5 }, ...extra });
    model.layout(input());
    const id = view.nodes[5]!.id;
    const machine = (l: ReturnType<typeof buildDiagramLayout>) => ({
      curves: l.curveGeometry, labels: l.labels, annotations: l.annotations, holdAngles: l.holdAngles, names: l.names, extents: l.extents,
    });
    for (let i = 1; i <= 6; i++) {
      const frame = input({ nodePreview: { node: id, presentation: { x: 450 + 13 * i, y: 380 - 7 * i } } });
      expect(machine(model.layout(frame, { dragging: true }))).toEqual(machine(buildDiagramLayout(frame)));
    }
    expect(machine(model.layout(input()))).toEqual(machine(buildDiagramLayout(input())));
  });

  it("meets hostile previews and stored layouts as a layout from scratch does", () => {
    const g = generator(77);
    const view = controller(10, 5);
    const junk = [Number.NaN, Number.POSITIVE_INFINITY, -1e300, 1e12, 0, -16, -0, "12", null, [], { kind: "nonsense" }];
    const record = () => Object.fromEntries(["x", "y", "width", "height", "font_size", "points", "label"].filter(() => g.chance(0.5)).map((f) => [f, g.pick(junk)])) as Presentation;
    const model = new LayoutModel();
    const machine = (l: ReturnType<typeof buildDiagramLayout>) => ({ curves: l.curveGeometry, labels: l.labels, annotations: l.annotations, holdAngles: l.holdAngles });
    for (let round = 0; round < 30; round++) {
      const box = g.chance(0.3) ? { [JSON.stringify(["control", "reset", view.nodes[0]!.id, "falling", "rst_n"])]: record() } : {};
      const laid: Graphic = { ...view, fsm: { ...view.fsm!, presentation: { annotation_layouts: box } as Presentation } };
      const input: LayoutInput = { view: laid, views: [laid], counters: [], nodePreview: { node: g.pick(view.nodes).id, presentation: record() } };
      expect(machine(model.layout(input, { dragging: true }))).toEqual(machine(buildDiagramLayout(input)));
    }
  });
});
