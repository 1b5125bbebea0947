import { afterEach, describe, expect, it, vi } from "vitest";
import { chatStore, chatTitle, isChatEvent, matchesChatQuery, orderedChats, readByAll, unsentPending, uploadedBytes, uuidV7Millis } from "../../src/features/chat/store/chat_store";
import { toastStore } from "../../src/features/toast/store/toast_store";
import { initialChatState } from "../../src/features/chat/store/chat_reducer";
import { ANA, BO, ME, chat, details, member, user, v7 } from "./fixtures";
import type { Message } from "../../src/ipc/types";

function bridge() {
  const calls: { command: string; args: unknown }[] = [];
  window.__VY__ = { invoke: async (command, args) => { calls.push({ command, args }); return null; }, listen: async () => 1, unlisten: async () => null };
  return calls;
}
afterEach(() => { delete window.__VY__; chatStore.getState().reset(); vi.useRealTimers(); });

describe("chatStore operations", () => {
  it("open sets the divider after the last read message of an unread chat and invokes once", async () => {
    const calls = bridge();
    chatStore.getState().apply({ kind: "conversations", items: [chat("c1", { unread_count: 3, last_read_seq: 7 })] });
    await chatStore.getState().open("c1");
    await chatStore.getState().open("c1");
    expect(chatStore.getState()).toMatchObject({ openId: "c1", dividerAfter: 7 });
    expect(calls.filter((c) => c.command === "chat_open")).toEqual([{ command: "chat_open", args: { conversationId: "c1" } }]);
  });

  it("removing the open chat clears it; the saved chat stays", async () => {
    bridge();
    chatStore.getState().apply({ kind: "conversations", items: [chat("c1"), chat("s1", { kind: "saved" })] });
    await chatStore.getState().open("c1");
    chatStore.getState().apply({ kind: "conversation_removed", id: "c1" });
    expect(chatStore.getState().openId).toBeNull();
    await chatStore.getState().open("s1");
    chatStore.getState().apply({ kind: "conversation_removed", id: "s1" });
    expect(chatStore.getState().openId).toBe("s1");
  });

  it("only the open chat is read live, and opening, closing or leaving it ends that", async () => {
    bridge();
    const s = () => chatStore.getState();
    s().apply({ kind: "conversations", items: [chat("c1"), chat("c2")] });
    s().readLive("c1", true);
    expect(s().readingLive).toBeNull();
    await s().open("c1");
    s().readLive("c1", true);
    expect(s().readingLive).toBe("c1");
    s().apply({ kind: "conversation", item: chat("c1", { unread_count: 1 }) });
    expect(s().conversations.c1.unread_count).toBe(0);
    // a timeline of another chat going away leaves this one read live
    s().readLive("c2", false);
    expect(s().readingLive).toBe("c1");
    s().readLive("c1", false);
    s().apply({ kind: "conversation", item: chat("c1", { unread_count: 2 }) });
    expect(s().conversations.c1.unread_count).toBe(2);
    for (const end of [() => s().open("c2"), () => s().close()]) {
      await s().open("c1");
      s().readLive("c1", true);
      await end();
      expect(s().readingLive).toBeNull();
    }
  });

  it("an event that changes nothing keeps the state object", () => {
    const before = chatStore.getState();
    chatStore.getState().apply({ kind: "limits", edit_window_seconds: 5 });
    expect(chatStore.getState()).toBe(before);
  });

  it("validates payloads from the bridge by kind and keys", () => {
    expect(isChatEvent({ kind: "connection", status: "online" })).toBe(true);
    expect(isChatEvent({ kind: "connection" })).toBe(false);
    expect(isChatEvent({ kind: "toString" })).toBe(false);
    expect(isChatEvent(null)).toBe(false);
    expect(isChatEvent("connection")).toBe(false);
  });
});

