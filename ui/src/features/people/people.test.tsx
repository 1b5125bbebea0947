import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { render } from "../../../tests/unit/render";
import type { Contact, User } from "../../ipc/types";
import { filterContacts, lookupName, looksLikeLookup, searchNormalize } from "./store/lookup";
import { isIncomingRequest, isOutgoingRequest, setOwnUserId } from "./store/requests";
import { learnPeople, resetPeopleLookup, useLookedUpPeople } from "./store/people_lookup";
import { reportDraft, safetyDialogs, type ReportTarget } from "./store/safety_dialogs";
import { PeoplePicker } from "./parts/people_picker";
import { SafetyDialogs } from "./screen/safety_dialogs_view";
import { RequestCard } from "./screen/request_card";
import type { ConversationSummary } from "../../ipc/types";
import { toastState } from "../toast";

const user = (id: string, username: string, display_name: string): User => ({ id, username, display_name }) as User;
const contact = (u: User): Contact => ({ user: u, source: "added", added_at: "2024-05-01" });
const ALICE = user("u-alice", "alice.b", "Alice Brown");
const SAMI = user("u-sami", "sami", "سامي الحسن");

type Answer = unknown | ((args: Record<string, unknown>) => unknown);
function bridge(answers: Record<string, Answer>) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  window.__VY__ = {
    invoke: async (command: string, args: Record<string, unknown>) => {
      calls.push({ command, args });
      const a = answers[command];
      return typeof a === "function" ? (a as (x: Record<string, unknown>) => unknown)(args) : a ?? null;
    },
    listen: async () => 1,
    unlisten: async () => null,
  } as unknown as typeof window.__VY__;
  return calls;
}
const flush = () => act(async () => { await new Promise((r) => setTimeout(r, 0)); });
afterEach(() => {
  delete window.__VY__;
  act(() => safetyDialogs.getState().close());
  vi.useRealTimers();
});

describe("lookup names", () => {
  it.each([
    ["@Alice.B", "alice.b"],
    ["  @alice  ", "alice"],
    ["https://chat.example.com/u/alice?x=1", "alice"],
    ["velko://u/Bob#top", "bob"],
    ["https://x/chat/u/ana.k/more", "ana.k"],
    ["alice", "alice"],
    ["a".repeat(32), "a".repeat(32)],
    ["a".repeat(33), null],
    ["@al ice", null],
    ["@älice", null],
    ["@", null],
  ])("%s gives %s", (text, name) => expect(lookupName(text)).toBe(name));

  it("only an at sign or a link starts a lookup by itself", () => {
    expect(looksLikeLookup("@alice")).toBe(true);
    expect(looksLikeLookup("https://c/u/alice")).toBe(true);
    expect(looksLikeLookup("alice")).toBe(false);
    expect(looksLikeLookup("@" + "a".repeat(33))).toBe(false);
  });

  it("filters contacts by folded display name or stored username", () => {
    const list = [contact(ALICE), contact(SAMI)];
    expect(filterContacts(list, "")).toEqual([ALICE, SAMI]);
    expect(filterContacts(list, "@ALICE")).toEqual([ALICE]);
    expect(filterContacts(list, "brown")).toEqual([ALICE]);
    expect(filterContacts(list, "الحسن")).toEqual([SAMI]);
    expect(filterContacts(null, "x")).toEqual([]);
    expect(searchNormalize("أحمد ٣")).toBe("احمد 3");
    expect(searchNormalize("مدرسة")).toBe("مدرسه");
  });
});

describe("message requests", () => {
  it("tells incoming from outgoing, counting all as incoming before the own id is known", () => {
    setOwnUserId(undefined);
    const mine = { request: { state: "pending", by_user_id: "me" } };
    expect(isIncomingRequest(mine)).toBe(true);
    expect(isOutgoingRequest(mine)).toBe(false);
    setOwnUserId("me");
    expect(isIncomingRequest(mine)).toBe(false);
    expect(isOutgoingRequest(mine)).toBe(true);
    expect(isIncomingRequest({ request: null })).toBe(false);
  });
});

const MESSAGE_TARGET: ReportTarget = { conversationId: "c1", messageId: "m2", userId: "u-bob", name: "Bob", encrypted: false };

describe("the report draft", () => {
  it("sends no user id for a message, and a blank note as null", () => {
    expect(reportDraft(MESSAGE_TARGET, "hate", "   ", true)).toEqual({
      conversation_id: "c1", message_id: "m2", user_id: null, reason: "hate", comment: null, block: true,
    });
    expect(reportDraft({ ...MESSAGE_TARGET, messageId: null }, "spam", " note ")).toMatchObject({ user_id: "u-bob", comment: "note" });
  });

  it("asking for one dialog closes the other", () => {
    safetyDialogs.getState().askBlock({ userId: "u", name: "Bob" });
    safetyDialogs.getState().askReport(MESSAGE_TARGET);
    expect(safetyDialogs.getState().block).toBeNull();
    safetyDialogs.getState().askBlock({ userId: "u", name: "Bob" });
    expect(safetyDialogs.getState().report).toBeNull();
  });
});

