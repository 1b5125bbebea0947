import { create } from "zustand";
import type { ChatEvent } from "../../../ipc/contract.gen";
import { chatApi } from "../../../ipc/api";
import type { ConversationSummary, Conversation, PendingMessage } from "../../../ipc/types";
import { applyChatEvent, initialChatState, type ChatState, type Timeline } from "./chat_reducer";
import { storeFace } from "../../../ui/store";

export interface ChatStore extends ChatState {
  apply(event: ChatEvent): void;
  /** Folds events that came together, in their order, and changes the state once. */
  applyAll(events: readonly ChatEvent[]): void;
  open(chatId: string): Promise<unknown>;
  close(): void;
  reset(): void;
  downloadDone(attachmentId: string): void;
  /** Drops the last-seen times shown, as after hiding one's own. */
  forgetLastSeen(): void;
  clearStickerImport(): void;
  /** Whether the open chat is read as messages arrive; see `readingLive`. */
  readLive(chatId: string, live: boolean): void;
  /** The read mark of the chat read live failed: the list shows the core's count again. */
  readFailed(chatId: string): void;
}

// One event's fold; an open chat that went is closed with it.
function applyOne(before: ChatState, event: ChatEvent): ChatState {
  const after = applyChatEvent(before, event);
  if (after !== before && event.kind === "conversation_removed" && after.openId === event.id && !after.conversations[event.id]) {
    return { ...after, openId: null, dividerAfter: null, readingLive: null };
  }
  return after;
}

function stateOf(s: ChatStore): ChatState {
  const { apply: _a, applyAll: _aa, open: _o, close: _c, reset: _r, downloadDone: _d, forgetLastSeen: _f, clearStickerImport: _s, readLive: _l, readFailed: _rf, ...rest } = s;
  return rest;
}

/** One chat store: what it knows of the last open sits with it, so that a second one
 *  (tests) shares none of it. */
export function createChatStore() {
  let openFailed: string | null = null;
  // The last open asked of the program: what the timeline waits for before it asks for a
  // page of its own, which the open's reload of the newest page would otherwise replace.
  let opening: { chatId: string; done: Promise<void> } | null = null;

  const store = create<ChatStore>((set, get) => ({
    ...initialChatState(),
    apply(event) { get().applyAll([event]); },
    applyAll(events) {
      const before = stateOf(get());
      let after = before;
      for (const e of events) after = applyOne(after, e);
      if (after !== before) set(after);
    },
    open(chatId) {
      const s = get();
      // Opening the open chat again asks the program again only when the last open failed.
      if (s.openId === chatId && openFailed !== chatId) return Promise.resolve(null);
      if (s.openId !== chatId) {
        const entry = s.conversations[chatId];
        set({ openId: chatId, dividerAfter: entry && entry.unread_count > 0 ? entry.last_read_seq : null, readingLive: null });
      }
      openFailed = null;
      const asked = chatApi.open(chatId);
      opening = { chatId, done: asked.then(() => undefined, () => undefined) };
      asked.catch(() => { if (get().openId === chatId) openFailed = chatId; });
      return asked;
    },
    close() {
      set({ openId: null, dividerAfter: null, readingLive: null });
      chatApi.close().catch(() => undefined);
    },
    reset() {
      openFailed = null;
      opening = null;
      set(initialChatState());
    },
    downloadDone(attachmentId) {
      const d = get().downloads;
      if (!(attachmentId in d)) return;
      const next = { ...d };
      delete next[attachmentId];
      set({ downloads: next });
    },
    forgetLastSeen() { set({ lastSeenAt: {} }); },
    clearStickerImport() { set({ stickerImport: null }); },
    readLive(chatId, live) {
      const s = get();
      const next = live && s.openId === chatId ? chatId : s.readingLive === chatId ? null : s.readingLive;
      if (next !== s.readingLive) set({ readingLive: next });
    },
    readFailed(chatId) {
      const s = get();
      const held = s.liveUnread?.id === chatId ? s.liveUnread.unread : null;
      const c = s.conversations[chatId];
      const patch: Partial<ChatState> = { liveUnread: s.liveUnread?.id === chatId ? null : s.liveUnread };
      if (s.readingLive === chatId) patch.readingLive = null;
      if (c && held !== null && c.unread_count !== held) patch.conversations = { ...s.conversations, [chatId]: { ...c, unread_count: held } };
      set(patch);
    },
  }));

  /** Settles once the program has answered the last open of this chat (at once for another chat). */
  function whenOpened(chatId: string): Promise<void> {
    return opening && opening.chatId === chatId ? opening.done : Promise.resolve();
  }

  return { store, whenOpened };
}

const chat = createChatStore();
export const chatStore = chat.store;
/** Settles once the program has answered the last open of this chat (at once for another chat). */
export const whenOpened = chat.whenOpened;

