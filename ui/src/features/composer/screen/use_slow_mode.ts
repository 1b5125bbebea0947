// Slow mode: how long until this chat takes the next message, counted down each second.
import { useEffect, useState } from "react";
import type { Moderation } from "../../../ipc/types";
import { slowModeUntil } from "../parts/composer_rules";
import { slowModeStore } from "../store/slow_mode";

/** `left` is the wait in ms (0 when there is none); `noteSend` starts the wait of a send. */
export function useSlowMode(chatId: string, mod: Moderation | null | undefined) {
  const last = slowModeStore((s) => s.sentAt[chatId]);
  const [clock, setClock] = useState(() => Date.now());
  const until = slowModeUntil(mod, last);
  // a send just noted happened now, whatever the clock last read
  const now = Math.max(clock, last ?? 0);
  const waiting = until !== null && until > now;
  useEffect(() => { setClock(Date.now()); }, [until]);
  useEffect(() => {
    if (!waiting) return;
    const id = setInterval(() => setClock(Date.now()), 1000);
    return () => clearInterval(id);
  }, [waiting]);
  const noteSend = () => slowModeStore.getState().noteSend(chatId, mod);
  return { until, waiting, left: waiting ? until - now : 0, noteSend };
}
