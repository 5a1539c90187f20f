// What every page benchmark prints its figures with: medians and the machine they were measured on.
import { execSync } from "node:child_process";

export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? (sorted[middle] ?? 0) : ((sorted[middle - 1] ?? 0) + (sorted[middle] ?? 0)) / 2;
}

/** The processor, the load and the browser, as the report's first lines. */
export function machine(browserVersion: string): string[] {
  return [
    `processor: ${execSync("lscpu | grep 'Model name' | sed 's/.*: *//'").toString().trim()}`,
    `load: ${execSync("uptime").toString().trim()}`,
    `chromium: ${browserVersion}`,
  ];
}
