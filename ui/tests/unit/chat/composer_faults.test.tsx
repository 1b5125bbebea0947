// The composer where it used to lose what the user wrote or said the wrong thing: the
// draft kept on the service, a failed send, the mention list's notes and pasted files.
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { chatStore } from "../../../src/features/chat/store/chat_store";
import { Composer } from "../../../src/features/composer";
import { composerStore } from "../../../src/features/composer/store/composer_store";
import { clearDraftCaches } from "../../../src/features/composer/store/draft_memory";
import { fileLimitsStore } from "../../../src/features/composer/store/file_limits_store";
import { toastStore } from "../../../src/features/toast/store/toast_store";
import { CLOSING_EVENT } from "../../../src/ui/frame";
import type { ConversationSummary, Draft } from "../../../src/ipc/types";
import { ANA, ME, chat, msg, user } from "../fixtures";
import { render } from "../render";

type Call = { command: string; args: Record<string, unknown> };
type Answer = unknown | ((args: Record<string, unknown>) => unknown);
function bridge(answers: Record<string, Answer> = {}): Call[] {
  const calls: Call[] = [];
  window.__VY__ = {
    invoke: async (command: string, args: Record<string, unknown>) => {
      calls.push({ command, args });
      const a = answers[command];
      return typeof a === "function" ? (a as (x: Record<string, unknown>) => unknown)(args) : a ?? null;
    },
    listen: async () => 1, unlisten: async () => null,
  } as never;
  return calls;
}
const flush = () => act(async () => { await new Promise((r) => setTimeout(r, 0)); });
const drafts = (calls: Call[]) => calls.filter((c) => c.command === "chat_save_draft").map((c) => c.args.draft);
function type(box: HTMLTextAreaElement, text: string) {
  const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  act(() => { set.call(box, text); box.setSelectionRange(text.length, text.length); box.dispatchEvent(new Event("input", { bubbles: true })); });
}
const draft = (over: Partial<Draft>): Draft => ({ thread_root_id: null, text: "", reply_to_id: null, reply_quote: null, updated_at: "2026-01-01T00:00:00Z", ...over }) as Draft;
function open(c: ConversationSummary, props: { e2eRequired?: boolean } = {}) {
  act(() => chatStore.getState().apply({ kind: "conversations", items: [c] }));
  return render(<Composer chatId={c.id} entry={chatStore.getState().conversations[c.id]} me={ME} e2eRequired={props.e2eRequired} />);
}

afterEach(() => {
  act(() => { chatStore.getState().reset(); composerStore.getState().reset(); toastStore.setState({ toasts: [] }); fileLimitsStore.setState({ limits: null }); });
  clearDraftCaches();
  delete window.__VY__;
  vi.useRealTimers();
});

