// The call window's store with the program's commands and the engine replaced: the
// phases of a one-to-one call, a call ended while its start is under way, key lists
// for the current call only, and the window mode it asks for.
import { beforeEach, describe, expect, it, vi } from "vitest";

const calls: unknown[][] = [];
let resolveStart: ((v: unknown) => void) | null = null;
vi.mock("../../../ipc/api", () => ({
  callApi: {
    start: (...a: unknown[]) => { calls.push(["start", ...a]); return new Promise((r) => (resolveStart = r)); },
    startGroup: async () => undefined,
    join: async (...a: unknown[]) => { calls.push(["join", ...a]); return answer("c2"); },
    leave: async (...a: unknown[]) => { calls.push(["leave", ...a]); return null; },
    decline: async (...a: unknown[]) => { calls.push(["decline", ...a]); return null; },
    keys: async () => null,
  },
  callWindowApi: {
    mode: async (...a: unknown[]) => { calls.push(["mode", ...a]); return null; },
    close: async () => { calls.push(["close"]); return null; },
    peer: async () => ({ display_name: "Bob" }),
  },
  chatApi: { membersPage: async () => ({ items: [] }) },
}));
vi.mock("../tones", () => ({ callTones: { play: vi.fn(), cue: vi.fn(), stop: vi.fn() } }));

import { createCallWindowStore, endReasonOf, type CallRecord } from "../store/window_store";
import { callTones } from "../tones";

function record(id: string, over: Partial<CallRecord> = {}): CallRecord {
  return { id, conversation_id: "chat", video: false, group: false, status: "ringing", started_by: "me", participants: [], ...over };
}
function answer(id: string) {
  return { call: record(id), url: "wss://m", token: "t", identity: "me:d", keys: { epoch: 0, key_index: 0, keys: [] } };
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
    await vi.waitFor(() => expect(store.getState().current).not.toBeNull());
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
