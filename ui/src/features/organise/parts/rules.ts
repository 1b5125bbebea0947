// Folder membership, pins and the other organisation changes, as pure rules: each
// action returns what to send, or why nothing is sent.
import type { ConversationSummary, Folder, FolderList } from "../../../ipc/types";
import { compareChats } from "../../chat";
import { countCodePoints } from "../../../ui/format";

export const MAX_FOLDERS = 10;
export const MAX_PINS = 10;
export const FOLDER_ICONS = ["folder", "briefcase", "users", "star", "heart", "bell", "book", "megaphone", "code", "building", "flag", "inbox"];
export const FOREVER = "9999-12-31T23:59:59Z";

export interface FolderDef {
  name: string; icon: string; include_types: string[]; include_spaces: string[]; include_chat_ids: string[];
  exclude_chat_ids: string[]; exclude_muted: boolean; exclude_read: boolean; exclude_archived: boolean;
}

export function newFolderDef(chatId?: string): FolderDef {
  return {
    name: "", icon: "folder", include_types: [], include_spaces: [], include_chat_ids: chatId ? [chatId] : [],
    exclude_chat_ids: [], exclude_muted: false, exclude_read: false, exclude_archived: true,
  };
}

export function defOf(f: Folder): FolderDef {
  return {
    name: f.name, icon: f.icon, include_types: [...f.include_types], include_spaces: [...f.include_spaces],
    include_chat_ids: [...f.include_chat_ids], exclude_chat_ids: [...f.exclude_chat_ids],
    exclude_muted: f.exclude_muted, exclude_read: f.exclude_read, exclude_archived: f.exclude_archived,
  };
}

export const iconOf = (name: string) => (FOLDER_ICONS.includes(name) ? name : "folder");
export const isUnread = (c: ConversationSummary) => c.unread_count > 0 || !!c.settings?.marked_unread;
export const isArchived = (c: ConversationSummary) => c.kind !== "saved" && !!c.settings?.archived_at;
export function isMuted(c: ConversationSummary, now = Date.now()): boolean {
  const u = c.settings?.muted_until;
  if (!u) return false;
  const t = Date.parse(u);
  return Number.isNaN(t) || t > now;
}

/** Whether a folder shows a chat; `ignoreHides` leaves out the three hide options. */
export function inFolder(c: ConversationSummary, f: FolderDef & { pinned_chat_ids?: string[] }, now = Date.now(), ignoreHides = false): boolean {
  if (f.exclude_chat_ids.includes(c.id)) return false;
  if (!f.pinned_chat_ids?.includes(c.id) && !f.include_chat_ids.includes(c.id) && !f.include_types.includes(c.kind)) return false;
  if (ignoreHides) return true;
  if (f.exclude_muted && isMuted(c, now)) return false;
  if (f.exclude_read && !isUnread(c)) return false;
  if (f.exclude_archived && isArchived(c)) return false;
  return true;
}

/** A folder's chats: its pins in their order, then the rest by activity. */
export function folderChats(chats: ConversationSummary[], f: Folder, now = Date.now()): ConversationSummary[] {
  const place = (c: ConversationSummary) => { const i = f.pinned_chat_ids.indexOf(c.id); return i < 0 ? Infinity : i; };
  return chats.filter((c) => inFolder(c, f, now)).sort((a, b) => (place(a) - place(b)) || compareChats(a, b));
}

export function folderById(list: FolderList | null, filter: string): Folder | null {
  if (!filter.startsWith("folder:")) return null;
  return list?.folders.find((f) => f.id === filter.slice(7)) ?? null;
}

/** The pinned chat ids of a filter, in order. */
export function pinnedIds(filter: string, chats: Record<string, ConversationSummary>, folders: FolderList | null): string[] {
  const f = folderById(folders, filter);
  if (f) return f.pinned_chat_ids.filter((id) => !!chats[id]);
  if (filter !== "all") return [];
  return Object.values(chats)
    .filter((c) => c.kind !== "saved" && c.settings?.pinned_position != null)
    .sort((a, b) => a.settings.pinned_position! - b.settings.pinned_position!)
    .map((c) => c.id);
}

export type PinChange = { folderId: string | null; chatIds: string[] } | { refused: "org.pinLimit" } | null;

