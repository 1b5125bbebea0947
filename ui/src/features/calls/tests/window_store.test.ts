// The call window's store with the program's commands and the engine replaced: the
// phases of a one-to-one call, a call ended while its start is under way, key lists
// for the current call only, and the window mode it asks for.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { until } from "../../../../tests/unit/until";
import { CommandError } from "../../../ipc/invoke";

const calls: unknown[][] = [];
let resolveStart: ((v: unknown) => void) | null = null;
vi.mock("../../../ipc/api", () => ({
  callApi: {
    start: (...a: unknown[]) => { calls.push(["start", ...a]); return new Promise((r) => (resolveStart = r)); },
    startGroup: async () => undefined,
    join: async (...a: unknown[]) => { calls.push(["join", ...a]); return answer(typeof a[0] === "string" ? a[0] : "c2"); },
    mute: async (...a: unknown[]) => { calls.push(["mute", ...a]); return null; },
    remove: async (...a: unknown[]) => { calls.push(["remove", ...a]); if (a[1] === "gone") throw new CommandError("call.participant_not_found"); return null; },
    leave: async (...a: unknown[]) => { calls.push(["leave", ...a]); return null; },
    decline: async (...a: unknown[]) => { calls.push(["decline", ...a]); return null; },
    keys: async () => null,
  },
  callWindowApi: {
    mode: async (...a: unknown[]) => { calls.push(["mode", ...a]); return null; },
    close: async () => { calls.push(["close"]); return null; },
    peer: async () => ({ display_name: "Bob" }),
  },
  chatApi: {
    membersPage: async () => ({
      items: [
        { user: { id: "ann", display_name: "Ann" }, role: "owner" },
        { user: { id: "bob", display_name: "Bob" }, role: "member" },
      ],
    }),
  },
}));
vi.mock("../tones", () => ({ callTones: { play: vi.fn(), cue: vi.fn(), stop: vi.fn() } }));

import { createCallWindowStore, endReasonOf, errorKeyOf, type CallRecord } from "../store/window_store";
import en from "../../../i18n/en.json";
import { callTones } from "../tones";

function record(id: string, over: Partial<CallRecord> = {}): CallRecord {
  return { id, conversation_id: "chat", video: false, group: false, status: "ringing", started_by: "me", participants: [], ...over };
}
function answer(id: string) {
  return { call: record(id, id.startsWith("g") ? { group: true, started_by: "ann" } : {}), url: "wss://m", token: "t", identity: "me:d", keys: { epoch: 0, key_index: 0, keys: [] } };
}

function setup() {
  const engineEvents: ((e: never) => void)[] = [];
  const engine = {
    connect: vi.fn(async () => undefined), setKeys: vi.fn(async () => undefined), disconnect: vi.fn(async () => undefined),
    setMic: vi.fn(async () => undefined), setCamera: vi.fn(async () => undefined), setScreen: vi.fn(async () => undefined),
    subscribe: (l: (e: never) => void) => { engineEvents.push(l); return () => undefined; },
  };
  const said: string[] = [];
  const main: unknown[] = [];
  const { store, follow } = createCallWindowStore(
    { say: (_t, key) => said.push(key), emitMain: (_e, p) => main.push(p) },
    () => engine as never,
  );
  follow();
  return { store, engine, said, main, fire: (e: unknown) => engineEvents.forEach((l) => l(e as never)) };
}

