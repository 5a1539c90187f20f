// The theme editor: choose, create, rename, rebase and recolour custom themes over Dark and Light.
import { useEffect, useState } from "react";
import type { Preferences } from "../preferences.ts";
import {
  createCustomTheme,
  deleteCustomTheme,
  MAX_CUSTOM_THEMES,
  PALETTE_KEYS,
  resolveTheme,
  type Appearance,
  type CustomTheme,
  type PaletteKey,
  type ThemeMode,
} from "../themes.ts";
import { randomUuid } from "../values.ts";
import { Choice } from "./controls.tsx";

type Apply = (change: (current: Preferences) => Preferences) => Promise<boolean>;

const withAppearance = (change: (appearance: Appearance) => Appearance) => (current: Preferences): Preferences => ({
  ...current,
  appearance: change(current.appearance),
});

const changeTheme = (id: string, change: (theme: CustomTheme) => CustomTheme) =>
  withAppearance((appearance) => ({
    ...appearance,
    custom: appearance.custom.map((theme) => (theme.id === id ? change(theme) : theme)),
  }));

const BASES: readonly (readonly [ThemeMode, string])[] = [
  ["dark", "Dark"],
  ["light", "Light"],
];

function ThemePreview() {
  return (
    <pre className="theme-preview">
      <span className="theme-preview-keyword">always</span>
      {" "}
      <span className="theme-preview-type">@(posedge</span>
      {" clk"}
      <span className="theme-preview-type">)</span>
      {"\n  count <= count + "}
      <span className="theme-preview-number">1</span>
      {";"}
    </pre>
  );
}

/** Committed on leaving the field or on Enter; a blank entry gives the previous name back. */
function NameField({ theme, apply }: { theme: CustomTheme; apply: Apply }) {
  const [text, setText] = useState(theme.name);
  useEffect(() => setText(theme.name), [theme.name]);
  const commit = () => {
    const name = text.trim();
    if (name === "" || name === theme.name) {
      setText(theme.name);
      return;
    }
    void apply(changeTheme(theme.id, (current) => ({ ...current, name }))).then((stored) => {
      if (!stored) setText(theme.name);
    });
  };
  return (
    <label className="settings-field settings-text">
      <span className="settings-label">Name</span>
      <input
        type="text"
        maxLength={80}
        value={text}
        onChange={(event) => setText(event.currentTarget.value)}
        onBlur={commit}
        onKeyDown={(event) => {
          if (event.key === "Enter") commit();
        }}
      />
    </label>
  );
}

export function ThemeEditor({ preferences, apply }: { preferences: Preferences; apply: Apply }) {
  const appearance = preferences.appearance;
  const resolved = resolveTheme(appearance);
  const current = appearance.custom.find((theme) => theme.id === appearance.selected);
  const choices: (readonly [string, string])[] = [
    ["dark", "Dark"],
    ["light", "Light"],
    ...appearance.custom.map((theme) => [theme.id, theme.name] as const),
  ];
  return (
    <div className="theme-editor">
      <ThemePreview />
      <Choice
        label="Color theme"
        value={appearance.selected}
        options={choices}
        onChange={(selected) => void apply(withAppearance((section) => ({ ...section, selected })))}
      />
      <div className="settings-actions">
        <button
          type="button"
          disabled={appearance.custom.length >= MAX_CUSTOM_THEMES}
          onClick={() => void apply(withAppearance((section) => createCustomTheme(section, randomUuid())))}
        >
          Create custom theme
        </button>
        {current !== undefined && (
          <button type="button" onClick={() => void apply(withAppearance((section) => deleteCustomTheme(section, current.id)))}>
            Delete custom theme
          </button>
        )}
      </div>
      {current !== undefined && (
        <>
          <NameField key={current.id} theme={current} apply={apply} />
          <Choice
            label="Base"
            value={current.base}
            options={BASES}
            onChange={(base) => void apply(changeTheme(current.id, (theme) => ({ ...theme, base })))}
          />
          <details className="theme-colors">
            <summary>Theme colors</summary>
            <div className="theme-color-list">
              {PALETTE_KEYS.map(([key, label]) => (
                <label key={key} className="settings-field theme-color">
                  <input
                    type="color"
                    value={resolved.palette[key]}
                    onChange={(event) => {
                      const color = event.currentTarget.value.toLowerCase();
                      void apply(
                        changeTheme(current.id, (theme) => ({ ...theme, colors: { ...theme.colors, [key as PaletteKey]: color } })),
                      );
                    }}
                  />
                  <span className="settings-label">{label}</span>
                </label>
              ))}
            </div>
          </details>
        </>
      )}
    </div>
  );
}