describe("the draft kept on the service", () => {
  it("keeps a reply target whose message is not loaded yet, and sets it once the message comes", async () => {
    vi.useFakeTimers();
    const calls = bridge();
    const c = chat("c-held", { draft: draft({ text: "about that", reply_to_id: "m-c-held-40", reply_quote: "the plan" }) });
    const host = open(c);
    expect(host.querySelector("textarea")!.value).toBe("about that");
    // the save after the draft was taken: the box still counts the held reply as its own,
    // so it equals what the service has and nothing is sent
    act(() => { vi.advanceTimersByTime(2500); });
    expect(drafts(calls)).toEqual([]);
    act(() => chatStore.getState().apply({
      kind: "messages", conversation_id: c.id, messages: [msg(c.id, 40, { body: "the plan for Monday" })], reset: true, has_more_before: false, has_more_after: false,
    } as never));
    expect(composerStore.getState().replyTo[c.id]?.id).toBe("m-c-held-40");
    expect(host.textContent).toContain("the plan");
  });

  it("a change while the reply is held back saves the draft with its reply target", () => {
    const calls = bridge();
    const c = chat("c-held2", { draft: draft({ text: "about that", reply_to_id: "m-x-9", reply_quote: null }) });
    const host = open(c);
    type(host.querySelector("textarea")!, "about that, and more");
    act(() => { window.dispatchEvent(new Event(CLOSING_EVENT)); });
    expect(drafts(calls)).toEqual([{ text: "about that, and more", reply_to_id: "m-x-9", reply_quote: null }]);
  });

  it("shows a held reply target, which the user can cancel; the draft then goes without it", () => {
    const calls = bridge();
    const c = chat("c-held3", { draft: draft({ text: "about that", reply_to_id: "m-x-9", reply_quote: "the plan" }) });
    const host = open(c);
    const bar = () => host.querySelector(".cmp-bar");
    expect(bar()?.textContent).toContain("Reply to an earlier message");
    expect(bar()?.textContent).toContain("the plan");
    act(() => { (bar()!.querySelector("button[aria-label='Cancel reply']") as HTMLButtonElement).click(); });
    expect(bar()).toBeNull();
    act(() => { window.dispatchEvent(new Event(CLOSING_EVENT)); });
    expect(drafts(calls)).toEqual([{ text: "about that", reply_to_id: null, reply_quote: null }]);
  });

  it("a message sent while the reply is held goes as its answer, and the emptied box is no bare reply draft", async () => {
    const calls = bridge();
    const c = chat("c-held4", { draft: draft({ text: "about that", reply_to_id: "m-x-9", reply_quote: "the plan" }) });
    const host = open(c);
    act(() => { host.querySelector("textarea")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })); });
    await flush();
    const sent = calls.find((x) => x.command === "chat_send")!;
    expect(sent.args.options).toMatchObject({ reply_to_id: "m-x-9", reply_quote: "the plan" });
    expect(host.querySelector(".cmp-bar")).toBeNull();
    act(() => { window.dispatchEvent(new Event(CLOSING_EVENT)); });
    expect(drafts(calls).filter((d) => (d as { reply_to_id: unknown }).reply_to_id)).toEqual([]);
  });

  it.each(["pagehide", CLOSING_EVENT, "visibilitychange"])("text typed a moment before %s is saved at once", (event) => {
    const calls = bridge();
    const host = open(chat(`c-${event}`));
    type(host.querySelector("textarea")!, "typed just now");
    const hidden = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    act(() => { (event === "visibilitychange" ? document : window).dispatchEvent(new Event(event)); });
    hidden.mockRestore();
    expect(drafts(calls)).toEqual([{ text: "typed just now", reply_to_id: null, reply_quote: null }]);
  });

  it("an encrypted chat's plain draft reported while its composer is shown is dropped from the service", () => {
    const calls = bridge();
    const dm = chat("c-enc", { kind: "dm", other_user: user(ANA, "Ana", "ana"), encrypted: true });
    open(dm);
    expect(drafts(calls)).toEqual([]);
    act(() => chatStore.getState().apply({ kind: "conversation", item: { ...dm, draft: draft({ text: "from the phone" }) } }));
    expect(drafts(calls)).toEqual([{ text: "", reply_to_id: null, reply_quote: null }]);
    // the same report again asks nothing more
    act(() => chatStore.getState().apply({ kind: "conversation", item: { ...dm, draft: draft({ text: "from the phone" }), unread_count: 1 } }));
    expect(drafts(calls)).toHaveLength(1);
  });
});

describe("an encrypted chat's draft, kept on this computer", () => {
  const kept = (calls: Call[]) => calls.filter((c) => c.command === "chat_keep_draft").map((c) => [c.args.conversationId, c.args.draft]);
  const secret = () => chat("c-secret", { kind: "dm", other_user: user(ANA, "Ana", "ana"), encrypted: true });

  it("goes to the program's keeping, never to the service, and an emptied box forgets it", () => {
    const calls = bridge();
    const host = open(secret());
    type(host.querySelector("textarea")!, "between us");
    act(() => { window.dispatchEvent(new Event(CLOSING_EVENT)); });
    // the same draft again asks nothing more
    act(() => { window.dispatchEvent(new Event(CLOSING_EVENT)); });
    type(host.querySelector("textarea")!, "  ");
    act(() => { window.dispatchEvent(new Event(CLOSING_EVENT)); });
    expect(kept(calls)).toEqual([
      ["c-secret", { text: "between us", reply_to_id: null, reply_quote: null }],
      ["c-secret", { text: "", reply_to_id: null, reply_quote: null }],
    ]);
    expect(drafts(calls)).toEqual([]);
  });

  it("is forgotten at once when a send empties the box, so that a kill right after it cannot bring it back", async () => {
    const calls = bridge({ chat_send: () => new Promise(() => undefined) });
    const host = open(secret());
    await flush();
    vi.useFakeTimers();
    type(host.querySelector("textarea")!, "between us");
    act(() => { vi.advanceTimersByTime(2500); });
    expect(kept(calls)).toEqual([["c-secret", { text: "between us", reply_to_id: null, reply_quote: null }]]);
    type(host.querySelector("textarea")!, "sent now");
    act(() => { host.querySelector("textarea")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })); });
    await act(async () => { await Promise.resolve(); });
    expect(host.querySelector("textarea")!.value).toBe("");
    // no wait for the save timer
    expect(kept(calls).at(-1)).toEqual(["c-secret", { text: "", reply_to_id: null, reply_quote: null }]);
    expect(drafts(calls)).toEqual([]);
  });

  it.each([
    ["an empty box takes the kept draft", "", "kept before the quit"],
    ["a box the user typed into keeps its text", "typed already", "typed already"],
  ])("%s", async (_n, typed, want) => {
    let answer: (v: unknown) => void = () => undefined;
    const calls = bridge({ chat_kept_drafts: () => new Promise((r) => { answer = r; }) });
    const host = open(secret());
    if (typed) type(host.querySelector("textarea")!, typed);
    await act(async () => { answer([{ conversation_id: "c-secret", text: "kept before the quit", reply_to_id: null }, { conversation_id: 7 }]); });
    await flush();
    expect(host.querySelector("textarea")!.value).toBe(want);
    // what was taken back is not kept again, nor sent to the service
    act(() => { window.dispatchEvent(new Event(CLOSING_EVENT)); });
    expect(kept(calls)).toEqual(typed ? [["c-secret", { text: typed, reply_to_id: null, reply_quote: null }]] : []);
    expect(drafts(calls)).toEqual([]);
  });
});

