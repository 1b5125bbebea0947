// A message read in the open chat comes back from the core as a new summary (the read
// mark moved, the count already shown read) and the own read in the chat's details. What
// draws the list, the badge, the pane's names and the timeline keeps what it had then.
import { Profiler, act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { chatStore } from "../../../src/features/chat/store/chat_store";
import { sameListing, useListedChats, useMemberNames } from "../../../src/features/chat/store/steady_entry";
import { mentionsReadTo, rowShape, type Row } from "../../../src/features/chat";
import type { ConversationSummary, Message } from "../../../src/ipc/types";
import { Composer } from "../../../src/features/composer";
import { Sidebar } from "../../../src/features/chat_list";
import { HeadStatus } from "../../../src/features/conversation/screen/head_status";
import type { Me } from "../../../src/ipc/types";
import { ANA, ME, chat, details, member, msg, user } from "../fixtures";
import { render } from "../render";

afterEach(() => act(() => chatStore.getState().reset()));

describe("the chat list's chats", () => {
  const list = { c1: chat("c1", { last_read_seq: 9, unread_count: 0 }), c2: chat("c2") };
  const withC1 = (over: Partial<ConversationSummary>) => ({ ...list, c1: { ...structuredClone(list.c1), ...over } });
  it.each<[string, Record<string, ConversationSummary>, boolean]>([
    ["the read mark's echo, a copy of every nested record", withC1({ last_read_seq: 10 }), true],
    ["an unread count", withC1({ unread_count: 1 }), false],
    ["a last message", withC1({ last_message: msg("c1", 11) as never, last_seq: 11 }), false],
    ["a mute", withC1({ settings: { ...list.c1.settings, muted_until: "2030-01-01T00:00:00Z" } }), false],
    ["a chat more", { ...list, c3: chat("c3") }, false],
    ["a chat gone", { c1: list.c1 }, false],
    ["another chat in its place", { c1: list.c1, c3: chat("c3") }, false],
  ])("%s: listed alike %s", (_, next, same) => {
    expect(sameListing(list, next)).toBe(same);
  });

  it("stay one map while only read marks move, and take the next that shows something new", () => {
    const seen: Record<string, ConversationSummary>[] = [];
    function List() { seen.push(useListedChats()); return null; }
    chatStore.getState().apply({ kind: "conversations", items: [chat("c1", { last_read_seq: 9 }), chat("c2")] });
    render(<List />);
    const first = seen.at(-1)!;
    act(() => chatStore.getState().apply({ kind: "conversation", item: chat("c1", { last_read_seq: 10 }) }));
    expect(seen.at(-1)).toBe(first);
    expect(chatStore.getState().conversations.c1.last_read_seq).toBe(10);
    act(() => chatStore.getState().apply({ kind: "conversation", item: chat("c1", { last_read_seq: 10, title: "Renamed" }) }));
    expect(seen.at(-1)!.c1.title).toBe("Renamed");
    expect(seen.at(-1)!.c1.last_read_seq).toBe(10);
  });
});

describe("the pane's member names", () => {
  it("keep the details they had while only read marks move, and follow a rename or a new member", () => {
    const seen: unknown[] = [];
    function Names() { seen.push(useMemberNames("c1")); return null; }
    const members = (mine: number, ana = "Ana") => [member(user(ME, "Me", "me"), mine), member(user(ANA, ana, "ana"), 3)];
    chatStore.getState().apply({ kind: "details", conversation: details("c1", members(5)) });
    render(<Names />);
    const first = seen.at(-1);
    act(() => chatStore.getState().apply({ kind: "read", conversation_id: "c1", user_id: ME, seq: 6 }));
    act(() => chatStore.getState().apply({ kind: "read", conversation_id: "c1", user_id: ANA, seq: 6 }));
    expect(seen.at(-1)).toBe(first);
    act(() => chatStore.getState().apply({ kind: "details", conversation: details("c1", members(6, "Ana B")) }));
    expect(seen.at(-1)).not.toBe(first);
    const renamed = seen.at(-1);
    act(() => chatStore.getState().apply({ kind: "details", conversation: details("c1", [...members(6, "Ana B"), member(user("u3", "Bo", "bo"), 0)]) }));
    expect(seen.at(-1)).not.toBe(renamed);
  });
});

describe("what draws the open group's names", () => {
  it("draws nothing for the own read mark's echo, and draws again for a member's new name or username", () => {
    const me = { id: ME, username: "me", display_name: "Me", role: "member", locale: "en" } as unknown as Me;
    const members = (mine: number, ana = "Ana", anaUser = "ana") => [member(user(ME, "Me", "me"), mine), member(user(ANA, ana, anaUser), 3)];
    const group = chat("c1", { kind: "group", title: "Crew", last_seq: 5, last_read_seq: 5, unread_count: 0, last_message: { ...msg("c1", 5), sender_id: ANA } as never });
    chatStore.getState().apply({ kind: "conversations", items: [group] });
    chatStore.getState().apply({ kind: "details", conversation: details("c1", members(5)) });
    const draws: Record<string, number> = { composer: 0, head: 0, list: 0 };
    const count = (id: string) => { draws[id] += 1; };
    render(<>
      <Profiler id="composer" onRender={count}><Composer chatId="c1" entry={group} me={ME} /></Profiler>
      <Profiler id="head" onRender={count}><HeadStatus entry={group} me={ME} /></Profiler>
      <Profiler id="list" onRender={count}><Sidebar me={me} filter="all" onFilter={() => undefined} onNewChat={() => undefined}
        onNewGroup={() => undefined} onSettings={() => undefined} onOpen={() => undefined} /></Profiler>
    </>);
    const before = { ...draws };
    // the core's answer to a read mark: the summary with the mark moved and the own read in the details
    act(() => chatStore.getState().applyAll([
      { kind: "conversation", item: { ...structuredClone(group), last_read_seq: 6 } },
      { kind: "read", conversation_id: "c1", user_id: ME, seq: 6 },
    ]));
    expect(draws).toEqual(before);
    act(() => chatStore.getState().apply({ kind: "details", conversation: details("c1", members(6, "Ana B")) }));
    expect(draws.composer).toBeGreaterThan(before.composer);
    expect(draws.head).toBeGreaterThan(before.head);
    expect(draws.list).toBeGreaterThan(before.list);
    const renamed = { ...draws };
    act(() => chatStore.getState().apply({ kind: "details", conversation: details("c1", members(6, "Ana B", "ana.b")) }));
    expect(draws.composer).toBeGreaterThan(renamed.composer);
  });
});

describe("the read place the timeline follows", () => {
  it.each<[number[], number, number]>([
    [[], 40, 0],
    [[5, 12], 4, 0],
    [[5, 12], 5, 5],
    [[5, 12], 11, 5],
    [[5, 12], 30, 12],
    [[12, 5], 30, 12],
  ])("mentions at %j, read to %i: %i", (seqs, read, floor) => {
    expect(mentionsReadTo(seqs, read)).toBe(floor);
  });
});

describe("a row's shape", () => {
  const text = (over: Partial<Message> = {}): Message => ({
    ...msg("c1", 7), kind: "text", body: "Message 7", deleted_at: null, edited_at: null, reply_to_id: null, reply_to: null,
    forwarded_from: null, thread: null, thread_root_id: null, link_preview: null, attachment: null, attachments: [], reactions: [],
    sticker: null, pinned_at: null, ...over,
  } as Message);
  const row = (m: Message, over: Partial<Extract<Row, { kind: "message" }>> = {}): Row => ({
    kind: "message", key: m.id, message: m, first: false, last: true, spacer: false, showName: false, read: false, leaving: false, ...over,
  });
  it("is one for one-line texts in the same place of a run, and another by place, author or length", () => {
    const a = rowShape(row(text()), ME);
    expect(a).not.toBeNull();
    expect(rowShape(row(text({ body: "Message 8", seq: 8, id: "m8" })), ME)).toBe(a);
    expect(rowShape(row(text(), { last: false }), ME)).not.toBe(a);
    expect(rowShape(row(text(), { showName: true }), ME)).not.toBe(a);
    expect(rowShape(row(text({ sender_id: ME })), ME)).not.toBe(a);
    expect(rowShape(row(text({ body: "A message of some forty characters here" })), ME)).not.toBe(a);
    expect(rowShape({ kind: "day", key: "d", at: "2026-01-01" }, ME)).toBe("day");
  });
  it("is one for a short send on its way by its state, and none for a send with a file or a reply", () => {
    const pending = (over: object = {}): Row => ({ kind: "pending", key: "p", spacer: false, pending: {
      client_msg_id: "p", conversation_id: "c1", body: "On my way", reply_to_id: null, reply_quote: null, silent: false, no_preview: false,
      send_at: null, thread_root_id: null, also_in_chat: false, state: { kind: "sending" }, attachment: null, attachments: [], sticker: null, ...over,
    } as never });
    const a = rowShape(pending(), ME);
    expect(a).not.toBeNull();
    expect(rowShape(pending({ body: "Be there soon" }), ME)).toBe(a);
    expect(rowShape(pending({ state: { kind: "failed", code: "x" } }), ME)).not.toBe(a);
    expect(rowShape(pending({ attachments: [{}] }), ME)).toBeNull();
    expect(rowShape(pending({ reply_to_id: "m1" }), ME)).toBeNull();
  });
  it.each<[string, Partial<Message>]>([
    ["a file", { attachments: [{}] as never }],
    ["a reply", { reply_to_id: "m1" }],
    ["reactions", { reactions: [{ emoji: "👍", count: 1, user_ids: [ANA] }] as never }],
    ["an edit", { edited_at: "2026-01-01T00:00:00Z" }],
    ["two lines", { body: "one\ntwo" }],
    ["a long text", { body: "x".repeat(65) }],
    ["a sticker", { kind: "sticker" as never }],
    ["a deleted message", { deleted_at: "2026-01-01T00:00:00Z" }],
  ])("is none for %s", (_, over) => {
    expect(rowShape(row(text(over)), ME)).toBeNull();
  });
});
