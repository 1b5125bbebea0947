// Small rules of the thread screens.
import { countCodePoints } from "../../../ui/format";

export const WIDTH_KEY = "vy.threadWidth";
export const MIN_WIDTH = 320, MAX_WIDTH = 520, DEFAULT_WIDTH = 380;
export const MAX_TEXT = 4000;

export function readWidth(stored: string | null): number {
  const n = stored === null ? NaN : Number(stored);
  return Number.isFinite(n) && n >= MIN_WIDTH && n <= MAX_WIDTH ? n : DEFAULT_WIDTH;
}

export const clampWidth = (w: number) => Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, w));

/** The width while dragging: the pointer's travel towards the chat widens the panel. */
export function dragWidth(start: number, startX: number, x: number, rtl: boolean, zoom = 1): number {
  const travel = (x - startX) / (zoom > 0 ? zoom : 1);
  return clampWidth(start + (rtl ? travel : -travel));
}

export function keyWidth(w: number, key: string, rtl: boolean): number | null {
  if (key !== "ArrowLeft" && key !== "ArrowRight") return null;
  const widen = (key === "ArrowLeft") !== rtl;
  return clampWidth(w + (widen ? 20 : -20));
}

export function canSendText(text: string, waitLeft: number): boolean {
  const n = countCodePoints(text.trim());
  return n > 0 && n <= MAX_TEXT && waitLeft <= 0;
}

export const badgeText = (n: number) => (n > 99 ? "99+" : String(n));

/** Whether the threads button shows at all. */
export const showThreadsButton = (anyFollowed: boolean, unread: number) => anyFollowed || unread > 0;

/** The reply whose seq the panel marks read, or null when nothing is to be marked. */
export function readTarget(replies: { seq: number; deleted_at?: unknown }[], lastReadSeq: number, ok: boolean, hasMoreAfter: boolean): number | null {
  if (!ok || hasMoreAfter) return null;
  for (let i = replies.length - 1; i >= 0; i--) {
    if (!replies[i].deleted_at) return replies[i].seq > lastReadSeq ? replies[i].seq : null;
  }
  return null;
}
