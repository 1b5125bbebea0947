// The media engine against a scripted stand-in of the client module: its key handling
// (others at once, the own key switched after a delay, a list installed once per
// epoch), its track events and its refusal of an insecure media server.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createCallEngine, type EngineEvent, type JoinAnswer } from "../engine/call_engine";

type Handler = (...args: unknown[]) => void;

// What the engine uses of the client, recording what it is asked.
function scriptedClient() {
  const log: unknown[][] = [];
  const Source = { Camera: "camera", Microphone: "microphone", ScreenShare: "screen_share", ScreenShareAudio: "screen_share_audio" };
  const RoomEvent = {
    ParticipantConnected: "pc", ParticipantDisconnected: "pd", ActiveSpeakersChanged: "as", TrackSubscribed: "ts",
    TrackUnsubscribed: "tu", TrackMuted: "tm", TrackUnmuted: "tun", LocalTrackPublished: "lp", LocalTrackUnpublished: "lu",
    Reconnecting: "rc", Reconnected: "rd", Disconnected: "dc", EncryptionError: "ee",
  };
  class BaseKeyProvider {
    options: unknown;
    constructor(o: unknown) { this.options = o; }
    emit(_name: string, info: { participantIdentity: string; keyIndex: number; key: unknown }, current: boolean) {
      log.push(["key", info.participantIdentity, info.keyIndex, info.key, current]);
    }
  }
  let room: Room | null = null;
  class Room {
    handlers = new Map<string, Handler[]>();
    remoteParticipants = new Map<string, unknown>();
    options: Record<string, unknown>;
    localParticipant = {
      isLocal: true,
      setMicrophoneEnabled: async (on: boolean) => { log.push(["mic", on]); },
      setCameraEnabled: async (on: boolean) => { log.push(["camera", on]); if (this.cameraFails) throw Object.assign(new Error("x"), { name: "NotAllowedError" }); },
      setScreenShareEnabled: async (on: boolean) => { log.push(["screen", on]); },
      getTrackPublication: () => undefined,
    };
    cameraFails = false;
    constructor(o: Record<string, unknown>) { this.options = o; room = this; }
    on(name: string, h: Handler) { this.handlers.set(name, [...(this.handlers.get(name) ?? []), h]); return this; }
    fire(name: string, ...args: unknown[]) { for (const h of this.handlers.get(name) ?? []) h(...args); }
    async setE2EEEnabled(on: boolean) { log.push(["e2ee", on]); }
    async connect(url: string, token: string) { log.push(["connect", url, token]); }
    async disconnect() { log.push(["disconnect"]); this.fire(RoomEvent.Disconnected, "client"); }
  }
  class VideoPreset {
    resolution: unknown; encoding: unknown;
    constructor(w: number, h: number, b: number, f: number) { this.resolution = { width: w, height: h, frameRate: f }; this.encoding = { maxBitrate: b, maxFramerate: f }; }
  }
  const lk = {
    Room, BaseKeyProvider, VideoPreset, RoomEvent, Track: { Source },
    VideoQuality: { LOW: 0, MEDIUM: 1, HIGH: 2 },
    DisconnectReason: { PARTICIPANT_REMOVED: 4, ROOM_DELETED: 5 },
    importKey: async (bytes: Uint8Array) => Array.from(bytes).join(","),
  };
  return { lk, log, room: () => room!, module: { lk, createWorker: () => ({}) as Worker } };
}

const b64 = (n: number) => btoa(String.fromCharCode(...new Array(32).fill(n)));
const bytes = (n: number) => new Array(32).fill(n).join(",");

function answer(epoch: number, over: Partial<JoinAnswer> = {}): JoinAnswer {
  return {
    call: { id: "c1", group: false, video: false },
    url: "wss://media.example.com/rtc",
    token: "tok",
    identity: "me:d1",
    keys: { epoch, key_index: epoch % 16, keys: [{ identity: "me:d1", key: b64(1) }, { identity: "you:d2", key: b64(2) }] },
    ...over,
  };
}

