// The custom status rules the screens share: which status shows, when a chosen
// clear-after ends, and the quick picks.
import type { CustomStatus } from "../../ipc/types";
import type { Key } from "../../i18n/i18n";

export type ClearAfter = "never" | "30m" | "1h" | "4h" | "today" | "week";
export const clearAfterChoices: ClearAfter[] = ["never", "30m", "1h", "4h", "today", "week"];
export const clearAfterKey = (c: ClearAfter): Key => `status.after.${c}` as Key;

export const quickPicks: { key: "meeting" | "leave" | "remote"; emoji: string; after: ClearAfter }[] = [
  { key: "meeting", emoji: "📅", after: "1h" },
  { key: "leave", emoji: "🌴", after: "today" },
  { key: "remote", emoji: "🏠", after: "today" },
];

export const kMaxStatusLength = 100;

/** The status to show at `now`: none without emoji and text, or once it has ended. */
export function activeStatus(status: CustomStatus | null | undefined, now: number): CustomStatus | null {
  if (!status || (!status.emoji && !status.text)) return null;
  if (status.expires_at) {
    const end = Date.parse(status.expires_at);
    if (!Number.isNaN(end) && end <= now) return null;
  }
  return status;
}

/** When the status shown at `now` ends by itself, or null when nothing ends it. */
export function statusChangeAt(status: CustomStatus | null | undefined, now: number): number | null {
  if (!activeStatus(status, now) || !status?.expires_at) return null;
  const end = Date.parse(status.expires_at);
  return Number.isNaN(end) ? null : end;
}

/** The end sent for a choice, as UTC text with milliseconds; null for "never". */
export function statusExpiry(choice: ClearAfter, now: Date = new Date()): string | null {
  const plus = (ms: number) => new Date(now.getTime() + ms).toISOString();
  const midnight = () => {
    const d = new Date(now.getTime());
    d.setHours(24, 0, 0, 0);
    return d;
  };
  switch (choice) {
    case "never": return null;
    case "30m": return plus(1_800_000);
    case "1h": return plus(3_600_000);
    case "4h": return plus(14_400_000);
    case "today": return midnight().toISOString();
    case "week": {
      const d = midnight();
      d.setDate(d.getDate() + 6);
      return d.toISOString();
    }
  }
}

export const codePoints = (text: string) => [...text].length;