describe("the dialogs", () => {
  it("reports with a reason, the preview's ids and the block box, and closes", async () => {
    const calls = bridge({
      report_preview: [{ id: "m1", seq: 1, conversation_id: "c1", sender_id: "u-bob", body: "hi", attachments: [] },
        { id: "m2", seq: 2, conversation_id: "c1", sender_id: "u-bob", body: "bad", attachments: [{ id: "a" }, { id: "b" }] }],
    });
    render(<SafetyDialogs />);
    act(() => safetyDialogs.getState().askReport(MESSAGE_TARGET));
    await flush();
    const dialog = document.querySelector("[role=dialog]")!;
    expect(calls[0]).toEqual({ command: "report_preview", args: { draft: expect.objectContaining({ reason: "spam", user_id: null }) } });
    expect(dialog.textContent).toContain("Attachments: 2");
    const send = [...dialog.querySelectorAll("button")].find((b) => b.textContent === "Send report")!;
    expect(send.disabled).toBe(true);
    act(() => (dialog.querySelector("input[value=harassment]") as HTMLInputElement).click());
    act(() => (dialog.querySelector("input[type=checkbox]") as HTMLInputElement).click());
    expect(send.disabled).toBe(false);
    await act(async () => { send.click(); });
    await flush();
    expect(calls[1]).toEqual({ command: "report_send", args: { draft: {
      conversation_id: "c1", message_id: "m2", user_id: null, reason: "harassment", comment: null, block: true, context_ids: ["m1", "m2"],
    } } });
    expect(safetyDialogs.getState().report).toBeNull();
  });

  it("a failed preview reads as no messages, and a failed block keeps its dialog with the error", async () => {
    bridge({
      report_preview: () => Promise.reject({ code: "network.offline", request_id: null }),
      people_block: () => Promise.reject({ code: "block.self", request_id: null }),
    });
    render(<SafetyDialogs />);
    act(() => safetyDialogs.getState().askReport({ ...MESSAGE_TARGET, messageId: null }));
    await flush();
    expect(document.body.textContent).toContain("No messages from this chat are loaded here");
    act(() => safetyDialogs.getState().askBlock({ userId: "u-bob", name: "Bob" }));
    await flush();
    const confirm = [...document.querySelectorAll("button")].find((b) => b.textContent === "Block")!;
    await act(async () => { confirm.click(); });
    await flush();
    expect(safetyDialogs.getState().block).not.toBeNull();
    expect(document.body.textContent).toContain("You can't block yourself.");
  });
});

describe("the request card", () => {
  const request = { id: "c-req", kind: "dm", encrypted: true, other_user: user("u-zed", "zed", "Zed"),
    request: { state: "pending", by_user_id: "u-zed" } } as unknown as ConversationSummary;
  let host: HTMLElement;
  const buttons = () => Object.fromEntries([...host.querySelectorAll(".req-card button")].map((b) => [b.textContent, b as HTMLButtonElement]));

  it("accepts and deletes through the service, telling the user; both wait while one runs", async () => {
    let release: () => void = () => undefined;
    const calls = bridge({ chat_accept_request: () => new Promise<null>((r) => { release = () => r(null); }), chat_decline_request: null });
    host = render(<RequestCard entry={request} />);
    expect(Object.keys(buttons())).toEqual(["Block", "Report", "Delete", "Accept"]);
    await act(async () => { buttons().Accept.click(); });
    expect(buttons().Accept.disabled && buttons().Delete.disabled).toBe(true);
    await act(async () => { release(); });
    await flush();
    expect(calls).toEqual([{ command: "chat_accept_request", args: { conversationId: "c-req" } }]);
    expect(toastState.now().toasts.at(-1)?.text).toBe("Zed can now message and call you.");
    await act(async () => { buttons().Delete.click(); });
    await flush();
    expect(calls[1]).toEqual({ command: "chat_decline_request", args: { conversationId: "c-req" } });
    expect(toastState.now().toasts.at(-1)?.text).toBe("Request deleted. Zed isn't told.");
  });

  it("an answered request says so in the card; block and report open their dialogs for the asker", async () => {
    bridge({ chat_accept_request: () => Promise.reject({ code: "request.not_found", request_id: null }) });
    host = render(<RequestCard entry={request} />);
    await act(async () => { buttons().Accept.click(); });
    await flush();
    expect(host.textContent).toContain("This request was already answered.");
    act(() => buttons().Block.click());
    expect(safetyDialogs.getState().block).toEqual({ userId: "u-zed", name: "Zed" });
    act(() => buttons().Report.click());
    expect(safetyDialogs.getState().report).toEqual({ conversationId: "c-req", messageId: null, userId: "u-zed", name: "Zed", encrypted: true });
  });
});

