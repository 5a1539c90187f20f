// The settings page: six categories whose controls write the preferences at once.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent, type ReactElement } from "react";
import { GridView } from "../../diagram/grid-view.tsx";
import { useAppliedTheme } from "../applied-theme.ts";
import { closeSettings, isDesktop } from "../desktop.ts";
import type { GridDisplay } from "../grid.ts";
import { updatePreferences, usePreferences, type Preferences } from "../preferences.ts";
import { CheckBox, Choice, Group, NumberField, percent, Slider } from "./controls.tsx";
import { APPLY_FAILED, CATEGORIES, CLOSE_FAILED, fadeCurvePath, resetCategory, type Category } from "./model.ts";
import { ThemeEditor } from "./ThemeEditor.tsx";
import { DesktopTools } from "../DesktopTools.tsx";
import "./settings.css";

type Change = (current: Preferences) => Preferences;
type Apply = (change: Change) => Promise<boolean>;
type Section = "workspace" | "editor" | "diagram" | "fsm" | "ai";

// Each control replaces only its own keys of the record as it stands when the write happens.
const put =
  <K extends Section>(key: K, patch: (section: Preferences[K]) => object): Change =>
  (current) => ({ ...current, [key]: { ...current[key], ...patch(current[key]) } });

const NARROW = "(max-width: 620px)";

function useNarrow(): boolean {
  // One query for the page's life: asking the window again costs on every render.
  const [query] = useState(() => window.matchMedia(NARROW));
  const subscribe = useCallback(
    (changed: () => void) => {
      query.addEventListener("change", changed);
      return () => query.removeEventListener("change", changed);
    },
    [query],
  );
  return useSyncExternalStore(subscribe, () => query.matches);
}

function FadeCurve({ fade }: { fade: Preferences["workspace"]["fade"] }) {
  return (
    <svg className="fade-curve" role="img" aria-label="Diagram visibility increases from left to right" viewBox="-2 -2 264 104">
      <path className="fade-curve-base" d="M0 0V84H256" />
      <path className="fade-curve-line" d={fadeCurvePath(fade)} />
      <text x={0} y={99}>
        Left
      </text>
      <text x={256} y={99} textAnchor="end">
        Right
      </text>
    </svg>
  );
}

function WorkspaceCategory({ preferences, apply }: { preferences: Preferences; apply: Apply }) {
  const fade = preferences.workspace.fade;
  const setFade = (patch: (current: typeof fade) => object) =>
    void apply(put("workspace", (workspace) => ({ fade: { ...workspace.fade, ...patch(workspace.fade) } })));
  return (
    <Group title="Background diagram">
      <Slider
        label="Left visibility"
        name="Left diagram visibility"
        min={0}
        max={Math.round(fade.right * 100)}
        step={1}
        value={Math.round(fade.left * 100)}
        shown={percent(fade.left)}
        onChange={(value) => setFade((current) => ({ left: Math.min(value / 100, current.right) }))}
      />
      <Slider
        label="Right visibility"
        name="Right diagram visibility"
        min={Math.round(fade.left * 100)}
        max={100}
        step={1}
        value={Math.round(fade.right * 100)}
        shown={percent(fade.right)}
        onChange={(value) => setFade((current) => ({ right: Math.max(value / 100, current.left) }))}
      />
      <Slider
        label="Fade shape"
        name="Background fade curve"
        min={0.25}
        max={4}
        step={0.05}
        value={fade.curve}
        shown={fade.curve.toFixed(2)}
        onChange={(curve) => setFade(() => ({ curve }))}
      />
      <FadeCurve fade={fade} />
    </Group>
  );
}

