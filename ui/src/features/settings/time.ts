// Times of the notification page: the pause choices and the quiet-hours fields.

export type PauseChoice = "hour" | "three" | "morning" | "forever";
/** 9999-12-31T23:59:59Z: "until I turn them back on". */
export const PAUSE_FOREVER = 253_402_300_799;
/** At or after 9000-01-01T00:00:00Z a pause shows as having no end. */
export const PAUSE_NO_END = 221_845_392_000;

/** The end of a pause chosen now, in whole seconds since the epoch. */
export function pauseEnd(choice: PauseChoice, now: Date = new Date()): number {
  const s = Math.floor(now.getTime() / 1000);
  switch (choice) {
    case "hour": return s + 3600;
    case "three": return s + 10_800;
    case "forever": return PAUSE_FOREVER;
    case "morning": {
      const at = new Date(now);
      at.setHours(8, 0, 0, 0);
      if (at.getTime() <= now.getTime()) at.setDate(at.getDate() + 1);
      return Math.floor(at.getTime() / 1000);
    }
  }
}

/** Minutes after midnight from what the user typed, or null when it is no time. */
export function parseTime(text: string): number | null {
  const t = text.trim();
  let h: number, m: number;
  let match: RegExpExecArray | null;
  if ((match = /^(\d{1,2})[:.](\d{2})$/.exec(t))) { h = Number(match[1]); m = Number(match[2]); }
  else if ((match = /^(\d{1,2})(\d{2})$/.exec(t))) { h = Number(match[1]); m = Number(match[2]); }
  else if ((match = /^(\d{1,2})$/.exec(t))) { h = Number(match[1]); m = 0; }
  else return null;
  if (h > 23 || m > 59) return null;
  return h * 60 + m;
}

/** "07:05" for 425. */
export function formatMinutes(minutes: number): string {
  const h = Math.floor(minutes / 60) % 24, m = minutes % 60;
  return `${String(h).padStart(2, "0")}:${String(m).padStart(2, "0")}`;
}

/** Paused while the end lies after now. */
export function isPaused(pausedUntil: number | null | undefined, nowMs: number): boolean {
  return typeof pausedUntil === "number" && pausedUntil * 1000 > nowMs;
}
