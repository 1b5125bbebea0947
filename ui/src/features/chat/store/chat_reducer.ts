// The pure fold of one program event into the chat state. Every fold copies only
// what it changes and hands back the very same state when nothing changed, so
// screens subscribed to unrelated parts do not redraw.
import type { ChatEvent, ChatEventOf, ConnectionState } from "../../../ipc/contract.gen";
import type {
  BlockedPerson, Contact, Conversation, ConversationSummary, Draft, FolderList, Message, MyStickers,
  PendingMessage, ScheduledMessage, Space, User,
} from "../../../ipc/types";
import { EDITION } from "../../../i18n/edition";
import { sameValue } from "../parts/same_value";

export const TYPING_TTL = 6000;

export interface Timeline { messages: Message[]; hasMoreBefore: boolean; hasMoreAfter: boolean }
export interface TypingEntry { action: "typing" | "recording_voice" | "uploading"; until: number }

export interface ChatState {
  status: ConnectionState | null;
  listLoaded: boolean;
  conversations: Record<string, ConversationSummary>;
  details: Record<string, Conversation>;
  timelines: Record<string, Timeline>;
  pins: Record<string, Message[]>;
  scheduled: Record<string, ScheduledMessage[]>;
  pending: Record<string, PendingMessage[]>;
  online: Record<string, true>;
  typing: Record<string, Record<string, TypingEntry>>;
  lastSeenAt: Record<string, string>;
  lastSeen: Record<string, string>;
  draftsFromElsewhere: Record<string, { draft: Draft | null; n: number }>;
  uploads: Record<string, number>;
  downloads: Record<string, { received: number; total: number | null }>;
  cached: Record<string, true>;
  folders: FolderList | null;
  stickers: MyStickers | null;
  stickerImport: { done: number; total: number } | null;
  spaces: Space[] | null;
  readReceipts: boolean;
  deleteWindowSeconds: number;
  deleteChatsForEveryone: boolean;
  people: Record<string, User>;
  contacts: Contact[] | null;
  blocks: BlockedPerson[] | null;
  openId: string | null;
  dividerAfter: number | null;
  /**
   * The open chat while it is read as messages arrive (on screen, focused, at its newest
   * message): the list shows it read, as the read mark on its way will make it.
   */
  readingLive: string | null;
  /** The count the core gave the chat read live, shown again when its read mark fails. */
  liveUnread: { id: string; unread: number } | null;
}

export function initialChatState(): ChatState {
  return {
    status: null, listLoaded: false, conversations: {}, details: {}, timelines: {}, pins: {}, scheduled: {},
    pending: {}, online: {}, typing: {}, lastSeenAt: {}, lastSeen: {}, draftsFromElsewhere: {}, uploads: {},
    downloads: {}, cached: {}, folders: null, stickers: null, stickerImport: null, spaces: null,
    readReceipts: true, deleteWindowSeconds: 0, deleteChatsForEveryone: true, people: {}, contacts: null,
    blocks: null, openId: null, dividerAfter: null, readingLive: null, liveUnread: null,
  };
}

function without<V>(map: Record<string, V>, key: string): Record<string, V> {
  if (!(key in map)) return map;
  const next = { ...map };
  delete next[key];
  return next;
}

export function clearedSaved(entry: ConversationSummary): ConversationSummary {
  return {
    ...entry,
    last_message: null,
    last_message_at: null,
    last_read_seq: entry.last_seq,
    unread_count: 0,
    cleared_seq: Math.max(entry.cleared_seq, entry.last_seq),
    settings: { ...entry.settings, marked_unread: false },
  };
}

export function savedSummaryFromDetails(d: Conversation): ConversationSummary {
  return {
    id: d.id, kind: "saved", encrypted: d.encrypted, title: null, other_user: null, last_seq: d.last_seq,
    last_read_seq: d.last_seq, last_rev: d.last_rev, unread_count: 0, muted: false,
    settings: {
      muted_until: null, sound: "default", mention_alerts: true, pinned_at: null, pinned_position: null,
      archived_at: null, marked_unread: false,
    },
    draft: null, scheduled_count: 0, last_message: null, last_message_at: null, member_count: d.member_count,
    large: false, channel: null, photo: d.photo ?? null, cleared_seq: Math.max(d.cleared_seq, d.last_seq),
    moderation: null, request: null,
  };
}

function isEmptiedSaved(c: ConversationSummary): boolean {
  return c.cleared_seq >= c.last_seq;
}

export function mergeTimeline(stored: Message[], incoming: Message[]): Message[] {
  const bySeq = new Map<number, Message>();
  for (const m of stored) bySeq.set(m.seq, m);
  for (const m of incoming) bySeq.set(m.seq, heldCopy(bySeq.get(m.seq), m));
  return [...bySeq.values()].sort((a, b) => a.seq - b.seq);
}

