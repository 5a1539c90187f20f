// The built distribution: ten files, heads in order, every reference resolving, and the build record.
import { createHash } from "node:crypto";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { wasmPath } from "./support/engines.ts";

const out = resolve(process.env.HDL_UI_OUT ?? resolve(import.meta.dirname, "../../build-ui"));

function files(path: string): string[] {
  return statSync(path).isDirectory() ? readdirSync(path).flatMap((name) => files(join(path, name))) : [path];
}

const paths = files(out).map((path) => `/${relative(out, path).split("\\").join("/")}`).sort();
const read = (path: string) => readFileSync(join(out, path));
const text = (path: string) => read(path).toString("utf8");
const one = (pattern: RegExp) => {
  const found = paths.filter((path) => pattern.test(path));
  expect(found, String(pattern)).toHaveLength(1);
  return found[0] as string;
};

const hashed = (stem: string, extension: string) => new RegExp(`^/assets/${stem}-[A-Za-z0-9_-]{8}\\.${extension}$`);
const mainScript = one(hashed("main", "js"));
const settingsScript = one(hashed("settings", "js"));
const shared = one(hashed("styles", "js"));
const worker = one(hashed("analysis\\.worker", "js"));
const sharedStyle = one(hashed("styles", "css"));
const mainStyle = one(hashed("main", "css"));
const record = JSON.parse(text("/source-revision.json")) as {
  schemaVersion: number;
  revision: string;
  engine: { schemaVersion: number; source: string; wasm: string; bytes: number };
};

/** The head's elements, each as its tag with the attributes that matter, and the body's markup. */
function page(path: string) {
  const html = new DOMParser().parseFromString(text(path), "text/html");
  const head = [...html.head.children].map((element) => {
    const attributes = [...element.attributes].map((a) => (a.value === "" ? a.name : `${a.name}=${a.value}`));
    return [element.tagName.toLowerCase(), ...attributes, element.textContent ?? ""].filter((part) => part !== "").join(" ");
  });
  return { lang: html.documentElement.lang, head, body: html.body.innerHTML.trim() };
}

describe("the built page", () => {
  it("has exactly its ten files", () => {
    expect(paths).toEqual(
      [
        "/index.html", "/settings.html", mainScript, settingsScript, shared, worker, sharedStyle, mainStyle,
        "/engine.wasm", "/source-revision.json",
      ].sort(),
    );
  });

  it("writes both heads in order, each with an empty root", () => {
    const revision = `meta name=ui-source-revision content=${record.revision}`;
    const common = [
      `script type=module crossorigin src=${mainScript}`,
      `link rel=modulepreload crossorigin href=${shared}`,
      `link rel=stylesheet crossorigin href=${sharedStyle}`,
    ];
    expect(page("/index.html")).toEqual({
      lang: "en",
      head: [
        "meta charset=UTF-8",
        "meta name=viewport content=width=device-width, initial-scale=1.0",
        "meta name=theme-color content=#f5f6f8",
        "title HDL Vorlen — Source-owned hardware",
        ...common,
        `link rel=stylesheet crossorigin href=${mainStyle}`,
        revision,
      ],
      body: '<div id="root"></div>',
    });
    expect(page("/settings.html")).toEqual({
      lang: "en",
      head: [
        "meta charset=UTF-8",
        "meta name=viewport content=width=device-width, initial-scale=1.0",
        "title HDL Vorlen Settings",
        common[0]?.replace(mainScript, settingsScript),
        ...common.slice(1),
        revision,
      ],
      body: '<div id="root"></div>',
    });
  });

  it("resolves every reference between its files", () => {
    const sharedName = `./${shared.slice("/assets/".length)}`;
    for (const script of [mainScript, settingsScript]) {
      // A specifier holds no comma, space or brace: "designer-import", and "Close import" before a
      // comma are texts of the page, not imports; nor is an attribute name such as "data-from".
      const imports = [...text(script).matchAll(/(?<![-\w])from\s*"([^"\s,{}]+)"|\bimport\s*"([^"\s,{}]+)"/g)].map((m) => m[1] ?? m[2]);
      expect(imports, script).toEqual([sharedName]);
    }
    expect(text(shared)).not.toMatch(/\bfrom\s*"\.\/|\bimport\s*\(/);
    // The main page starts the worker from its file, and both load the engine from the root.
    expect(text(mainScript)).toContain(worker.slice("/assets/".length));
    expect(text(worker)).not.toMatch(/\bimport\b[^.(]/);
    for (const script of [worker, mainScript]) expect(text(script)).toContain('"/engine.wasm"');
  });

  it("records the revision of both pages and the engine it carries", () => {
    const engine = read("/engine.wasm");
    expect(engine.equals(readFileSync(wasmPath))).toBe(true);
    expect(record).toEqual({
      schemaVersion: 1,
      revision: expect.stringMatching(/^worktree:[0-9a-f]{64}$/),
      engine: {
        schemaVersion: 1,
        source: expect.stringMatching(/^[0-9a-f]{64}$/),
        wasm: createHash("sha256").update(engine).digest("hex"),
        bytes: engine.length,
      },
    });
    expect(text("/source-revision.json")).toMatch(/^\{.*\}\n$/);
  });
});
