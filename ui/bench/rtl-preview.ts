// The page side of the RTL preview inputs benchmark, run in Chromium: what the preview does with
// each stage-4 snapshot of an edited file (read the profile, generate the stimulus, normalise the
// scenario, key the request), against one full highlighting of the same file.
import { highlightText } from "../src/editor/highlight.ts";
import type { Counter, Graphic, Module } from "../src/records/snapshot.ts";
import { normalizeRtlScenario, quickSimulationProfile, readRtlProfile } from "../src/simulation/rtl-profile.ts";
import { StimulusGenerator } from "../src/simulation/stimulus.ts";

export interface PreviewBenchDesign {
  name: string;
  text: string;
  /** Where a keystroke lands between rounds. */
  editAt: number;
  modules: Module[];
  views: Graphic[];
  counters: Counter[];
}

export interface PreviewBenchFigures {
  name: string;
  bytes: number;
  modules: number;
  observed: number;
  keyBytes: number;
  /** One full highlighting of the file, from nothing. */
  highlight: number;
  /** The profile read after a keystroke, and again for another module of the same text. */
  profile: number;
  again: number;
  stimulus: number;
  normalize: number;
  key: number;
  total: number;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1] ?? 0;

/** Keystrokes timed together: the page's clock ticks in steps of 0.1 ms. */
const batch = 20;

/** The mean time of `run` over the items, in milliseconds. */
function timed<T>(items: readonly T[], run: (item: T, index: number) => unknown): number {
  const start = performance.now();
  items.forEach(run);
  return (performance.now() - start) / items.length;
}

function figures(design: PreviewBenchDesign, rounds: number): PreviewBenchFigures {
  const generator = new StimulusGenerator();
  // The snapshot's previewed module: the one the keystrokes are in.
  const module = design.modules.find((m) => m.span.start <= design.editAt && design.editAt <= m.span.end) ?? design.modules[0]!;
  const other = design.modules[design.modules.length - 1]!;
  const owner = { module: module.name, profile: quickSimulationProfile };
  const stages = { highlight: [] as number[], profile: [] as number[], again: [] as number[], stimulus: [] as number[], normalize: [] as number[], key: [] as number[] };
  let observed = 0;
  let keyBytes = 0;
  for (let round = 0; round < rounds; round++) {
    // One text per keystroke, each differing from the one before.
    const texts = Array.from({ length: batch }, (_, i) => design.text.slice(0, design.editAt) + " ".repeat(1 + ((round * batch + i) % 7)) + design.text.slice(design.editAt));
    stages.highlight.push(timed(texts.slice(0, 3), (text) => highlightText(text, "sv")));
    const profiles = texts.map(() => readRtlProfile("", owner, "sv"));
    stages.profile.push(timed(texts, (text, i) => (profiles[i] = readRtlProfile(text, owner, "sv"))));
    if (other !== module) stages.again.push(timed([texts[batch - 1]!], (text) => readRtlProfile(text, { ...owner, module: other.name }, "sv")));
    const stimuli = texts.map(() => generator.generate(module, "sv", design.views, design.counters));
    stages.stimulus.push(timed(texts, (_, i) => (stimuli[i] = generator.generate(module, "sv", design.views, design.counters))));
    const scenarios = stimuli.map((s) => normalizeRtlScenario(s.scenario));
    stages.normalize.push(timed(texts, (_, i) => (scenarios[i] = normalizeRtlScenario(profiles[i]!.scenario ?? stimuli[i]!.scenario))));
    stages.key.push(timed(texts, (text, i) => {
      const key = JSON.stringify({ source: text, revision: round, module: module.name, parameters: {}, dependencies: [], scenario: scenarios[i] });
      keyBytes = Math.max(keyBytes, key.length);
    }));
    observed = scenarios[0]!.observe.length;
  }
  const profile = median(stages.profile);
  const stimulus = median(stages.stimulus);
  const normalize = median(stages.normalize);
  const key = median(stages.key);
  return {
    name: design.name,
    bytes: new TextEncoder().encode(design.text).length,
    modules: design.modules.length,
    observed,
    keyBytes,
    highlight: median(stages.highlight),
    profile,
    again: median(stages.again),
    stimulus,
    normalize,
    key,
    total: profile + stimulus + normalize + key,
  };
}

async function runPreviewBench(designs: PreviewBenchDesign[], rounds: number): Promise<PreviewBenchFigures[]> {
  // A warm-up round of each, so that no figure includes compiling the code.
  for (const design of designs) figures(design, 2);
  return designs.map((design) => figures(design, rounds));
}

Object.assign(globalThis, { runPreviewBench });
