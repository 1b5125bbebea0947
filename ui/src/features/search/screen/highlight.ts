// Where the marks of a match go in a text: ranges in UTF-16 code units, kept off the
// middle of a surrogate pair, and the snippet around the first match.
import type { TextRange } from "../hooks/use_search";

export interface Piece { text: string; marked: boolean }

const isLow = (text: string, i: number) => {
  const c = text.charCodeAt(i);
  return c >= 0xdc00 && c <= 0xdfff && i > 0 && (text.charCodeAt(i - 1) & 0xfc00) === 0xd800;
};

export function highlightPieces(text: string, ranges: TextRange[]): Piece[] {
  const sorted = [...ranges].sort((a, b) => a.start - b.start);
  const pieces: Piece[] = [];
  let end = 0;
  for (const r of sorted) {
    let from = Math.max(r.start, end);
    let to = Math.min(r.start + r.len, text.length);
    if (from < text.length && isLow(text, from)) from -= 1;
    if (to < text.length && isLow(text, to)) to += 1;
    from = Math.max(from, end);
    if (to <= from) continue;
    if (from > end) pieces.push({ text: text.slice(end, from), marked: false });
    pieces.push({ text: text.slice(from, to), marked: true });
    end = to;
  }
  if (end < text.length) pieces.push({ text: text.slice(end), marked: false });
  return pieces;
}

export interface Snippet { text: string; ranges: TextRange[]; before: boolean; after: boolean }

export function snippetOf(text: string, ranges: TextRange[]): Snippet {
  const inside = ranges.filter((r) => r.start < text.length).sort((a, b) => a.start - b.start);
  const s = inside.length ? inside[0].start : 0;
  const lineEnd = text.indexOf("\n", s);
  const end = lineEnd === -1 ? text.length : lineEnd;
  const lineStart = text.lastIndexOf("\n", s - 1) + 1;
  let start = Math.max(lineStart, s - 40);
  if (start > lineStart) {
    const gap = text.slice(start, s);
    const ws = gap.search(/\s/);
    start = ws === -1 ? s : start + ws + 1;
    if (start < text.length && isLow(text, start)) start -= 1;
  }
  const kept = inside
    .filter((r) => r.start >= start && r.start < end)
    .map((r) => ({ start: r.start - start, len: Math.min(r.len, end - r.start) }));
  return { text: text.slice(start, end), ranges: kept, before: start > 0, after: end < text.length };
}
