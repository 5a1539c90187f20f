// The benchmark harness page, built apart from the shipped page, with its two measuring workers.
import { resolve } from "node:path";
import { defineConfig } from "vite";
import { pageBuild } from "../vite.config.ts";

const root = import.meta.dirname;
const base = pageBuild(root, process.env.HDL_UI_BENCH_OUT ?? resolve(root, "../../build-bench/ui"));

export default defineConfig({
  ...base,
  logLevel: "warn",
  build: { ...base.build, rollupOptions: { input: { harness: resolve(root, "harness.html") } } },
});
