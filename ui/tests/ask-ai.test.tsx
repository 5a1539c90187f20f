// The Ask AI dialog against a scripted "assist" command: the request it builds from the chosen
// context, the busy rules, refusals kept in the alert with the prompt, the proposal's diff, and the
// workspace applying a proposal only while its text is the one the question was asked on.
import { act, StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { EngineClient } from "../src/engine/client.ts";
import { IntakeDriver } from "../src/workspace/intake-driver.ts";
import { WorkspaceApp, type WorkspaceEnvironment } from "../src/workspace/WorkspaceApp.tsx";
import { fetchEngine } from "./support/engines.ts";
import { until } from "./support/until.ts";
import type { EngineRequest, SourceEdit } from "../src/records/requests.ts";
import { AskAiDialog, selectedText, type AskAiDialogProps, type AssistRequest, type AssistResponse } from "../src/workspace/AskAiDialog.tsx";
import { emptyIntake } from "../src/workspace/intake.ts";
import { proposalDiff } from "../src/workspace/proposal-diff.ts";
import { WorkspaceSession, type EditorHandle } from "../src/workspace/session.ts";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let unmount = () => {};
afterEach(() => unmount());

const source = `module gray_counter #(parameter int W = 4) (
  input  logic         clk,
  input  logic         rst_n,
  output logic [W-1:0] gray
);
  // Zähler für den Gray-Code
  logic [W-1:0] bin_q;
  always_ff @(posedge clk or negedge rst_n)
    if (!rst_n) bin_q <= '0;
    else        bin_q <= bin_q + 1'b1;
  assign gray = bin_q ^ (bin_q >> 1);
endmodule
`;

const utf8 = (text: string) => new TextEncoder().encode(text).length;

/** Answers that the test settles when it wants. */
function scripted() {
  const calls: { request: AssistRequest; resolve(value: AssistResponse): void; reject(error: unknown): void }[] = [];
  const assist = (request: AssistRequest) => new Promise<AssistResponse>((resolve, reject) => calls.push({ request, resolve, reject }));
  return { calls, assist };
}

function mount(over: Partial<AskAiDialogProps> = {}) {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  const agent = scripted();
  const closed: number[] = [];
  const applied: [string, string][] = [];
  let props: AskAiDialogProps = {
    source,
    language: "sv",
    endpoint: "  http://127.0.0.1:8765/assist  ",
    diagnostics: ["Signal 'bin_q' is never read."],
    selection: null,
    assist: agent.assist,
    onApplyProposal: (proposal, basis) => (applied.push([proposal, basis]), true),
    onClose: () => closed.push(1),
    ...over,
  };
  const render = (next: Partial<AskAiDialogProps> = {}) => {
    props = { ...props, ...next };
    act(() => root.render(<AskAiDialog {...props} />));
  };
  render();
  unmount = () => {
    act(() => root.unmount());
    host.remove();
  };
  const q = <T extends Element>(selector: string) => host.querySelector<T>(selector);
  const button = (name: string) =>
    [...host.querySelectorAll("button")].find((b) => (b.getAttribute("aria-label") ?? b.textContent) === name) ?? null;
  const typePrompt = (text: string) => {
    const field = q<HTMLTextAreaElement>(".ai-prompt")!;
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
    act(() => {
      setter.call(field, text);
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
  };
  const submit = () => act(() => q<HTMLFormElement>("form")!.requestSubmit());
  const settle = async (answer: AssistResponse | { error: string }, index = 0) => {
    await act(async () => {
      const call = agent.calls[index]!;
      if ("error" in answer) call.reject(answer.error);
      else call.resolve(answer);
    });
  };
  const escape = () => act(() => void q("dialog")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
  return { host, q, button, typePrompt, submit, settle, escape, render, agent, closed, applied };
}

describe("the request the dialog sends", () => {
  it("carries the trimmed endpoint, the prompt as typed, the source and the diagnostics, and no selection", () => {
    const view = mount();
    expect(view.q("dialog.ai-assistant")?.getAttribute("aria-label")).toBe("Ask AI");
    expect(document.activeElement).toBe(view.q(".ai-prompt"));
    expect(view.q(".ai-selection-note")).toBeNull();
    expect(view.button("Ask")!.disabled).toBe(true);
    view.typePrompt(" \n ");
    expect(view.button("Ask")!.disabled).toBe(true);
    view.submit();
    expect(view.agent.calls).toHaveLength(0);
    view.typePrompt("  Why is bin_q wider than needed?\n");
    view.submit();
    expect(view.agent.calls.map((call) => call.request)).toEqual([
      {
        endpoint: "http://127.0.0.1:8765/assist",
        prompt: "  Why is bin_q wider than needed?\n",
        language: "sv",
        source,
        diagnostics: ["Signal 'bin_q' is never read."],
      },
    ]);
  });

  it("sends exactly the selected characters of a line with non-ASCII text, and empty context when unchecked", () => {
    const start = utf8(source.slice(0, source.indexOf("Zähler")));
    const selection = { start, end: start + utf8("Zähler für") };
    const view = mount({ selection, endpoint: "   " });
    expect(view.q(".ai-selection-note")?.textContent).toBe("Selected source range included");
    for (const box of view.host.querySelectorAll<HTMLInputElement>(".ai-context input")) act(() => box.click());
    view.typePrompt("Explain");
    view.submit();
    expect(view.agent.calls[0]!.request).toEqual({ prompt: "Explain", language: "sv", source: "", diagnostics: [], selection: "Zähler für" });
  });

  it("reads a selection through the offset map, CR LF and astral characters included", () => {
    const text = "a\r\nb😀c\r\nd";
    const start = utf8("a\r\nb");
    expect(selectedText(text, { start, end: start + utf8("😀c\r\n") })).toBe("😀c\r\n");
    expect(selectedText(text, { start: 3, end: 3 })).toBeUndefined();
    expect(selectedText(text, null)).toBeUndefined();
  });
});

describe("asking", () => {
  it("locks Escape, Close and × while the agent answers, then shows the reply as text", async () => {
    const view = mount();
    view.typePrompt("What does this do?");
    view.submit();
    expect(view.button("Thinking…")!.disabled).toBe(true);
    expect(view.q<HTMLTextAreaElement>(".ai-prompt")!.disabled).toBe(true);
    expect(view.button("Close")!.disabled).toBe(true);
    expect(view.button("Close AI assistant")!.disabled).toBe(true);
    view.escape();
    act(() => view.button("Close")!.click());
    view.submit();
    expect(view.closed).toHaveLength(0);
    expect(view.agent.calls).toHaveLength(1);
    await view.settle({ message: "<b>A Gray counter</b>\n  built from a binary one." });
    const reply = view.q(".ai-reply pre")!;
    expect(reply.textContent).toBe("<b>A Gray counter</b>\n  built from a binary one.");
    expect(reply.querySelector("b")).toBeNull();
    expect(view.q(".ai-proposal")).toBeNull();
    view.escape();
    expect(view.closed).toHaveLength(1);
  });

  it.each([
    "No local AI agent is configured. Set it in Settings → AI and retry.",
    "The AI endpoint must be an HTTP service on this computer.",
    "The local AI agent returned HTTP 302 Found.",
    "The local AI agent returned an invalid response.",
  ])("shows the refusal %j in the alert and keeps the prompt", async (sentence) => {
    const view = mount();
    view.typePrompt("Check the reset");
    view.submit();
    await view.settle({ error: sentence });
    expect(view.q(".ai-error")?.textContent).toBe(sentence);
    expect(view.q<HTMLTextAreaElement>(".ai-prompt")!.value).toBe("Check the reset");
    expect(view.button("Ask")!.disabled).toBe(false);
    // Asking again clears the alert while the agent answers.
    view.submit();
    expect(view.q(".ai-error")).toBeNull();
  });

  it("shows a proposal's diff, discards it keeping the message, and applies it with the asked text", async () => {
    const view = mount();
    view.typePrompt("Use a generate-free form");
    view.submit();
    const changed = source.replace("bin_q + 1'b1", "bin_q + W'(1)");
    await view.settle({ message: "Widen the increment.", proposal: { source: changed } });
    expect(view.q('[aria-label="HDL proposal diff"]')!.textContent).toBe(proposalDiff(source, changed));
    act(() => view.button("Apply proposed HDL")!.click());
    expect(view.applied).toEqual([[changed, source]]);
    expect(view.closed).toHaveLength(1);

    view.submit();
    await view.settle({ message: "Same text.", proposal: { source } }, 1);
    expect(view.q('[aria-label="HDL proposal diff"]')!.textContent).toBe("No source changes.");
    expect(view.button("Apply proposed HDL")!.disabled).toBe(true);
    act(() => view.button("Discard proposal")!.click());
    expect(view.q(".ai-proposal")).toBeNull();
    expect(view.q(".ai-reply pre")!.textContent).toBe("Same text.");
  });

  it("stays open when the workspace refuses the proposal", async () => {
    const view = mount({ onApplyProposal: () => false });
    view.typePrompt("Rename the counter");
    view.submit();
    await view.settle({ message: "Done.", proposal: { source: source.replace("gray_counter", "gray_count") } });
    act(() => view.button("Apply proposed HDL")!.click());
    expect(view.closed).toHaveLength(0);
    expect(view.q(".ai-proposal")).not.toBeNull();
  });
});

describe("proposalDiff", () => {
  const numbered = (count: number) => Array.from({ length: count }, (_, i) => `  wire w${i};`).join("\n");

  it("shows one changed line of a long file with two lines of context and both counts", () => {
    const before = numbered(100);
    const after = before.replace("wire w50;", "wire w50_q;");
    expect(proposalDiff(before, after).split("\n")).toEqual([
      "  … 48 unchanged lines",
      "    wire w48;",
      "    wire w49;",
      "-   wire w50;",
      "+   wire w50_q;",
      "    wire w51;",
      "    wire w52;",
      "  … 47 unchanged lines",
    ]);
  });

  it.each([
    ["equal texts", "a\nb\n", "a\nb\n", "No source changes."],
    ["a line added at the end", "a\nb", "a\nb\nc", "  a\n  b\n+ c"],
    ["a line removed at the start", "x\na\nb\nc\nd", "a\nb\nc\nd", "- x\n  a\n  b\n  … 2 unchanged lines"],
    // Texts that differ only in line endings have no changed line: the diff shows the tail as context.
    ["CR LF against LF line breaks", "a\r\nb\r\n", "a\nb\n", "  … 1 unchanged lines\n  b\n  "],
    ["only the line ending changed", "a\r\nb", "a\r\nb\r\n", "  a\n  b\n+ "],
    ["a repeated line", "a\na\na", "a\na", "  a\n  a\n- a"],
  ])("diffs %s", (_, before, after, expected) => {
    expect(proposalDiff(before, after)).toBe(expected);
  });

  it("splits only the changed stretch yet answers as diffing every line would", () => {
    // The plain reading: split both texts whole, equal leading lines, then equal trailing ones.
    const reference = (before: string, after: string) => {
      if (before === after) return "No source changes.";
      const [a, b] = [before.split(/\r?\n/), after.split(/\r?\n/)];
      const shorter = Math.min(a.length, b.length);
      let p = 0;
      while (p < shorter && a[p] === b[p]) p++;
      let q = 0;
      while (q < shorter - p && a[a.length - 1 - q] === b[b.length - 1 - q]) q++;
      const c = Math.max(0, p - 2);
      const e = Math.min(b.length - q + 2, b.length);
      const out = [
        ...(c > 0 ? [`  … ${c} unchanged lines`] : []),
        ...a.slice(c, p).map((l) => `  ${l}`),
        ...a.slice(p, a.length - q).map((l) => `- ${l}`),
        ...b.slice(p, b.length - q).map((l) => `+ ${l}`),
        ...b.slice(b.length - q, e).map((l) => `  ${l}`),
        ...(e < b.length ? [`  … ${b.length - e} unchanged lines`] : []),
      ];
      return (out.length > 320 ? [...out.slice(0, 320), `  … ${out.length - 320} more diff lines`] : out).join("\n");
    };
    let seed = 7;
    const random = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
    const pieces = ["a", "b", "c\r", "", "\r", "ab"];
    const text = () => Array.from({ length: random(9) }, () => pieces[random(pieces.length)]! + (random(3) === 0 ? "\r\n" : "\n")).join("") + pieces[random(pieces.length)]!;
    for (let i = 0; i < 3000; i++) {
      const before = text();
      const after = random(4) === 0 ? text() : before.slice(0, random(before.length + 1)) + pieces[random(pieces.length)]! + (random(2) ? "\n" : "") + before.slice(random(before.length + 1));
      expect(proposalDiff(before, after), JSON.stringify([before, after])).toBe(reference(before, after));
    }
  });

  it("stops after 320 lines and counts the rest", () => {
    const lines = proposalDiff(numbered(400), numbered(400).replace(/ w/g, " v")).split("\n");
    expect(lines).toHaveLength(321);
    expect(lines[319]).toBe("-   wire w319;");
    expect(lines[320]).toBe("  … 480 more diff lines");
  });
});

describe("applying a proposal in the workspace", () => {
  function workspace(text: string, current = true) {
    const applied: SourceEdit[][] = [];
    let shown = text;
    let refuse: string | null = null;
    const session = new WorkspaceSession();
    const snapshot = { revision: 3, stage: 4 as const, language: "sv" as const };
    session.attachEngines({
      client: { request: <T,>(_request: EngineRequest) => ({}) as T },
      analyze: () => {},
      intake: {
        get: () => ({
          ...emptyIntake,
          active: "a.sv",
          revision: 3,
          pending: null,
          current: { document: "a.sv", elapsed: 0, tokens: undefined, bindings: undefined, snapshot: { ...snapshot, stage: current ? 4 : 2 } as never },
          error: null,
        }),
        activate: () => {},
      },
    });
    session.attachEditor({
      text: () => shown,
      applyEdits: (edits: readonly SourceEdit[]) => {
        if (refuse !== null) {
          session.showError(refuse);
          return false;
        }
        applied.push([...edits]);
        return true;
      },
    } as unknown as EditorHandle);
    session.update({ active: "a.sv", revision: 3 });
    return { session, applied, edit: (next: string) => (shown = next), refuse: (sentence: string) => (refuse = sentence) };
  }

  it("replaces the whole text, its byte length counted, as one edit", () => {
    const { session, applied } = workspace(source);
    const proposal = source.replace("Zähler", "Counter");
    expect(session.applyProposal(proposal, source)).toBe(true);
    expect(applied).toEqual([[{ span: { start: 0, end: utf8(source) }, text: proposal }]]);
    expect(session.get().error).toBeNull();
  });

  it("refuses a stale proposal, stale analysis and an engine refusal with a sentence, changing nothing", () => {
    const stale = workspace(source);
    stale.edit(source + "\n");
    expect(stale.session.applyProposal("module m; endmodule\n", source)).toBe(false);
    expect(stale.session.get().error).toBe("The AI proposal could not be applied: The source changed after the question was asked. Ask again.");

    const updating = workspace(source, false);
    expect(updating.session.applyProposal("module m; endmodule\n", source)).toBe(false);
    expect(updating.session.get().error).toBe("The AI proposal could not be applied: Analysis is still updating. Try again in a moment.");

    const refused = workspace(source);
    refused.refuse("Revision conflict: expected 4, received 3");
    expect(refused.session.applyProposal("module m; endmodule\n", source)).toBe(false);
    expect(refused.session.get().error).toBe("The AI proposal could not be applied: Revision conflict: expected 4, received 3");
    for (const { applied } of [stale, updating, refused]) expect(applied).toEqual([]);
  });
});

describe("the header's Ask AI button", () => {
  async function page(desktop: boolean) {
    const invoked: [string, unknown][] = [];
    const env: WorkspaceEnvironment = {
      createClient: () => EngineClient.create(fetchEngine),
      connect: (client) => ({ client, analyze: () => {}, intake: new IntakeDriver({ frame: () => undefined, task: () => undefined }), dispose: () => {} }),
      readDraft: async () => undefined,
      writeDraft: null,
      platform: {
        desktop,
        invoke: async (command: string, args?: object) => (invoked.push([command, args]), { message: "It counts." }) as never,
        chooseWithInput: () => undefined,
        download: () => undefined,
      },
      listen: async () => () => undefined,
      hasLayout: () => true,
    };
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    await act(async () => root.render(<StrictMode><WorkspaceApp environment={env} /></StrictMode>));
    await until(() => host.querySelector(".cm-editor") !== null, "the workspace's source editor");
    unmount = () => {
      act(() => root.unmount());
      host.remove();
    };
    return { host, invoked };
  }

  it("is offered on the desktop only and sends the question through the assist command", async () => {
    const browser = await page(false);
    expect(browser.host.querySelector(".ai-action")).toBeNull();
    unmount();
    const { host, invoked } = await page(true);
    const open = host.querySelector<HTMLButtonElement>("button.header-action.ai-action")!;
    expect([open.textContent, open.title]).toEqual(["Ask AI", "Ask AI about the current HDL"]);
    await act(async () => open.click());
    const field = host.querySelector<HTMLTextAreaElement>(".ai-assistant .ai-prompt")!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(field, "What is this?");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => host.querySelector<HTMLFormElement>(".ai-assistant form")!.requestSubmit());
    const assist = invoked.filter(([command]) => command === "assist");
    expect(assist).toHaveLength(1);
    const { request } = assist[0]![1] as { request: AssistRequest };
    expect(request.prompt).toBe("What is this?");
    expect(request.source).toContain("module");
    expect(request).not.toHaveProperty("endpoint");
    expect(host.querySelector(".ai-reply pre")?.textContent).toBe("It counts.");
    await act(async () => [...host.querySelectorAll<HTMLButtonElement>(".ai-assistant button")].find((b) => b.textContent === "Close")!.click());
    expect(host.querySelector(".ai-assistant")).toBeNull();
  });
});
