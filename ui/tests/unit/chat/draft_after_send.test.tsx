// A sent message's text never comes back as the chat's draft: the draft saved while the
// user paused stays in the chat state's copy of the summary after the service dropped
// it, and every later change of the summary brings a new copy of it.
import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { chatStore } from "../../../src/features/chat/store/chat_store";
import { Composer } from "../../../src/features/composer";
import { composerStore } from "../../../src/features/composer/store/composer_store";
import { clearDraftCaches } from "../../../src/features/composer/store/draft_memory";
import type { ConversationSummary, Draft } from "../../../src/ipc/types";
import { ME, chat } from "../fixtures";
import { render } from "../render";

type Triple = { text: string; reply_to_id: string | null; reply_quote: string | null };

// The core as it answers the composer: a save becomes the summary's draft (an empty one
// clears it), a send leaves the summary's draft as it was.
let saves: Triple[] = [];
let drafts: Record<string, Draft | null> = {};
let clock = 0;
const c1 = chat("c1", { title: "Design" }), c2 = chat("c2", { title: "Release" });
function summaryOf(id: string, over: Partial<ConversationSummary> = {}): ConversationSummary {
  return { ...(id === "c1" ? c1 : c2), draft: drafts[id] ? { ...drafts[id]! } : null, ...over };
}
function changed(id: string, over: Partial<ConversationSummary> = {}) {
  act(() => chatStore.getState().apply({ kind: "conversation", item: summaryOf(id, over) } as never));
}

beforeEach(() => {
  vi.useFakeTimers();
  saves = [];
  drafts = {};
  window.__VY__ = {
    invoke: async (command: string, args: { conversationId: string; draft: Triple }) => {
      if (command === "chat_save_draft") {
        saves.push(args.draft);
        const empty = !args.draft.text.trim() && !args.draft.reply_to_id;
        drafts[args.conversationId] = empty ? null
          : { thread_root_id: null, ...args.draft, updated_at: `2030-01-01T00:00:${String(++clock).padStart(2, "0")}Z` };
        queueMicrotask(() => changed(args.conversationId));
      }
      return null;
    },
    listen: async () => 1, unlisten: async () => null,
  } as never;
});
afterEach(() => {
  act(() => { chatStore.getState().reset(); composerStore.getState().reset(); clearDraftCaches(); });
  vi.useRealTimers();
  delete window.__VY__;
});

let show: (c: ConversationSummary) => void = () => undefined;
function Pane() {
  const [entry, setEntry] = useState(c1);
  show = setEntry;
  const live = chatStore((s) => s.conversations[entry.id]);
  return <Composer chatId={entry.id} entry={live ?? entry} me={ME} />;
}

const settle = () => act(async () => { await vi.advanceTimersByTimeAsync(0); });

function typeInto(box: HTMLTextAreaElement, text: string) {
  const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  act(() => { set.call(box, text); box.setSelectionRange(text.length, text.length); box.dispatchEvent(new Event("input", { bubbles: true })); });
}
function key(el: HTMLElement, k: string) {
  act(() => { el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true })); });
}

describe("the draft after a send", () => {
  it("type, pause, Tab, click back, End, type more, Enter, another chat and back: the box stays empty", async () => {
    act(() => chatStore.getState().apply({ kind: "conversations", items: [c1, c2] } as never));
    const host = render(<Pane />);
    const box = () => host.querySelector("textarea")!;
    typeInto(box(), "Stale test");
    // the pause saves what the box holds
    await act(async () => { await vi.advanceTimersByTimeAsync(2000); });
    expect(saves.map((d) => d.text)).toEqual(["Stale test"]);
    expect(chatStore.getState().conversations.c1.draft?.text).toBe("Stale test");

    key(box(), "Tab");
    act(() => { box().blur(); });
    act(() => { box().focus(); box().click(); });
    key(box(), "End");
    typeInto(box(), "Stale test sent now");
    key(box(), "Enter");
    await settle();
    expect(box().value).toBe("");

    // the chat left at once; the message's arrival then changes the chat's summary, its
    // stale draft copied along
    act(() => show(c2));
    changed("c1", { last_seq: 11, last_read_seq: 11 });
    await settle();
    act(() => show(c1));
    await settle();
    expect(box().value).toBe("");
    await act(async () => { await vi.advanceTimersByTimeAsync(2500); });
    expect(box().value).toBe("");
    // the service is told the draft is gone, so a new start does not bring it back either
    expect(saves.at(-1)).toEqual({ text: "", reply_to_id: null, reply_quote: null });
    expect(chatStore.getState().conversations.c1.draft).toBeNull();
  });

  it("a draft saved again after the send is taken back when the chat opens", async () => {
    act(() => chatStore.getState().apply({ kind: "conversations", items: [c1, c2] } as never));
    const host = render(<Pane />);
    const box = () => host.querySelector("textarea")!;
    typeInto(box(), "first");
    await act(async () => { await vi.advanceTimersByTimeAsync(2000); });
    key(box(), "Enter");
    await settle();
    // another session of the account writes a new draft of the chat
    drafts.c1 = { thread_root_id: null, text: "from the phone", reply_to_id: null, reply_quote: null, updated_at: "2031-01-01T00:00:00Z" };
    act(() => show(c2));
    changed("c1");
    act(() => show(c1));
    await settle();
    expect(box().value).toBe("from the phone");
  });
});
