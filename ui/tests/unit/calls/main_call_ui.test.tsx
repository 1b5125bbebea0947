import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { render } from "../render";
import { LanguageStore, translate } from "../../../src/i18n/i18n";
import { CallButtons, LiveCallBanner, callButtonKind, callLineMark, callLineText, readCallLine, type CallRecord } from "../../../src/features/calls";
import { mainCallStore } from "../../../src/features/calls/store/call_store";
import { encryptionStore } from "../../../src/features/encryption/store/encryption_store";
import { chatStore } from "../../../src/features/chat/store/chat_store";
import { toastStore } from "../../../src/features/toast/store/toast_store";
import { chat, ME } from "../fixtures";
import type { ConversationSummary } from "../../../src/ipc/types";

const t = (k: Parameters<typeof translate>[1], p?: Record<string, string | number>) => translate("en", k, p);
const body = (o: Record<string, unknown>) => JSON.stringify({ event: "call", call_id: "k1", ...o });
const BOB = { id: "00000000-0000-4000-8000-0000000000b0", display_name: "Bob", username: "bob", photo: null } as never;

describe("reading a call line", () => {
  it.each([
    ["not JSON", "{call", null],
    ["an array", "[1]", null],
    ["another event", JSON.stringify({ event: "renamed", call_id: "k" }), null],
    ["no call id", JSON.stringify({ event: "call" }), null],
    ["a numeric call id", JSON.stringify({ event: "call", call_id: 7 }), null],
  ])("%s is no call line", (_n, text, want) => expect(readCallLine(text)).toBe(want));

  it("takes the members by their rules", () => {
    expect(readCallLine(body({ result: "weird", participants: 3.7, duration_seconds: -4, video: "true", group: 1 }))).toEqual({
      call_id: "k1", video: false, result: "failed", duration_seconds: 0, group: false, participants: 3,
    });
    expect(readCallLine(body({ result: "missed", video: true, group: true, participants: 0.5 }))).toMatchObject({ result: "missed", video: true, group: true, participants: 0 });
  });
});

describe("the text and mark of a call line", () => {
  const line = (o: Record<string, unknown>) => readCallLine(body(o))!;
  it.each([
    ["own answered video with a duration", { result: "answered", video: true, duration_seconds: 61 }, true, "Outgoing video call · 1:01", "outgoing"],
    ["their answered voice", { result: "answered" }, false, "Incoming voice call", "incoming"],
    ["own missed", { result: "missed" }, true, "Call not answered", "phone"],
    ["their missed video", { result: "missed", video: true }, false, "Missed video call", "missed"],
    ["own declined", { result: "declined" }, true, "Call declined", "phone"],
    ["their declined", { result: "declined" }, false, "Declined call", "phone"],
    ["busy", { result: "busy" }, false, "Call not connected: busy", "phone"],
    ["an unknown result", { result: "weird" }, false, "Call failed", "phone"],
    ["a voice group call of 2 for 125 s", { result: "answered", group: true, participants: 2, duration_seconds: 125 }, false, "Group voice call · 2 people · 2:05", "group"],
    ["a group call of one", { result: "answered", group: true, video: true, participants: 1 }, true, "Group video call", "group"],
    ["an own group call nobody joined", { result: "missed", group: true }, true, "No one joined the call", "phone"],
    ["a missed group video call", { result: "missed", group: true, video: true }, false, "Missed group video call", "missed"],
    ["a failed group call", { result: "failed", group: true, participants: 4 }, false, "Call failed", "phone"],
  ])("%s", (_n, o, mine, text, mark) => {
    expect(callLineText(line(o), mine, t)).toBe(text);
    expect(callLineMark(line(o), mine)).toBe(mark);
  });
});

