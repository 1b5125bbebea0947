import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ChatEventRouter } from "../../src/ipc/events";
import { subscribeFeatures } from "../../src/app/feature_events";
import { translate } from "../../src/i18n/i18n";
import { chatStore } from "../../src/features/chat/store/chat_store";
import { encryptionStore } from "../../src/features/encryption/store/encryption_store";
import { fileLimitsStore } from "../../src/features/composer/store/file_limits_store";
import { updaterStore } from "../../src/features/updater/store";
import { toastStore } from "../../src/features/toast/store/toast_store";
import { setOwnUserId } from "../../src/features/people";
import { removedNotices, type RemovedNotice } from "../../src/features/membership/store/removed";
import { ANA, ME, chat, msg } from "./fixtures";

const C = "00000000-0000-4000-8000-0000000000c1";
const lastToast = () => toastStore.getState().toasts.at(-1)?.text;

// Each row: an event one feature takes, and what that feature's state shows for it.
const cases: [string, Record<string, unknown>, () => unknown, unknown][] = [
  ["the chat state takes every event", { kind: "typing", conversation_id: C, user_id: ANA, action: "typing" },
    () => Object.keys(chatStore.getState().typing[C] ?? {}), [ANA]],
  ["the updater takes the policy's lowest version",
    { kind: "policy", read_receipts: true, calls: true, video_calls: true, delete_window_seconds: 0, delete_chats_for_everyone: false,
      desktop_min_version: "99.0.0", call_max_participants: 8 },
    () => updaterStore.getState().required, "99.0.0"],
  ["the composer takes the edit window", { kind: "limits", edit_window_seconds: 60 }, () => fileLimitsStore.getState().editWindowSeconds, 60],
  ["encryption holds a chat", { kind: "encryption_held", conversation_id: C, code: "e2e.not_ready" },
    () => encryptionStore.getState().held[C], "e2e.not_ready"],
  ["encryption keeps what a join gave up", { kind: "encryption_missed", conversation_id: C, from_seq: 4, to_seq: 6 },
    () => encryptionStore.getState().missed[C], [{ from_seq: 4, to_seq: 6 }]],
  ["encryption shows a new computer", { kind: "computer_added", device_id: C }, lastToast, translate("en", "e2e.computerAdded")],
  ["a failed scheduled message names its chat", { kind: "scheduled_failed", conversation_id: C, code: null },
    lastToast, translate("en", "schedule.failedIn", { name: "Chat c1" })],
];

beforeEach(() => {
  chatStore.getState().reset();
  encryptionStore.getState().reset();
  toastStore.setState({ toasts: [] });
  setOwnUserId(ME);
  chatStore.setState({ conversations: { [C]: chat(C) } });
});
afterEach(() => setOwnUserId(undefined));

