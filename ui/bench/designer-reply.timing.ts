// The bridge's reading of the desktop's prepare reply for a 4 MB drawing in Chromium: parsed with
// its two files held as bytes, against a bare JSON.parse of the same text; printed with the
// machine and its load.
import { writeFileSync, mkdirSync } from "node:fs";
import { resolve } from "node:path";
import { it } from "vitest";
import type { ReplyResult } from "./designer-reply.ts";
import { runBenchPage } from "./run-page.ts";

const out = resolve(process.env.HDL_UI_BENCH_OUT ?? resolve(import.meta.dirname, "../../build-bench/ui"));
const pageOut = resolve(out, "../ui-designer-reply");
const rounds = Number(process.env.HDL_BENCH_REPLY_ROUNDS ?? 9);

it("reads the prepare reply of a 4 MB drawing", async () => {
  const lines: string[] = [];
  let machine: string[] = [];
  for (const [name, bytes] of [["4 MB drawing", 4 << 20], ["64 KiB drawing", 64 << 10]] as const) {
    const run = await runBenchPage<ReplyResult>(pageOut, "designer-reply.html", "runReplyBench", [bytes, rounds]);
    machine = run.machine;
    const { textBytes, parse, convert } = run.result;
    lines.push(
      `${name} (${(textBytes / 1048576).toFixed(1)} MB of reply text): JSON.parse ${parse.toFixed(2)} ms, ` +
        `parse and bytes held ${convert.toFixed(2)} ms, ratio ${(convert / parse).toFixed(3)} (target at most 1.5)`,
    );
  }
  const report = [...machine, `== Designer prepare reply at the bridge (median of ${rounds})`, ...lines];
  mkdirSync(resolve(out, ".."), { recursive: true });
  writeFileSync(resolve(out, "..", "ui-designer-reply-bench.txt"), `${report.join("\n")}\n`);
  process.stdout.write(`${report.join("\n")}\n`);
});
