// The info panel and the files the window takes, where they said the wrong thing or
// lost what the user gave them; and a read mark that failed.
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { chatStore } from "../../../src/features/chat/store/chat_store";
import { e2eRequiredStore } from "../../../src/features/chat/store/view_store";
import { fileTargets } from "../../../src/features/chat_list";
import { pickChatStore } from "../../../src/features/chat_list/store/pick_chat_store";
import { composerStore } from "../../../src/features/composer/store/composer_store";
import { InfoSlot } from "../../../src/features/info_panel";
import { toastStore } from "../../../src/features/toast/store/toast_store";
import { stageIntoChat } from "../../../src/app/shell/actions";
import type { ConversationSummary, Moderation, StagedFile } from "../../../src/ipc/types";
import { ANA, BO, ME, chat, details, member, user } from "../fixtures";
import { render } from "../render";

type Call = { command: string; args: Record<string, unknown> };
function bridge(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}): Call[] {
  const calls: Call[] = [];
  window.__VY__ = {
    invoke: async (command: string, args: Record<string, unknown>) => {
      calls.push({ command, args });
      return answers[command] ? answers[command](args) : null;
    },
    listen: async () => 1, unlisten: async () => null,
  } as never;
  return calls;
}
const flush = () => act(async () => { await new Promise((r) => setTimeout(r, 0)); });
const staged = (token: string): StagedFile => ({ token, name: `${token}.txt`, size: 3, content_type: "text/plain", preview: false }) as StagedFile;
const moderation = (over: Partial<Moderation>): Moderation => ({
  restricted_until: null, slow_mode_seconds: 0, permissions: { add_members: "everyone", edit_info: "everyone", pin: "everyone", send: "everyone" },
  is_owner: false, can_moderate: false, can_send: true, next_send_at: null, ...over,
}) as Moderation;

afterEach(() => {
  act(() => {
    chatStore.getState().reset(); composerStore.getState().reset(); pickChatStore.getState().close();
    toastStore.setState({ toasts: [] }); e2eRequiredStore.setState({ required: false, loaded: false });
  });
  delete window.__VY__;
});

describe("the info panel", () => {
  const dm = chat("c-dm", { kind: "dm", title: null, other_user: { ...user(ANA, "Ana Kovač", "ana.k"), photo: { id: "p-ana", updated_at: "x" } } as never });
  const panel = (entry: ConversationSummary, onClose?: () => void) => render(<InfoSlot open entry={entry} onClose={onClose} />);

  it.each([
    ["a plain direct chat where direct chats stay plain", dm, false, false],
    ["a direct chat where they are encrypted from the first message", dm, true, true],
    ["an encrypted group", { ...chat("c-g"), encrypted: true }, false, true],
    ["a plain group", chat("c-g2"), true, false],
  ] as const)("promises encryption only where it holds: %s", (_, entry, required, shown) => {
    bridge();
    act(() => e2eRequiredStore.setState({ required, loaded: true }));
    const host = panel(entry);
    expect(!!host.querySelector("[data-testid=info-e2e]")).toBe(shown);
    expect(host.textContent?.includes("Messages here are end-to-end encrypted")).toBe(shown && !entry.encrypted);
  });

  it("has a Close button, the chat's photo in its head and its notes in the note style", () => {
    bridge();
    let closed = 0;
    const host = panel(dm, () => { closed++; });
    const close = host.querySelector<HTMLButtonElement>(".info-top button[aria-label=Close]")!;
    act(() => close.click());
    expect(closed).toBe(1);
    expect(host.querySelector(".info-head .av img")?.getAttribute("src")).toContain("p-ana");
    const group = chat("c-notes", { moderation: moderation({ can_moderate: true }) });
    const g = panel(group);
    const notes = [...g.querySelectorAll(".info-note")].map((n) => n.textContent);
    expect(notes).toContain("Even while this chat is muted: when someone @mentions you or replies to you.");
    expect(notes).toContain("Members wait the chosen time between messages. Admins aren't held back.");
  });

  it("shows member photos, and initials for a member without one", () => {
    bridge();
    const group = chat("c-mem");
    const withPhoto = { ...user(ANA, "Ana Kovač", "ana.k"), photo: { id: "p-ana", updated_at: "x" } };
    act(() => chatStore.getState().apply({ kind: "details", conversation: details(group.id, [member(user(ME, "Me", "me"), 0), member(withPhoto as never, 0), member(user(BO, "Bo Lind", "bo"), 0)]) } as never));
    const host = panel(group);
    const rows = Object.fromEntries([...host.querySelectorAll<HTMLElement>("[data-testid=member-row]")].map((r) => [r.dataset.user, r.querySelector(".av")!]));
    expect(rows["ana.k"].querySelector("img")?.getAttribute("src")).toContain("p-ana");
    expect(rows.bo.querySelector("img")).toBeNull();
    expect(rows.bo.textContent).toBe("BL");
  });

  it("drops a member's Not set up yet tag once that member is in the chat's encryption group, while the panel stays open", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let inGroup = [ME];
    bridge({ e2e_chat_people: () => inGroup });
    const group = { ...chat("c-enc-g", { kind: "group" }), encrypted: true };
    act(() => chatStore.getState().apply({ kind: "details", conversation: details(group.id, [member(user(ME, "Me", "me"), 0), member(user(BO, "Bo Lind", "bo"), 0)]) } as never));
    const host = panel(group);
    const tag = () => host.querySelector("[data-testid=member-row][data-user=bo] [data-testid=e2e-not-set-up]");
    await flush();
    expect(tag()).not.toBeNull();
    // Bo sets up and joins the group; nothing is announced to the panel
    inGroup = [ME, BO];
    await act(async () => { await vi.advanceTimersByTimeAsync(5000); });
    expect(tag()).toBeNull();
    vi.useRealTimers();
  });

  it("tells when Unblock fails", async () => {
    bridge({ people_unblock: () => Promise.reject({ code: "network.offline", request_id: null }) });
    act(() => chatStore.getState().apply({ kind: "blocks", items: [{ user: dm.other_user, blocked_at: "2026-01-01T00:00:00Z" }] } as never));
    const host = panel(dm);
    const unblock = [...host.querySelectorAll("button")].find((b) => b.textContent === "Unblock Ana Kovač")!;
    act(() => unblock.click());
    await flush();
    expect(toastStore.getState().toasts.at(-1)?.tone).toBe("error");
  });
});