describe("the people picker", () => {
  function Picker(props: { initialQuery?: string; exclude?: Set<string>; excludedNote?: string; selected?: User[]; onChange?(u: User[]): void; contacts?: Contact[] | null }) {
    return <PeoplePicker selected={props.selected ?? []} onChange={props.onChange ?? (() => undefined)} contacts={props.contacts ?? [contact(ALICE)]}
      initialQuery={props.initialQuery} exclude={props.exclude} excludedNote={props.excludedNote} />;
  }

  it("a contact link as the first query selects the person found", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const calls = bridge({ people_find: (a: Record<string, unknown>) => (a.query === "bo" ? user("u-bo", "bo", "Bo") : null) });
    const onChange = vi.fn();
    render(<Picker initialQuery="https://chat.example.com/u/Bo?x=1" onChange={onChange} />);
    await act(async () => { vi.advanceTimersByTime(300); });
    await flush();
    expect(calls.map((c) => c.args)).toEqual([{ query: "bo" }]);
    expect(onChange).toHaveBeenCalledWith([user("u-bo", "bo", "Bo")]);
  });

  it("an excluded person found is not picked, and with a note is shown disabled", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    bridge({ people_find: user("u-bo", "bo", "Bo") });
    const onChange = vi.fn();
    const host = render(<Picker initialQuery="@bo" exclude={new Set(["u-bo"])} excludedNote="Already in the group" onChange={onChange} />);
    await act(async () => { vi.advanceTimersByTime(300); });
    await flush();
    expect(onChange).not.toHaveBeenCalled();
    const row = [...host.querySelectorAll<HTMLButtonElement>(".picker-row")].find((b) => b.textContent?.includes("Bo"))!;
    expect(row.disabled).toBe(true);
    expect(row.textContent).toContain("Already in the group");
  });

  it("a found contact is listed once; nobody found shows the note", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    bridge({ people_find: (a: Record<string, unknown>) => (a.query === "alice.b" ? ALICE : Promise.reject({ code: "user.not_found", request_id: null })) });
    const host = render(<Picker initialQuery="@alice.b" selected={[SAMI]} />);
    await act(async () => { vi.advanceTimersByTime(300); });
    await flush();
    expect(host.querySelectorAll(".picker-list .picker-row")).toHaveLength(1);
    const input = host.querySelector("input")!;
    await act(async () => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      set.call(input, "@zed");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => { vi.advanceTimersByTime(300); });
    await flush();
    expect(host.textContent).toContain("No one has the username @zed.");
  });
});

describe("people looked up by id", () => {
  afterEach(() => resetPeopleLookup());

  it("asks once per id, however many screens name the person, and keeps a failure unnamed", async () => {
    const calls = bridge({ users_get: (a: Record<string, unknown>) => {
      if (a.userId === "u-gone") throw { code: "user.not_found", request_id: null };
      return user(String(a.userId), "x", a.userId === ALICE.id ? ALICE.display_name : "Other");
    } });
    function Names({ ids }: { ids: string[] }) {
      const looked = useLookedUpPeople(ids);
      return <p>{ids.map((id) => looked[id]?.display_name ?? "?").join("|")}</p>;
    }
    const first = render(<Names ids={[ALICE.id, "u-gone"]} />);
    const second = render(<Names ids={[ALICE.id]} />);
    await flush();
    expect(first.textContent).toBe("Alice Brown|?");
    expect(second.textContent).toBe("Alice Brown");
    learnPeople([ALICE.id, "u-gone"]);
    await flush();
    expect(calls.filter((c) => c.command === "users_get").map((c) => c.args.userId)).toEqual([ALICE.id, "u-gone"]);
    resetPeopleLookup();
    learnPeople([ALICE.id]);
    await flush();
    expect(calls.filter((c) => c.command === "users_get")).toHaveLength(3);  // asked again after sign-out
  });
});

describe("the people picker's note under its results", () => {
  const NONE = "No one matches that.";
  const EMPTY = "No contacts yet. Type a username or paste a link to find someone.";
  const typeInto = (input: HTMLInputElement, text: string) => act(() => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    set.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  it.each([
    ["an empty field while the contacts load", null, "", null],
    ["an empty field with no contacts", [], "", EMPTY],
    ["a name typed while the contacts load", null, "Zed Smith", null],
    ["a name no contact has", [contact(ALICE)], "Zed Smith", NONE],
  ] as const)("%s", (_, contacts, query, note) => {
    bridge({});
    const host = render(<PeoplePicker selected={[]} onChange={() => undefined} contacts={contacts as Contact[] | null} />);
    if (query) typeInto(host.querySelector("input")!, query);
    expect(host.querySelector(".picker-empty")?.textContent ?? null).toBe(note);
  });

  it("a contact link's person picked by itself leaves no note under the emptied field", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let answer: (u: User) => void = () => undefined;
    bridge({ people_find: () => new Promise<User>((r) => { answer = r; }) });
    const onChange = vi.fn();
    const host = render(<PeoplePicker selected={[]} onChange={onChange} contacts={null} initialQuery="velko://u/bo" />);
    await act(async () => { vi.advanceTimersByTime(300); });
    // looked up: nothing says no one matches
    expect(host.textContent).not.toContain(NONE);
    await act(async () => { answer(user("u-bo", "bo", "Bo")); });
    await flush();
    expect(onChange).toHaveBeenCalledWith([user("u-bo", "bo", "Bo")]);
    expect(host.querySelector("input")!.value).toBe("");
    expect(host.textContent).not.toContain(NONE);
  });
});
