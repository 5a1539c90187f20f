// Two pages sharing one module, one module worker, and the engine copied in after the build.
import { resolve } from "node:path";
import { defineConfig } from "vitest/config";

const root = import.meta.dirname;

/** How every page of ours is built: JSX by Vite's own transform, module workers, no polyfills. */
export function pageBuild(pageRoot: string, outDir: string) {
  return {
    root: pageRoot,
    publicDir: false as const,
    esbuild: { jsx: "automatic" as const, jsxImportSource: "react" },
    worker: { format: "es" as const },
    build: {
      outDir,
      emptyOutDir: true,
      target: "es2022",
      modulePreload: { polyfill: false },
      reportCompressedSize: false,
    },
  };
}

const base = pageBuild(root, process.env.HDL_UI_OUT ?? resolve(root, "../build-ui"));

export default defineConfig({
  ...base,
  build: {
    ...base.build,
    rollupOptions: {
      input: { main: resolve(root, "index.html"), settings: resolve(root, "settings.html") },
      output: {
        // Everything both pages use (React and the shared page code) is one module.
        manualChunks: (id) => (id.includes("/node_modules/") || id.includes("/src/shared/") ? "styles" : undefined),
      },
    },
  },
  test: {
    include: ["tests/**/*.test.{ts,tsx}"],
    // A guard against a hung test only: the machines that run these are shared, and a test that
    // drives the real engine over a large text or routes a crowded view may take a minute under load.
    testTimeout: 180_000,
    // Polls wait on idle slices and the real engine, which a loaded machine runs seconds late.
    expect: { poll: { timeout: 60_000 } },
    environment: "happy-dom",
    environmentOptions: {
      happyDOM: {
        settings: {
          disableCSSFileLoading: true,
          disableJavaScriptFileLoading: true,
          handleDisabledFileLoadingAsSuccess: true,
        },
      },
    },
  },
});
