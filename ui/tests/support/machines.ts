// A module holding one state machine written as the benchmark core writes its blocks: registers
// with an active-low reset, a next-state process whose every state waits on a compare and falls
// back to the first state on an error, and the outputs assigned beside it.
import type { Edge, Presentation } from "../../src/records/snapshot.ts";
import { generator } from "./random.ts";

/** A transition as the engine writes it, its condition drawn as written. */
export const transition = (id: string, from: string, to: string, label = "go", presentation: Presentation | null = null): Edge => ({
  id,
  from,
  to,
  label,
  display_label: label,
  from_port: null,
  to_port: null,
  span: { start: 0, end: 0 },
  edit_span: null,
  valid: true,
  presentation,
});

export function benchMachine(states: number, seed = 40): string {
  const g = generator(seed);
  const reg = ["fifo_level_q", "burst_len_r", "crc_acc_p", "beat_cnt_c", "addr_ofs_s", "sel_mask_v"];
  const ops = ["+", "-", "^", "&", "|"];
  let text = `module engine_ctrl (\n  input  logic        clk,\n  input  logic        rst_n,\n  input  logic        cfg_en_i,\n  input  logic [3:0]  ready_i,\n  output logic        busy_o\n);\n`;
  text += `  typedef enum logic [5:0] {\n${Array.from({ length: states }, (_, s) => `    st0_S${s}`).join(",\n")}\n  } st0_t;\n`;
  text += `  st0_t st0_q, st0_d;\n`;
  for (const r of reg) text += `  logic [${g.int(1, 31)}:0] ${r}, ${r}_nx;\n`;
  text += `  logic ${reg[2]}_err;\n\n`;
  text += `  always_ff @(posedge clk or negedge rst_n) begin\n    if (!rst_n) begin\n      st0_q <= st0_S0;\n`;
  for (const r of reg) text += `      ${r} <= '0;\n`;
  text += `    end else begin\n      st0_q <= st0_d;\n`;
  for (const r of reg) text += `      ${r} <= ${r}_nx;\n`;
  text += `    end\n  end\n\n  always_comb begin\n    st0_d = st0_q;\n    ${reg[0]}_nx = ${reg[0]};\n    case (st0_q)\n`;
  for (let s = 0; s < states; s++) {
    const next = (s + 1 + g.int(0, 2)) % states;
    text += `      st0_S${s}: begin\n        if (${g.pick(reg)} == ${g.int(0, 63)} && cfg_en_i) begin\n`;
    text += `          st0_d = st0_S${next === 0 ? 1 : next};\n          ${reg[0]}_nx = ${reg[1]} ${g.pick(ops)} ${g.int(0, 15)};\n`;
    text += `        end else if (${reg[2]}_err) begin\n          st0_d = st0_S0;\n        end\n      end\n`;
  }
  text += `      default: st0_d = st0_S0;\n    endcase\n  end\n\n`;
  for (let i = 1; i < reg.length; i++) text += `  assign ${reg[i]}_nx = ${reg[i]} + 1;\n`;
  text += `  assign ${reg[2]}_err = ${reg[3]} > 100;\n  assign busy_o = st0_q != st0_S0;\nendmodule\n`;
  return text;
}
