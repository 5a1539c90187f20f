// The Chromium suites: one browser launch per test file, against the built distribution.
import { defineConfig } from "vitest/config";

export default defineConfig({
  root: import.meta.dirname,
  test: {
    include: ["**/*.e2e.ts"],
    environment: "node",
    // A test waits on many analyses and drawings; with every file's Chromium running at once on a
    // loaded machine, a minute was not always enough for the longest of them.
    testTimeout: 180_000,
    hookTimeout: 120_000,
    // A poll waits on the page's worker and drawings, which take seconds on a busy machine: vitest's
    // own second is no measure of them. A poll that never holds still fails well inside the test's limit.
    expect: { poll: { timeout: 90_000 } },
  },
});
