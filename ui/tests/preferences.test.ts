// The preferences record: normalised on every read, written only when it changed, kept in step between windows.
import { describe, expect, it } from "vitest";
import { normalizeGrid } from "../src/shared/grid.ts";
import {
  createPreferencesStore,
  defaultPreferences,
  dragWorkspaceSplit,
  fadeMask,
  fadeVisibility,
  normalizePreferences,
  normalizeWorkspace,
  type StoreEnvironment,
} from "../src/shared/preferences.ts";

const KEY = "zuzuzoviz.preferences.v1";

class MemoryStorage implements Storage {
  items = new Map<string, string>();
  writes = 0;
  failWrites = false;
  failReads = false;
  get length() {
    return this.items.size;
  }
  clear() {
    this.items.clear();
  }
  key(index: number) {
    return [...this.items.keys()][index] ?? null;
  }
  getItem(key: string) {
    if (this.failReads) throw new DOMException("The operation is insecure.", "SecurityError");
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    if (this.failWrites) throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    this.writes += 1;
    this.items.set(key, value);
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

function setup(options: { desktop?: boolean; stored?: Record<string, string>; sender?: string } = {}) {
  const storage = new MemoryStorage();
  for (const [key, text] of Object.entries(options.stored ?? {})) storage.items.set(key, text);
  const target = new EventTarget();
  const invoked: { command: string; args: any }[] = [];
  const local: string[] = [];
  target.addEventListener("zuzuzoviz-preferences-changed", () => local.push("changed"));
  let clock = 1000;
  let handler: ((event: { event: string; payload: unknown }) => void) | null = null;
  const env: StoreEnvironment = {
    storage: () => storage,
    target,
    isDesktop: options.desktop ?? false,
    invoke: async (command, args) => {
      invoked.push({ command, args });
      return null;
    },
    listen: async (_event, h) => {
      handler = h;
      return () => {};
    },
    now: () => clock,
    sender: options.sender ?? "self",
  };
  const store = createPreferencesStore(env);
  return {
    store,
    storage,
    target,
    invoked,
    local,
    tick: (ms: number) => (clock += ms),
    deliver: (payload: unknown) => handler?.({ event: "preferences-changed", payload }),
  };
}

describe("reading", () => {
  it.each([
    ["empty storage", {}],
    ["text that is not JSON", { [KEY]: "{not json" }],
    ["a record that is not an object", { [KEY]: "[1,2]" }],
  ])("gives exactly the defaults for %s", (_name, stored) => {
    expect(setup({ stored }).store.read()).toEqual(defaultPreferences);
  });

  it("has every default of the table", () => {
    expect(defaultPreferences).toEqual({
      workspace: { paneVisible: true, diagramOnly: false, split: 0.52, fade: { left: 0.02, right: 0.8, curve: 2 } },
      editor: { fontSize: 13, tabSize: 4, wrap: false, halo: { radius: 3, strength: 0.9 } },
      appearance: { selected: "dark", custom: [] },
      diagram: { grid: { spacing: 8, display: "dots", visibility: 0.6 }, showHidden: false, toolLabels: false },
      fsm: { fontScale: 1.5, processStyle: "3", encoding: "case" },
      ai: { endpoint: "", regionNames: true },
    });
  });

  it.each<[string, unknown, (p: ReturnType<typeof normalizePreferences>) => unknown, unknown]>([
    ["font size clamped, not rounded", { editor: { fontSize: 40 } }, (p) => p.editor.fontSize, 32],
    ["font size kept as a fraction", { editor: { fontSize: 12.5 } }, (p) => p.editor.fontSize, 12.5],
    ["tab size rounded", { editor: { tabSize: 2.6 } }, (p) => p.editor.tabSize, 3],
    ["tab size clamped then rounded", { editor: { tabSize: 99 } }, (p) => p.editor.tabSize, 16],
    ["wrong type takes the default", { editor: { fontSize: "20", wrap: 1 } }, (p) => [p.editor.fontSize, p.editor.wrap], [13, false]],
    ["non-finite takes the default", { workspace: { split: null }, fsm: { fontScale: Infinity } }, (p) => [p.workspace.split, p.fsm.fontScale], [0.52, 1.5]],
    ["fade ordered", { workspace: { fade: { left: 0.9, right: 0.1 } } }, (p) => [p.workspace.fade.left, p.workspace.fade.right], [0.1, 0.9]],
    ["halo clamped", { editor: { halo: { radius: 20, strength: -1 } } }, (p) => p.editor.halo, { radius: 8, strength: 0 }],
    ["endpoint of 2049 characters", { ai: { endpoint: "x".repeat(2049) } }, (p) => p.ai.endpoint, ""],
    ["endpoint of 2048 with blanks trimmed", { ai: { endpoint: ` ${"x".repeat(2046)} ` } }, (p) => p.ai.endpoint, "x".repeat(2046)],
    ["endpoint not a text", { ai: { endpoint: 5 } }, (p) => p.ai.endpoint, ""],
    ["process style and encoding", { fsm: { processStyle: "4", encoding: "one-hot" } }, (p) => [p.fsm.processStyle, p.fsm.encoding], ["3", "one-hot"]],
    ["other encodings become case", { fsm: { encoding: "gray" } }, (p) => p.fsm.encoding, "case"],
    ["a null section counts as missing", { editor: null, diagram: [] }, (p) => [p.editor.fontSize, p.diagram.grid.spacing], [13, 8]],
  ])("%s", (_name, stored, pick, expected) => {
    expect(pick(setup({ stored: { [KEY]: JSON.stringify(stored) } }).store.read())).toEqual(expected);
  });

  it("keeps unknown keys everywhere but in appearance, and a round trip changes nothing", () => {
    const stored = {
      future: { x: 1 },
      workspace: { later: true, fade: { shape: "s" } },
      editor: { ligatures: true, halo: { tint: 2 } },
      appearance: { selected: "light", extra: 1 },
      diagram: { layers: 3, grid: { spacing: 16, snap: "soft" } },
      fsm: { arrows: "round" },
      ai: { model: "m" },
    };
    const read = normalizePreferences(stored);
    expect(read.future).toEqual({ x: 1 });
    expect(read.workspace.later).toBe(true);
    expect(read.workspace.fade.shape).toBe("s");
    expect(read.editor.ligatures).toBe(true);
    expect(read.editor.halo.tint).toBe(2);
    expect(read.appearance).toEqual({ selected: "light", custom: [] });
    expect(read.diagram.layers).toBe(3);
    expect(read.diagram.grid).toEqual({ spacing: 16, display: "dots", visibility: 0.6, snap: "soft" });
    expect(read.fsm.arrows).toBe("round");
    expect(read.ai.model).toBe("m");
    expect(JSON.stringify(normalizePreferences(read))).toBe(JSON.stringify(read));
  });

  it("uses the legacy layout and grid only while the record lacks their keys", () => {
    const layout = JSON.stringify({ paneVisible: false, split: 0.3 });
    const grid = JSON.stringify({ spacing: 16, display: "lines" });
    const legacy = { "zuzuzoviz.workspace-layout": layout, "zuzuzoviz.diagram-grid": grid };
    const without = setup({ stored: legacy }).store.read();
    expect([without.workspace.paneVisible, without.workspace.split]).toEqual([false, 0.3]);
    expect(without.diagram.grid).toEqual({ spacing: 16, display: "lines", visibility: 0.6 });
    const partial = setup({ stored: { ...legacy, [KEY]: JSON.stringify({ editor: {}, diagram: {} }) } }).store.read();
    expect(partial.workspace.split).toBe(0.3);
    expect(partial.diagram.grid.spacing).toBe(16);
    const full = setup({ stored: { ...legacy, [KEY]: JSON.stringify({ workspace: {}, diagram: { grid: {} } }) } }).store.read();
    expect([full.workspace.paneVisible, full.workspace.split]).toEqual([true, 0.52]);
    expect(full.diagram.grid.spacing).toBe(8);
  });

  it("returns the same object while the store is unchanged, and a new one when it changes", () => {
    const { store, storage } = setup({ stored: { [KEY]: JSON.stringify({ editor: { fontSize: 14 } }) } });
    const first = store.read();
    expect(store.read()).toBe(first);
    storage.items.set(KEY, JSON.stringify({ editor: { fontSize: 15 } }));
    expect(store.read().editor.fontSize).toBe(15);
  });

  it("keeps the last record in memory when storage cannot be read", () => {
    const { store, storage } = setup();
    storage.failReads = true;
    expect(store.read()).toBe(defaultPreferences);
  });
});

describe("the workspace section", () => {
  it.each([
    [undefined, true, 0.52],
    [100, true, 0.52],
    [50, true, 0.76],
    [49, false, 0.52],
    [-20, false, 0.52],
    [Number.NaN, true, 0.52],
  ])("with a legacy blend of %s shows the pane %s at split %s", (blend, paneVisible, split) => {
    const workspace = normalizeWorkspace({}, blend);
    expect(workspace.paneVisible).toBe(paneVisible);
    expect(workspace.split).toBeCloseTo(split, 12);
  });

  it("keeps stored values over the blend", () => {
    expect(normalizeWorkspace({ paneVisible: true, split: 0.95 }, 10)).toMatchObject({ paneVisible: true, split: 0.87 });
  });

  it("drags the split, hiding the pane at the right edge and keeping the split", () => {
    const start = normalizeWorkspace({ split: 0.4 });
    expect(dragWorkspaceSplit(start, 0.9)).toMatchObject({ paneVisible: false, split: 0.4 });
    expect(dragWorkspaceSplit({ ...start, paneVisible: false }, 0.1)).toMatchObject({ paneVisible: true, split: 0.2 });
    expect(dragWorkspaceSplit(start, 0.6)).toMatchObject({ paneVisible: true, split: 0.6 });
    expect(dragWorkspaceSplit(start, Number.NaN)).toEqual(start);
  });

  it("fades from left to right along the curve", () => {
    const fade = { left: 0.2, right: 1, curve: 2 };
    expect([0, 0.5, 1, 2].map((x) => fadeVisibility(fade, x))).toEqual([0.2, 0.4, 1, 1]);
  });

  it("writes the mask of the defaults and of a half extent exactly", () => {
    const fade = defaultPreferences.workspace.fade;
    const alphas = Array.from({ length: 17 }, (_, i) => 0.02 + (0.8 - 0.02) * (i / 16) ** 2);
    const full = fadeMask(fade);
    expect(full).toBe(`linear-gradient(90deg, ${alphas.map((a, i) => `rgba(0,0,0,${a}) ${i * 6.25}%`).join(", ")})`);
    expect(full.startsWith("linear-gradient(90deg, rgba(0,0,0,0.02) 0%, rgba(0,0,0,0.023046875) 6.25%, ")).toBe(true);
    expect(full.endsWith(", rgba(0,0,0,0.8) 100%)")).toBe(true);
    const half = fadeMask(fade, 0.5);
    expect(half).toBe(
      `linear-gradient(90deg, ${alphas.map((a, i) => `rgba(0,0,0,${a}) ${i * 3.125}%`).join(", ")}, rgba(0,0,0,1) 50%, rgba(0,0,0,1) 100%)`,
    );
  });
});

describe("the grid record", () => {
  it.each<[unknown, object]>([
    [null, { spacing: 8, display: "dots", visibility: 0.6 }],
    [{ spacing: 1 }, { spacing: 8 }],
    [{ spacing: 65 }, { spacing: 8 }],
    [{ spacing: 7.5 }, { spacing: 8 }],
    [{ spacing: "8" }, { spacing: 8 }],
    [{ spacing: 2 }, { spacing: 2 }],
    [{ spacing: 64 }, { spacing: 64 }],
    [{ visibility: 0 }, { visibility: 0.1 }],
    [{ visibility: 3 }, { visibility: 1 }],
    [{ visibility: Number.NaN }, { visibility: 0.6 }],
    [{ display: "grid" }, { display: "dots" }],
    [{ display: "both" }, { display: "both" }],
    [{ display: "off" }, { display: "off" }],
  ])("%j reads as %j", (value, expected) => {
    expect(normalizeGrid(value)).toMatchObject(expected);
  });
});

describe("writing", () => {
  it("writes a changed record once, announces it in the page, and leaves an unchanged one alone", () => {
    const { store, storage, local, invoked } = setup({ desktop: true });
    expect(store.write({ editor: { fontSize: 12.5 } })).toBe(true);
    expect(JSON.parse(storage.items.get(KEY)!).editor.fontSize).toBe(12.5);
    expect(store.read().editor.fontSize).toBe(12.5);
    expect(store.write(store.read())).toBe(false);
    expect([storage.writes, local.length, invoked.length]).toEqual([1, 1, 0]);
  });

  it("broadcasts a change on the desktop with the record as read back, and nothing for an unchanged one", async () => {
    const { store, invoked } = setup({ desktop: true });
    await expect(store.update((p) => ({ ...p, editor: { ...p.editor, tabSize: 2.4 } }))).resolves.toBe(true);
    await expect(store.update((p) => p)).resolves.toBe(false);
    await store.update((p) => ({ ...p, editor: { ...p.editor, wrap: true } }));
    expect(invoked.map((i) => i.command)).toEqual(["notify_preferences_changed", "notify_preferences_changed"]);
    const message = invoked[0]!.args.preferences;
    expect(message).toMatchObject({ sender: "self", sequence: 1, time: 1000 });
    expect(message.preferences.editor.tabSize).toBe(2);
    expect(invoked[1]!.args.preferences.sequence).toBe(2);
  });

  it("never broadcasts in the browser preview", async () => {
    const { store, invoked, local } = setup();
    await store.update({ editor: { wrap: true } });
    expect([invoked.length, local.length]).toEqual([0, 1]);
  });

  it("rejects with the storage failure and keeps the stored value", async () => {
    const { store, storage, invoked } = setup({ desktop: true, stored: { [KEY]: JSON.stringify({ editor: { fontSize: 14 } }) } });
    storage.failWrites = true;
    await expect(store.update({ editor: { fontSize: 20 } })).rejects.toMatchObject({ name: "QuotaExceededError" });
    expect(store.read().editor.fontSize).toBe(14);
    expect(invoked).toEqual([]);
  });
});

describe("receiving another window's change", () => {
  const message = (over: object) => ({ sender: "other", sequence: 1, time: 2000, preferences: { editor: { fontSize: 20 } }, ...over });

  it("subscribes once per page to the desktop event and takes a fresh message", async () => {
    const s = setup({ desktop: true });
    let heard = 0;
    const stop = s.store.subscribe(() => heard++);
    s.store.subscribe(() => {});
    await Promise.resolve();
    s.deliver(message({}));
    expect(s.store.read().editor.fontSize).toBe(20);
    expect(heard).toBe(1);
    expect(s.invoked).toEqual([]);
    stop();
  });

  it.each([
    ["no payload", null],
    ["its own sender", message({ sender: "self" })],
    ["a sender that is not a text", message({ sender: 7 })],
    ["a time that is not finite", message({ time: Number.POSITIVE_INFINITY })],
    ["a sequence that is not an integer", message({ sequence: 1.5 })],
    ["a record that is not an object", message({ preferences: "x" })],
  ])("ignores a message with %s", (_name, payload) => {
    const s = setup({ desktop: true });
    s.store.receive(payload);
    expect(s.storage.writes).toBe(0);
  });

  it("ignores a repeated sequence and a time before the page's own last write", async () => {
    const s = setup({ desktop: true });
    s.store.receive(message({ sequence: 3 }));
    s.store.receive(message({ sequence: 3, time: 3000, preferences: { editor: { fontSize: 25 } } }));
    expect(s.store.read().editor.fontSize).toBe(20);
    s.tick(5000);
    await s.store.update({ editor: { fontSize: 11 } });
    s.store.receive(message({ sender: "third", time: 4000, preferences: { editor: { fontSize: 30 } } }));
    expect(s.store.read().editor.fontSize).toBe(11);
    expect(s.storage.writes).toBe(2);
  });

  it("answers the storage event for its keys or a cleared store only", () => {
    const s = setup();
    let heard = 0;
    s.store.subscribe(() => heard++);
    for (const key of [KEY, "zuzuzoviz.workspace-layout", "zuzuzoviz.diagram-grid", null, "other"]) {
      const event = new Event("storage");
      Object.defineProperty(event, "key", { value: key });
      s.target.dispatchEvent(event);
    }
    expect(heard).toBe(4);
  });
});
