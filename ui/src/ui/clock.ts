import { useEffect, useState } from "react";

/** The time now, refreshed every `ms`. */
export function useClock(ms = 30_000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const id = setInterval(() => setNow(Date.now()), ms);
    return () => clearInterval(id);
  }, [ms]);
  return now;
}

// setTimeout takes at most this; a later change waits for a second timer.
export const MAX_TIMEOUT = 2 ** 31 - 1;

/** How long to wait from `now` for a change at `at` (just past it, as the text is computed
 * with `<=`), or null when nothing changes. */
export function delayUntil(at: number | null, now: number): number | null {
  if (at === null || !Number.isFinite(at)) return null;
  return Math.min(MAX_TIMEOUT, Math.max(0, at - now) + 1);
}

/** The time now, refreshed only when what the caller shows next changes: `nextChange`
 * gives, for a time, the moment the text drawn at that time stops holding (null: never).
 * An idle window then wakes once a change, not on a fixed beat. */
export function useClockUntil(nextChange: (now: number) => number | null): number {
  const [now, setNow] = useState(() => Date.now());
  const at = nextChange(now);
  useEffect(() => {
    const wait = delayUntil(at, Date.now());
    if (wait === null) return;
    const id = setTimeout(() => setNow(Date.now()), wait);
    return () => clearTimeout(id);
    // `now` too: a wake that came early, or a wait cut at MAX_TIMEOUT, waits again
  }, [at, now]);
  return now;
}

/** The next local midnight after `now`: where "today" and "yesterday" texts change. */
export function nextMidnight(now: number): number {
  const d = new Date(now);
  d.setHours(24, 0, 0, 0);
  return d.getTime();
}

/** The next full local hour after `now`. */
export function nextHour(now: number): number {
  const d = new Date(now);
  d.setHours(d.getHours() + 1, 0, 0, 0);
  return d.getTime();
}

/** The earliest of some moments, null among them meaning none. */
export function earliest(...at: (number | null)[]): number | null {
  let best: number | null = null;
  for (const t of at) if (t !== null && (best === null || t < best)) best = t;
  return best;
}
