// The second line of a chat row: a draft, someone typing, or the last message.
import type { Conversation, ConversationSummary } from "../../../ipc/types";
import type { Translator } from "../../../i18n/i18n";
import type { Message } from "../../message";
import { system_event, system_message_text } from "../../message";
import { previewText, readableSpan } from "../../chat";
import { textDirection } from "../../../ui/format";

// `dir`: behind a prefix, the line runs in the message's own direction, so that a clipped
// line keeps the prefix and the message's start and loses the message's end.
export type RowLine = { kind: "draft"; text: string } | { kind: "typing"; text: string } | { kind: "text"; text: string; dir?: "ltr" | "rtl" }
  | { kind: "failed"; text: string; dir?: "ltr" | "rtl" };

const groupLike = (k: string) => k === "group" || k === "channel" || k === "other";
const firstWord = (s: string) => s.trim().split(/\s+/u)[0] ?? "";

export function typingLine(c: ConversationSummary, typers: { user: string; action: string }[], details: Conversation | undefined, t: Translator): string | null {
  if (!typers.length) return null;
  const nameOf = (id: string) => details?.members.find((m) => m.user.id === id)?.user.display_name;
  if (typers.length > 1) return t("chat.typingMany", { names: typers.map((x) => firstWord(nameOf(x.user) ?? "")).filter(Boolean).join("، ") });
  const one = typers[0];
  const name = nameOf(one.user);
  const action = one.action === "recording_voice" ? "recording" : one.action === "uploading" ? "uploading" : "typing";
  if (groupLike(c.kind) && name) return t(`chat.${action}One` as "chat.typingOne", { name: firstWord(name) });
  return t(`chat.${action}Row` as "chat.typingRow");
}

export function rowLine(c: ConversationSummary, o: {
  me: string; open: boolean; composerDraft: string | undefined; mustEncrypt: boolean;
  typing: { user: string; action: string }[]; details: Conversation | undefined; timeline: Message[] | undefined; t: Translator;
  /** The sender's display name where the chat's details do not hold it (not loaded yet). */
  senderName?: string;
  /** The text of this chat's newest own message that failed to go, if one did. */
  failed?: string | null;
  /** People known by id (those who left the chat among them). */
  people?: Record<string, { display_name: string }>;
  /** The encrypted chat's messages wait on a changed code to be accepted. */
  waiting?: boolean;
  /** Runs of the chat's message seqs this computer gave up when it joined its group again. */
  missed?: readonly { from_seq: number; to_seq: number }[];
}): RowLine {
  const { t } = o;
  if (!o.open) {
    const d = (o.composerDraft ?? (o.mustEncrypt ? "" : c.draft?.text ?? "")).trim();
    if (d) return { kind: "draft", text: d.split("\n")[0] };
  }
  const typing = typingLine(c, o.typing, o.details, t);
  if (typing) return { kind: "typing", text: typing };
  // A message that did not go stands in the list as it does in the chat, not as the
  // older message before it.
  if (o.failed != null) {
    return o.failed ? { kind: "failed", text: `${t("msg.notSent")}: ${isolate(o.failed)}`, dir: textDirection(o.failed) } : { kind: "failed", text: t("msg.notSent") };
  }
  let m = c.last_message;
  if (!m) return { kind: "text", text: t("chat.noMessages") };
  if (m.deleted_at) {
    const list = o.timeline ?? [];
    let alt: Message | null = null;
    for (let i = list.length - 1; i >= 0; i--) if (!list[i].deleted_at) { alt = list[i]; break; }
    if (!alt) return { kind: "text", text: "" };
    m = alt;
  }
  // A message the chat's timeline leaves out, as sent before this computer joined, is
  // no message still to read here: the row says what the timeline shows in its place.
  if (c.encrypted && m.kind === "encrypted" && o.timeline?.some((x) => x.id === m!.id)) {
    const list = o.timeline.filter((x) => !x.deleted_at);
    const span = readableSpan(list, o.waiting, o.me, o.missed);
    if (!span.messages.some((x) => x.id === m!.id)) {
      // the run the last message stands in, as the chat's own line says it
      const kept = new Set(span.messages);
      const after = span.messages[span.messages.length - 1]?.seq ?? -Infinity;
      const missed = list.some((x) => !kept.has(x) && x.seq > after && (o.missed ?? []).some((r) => r.from_seq <= x.seq && x.seq <= r.to_seq));
      return { kind: "text", text: t(missed ? "e2e.missedByJoin" : "e2e.earlierUnreadable") };
    }
  }
  if (m.kind === "system") {
    const nameOf = (id: string) => o.details?.members.find((x) => x.user.id === id)?.user.display_name
      ?? (c.other_user?.id === id ? c.other_user.display_name : o.people?.[id]?.display_name ?? t("chat.unknownPerson"));
    return { kind: "text", text: system_message_text(m.body, t, { me: o.me, nameOf }) };
  }
  const text = previewText(m, t);
  // Behind a prefix the message keeps its own direction (an English text in an Arabic
  // window keeps its full stop at its end).
  const dir = textDirection(text);
  if (m.sender_id === o.me) return { kind: "text", text: t("chat.youPrefix", { text: isolate(text) }), dir };
  if (groupLike(c.kind)) {
    const name = o.details?.members.find((x) => x.user.id === m!.sender_id)?.user.display_name ?? o.people?.[m.sender_id]?.display_name
      ?? o.senderName;
    if (name) return { kind: "text", text: t("chat.senderPrefix", { name: isolate(firstWord(name)), text: isolate(text) }), dir };
  }
  return { kind: "text", text };
}

/** The people a service note names: who did it and to whom. */
export function peopleOfNote(body: string | null): string[] {
  const e = system_event(body);
  if (!e || e.event === "call") return [];
  const ids = [e.by, e.user_id, ...(Array.isArray(e.user_ids) ? e.user_ids : [])];
  return [...new Set(ids.filter((x): x is string => typeof x === "string" && x !== ""))];
}

/** `text` between the first-strong isolate and its closing mark (U+2068, U+2069). */
export function isolate(text: string): string {
  return text ? `\u2068${text}\u2069` : text;
}