function EditorCategory({ preferences, apply }: { preferences: Preferences; apply: Apply }) {
  const editor = preferences.editor;
  const setHalo = (patch: object) => void apply(put("editor", (current) => ({ halo: { ...current.halo, ...patch } })));
  return (
    <Group title="Source text">
      <NumberField
        label="Font size"
        name="Editor font size"
        min={10}
        max={32}
        step="any"
        unit="px"
        value={editor.fontSize}
        onCommit={(fontSize) => apply(put("editor", () => ({ fontSize })))}
      />
      <NumberField
        label="Tab width"
        name="Editor tab width"
        min={1}
        max={16}
        step={1}
        unit="spaces"
        value={editor.tabSize}
        onCommit={(tabSize) => apply(put("editor", () => ({ tabSize })))}
      />
      <CheckBox
        label="Wrap long lines"
        name="Wrap source lines"
        checked={editor.wrap}
        onChange={(wrap) => void apply(put("editor", () => ({ wrap })))}
      />
      <Slider
        label="Text halo radius"
        min={0}
        max={8}
        step={0.5}
        value={editor.halo.radius}
        shown={`${editor.halo.radius} px`}
        onChange={(radius) => setHalo({ radius })}
      />
      <Slider
        label="Text halo strength"
        min={0}
        max={100}
        step={5}
        value={Math.round(editor.halo.strength * 100)}
        shown={percent(editor.halo.strength)}
        onChange={(value) => setHalo({ strength: value / 100 })}
      />
    </Group>
  );
}

const GRID_PREVIEW_BOUNDS = { left: 0, top: 0, right: 320, bottom: 104 } as const;

const GRID_DISPLAYS: readonly (readonly [GridDisplay, string])[] = [
  ["dots", "Dots"],
  ["lines", "Lines"],
  ["both", "Dots and lines"],
  ["off", "Hidden"],
];

function DiagramCategory({ preferences, apply }: { preferences: Preferences; apply: Apply }) {
  const diagram = preferences.diagram;
  const setGrid = (patch: object) => apply(put("diagram", (current) => ({ grid: { ...current.grid, ...patch } })));
  return (
    <Group title="Canvas">
      <CheckBox
        label="Show tool labels"
        checked={diagram.toolLabels}
        onChange={(toolLabels) => void apply(put("diagram", () => ({ toolLabels })))}
      />
      <svg className="settings-grid-preview" role="img" aria-label="Grid preview" viewBox="0 0 320 104">
        <GridView id="settings-grid-sample" grid={diagram.grid} zoom={1} bounds={GRID_PREVIEW_BOUNDS} />
      </svg>
      <Choice
        label="Grid"
        name="Grid display"
        value={diagram.grid.display}
        options={GRID_DISPLAYS}
        onChange={(display) => void setGrid({ display })}
      />
      <NumberField
        label="Grid spacing"
        min={2}
        max={64}
        step={1}
        unit="units"
        value={diagram.grid.spacing}
        onCommit={(spacing) => setGrid({ spacing })}
      />
      <Slider
        label="Grid visibility"
        min={10}
        max={100}
        step={5}
        value={Math.round(diagram.grid.visibility * 100)}
        shown={percent(diagram.grid.visibility)}
        onChange={(value) => void setGrid({ visibility: value / 100 })}
      />
      <CheckBox
        label="Show hidden objects"
        name="Show hidden diagram objects"
        checked={diagram.showHidden}
        onChange={(showHidden) => void apply(put("diagram", () => ({ showHidden })))}
      />
    </Group>
  );
}

function FsmCategory({ preferences, apply }: { preferences: Preferences; apply: Apply }) {
  const scale = preferences.fsm.fontScale;
  return (
    <Group title="State labels">
      <Slider
        label="Text scale"
        name="State text scale"
        min={25}
        max={250}
        step={5}
        value={Math.round(scale * 100)}
        shown={percent(scale)}
        onChange={(value) => void apply(put("fsm", () => ({ fontScale: value / 100 })))}
      />
    </Group>
  );
}

function AiCategory({ preferences, apply }: { preferences: Preferences; apply: Apply }) {
  return (
    <Group title="Local agent">
      <label className="settings-field settings-text">
        <span className="settings-label">Agent endpoint</span>
        <input
          type="url"
          aria-label="Local AI agent endpoint"
          maxLength={2048}
          placeholder="http://127.0.0.1:4317/assist"
          value={preferences.ai.endpoint}
          onChange={(event) => {
            const endpoint = event.currentTarget.value;
            void apply(put("ai", () => ({ endpoint })));
          }}
        />
      </label>
      <CheckBox
        label="Improve automatic region names"
        checked={preferences.ai.regionNames}
        onChange={(regionNames) => void apply(put("ai", () => ({ regionNames })))}
      />
      <p className="settings-help">Uses this agent after typing pauses. User-defined names stay unchanged.</p>
    </Group>
  );
}

