// Operator blocks: expression nodes drawn as gates, multiplexers and arithmetic badges, and the
// pins of every block.
import type { ShapeKind } from "../records/presentation.ts";
import type { Operation, ViewNode } from "../records/snapshot.ts";
import { computedOutlines, contactPosition, type Block, type OutlineSource, type Pin, type PinPoint } from "./contacts.ts";
import { gridSpacing } from "./snap.ts";

export interface OperatorAppearance {
  readonly shape: ShapeKind;
  readonly glyph?: string;
  readonly width: number;
  readonly height: number;
}

const GATES: ReadonlySet<string> = new Set(["and", "or", "xor", "nand", "nor", "xnor"]);
const GLYPHS: Readonly<Record<string, string>> = { add: "+", subtract: "−", multiply: "×" };
const OPERATOR_KINDS: ReadonlySet<string> = new Set(["mux", "add", "subtract", "multiply", "invert", ...GATES]);

/** Whether an operation's operands, inputs and outputs make an operator block. */
function operatorBlock(operation: Operation, inputs: readonly string[], outputs: readonly string[]): boolean {
  if (!OPERATOR_KINDS.has(operation.kind)) return false;
  const operands = operation.operands;
  const signals = new Set(operands.map((o) => o.signal));
  const given = new Set(inputs);
  if (signals.size !== operands.length || given.size !== signals.size) return false;
  if (![...signals].every((s) => given.has(s))) return false;
  const outs = new Set(outputs);
  if (outs.size !== 1 || !outs.has(operation.output)) return false;
  const data = operands.filter((o) => o.role === "data").map((o) => o.index).sort((a, b) => a - b);
  const n = operation.kind === "invert" ? 1 : 2;
  if (data.length !== n || data.some((index, i) => index !== i)) return false;
  const selects = operands.filter((o) => o.role === "select");
  return operation.kind === "mux" ? selects.length === 1 && selects[0]!.index === 0 : selects.length === 0;
}

/**
 * The automatic appearance of a non-instance node whose operation is drawn as an operator:
 * its operands exactly its inputs, its one output the operation's. Null for any other node.
 */
export function operatorAppearance(
  node: Pick<ViewNode, "kind" | "operation">,
  inputs: readonly string[],
  outputs: readonly string[],
): OperatorAppearance | null {
  const operation = node.operation;
  if (node.kind === "instance" || !operation || !operatorBlock(operation, inputs, outputs)) return null;
  const kind = operation.kind;
  const glyph = GLYPHS[kind];
  if (glyph) return { shape: "ellipse", glyph, width: 144, height: 144 };
  if (kind === "mux") return { shape: "mux", width: 128, height: 160 };
  return { shape: kind === "invert" ? "inverter" : (kind as ShapeKind), width: 160, height: 128 };
}

/**
 * The pins of a block before contact placement. An operator block (no explicit shape) has its
 * data operands left in index order, its output centred right, and a multiplexer's select on
 * the bottom edge, or the top when the select's source lies above the centre. Other blocks put
 * inputs left and outputs right along their outline.
 */
export function operatorPins(
  node: Pick<ViewNode, "kind" | "operation" | "presentation">,
  inputs: readonly string[],
  outputs: readonly string[],
  block: Block,
  spacing: unknown,
  selectSourceAbove = false,
  source: OutlineSource = computedOutlines,
): Pin[] {
  const grid = gridSpacing(spacing);
  const pitch = Math.max(24, grid);
  const explicit = node.presentation?.shape != null;
  const appearance = explicit ? null : operatorAppearance(node, inputs, outputs);
  const { shape, width, height } = block;
  const row = (count: number, right: boolean) => source.pinRow(shape, width, height, count, right, pitch);
  const pin = (name: string, right: boolean, p: PinPoint): Pin => ({ name, right, x: p.x, y: p.y, dx: p.dx, dy: p.dy });
  const at = (name: string, right: boolean, index: number, count: number): Pin => pin(name, right, row(count, right)[index]!);
  if (!appearance || !node.operation) {
    const left = row(inputs.length, false);
    const rightRow = row(outputs.length, true);
    const pins: Pin[] = new Array(inputs.length + outputs.length);
    for (let i = 0; i < inputs.length; i++) pins[i] = pin(inputs[i]!, false, left[i]!);
    for (let i = 0; i < outputs.length; i++) pins[inputs.length + i] = pin(outputs[i]!, true, rightRow[i]!);
    return pins;
  }
  const operation = node.operation;
  const data = operation.operands.filter((o) => o.role === "data").sort((a, b) => a.index - b.index);
  const pins = data.map((o) => at(o.signal, false, o.index, data.length));
  const select = operation.operands.find((o) => o.role === "select");
  if (select) {
    const side = selectSourceAbove ? "top" : "bottom";
    const placed = contactPosition(block, { side, offset: 0 }, grid, source);
    pins.push(
      placed
        ? { name: select.signal, right: false, x: placed.rawX, y: placed.rawY, dx: placed.dx, dy: placed.dy }
        : at(select.signal, false, 0, 1),
    );
  }
  pins.push(at(operation.output, true, 0, 1));
  return pins;
}
