// Automatic region naming on the real engine: which regions are asked, the agent's answer read into
// region edits that land in the source, and the namer's pacing: only after a pause, one batch at a
// time, a batch that failed or was refused for good never asked again, a late answer dropped, and
// nothing asked without the preference or an endpoint.
import { TokenTable } from "../src/engine/token-table.ts";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { EngineClient } from "../src/engine/client.ts";
import type { Snapshot } from "../src/records/snapshot.ts";
import type { AssistRequest } from "../src/workspace/AskAiDialog.tsx";
import {
  agentAsker, NAMING_PROMPT, namingCandidates, readRegionNames, RegionNamer,
  type NamerTimers, type NamingCandidate, type NamingJob, type NamingOutcome, type RegionEdit,
} from "../src/workspace/region-naming.ts";
import type { Engines } from "../src/workspace/engines.ts";
import { WorkspaceSession } from "../src/workspace/session.ts";
import { useRegionNamer, type NamerInputs } from "../src/workspace/use-region-namer.ts";
import { applied, derived } from "./support/derive.ts";
import { fetchEngine } from "./support/engines.ts";

const design = `module pair_regs #(parameter int W = 8) (
  input  logic         clk,
  input  logic         rst_n,
  input  logic [W-1:0] a, b,
  output logic [W-1:0] sum_q, dup_q, diff_q
);
  // Two identical registers: the same code, told apart by their order.
  always_ff @(posedge clk) sum_q <= a + b;
  always_ff @(posedge clk) sum_q <= a + b;
  always_ff @(posedge clk or negedge rst_n)
    if (!rst_n) diff_q <= '0;
    else        diff_q <= a - b;
endmodule
`;

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let client: EngineClient;
beforeAll(async () => {
  client = await EngineClient.create(fetchEngine);
});

const candidatesOf = (snapshot: Snapshot) => namingCandidates(snapshot, TokenTable.of(snapshot.tokens));
const answer = (names: Record<string, string>, fence = false) => {
  const json = JSON.stringify({ names });
  return { message: fence ? "```json\n" + json + "\n```" : json };
};

/** The engine's region edits applied to the text, as the workspace applies them. */
function applyRegions(document: string, text: string, snapshot: Snapshot, edits: readonly RegionEdit[]): string {
  const reply = client.request<{ edits: { span: { start: number; end: number }; text: string }[] }>({
    op: "region_metadata", document, revision: snapshot.revision, regions: [...edits],
  });
  return applied(text, reply.edits);
}

