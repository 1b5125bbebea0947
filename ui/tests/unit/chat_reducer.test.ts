import { describe, expect, it } from "vitest";
import { applyChatEvent, initialChatState, TYPING_TTL, type ChatState, KNOWN_KINDS } from "../../src/features/chat/store/chat_reducer";
import type { ChatEvent } from "../../src/ipc/contract.gen";
import type { Call, CallKeys, Draft, Space, User } from "../../src/ipc/types";
import { CHAT_EVENT_FIELDS } from "../../src/ipc/contract.gen";
import { ANA, BO, ME, chat, details, member, msg, user } from "./fixtures";

const C1 = "c0000000-0000-4000-8000-000000000001";
const SAVED = "c0000000-0000-4000-8000-00000000005a";
const NOW = 1_700_000_000_000;

function withChat(over: Partial<ChatState> = {}): ChatState {
  return { ...initialChatState(), conversations: { [C1]: chat(C1) }, ...over };
}

type Row = {
  kind: ChatEvent["kind"];
  name?: string;
  state: () => ChatState;
  event: ChatEvent;
  /** undefined: the fold must hand back the very same state */
  expect?: (after: ChatState, before: ChatState) => void;
};

const aUser = user(ANA, "Ana", "ana");
const call = { id: "call-1", conversation_id: C1 } as Call;

