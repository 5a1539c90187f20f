// @vitest-environment node
// Colour themes: stored custom themes checked on read, resolved over their base, copied and deleted.
import { describe, expect, it } from "vitest";
import {
  createCustomTheme,
  darkPalette,
  deleteCustomTheme,
  lightPalette,
  normalizeAppearance,
  PALETTE_KEYS,
  resolveTheme,
  textHalo,
  themeProperties,
} from "../src/shared/themes.ts";

const theme = (over: object) => ({ id: "t1", name: "Mine", base: "dark", colors: {}, ...over });

describe("normalizeAppearance", () => {
  it("has the 27 keys in both palettes, in the editor's order", () => {
    expect(PALETTE_KEYS).toHaveLength(27);
    expect(Object.keys(darkPalette)).toEqual(PALETTE_KEYS.map(([key]) => key));
    expect(Object.keys(lightPalette)).toEqual(PALETTE_KEYS.map(([key]) => key));
    expect(PALETTE_KEYS[0]).toEqual(["background", "Window background"]);
    expect(PALETTE_KEYS[26]).toEqual(["unitStroke", "Module borders"]);
  });

  it.each([
    ["an id of dark", [theme({ id: "dark" })], []],
    ["a duplicate id", [theme({}), theme({ name: "Second" })], ["Mine"]],
    ["an id with a space", [theme({ id: "my theme" })], []],
    ["an id of 81 characters", [theme({ id: "a".repeat(81) })], []],
    ["an element that is not an object", [null, "x", theme({})], ["Mine"]],
  ])("drops %s", (_name, custom, names) => {
    expect(normalizeAppearance({ custom }).custom.map((t) => t.name)).toEqual(names);
  });

  it("counts skipped elements toward the 64", () => {
    const custom = [null, ...Array.from({ length: 64 }, (_, i) => theme({ id: `t${i}` }))];
    expect(normalizeAppearance({ custom }).custom).toHaveLength(63);
  });

  it("keeps known colours of six hexadecimal digits, in lower case", () => {
    const colors = { accent: "#ABCDEF", error: "red", keyword: "#abc", unknown: "#000000" };
    expect(normalizeAppearance({ custom: [theme({ colors })] }).custom[0]!.colors).toEqual({ accent: "#abcdef" });
  });

  it.each([
    [{ name: "  Night  " }, "Night", "dark"],
    [{ name: "   " }, "Custom theme", "dark"],
    [{ name: 5, base: "light" }, "Custom theme", "light"],
    [{ name: "n".repeat(90), base: "sepia" }, "n".repeat(80), "dark"],
  ])("names and bases %j", (over, name, base) => {
    expect(normalizeAppearance({ custom: [theme(over)] }).custom[0]).toMatchObject({ name, base });
  });

  it.each([
    [{ selected: "light" }, "light"],
    [{ selected: "t1", custom: [theme({})] }, "t1"],
    [{ selected: "t1", custom: [theme({ id: "t1 x", base: "light" })] }, "dark"],
    [{ selected: "gone", custom: [] }, "dark"],
    [null, "dark"],
  ])("selects from %j: %s", (appearance, selected) => {
    expect(normalizeAppearance(appearance).selected).toBe(selected);
  });

  it("keeps only its own keys", () => {
    expect(normalizeAppearance({ selected: "dark", custom: [], later: 1 })).toEqual({ selected: "dark", custom: [] });
  });
});

describe("resolveTheme", () => {
  it("lays a custom theme's colours over its base", () => {
    const appearance = normalizeAppearance({ selected: "t1", custom: [theme({ base: "light", colors: { accent: "#010203" } })] });
    const resolved = resolveTheme(appearance);
    expect(resolved).toMatchObject({ mode: "light", name: "Mine" });
    expect(resolved.palette).toEqual({ ...lightPalette, accent: "#010203" });
  });

  it.each([
    ["dark", "dark", "Dark"],
    ["light", "light", "Light"],
  ])("gives the built-in %s theme", (selected, mode, name) => {
    expect(resolveTheme({ selected, custom: [] })).toMatchObject({ mode, name });
  });

  it("sets every colour with its rgb triple, and the halo", () => {
    const properties = themeProperties(resolveTheme({ selected: "dark", custom: [] }), { radius: 3, strength: 0.9 });
    expect(properties["--theme-surface"]).toBe("#1b2230");
    expect(properties["--theme-surface-rgb"]).toBe("27,34,48");
    expect(Object.keys(properties)).toHaveLength(27 * 2 + 1);
    expect(properties["--source-halo"]).toBe("0 0 3px rgba(21,26,36,0.9),0 0 3px rgba(21,26,36,0.9)");
  });

  it.each([
    [0, 0.9],
    [3, 0],
    [-1, 0.5],
  ])("has no halo at radius %s and strength %s", (radius, strength) => {
    expect(textHalo(radius, strength, "#151a24")).toBe("none");
  });
});

describe("custom themes", () => {
  it("names copies after the current theme until the name is free", () => {
    let appearance = normalizeAppearance({});
    appearance = createCustomTheme(appearance, "a");
    expect(appearance.custom.map((t) => t.name)).toEqual(["Dark copy"]);
    expect(appearance.selected).toBe("a");
    appearance = createCustomTheme(appearance, "b");
    appearance = createCustomTheme({ ...appearance, selected: "dark" }, "c");
    expect(appearance.custom.map((t) => t.name)).toEqual(["Dark copy", "Dark copy copy", "Dark copy 2"]);
  });

  it("copies the current custom theme's colours and base", () => {
    const start = normalizeAppearance({ selected: "t1", custom: [theme({ base: "light", colors: { accent: "#000000" } })] });
    expect(createCustomTheme(start, "n").custom[1]).toEqual({ id: "n", name: "Mine copy", base: "light", colors: { accent: "#000000" } });
  });

  it("creates none beyond 64", () => {
    const full = normalizeAppearance({ custom: Array.from({ length: 64 }, (_, i) => theme({ id: `t${i}` })) });
    expect(createCustomTheme(full, "x")).toBe(full);
  });

  it("selects the base theme when the selected theme is deleted", () => {
    const start = normalizeAppearance({ selected: "t1", custom: [theme({ base: "light" }), theme({ id: "t2" })] });
    expect(deleteCustomTheme(start, "t1")).toEqual({ selected: "light", custom: [start.custom[1]] });
    expect(deleteCustomTheme(start, "t2").selected).toBe("t1");
  });
});