describe("the call window store", () => {
  beforeEach(() => { calls.length = 0; vi.useFakeTimers(); });

  it("takes an outgoing call from calling to live to its end, asking for the modes on the way", async () => {
    const { store, engine, fire, main } = setup();
    store.getState().handleOpen({ kind: "start", conversation_id: "chat", video: false, group: false, chat: null });
    expect(main.at(-1)).toEqual({ busy: true, callId: null });
    resolveStart!(answer("c1"));
    await until(() => expect(store.getState().current).not.toBeNull());
    expect(store.getState().current?.phase).toBe("calling");
    expect(callTones.play).toHaveBeenCalledWith("ringback");
    expect(engine.connect).toHaveBeenCalled();
    expect(calls).toContainEqual(["mode", "full", false]);
    expect(main.at(-1)).toEqual({ busy: true, callId: "c1" });

    store.getState().onChat({ kind: "call_updated", call: record("c1", { status: "active" }), reason: "answered" });
    expect(store.getState().current?.phase).toBe("connecting");
    fire({ kind: "peer_joined" });
    expect(store.getState().current?.phase).toBe("live");

    store.getState().setMinimized(true);
    expect(calls.at(-1)).toEqual(["mode", "mini", false]);

    store.getState().onChat({ kind: "call_ended", call: record("c1", { status: "ended", result: "declined" }) });
    expect(store.getState().current?.end).toBe("declined");
    expect(callTones.cue).toHaveBeenCalledWith("busy");
    vi.advanceTimersByTime(1800);
    expect(store.getState().current).toBeNull();
    expect(calls.at(-1)).toEqual(["close"]);
  });

  it("leaves a call that was hung up while its start was under way", async () => {
    const { store, engine } = setup();
    const started = store.getState().start("chat", false, false);
    await store.getState().hangUp();
    resolveStart!(answer("c1"));
    await started;
    expect(calls).toContainEqual(["leave", "c1"]);
    expect(store.getState().current).toBeNull();
    expect(engine.connect).not.toHaveBeenCalled();
  });

  it("hands key lists only for the current call to the engine, and rings an incoming call", async () => {
    const { store, engine } = setup();
    store.getState().ringIn(record("c2"), true);
    expect(calls.at(-1)).toEqual(["mode", "ring", false]);
    await store.getState().accept();
    expect(store.getState().current?.call.id).toBe("c2");
    store.getState().onChat({ kind: "call_keys", keys: { call_id: "other", epoch: 1, key_index: 1, keys: [] } });
    store.getState().onChat({ kind: "call_keys", keys: { call_id: "c2", epoch: 1, key_index: 1, keys: [] } });
    expect(engine.setKeys).toHaveBeenCalledTimes(1);
  });

  it("words the end of a one-to-one call by its record", () => {
    const cases: [Partial<CallRecord>, boolean, string][] = [
      [{ result: "missed" }, true, "noAnswer"], [{ result: "missed" }, false, "ended"],
      [{ result: "declined" }, true, "declined"], [{ result: "busy" }, false, "busy"],
      [{ result: "answered", end_reason: "disconnected" }, true, "lost"], [{ result: "missed", end_reason: "error" }, true, "failed"],
      [{ result: "answered" }, true, "ended"],
    ];
    for (const [over, outgoing, want] of cases) expect(endReasonOf(record("x", over), outgoing)).toBe(want);
  });
});

describe("opening the call window", () => {
  it("keeps the window for a ringing payload and closes it when there is nothing to show", () => {
    calls.length = 0;
    const { store } = setup();
    store.getState().handleOpen({ kind: "incoming", call: record("c3"), ring: false, chat: null });
    expect(calls).toEqual([["mode", "ring", false]]);
    store.getState().onChat({ kind: "call_ended", call: record("c3", { status: "ended", result: "missed" }) });
    expect(calls.at(-1)).toEqual(["close"]);
  });
});

