// Slow mode: how long until this chat takes the next message, counted down each second.
import { useEffect, useState } from "react";
import type { ConversationSummary } from "../../../ipc/types";
import { slowModeApplies, slowModeUntil } from "../parts/composer_rules";

// The last send noted per chat for slow mode; in memory only.
const slowNoted = new Map<string, number>();

export function useSlowMode(chatId: string, mod: ConversationSummary["moderation"] | null) {
  const [now, setNow] = useState(() => Date.now());
  const until = slowModeUntil(mod, slowNoted.get(chatId));
  const waiting = until !== null && until > now;
  useEffect(() => {
    if (!waiting) return;
    const id = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(id);
  }, [waiting]);
  const noteSend = () => { if (slowModeApplies(mod)) { slowNoted.set(chatId, Date.now()); setNow(Date.now()); } };
  return { until, waiting, now, noteSend };
}
