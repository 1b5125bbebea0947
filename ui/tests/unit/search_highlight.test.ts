import { describe, expect, it } from "vitest";
import { highlightPieces, snippetOf } from "../../src/features/search/screen/highlight";
import { afterForDays, panelQuery } from "../../src/features/search/screen/search_panel";
import { noFilters } from "../../src/features/search/store/search_store";

const marked = (text: string, ranges: { start: number; len: number }[]) =>
  highlightPieces(text, ranges).filter((p) => p.marked).map((p) => p.text);

describe("highlight pieces", () => {
  it("marks ranges in UTF-16 units and keeps whole surrogate pairs", () => {
    expect(marked("\u{1F600} cat", [{ start: 3, len: 3 }])).toEqual(["cat"]);
    // A range that ends between the halves of an emoji marks the whole emoji.
    expect(marked("a\u{1F600}b", [{ start: 0, len: 2 }])).toEqual(["a\u{1F600}"]);
    expect(marked("a\u{1F600}b", [{ start: 2, len: 2 }])).toEqual(["\u{1F600}b"]);
    expect(marked("aaaa", [{ start: 2, len: 2 }, { start: 0, len: 3 }])).toEqual(["aaa", "a"]);
    expect(marked("abc", [{ start: 5, len: 2 }])).toEqual([]);
    expect(highlightPieces("e\u0301 cat", [{ start: 3, len: 3 }]).map((p) => p.text)).toEqual(["e\u0301 ", "cat"]);
  });
});

describe("snippet", () => {
  it("starts just after a blank in the 40 units before the first match", () => {
    const text = "x".repeat(60) + " " + "word ".repeat(8) + "target and more";
    const at = text.indexOf("target");
    const s = snippetOf(text, [{ start: at, len: 6 }]);
    expect(s.before).toBe(true);
    expect(s.text.startsWith("word")).toBe(true);
    expect(s.text.slice(s.ranges[0].start, s.ranges[0].start + 6)).toBe("target");
  });
  it("ends at the line break after the match", () => {
    const s = snippetOf("first line hit\nsecond", [{ start: 11, len: 3 }]);
    expect(s).toEqual({ text: "first line hit", ranges: [{ start: 11, len: 3 }], before: false, after: true });
  });
});

describe("panel query", () => {
  it("fills all ten keys", () => {
    expect(panelQuery("  hi ", "files", noFilters)).toEqual({ q: "hi", conversation_id: null, from: null, after: null, before: null,
      kind: "files", newest: false, offset: 0, limit: 20, facets: true });
    const after = afterForDays(7, new Date(2026, 11, 27, 15, 30))!;
    const d = new Date(after);
    expect([d.getDate(), d.getHours(), d.getMinutes()]).toEqual([21, 0, 0]);
    expect(after.endsWith("Z")).toBe(true);
  });
});