describe("the chat header's call buttons", () => {
  const dm = chat("00000000-0000-4000-8000-0000000000c1", { kind: "dm", other_user: BOB, encrypted: true });
  const group = chat("00000000-0000-4000-8000-0000000000c2", { kind: "group", encrypted: true });
  const plainGroup = chat("00000000-0000-4000-8000-0000000000c3", { kind: "group", encrypted: false });
  const calls: { command: string; args: unknown }[] = [];
  const rtc = globalThis as { RTCPeerConnection?: unknown };
  beforeEach(() => {
    LanguageStore.getState().setLang("en");
    calls.length = 0;
    window.__VY__ = { invoke: async (command: string, args: unknown) => { calls.push({ command, args }); return null; }, listen: async () => 1, unlisten: async () => null } as never;
    rtc.RTCPeerConnection = function RTCPeerConnection() {};
    Object.defineProperty(navigator, "mediaDevices", { configurable: true, value: { getUserMedia: async () => null } });
    mainCallStore.setState({ enabled: true, videoEnabled: true, groupMax: 8, busy: false, pending: false, callId: null, live: {} });
    encryptionStore.setState({ status: "ready" });
  });
  afterEach(() => {
    delete window.__VY__;
    delete rtc.RTCPeerConnection;
    chatStore.getState().reset();
    encryptionStore.getState().reset();
    document.body.innerHTML = "";
  });

  it.each([
    ["a direct chat", dm, 8, "direct"],
    ["a direct chat with nobody on the other side", { ...dm, other_user: null }, 8, null],
    ["an encrypted group", group, 8, "group"],
    ["a plain group", plainGroup, 8, "lockedGroup"],
    ["a group while group calls are off", group, 0, null],
    ["a channel", { ...group, channel: { space_id: "s" } as never }, 8, null],
    ["the saved chat", chat("s", { kind: "saved" }), 8, null],
  ])("%s offers %s", (_n, entry, max, want) => expect(callButtonKind(entry as never, max as number)).toBe(want));

  const labels = (el: HTMLElement) => [...el.querySelectorAll("button")].map((b) => b.getAttribute("aria-label"));

  it("voice and video start the call; video goes with its policy; a request is refused while one is under way", async () => {
    const el = render(<CallButtons entry={group} title="Team" />);
    expect(labels(el)).toEqual(["Voice call", "Video call"]);
    await act(async () => { el.querySelector<HTMLButtonElement>("button[aria-label='Video call']")!.click(); });
    expect(calls).toEqual([{ command: "call_window_start", args: { conversationId: group.id, video: true, group: true, chat: { title: "Team", photo: null, caller: null } } }]);
    act(() => mainCallStore.setState({ videoEnabled: false, pending: true }));
    expect(labels(el)).toEqual(["Voice call"]);
    expect(el.querySelector<HTMLButtonElement>("button")!.disabled).toBe(true);
  });

  it.each<[string, () => void, Partial<ConversationSummary>]>([
    ["calls off by policy", () => { mainCallStore.setState({ enabled: false }); }, {}],
    ["encryption not ready here", () => { encryptionStore.setState({ status: "needs_setup" as never }); }, {}],
    ["a message request", () => undefined, { request: { by_user_id: ME } as never }],
    ["the other person blocked", () => { chatStore.setState({ blocks: [{ user: BOB }] as never }); }, {}],
  ])("nothing with %s", (_n, arrange, over) => {
    arrange();
    const el = render(<CallButtons entry={{ ...dm, ...over }} title="Bob" />);
    expect(el.querySelectorAll("button").length).toBe(0);
  });

  it("a plain group shows the locked button, which says why; without WebRTC one disabled button", () => {
    const el = render(<CallButtons entry={plainGroup} title="Plain" />);
    const locked = el.querySelector<HTMLButtonElement>("[data-testid=call-locked]")!;
    expect(locked.getAttribute("aria-disabled")).toBe("true");
    act(() => locked.click());
    expect(toastStore.getState().toasts.at(-1)?.text).toBe("Group calls need end-to-end encryption in this group");
    expect(calls).toEqual([]);
    delete rtc.RTCPeerConnection;
    const bare = render(<CallButtons entry={dm} title="Bob" />);
    expect(labels(bare)).toEqual(["Calls aren't available on Linux yet"]);
  });
});

describe("the live group-call banner", () => {
  const group = chat("00000000-0000-4000-8000-0000000000c2", { kind: "group", encrypted: true });
  const live = (id: string, over: Partial<CallRecord> = {}): CallRecord =>
    ({ id, conversation_id: group.id, video: false, group: true, status: "ringing", started_by: "x", participants: [], joined_count: 0, ...over });
  const calls: { command: string; args: unknown }[] = [];
  const rtc = globalThis as { RTCPeerConnection?: unknown };
  let answer: unknown = null;
  beforeEach(() => {
    LanguageStore.getState().setLang("en");
    calls.length = 0;
    answer = null;
    window.__VY__ = { invoke: async (command: string, args: unknown) => { calls.push({ command, args }); return command === "call_live" ? answer : null; }, listen: async () => 1, unlisten: async () => null } as never;
    rtc.RTCPeerConnection = function RTCPeerConnection() {};
    Object.defineProperty(navigator, "mediaDevices", { configurable: true, value: { getUserMedia: async () => null } });
    mainCallStore.setState({ enabled: true, videoEnabled: true, groupMax: 8, busy: false, pending: false, callId: null, live: {} });
    encryptionStore.setState({ status: "ready" });
  });
  afterEach(() => {
    delete window.__VY__;
    delete rtc.RTCPeerConnection;
    encryptionStore.getState().reset();
    document.body.innerHTML = "";
  });

  it("asks for the chat's live call, shows it with its count, and a newer call outlives an older one's end", async () => {
    answer = live("a", { joined_count: 3 });
    let el!: HTMLElement;
    await act(async () => { el = render(<LiveCallBanner entry={group} title="Team" />); });
    expect(calls[0]).toEqual({ command: "call_live", args: { conversationId: group.id } });
    expect(el.querySelector("[data-testid=call-banner]")?.textContent).toContain("Call in progress · 3 joined");
    act(() => mainCallStore.getState().onChat({ kind: "group_call_started", call: live("b"), joined_count: 0 } as never));
    expect(el.textContent).toContain("1 joined");
    act(() => mainCallStore.getState().onChat({ kind: "group_call_ended", call: live("a") } as never));
    expect(el.querySelector("[data-testid=call-banner]")).not.toBeNull();
  });

  it("Join asks the call window to join; joining the call the user is in brings its window back", async () => {
    mainCallStore.setState({ live: { [group.id]: live("a") } });
    answer = live("a");
    let el!: HTMLElement;
    await act(async () => { el = render(<LiveCallBanner entry={{ ...group, encrypted: false }} title="Team" />); });
    await act(async () => { el.querySelector<HTMLButtonElement>("button")!.click(); });
    expect(calls.at(-1)).toEqual({ command: "call_window_join", args: { call: live("a"), chat: { title: "Team", photo: null, caller: null } } });
    mainCallStore.setState({ callId: "b" });
    act(() => mainCallStore.setState({ live: { [group.id]: live("b") } }));
    await act(async () => { await mainCallStore.getState().join(live("b"), null); });
    expect(calls.at(-1)).toEqual({ command: "call_window_show", args: {} });
  });
});