// The one check of a chat event is the router's.
export { isChatEvent } from "../../../ipc/events";

const NO_PIN = 2 ** 53 - 1;

export function uuidV7Millis(id: string): number {
  const hex = id.replace(/-/g, "");
  if (hex.length !== 32 || hex[12] !== "7") return 0;
  const ms = parseInt(hex.slice(0, 12), 16);
  return Number.isFinite(ms) ? ms : 0;
}

function activity(c: ConversationSummary): number {
  if (c.last_message_at) return Date.parse(c.last_message_at);
  return uuidV7Millis(c.id);
}

export function compareChats(a: ConversationSummary, b: ConversationSummary): number {
  const sa = a.kind === "saved", sb = b.kind === "saved";
  if (sa !== sb) return sa ? -1 : 1;
  const ta = activity(a), tb = activity(b);
  if (!Number.isNaN(ta) && !Number.isNaN(tb) && ta !== tb) return tb - ta;
  return a.id.localeCompare(b.id);
}

// The list is sorted once per version of the chat map; every filter reads the same order.
const ordered = new WeakMap<Record<string, ConversationSummary>, ConversationSummary[]>();

export function orderedChats(conversations: Record<string, ConversationSummary>): ConversationSummary[] {
  const hit = ordered.get(conversations);
  if (hit) return [...hit];
  const keyed = Object.values(conversations).map((c) => ({ c, pin: c.settings?.pinned_position ?? NO_PIN, saved: c.kind === "saved", at: activity(c) }));
  keyed.sort((a, b) => {
    if (a.pin !== b.pin) return a.pin - b.pin;
    if (a.saved !== b.saved) return a.saved ? -1 : 1;
    if (!Number.isNaN(a.at) && !Number.isNaN(b.at) && a.at !== b.at) return b.at - a.at;
    return a.c.id.localeCompare(b.c.id);
  });
  const list = keyed.map((k) => k.c);
  ordered.set(conversations, list);
  return [...list];
}

export function chatTitle(entry: ConversationSummary, unnamedText: string, savedText: string = unnamedText): string {
  if (entry.kind === "saved") return savedText;
  if (entry.title) return entry.title;
  if (entry.other_user?.display_name) return entry.other_user.display_name;
  return unnamedText;
}

export function matchesChatQuery(entry: ConversationSummary, query: string, unnamedText: string, savedText: string): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  if (chatTitle(entry, unnamedText, savedText).toLowerCase().includes(q)) return true;
  const username = entry.other_user?.username?.toLowerCase();
  return !!username && username.includes(q.startsWith("@") ? q.slice(1) : q);
}

export function isGroupLike(kind: string): boolean {
  return kind === "group" || kind === "channel" || kind === "other";
}

export function typingIn(state: ChatState, chatId: string, ownUserId: string, now: number): { user: string; action: string }[] {
  const entries = state.typing[chatId];
  if (!entries) return [];
  return Object.entries(entries)
    .filter(([user, e]) => user !== ownUserId && e.until > now)
    .map(([user, e]) => ({ user, action: e.action }));
}

/** When the soonest of the chat's typing entries still running ends; null when none runs. */
export function typingEnds(entries: Record<string, { until: number }> | undefined, now: number): number | null {
  let soonest: number | null = null;
  for (const e of Object.values(entries ?? {})) if (e.until > now && (soonest === null || e.until < soonest)) soonest = e.until;
  return soonest;
}

export function typingUsers(state: ChatState, chatId: string, ownUserId: string, now: number): string[] {
  return typingIn(state, chatId, ownUserId, now).map((t) => t.user);
}

export function readByAll(details: Conversation | undefined, ownUserId: string, seq: number): boolean {
  if (!details) return false;
  const others = details.members.filter((m) => m.user.id !== ownUserId);
  return others.length > 0 && others.every((m) => m.last_read_seq >= seq);
}

export function unsentPending(pending: PendingMessage[], timeline: Timeline | undefined): PendingMessage[] {
  if (!timeline) return pending;
  const inTimeline = new Set(timeline.messages.map((m) => m.client_msg_id).filter(Boolean));
  return pending.filter((p) => !inTimeline.has(p.client_msg_id));
}

export function uploadedBytes(state: ChatState, p: PendingMessage): number {
  const own = p.attachments.length > 1
    ? p.attachments.reduce((n, a) => n + a.sent_bytes, 0)
    : (p.attachment ?? p.attachments[0])?.sent_bytes ?? 0;
  return Math.max(own, state.uploads[p.client_msg_id] ?? 0);
}

export function isBlocked(state: ChatState, userId: string | null | undefined): boolean {
  return !!userId && !!state.blocks?.some((b) => b.user.id === userId);
}

export function isContact(state: ChatState, userId: string | null | undefined): boolean {
  return !!userId && !!state.contacts?.some((c) => c.user.id === userId);
}
export const chatState = storeFace(chatStore);
