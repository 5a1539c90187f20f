// The benchmark harness page, built apart from the shipped page, with its two measuring workers.
import { resolve } from "node:path";
import { defineConfig } from "vite";

const root = import.meta.dirname;

export default defineConfig({
  root,
  publicDir: false,
  logLevel: "warn",
  esbuild: { jsx: "automatic", jsxImportSource: "react" },
  worker: { format: "es" },
  build: {
    outDir: process.env.HDL_UI_BENCH_OUT ?? resolve(root, "../../build-bench/ui"),
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    rollupOptions: { input: { harness: resolve(root, "harness.html") } },
  },
});
