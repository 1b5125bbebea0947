import { describe, expect, it } from "vitest";
import { applyNewReaders, applyPage, emptyReceipts } from "../parts/receipts";

const page = (over: Record<string, unknown> = {}) => ({
  message_id: "m", read: [{ user_id: "a", read_at: "t1" }], not_read: ["b", "c"], read_count: 1, not_read_count: 2, next_cursor: "k", ...over,
}) as never;

describe("receipts", () => {
  it("an answer without counts is complete: both tabs filled, no paging", () => {
    const v = applyPage(emptyReceipts(), "read", page({ read_count: null, not_read_count: null, next_cursor: "ignored" }), true);
    expect(v).toMatchObject({ readTotal: 1, notReadTotal: 2, cursor: { read: null, not_read: null }, loaded: { read: true, not_read: true } });
    expect(v.notRead).toEqual(["b", "c"]);
  });

  it("pages replace on the first and extend afterwards, per tab", () => {
    let v = applyPage(emptyReceipts(), "read", page(), true);
    v = applyPage(v, "read", page({ read: [{ user_id: "d", read_at: "t2" }], next_cursor: null, read_count: 2 }), false);
    expect(v.read.map((r) => r.user_id)).toEqual(["a", "d"]);
    expect(v.cursor).toEqual({ read: null, not_read: null });
    expect(v.loaded.not_read).toBe(false);
    expect(v.readTotal).toBe(2);
  });

  it("new readers go on top, marked new, and leave the not-read list; a countless answer is ignored", () => {
    let v = applyPage(emptyReceipts(), "read", page(), true);
    v = applyPage(v, "not_read", page({ read: [] }), true);
    const after = applyNewReaders(v, page({ read: [{ user_id: "b", read_at: "t3" }, { user_id: "a", read_at: "t1" }], read_count: 2, not_read_count: 1 }));
    expect(after.read.map((r) => r.user_id)).toEqual(["b", "a"]);
    expect(after.notRead).toEqual(["c"]);
    expect(after.fresh).toEqual(["b"]);
    expect(applyNewReaders(v, page({ read_count: null }))).toBe(v);
  });
});
