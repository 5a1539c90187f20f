// The user's preferences: one JSON record in local storage, normalised on every read and kept in
// step between the windows of one origin.
import { useSyncExternalStore } from "react";
import { invokeDesktop, isDesktop, listenDesktop, type DesktopEvent } from "./desktop.ts";
import { normalizeGrid, type GridRecord } from "./grid.ts";
import { normalizeAppearance, type Appearance } from "./themes.ts";
import { booleanOr, clamp, isPlainObject, randomUuid, rangedNumber, type PlainObject } from "./values.ts";

export const PREFERENCES_KEY = "zuzuzoviz.preferences.v1";
export const LEGACY_LAYOUT_KEY = "zuzuzoviz.workspace-layout";
export const LEGACY_GRID_KEY = "zuzuzoviz.diagram-grid";
export const CHANGED_EVENT = "zuzuzoviz-preferences-changed";
const STORAGE_KEYS: readonly string[] = [PREFERENCES_KEY, LEGACY_LAYOUT_KEY, LEGACY_GRID_KEY];

// Unknown keys ride along in every section but appearance, so a newer record survives an older page.
type Open<T> = T & PlainObject;

export interface Fade {
  readonly left: number;
  readonly right: number;
  readonly curve: number;
}

export type WorkspacePreferences = Open<{
  readonly paneVisible: boolean;
  readonly diagramOnly: boolean;
  readonly split: number;
  readonly fade: Open<Fade>;
}>;

export type EditorPreferences = Open<{
  readonly fontSize: number;
  readonly tabSize: number;
  readonly wrap: boolean;
  readonly halo: Open<{ readonly radius: number; readonly strength: number }>;
}>;

export type DiagramPreferences = Open<{
  readonly grid: Open<GridRecord>;
  readonly showHidden: boolean;
  readonly toolLabels: boolean;
}>;

export type FsmPreferences = Open<{
  readonly fontScale: number;
  readonly processStyle: "1" | "2" | "3";
  readonly encoding: "case" | "one-hot";
}>;

export type AiPreferences = Open<{ readonly endpoint: string; readonly regionNames: boolean }>;

export type Preferences = Open<{
  readonly workspace: WorkspacePreferences;
  readonly editor: EditorPreferences;
  readonly appearance: Appearance;
  readonly diagram: DiagramPreferences;
  readonly fsm: FsmPreferences;
  readonly ai: AiPreferences;
}>;

function section(value: unknown): PlainObject {
  return isPlainObject(value) ? value : {};
}

/** The workspace section, with an optional legacy blend percentage of older pages. */
export function normalizeWorkspace(value: unknown, blend?: unknown): WorkspacePreferences {
  const stored = section(value);
  const percent = typeof blend === "number" && Number.isFinite(blend) ? clamp(blend, 0, 100) : 100;
  const fade = section(stored.fade);
  const a = rangedNumber(fade.left, 0.02, 0, 1);
  const b = rangedNumber(fade.right, 0.8, 0, 1);
  return {
    ...stored,
    paneVisible: typeof stored.paneVisible === "boolean" ? stored.paneVisible : percent >= 50,
    diagramOnly: booleanOr(stored.diagramOnly, false),
    split:
      typeof stored.split === "number" && Number.isFinite(stored.split)
        ? clamp(stored.split, 0.2, 0.87)
        : percent >= 50
          ? 1 - (percent / 100) * 0.48
          : 0.52,
    fade: { ...fade, left: Math.min(a, b), right: Math.max(a, b), curve: rangedNumber(fade.curve, 2, 0.25, 4) },
  };
}

function normalizeEditor(value: unknown): EditorPreferences {
  const stored = section(value);
  const halo = section(stored.halo);
  return {
    ...stored,
    fontSize: rangedNumber(stored.fontSize, 13, 10, 32),
    tabSize: Math.round(rangedNumber(stored.tabSize, 4, 1, 16)),
    wrap: booleanOr(stored.wrap, false),
    halo: { ...halo, radius: rangedNumber(halo.radius, 3, 0, 8), strength: rangedNumber(halo.strength, 0.9, 0, 1) },
  };
}

function normalizeDiagram(value: unknown, legacyGrid: unknown): DiagramPreferences {
  const stored = section(value);
  const grid = Object.hasOwn(stored, "grid") ? stored.grid : legacyGrid;
  return {
    ...stored,
    grid: { ...section(grid), ...normalizeGrid(grid) },
    showHidden: booleanOr(stored.showHidden, false),
    toolLabels: booleanOr(stored.toolLabels, false),
  };
}

