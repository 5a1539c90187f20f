// Runs the page benchmarks (make bench only): figures are printed, never judged.
import { defineConfig } from "vitest/config";

export default defineConfig({
  root: import.meta.dirname,
  test: {
    include: ["**/*.timing.ts"],
    environment: "node",
    // One benchmark at a time, so that no figure is taken while another file loads the machine.
    fileParallelism: false,
    testTimeout: 900_000,
    hookTimeout: 120_000,
  },
});
