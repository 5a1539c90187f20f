// The line diff shown for an AI proposal: one changed stretch between equal leading and trailing
// lines, with two lines of context and a bounded length.

const CONTEXT = 2;
const MAX_LINES = 320;

/** Lines without their breaks; a "\r" before a "\n" belongs to the break. */
function lines(text: string): string[] {
  return text.split(/\r?\n/);
}

/** The proposal against the current text, as the dialog shows it. */
export function proposalDiff(current: string, proposal: string): string {
  if (current === proposal) return "No source changes.";
  const before = lines(current);
  const after = lines(proposal);
  const oldCount = before.length;
  const newCount = after.length;
  const shorter = Math.min(oldCount, newCount);
  let p = 0;
  while (p < shorter && before[p] === after[p]) p++;
  let q = 0;
  while (q < shorter - p && before[oldCount - 1 - q] === after[newCount - 1 - q]) q++;
  const c = Math.max(0, p - CONTEXT);
  const e = Math.min(newCount - q + CONTEXT, newCount);

  // The pieces in order, each a run of lines made only as far as the cap reaches.
  const pieces: { count: number; line(i: number): string }[] = [];
  if (c > 0) pieces.push({ count: 1, line: () => `  … ${c} unchanged lines` });
  pieces.push({ count: p - c, line: (i) => `  ${before[c + i]}` });
  pieces.push({ count: oldCount - q - p, line: (i) => `- ${before[p + i]}` });
  pieces.push({ count: newCount - q - p, line: (i) => `+ ${after[p + i]}` });
  pieces.push({ count: e - (newCount - q), line: (i) => `  ${after[newCount - q + i]}` });
  if (e < newCount) pieces.push({ count: 1, line: () => `  … ${newCount - e} unchanged lines` });

  const total = pieces.reduce((sum, piece) => sum + piece.count, 0);
  const out: string[] = [];
  for (const piece of pieces) {
    for (let i = 0; i < piece.count && out.length < MAX_LINES; i++) out.push(piece.line(i));
  }
  if (total > MAX_LINES) out.push(`  … ${total - MAX_LINES} more diff lines`);
  return out.join("\n");
}