function normalizeFsm(value: unknown): FsmPreferences {
  const stored = section(value);
  const style = stored.processStyle;
  return {
    ...stored,
    fontScale: rangedNumber(stored.fontScale, 1.5, 0.25, 2.5),
    processStyle: style === "1" || style === "2" || style === "3" ? style : "3",
    encoding: stored.encoding === "one-hot" ? "one-hot" : "case",
  };
}

function normalizeAi(value: unknown): AiPreferences {
  const stored = section(value);
  const endpoint = stored.endpoint;
  return {
    ...stored,
    endpoint: typeof endpoint === "string" && endpoint.length <= 2048 ? endpoint.trim() : "",
    regionNames: booleanOr(stored.regionNames, true),
  };
}

/** Legacy texts of older pages, read only when the record lacks the section they stand for. */
export interface LegacyPreferences {
  readonly layout?: unknown;
  readonly grid?: unknown;
}

/** A complete record with every value in range, from a stored value of any shape. */
export function normalizePreferences(value: unknown, legacy: LegacyPreferences = {}): Preferences {
  const stored = section(value);
  return {
    ...stored,
    workspace: normalizeWorkspace(Object.hasOwn(stored, "workspace") ? stored.workspace : legacy.layout),
    editor: normalizeEditor(stored.editor),
    appearance: normalizeAppearance(stored.appearance),
    diagram: normalizeDiagram(stored.diagram, legacy.grid),
    fsm: normalizeFsm(stored.fsm),
    ai: normalizeAi(stored.ai),
  };
}

export const defaultPreferences: Preferences = normalizePreferences({});

/** The splitter's result for a pointer at a fraction of the width. */
export function dragWorkspaceSplit(workspace: unknown, fraction: number): WorkspacePreferences {
  const current = normalizeWorkspace(workspace);
  if (!Number.isFinite(fraction)) return current;
  if (fraction >= 0.88) return { ...current, paneVisible: false };
  return { ...current, paneVisible: true, split: clamp(fraction, 0.2, 0.87) };
}

/** The diagram's visibility at a horizontal position (0 left, 1 right). */
export function fadeVisibility(fade: Fade, x: number): number {
  const at = clamp(Number.isFinite(x) ? x : 0, 0, 1);
  return fade.left + (fade.right - fade.left) * at ** fade.curve;
}

/** The CSS mask of the blended background diagram: the fade over the extent, opaque after it. */
export function fadeMask(fade: Fade, extent = 1): string {
  const span = clamp(Number.isFinite(extent) ? extent : 1, 0, 1);
  const stops: string[] = [];
  for (let i = 0; i <= 16; i++) {
    stops.push(`rgba(0,0,0,${fadeVisibility(fade, i / 16)}) ${(i / 16) * span * 100}%`);
  }
  if (span < 1) stops.push(`rgba(0,0,0,1) ${span * 100}%`, "rgba(0,0,0,1) 100%");
  return `linear-gradient(90deg, ${stops.join(", ")})`;
}

/** The payload of "notify_preferences_changed" and of the desktop's "preferences-changed". */
export interface PreferencesChange {
  readonly sender: string;
  readonly sequence: number;
  readonly time: number;
  readonly preferences: Preferences;
}

/** A new record, or a function from the current record to a new one. */
export type PreferencesUpdate = ((current: Preferences) => unknown) | PlainObject;

/** What the store needs of its page; tests hand in fakes. */
export interface StoreEnvironment {
  /** The page's local storage; may throw when storage is unavailable. */
  readonly storage: () => Storage;
  readonly target: EventTarget;
  readonly isDesktop: boolean;
  readonly invoke: (command: string, args: object) => Promise<unknown>;
  readonly listen: (event: string, handler: (event: DesktopEvent) => void) => Promise<() => void>;
  readonly now: () => number;
  readonly sender: string;
}

export interface PreferencesStore {
  read(): Preferences;
  write(record: unknown): boolean;
  update(next: PreferencesUpdate): Promise<boolean>;
  subscribe(callback: () => void): () => void;
  receive(message: unknown): void;
}

