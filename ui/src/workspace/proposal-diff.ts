// The line diff shown for an AI proposal: one changed stretch between equal leading and trailing
// lines, with two lines of context and a bounded length.

const CONTEXT = 2;
const MAX_LINES = 320;

/** Lines without their breaks; a "\r" before a "\n" belongs to the break. */
function lines(text: string): string[] {
  return text.split(/\r?\n/);
}

const CHUNK = 4096;

/** The length of the common start of two texts, compared a chunk at a time. */
function commonPrefix(a: string, b: string): number {
  const limit = Math.min(a.length, b.length);
  let at = 0;
  while (at + CHUNK <= limit && a.slice(at, at + CHUNK) === b.slice(at, at + CHUNK)) at += CHUNK;
  while (at < limit && a.charCodeAt(at) === b.charCodeAt(at)) at++;
  return at;
}

/** The length of the common end of two texts, at most `limit`. */
function commonSuffix(a: string, b: string, limit: number): number {
  let n = 0;
  while (n + CHUNK <= limit && a.slice(a.length - n - CHUNK, a.length - n) === b.slice(b.length - n - CHUNK, b.length - n)) n += CHUNK;
  while (n < limit && a.charCodeAt(a.length - 1 - n) === b.charCodeAt(b.length - 1 - n)) n++;
  return n;
}

function countBreaks(text: string, from: number, to: number): number {
  let count = 0;
  for (let at = text.indexOf("\n", from); at >= 0 && at < to; at = text.indexOf("\n", at + 1)) count++;
  return count;
}

/** A text's lines, split only around its changed stretch: `at(i)` for the lines the diff shows. */
interface Lines {
  count: number;
  at(i: number): string;
}

/** The lines of text[from, to), where `to` is the text's end or a "\n" whose "\r" belongs to the break. */
function linesBetween(text: string, from: number, to: number): string[] {
  const found = lines(text.slice(from, to));
  const last = found.length - 1;
  if (to < text.length && found[last]!.endsWith("\r")) found[last] = found[last]!.slice(0, -1);
  return found;
}

/** The last "\n" before `at`, or -1. */
const breakBefore = (text: string, at: number) => (at <= 0 ? -1 : text.lastIndexOf("\n", at - 1));

/** The end of the line that starts at `from`: its "\n", or the text's end. */
function endOfLine(text: string, from: number): number {
  const at = text.indexOf("\n", from);
  return at < 0 ? text.length : at;
}

/**
 * The lines of one text as three parts: `head` lines before `start` (the last two of them kept),
 * the lines of text[start, end), and `tail` lines after the "\n" at `end` (the first two kept).
 */
function parted(text: string, start: number, end: number, head: number, tail: number): { middle: string[]; lines: Lines } {
  const middle = linesBetween(text, start, end);
  let before: string[] = [];
  if (head > 0) {
    const last = breakBefore(text, start - 1) + 1;
    before = linesBetween(text, head > 1 ? breakBefore(text, last - 1) + 1 : last, start - 1);
  }
  let after: string[] = [];
  if (tail > 0) {
    const first = endOfLine(text, end + 1);
    after = linesBetween(text, end + 1, tail > 1 && first < text.length ? endOfLine(text, first + 1) : first);
  }
  const lead = head - before.length;
  return {
    middle,
    lines: {
      count: head + middle.length + tail,
      at: (i) => (i < head ? before[i - lead]! : i < head + middle.length ? middle[i - head]! : after[i - head - middle.length]!),
    },
  };
}

/** The proposal against the current text, as the dialog shows it. */
export function proposalDiff(current: string, proposal: string): string {
  if (current === proposal) return "No source changes.";
  // Whole lines equal as characters are found without splitting the texts; only the changed
  // stretch, from the start of its first line to the end of its last, is split.
  const first = commonPrefix(current, proposal);
  const start = first === 0 ? 0 : current.lastIndexOf("\n", first - 1) + 1;
  const same = commonSuffix(current, proposal, Math.min(current.length, proposal.length) - start);
  const endOld = endOfLine(current, current.length - same);
  const endNew = endOfLine(proposal, proposal.length - same);
  const head = countBreaks(current, 0, start);
  const tail = countBreaks(current, endOld, current.length);
  const old = parted(current, start, endOld, head, tail);
  const next = parted(proposal, start, endNew, head, tail);
  const shorter = Math.min(old.middle.length, next.middle.length);
  let inner = 0;
  while (inner < shorter && old.middle[inner] === next.middle[inner]) inner++;
  // Lines equal but for a "\r" before their break may run on past the stretch: split it all then.
  if (inner === shorter) return diffOf({ count: 0, at: () => "" }, { count: 0, at: () => "" }, lines(current), lines(proposal));
  let innerEnd = 0;
  while (innerEnd < shorter - inner && old.middle[old.middle.length - 1 - innerEnd] === next.middle[next.middle.length - 1 - innerEnd]) innerEnd++;
  return render(old.lines, next.lines, head + inner, tail + innerEnd);
}

/** The diff of two texts split whole. */
function diffOf(_a: Lines, _b: Lines, before: string[], after: string[]): string {
  const shorter = Math.min(before.length, after.length);
  let p = 0;
  while (p < shorter && before[p] === after[p]) p++;
  let q = 0;
  while (q < shorter - p && before[before.length - 1 - q] === after[after.length - 1 - q]) q++;
  const of = (list: string[]): Lines => ({ count: list.length, at: (i) => list[i]! });
  return render(of(before), of(after), p, q);
}

/** The diff lines for p equal leading and q equal trailing lines. */
function render(before: Lines, after: Lines, p: number, q: number): string {
  const oldCount = before.count;
  const newCount = after.count;
  const c = Math.max(0, p - CONTEXT);
  const e = Math.min(newCount - q + CONTEXT, newCount);

  // The pieces in order, each a run of lines made only as far as the cap reaches.
  const pieces: { count: number; line(i: number): string }[] = [];
  if (c > 0) pieces.push({ count: 1, line: () => `  … ${c} unchanged lines` });
  pieces.push({ count: p - c, line: (i) => `  ${before.at(c + i)}` });
  pieces.push({ count: oldCount - q - p, line: (i) => `- ${before.at(p + i)}` });
  pieces.push({ count: newCount - q - p, line: (i) => `+ ${after.at(p + i)}` });
  pieces.push({ count: e - (newCount - q), line: (i) => `  ${after.at(newCount - q + i)}` });
  if (e < newCount) pieces.push({ count: 1, line: () => `  … ${newCount - e} unchanged lines` });

  const total = pieces.reduce((sum, piece) => sum + piece.count, 0);
  const out: string[] = [];
  for (const piece of pieces) {
    for (let i = 0; i < piece.count && out.length < MAX_LINES; i++) out.push(piece.line(i));
  }
  if (total > MAX_LINES) out.push(`  … ${total - MAX_LINES} more diff lines`);
  return out.join("\n");
}
