// Who may do what in a chat, and the texts of a restriction or a mute: pure rules.
import type { ChatPermissions, Member, Message, Moderation } from "../../../ipc/types";
import { system_event } from "../../message";

export const SLOW_MODES = [0, 10, 30, 60, 300, 900, 3600];
export const RESTRICT_LENGTHS: (number | null)[] = [3600, 86400, 604800, null];
export const KNOWN_DURATIONS = [10, 30, 60, 300, 900, 3600, 86400, 604800];
export const RULES: (keyof ChatPermissions)[] = ["send", "add_members", "edit_info", "pin"];
export const SOUNDS = ["default", "none", "ping", "glass", "pop", "tink"];
export const MUTE_LENGTHS = [
  { key: "mute.hour", hours: 1 }, { key: "mute.eight", hours: 8 }, { key: "mute.day", hours: 24 }, { key: "mute.forever", hours: null },
] as const;
export const FOREVER = "9999-12-31T23:59:59Z";
const LIFTED_FROM = Date.parse("9000-01-01T00:00:00Z");

/** An end at or after the year 9000 means until lifted, or until turned back on. */
export function meansForever(iso: string): boolean {
  const t = Date.parse(iso);
  return !Number.isNaN(t) && t >= LIFTED_FROM;
}

export function restrictionInForce(until: string | null | undefined, now = Date.now()): boolean {
  if (until == null) return false;
  const t = Date.parse(until);
  return Number.isNaN(t) || t > now;
}

export function mayDo(m: Moderation | null | undefined, action: "add_members" | "edit_info" | "pin"): boolean {
  return !m || m.can_moderate || m.permissions[action] !== "admins";
}

export function muteUntil(hours: number | null, now = Date.now()): string {
  return hours === null ? FOREVER : new Date(now + hours * 3_600_000).toISOString();
}

export type MemberAction = "make_admin" | "remove_admin" | "make_owner" | "restrict" | "lift" | "remove";

export function memberActions(member: Member, ownId: string, m: Moderation | null, ownRole: string | null, now = Date.now()): MemberAction[] {
  if (member.user.id === ownId) return [];
  const owner = member.role === "owner";
  if (!m) return ownRole === "owner" && !owner ? ["remove"] : [];
  const prot = owner || member.admin;
  const restricted = restrictionInForce(member.restricted_until, now);
  const iOwn = m.is_owner, iMod = m.can_moderate || iOwn;
  const out: MemberAction[] = [];
  if (iOwn && !owner) out.push(member.admin ? "remove_admin" : "make_admin", "make_owner");
  if (iMod && !prot && !restricted) out.push("restrict");
  if (iMod && restricted) out.push("lift");
  if (!owner && (iOwn || (iMod && !prot))) out.push("remove");
  return out;
}

export type Span = { key: "span.forever" } | { key: "span.for"; dur: number } | { key: "span.until"; when: string };

export function restrictionSpan(end: string | null, now = Date.now()): Span {
  if (end === null || meansForever(end)) return { key: "span.forever" };
  const t = Date.parse(end);
  for (const d of [3600, 86400, 604800]) {
    if (Math.abs(t - now - d * 1000) <= 60_000) return { key: "span.for", dur: d };
  }
  return { key: "span.until", when: end };
}

/** The slow-mode length as text: a known duration's key, else the bare number of seconds. */
export function slowText(seconds: number): { key: string } | { raw: string } {
  return KNOWN_DURATIONS.includes(seconds) ? { key: `dur.${seconds}` } : { raw: `${seconds}s` };
}

/** Sorted member rows: the own user first, the others by display name. */
export function memberRows(members: Member[], ownId: string, lang: string): Member[] {
  const coll = new Intl.Collator(lang);
  return [...members].sort((a, b) => {
    if (a.user.id === ownId) return -1;
    if (b.user.id === ownId) return 1;
    return coll.compare(a.user.display_name, b.user.display_name);
  });
}

export type DeleteCase = "group" | "dm" | "saved" | "other";
export function deleteCase(kind: string, mode: "clear" | "group"): DeleteCase {
  if (mode === "group") return "group";
  if (kind === "dm") return "dm";
  if (kind === "saved") return "saved";
  return "other";
}

export const isolate = (name: string) => `\u2068${name}\u2069`;

/** A moment as the screens name it: the clock time today, else "{day} at {time}". */
export function whenParts(iso: string, now = new Date()): { today: true; time: string } | { today: false; days: number; time: string; date: Date } {
  const d = new Date(iso);
  const time = `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
  const a = new Date(d); a.setHours(0, 0, 0, 0);
  const b = new Date(now); b.setHours(0, 0, 0, 0);
  const days = Math.round((a.getTime() - b.getTime()) / 86_400_000);
  return days === 0 ? { today: true, time } : { today: false, days, time, date: d };
}

/** Who took the user out of the chat, when its last line says so; null for anything else
 *  (the user leaving, a deletion, someone else removed). */
export function removedBy(last: Pick<Message, "kind" | "body"> | null | undefined, me: string): string | null {
  if (!last || last.kind !== "system") return null;
  const e = system_event(last.body);
  if (e?.event !== "member_removed" || e.user_id !== me || typeof e.by !== "string" || e.by === me) return null;
  return e.by;
}