export function togglePin(filter: string, chatId: string, pins: string[], folders: FolderList | null): PinChange {
  const next = pins.includes(chatId) ? pins.filter((id) => id !== chatId) : [...pins, chatId];
  if (next.length > MAX_PINS) return { refused: "org.pinLimit" };
  return { folderId: folderById(folders, filter)?.id ?? null, chatIds: next };
}

export function movePin(filter: string, chatId: string, to: number, pins: string[], folders: FolderList | null): PinChange {
  const from = pins.indexOf(chatId);
  if (from < 0 || to < 0 || to >= pins.length || to === from) return null;
  return { folderId: folderById(folders, filter)?.id ?? null, chatIds: moveItem(pins, from, to) };
}

export function moveItem<T>(list: T[], from: number, to: number): T[] {
  const next = [...list];
  const [x] = next.splice(from, 1);
  next.splice(to, 0, x);
  return next;
}

/** The folder's definition after adding the chat to it or taking it out. */
export function withChat(f: Folder, c: ConversationSummary, add: boolean): FolderDef {
  const d = defOf(f);
  if (add) {
    if (!d.include_chat_ids.includes(c.id)) d.include_chat_ids.push(c.id);
    d.exclude_chat_ids = d.exclude_chat_ids.filter((id) => id !== c.id);
  } else {
    d.include_chat_ids = d.include_chat_ids.filter((id) => id !== c.id);
    if (d.include_types.includes(c.kind) && !d.exclude_chat_ids.includes(c.id)) d.exclude_chat_ids.push(c.id);
  }
  return d;
}

export function folderNameValid(name: string): boolean {
  const n = countCodePoints(name.trim());
  return n >= 1 && n <= 24;
}

/** The unread number of a folder: unread chats that are not muted or that it lists by id. */
export function folderUnread(chats: ConversationSummary[], f: Folder, now = Date.now()): number {
  return folderChats(chats, f, now).filter((c) => isUnread(c) && (!isMuted(c, now) || f.include_chat_ids.includes(c.id))).length;
}

export interface RowMenuFacts {
  pin: null | { label: "org.unpin" | "org.pinHere" | "org.pin"; pinned: boolean };
  moveUp: null | boolean; moveDown: null | boolean;
  read: "org.markRead" | "org.markUnread";
  mute: null | "mute.mute" | "mute.unmute";
  archive: null | "org.archive" | "org.unarchive";
  danger: "chat.deleteChat" | "chat.clearHistory";
}

/** What a chat row's menu offers in the given filter. */
export function rowMenu(c: ConversationSummary, filter: string, pins: string[], folders: FolderList | null, now = Date.now()): RowMenuFacts {
  const folder = folderById(folders, filter);
  const saved = c.kind === "saved";
  const pinned = folder ? folder.pinned_chat_ids.includes(c.id) : c.settings?.pinned_position != null;
  const offerPin = saved ? !!folder : (!isArchived(c) || !!folder);
  const at = pins.indexOf(c.id);
  const moves = pinned && pins.length > 1;
  return {
    pin: offerPin ? { label: pinned ? "org.unpin" : folder ? "org.pinHere" : "org.pin", pinned } : null,
    moveUp: moves ? at > 0 : null,
    moveDown: moves ? at >= 0 && at < pins.length - 1 : null,
    read: isUnread(c) ? "org.markRead" : "org.markUnread",
    mute: saved ? null : isMuted(c, now) ? "mute.unmute" : "mute.mute",
    archive: saved ? null : isArchived(c) ? "org.unarchive" : "org.archive",
    danger: c.kind === "dm" ? "chat.deleteChat" : "chat.clearHistory",
  };
}

/** The index a dragged item lands on. The pointer travel comes in window pixels and the
 * item heights in page pixels, so the travel is divided by the window's zoom factor. */
export function dropIndex(from: number, travelY: number, zoom: number, heights: number[], gap: number): number {
  const dy = travelY / (zoom > 0 ? zoom : 1);
  const dir = dy < 0 ? -1 : 1;
  let left = Math.abs(dy);
  let i = from;
  while (i + dir >= 0 && i + dir < heights.length) {
    const step = heights[i + dir] + gap;
    if (left < step / 2) break;
    left -= step; i += dir;
  }
  return i;
}

export const DRAG_THRESHOLD_PX = 5;