describe("files given to no chat or to a chat that takes none", () => {
  it("a second drop while Send the files to… is open adds to its list", () => {
    pickChatStore.getState().ask([staged("a")]);
    pickChatStore.getState().ask([staged("b"), staged("c")]);
    expect(pickChatStore.getState().files?.map((f) => f.token)).toEqual(["a", "b", "c"]);
  });

  it("Send the files to… offers no blocked person and no message request", () => {
    const chats = [
      chat("c-ok", { title: "Team" }),
      chat("c-blocked", { kind: "dm", title: null, other_user: user(BO, "Bo Lind", "bo") }),
      chat("c-req", { kind: "dm", title: null, other_user: user(ANA, "Ana", "ana"), request: { by_user_id: ANA } as never }),
      chat("c-mine", { kind: "dm", title: null, other_user: user("u-cy", "Cy", "cy"), request: { by_user_id: ME } as never }),
      chat("c-admins", { title: "Announcements", moderation: moderation({ can_send: false, permissions: { add_members: "everyone", edit_info: "everyone", pin: "everyone", send: "admins" } }) }),
    ];
    const all = Object.fromEntries(chats.map((c) => [c.id, c]));
    const ids = fileTargets(all, "", { unnamed: "Chat", saved: "Saved" }, { me: ME, blocked: new Set([BO]) }).map((c) => c.id);
    expect(ids).toEqual(["c-ok"]);
  });

  it.each([
    ["only admins", moderation({ can_send: false, permissions: { add_members: "everyone", edit_info: "everyone", pin: "everyone", send: "admins" } }), "Only admins can send messages here."],
    ["restricted until lifted", moderation({ can_send: false, restricted_until: "9999-12-31T23:59:59Z" }), "You can't send messages here until an admin lifts it."],
    ["restricted for a while", moderation({ can_send: false, restricted_until: new Date(Date.now() + 3600_000).toISOString() }), "You can't send messages here until"],
  ])("files dropped on a chat where %s give its reason and are let go", async (_, m, text) => {
    const calls = bridge();
    const c = chat("c-blk", { moderation: m });
    act(() => chatStore.getState().apply({ kind: "conversations", items: [c] }));
    act(() => stageIntoChat([staged("x"), staged("y")], c.id));
    await flush();
    expect(toastStore.getState().toasts.at(-1)?.text).toContain(text);
    expect(composerStore.getState().staged[c.id] ?? []).toEqual([]);
    expect(calls.filter((x) => x.command === "files_unstage").map((x) => x.args.token)).toEqual(["x", "y"]);
  });
});

describe("a failed read mark", () => {
  it("shows the chat unread again, with the count the core keeps", () => {
    const c = chat("c-read", { unread_count: 2, last_seq: 12, last_read_seq: 10 });
    act(() => chatStore.getState().apply({ kind: "conversations", items: [c] }));
    act(() => { void chatStore.getState().open(c.id).catch(() => undefined); });
    act(() => chatStore.getState().readLive(c.id, true));
    act(() => chatStore.getState().apply({ kind: "conversation", item: { ...c, unread_count: 3, last_seq: 13 } }));
    expect(chatStore.getState().conversations[c.id].unread_count).toBe(0);
    act(() => chatStore.getState().readFailed(c.id));
    expect(chatStore.getState().conversations[c.id].unread_count).toBe(3);
    expect(chatStore.getState().readingLive).toBeNull();
  });
});
