// A chat row's service note on a computer that knows nothing of the chat's members yet
// (newly linked, the chat never opened): the people it names are looked up.
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { chatStore } from "../../../src/features/chat/store/chat_store";
import { Sidebar } from "../../../src/features/chat_list";
import { clearDraftCaches } from "../../../src/features/composer/store/draft_memory";
import { resetPeopleLookup } from "../../../src/features/people/store/people_lookup";
import type { Me } from "../../../src/ipc/types";
import { ME, chat, user } from "../fixtures";
import { msg } from "../message/fixture";
import { render } from "../render";

const DANA = "00000000-0000-4000-8000-0000000000d1";
const me = { id: ME, username: "noor", display_name: "Noor Saleh", role: "member", locale: "en" } as unknown as Me;

afterEach(() => {
  act(() => chatStore.getState().reset());
  resetPeopleLookup();
  clearDraftCaches();
  delete window.__VY__;
});

describe("a chat row's service note", () => {
  it("names a member this computer has not met by the name looked up, not as a former member", async () => {
    const asked: string[] = [];
    window.__VY__ = {
      invoke: async (command: string, args: Record<string, unknown>) => {
        if (command === "users_get") { asked.push(String(args.userId)); return user(DANA, "Dana Late", "dana"); }
        return null;
      },
      listen: async () => 1, unlisten: async () => null,
    } as never;
    const note = msg({ kind: "system", sender_id: ME, body: JSON.stringify({ event: "members_added", by: ME, user_ids: [DANA] }) });
    const group = chat("g1", { kind: "group", title: "Crew", last_message: note as never, last_message_at: "2026-01-01T10:00:00Z" });
    act(() => chatStore.getState().apply({ kind: "conversations", items: [group] }));
    const host = render(<Sidebar me={me} filter="all" onFilter={() => undefined} onNewChat={() => undefined} onNewGroup={() => undefined}
      onSettings={() => undefined} onOpen={() => undefined} />);
    await act(async () => { await new Promise((r) => setTimeout(r, 0)); });
    const row = [...host.querySelectorAll(".row")].find((r) => r.textContent?.includes("Crew"));
    expect(asked).toEqual([DANA]);
    expect(row?.querySelector(".row-sub")?.textContent).toContain("Dana Late");
    expect(row?.querySelector(".row-sub")?.textContent).not.toContain("Former member");
  });
});

describe("an encrypted chat's row after a start", () => {
  it("shows the draft kept on this computer before the chat is opened, and a plain chat's from the service", async () => {
    window.__VY__ = {
      invoke: async (command: string) => (command === "chat_kept_drafts"
        ? [{ conversation_id: "c-secret", text: "kept before the quit", reply_to_id: null }] : null),
      listen: async () => 1, unlisten: async () => null,
    } as never;
    const secret = chat("c-secret", { kind: "group", title: "Secret plans", encrypted: true, last_message_at: "2026-01-01T10:00:00Z" });
    const plain = chat("c-plain", { kind: "group", title: "Crew", last_message_at: "2026-01-01T09:00:00Z",
      draft: { text: "kept by the service", reply_to_id: null, reply_quote: null, updated_at: "2026-01-01T09:00:00Z" } as never });
    act(() => chatStore.getState().apply({ kind: "conversations", items: [secret, plain] }));
    const host = render(<Sidebar me={me} filter="all" onFilter={() => undefined} onNewChat={() => undefined} onNewGroup={() => undefined}
      onSettings={() => undefined} onOpen={() => undefined} />);
    await act(async () => { await new Promise((r) => setTimeout(r, 0)); });
    const line = (name: string) => [...host.querySelectorAll(".row")].find((r) => r.textContent?.includes(name))?.querySelector(".row-sub")?.textContent;
    expect(line("Secret plans")).toContain("Draft: \u2068kept before the quit\u2069");
    expect(line("Crew")).toContain("kept by the service");
  });
});