describe("feature event subscriptions", () => {
  it.each(cases)("%s", (_, event, read, want) => {
    const router = new ChatEventRouter();
    const off = subscribeFeatures(router);
    expect(router.deliver(event)).toBe(true);
    expect(read()).toEqual(want);
    off();
  });

  it("keeps each run a join gave up once, though the core tells it again, and forgets them at a sign-out", () => {
    const router = new ChatEventRouter();
    const off = subscribeFeatures(router);
    for (const [from_seq, to_seq] of [[4, 6], [9, 9], [4, 6]]) router.deliver({ kind: "encryption_missed", conversation_id: C, from_seq, to_seq });
    expect(encryptionStore.getState().missed[C]).toEqual([{ from_seq: 4, to_seq: 6 }, { from_seq: 9, to_seq: 9 }]);
    encryptionStore.getState().reset();
    expect(encryptionStore.getState().missed).toEqual({});
    off();
  });

  it("keeps a held chat held until the core says what waited there was read", () => {
    const router = new ChatEventRouter();
    const off = subscribeFeatures(router);
    const messages = (sender: string, kind: string, body: string | null = "hi") => ({
      kind: "messages", conversation_id: C, messages: [msg(C, 11, { sender_id: sender, kind: kind as never, body })],
      reset: false, has_more_before: false, has_more_after: false,
    });
    encryptionStore.getState().setHeld(C, "e2e.key_changed");
    // Nothing that merely arrives is the word that the waiting items were read: the
    // own text, what came in unreadable, the person's missed call or membership note
    // (they carry the person as sender), another member's readable text.
    for (const m of [messages(ME, "text"), messages(ANA, "encrypted", null), messages(ANA, "system", '{"event":"call"}'),
      messages(ANA, "system", '{"event":"members_added","by":"x","user_ids":[]}'), messages(ANA, "text")]) {
      router.deliver(m);
      expect(encryptionStore.getState().held[C]).toBe("e2e.key_changed");
    }
    expect(router.deliver({ kind: "encryption_released", conversation_id: "00000000-0000-4000-8000-0000000000c2" })).toBe(true);
    expect(encryptionStore.getState().held[C]).toBe("e2e.key_changed");
    router.deliver({ kind: "encryption_released", conversation_id: C });
    expect(encryptionStore.getState().held[C]).toBeUndefined();
    off();
  });

  it("keeps who took the user out of a group in the list as the chat goes, and nothing for a leave or a deletion", () => {
    const router = new ChatEventRouter();
    const off = subscribeFeatures(router);
    const line = (event: Record<string, unknown>) => msg(C, 12, { sender_id: ANA, kind: "system", body: JSON.stringify(event) });
    chatStore.setState({ people: { [ANA]: { id: ANA, display_name: "Ana Kovač" } as never } });
    const cases: [string, ReturnType<typeof msg> | null, RemovedNotice[]][] = [
      ["removed by Ana", line({ event: "member_removed", by: ANA, user_id: ME }), [{ id: C, title: "Chat c1", by: "Ana Kovač" }]],
      ["the user left", line({ event: "member_left", by: ME, user_id: ME }), []],
      ["someone else removed", line({ event: "member_removed", by: ANA, user_id: "00000000-0000-4000-8000-0000000000b2" }), []],
      ["deleted, no line", null, []],
    ];
    for (const [name, last, want] of cases) {
      removedNotices.setState({ notices: [] });
      chatStore.setState({ conversations: { [C]: chat(C) } });
      // the line and the removal come in one batch: the chat is gone once it is applied
      router.deliverAll([{ kind: "conversation", item: chat(C, { last_message: last }) }, { kind: "conversation_removed", id: C }]);
      expect(chatStore.getState().conversations[C], name).toBeUndefined();
      expect(removedNotices.getState().notices, name).toEqual(want);
    }
    // Added back: the line is no news any more.
    router.deliver({ kind: "conversation", item: chat(C) });
    expect(removedNotices.getState().notices).toEqual([]);
    off();
  });

  it("reloads the service's limits at each limits event, keeping the latest answer", async () => {
    // The first load answers after the second: its older limits must not win.
    const answers: ((v: unknown) => void)[] = [];
    window.__VY__ = {
      invoke: (command: string) => command === "files_limits" ? new Promise((done) => answers.push(done)) : Promise.resolve(null),
      listen: async () => 1, unlisten: async () => null,
    } as never;
    const router = new ChatEventRouter();
    const off = subscribeFeatures(router);
    try {
      router.deliver({ kind: "limits", edit_window_seconds: null });
      router.deliver({ kind: "limits", edit_window_seconds: null });
      expect(answers).toHaveLength(2);
      answers[1]({ max_voice_ms: 3000, voice_types: ["audio/ogg"] });
      answers[0]({ max_voice_ms: 900000, voice_types: [] });
      await new Promise((r) => setTimeout(r, 0));
      expect(fileLimitsStore.getState().limits).toEqual({ max_voice_ms: 3000, voice_types: ["audio/ogg"] });
    } finally {
      off();
      delete window.__VY__;
      fileLimitsStore.setState({ limits: null });
    }
  });

  it("stops delivering to every feature once unsubscribed", () => {
    const router = new ChatEventRouter();
    subscribeFeatures(router)();
    router.deliver({ kind: "encryption_held", conversation_id: C, code: "e2e.not_ready" });
    router.deliver({ kind: "computer_added", device_id: C });
    router.deliver({ kind: "typing", conversation_id: C, user_id: ANA, action: "typing" });
    expect(encryptionStore.getState().held).toEqual({});
    expect(toastStore.getState().toasts).toEqual([]);
    expect(chatStore.getState().typing[C]).toBeUndefined();
  });
});