function parse(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** One page's store: its cache, its identity and sequence, and what it accepted from others. */
export function createPreferencesStore(env: StoreEnvironment): PreferencesStore {
  let cachedText: string | null = null;
  let cachedLegacy: string | null = null;
  let cached: Preferences = defaultPreferences;
  let sequence = 0;
  let lastTime = -Infinity;
  const accepted = new Map<string, number>();
  let desktopListener: Promise<unknown> | null = null;

  function read(): Preferences {
    let text: string | null;
    let legacy: string | null = null;
    let storage: Storage;
    try {
      storage = env.storage();
      text = storage.getItem(PREFERENCES_KEY);
      if (text === null) legacy = JSON.stringify([storage.getItem(LEGACY_LAYOUT_KEY), storage.getItem(LEGACY_GRID_KEY)]);
    } catch {
      return cached;
    }
    if (text === cachedText && legacy === cachedLegacy) return cached;
    let record: Preferences;
    try {
      const stored = parse(text);
      const needsLayout = !isPlainObject(stored) || !Object.hasOwn(stored, "workspace");
      const needsGrid = !isPlainObject(stored) || !isPlainObject(stored.diagram) || !Object.hasOwn(stored.diagram, "grid");
      record = normalizePreferences(stored, {
        layout: needsLayout ? parse(storage.getItem(LEGACY_LAYOUT_KEY)) : undefined,
        grid: needsGrid ? parse(storage.getItem(LEGACY_GRID_KEY)) : undefined,
      });
    } catch {
      return cached;
    }
    cachedText = text;
    cachedLegacy = legacy;
    cached = record;
    return record;
  }

  function write(value: unknown): boolean {
    const record = normalizePreferences(value);
    const text = JSON.stringify(record);
    const storage = env.storage();
    if (storage.getItem(PREFERENCES_KEY) === text) return false;
    storage.setItem(PREFERENCES_KEY, text);
    cachedText = text;
    cachedLegacy = null;
    cached = record;
    env.target.dispatchEvent(new Event(CHANGED_EVENT));
    return true;
  }

  async function update(next: PreferencesUpdate): Promise<boolean> {
    const record = typeof next === "function" ? next(read()) : next;
    if (!write(record)) return false;
    if (!env.isDesktop) return true;
    lastTime = env.now();
    sequence += 1;
    const message: PreferencesChange = { sender: env.sender, sequence, time: lastTime, preferences: read() };
    await env.invoke("notify_preferences_changed", { preferences: message });
    return true;
  }

  function receive(message: unknown): void {
    if (!isPlainObject(message)) return;
    const { sender, sequence: received, time, preferences } = message;
    if (typeof sender !== "string" || sender === env.sender) return;
    if (typeof time !== "number" || !Number.isFinite(time)) return;
    if (typeof received !== "number" || !Number.isInteger(received)) return;
    if (received <= (accepted.get(sender) ?? 0) || time < lastTime) return;
    // The desktop only relays objects; anything else would overwrite the record with defaults.
    if (!isPlainObject(preferences)) return;
    accepted.set(sender, received);
    lastTime = time;
    try {
      write(preferences);
    } catch {
      // A window that cannot store keeps what it shows; the next change tries again.
    }
  }

  function subscribe(callback: () => void): () => void {
    const onStorage = (event: Event) => {
      const key = (event as StorageEvent).key;
      if (key === null || key === undefined || STORAGE_KEYS.includes(key)) callback();
    };
    env.target.addEventListener("storage", onStorage);
    env.target.addEventListener(CHANGED_EVENT, callback);
    if (env.isDesktop && desktopListener === null) {
      desktopListener = env.listen("preferences-changed", (event) => receive(event.payload)).catch(() => {
        desktopListener = null;
      });
    }
    return () => {
      env.target.removeEventListener("storage", onStorage);
      env.target.removeEventListener(CHANGED_EVENT, callback);
    };
  }

  return { read, write, update, subscribe, receive };
}

// The page's one store: the preferences belong to the page instance, like its sender identity.
const pageStore = createPreferencesStore({
  storage: () => window.localStorage,
  target: window,
  isDesktop,
  invoke: invokeDesktop,
  listen: listenDesktop,
  now: () => Date.now(),
  sender: randomUuid(),
});

export const readPreferences = (): Preferences => pageStore.read();
export const writePreferences = (record: unknown): boolean => pageStore.write(record);
export const updatePreferences = (next: PreferencesUpdate): Promise<boolean> =>
  pageStore.update(next);
export const subscribePreferences = (callback: () => void): (() => void) => pageStore.subscribe(callback);

/** The current record; the component re-renders whenever it changes. */
export function usePreferences(): Preferences {
  return useSyncExternalStore(subscribePreferences, readPreferences, readPreferences);
}