describe("a failed send", () => {
  it("gives its text back before what was typed while it was on its way", async () => {
    let fail: (e: unknown) => void = () => undefined;
    bridge({ chat_send: () => new Promise((_, reject) => { fail = reject; }) });
    const host = open(chat("c-send"));
    const box = () => host.querySelector("textarea")!;
    type(box(), "first message");
    act(() => { box().dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })); });
    await flush();
    expect(box().value).toBe("");
    type(box(), "second thought");
    await act(async () => { fail({ code: "network.offline", request_id: null }); });
    await flush();
    expect(box().value).toBe("first message\nsecond thought");
    expect(toastStore.getState().toasts.at(-1)?.tone).toBe("error");
  });
});

describe("the mention list", () => {
  it("says it is searching while people are looked up, and that no one was found", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let answer: (u: unknown) => void = () => undefined;
    bridge({ users_search: () => new Promise((r) => { answer = r; }) });
    const dm = chat("c-men", { kind: "dm", other_user: user(ANA, "Ana Kovač", "ana.k") });
    const host = open(dm);
    type(host.querySelector("textarea")!, "hi @zz");
    const note = () => host.querySelector("[data-testid=mention-note]")?.textContent ?? null;
    expect(note()).toBe("Searching…");
    await act(async () => { vi.advanceTimersByTime(150); });
    await act(async () => { answer([]); });
    await flush();
    expect(note()).toBe("No one found");
    // someone offered: the list, no note
    type(host.querySelector("textarea")!, "hi @an");
    await act(async () => { vi.advanceTimersByTime(150); });
    await act(async () => { answer([]); });
    await flush();
    expect(note()).toBeNull();
    expect(host.querySelector(".cmp-offers[role=listbox]")?.textContent).toContain("Ana Kovač");
  });
});

describe("pasted files", () => {
  it("a file over the largest size is refused before it is read into the page", async () => {
    const calls = bridge({ files_stage_bytes: { token: "t-note", name: "note.txt", size: 8, content_type: "text/plain", preview: false } });
    act(() => fileLimitsStore.setState({ limits: { max_file_bytes: 1000 } }));
    const host = open(chat("c-paste"));
    const read = vi.fn(async () => new ArrayBuffer(8));
    const big = { name: "film.mkv", size: 5 * 1024 ** 3, type: "video/x-matroska", arrayBuffer: read };
    const small = { name: "note.txt", size: 8, type: "text/plain", arrayBuffer: vi.fn(async () => new ArrayBuffer(8)) };
    const paste = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(paste, "clipboardData", { value: { files: [big, small], getData: () => "" } });
    act(() => { host.querySelector("textarea")!.dispatchEvent(paste); });
    await flush();
    expect(read).not.toHaveBeenCalled();
    expect(small.arrayBuffer).toHaveBeenCalled();
    expect(calls.filter((c) => c.command === "files_stage_bytes").length).toBe(1);
    expect(toastStore.getState().toasts.at(-1)?.text).toContain("film.mkv");
  });
});