const PANELS: Record<Category, (props: { preferences: Preferences; apply: Apply }) => ReactElement> = {
  workspace: WorkspaceCategory,
  editor: EditorCategory,
  diagram: DiagramCategory,
  fsm: FsmCategory,
  appearance: ({ preferences, apply }) => (
    <Group title="Theme">
      <ThemeEditor preferences={preferences} apply={apply} />
    </Group>
  ),
  ai: AiCategory,
};

const TAB_STEPS: Readonly<Record<string, (at: number, count: number) => number>> = {
  ArrowUp: (at, count) => (at + count - 1) % count,
  ArrowLeft: (at, count) => (at + count - 1) % count,
  ArrowDown: (at, count) => (at + 1) % count,
  ArrowRight: (at, count) => (at + 1) % count,
  Home: () => 0,
  End: (_at, count) => count - 1,
};

export function SettingsPage() {
  const preferences = usePreferences();
  const themeMessage = useAppliedTheme(preferences);
  const [active, setActive] = useState<Category>("workspace");
  const [resets, setResets] = useState(0);
  const [message, setMessage] = useState("");
  const narrow = useNarrow();
  const tabs = useRef(new Map<Category, HTMLButtonElement>());

  const apply = useCallback<Apply>((change) => {
    setMessage("");
    return updatePreferences(change).then(
      () => true,
      () => {
        setMessage(APPLY_FAILED);
        return false;
      },
    );
  }, []);

  const close = useCallback(() => {
    closeSettings().catch(() => setMessage(CLOSE_FAILED));
  }, []);

  useEffect(() => {
    tabs.current.get("workspace")?.focus();
  }, []);

  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented) return;
      const focused = document.activeElement;
      if (focused instanceof Element && focused.closest("dialog[open]") !== null) return;
      close();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [close]);

  const onTabKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const step = TAB_STEPS[event.key];
    if (step === undefined) return;
    event.preventDefault();
    const at = CATEGORIES.findIndex(([key]) => key === active);
    const [next] = CATEGORIES[step(at, CATEGORIES.length)]!;
    setActive(next);
    tabs.current.get(next)?.focus();
  };

  const reset = () => {
    void apply((current) => resetCategory(current, active)).then(() => setResets((count) => count + 1));
  };

  const label = CATEGORIES.find(([key]) => key === active)![1];
  const Panel = PANELS[active];
  return (
    <div className={`application native-desktop settings-application${narrow ? " settings-narrow" : ""}`}>
      <header className="settings-header">
        <h1>Settings</h1>
        {isDesktop && (
          <div className="settings-tools">
            <DesktopTools reportOnly />
          </div>
        )}
        <button type="button" className="settings-close" aria-label="Close Settings window" onClick={close}>
          ×
        </button>
      </header>
      <div className="settings-body">
        <div
          role="tablist"
          className="settings-tabs"
          aria-label="Settings categories"
          aria-orientation={narrow ? "horizontal" : "vertical"}
          onKeyDown={onTabKey}
        >
          {CATEGORIES.map(([key, text]) => (
            <button
              key={key}
              ref={(element) => {
                if (element === null) tabs.current.delete(key);
                else tabs.current.set(key, element);
              }}
              type="button"
              role="tab"
              id={`settings-tab-${key}`}
              aria-controls={`settings-${key}`}
              aria-selected={key === active}
              tabIndex={key === active ? 0 : -1}
              onClick={() => setActive(key)}
            >
              {text}
            </button>
          ))}
        </div>
        <div className="settings-main">
          <section role="tabpanel" id={`settings-${active}`} aria-labelledby={`settings-tab-${active}`} className="settings-panel">
            <h2>{label}</h2>
            <Panel key={resets} preferences={preferences} apply={apply} />
          </section>
          <p role="alert" className="settings-error">
            {message !== "" ? message : themeMessage}
          </p>
          <div>
            <button type="button" onClick={reset}>
              Reset this category
            </button>
          </div>
        </div>
      </div>
      <footer className="settings-footer">
        <span>Changes apply immediately</span>
        <button type="button" className="primary" onClick={close}>
          Close
        </button>
      </footer>
    </div>
  );
}
