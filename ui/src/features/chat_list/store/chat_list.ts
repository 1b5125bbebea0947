// The chat-list filters the sidebar shows and the keyboard steps through.
import type { ConversationSummary, FolderList } from "../../../ipc/types";
import { isGroupLike, orderedChats } from "../../chat";

export type ChatFilter = string; // "all" | "unread" | "groups" | "archive" | "requests" | "folder:<id>"

export function isMutedNow(c: ConversationSummary, now: number): boolean {
  const until = c.settings?.muted_until;
  if (!until) return false;
  const t = Date.parse(until);
  return Number.isNaN(t) || t > now;
}

/** The earliest moment after `now` at which a chat's mute ends, or null when none will. */
export function nextMuteEnd(conversations: Record<string, ConversationSummary>, now: number): number | null {
  let next: number | null = null;
  for (const c of Object.values(conversations)) {
    const until = c.settings?.muted_until;
    if (!until) continue;
    const t = Date.parse(until);
    if (!Number.isNaN(t) && t > now && (next === null || t < next)) next = t;
  }
  return next;
}

export function isIncomingRequest(c: ConversationSummary, ownId: string): boolean {
  return !!c.request && c.request.by_user_id !== ownId;
}

export function unreadTotal(conversations: Record<string, ConversationSummary>, ownId: string, now: number): number {
  let n = 0;
  for (const c of Object.values(conversations)) {
    if (isMutedNow(c, now) || isIncomingRequest(c, ownId)) continue;
    n += c.unread_count;
  }
  return n;
}

export function chatFilterCycle(folders: FolderList | null): ChatFilter[] {
  const f = [...(folders?.folders ?? [])].sort((a, b) => a.position - b.position);
  return ["all", "unread", "groups", ...f.map((x) => `folder:${x.id}`)];
}

export function stepChatFilter(current: ChatFilter, folders: FolderList | null, delta: number): ChatFilter {
  const cycle = chatFilterCycle(folders);
  let i = cycle.indexOf(current);
  if (i < 0) i = 0;
  return cycle[(i + delta + cycle.length) % cycle.length];
}

export function visibleChatList(conversations: Record<string, ConversationSummary>, filter: ChatFilter, folders: FolderList | null, ownId: string): ConversationSummary[] {
  const all = orderedChats(conversations);
  const archived = (c: ConversationSummary) => c.kind !== "saved" && !!c.settings?.archived_at;
  switch (filter) {
    case "archive": return all.filter(archived);
    case "requests": return all.filter((c) => isIncomingRequest(c, ownId));
    case "unread": return all.filter((c) => !archived(c) && (c.unread_count > 0 || c.settings?.marked_unread));
    case "groups": return all.filter((c) => !archived(c) && isGroupLike(c.kind));
  }
  if (filter.startsWith("folder:")) {
    const folder = folders?.folders.find((f) => `folder:${f.id}` === filter);
    if (!folder) return [];
    return all.filter((c) => folder.include_chat_ids.includes(c.id) || folder.include_types.includes(c.kind))
      .filter((c) => !folder.exclude_chat_ids.includes(c.id));
  }
  return all.filter((c) => !archived(c) && !isIncomingRequest(c, ownId));
}

/** The chat to open with Alt+arrow: the next qualifying entry around the list, wrapping. */
export function stepChat(list: ConversationSummary[], openId: string | null, dir: 1 | -1, unreadOnly = false): ConversationSummary | null {
  const L = list.length;
  if (L === 0) return null;
  const found = list.findIndex((c) => c.id === openId);
  // With no chat open, stepping back starts from the last chat.
  const a = found < 0 && dir < 0 ? L : found;
  for (let k = 1; k <= L; k++) {
    const c = list[(((a + dir * k) % L) + 2 * L) % L];
    if (c.id === openId) continue;
    if (unreadOnly && !(c.unread_count > 0)) continue;
    return c;
  }
  return null;
}
