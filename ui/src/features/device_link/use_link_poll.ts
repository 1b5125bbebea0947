// Polls a link's step command once a second while a link is under way.
import { useEffect, useRef } from "react";
import { e2eApi } from "../../ipc/api";
import { errorCode } from "../../ipc/invoke";
import { readProgress, type LinkProgress } from "./link_text";

export const LINK_POLL_MS = 1000;

export type LinkResult = { word: string } | { error: string };

const GOING_ON = new Set(["waiting", "confirmed", "moving"]);

export function useLinkPoll(
  enabled: boolean,
  key: string | null,
  step: () => Promise<unknown>,
  onResult: (result: LinkResult) => void,
  onProgress: (progress: LinkProgress | null) => void,
): void {
  // The dialog's latest handlers, whatever the poll started with.
  const handlers = useRef({ onResult, onProgress });
  handlers.current = { onResult, onProgress };
  useEffect(() => {
    if (!enabled) return;
    let cancelled = false;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const next = () => { timer = setTimeout(tick, LINK_POLL_MS); };
    const tick = () => {
      step().then((answer) => {
        if (cancelled) return;
        const word = typeof answer === "string" ? answer : "waiting";
        if (word === "moving") {
          handlers.current.onProgress(null);
          e2eApi.linkMoved().then((moved) => {
            if (!cancelled) handlers.current.onProgress(readProgress(moved));
          }, () => undefined);
        }
        if (GOING_ON.has(word)) next();
        else handlers.current.onResult({ word });
      }, (err) => {
        if (!cancelled) handlers.current.onResult({ error: errorCode(err) });
      });
    };
    next();
    return () => {
      cancelled = true;
      if (timer !== null) clearTimeout(timer);
    };
  }, [enabled, key, step]);
}
