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

/** `blocks` processes, each driving four signals and reading four of its neighbours'. */
export function meshModule(blocks: number): string {
  const lines = ["module mesh (input logic clk, input logic [7:0] seed, output logic [7:0] tap);"];
  for (let i = 0; i < blocks * 4; i++) lines.push(`  logic [7:0] s${i};`);
  for (let b = 0; b < blocks; b++) {
    const read = [0, 1, 2, 3].map((k) => (b === 0 ? "seed" : `s${4 * ((b * 7 + k * 13) % b) + k}`));
    lines.push(`  always_comb begin : p${b}`);
    for (let k = 0; k < 4; k++) lines.push(`    s${4 * b + k} = ${read[k]} ^ ${read[(k + 1) % 4]};`);
    lines.push("  end");
  }
  lines.push(`  assign tap = s${blocks * 4 - 1};`, "endmodule", "");
  return lines.join("\n");
}

/**
 * A module of about 100 KB in a few large processes (a decoder table each, chained), so that the
 * structure view stays small; a trailing comment takes the one-character edits.
 */
export function decoderModule(stages: number, entries: number): string {
  let text = "module apply_core (\n  input  logic       clk,\n  input  logic       rst_n,\n  input  logic [7:0] din,\n  output logic [7:0] dout\n);\n";
  text += `  logic [7:0] ${Array.from({ length: stages }, (_, k) => `s${k}`).join(", ")};\n`;
  for (let k = 0; k < stages; k++) {
    const from = k === 0 ? "din" : `s${k - 1}`;
    text += `  always_comb begin : decode_${k}\n    unique case (${from})\n`;
    for (let e = 0; e < entries; e++) text += `      8'd${e}: s${k} = 8'd${(e * 37 + k * 11) % 256} ^ ${from};\n`;
    text += `      default: s${k} = '0;\n    endcase\n  end\n`;
  }
  text += `  always_ff @(posedge clk or negedge rst_n) begin : hold\n    if (!rst_n) dout <= '0;\n    else        dout <= s${stages - 1};\n  end\nendmodule\n// end\n`;
  return text;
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

/**
 * A DMA sequencer of `states` states in one module, two conditional transitions and five
 * assignments a state: at 300 states a machine of 600 transitions in a module of over 100 KB.
 */
export function editingMachine(states: number): string {
  const names = Array.from({ length: states }, (_, i) => `XFER_${i}`);
  let text = `package dma_pkg;\n  typedef enum logic [9:0] {\n${names.map((n) => `    ${n}`).join(",\n")}\n  } dma_state_t;\nendpackage\n\n`;
  text += `module dma_sequencer import dma_pkg::*; (\n  input  logic        clk,\n  input  logic        rst_n,\n  input  logic [7:0]  req_i,\n` +
    `  input  logic [15:0] len_i,\n  output logic [7:0]  grant_o,\n  output logic [15:0] count_o,\n  output logic [31:0] addr_o,\n  output logic        busy_o\n);\n`;
  text += `  dma_state_t state_q, state_d;\n  logic [15:0] count_q, count_d;\n  logic [31:0] addr_q, addr_d;\n  logic [7:0]  grant_d, burst_d;\n  logic [15:0] window_d;\n\n`;
  text += `  always_ff @(posedge clk or negedge rst_n) begin\n    if (!rst_n) begin\n      state_q <= XFER_0;\n      count_q <= '0;\n      addr_q  <= '0;\n` +
    `    end else begin\n      state_q <= state_d;\n      count_q <= count_d;\n      addr_q  <= addr_d;\n    end\n  end\n\n`;
  text += `  always_comb begin\n    state_d = state_q;\n    count_d = count_q;\n    addr_d  = addr_q;\n    grant_d = '0;\n    burst_d = '0;\n    window_d = '0;\n    unique case (state_q)\n`;
  for (let i = 0; i < states; i++) {
    const a = (i + 1) % states;
    const b = (i * 7 + 3) % states;
    text += `      ${names[i]}: begin\n        grant_d = 8'd${i % 256};\n        burst_d = 8'd${(i * 13) % 256};\n        window_d = {8'd${i % 256}, burst_d} ^ 16'h${((i * 40503) & 0xffff).toString(16).padStart(4, "0")};\n` +
      `        count_d = count_q + 16'd${(i % 61) + 1};\n        addr_d  = addr_q + 32'h${((i * 2654435761) >>> 0).toString(16).padStart(8, "0")};\n` +
      `        if (req_i[${i % 8}] && len_i > 16'd${(i * 37) % 1000}) state_d = ${names[a]};\n` +
      `        else if (count_q == 16'd${(i * 53) % 4096}) state_d = ${names[b]};\n      end\n`;
  }
  text += `      default: state_d = XFER_0;\n    endcase\n  end\n\n`;
  text += `  assign grant_o = grant_d;\n  assign count_o = count_q;\n  assign addr_o  = addr_q ^ {16'd0, window_d};\n  assign busy_o  = state_q != XFER_0;\nendmodule\n`;
  return text;
}