describe("group calls in the call window", () => {
  beforeEach(() => { calls.length = 0; vi.useFakeTimers(); });

  async function inGroupCall(me: string) {
    const t = setup();
    t.store.getState().setMe({ id: me, display_name: me });
    t.store.getState().handleOpen({ kind: "join", call: record("g1", { group: true, started_by: "ann" }), chat: { title: "Team", photo: null, caller: null } });
    await until(() => expect(t.store.getState().current?.phase).toBe("live"));
    await until(() => expect(t.store.getState().memberNames.chat?.members.bob?.name).toBe("Bob"));
    return t;
  }

  it("gives host rights to the starter and the chat's owner only, and sends their mute and remove", async () => {
    const { store, said } = await inGroupCall("bob");
    expect(store.getState().isHost()).toBe(false);
    store.getState().setMe({ id: "ann", display_name: "Ann" });
    expect(store.getState().isHost()).toBe(true);
    await store.getState().mute("bob", ["camera"]);
    expect(await store.getState().remove("bob")).toBe(true);
    expect(await store.getState().remove("gone")).toBe(false);
    expect(calls.filter((c) => c[0] === "mute" || c[0] === "remove")).toEqual([
      ["mute", "g1", "bob", ["camera"]], ["remove", "g1", "bob"], ["remove", "g1", "gone"],
    ]);
    expect(said).toEqual(["call.err.notInCall"]);
  });

  it("names the host who muted or stopped a share, and keeps quiet about a share the host stopped", async () => {
    const { store, engine, said, fire } = await inGroupCall("bob");
    const muted = (sources: string[], by?: string) =>
      store.getState().onChat({ kind: "group_call_updated", call: record("g1", { group: true }), joined_count: 2, reason: "muted", this_device: true, about_me: true, sources, by });
    muted([], "ann");
    expect(store.getState().current?.muted).toBe(true);
    expect(engine.setMic).toHaveBeenLastCalledWith(false);
    muted(["camera"]);
    muted(["screen_share"], "ann");
    expect(engine.setScreen).toHaveBeenLastCalledWith(false);
    fire({ kind: "local_screen", on: false, stopped: true });
    vi.advanceTimersByTime(2000);
    expect(said).toEqual(["call.mutedBy", "call.cameraOffByHost", "call.shareStoppedBy"]);
    // Later the share stops by itself: that is told, after a moment.
    vi.advanceTimersByTime(3000);
    fire({ kind: "local_screen", on: false, stopped: true });
    expect(said).toHaveLength(3);
    vi.advanceTimersByTime(1500);
    expect(said.at(-1)).toBe("call.shareStopped");
  });

  it("maps a failed screen share to its notice, and refuses one while another screen is shown", async () => {
    const { store, engine, said, fire } = await inGroupCall("bob");
    store.setState({ videoEnabled: true });
    const cases: [string, string | undefined][] = [
      ["call.share_cancelled", undefined], ["call.share_denied", "call.err.shareDenied"],
      ["call.someone_sharing", "call.err.someoneSharing"], ["call.share_failed", "call.err.share"],
    ];
    for (const [code, key] of cases) {
      said.length = 0;
      engine.setScreen.mockRejectedValueOnce(new Error(code));
      await store.getState().toggleScreen();
      expect(said).toEqual(key ? [key] : []);
    }
    fire({ kind: "remote_screen", share: { identity: "ann:d", track: null } });
    said.length = 0;
    engine.setScreen.mockClear();
    await store.getState().toggleScreen();
    expect(said).toEqual(["call.err.someoneSharing"]);
    expect(engine.setScreen).not.toHaveBeenCalled();
    store.setState({ videoEnabled: false });
    fire({ kind: "remote_screen", share: null });
    await store.getState().toggleScreen();
    expect(said.at(-1)).toBe("call.err.videoDisabled");
  });
});

describe("the call codes the core names", () => {
  it("read the call window's texts through the contract's keys", () => {
    const cases: [string, string][] = [
      ["call.e2e_not_ready", "This chat's encryption isn't ready on this computer yet. Try again in a moment."],
      ["call.e2e_not_started", "Turn on end-to-end encryption in this group to make calls."],
      ["call.not_allowed", "Calls aren't allowed in this chat."],
    ];
    const texts = en as Record<string, string>;
    for (const [code, text] of cases) expect(texts[errorKeyOf(new CommandError(code))]).toBe(text);
  });
});