const rows: Row[] = [
  { kind: "connection", state: () => withChat({ online: { [ANA]: true } }), event: { kind: "connection", status: "offline" },
    expect: (s) => { expect(s.status).toBe("offline"); expect(s.online).toEqual({}); } },
  { kind: "conversations", name: "keeps an emptied saved chat the list lacks",
    state: () => ({ ...initialChatState(), conversations: { [SAVED]: chat(SAVED, { kind: "saved", last_seq: 5, cleared_seq: 5 }) } }),
    event: { kind: "conversations", items: [chat(C1)] },
    expect: (s) => { expect(Object.keys(s.conversations).sort()).toEqual([C1, SAVED].sort()); expect(s.listLoaded).toBe(true); } },
  { kind: "conversation", state: () => withChat(), event: { kind: "conversation", item: chat(C1, { unread_count: 3 }) },
    expect: (s) => expect(s.conversations[C1].unread_count).toBe(3) },
  { kind: "conversation", name: "the chat read live shows no unread count; the others keep theirs",
    state: () => withChat({ readingLive: C1, conversations: { [C1]: chat(C1), [SAVED]: chat(SAVED) } }),
    event: { kind: "conversation", item: chat(C1, { unread_count: 1, last_seq: 9, last_read_seq: 8 }) },
    expect: (s) => {
      // the read mark stays the program's, so the timeline still sends the one it owes
      expect(s.conversations[C1]).toMatchObject({ unread_count: 0, last_seq: 9, last_read_seq: 8 });
    } },
  { kind: "conversations", name: "a whole list shows the chat read live read, and no other",
    state: () => withChat({ readingLive: C1 }),
    event: { kind: "conversations", items: [chat(C1, { unread_count: 2 }), chat(SAVED, { kind: "saved" }), chat("c0000000-0000-4000-8000-000000000002", { unread_count: 4 })] },
    expect: (s) => {
      expect(s.conversations[C1].unread_count).toBe(0);
      expect(s.conversations["c0000000-0000-4000-8000-000000000002"].unread_count).toBe(4);
    } },
  { kind: "conversation", name: "a new last message ends its sender's typing in a chat that is not open",
    state: () => withChat({ typing: { [C1]: { [ANA]: { action: "typing", until: NOW + 20000 }, [BO]: { action: "typing", until: NOW + 20000 } } } }),
    event: { kind: "conversation", item: chat(C1, { last_message: msg(C1, 4, { sender_id: ANA }) as never }) },
    expect: (s) => expect(Object.keys(s.typing[C1])).toEqual([BO]) },
  { kind: "conversation_removed", state: () => withChat({ timelines: { [C1]: { messages: [msg(C1, 1)], hasMoreBefore: false, hasMoreAfter: false } }, details: { [C1]: details(C1, []) } }),
    event: { kind: "conversation_removed", id: C1 },
    expect: (s) => { expect(s.conversations[C1]).toBeUndefined(); expect(s.timelines[C1]).toBeUndefined(); expect(s.details[C1]).toBeUndefined(); } },
  { kind: "messages_hidden", state: () => withChat({ timelines: { [C1]: { messages: [msg(C1, 1), msg(C1, 2)], hasMoreBefore: true, hasMoreAfter: false } }, pins: { [C1]: [msg(C1, 2)] } }),
    event: { kind: "messages_hidden", conversation_id: C1, ids: [`m-${C1}-2`] },
    expect: (s) => { expect(s.timelines[C1].messages.map((m) => m.seq)).toEqual([1]); expect(s.pins[C1]).toEqual([]); } },
  { kind: "history_cleared", state: () => withChat({ timelines: { [C1]: { messages: [msg(C1, 1), msg(C1, 2)], hasMoreBefore: true, hasMoreAfter: false } } }),
    event: { kind: "history_cleared", conversation_id: C1, cleared_seq: 2 },
    expect: (s) => { expect(s.timelines[C1].messages).toEqual([]); expect(s.timelines[C1].hasMoreBefore).toBe(false); } },
  { kind: "details", name: "adds a saved entry the list lacks",
    state: () => initialChatState(), event: { kind: "details", conversation: details(SAVED, [], { kind: "saved", last_seq: 7, cleared_seq: 2 }) },
    expect: (s) => { expect(s.details[SAVED]).toBeDefined(); expect(s.conversations[SAVED]).toMatchObject({ kind: "saved", last_read_seq: 7, cleared_seq: 7, unread_count: 0 }); } },
  { kind: "messages", name: "merges by seq, later wins, and clears the senders' typing",
    state: () => withChat({ timelines: { [C1]: { messages: [msg(C1, 1), msg(C1, 3)], hasMoreBefore: true, hasMoreAfter: false } }, typing: { [C1]: { [ANA]: { action: "typing", until: NOW + 1000 } } } }),
    event: { kind: "messages", conversation_id: C1, messages: [msg(C1, 3, { body: "new" }), msg(C1, 2)], reset: false, has_more_before: false, has_more_after: true },
    expect: (s) => {
      expect(s.timelines[C1].messages.map((m) => [m.seq, m.body])).toEqual([[1, "text 1"], [2, "text 2"], [3, "new"]]);
      expect(s.timelines[C1]).toMatchObject({ hasMoreBefore: false, hasMoreAfter: true });
      expect(s.typing[C1]).toEqual({});
    } },
  { kind: "pending", state: () => withChat({ pending: { [C1]: [{ client_msg_id: "p1" } as never] }, uploads: { p1: 10, p2: 5 } }),
    event: { kind: "pending", conversation_id: C1, items: [] },
    expect: (s) => { expect(s.pending[C1]).toEqual([]); expect(s.uploads).toEqual({ p2: 5 }); } },
  { kind: "read", state: () => withChat({ details: { [C1]: details(C1, [member(aUser, 4)]) } }),
    event: { kind: "read", conversation_id: C1, user_id: ANA, seq: 9 },
    expect: (s) => expect(s.details[C1].members[0].last_read_seq).toBe(9) },
  { kind: "typing", name: "other shows as typing until the time to live", state: () => withChat(),
    event: { kind: "typing", conversation_id: C1, user_id: ANA, action: "other" },
    expect: (s) => expect(s.typing[C1][ANA]).toEqual({ action: "typing", until: NOW + TYPING_TTL }) },
  { kind: "presence", name: "offline without a time drops the last-seen time",
    state: () => withChat({ online: { [ANA]: true }, lastSeenAt: { [ANA]: "x" } }),
    event: { kind: "presence", user_id: ANA, online: false, last_seen_at: null, last_seen: "recently" },
    expect: (s) => { expect(s.online).toEqual({}); expect(s.lastSeenAt).toEqual({}); expect(s.lastSeen).toEqual({ [ANA]: "recently" }); } },
  { kind: "online", state: () => withChat({ online: { [BO]: true } }), event: { kind: "online", user_ids: [ANA] },
    expect: (s) => expect(s.online).toEqual({ [ANA]: true }) },
  { kind: "draft_from_elsewhere", state: () => withChat({ draftsFromElsewhere: { [C1]: { draft: null, n: 1 } } }),
    event: { kind: "draft_from_elsewhere", conversation_id: C1, thread_root_id: null, draft: { text: "hi" } as Draft },
    expect: (s) => expect(s.draftsFromElsewhere[C1]).toEqual({ draft: { text: "hi" }, n: 2 }) },
  { kind: "thread", state: () => withChat(), event: { kind: "thread", conversation_id: C1, root: msg(C1, 1), messages: [], reset: true, has_more_before: false, has_more_after: false, following: true, last_read_seq: 0 } },
  { kind: "thread_state", state: () => withChat(), event: { kind: "thread_state", conversation_id: C1, root_id: "r", following: null, last_read_seq: null } },
  { kind: "new_message", state: () => withChat(), event: { kind: "new_message", conversation_id: C1, open: false, direct: false, mentions_me: false, thread_root_id: null, silent: false, sound: "default" } },
  { kind: "upload_progress", state: () => withChat(), event: { kind: "upload_progress", conversation_id: C1, client_msg_id: "p1", sent_bytes: 99 },
    expect: (s) => expect(s.uploads).toEqual({ p1: 99 }) },
  { kind: "download_progress", state: () => withChat(), event: { kind: "download_progress", attachment_id: "a1", received_bytes: 5, total_bytes: null },
    expect: (s) => expect(s.downloads).toEqual({ a1: { received: 5, total: null } }) },
  { kind: "pins", state: () => withChat(), event: { kind: "pins", conversation_id: C1, items: [msg(C1, 4)] },
    expect: (s) => expect(s.pins[C1]).toHaveLength(1) },
  { kind: "scheduled", state: () => withChat(), event: { kind: "scheduled", conversation_id: C1, items: [] },
    expect: (s) => expect(s.scheduled[C1]).toEqual([]) },
  { kind: "scheduled_failed", state: () => withChat(), event: { kind: "scheduled_failed", conversation_id: C1, code: null } },
  { kind: "policy", state: () => withChat(),
    event: { kind: "policy", read_receipts: false, calls: true, video_calls: true, delete_window_seconds: 3600, delete_chats_for_everyone: false, desktop_min_version: null, call_max_participants: 8 },
    expect: (s) => expect([s.readReceipts, s.deleteWindowSeconds, s.deleteChatsForEveryone]).toEqual([false, 3600, false]) },
  { kind: "policy", name: "equal values change nothing", state: () => withChat(),
    event: { kind: "policy", read_receipts: true, calls: false, video_calls: false, delete_window_seconds: 0, delete_chats_for_everyone: true, desktop_min_version: "9.9.9", call_max_participants: 1 } },
  { kind: "device_policy", state: () => withChat(), event: { kind: "device_policy", app_lock_required: true, push_preview_max: "none", save_to_device: false, screenshots_blocked: true } },
  { kind: "limits", state: () => withChat(), event: { kind: "limits", edit_window_seconds: 60 } },
  { kind: "user_updated", state: () => withChat({ conversations: { [C1]: chat(C1, { kind: "dm", other_user: { ...aUser, phone: "+1" } }) } }),
    event: { kind: "user_updated", user: { ...user(ANA, "Ana B", "anab"), photo: undefined } as unknown as User },
    expect: (s) => {
      expect(s.conversations[C1].other_user).toMatchObject({ display_name: "Ana B", username: "anab", photo: null, phone: "+1" });
      expect(s.people[ANA]).toBe(s.conversations[C1].other_user);
    } },
  { kind: "username_changed", state: () => withChat(), event: { kind: "username_changed", username: "a", previous_username: "b", by_admin: false } },
  { kind: "folders", name: "a lower version is ignored", state: () => withChat({ folders: { version: 5, folders: [] } }), event: { kind: "folders", list: { version: 4, folders: [] } } },
  { kind: "folders", name: "an equal version replaces", state: () => withChat({ folders: { version: 5, folders: [] } }), event: { kind: "folders", list: { version: 5, folders: [] } },
    expect: (s, b) => { expect(s.folders).not.toBe(b.folders); expect(s.folders?.version).toBe(5); } },
  { kind: "contacts", state: () => withChat(), event: { kind: "contacts", items: [{ user: aUser, source: "added", added_at: "2024-05-01" }] },
    expect: (s) => expect(s.contacts).toHaveLength(1) },
  { kind: "blocks", state: () => withChat(), event: { kind: "blocks", items: [] }, expect: (s) => expect(s.blocks).toEqual([]) },
  { kind: "stickers", state: () => withChat(), event: { kind: "stickers", mine: { picker: ["p"], packs: [] } },
    expect: (s) => expect(s.stickers?.picker).toEqual(["p"]) },
  { kind: "sticker_import", state: () => withChat(), event: { kind: "sticker_import", done: 2, total: 9 },
    expect: (s) => expect(s.stickerImport).toEqual({ done: 2, total: 9 }) },
  { kind: "spaces", name: "ignored in the standard edition", state: () => withChat(), event: { kind: "spaces", items: [{ id: "s1" } as Space] } },
  { kind: "encryption_held", state: () => withChat(), event: { kind: "encryption_held", conversation_id: C1, code: "e2e.not_ready" } },
  { kind: "encryption_released", state: () => withChat(), event: { kind: "encryption_released", conversation_id: C1 } },
  { kind: "encryption_missed", state: () => withChat(), event: { kind: "encryption_missed", conversation_id: C1, from_seq: 4, to_seq: 6 } },
  { kind: "encryption_lost", state: () => withChat(), event: { kind: "encryption_lost", code: "e2e.device_revoked" } },
  { kind: "computer_added", state: () => withChat(), event: { kind: "computer_added", device_id: "d" } },
  { kind: "call_incoming", state: () => withChat(), event: { kind: "call_incoming", call, ring: true } },
  { kind: "call_updated", state: () => withChat(), event: { kind: "call_updated", call, reason: null, device_id: null } },
  { kind: "call_ended", state: () => withChat(), event: { kind: "call_ended", call } },
  { kind: "call_keys", state: () => withChat(), event: { kind: "call_keys", keys: { call_id: "call-1", epoch: 1, keys: [] } as unknown as CallKeys } },
  { kind: "group_call_started", state: () => withChat(), event: { kind: "group_call_started", call, ring: false, joined_count: 1, started_by: null, device_id: null, by_me: false } },
  { kind: "group_call_updated", state: () => withChat(), event: { kind: "group_call_updated", call, joined_count: 2, reason: "joined", user_id: null, device_id: null, by: null, sources: [], about_me: false, this_device: false } },
  { kind: "group_call_ended", state: () => withChat(), event: { kind: "group_call_ended", call, joined_count: 0 } },
  { kind: "cached", name: "false removes the id and its progress", state: () => withChat({ cached: { a1: true }, downloads: { a1: { received: 1, total: 2 } } }),
    event: { kind: "cached", attachment_ids: ["a1"], cached: false },
    expect: (s) => { expect(s.cached).toEqual({}); expect(s.downloads).toEqual({}); } },
];

