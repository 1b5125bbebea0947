// The chat events that reach the page together: one store change for the batch, every
// event folded in its order, and the list's count of the chat read live never shown
// between the message and its read mark.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ChatEventRouter, startChatEvents } from "../../src/ipc/events";
import type { ShellApi } from "../../src/ipc/bridge";
import { subscribeFeatures } from "../../src/app/feature_events";
import { chatStore } from "../../src/features/chat/store/chat_store";
import { setOwnUserId } from "../../src/features/people";
import { ANA, ME, chat, msg } from "./fixtures";

const C = "00000000-0000-4000-8000-0000000000c1";
const D = "00000000-0000-4000-8000-0000000000d1";

const messages = (chatId: string, seqs: number[], reset = false) => ({
  kind: "messages", conversation_id: chatId, messages: seqs.map((n) => msg(chatId, n)), reset,
  has_more_before: false, has_more_after: false,
});
const conversation = (id: string, unread: number) => ({
  kind: "conversation", item: chat(id, { last_seq: 11, unread_count: unread, last_message: msg(id, 11) }),
});

// A shell that hands a listener asking for many the events of a name that came in a row
// in one call, as the program's shell does; `many: false` stands for one that does not.
function fakeShell(many: boolean) {
  const listeners = new Map<string, (e: { event: string; id: number; payload?: unknown; payloads?: unknown[] }) => void>();
  const api: ShellApi = {
    invoke: async () => null,
    listen: async (event, fn, options) => {
      listeners.set(event, options?.many && many ? fn : (e) => (e.payloads ?? []).forEach((p) => fn({ event, id: 1, payload: p })));
      return 1;
    },
    unlisten: async () => null,
  };
  window.__VY__ = api;
  return (payloads: unknown[]) => listeners.get("vy://chat")?.({ event: "vy://chat", id: 1, payloads });
}

let off: () => void = () => undefined;
// Each change of the chat state, as a screen subscribed to it sees them.
let commits: { unread: number | undefined; seqs: number[] }[] = [];

beforeEach(() => {
  chatStore.getState().reset();
  setOwnUserId(ME);
  chatStore.setState({ conversations: { [C]: chat(C), [D]: chat(D) } });
  const router = new ChatEventRouter();
  const unsubscribe = subscribeFeatures(router);
  const stop = chatStore.subscribe((s) => {
    commits.push({ unread: s.conversations[C]?.unread_count, seqs: (s.timelines[C]?.messages ?? []).map((m) => m.seq) });
  });
  off = () => { unsubscribe(); stop(); };
  commits = [];
  routerNow = router;
});
afterEach(() => { off(); delete window.__VY__; setOwnUserId(undefined); chatStore.getState().reset(); });
let routerNow: ChatEventRouter;

describe("chat events delivered together", () => {
  // Each row: a batch whose result depends on the order its events are folded in.
  const cases: [string, unknown[], (s: ReturnType<typeof chatStore.getState>) => unknown, unknown][] = [
    ["a page of history then the newest page that replaces it", [messages(C, [11]), messages(C, [5], true)],
      (s) => s.timelines[C].messages.map((m) => m.seq), [5]],
    ["a message then the next one", [messages(C, [11]), messages(C, [12])],
      (s) => s.timelines[C].messages.map((m) => m.seq), [11, 12]],
    ["an entry that changes then goes", [conversation(D, 2), { kind: "conversation_removed", id: D }],
      (s) => D in s.conversations, false],
    ["typing that a message from its sender then ends", [
      { kind: "typing", conversation_id: C, user_id: ANA, action: "typing" }, messages(C, [11])],
    (s) => Object.keys(s.typing[C] ?? {}), []],
  ];
  it.each(cases)("%s: one change of the chat state, in order", async (_, batch, read, want) => {
    const emit = fakeShell(true);
    const stop = await startChatEvents(routerNow);
    emit(batch);
    expect(commits).toHaveLength(1);
    expect(read(chatStore.getState())).toEqual(want);
    stop();
  });

  it("a shell that hands over one event a call still folds each in order", async () => {
    const emit = fakeShell(false);
    const stop = await startChatEvents(routerNow);
    emit([messages(C, [11]), messages(C, [12]), messages(C, [13])]);
    expect(commits.map((c) => c.seqs)).toEqual([[11], [11, 12], [11, 12, 13]]);
    stop();
  });

  it("drops what fails the check and folds the rest of the batch", async () => {
    const emit = fakeShell(true);
    const stop = await startChatEvents(routerNow);
    emit([messages(C, [11]), { kind: "messages", conversation_id: C }, "nonsense", messages(C, [12])]);
    expect(commits).toEqual([{ unread: 0, seqs: [11, 12] }]);
    expect(routerNow.dropped).toBe(2);
    stop();
  });

  it("the chat read live shows no unread count between the message and its read mark", async () => {
    const emit = fakeShell(true);
    const stop = await startChatEvents(routerNow);
    chatStore.setState({ openId: C, readingLive: C });
    commits = [];
    // the message and its entry, as they leave the core together, then the read mark's echo
    emit([messages(C, [11]), conversation(C, 1)]);
    emit([{ ...conversation(C, 0), item: { ...conversation(C, 0).item, last_read_seq: 11 } }]);
    expect(commits.map((c) => c.seqs)).toEqual([[11], [11]]);
    expect(commits.map((c) => c.unread)).toEqual([0, 0]);
    stop();
  });
});

describe("the router's batch", () => {
  it("reaches the batch subscribers first, then each event's own, in order", () => {
    const router = new ChatEventRouter();
    const seen: string[] = [];
    router.on("typing", (e) => seen.push(`typing:${e.action}`));
    router.onEvery((e) => seen.push(`every:${e.kind}`));
    router.onBatch((events) => seen.push(`batch:${events.map((e) => e.kind).join(",")}`));
    const typing = { kind: "typing", conversation_id: C, user_id: ANA, action: "typing" };
    expect(router.deliverAll([typing, { kind: "read", conversation_id: C, user_id: ANA, seq: 4 }, { kind: "x" }])).toBe(2);
    expect(seen).toEqual(["batch:typing,read", "every:typing", "typing:typing", "every:read"]);
    expect(router.deliverAll([{ kind: "x" }])).toBe(0);
    expect(seen).toHaveLength(4);
    expect(router.dropped).toBe(2);
  });
});
