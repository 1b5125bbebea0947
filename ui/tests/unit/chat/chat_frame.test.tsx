import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { chatStore } from "../../../src/features/chat/store/chat_store";
import { sameChatFrame, useChatFrame } from "../../../src/features/chat/store/steady_entry";
import { Composer } from "../../../src/features/composer";
import type { ConversationSummary } from "../../../src/ipc/types";
import { ANA, ME, chat, msg } from "../fixtures";
import { render } from "../render";

afterEach(() => act(() => chatStore.getState().reset()));

// A new message as the core announces it: a whole new summary, nested records too.
const arrived = (c: ConversationSummary, seq: number): ConversationSummary => ({
  ...structuredClone(c), last_seq: seq, last_rev: c.last_rev + 1, unread_count: c.unread_count + 1,
  last_message: msg(c.id, seq) as never, last_message_at: `2026-01-01T00:0${seq % 10}:00Z`,
});

describe("the open chat's frame", () => {
  const base = chat("c1", { kind: "dm", other_user: { id: ANA, username: "ana", display_name: "Ana" } as never });
  it.each<[string, (c: ConversationSummary) => ConversationSummary, boolean]>([
    ["a message arriving, its nested records copied", (c) => arrived(c, 11), true],
    ["the read mark moving", (c) => ({ ...c, last_read_seq: 11, unread_count: 0 }), true],
    ["a rename", (c) => ({ ...c, title: "Renamed" }), false],
    ["the other person's new name", (c) => ({ ...c, other_user: { ...c.other_user!, display_name: "Ana B" } }), false],
    ["a mute", (c) => ({ ...c, settings: { ...c.settings, muted_until: "2030-01-01T00:00:00Z" } }), false],
    ["a restriction", (c) => ({ ...c, moderation: { can_send: false } as never }), false],
    ["a draft from elsewhere", (c) => ({ ...c, draft: { text: "hi" } as never }), false],
    ["encryption turned on", (c) => ({ ...c, encrypted: true }), false],
    ["a field the summary did not have", (c) => ({ ...c, extra: 1 }) as never, false],
  ])("%s: same frame %s", (_, change, same) => {
    expect(sameChatFrame(base, change(base))).toBe(same);
  });

  it("keeps one summary while messages arrive and takes the new one when what it shows changes", () => {
    const seen: ConversationSummary[] = [];
    function Frame() { const e = useChatFrame("c1"); if (e) seen.push(e); return null; }
    const first = chat("c1");
    chatStore.getState().apply({ kind: "conversations", items: [first, chat("c2")] });
    render(<Frame />);
    act(() => chatStore.getState().apply({ kind: "conversation", item: arrived(first, 11) }));
    act(() => chatStore.getState().apply({ kind: "conversation", item: arrived(chatStore.getState().conversations.c1, 12) }));
    act(() => chatStore.getState().apply({ kind: "conversation", item: arrived(chatStore.getState().conversations.c2, 12) }));
    expect(seen.every((e) => e === first)).toBe(true);
    act(() => chatStore.getState().apply({ kind: "conversation", item: { ...chatStore.getState().conversations.c1, title: "Renamed" } }));
    expect(seen.at(-1)?.title).toBe("Renamed");
    act(() => chatStore.getState().apply({ kind: "conversation_removed", id: "c1" }));
    expect(seen.at(-1)?.title).toBe("Renamed");
  });

  it("the composer, handed the frame, names the chat as it is renamed", () => {
    function Pane() { const e = useChatFrame("c1"); return e ? <Composer chatId="c1" entry={e} me={ME} /> : null; }
    chatStore.getState().apply({ kind: "conversations", items: [chat("c1", { title: "Design" })] });
    const host = render(<Pane />);
    const label = () => host.querySelector("textarea")?.getAttribute("aria-label");
    expect(label()).toContain("Design");
    act(() => chatStore.getState().apply({ kind: "conversation", item: arrived(chatStore.getState().conversations.c1, 11) }));
    act(() => chatStore.getState().apply({ kind: "conversation", item: { ...chatStore.getState().conversations.c1, title: "Release" } }));
    expect(label()).toContain("Release");
  });
});
