// The open chat's frame (header, bars, composer) shows nothing a new message changes in
// its summary, while every arriving message brings a new summary. The frame keeps the
// summary it has until something it could show changes, so it does not draw again.
import { useRef } from "react";
import type { Conversation, ConversationSummary } from "../../../ipc/types";
import { chatState } from "./chat_store";
import { sameValue } from "../parts/same_value";

// What each new message changes: the list's row and the timeline read them live.
const MESSAGE_FIELDS: ReadonlySet<string> = new Set(["last_message", "last_message_at", "last_seq", "last_read_seq", "last_rev", "unread_count"]);

/** Whether two summaries of one chat differ only in what a new message changes. */
export function sameChatFrame(a: ConversationSummary, b: ConversationSummary): boolean {
  if (a === b) return true;
  const ka = Object.keys(a), kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  for (const k of ka) {
    if (MESSAGE_FIELDS.has(k)) continue;
    if (!sameValue(a[k as keyof ConversationSummary], b[k as keyof ConversationSummary])) return false;
  }
  return true;
}

/** The chat's summary as its frame shows it: the same object while only message fields change. */
export function useChatFrame(id: string | null | undefined): ConversationSummary | undefined {
  const kept = useRef<ConversationSummary | undefined>(undefined);
  return chatState.use((s) => {
    const e = id ? s.conversations[id] : undefined;
    const k = kept.current;
    if (k && e && k.id === e.id && sameChatFrame(k, e)) return k;
    kept.current = e;
    return e;
  });
}

/** Whether two details of one chat hold the same members by the same names, read marks and roles aside. */
export function sameMemberNames(a: Conversation, b: Conversation): boolean {
  if (a === b) return true;
  if (a.members.length !== b.members.length) return false;
  // the username too: the composer offers members by it for a mention
  return a.members.every((m, i) => m.user.id === b.members[i].user.id && m.user.display_name === b.members[i].user.display_name
    && m.user.username === b.members[i].user.username);
}

/**
 * The chat's details for what names its members: the same object while only else changes
 * in them, as the own read mark does with every message read in the open chat.
 */
export function useMemberNames(id: string): Conversation | undefined {
  const kept = useRef<Conversation | undefined>(undefined);
  return chatState.use((s) => {
    const d = s.details[id];
    const k = kept.current;
    if (k && d && k.id === d.id && sameMemberNames(k, d)) return k;
    kept.current = d;
    return d;
  });
}

// Shown by the open chat alone; the list and the badge leave it out.
function sameListedChat(a: ConversationSummary, b: ConversationSummary): boolean {
  const ka = Object.keys(a), kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  for (const k of ka) {
    if (k === "last_read_seq") continue;
    if (!sameValue(a[k as keyof ConversationSummary], b[k as keyof ConversationSummary])) return false;
  }
  return true;
}

/** Whether two chat maps list the same chats alike, the read marks aside. */
export function sameListing(a: Record<string, ConversationSummary>, b: Record<string, ConversationSummary>): boolean {
  if (a === b) return true;
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  for (const id of ka) {
    const x = a[id], y = b[id];
    if (x !== y && (!y || !sameListedChat(x, y))) return false;
  }
  return true;
}

/**
 * The chats as the list shows them: the same map while only read marks move, as the
 * read mark of every message read in the open chat does when the core answers it (its
 * unread count already shows it read).
 */
export function useListedChats(): Record<string, ConversationSummary> {
  const kept = useRef<Record<string, ConversationSummary> | null>(null);
  return chatState.use((s) => {
    const k = kept.current;
    if (k && sameListing(k, s.conversations)) return k;
    kept.current = s.conversations;
    return s.conversations;
  });
}
