// One composer serves every chat the pane opens: what a user wrote, replied to or edited
// in one chat stays with that chat.
import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { chatStore } from "../../../src/features/chat/store/chat_store";
import { Composer } from "../../../src/features/composer";
import { composerStore } from "../../../src/features/composer/store/composer_store";
import type { ConversationSummary } from "../../../src/ipc/types";
import { ME, chat, msg } from "../fixtures";
import { render } from "../render";

let saved: { conversationId: string; draft: { text: string } }[] = [];
beforeEach(() => {
  saved = [];
  window.__VY__ = {
    invoke: async (command: string, args: unknown) => {
      if (command === "chat_save_draft") saved.push(args as never);
      return null;
    },
    listen: async () => 1, unlisten: async () => null,
  } as never;
});
afterEach(() => {
  act(() => { chatStore.getState().reset(); composerStore.getState().reset(); });
  delete window.__VY__;
});

const c1 = chat("c1", { title: "Design" }), c2 = chat("c2", { title: "Release" });
let show: (c: ConversationSummary) => void = () => undefined;
function Pane({ first }: { first: ConversationSummary }) {
  const [entry, setEntry] = useState(first);
  show = setEntry;
  return <Composer chatId={entry.id} entry={entry} me={ME} />;
}

function type(box: HTMLTextAreaElement, text: string) {
  const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  act(() => { set.call(box, text); box.dispatchEvent(new Event("input", { bubbles: true })); });
}

describe("the composer across chats", () => {
  it("keeps each chat's draft, reply and edit to that chat, in one text field", () => {
    act(() => chatStore.getState().apply({ kind: "conversations", items: [c1, c2] }));
    const host = render(<Pane first={c1} />);
    const box = () => host.querySelector("textarea")!;
    const field = box();
    type(field, "half a thought");
    act(() => composerStore.getState().reply(msg("c1", 4, { body: "the question" }) as never, null));
    expect(host.textContent).toContain("the question");

    act(() => show(c2));
    expect(box()).toBe(field);
    expect(box().value).toBe("");
    expect(box().getAttribute("aria-label")).toContain("Release");
    expect(host.textContent).not.toContain("the question");
    // leaving the chat saves its draft there, not in the chat opened next
    expect(saved.map((s) => [s.conversationId, s.draft.text])).toEqual([["c1", "half a thought"]]);

    type(box(), "for the other chat");
    act(() => composerStore.getState().edit(msg("c2", 7, { sender_id: ME, body: "sent earlier", kind: "text" }) as never));
    expect(box().value).toBe("sent earlier");
    type(box(), "sent earlier, fixed");

    act(() => show(c1));
    expect(box().value).toBe("half a thought");
    expect(host.textContent).toContain("the question");
    expect(host.textContent).not.toContain("sent earlier");

    // back where the edit was left: the edited text as it was left, the draft put aside
    act(() => show(c2));
    expect(box().value).toBe("sent earlier, fixed");
    act(() => composerStore.getState().cancel("c2"));
    expect(box().value).toBe("for the other chat");
  });
});