describe("namingCandidates and readRegionNames on the real engine", () => {
  it("asks automatic regions only, tells identical ones apart, and lands the names in the source", () => {
    const snapshot = derived(client, "pair_regs.sv", "sv", design);
    const asked = candidatesOf(snapshot);
    expect(asked.map((c) => [c.id, c.module, c.key.split("\0").at(-1)])).toEqual([
      ["sum_q_register", "pair_regs", "0"],
      ["sum_q_register_2", "pair_regs", "1"],
      ["diff_q_register", "pair_regs", "0"],
    ]);
    expect(asked[0]!.code).toBe("always_ff @ ( posedge clk ) sum_q <= a + b ;");
    expect(asked[0]!.key).toBe(`pair_regs\0${asked[0]!.code}\x000`);

    const read = readRegionNames(answer({ sum_q_register: "sum_stage_a", sum_q_register_2: "sum_stage_b" }, true), asked);
    expect(read).toEqual({
      edits: [
        { span: asked[0]!.node.span, name: "sum_stage_a", name_source: "ai", expected_name: "sum_q_register" },
        { span: asked[1]!.node.span, name: "sum_stage_b", name_source: "ai", expected_name: "sum_q_register" },
      ],
    });
    const named = applyRegions("pair_regs.sv", design, snapshot, (read as { edits: RegionEdit[] }).edits);
    const after = derived(client, "pair_regs.sv", "sv", named);
    const regions = after.views.flatMap((v) => v.nodes).filter((n) => n.kind === "region");
    expect(regions.map((n) => [n.display_name, n.name_source])).toEqual([
      ["sum_stage_a", "ai"],
      ["sum_stage_b", "ai"],
      ["diff_q_register", "automatic"],
    ]);
    // AI names may be improved again; a name the user gave, or the HDL's own label, never.
    expect(candidatesOf(after).map((c) => c.id)).toEqual(["sum_q_register", "sum_q_register_2", "diff_q_register"]);
    const renamed = applyRegions("pair_regs.sv", named, after, [{ span: regions[2]!.span, name: "difference", name_source: "user" }]);
    const user = derived(client, "pair_regs.sv", "sv", renamed);
    expect(candidatesOf(user).map((c) => c.node.display_name)).toEqual(["sum_stage_a", "sum_stage_b"]);
    const hdl = { ...user, views: user.views.map((v) => ({ ...v, nodes: v.nodes.map((n) => ({ ...n, name_source: "hdl" as const })) })) };
    expect(candidatesOf(hdl)).toEqual([]);
  });

  it.each<[string, unknown, string | null]>([
    ["a plain answer", answer({ sum_q_register: "adder" }), null],
    ["a name with blanks and hyphens", answer({ sum_q_register: "Sum reg-a " }), null],
    ["an alias that was not asked", answer({ other: "adder" }), "The agent returned an invalid region name."],
    ["a name holding a UUID", answer({ sum_q_register: "r_1b4e28ba-2fa1-11d2-883f-0016d3cca427" }), "The agent returned an invalid region name."],
    ["a name starting with a digit", answer({ sum_q_register: "2adder" }), "The agent returned an invalid region name."],
    ["a name of 81 characters", answer({ sum_q_register: "a".repeat(81) }), "The agent returned an invalid region name."],
    ["names as a list", { message: '{"names":["adder"]}' }, "The agent did not return structured region names."],
    ["prose", { message: "Here are some names: adder" }, "The agent did not return structured region names."],
    ["no message", { proposal: null }, "The agent returned an invalid region-name response."],
    ["an over-long message", { message: " ".repeat(16385) }, "The agent returned an invalid region-name response."],
  ])("reads %s", (_, reply, error) => {
    const asked = candidatesOf(derived(client, "pair_regs.sv", "sv", design));
    const read = readRegionNames(reply, asked);
    if (error === null) expect(read).toMatchObject({ edits: [{ name_source: "ai", expected_name: "sum_q_register" }] });
    else expect(read).toEqual({ error });
  });
});

/** Timers the test moves by hand. */
function manualTimers() {
  let now = 0;
  const due = new Map<number, { at: number; run(): void }>();
  let next = 1;
  const timers: NamerTimers = {
    set: (run, ms) => (due.set(next, { at: now + ms, run }), next++),
    clear: (handle) => void due.delete(handle as number),
  };
  const advance = async (ms: number) => {
    now += ms;
    for (const [handle, timer] of [...due].sort((a, b) => a[1].at - b[1].at)) {
      if (timer.at > now || !due.has(handle)) continue;
      due.delete(handle);
      timer.run();
      // Let the asked agent's answer and the namer's bookkeeping settle.
      for (let i = 0; i < 5; i++) await Promise.resolve();
    }
  };
  return { timers, advance };
}

/** An agent whose answers the test settles, each question kept. */
function agent() {
  const questions: { request: AssistRequest; resolve(value: unknown): void; reject(error: unknown): void }[] = [];
  const ask = (_endpoint: string, request: AssistRequest) => new Promise<unknown>((resolve, reject) => questions.push({ request, resolve, reject }));
  return { questions, ask };
}

const fakeCandidate = (n: number): NamingCandidate => ({
  id: `r${n}`,
  key: `top\0code ${n}\x000`,
  module: "top",
  code: `assign y${n} = a${n} ;`,
  node: { id: `n${n}`, kind: "region", label: `assign y${n}`, display_name: `y${n}_output`, span: { start: n * 10, end: n * 10 + 8 }, metadata_id: null, instance: null, operation: null, presentation: null },
});

