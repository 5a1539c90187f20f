// The benchmark designs: the 100 KB one-unit design of the native benchmarks, and generated ones.
import { readFileSync } from "node:fs";
import type { ProjectSource } from "../src/records/requests.ts";
import type { BenchDesign } from "./harness.ts";

/** A module of registers in a chain, one clocked process each: about 115 bytes a register. */
export function chainModule(name: string, registers: number): string {
  let text = `module ${name} #(parameter int W = 8) (\n  input logic clk,\n  input logic rst,\n` +
    `  input logic [W-1:0] din,\n  output logic [W-1:0] dout\n);\n`;
  for (let i = 0; i < registers; i += 1) text += `  logic [W-1:0] r${i};\n`;
  for (let i = 0; i < registers; i += 1) {
    text += `  always_ff @(posedge clk) begin\n    if (rst) r${i} <= '0;\n` +
      `    else r${i} <= ${i === 0 ? "din" : `r${i - 1}`} + ${i % 7};\n  end\n`;
  }
  return `${text}  assign dout = r${registers - 1};\nendmodule\n`;
}

/** Where a keystroke lands in a chain module: inside the middle register's process. */
function chainEditAt(text: string, registers: number): number {
  const middle = Math.floor(registers / 2);
  return text.indexOf(`else r${middle} <=`) + 4;
}

/** The first and third requests of the native request sequence: the design's "open" and the keystroke. */
export function coreDesign(requestsPath: string): { text: string; editAt: number } {
  const lines = readFileSync(requestsPath, "utf8").split("\n");
  const open = JSON.parse(lines[0] ?? "") as { text: string };
  const edit = JSON.parse(lines[2] ?? "") as { changes: { from: number }[] };
  return { text: open.text, editAt: edit.changes[0]?.from ?? 0 };
}

export function benchDesigns(requestsPath: string, keystrokes: number): {
  designs: BenchDesign[];
  replySource: ProjectSource;
} {
  const core = coreDesign(requestsPath);
  const active: ProjectSource = { document: "core.sv", language: "sv", text: core.text };
  const others: ProjectSource[] = [];
  for (let k = 0; others.reduce((sum, s) => sum + s.text.length, active.text.length) < 1_000_000 || k < 30; k += 1) {
    others.push({ document: `unit${k}.sv`, language: "sv", text: chainModule(`unit${k}`, 260) });
  }
  const bigRegisters = 8700;
  const big = chainModule("big", bigRegisters);
  return {
    designs: [
      { name: "100 KB one-unit core", sources: [active], active: "core.sv", editAt: core.editAt, keystrokes },
      {
        name: `1 MB design of ${others.length + 1} files, the 100 KB core active`,
        sources: [active, ...others], active: "core.sv", editAt: core.editAt, keystrokes,
      },
      {
        name: "1 MB single module (no target)",
        sources: [{ document: "big.sv", language: "sv", text: big }], active: "big.sv",
        editAt: chainEditAt(big, bigRegisters), keystrokes: Math.min(keystrokes, 3),
      },
    ],
    replySource: { document: "unit.sv", language: "sv", text: chainModule("unit", 300) },
  };
}
