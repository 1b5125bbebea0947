// The line a system message shows. The full wording of every event belongs to the chat
// view's own work; this gives the least: the call line's detection and a generic note.
import type { Translator } from "../../../i18n/i18n";

export function system_event(body: string | null): { event: string; [k: string]: unknown } | null {
  if (!body) return null;
  try {
    const v = JSON.parse(body) as unknown;
    return typeof v === "object" && v !== null && typeof (v as { event?: unknown }).event === "string" ? (v as { event: string }) : null;
  } catch {
    return null;
  }
}

export function system_message_text(body: string | null, t: Translator): string {
  const e = system_event(body);
  if (e?.event === "call") return t("msg.callLine");
  return t("msg.systemNote");
}
