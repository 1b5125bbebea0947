// The unread total on the window's badge and the tray mark, counted again when a chat's
// mute ends.
import { useEffect, useMemo, useState } from "react";
import { generalApi } from "../../ipc/api";
import { currentWindow } from "../../ipc/bridge";
import type { ConversationSummary } from "../../ipc/types";
import { nextMuteEnd } from "../../features/chat_list";

const BADGE_KEY = "vy.badge";

// The time the unread total was counted at; it moves on only when a chat's mute ends,
// so an idle window runs no timer.
const MAX_TIMEOUT = 2 ** 31 - 1;
export function useMuteClock(conversations: Record<string, ConversationSummary>): number {
  const [now, setNow] = useState(() => Date.now());
  const next = useMemo(() => nextMuteEnd(conversations, now), [conversations, now]);
  useEffect(() => {
    if (next === null) return;
    const id = setTimeout(() => setNow(Date.now()), Math.min(MAX_TIMEOUT, Math.max(0, next - Date.now()) + 1));
    return () => clearTimeout(id);
  }, [next]);
  return now;
}

function badgeSetting(): boolean {
  try { return localStorage.getItem(BADGE_KEY) !== "off"; } catch { return true; }
}

export function useBadge(total: number) {
  useEffect(() => {
    const w = currentWindow();
    try {
      Promise.resolve(w?.setBadgeCount(badgeSetting() && total > 0 ? total : null)).catch(() => undefined);
    } catch { /* no badge on this platform */ }
  }, [total]);
  const unread = total > 0;
  useEffect(() => { generalApi.setTrayUnread(unread).catch(() => undefined); }, [unread]);
}