describe("ordering", () => {
  it("pinned first, then saved, then newest activity, then id", () => {
    const pinned = chat("p1", { settings: { ...chat("x").settings, pinned_position: 1 } });
    const saved = chat("s1", { kind: "saved" });
    const fresh = chat("f1", { last_message_at: "2026-05-01T10:00:00Z" });
    const old = chat(v7(1_600_000_000_000, "0002"));
    const older = chat(v7(1_500_000_000_000, "0003"));
    const notV7 = chat("00000000-0000-4000-8000-000000000009");
    const list = orderedChats(Object.fromEntries([notV7, older, old, fresh, saved, pinned].map((c) => [c.id, c])));
    expect(list.map((c) => c.id)).toEqual([pinned.id, saved.id, fresh.id, old.id, older.id, notV7.id]);
  });
  it("a saved chat pinned lower than another comes first", () => {
    const p = (id: string, pos: number, kind: "saved" | "group" = "group") => chat(id, { kind, settings: { ...chat("x").settings, pinned_position: pos } });
    expect(orderedChats({ a: p("a", 2), s: p("s", 1, "saved") }).map((c) => c.id)).toEqual(["s", "a"]);
    expect(orderedChats({ a: p("a", 1), s: chat("s", { kind: "saved" }) }).map((c) => c.id)).toEqual(["a", "s"]);
  });
  it("uuidV7Millis reads only version-7 ids", () => {
    expect(uuidV7Millis(v7(1234))).toBe(1234);
    expect(uuidV7Millis("00000000-0000-4000-8000-000000000009")).toBe(0);
    expect(uuidV7Millis("short")).toBe(0);
  });
});

describe("derived views", () => {
  it("titles and queries", () => {
    const dm = chat("d", { kind: "dm", title: null, other_user: user(ANA, "Ana Kovač", "ana.k") });
    expect(chatTitle(dm, "Chat")).toBe("Ana Kovač");
    expect(chatTitle(chat("s", { kind: "saved" }), "Chat", "Saved")).toBe("Saved");
    expect(chatTitle(chat("n", { title: null }), "Chat")).toBe("Chat");
    expect(matchesChatQuery(dm, "  @ANA ", "Chat", "Saved")).toBe(true);
    expect(matchesChatQuery(dm, "kova", "Chat", "Saved")).toBe(true);
    expect(matchesChatQuery(dm, "bob", "Chat", "Saved")).toBe(false);
    expect(matchesChatQuery(dm, "", "Chat", "Saved")).toBe(true);
  });
  it("read by all needs another member and every other member past the seq", () => {
    expect(readByAll(undefined, ME, 1)).toBe(false);
    expect(readByAll(details("c", [member(user(ME, "me", "me"), 0)]), ME, 1)).toBe(false);
    const d = details("c", [member(user(ME, "me", "me"), 0), member(user(ANA, "a", "a"), 5), member(user(BO, "b", "b"), 4)]);
    expect(readByAll(d, ME, 4)).toBe(true);
    expect(readByAll(d, ME, 5)).toBe(false);
  });
  it("pending messages already in the timeline are not shown twice; upload bytes take the larger count", () => {
    const p = (id: string, sent: number[]) => ({ client_msg_id: id, attachments: sent.map((s) => ({ sent_bytes: s })), attachment: null }) as never;
    const tl = { messages: [{ id: "m", seq: 1, conversation_id: "c", sender_id: ME, client_msg_id: "p1" } as Message], hasMoreBefore: false, hasMoreAfter: false };
    expect(unsentPending([p("p1", []), p("p2", [])], tl).map((x: { client_msg_id: string }) => x.client_msg_id)).toEqual(["p2"]);
    const s = { ...initialChatState(), uploads: { p3: 50 } };
    expect(uploadedBytes(s, p("p3", [10, 20]))).toBe(50);
    expect(uploadedBytes(s, p("p4", [10, 20]))).toBe(30);
    expect(uploadedBytes(s, p("p5", []))).toBe(0);
  });
});

describe("toasts", () => {
  it("a second toast replaces the first, and the first's timer leaves it alone", () => {
    vi.useFakeTimers();
    toastStore.getState().show("ok", "one");
    vi.advanceTimersByTime(1000);
    toastStore.getState().show("error", "two");
    vi.advanceTimersByTime(1000);
    expect(toastStore.getState().toasts.map((t) => t.text)).toEqual(["two"]);
    vi.advanceTimersByTime(5000);
    expect(toastStore.getState().toasts).toEqual([]);
  });
});