// A message sent again as it was (a chat opened again, a page reloaded) keeps the record
// held: its row then draws as it was instead of drawing the same again.
function heldCopy(held: Message | undefined, m: Message): Message {
  return held && held.id === m.id && sameValue(held, m) ? held : m;
}

// The timeline's messages after a whole window: the held records of those that came as they were.
function resetTimeline(stored: Message[] | undefined, incoming: Message[]): Message[] {
  const sorted = [...incoming].sort((a, b) => a.seq - b.seq);
  if (!stored?.length) return sorted;
  const byId = new Map(stored.map((m) => [m.id, m]));
  const next = sorted.map((m) => heldCopy(byId.get(m.id), m));
  return next.length === stored.length && next.every((m, i) => m === stored[i]) ? stored : next;
}

/** Drops matching messages from a chat's timeline and pins; same state when none went. */
function removeMessages(state: ChatState, chatId: string, drop: (m: Message) => boolean, emptiedClearsMore: boolean): ChatState {
  const tl = state.timelines[chatId];
  const pins = state.pins[chatId];
  let nextTl = tl;
  if (tl) {
    const kept = tl.messages.filter((m) => !drop(m));
    if (kept.length !== tl.messages.length) {
      nextTl = { ...tl, messages: kept, hasMoreBefore: emptiedClearsMore && kept.length === 0 ? false : tl.hasMoreBefore };
    }
  }
  let nextPins = pins;
  if (pins) {
    const kept = pins.filter((m) => !drop(m));
    if (kept.length !== pins.length) nextPins = kept;
  }
  if (nextTl === tl && nextPins === pins) return state;
  return {
    ...state,
    timelines: nextTl === tl ? state.timelines : { ...state.timelines, [chatId]: nextTl! },
    pins: nextPins === pins ? state.pins : { ...state.pins, [chatId]: nextPins! },
  };
}

function updateUser(stored: User, u: User): User {
  return {
    ...stored,
    username: u.username,
    display_name: u.display_name,
    status: u.status,
    photo: u.photo ?? null,
    custom_status: u.custom_status ?? null,
  };
}

type Fold<K extends ChatEvent["kind"]> = (s: ChatState, e: ChatEventOf<K>, now: number) => ChatState;
type Folds = { [K in ChatEvent["kind"]]: Fold<K> };

const same = (s: ChatState) => s;

// Everyone a chat's details or the chat list names stays known by name after they leave
// that chat: a former member's messages, notes and stickers keep their author's name.
function rememberPeople(people: Record<string, User>, users: Iterable<User | null | undefined>): Record<string, User> {
  let next = people;
  for (const u of users) {
    if (!u?.id) continue;
    const known = next[u.id];
    if (known && known.display_name === u.display_name && (known.photo ?? null) === (u.photo ?? null)) continue;
    if (next === people) next = { ...people };
    next[u.id] = known ? updateUser(known, u) : u;
  }
  return next;
}

// A message arriving in the chat read live is read at once: its unread count would stand
// only for the round trip of the read mark that follows it.
function readHere(s: ChatState, c: ConversationSummary): ConversationSummary {
  return c.id === s.readingLive && c.unread_count > 0 ? { ...c, unread_count: 0 } : c;
}

// What the core counts for the chat read live, as its summaries come.
function liveUnreadAfter(s: ChatState, items: readonly ConversationSummary[]): ChatState["liveUnread"] {
  const c = s.readingLive ? items.find((x) => x.id === s.readingLive) : undefined;
  return c ? { id: c.id, unread: c.unread_count } : s.liveUnread;
}