function job(count: number, outcome: NamingOutcome = "applied", revision = 1) {
  const applies: RegionEdit[][] = [];
  const made: NamingJob = {
    document: "top.sv", revision, language: "sv", endpoint: "http://127.0.0.1:9/",
    candidates: () => Array.from({ length: count }, (_, i) => fakeCandidate(i)),
    apply: (edits) => (applies.push([...edits]), outcome),
  };
  return { job: made, applies };
}

const names = (request: AssistRequest) => (JSON.parse(request.source) as { region: string }[]).map((r) => r.region);
const nameAll = (request: AssistRequest) => answer(Object.fromEntries(names(request).map((id) => [id, `${id}_named`])));
const settle = async (question: { resolve(value: unknown): void }, value: unknown) => {
  question.resolve(value);
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

describe("RegionNamer", () => {
  it("asks only after a pause of 1.5 s, in batches of 16 that follow one another", async () => {
    const { timers, advance } = manualTimers();
    const { questions, ask } = agent();
    const namer = new RegionNamer(ask, timers);
    const { job: first, applies } = job(20);
    for (let i = 0; i < 5; i++) {
      namer.update(job(20).job);
      await advance(1400);
    }
    expect(questions).toHaveLength(0);
    namer.update(first);
    await advance(1500);
    expect(questions).toHaveLength(1);
    expect(questions[0]!.request).toMatchObject({ endpoint: "http://127.0.0.1:9/", language: "sv", diagnostics: [], prompt: NAMING_PROMPT });
    expect(JSON.parse(questions[0]!.request.source)[0]).toEqual({ region: "r0", module: "top", hdl: "assign y0 = a0 ;" });
    expect(names(questions[0]!.request)).toHaveLength(16);
    await settle(questions[0]!, nameAll(questions[0]!.request));
    expect(applies).toHaveLength(1);
    await advance(1499);
    expect(questions).toHaveLength(1);
    await advance(1);
    expect(names(questions[1]!.request)).toEqual(["r16", "r17", "r18", "r19"]);
    await settle(questions[1]!, nameAll(questions[1]!.request));
    await advance(3000);
    expect(questions).toHaveLength(2);
    namer.dispose();
  });

  it.each<[string, (q: { resolve(v: unknown): void; reject(e: unknown): void }) => void, NamingOutcome, number]>([
    ["an unknown alias", (q) => q.resolve(answer({ nobody: "adder" })), "applied", 1],
    ["a name with a UUID", (q) => q.resolve(answer({ r0: "n_1b4e28ba-2fa1-11d2-883f-0016d3cca427" })), "applied", 1],
    ["a failing agent", (q) => q.reject("The local AI agent could not be reached: Connection refused"), "applied", 1],
    ["a lasting engine refusal", (q) => q.resolve(answer({ r0: "adder" })), "refused", 1],
    ["a moved revision", (q) => q.resolve(answer({ r0: "adder" })), "stale", 2],
  ])("after %s asks the batch again only when the source moved", async (_, reply, outcome, times) => {
    const { timers, advance } = manualTimers();
    const { questions, ask } = agent();
    const namer = new RegionNamer(ask, timers);
    const { job: made } = job(1, outcome);
    namer.update(made);
    await advance(1500);
    reply(questions[0]!);
    for (let i = 0; i < 5; i++) await Promise.resolve();
    await advance(1500);
    await advance(1500);
    expect(questions).toHaveLength(times);
    namer.dispose();
  });

  it("drops an answer that arrives after new typing, and asks again for the new revision", async () => {
    const { timers, advance } = manualTimers();
    const { questions, ask } = agent();
    const namer = new RegionNamer(ask, timers);
    const older = job(2, "applied", 1);
    namer.update(older.job);
    await advance(1500);
    const newer = job(2, "applied", 2);
    namer.update(newer.job);
    await settle(questions[0]!, nameAll(questions[0]!.request));
    expect(older.applies).toEqual([]);
    await advance(1500);
    expect(questions).toHaveLength(2);
    await settle(questions[1]!, nameAll(questions[1]!.request));
    expect(newer.applies.map((edits) => edits.map((e) => e.name))).toEqual([["r0_named", "r1_named"]]);
    namer.update(null);
    await advance(5000);
    expect(questions).toHaveLength(2);
  });
});

describe("asking the agent", () => {
  it.each(["https://127.0.0.1:9/", "http://192.168.1.4:9/", "http://127.0.0.2/", "not a url"])("refuses %s before asking", async (endpoint) => {
    const invoked: string[] = [];
    const ask = agentAsker({ desktop: true, invoke: async (command) => (invoked.push(command), {}) as never });
    await expect(ask(endpoint, { prompt: "p", language: "sv", source: "[]", diagnostics: [] })).rejects.toThrow("Choose a local agent endpoint.");
    expect(invoked).toEqual([]);
  });

  it("goes through assist on the desktop and posts the body itself in the browser, refusing redirects", async () => {
    const request = { endpoint: "http://localhost:8765/", prompt: NAMING_PROMPT, language: "vhdl" as const, source: "[]", diagnostics: [] };
    const invoked: [string, unknown][] = [];
    await agentAsker({ desktop: true, invoke: async (command, args) => (invoked.push([command, args]), { message: "{}" }) as never })(request.endpoint, request);
    expect(invoked).toEqual([["assist", { request }]]);

    const posted: [string, RequestInit][] = [];
    const browser = (status: number) =>
      agentAsker({
        desktop: false,
        invoke: async () => undefined as never,
        fetch: async (url, init) => (posted.push([String(url), init!]), new Response('{"message":"{}"}', { status })),
      });
    expect(await browser(200)("http://[::1]:8765/names", request)).toEqual({ message: "{}" });
    const [url, init] = posted[0]!;
    expect([url, init.method, init.redirect, init.headers]).toEqual(["http://[::1]:8765/names", "POST", "error", { "content-type": "application/json" }]);
    expect(JSON.parse(init.body as string)).toEqual({ protocol: 1, kind: "hdl-assistance", prompt: NAMING_PROMPT, context: { language: "vhdl", source: "[]", diagnostics: [] } });
    await expect(browser(500)("http://127.0.0.1:8765/", request)).rejects.toThrow("The local agent could not name this region.");
  });
});

describe("the workspace's namer", () => {
  function Namer(props: NamerInputs) {
    useRegionNamer(props);
    return null;
  }

  it.each<[string, boolean, string, boolean]>([
    ["the preference off", false, "http://127.0.0.1:9/", false],
    ["no endpoint", true, "   ", false],
    ["both set", true, " http://127.0.0.1:9/ ", true],
  ])("asks through assist only with %s", async (_, enabled, endpoint, asks) => {
    vi.useFakeTimers();
    try {
      const snapshot = derived(client, "pair_regs.sv", "sv", design);
      const invoked: [string, unknown][] = [];
      const host = document.createElement("div");
      const root = createRoot(host);
      const inputs: NamerInputs = {
        session: new WorkspaceSession(),
        engines: { intake: { tokens: () => TokenTable.of(snapshot.tokens) } } as unknown as Engines,
        platform: { desktop: true, invoke: async <T,>(command: string, args?: object) => (invoked.push([command, args]), { message: "{}" }) as T },
        enabled,
        endpoint,
        document: "pair_regs.sv",
        language: "sv",
        revision: snapshot.revision,
        current: true,
        snapshot,
      };
      act(() => root.render(<Namer {...inputs} />));
      await act(async () => void vi.advanceTimersByTime(1499));
      expect(invoked).toEqual([]);
      await act(async () => void vi.advanceTimersByTime(1));
      expect(invoked.map(([command, args]) => [command, (args as { request: { endpoint: string } }).request.endpoint])).toEqual(
        asks ? [["assist", "http://127.0.0.1:9/"]] : [],
      );
      act(() => root.unmount());
    } finally {
      vi.useRealTimers();
    }
  });
});
