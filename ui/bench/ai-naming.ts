// The page side of the AI benchmark, run in Chromium: the naming candidates of a stage-4 snapshot
// against parsing its tokens, and the proposal diff of a large text against splitting it into lines.
import { TokenTable } from "../src/engine/token-table.ts";
import type { EngineToken, Graphic, Module } from "../src/records/snapshot.ts";
import { namingCandidates } from "../src/workspace/region-naming.ts";
import { proposalDiff } from "../src/workspace/proposal-diff.ts";

export interface NamingDesign {
  name: string;
  /** The snapshot's tokens as the worker posts them. */
  tokens: string;
  views: string;
  modules: string;
}

export interface AiBenchResult {
  naming: { name: string; tokens: number; candidates: number; parse: number; candidatesMs: number }[];
  diff: { bytes: number; lines: number; split: number; diff: number };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1]!;
}

function time(rounds: number, run: () => unknown): number {
  const times: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    run();
    times.push(performance.now() - start);
  }
  return median(times);
}

async function runAiBench(designs: NamingDesign[], diffText: string, rounds: number): Promise<AiBenchResult> {
  const naming = designs.map((design) => {
    const tokens = TokenTable.of(JSON.parse(design.tokens) as EngineToken[]);
    const snapshot = { views: JSON.parse(design.views) as Graphic[], syntax: { modules: JSON.parse(design.modules) as Module[] } };
    let found = 0;
    // Warm both paths once before measuring.
    JSON.parse(design.tokens);
    found = namingCandidates(snapshot, tokens).length;
    const parse = time(rounds, () => JSON.parse(design.tokens));
    const candidatesMs = time(rounds, () => namingCandidates(snapshot, tokens));
    return { name: design.name, tokens: tokens.length, candidates: found, parse, candidatesMs };
  });
  const lines = diffText.split("\n");
  const middle = lines.length >> 1;
  const changed = [...lines.slice(0, middle), `${lines[middle]} // changed`, ...lines.slice(middle + 1)].join("\n");
  proposalDiff(diffText, changed);
  const split = time(rounds, () => [diffText.split(/\r?\n/), changed.split(/\r?\n/)]);
  const diff = time(rounds, () => proposalDiff(diffText, changed));
  return { naming, diff: { bytes: new TextEncoder().encode(diffText).length, lines: lines.length, split, diff } };
}

(globalThis as unknown as { runAiBench: typeof runAiBench }).runAiBench = runAiBench;
