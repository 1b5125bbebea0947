// A call as the timeline shows it: what a call system message says, and the text and
// mark of its line.
import type { Key } from "../../../i18n/i18n";

export type CallResult = "answered" | "missed" | "declined" | "busy" | "failed";
const RESULTS: readonly string[] = ["answered", "missed", "declined", "busy", "failed"];

export interface CallLineFacts {
  call_id: string;
  video: boolean;
  result: CallResult;
  duration_seconds: number;
  group: boolean;
  participants: number;
}

/** The call a system message's body tells of, or null when the body is no call event. */
export function readCallLine(body: string | null | undefined): CallLineFacts | null {
  if (!body) return null;
  let v: unknown;
  try { v = JSON.parse(body); } catch { return null; }
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  if (o.event !== "call" || typeof o.call_id !== "string") return null;
  const positive = (x: unknown) => (typeof x === "number" && Number.isFinite(x) && x > 0 ? x : 0);
  return {
    call_id: o.call_id,
    video: o.video === true,
    result: (typeof o.result === "string" && RESULTS.includes(o.result) ? o.result : "failed") as CallResult,
    duration_seconds: positive(o.duration_seconds),
    group: o.group === true,
    participants: Math.floor(positive(o.participants)),
  };
}

/** m:ss, minutes running past an hour. */
export function callDuration(seconds: number): string {
  const s = Math.floor(seconds);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

type T = (key: Key, params?: Record<string, string | number>) => string;

/** The line's text; `mine` when the local user sent the call message. */
export function callLineText(f: CallLineFacts, mine: boolean, t: T): string {
  const withDuration = (kind: string) => (f.duration_seconds > 0 ? t("call.line.withDuration", { kind, duration: callDuration(f.duration_seconds) }) : kind);
  if (f.group) {
    if (f.result === "missed") return t(mine ? "call.line.groupNoOne" : f.video ? "call.line.groupMissedVideo" : "call.line.groupMissedVoice");
    if (f.result === "failed") return t("call.line.failed");
    const kind = t(f.video ? "call.line.groupVideo" : "call.line.groupVoice");
    return withDuration(f.participants > 1 ? t("call.line.groupPeople", { kind, n: f.participants }) : kind);
  }
  switch (f.result) {
    case "answered":
      return withDuration(t(mine ? (f.video ? "call.line.outVideo" : "call.line.outVoice") : (f.video ? "call.line.inVideo" : "call.line.inVoice")));
    case "missed": return t(mine ? "call.line.noAnswer" : f.video ? "call.line.missedVideo" : "call.line.missedVoice");
    case "declined": return t(mine ? "call.line.declinedByThem" : "call.line.declinedByMe");
    case "busy": return t("call.line.busy");
    default: return t("call.line.failed");
  }
}

export type CallMark = "missed" | "group" | "outgoing" | "incoming" | "phone";

export function callLineMark(f: CallLineFacts, mine: boolean): CallMark {
  if (!mine && f.result === "missed") return "missed";
  if (f.result === "answered") return f.group ? "group" : mine ? "outgoing" : "incoming";
  return "phone";
}