describe("callEngine", () => {
  let client: ReturnType<typeof scriptedClient>;
  let events: EngineEvent[];
  let engine: ReturnType<typeof createCallEngine>;
  let clock = 10_000;
  beforeEach(() => {
    vi.useFakeTimers();
    client = scriptedClient();
    events = [];
    clock = 10_000;
    engine = createCallEngine({ load: async () => client.module, now: () => clock });
    engine.subscribe((e) => events.push(e));
  });
  afterEach(() => vi.useRealTimers());

  it("installs the first list with the own key current, then connects with encryption on", async () => {
    await engine.connect(answer(3), false);
    expect(client.log.filter((l) => l[0] !== "mic")).toEqual([
      ["key", "you:d2", 3, bytes(2), false],
      ["key", "me:d1", 3, bytes(1), true],
      ["e2ee", true],
      ["connect", "wss://media.example.com/rtc", "tok"],
    ]);
    expect(client.log.at(-1)).toEqual(["mic", true]);
    const o = client.room().options as { e2ee: { keyProvider: { options: unknown } }; publishDefaults: { videoCodec: string } };
    expect(o.e2ee.keyProvider.options).toEqual({ sharedKey: false, ratchetWindowSize: 0, failureTolerance: -1 });
    expect(o.publishDefaults.videoCodec).toBe("h264");
  });

  it("switches the own key 2000 ms after a new epoch and installs each epoch once, even when the index repeats", async () => {
    await engine.connect(answer(3), false);
    client.log.length = 0;
    const next = answer(19).keys; // index 3 again
    await engine.setKeys(next);
    expect(client.log).toEqual([["key", "you:d2", 3, bytes(2), false], ["key", "me:d1", 3, bytes(1), false]]);
    vi.advanceTimersByTime(1999);
    expect(client.log).toHaveLength(2);
    vi.advanceTimersByTime(1);
    await Promise.resolve();
    expect(client.log.at(-1)).toEqual(["key", "me:d1", 3, bytes(1), true]);
    client.log.length = 0;
    await engine.setKeys(next);
    expect(client.log).toEqual([]);
  });

  it("refuses a media server without TLS unless it is on this machine", async () => {
    await expect(engine.connect(answer(0, { url: "ws://media.example.com" }), false)).rejects.toThrow("call.insecure_media_server");
    await engine.connect(answer(0, { url: "ws://127.0.0.1:7880" }), false);
    expect(client.log).toContainEqual(["connect", "ws://127.0.0.1:7880", "tok"]);
  });

  it("reports a lost connection with its reason, but not after its own disconnect", async () => {
    await engine.connect(answer(0), false);
    client.room().fire("dc", 4);
    expect(events.at(-1)).toEqual({ kind: "lost", reason: "removed" });
    await engine.connect(answer(0), false);
    events.length = 0;
    await engine.disconnect();
    expect(events).toEqual([]);
  });

  it("asks for keys at most every 3000 ms and reports a refused camera", async () => {
    await engine.connect(answer(0), false);
    const r = client.room();
    r.fire("ee");
    clock += 2999;
    r.fire("ee");
    clock += 1;
    r.fire("ee");
    expect(events.filter((e) => e.kind === "need_keys")).toHaveLength(2);
    r.cameraFails = true;
    await engine.setCamera(true);
    expect(events.at(-1)).toEqual({ kind: "device_error", device: "camera", denied: true });
  });

  it("turns remote tracks into peer events", async () => {
    await engine.connect(answer(0, { call: { id: "c1", group: true, video: false } }), false);
    const r = client.room();
    const pub = { source: "camera", kind: "video", isMuted: false, isSubscribed: true, track: { mediaStreamTrack: "T" }, setVideoQuality: vi.fn() };
    r.remoteParticipants.set("you:d2", { identity: "you:d2", getTrackPublication: (s: string) => (s === "camera" ? pub : undefined) });
    r.fire("pc");
    r.fire("ts", { kind: "video", mediaStreamTrack: "T" }, pub);
    expect(pub.setVideoQuality).toHaveBeenCalledWith(1);
    expect(events).toContainEqual({ kind: "remote_video", track: "T" });
    expect(events.at(-1)).toEqual({ kind: "peers", peers: [{ identity: "you:d2", video: "T", screen: null, micMuted: true }] });
    r.fire("tm", { ...pub, isMuted: true, kind: "video" }, { identity: "you:d2" });
    expect(events.at(-1)).toEqual({ kind: "remote_video", track: null });
  });
});
