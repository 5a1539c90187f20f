// Two pages sharing one module, one module worker, and the engine copied in after the build.
import { resolve } from "node:path";
import { defineConfig } from "vitest/config";

const root = import.meta.dirname;

export default defineConfig({
  root,
  publicDir: false,
  esbuild: { jsx: "automatic", jsxImportSource: "react" },
  worker: { format: "es" },
  build: {
    outDir: process.env.HDL_UI_OUT ?? resolve(root, "../build-ui"),
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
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