const folds: Folds = {
  connection(s, e) {
    if (s.status === e.status && (e.status !== "offline" || Object.keys(s.online).length === 0)) return s;
    return { ...s, status: e.status, online: e.status === "offline" ? {} : s.online };
  },
  conversations(s, e) {
    const next: Record<string, ConversationSummary> = {};
    for (const c of e.items) next[c.id] = readHere(s, c);
    if (!e.items.some((c) => c.kind === "saved")) {
      const saved = Object.values(s.conversations).find((c) => c.kind === "saved");
      if (saved && isEmptiedSaved(saved)) next[saved.id] = saved;
    }
    return { ...s, conversations: next, listLoaded: true, people: rememberPeople(s.people, e.items.map((c) => c.other_user)), liveUnread: liveUnreadAfter(s, e.items) };
  },
  conversation(s, e) {
    // A newer last message ends its sender's typing, as a message in the open chat does.
    const before = s.conversations[e.item.id]?.last_message;
    const last = e.item.last_message;
    const inChat = s.typing[e.item.id];
    let typing = s.typing;
    if (inChat && last?.sender_id && inChat[last.sender_id] && (!before || before.id !== last.id)) {
      typing = { ...s.typing, [e.item.id]: without(inChat, last.sender_id) };
    }
    return {
      ...s, typing, conversations: { ...s.conversations, [e.item.id]: readHere(s, e.item) },
      people: rememberPeople(s.people, [e.item.other_user]), liveUnread: liveUnreadAfter(s, [e.item]),
    };
  },
  conversation_removed(s, e) {
    const entry = s.conversations[e.id];
    if (entry?.kind === "saved") {
      return { ...s, conversations: { ...s.conversations, [e.id]: clearedSaved(entry) } };
    }
    const next = {
      ...s,
      conversations: without(s.conversations, e.id),
      details: without(s.details, e.id),
      timelines: without(s.timelines, e.id),
      pending: without(s.pending, e.id),
      typing: without(s.typing, e.id),
      pins: without(s.pins, e.id),
    };
    const changed = (Object.keys(next) as (keyof ChatState)[]).some((k) => next[k] !== s[k]);
    return changed ? next : s;
  },
  messages_hidden(s, e) {
    const ids = new Set(e.ids);
    return removeMessages(s, e.conversation_id, (m) => ids.has(m.id), false);
  },
  history_cleared(s, e) {
    return removeMessages(s, e.conversation_id, (m) => m.seq <= e.cleared_seq, true);
  },
  details(s, e) {
    const d = e.conversation;
    const next = { ...s, details: { ...s.details, [d.id]: d }, people: rememberPeople(s.people, d.members.map((m) => m.user)) };
    if (d.kind === "saved" && !s.conversations[d.id]) {
      next.conversations = { ...s.conversations, [d.id]: savedSummaryFromDetails(d) };
    }
    return next;
  },
  messages(s, e) {
    const old = s.timelines[e.conversation_id];
    let messages = e.reset || !old ? resetTimeline(old?.messages, e.messages) : mergeTimeline(old.messages, e.messages);
    if (old && messages !== old.messages && messages.length === old.messages.length && messages.every((m, i) => m === old.messages[i])) messages = old.messages;
    // the window as it was: nothing to draw
    if (old && messages === old.messages && old.hasMoreBefore === e.has_more_before && old.hasMoreAfter === e.has_more_after) return s;
    let typing = s.typing;
    const inChat = s.typing[e.conversation_id];
    if (inChat) {
      const senders = new Set(e.messages.map((m) => m.sender_id).filter((x): x is string => !!x));
      let entry = inChat;
      for (const id of senders) entry = without(entry, id);
      if (entry !== inChat) typing = { ...s.typing, [e.conversation_id]: entry };
    }
    return {
      ...s,
      typing,
      timelines: {
        ...s.timelines,
        [e.conversation_id]: { messages, hasMoreBefore: e.has_more_before, hasMoreAfter: e.has_more_after },
      },
    };
  },
  pending(s, e) {
    const before = s.pending[e.conversation_id] ?? [];
    // the same sends again (each open of a chat names them): nothing to draw
    if (e.conversation_id in s.pending && sameValue(before, e.items)) return s;
    const still = new Set(e.items.map((p) => p.client_msg_id));
    let uploads = s.uploads;
    for (const p of before) if (!still.has(p.client_msg_id)) uploads = without(uploads, p.client_msg_id);
    return { ...s, uploads, pending: { ...s.pending, [e.conversation_id]: e.items } };
  },
  read(s, e) {
    const d = s.details[e.conversation_id];
    if (!d) return s;
    let rose = false;
    const members = d.members.map((m) => {
      if (m.user.id !== e.user_id || m.last_read_seq >= e.seq) return m;
      rose = true;
      return { ...m, last_read_seq: e.seq };
    });
    if (!rose) return s;
    return { ...s, details: { ...s.details, [d.id]: { ...d, members } } };
  },
  typing(s, e, now) {
    const inChat = s.typing[e.conversation_id] ?? {};
    if (e.action === "cancel") {
      const entry = without(inChat, e.user_id);
      if (entry === inChat) return s;
      return { ...s, typing: { ...s.typing, [e.conversation_id]: entry } };
    }
    const action = e.action === "other" ? "typing" : e.action;
    return {
      ...s,
      typing: { ...s.typing, [e.conversation_id]: { ...inChat, [e.user_id]: { action, until: now + TYPING_TTL } } },
    };
  },
  presence(s, e) {
    if (e.online) {
      if (s.online[e.user_id]) return s;
      return { ...s, online: { ...s.online, [e.user_id]: true } };
    }
    const lastSeenAt = e.last_seen_at ? { ...s.lastSeenAt, [e.user_id]: e.last_seen_at } : without(s.lastSeenAt, e.user_id);
    const lastSeen = e.last_seen ? { ...s.lastSeen, [e.user_id]: e.last_seen } : s.lastSeen;
    return { ...s, online: without(s.online, e.user_id), lastSeenAt, lastSeen };
  },
  online(s, e) {
    const online: Record<string, true> = {};
    for (const id of e.user_ids) online[id] = true;
    return { ...s, online };
  },
  draft_from_elsewhere(s, e) {
    if (e.thread_root_id) return s;
    const prev = s.draftsFromElsewhere[e.conversation_id];
    return {
      ...s,
      draftsFromElsewhere: { ...s.draftsFromElsewhere, [e.conversation_id]: { draft: e.draft, n: (prev?.n ?? 0) + 1 } },
    };
  },
  thread: same,
  thread_state: same,
  new_message: same,
  upload_progress(s, e) {
    if (s.uploads[e.client_msg_id] === e.sent_bytes) return s;
    return { ...s, uploads: { ...s.uploads, [e.client_msg_id]: e.sent_bytes } };
  },
  download_progress(s, e) {
    return { ...s, downloads: { ...s.downloads, [e.attachment_id]: { received: e.received_bytes, total: e.total_bytes } } };
  },
  pins(s, e) {
    return { ...s, pins: { ...s.pins, [e.conversation_id]: e.items } };
  },
  scheduled(s, e) {
    return { ...s, scheduled: { ...s.scheduled, [e.conversation_id]: e.items } };
  },
  scheduled_failed: same,
  policy(s, e) {
    if (s.readReceipts === e.read_receipts && s.deleteWindowSeconds === e.delete_window_seconds
      && s.deleteChatsForEveryone === e.delete_chats_for_everyone) return s;
    return {
      ...s,
      readReceipts: e.read_receipts,
      deleteWindowSeconds: e.delete_window_seconds,
      deleteChatsForEveryone: e.delete_chats_for_everyone,
    };
  },
  device_policy: same,
  limits: same,
  user_updated(s, e) {
    const u = e.user;
    let conversations = s.conversations;
    for (const c of Object.values(s.conversations)) {
      if (c.other_user?.id !== u.id) continue;
      if (conversations === s.conversations) conversations = { ...s.conversations };
      conversations[c.id] = { ...c, other_user: updateUser(c.other_user, u) };
    }
    let details = s.details;
    let stored: User | null = null;
    for (const d of Object.values(s.details)) {
      if (!d.members.some((m) => m.user.id === u.id)) continue;
      if (details === s.details) details = { ...s.details };
      details[d.id] = {
        ...d,
        members: d.members.map((m) => {
          if (m.user.id !== u.id) return m;
          const user = updateUser(m.user, u);
          stored ??= user;
          return { ...m, user };
        }),
      };
    }
    for (const c of Object.values(conversations)) if (c.other_user?.id === u.id) { stored = c.other_user; break; }
    return { ...s, conversations, details, people: { ...s.people, [u.id]: stored ?? u } };
  },
  username_changed: same,
  folders(s, e) {
    if (s.folders && s.folders.version > e.list.version) return s;
    return { ...s, folders: e.list };
  },
  contacts(s, e) { return { ...s, contacts: e.items }; },
  blocks(s, e) { return { ...s, blocks: e.items }; },
  stickers(s, e) { return { ...s, stickers: e.mine }; },
  sticker_import(s, e) { return { ...s, stickerImport: { done: e.done, total: e.total } }; },
  spaces(s, e) {
    if (EDITION !== "enterprise") return s;
    return { ...s, spaces: e.items };
  },
  encryption_held: same,
  encryption_released: same,
  encryption_missed: same,
  encryption_lost: same,
  computer_added: same,
  call_incoming: same,
  call_updated: same,
  call_ended: same,
  call_keys: same,
  group_call_started: same,
  group_call_updated: same,
  group_call_ended: same,
  cached(s, e) {
    let cached = s.cached;
    let downloads = s.downloads;
    for (const id of e.attachment_ids) {
      if (e.cached) { if (!cached[id]) cached = { ...cached, [id]: true }; } else cached = without(cached, id);
      downloads = without(downloads, id);
    }
    if (cached === s.cached && downloads === s.downloads) return s;
    return { ...s, cached, downloads };
  },
};

export const KNOWN_KINDS = Object.keys(folds) as ChatEvent["kind"][];

export function applyChatEvent(state: ChatState, event: ChatEvent, now: number = Date.now()): ChatState {
  const fold = (folds as Record<string, Fold<ChatEvent["kind"]> | undefined>)[event?.kind];
  if (!fold || !Object.prototype.hasOwnProperty.call(folds, event.kind)) return state;
  return fold(state, event as never, now);
}
