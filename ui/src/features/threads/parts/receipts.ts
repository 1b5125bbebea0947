// The receipts panel's lists: pages merged per tab, and readers that arrive later put
// on top of the read list.
import type { ReadReceipt, Receipts } from "../../../ipc/types";

export type { ReadReceipt, Receipts };
export type Tab = "read" | "not_read";
export interface ReceiptsView {
  read: ReadReceipt[]; notRead: string[]; readTotal: number; notReadTotal: number;
  cursor: Record<Tab, string | null>; loaded: Record<Tab, boolean>; fresh: string[];
}

export const emptyReceipts = (): ReceiptsView => ({
  read: [], notRead: [], readTotal: 0, notReadTotal: 0, cursor: { read: null, not_read: null }, loaded: { read: false, not_read: false }, fresh: [],
});

export function applyPage(v: ReceiptsView, tab: Tab, page: Receipts, first: boolean): ReceiptsView {
  if (page.read_count === null) {
    // complete in one answer: both tabs filled, no paging
    return {
      ...v, read: page.read, notRead: page.not_read, readTotal: page.read.length, notReadTotal: page.not_read.length,
      cursor: { read: null, not_read: null }, loaded: { read: true, not_read: true },
    };
  }
  const next = {
    ...v, readTotal: page.read_count, notReadTotal: page.not_read_count ?? page.not_read.length,
    cursor: { ...v.cursor, [tab]: page.next_cursor }, loaded: { ...v.loaded, [tab]: true },
  };
  if (tab === "read") next.read = first ? page.read : [...v.read, ...page.read];
  else next.notRead = first ? page.not_read : [...v.notRead, ...page.not_read];
  return next;
}

/** A fresh first read page while the panel is open: new readers on top, marked new. */
export function applyNewReaders(v: ReceiptsView, page: Receipts): ReceiptsView {
  if (page.read_count === null) return v;
  const shown = new Set(v.read.map((r) => r.user_id));
  const added = page.read.filter((r) => !shown.has(r.user_id));
  const gone = new Set(added.map((r) => r.user_id));
  return {
    ...v, read: [...added, ...v.read], notRead: v.notRead.filter((id) => !gone.has(id)), fresh: [...v.fresh, ...added.map((r) => r.user_id)],
    readTotal: page.read_count, notReadTotal: page.not_read_count ?? v.notReadTotal,
  };
}
