// The window's memory of its own sends per chat, for the slow-mode wait; never stored.
import { useEffect, useState } from "react";
import type { Moderation } from "../../../ipc/types";
import { slowModeEnd } from "../parts/rules";

const sentAt = new Map<string, number>();

export function noteSend(chatId: string, now = Date.now()): void { sentAt.set(chatId, now); }
export function lastSend(chatId: string): number | null { return sentAt.get(chatId) ?? null; }

/** Whole seconds left of the slow-mode wait, recounted every second. */
export function useSlowWait(chatId: string, m: Moderation | null | undefined, tick = 0): number {
  const end = slowModeEnd(m, lastSend(chatId));
  const [now, setNow] = useState(() => Date.now());
  const left = Math.max(0, Math.ceil((end - now) / 1000));
  useEffect(() => {
    setNow(Date.now());
  }, [end, tick]);
  useEffect(() => {
    if (left <= 0) return;
    const id = setTimeout(() => setNow(Date.now()), 1000);
    return () => clearTimeout(id);
  }, [left, now]);
  return left;
}
