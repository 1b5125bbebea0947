// The chat-list filters the sidebar shows and the keyboard steps through.
import type { ConversationSummary, Folder, FolderList } from "../../../ipc/types";
import { compareChats, orderedChats } from "../../chat";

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

const isArchived = (c: ConversationSummary) => c.kind !== "saved" && !!c.settings?.archived_at;
export const isUnread = (c: ConversationSummary) => c.unread_count > 0 || !!c.settings?.marked_unread;
const byActivity = (list: ConversationSummary[]) => [...list].sort(compareChats);

/** Whether a chat is in a folder; the three exclude flags can be left out (the menu's check boxes). */
export function inFolder(c: ConversationSummary, f: Folder, now: number, withExcludes = true): boolean {
  if (f.exclude_chat_ids.includes(c.id)) return false;
  if (!(f.pinned_chat_ids ?? []).includes(c.id) && !f.include_chat_ids.includes(c.id) && !f.include_types.includes(c.kind)) return false;
  if (!withExcludes) return true;
  if (f.exclude_muted && isMutedNow(c, now)) return false;
  if (f.exclude_read && !isUnread(c)) return false;
  if (f.exclude_archived && isArchived(c)) return false;
  return true;
}

function isSpaceChannel(c: ConversationSummary, spaceIds: ReadonlySet<string>): boolean {
  return !!c.channel && spaceIds.has(c.channel.space_id);
}

/** The rows of a filter, in their order; the saved-messages chat stands apart in "all". */
export function visibleChatList(conversations: Record<string, ConversationSummary>, filter: ChatFilter, folders: FolderList | null, ownId: string,
  spaceIds: ReadonlySet<string> = new Set(), now: number = Date.now()): ConversationSummary[] {
  const all = orderedChats(conversations);
  switch (filter) {
    case "archive": case "archived": return byActivity(all.filter(isArchived));
    case "requests": return byActivity(all.filter((c) => isIncomingRequest(c, ownId)));
    case "unread": return all.filter((c) => !isArchived(c) && isUnread(c));
    case "groups": return all.filter((c) => !isArchived(c) && c.kind === "group");
  }
  if (filter.startsWith("folder:")) {
    const folder = folders?.folders.find((f) => `folder:${f.id}` === filter);
    if (!folder) return [];
    const pins = folder.pinned_chat_ids ?? [];
    const pinned = pins.map((id) => conversations[id]).filter((c): c is ConversationSummary => !!c && !folder.exclude_chat_ids.includes(c.id));
    return [...pinned, ...byActivity(all.filter((c) => !pins.includes(c.id) && inFolder(c, folder, now)))];
  }
  return all.filter((c) => c.kind !== "saved" && !isArchived(c) && !isIncomingRequest(c, ownId)
    && (!isSpaceChannel(c, spaceIds) || c.settings?.pinned_position != null));
}

/** Unread chats of a filter's list that count in its tab: not muted, unless a folder names the chat. */
export function filterUnreadCount(list: ConversationSummary[], folder: Folder | null, now: number): number {
  return list.filter((c) => isUnread(c) && (!isMutedNow(c, now) || (!!folder && folder.include_chat_ids.includes(c.id)))).length;
}

/** The unread filter's two sections: the channels of the account's spaces, then the rest. */
export function unreadSections(list: ConversationSummary[], spaceIds: ReadonlySet<string>): { channels: ConversationSummary[]; rest: ConversationSummary[] } {
  return { channels: list.filter((c) => isSpaceChannel(c, spaceIds)), rest: list.filter((c) => !isSpaceChannel(c, spaceIds)) };
}

/** The pinned list of the current list: a folder's own, or in "all" the chats with a position. */
export function pinnedListOf(conversations: Record<string, ConversationSummary>, filter: ChatFilter, folders: FolderList | null): string[] {
  if (filter.startsWith("folder:")) return [...(folders?.folders.find((f) => `folder:${f.id}` === filter)?.pinned_chat_ids ?? [])];
  return Object.values(conversations).filter((c) => c.kind !== "saved" && c.settings?.pinned_position != null)
    .sort((a, b) => (a.settings.pinned_position as number) - (b.settings.pinned_position as number)).map((c) => c.id);
}

export function badgeText(n: number): string {
  return n > 99 ? "99+" : String(n);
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

/** The chats in the order the panel shows them: in "all" the saved-messages chat on its row first. */
export function panelOrder(conversations: Record<string, ConversationSummary>, filter: ChatFilter, folders: FolderList | null, ownId: string): ConversationSummary[] {
  const rows = visibleChatList(conversations, filter, folders, ownId);
  if (filter !== "all") return rows;
  const saved = Object.values(conversations).find((c) => c.kind === "saved");
  return saved ? [saved, ...rows] : rows;
}
