// A text with its matches marked, made of text nodes only; with `cut`, the snippet
// around the first match.
import type { TextRange } from "../hooks/use_search";
import { highlightPieces, snippetOf } from "./highlight";

export function Highlighted({ text, ranges, cut = false }: { text: string; ranges: TextRange[]; cut?: boolean }) {
  const shown = cut ? snippetOf(text, ranges) : { text, ranges, before: false, after: false };
  return (
    <bdi className="hl">
      {shown.before && "…"}
      {highlightPieces(shown.text, shown.ranges).map((p, i) => (p.marked ? <mark key={i}>{p.text}</mark> : <span key={i}>{p.text}</span>))}
      {shown.after && "…"}
    </bdi>
  );
}