describe("applyChatEvent over every kind", () => {
  it("the table covers all 46 kinds of the contract", () => {
    const kinds = Object.keys(CHAT_EVENT_FIELDS);
    expect(kinds).toHaveLength(46);
    expect(new Set(rows.map((r) => r.kind))).toEqual(new Set(kinds));
    expect(new Set(KNOWN_KINDS)).toEqual(new Set(kinds));
  });

  it.each(rows.map((r) => [r.name ? `${r.kind}: ${r.name}` : r.kind, r] as const))("%s", (_n, row) => {
    const before = row.state();
    const snapshot = JSON.stringify(before);
    const after = applyChatEvent(before, row.event, NOW);
    expect(JSON.stringify(before)).toBe(snapshot); // never mutates
    if (!row.expect) {
      expect(after).toBe(before);
      return;
    }
    expect(after).not.toBe(before);
    row.expect(after, before);
    // parts the event does not touch keep their identity
    for (const k of ["conversations", "details", "timelines", "online", "people"] as const) {
      if (JSON.stringify(after[k]) === JSON.stringify(before[k])) expect(after[k], k).toBe(before[k]);
    }
  });
});

describe("folds that leave things as they are", () => {
  it("an unknown kind and removals that remove nothing keep the state", () => {
    const s = withChat({ timelines: { [C1]: { messages: [msg(C1, 5)], hasMoreBefore: true, hasMoreAfter: false } } });
    expect(applyChatEvent(s, { kind: "nope" } as never)).toBe(s);
    expect(applyChatEvent(s, { kind: "messages_hidden", conversation_id: C1, ids: ["zz"] })).toBe(s);
    expect(applyChatEvent(s, { kind: "history_cleared", conversation_id: C1, cleared_seq: 2 })).toBe(s);
    expect(applyChatEvent(s, { kind: "read", conversation_id: C1, user_id: ANA, seq: 3 })).toBe(s);
  });

  it("a read below the member's mark changes nothing", () => {
    const s = withChat({ details: { [C1]: details(C1, [member(aUser, 8)]) } });
    expect(applyChatEvent(s, { kind: "read", conversation_id: C1, user_id: ANA, seq: 7 })).toBe(s);
  });

  it("a reset drops every message it does not hold; an unknown chat gets a timeline", () => {
    const s = withChat({ timelines: { [C1]: { messages: [msg(C1, 1), msg(C1, 2)], hasMoreBefore: false, hasMoreAfter: false } } });
    const r = applyChatEvent(s, { kind: "messages", conversation_id: C1, messages: [msg(C1, 9)], reset: true, has_more_before: true, has_more_after: false });
    expect(r.timelines[C1].messages.map((m) => m.seq)).toEqual([9]);
    const u = applyChatEvent(s, { kind: "messages", conversation_id: "other", messages: [msg("other", 1)], reset: false, has_more_before: false, has_more_after: false });
    expect(u.timelines.other.messages).toHaveLength(1);
  });

  it("a window or sends sent again as they were keep the state; a changed message alone takes its new record", () => {
    const held = [msg(C1, 1), msg(C1, 2, { reactions: [] as never })];
    const s = withChat({ timelines: { [C1]: { messages: held, hasMoreBefore: true, hasMoreAfter: false } }, pending: { [C1]: [] } });
    const again = (messages: typeof held, reset: boolean, before = true) =>
      applyChatEvent(s, { kind: "messages", conversation_id: C1, messages: structuredClone(messages), reset, has_more_before: before, has_more_after: false });
    expect(again(held, true)).toBe(s);
    expect(again([held[1]], false)).toBe(s);
    expect(applyChatEvent(s, { kind: "pending", conversation_id: C1, items: [] })).toBe(s);
    expect(again(held, true, false).timelines[C1].messages).toBe(held);
    const edited = again([held[0], { ...held[1], body: "edited" }], true).timelines[C1].messages;
    expect(edited[0]).toBe(held[0]);
    expect(edited[1].body).toBe("edited");
    const paged = applyChatEvent(s, { kind: "messages", conversation_id: C1, messages: [msg(C1, 3)], reset: false, has_more_before: true, has_more_after: false });
    expect(paged.timelines[C1].messages.slice(0, 2)).toEqual(held);
    expect(paged.timelines[C1].messages[1]).toBe(held[1]);
  });

  it("conversation_removed for the saved chat empties it instead", () => {
    const saved = chat(SAVED, { kind: "saved", last_seq: 12, unread_count: 2, last_message: msg(SAVED, 12), last_message_at: "2026-01-01T00:00:00Z", settings: { ...chat(SAVED).settings, marked_unread: true } });
    const s = { ...initialChatState(), conversations: { [SAVED]: saved } };
    const r = applyChatEvent(s, { kind: "conversation_removed", id: SAVED });
    expect(r.conversations[SAVED]).toMatchObject({ last_message: null, last_message_at: null, unread_count: 0, last_read_seq: 12, cleared_seq: 12 });
    expect(r.conversations[SAVED].settings.marked_unread).toBe(false);
  });

  it("a list without the saved chat drops one that still shows messages", () => {
    const s = { ...initialChatState(), conversations: { [SAVED]: chat(SAVED, { kind: "saved", last_seq: 5, cleared_seq: 1 }) } };
    const r = applyChatEvent(s, { kind: "conversations", items: [chat(C1)] });
    expect(Object.keys(r.conversations)).toEqual([C1]);
  });

  it("cancel removes a typist; draft in a thread is ignored", () => {
    const s = withChat({ typing: { [C1]: { [ANA]: { action: "typing", until: NOW } } } });
    expect(applyChatEvent(s, { kind: "typing", conversation_id: C1, user_id: ANA, action: "cancel" }).typing[C1]).toEqual({});
    expect(applyChatEvent(s, { kind: "draft_from_elsewhere", conversation_id: C1, thread_root_id: "r", draft: null })).toBe(s);
  });

  it("user_updated copies into member records and leaves unmatched maps alone", () => {
    const s = withChat({ details: { [C1]: details(C1, [member(aUser, 1), member(user(ME, "Me", "me"), 1)]) } });
    const r = applyChatEvent(s, { kind: "user_updated", user: user(ANA, "Ana C", "anac") });
    expect(r.conversations).toBe(s.conversations);
    expect(r.details[C1].members[0].user.display_name).toBe("Ana C");
    expect(r.details[C1].members[1]).toBe(s.details[C1].members[1]);
    const lone = applyChatEvent(s, { kind: "user_updated", user: user(BO, "Bo", "bo") });
    expect(lone.details).toBe(s.details);
    expect(lone.people[BO].display_name).toBe("Bo");
  });

  it("a member who leaves a chat keeps their name: details and the list teach people by id", () => {
    const s = withChat({ details: {} });
    const seen = applyChatEvent(s, { kind: "details", conversation: details(C1, [member(aUser, 1), member(user(ME, "Me", "me"), 1)]) });
    expect(seen.people[ANA].display_name).toBe("Ana");
    const left = applyChatEvent(seen, { kind: "details", conversation: details(C1, [member(user(ME, "Me", "me"), 1)]) });
    expect(left.people[ANA].display_name).toBe("Ana");
    // The same details again change no one's record.
    expect(applyChatEvent(left, { kind: "details", conversation: details(C1, [member(user(ME, "Me", "me"), 1)]) }).people).toBe(left.people);
    const listed = applyChatEvent(s, { kind: "conversations", items: [chat(C1, { kind: "dm", other_user: user(BO, "Bo", "bo") })] });
    expect(listed.people[BO].display_name).toBe("Bo");
  });
});
