// After the front-end build: puts the engine beside the pages, writes the build record and fills
// the pages' revision meta from it.
// Environment: HDL_ENGINE_WASM (the engine module; default ../build-wasm/engine/hdl_engine.wasm),
// HDL_UI_OUT (the distribution directory; default ../build-ui).
import { createHash } from "node:crypto";
import { copyFileSync, readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { join, relative, resolve } from "node:path";

const ui = resolve(import.meta.dirname, "..");
const repository = resolve(ui, "..");
const out = resolve(process.env.HDL_UI_OUT ?? join(repository, "build-ui"));
const wasm = resolve(process.env.HDL_ENGINE_WASM ?? join(repository, "build-wasm/engine/hdl_engine.wasm"));

function files(path, skip) {
  if (!statSync(path).isDirectory()) return [path];
  return readdirSync(path)
    .filter((name) => !skip.has(name))
    .flatMap((name) => files(join(path, name), skip));
}

/** One digest over the files' paths and contents, in path order, so the same tree gives the same digest. */
function treeDigest(paths, base) {
  const hash = createHash("sha256");
  const listed = paths.map((path) => ({ path, name: relative(base, path).split("\\").join("/") }));
  listed.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  for (const { path, name } of listed) {
    const bytes = readFileSync(path);
    hash.update(`${name}\0${bytes.length}\0`);
    hash.update(bytes);
  }
  return hash.digest("hex");
}

const uiSources = ["index.html", "settings.html", "package.json", "package-lock.json", "tsconfig.json",
  "vite.config.ts", "src"].flatMap((name) => files(join(ui, name), new Set()));
const engineSources = files(join(repository, "engine"), new Set(["tests"]));

let engine;
try {
  engine = readFileSync(wasm);
} catch {
  console.error(`finish-build: the engine module ${wasm} is missing; build the WebAssembly target first.`);
  process.exit(1);
}
copyFileSync(wasm, join(out, "engine.wasm"));

const record = {
  schemaVersion: 1,
  revision: `worktree:${treeDigest(uiSources, ui)}`,
  engine: {
    schemaVersion: 1,
    source: treeDigest(engineSources, repository),
    wasm: createHash("sha256").update(engine).digest("hex"),
    bytes: engine.length,
  },
};
writeFileSync(join(out, "source-revision.json"), `${JSON.stringify(record)}\n`);

// The revision meta stands last in each page's head, after the tags the build put there.
for (const page of ["index.html", "settings.html"]) {
  const path = join(out, page);
  const html = readFileSync(path, "utf8");
  const meta = `    <meta name="ui-source-revision" content="${record.revision}">\n  </head>`;
  if (!html.includes("</head>") || html.includes('name="ui-source-revision"')) {
    console.error(`finish-build: ${page} is not as the build writes it.`);
    process.exit(1);
  }
  writeFileSync(path, html.replace("\n  </head>", `\n${meta}`));
}
