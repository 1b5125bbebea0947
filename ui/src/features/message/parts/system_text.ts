// The line a system message shows: the call line's detection, and a sentence for each
// change the service notes in a chat (who did it, to whom), with a generic note for
// events this program does not know.
import { currentLang, type Key, type Translator } from "../../../i18n/i18n";

export function system_event(body: string | null): { event: string; [k: string]: unknown } | null {
  if (!body) return null;
  try {
    const v = JSON.parse(body) as unknown;
    return typeof v === "object" && v !== null && typeof (v as { event?: unknown }).event === "string" ? (v as { event: string }) : null;
  } catch {
    return null;
  }
}

// Each event: its text when another member did it, and when the viewer did.
const EVENTS: Record<string, [Key, Key]> = {
  members_added: ["msg.sys.membersAdded", "msg.sys.youAddedMembers"],
  member_removed: ["msg.sys.memberRemoved", "msg.sys.youRemovedMember"],
  member_left: ["msg.sys.memberLeft", "msg.sys.youLeft"],
  title_changed: ["msg.sys.titleChanged", "msg.sys.youChangedTitle"],
  owner_changed: ["msg.sys.ownerChanged", "msg.sys.youChangedOwner"],
  admin_added: ["msg.sys.adminAdded", "msg.sys.youAddedAdmin"],
  admin_removed: ["msg.sys.adminRemoved", "msg.sys.youRemovedAdmin"],
};

// The same events done by another member to the viewer: "you" is no name put where a
// name goes (Arabic joins it to the verb: أزالك), so these are sentences of their own.
const TO_YOU: Record<string, Key> = {
  member_removed: "msg.sys.removedYou",
  owner_changed: "msg.sys.madeYouOwner",
  admin_added: "msg.sys.madeYouAdmin",
  admin_removed: "msg.sys.removedYouAsAdmin",
};

const text = (v: unknown): string | null => (typeof v === "string" ? v : null);
const isolated = (name: string) => `\u2068${name}\u2069`;

export interface SystemNames {
  me: string;
  nameOf(id: string): string;
}

export function system_message_text(body: string | null, t: Translator, names?: SystemNames): string {
  const e = system_event(body);
  if (e?.event === "call") return t("msg.callLine");
  const keys = e ? EVENTS[e.event] : undefined;
  if (!e || !keys) return t("msg.systemNote");
  // each name its own run: two Latin names in an Arabic line read as one otherwise
  const person = (id: string | null) => {
    if (!id) return t("chat.unknownPerson");
    if (names && id === names.me) return t("msg.sys.you");
    return isolated(names?.nameOf(id) ?? t("chat.unknownPerson"));
  };
  // the viewer leaving is told as "You left", not by name
  const actor = e.event === "member_left" ? text(e.user_id) ?? text(e.by) : text(e.by);
  const mine = !!names && actor === names.me;
  const ids = Array.isArray(e.user_ids) ? e.user_ids.filter((x): x is string => typeof x === "string") : [];
  const listOf = (list: string[]) => new Intl.ListFormat(currentLang(), { type: "conjunction" }).format(list.map(person));
  if (names && !mine) {
    const toYou = TO_YOU[e.event];
    if (toYou && text(e.user_id) === names.me) return t(toYou, { name: person(actor) });
    if (e.event === "members_added" && ids.includes(names.me)) {
      const others = ids.filter((id) => id !== names.me);
      return others.length
        ? t("msg.sys.addedYouAnd", { name: person(actor), names: listOf(others) })
        : t("msg.sys.addedYou", { name: person(actor) });
    }
  }
  return t(keys[mine ? 1 : 0], {
    name: person(actor), target: person(text(e.user_id)), names: listOf(ids), title: text(e.title) ?? "",
  });
}
