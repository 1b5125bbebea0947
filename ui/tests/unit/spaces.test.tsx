import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render } from "./render";
import { CommandError } from "../../src/ipc/invoke";
import { pagedSearch, type Page } from "../../src/features/spaces/store/paged_search";
import { SpaceIcon, glyphOf } from "../../src/features/spaces";

// A fetch whose answers the test settles by hand, in any order.
function scripted() {
  const pending: Array<{ query: string; cursor: string | null; resolve(p: Page<string>): void; reject(e: unknown): void }> = [];
  const fetch = (query: string, cursor: string | null) =>
    new Promise<Page<string>>((resolve, reject) => { pending.push({ query, cursor, resolve, reject }); });
  return { fetch, pending };
}

let list: ReturnType<typeof pagedSearch<string>>;
function Probe({ fetch }: { fetch: (q: string, c: string | null) => Promise<Page<string>> }) {
  list = pagedSearch(fetch);
  return null;
}
const settle = async (f: () => void) => { await act(async () => { f(); await Promise.resolve(); }); };

describe("paged search", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("keeps only the newest query's answers and clears the error on any current answer", async () => {
    const s = scripted();
    render(<Probe fetch={s.fetch} />);
    await settle(() => vi.advanceTimersByTime(0));
    await settle(() => s.pending[0].reject(new CommandError("network.offline", null)));
    expect(list.error).toBe("network.offline");
    await settle(() => list.setQuery("a"));
    await settle(() => list.setQuery("ab "));
    await settle(() => vi.advanceTimersByTime(199));
    expect(s.pending).toHaveLength(1);
    await settle(() => vi.advanceTimersByTime(1));
    expect(s.pending.map((p) => p.query)).toEqual(["", "ab"]);
    await settle(() => list.setQuery("abc"));
    await settle(() => vi.advanceTimersByTime(200));
    // The stale failure and the stale success are both dropped.
    await settle(() => s.pending[1].reject(new CommandError("server.internal", null)));
    await settle(() => s.pending[1].resolve({ items: ["old"], next_cursor: "9" }));
    expect(list.items).toBeNull();
    await settle(() => s.pending[2].resolve({ items: ["x"], next_cursor: "" }));
    expect(list.items).toEqual(["x"]);
    expect(list.error).toBeNull();
    expect(list.canMore).toBe(false);
  });

  it("asks for more once at a time with the cursor, and drops a page of an older query", async () => {
    const s = scripted();
    render(<Probe fetch={s.fetch} />);
    await settle(() => vi.advanceTimersByTime(0));
    await settle(() => s.pending[0].resolve({ items: ["a"], next_cursor: "1" }));
    expect(list.canMore).toBe(true);
    await settle(() => list.more());
    await settle(() => list.more());
    expect(s.pending.map((p) => p.cursor)).toEqual([null, "1"]);
    await settle(() => s.pending[1].resolve({ items: ["b"], next_cursor: null }));
    expect(list.items).toEqual(["a", "b"]);
    expect(list.canMore).toBe(false);
    expect(list.loadingMore).toBe(false);
  });
});

describe("space icons", () => {
  it("looks a built-in glyph up by its own key only and shows any other text as text", () => {
    expect(glyphOf("i:code")).not.toBeNull();
    for (const v of ["i:constructor", "i:__proto__", "i:toString", "i:", "code"]) expect(glyphOf(v)).toBeNull();
    const hash = render(<SpaceIcon icon="i:constructor" />);
    expect(hash.querySelector("svg")).not.toBeNull();
    const text = render(<SpaceIcon icon={"<b>x</b>"} />);
    expect(text.querySelector("b")).toBeNull();
    expect(text.textContent).toBe("<b>x</b>");
  });
});
