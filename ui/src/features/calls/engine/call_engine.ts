// The call window's media engine: joins the media room of a join answer, installs the
// per-device keys of the chat's group in the client's encryption, and turns the
// client's events into a few engine events for the store.
/* eslint-disable @typescript-eslint/no-explicit-any */
import { loadClientModule, type ClientModule } from "./client";

export interface CallKeyList {
  call_id?: string;
  epoch: number;
  key_index: number;
  keys: { identity: string; key: string }[];
}

export interface JoinAnswer {
  call: { id: string; group: boolean; video: boolean };
  url: string;
  token: string;
  identity: string;
  keys: CallKeyList;
}

export interface PeerInfo {
  identity: string;
  video: unknown | null;
  screen: unknown | null;
  micMuted: boolean;
}

export type EngineEvent =
  | { kind: "peer_joined" }
  | { kind: "peer_left" }
  | { kind: "peers"; peers: PeerInfo[] }
  | { kind: "speakers"; identities: string[] }
  | { kind: "remote_video"; track: unknown | null }
  | { kind: "local_video"; track: unknown | null }
  | { kind: "local_muted"; source: "mic" | "camera" }
  | { kind: "peer_muted"; muted: boolean }
  | { kind: "remote_screen"; share: { identity: string; track: unknown } | null }
  | { kind: "local_screen"; on: boolean; stopped?: true }
  | { kind: "reconnecting" }
  | { kind: "reconnected" }
  | { kind: "lost"; reason?: "removed" | "ended" }
  | { kind: "need_keys" }
  | { kind: "device_error"; device: "mic" | "camera"; denied: boolean };

export const OWN_KEY_DELAY_MS = 2000;
export const NEED_KEYS_EVERY_MS = 3000;
const SHARE_CANCEL_AFTER_MS = 1000;

const PRESETS = {
  p180: { width: 320, height: 180, maxBitrate: 160000, maxFramerate: 20 },
  p360: { width: 640, height: 360, maxBitrate: 450000, maxFramerate: 20 },
  p540: { width: 960, height: 540, maxBitrate: 800000, maxFramerate: 25 },
  p720: { width: 1280, height: 720, maxBitrate: 1700000, maxFramerate: 30 },
  p1080: { width: 1920, height: 1080, maxBitrate: 3000000, maxFramerate: 30 },
  screen: { width: 1920, height: 1080, maxBitrate: 2500000, maxFramerate: 15 },
};

function preset(lk: any, p: { width: number; height: number; maxBitrate: number; maxFramerate: number }) {
  return new lk.VideoPreset(p.width, p.height, p.maxBitrate, p.maxFramerate);
}

function base64Bytes(text: string): Uint8Array {
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

export interface DeviceChoice {
  audioinput: string;
  videoinput: string;
  audiooutput: string;
}

export interface EngineOptions {
  load?: () => Promise<ClientModule>;
  devices?: () => DeviceChoice;
  now?: () => number;
}

export function createCallEngine(options: EngineOptions = {}) {
  const load = options.load ?? loadClientModule;
  const chosen = options.devices ?? (() => ({ audioinput: "", videoinput: "", audiooutput: "" }));
  const now = options.now ?? (() => Date.now());
  let mod: ClientModule | null = null;
  let room: any = null;
  let keys: any = null;
  let identity = "";
  let group = false;
  // The epoch of the own key last installed: index = epoch mod 16 repeats, the epoch does not.
  let ownEpoch: number | null = null;
  let ownTimer: ReturnType<typeof setTimeout> | null = null;
  let lastNeedKeys = 0;
  let requestedDisconnect = false;
  let switching = false;
  let stoppingShare = false;
  let speaker = "";
  let lastCamera: string | null = null;
  const audio = new Set<HTMLMediaElement>();
  const listeners = new Set<(e: EngineEvent) => void>();
  const send = (e: EngineEvent) => listeners.forEach((l) => l(e));

  function remotes(): any[] {
    return room ? Array.from(room.remoteParticipants?.values?.() ?? []) : [];
  }
  function trackOf(p: any, source: string): unknown | null {
    const pub = p.getTrackPublication?.(source);
    return pub && pub.track && !pub.isMuted && pub.isSubscribed !== false ? pub.track.mediaStreamTrack ?? pub.track : null;
  }
  function peers(): PeerInfo[] {
    const lk = mod!.lk;
    return remotes().map((p) => {
      const mic = p.getTrackPublication?.(lk.Track.Source.Microphone);
      return {
        identity: p.identity,
        video: trackOf(p, lk.Track.Source.Camera),
        screen: trackOf(p, lk.Track.Source.ScreenShare),
        micMuted: !mic || !!mic.isMuted,
      };
    });
  }
  function sendPeers() {
    if (group) send({ kind: "peers", peers: peers() });
  }
  function remoteScreen(): { identity: string; track: unknown } | null {
    const lk = mod!.lk;
    for (const p of remotes()) {
      const t = trackOf(p, lk.Track.Source.ScreenShare);
      if (t) return { identity: p.identity, track: t };
    }
    return null;
  }
  function ownCamera(): unknown | null {
    const lk = mod!.lk;
    const pub = room?.localParticipant?.getTrackPublication?.(lk.Track.Source.Camera);
    return pub && pub.track && !pub.isMuted ? pub.track.mediaStreamTrack ?? pub.track : null;
  }
  function route(el: HTMLMediaElement) {
    const sink = (el as any).setSinkId;
    if (!speaker || typeof sink !== "function") return;
    sink.call(el, speaker).catch(() => sink.call(el, "").catch(() => undefined));
  }
  function cleanUp() {
    if (ownTimer) clearTimeout(ownTimer);
    ownTimer = null;
    audio.forEach((el) => el.remove());
    audio.clear();
    room = null;
    keys = null;
    ownEpoch = null;
    identity = "";
  }

  function makeKeyProvider(lk: any) {
    class CallKeyProvider extends lk.BaseKeyProvider {
      constructor() {
        super({ sharedKey: false, ratchetWindowSize: 0, failureTolerance: -1 });
      }
      async put(who: string, index: number, key: string, current: boolean) {
        const material = await lk.importKey(base64Bytes(key), "HKDF", "derive");
        (this as any).emit("setKey", { key: material, participantIdentity: who, keyIndex: index }, current);
      }
    }
    return new CallKeyProvider();
  }

  async function setKeys(list: CallKeyList) {
    const provider = keys;
    if (!provider) return;
    if (ownEpoch !== null && ownEpoch === list.epoch) return;
    const own = list.keys.find((k) => k.identity === identity);
    for (const k of list.keys) if (k !== own) await provider.put(k.identity, list.key_index, k.key, false);
    if (!own || provider !== keys) return;
    if (ownEpoch === null) {
      await provider.put(identity, list.key_index, own.key, true);
      ownEpoch = list.epoch;
      return;
    }
    await provider.put(identity, list.key_index, own.key, false);
    ownEpoch = list.epoch;
    if (ownTimer) clearTimeout(ownTimer);
    const index = list.key_index;
    ownTimer = setTimeout(() => {
      ownTimer = null;
      if (provider === keys) void provider.put(identity, index, own.key, true);
    }, OWN_KEY_DELAY_MS);
  }

  function wire(lk: any, r: any) {
    const E = lk.RoomEvent;
    const S = lk.Track.Source;
    r.on(E.ParticipantConnected, () => { send({ kind: "peer_joined" }); sendPeers(); });
    r.on(E.ParticipantDisconnected, () => { send({ kind: "peer_left" }); sendPeers(); });
    r.on(E.ActiveSpeakersChanged, (speakers: any[]) => {
      if (group) send({ kind: "speakers", identities: speakers.map((s) => s.identity) });
    });
    r.on(E.TrackSubscribed, (track: any, pub: any) => {
      if (pub.source === S.ScreenShare) {
        pub.setVideoQuality?.(lk.VideoQuality.HIGH);
        send({ kind: "remote_screen", share: remoteScreen() });
      } else if (track.kind === "audio") {
        const el = track.attach() as HTMLMediaElement;
        el.hidden = true;
        route(el);
        document.body.appendChild(el);
        audio.add(el);
      } else if (pub.source === S.Camera) {
        if (group) pub.setVideoQuality?.(remotes().length > 4 ? lk.VideoQuality.LOW : lk.VideoQuality.MEDIUM);
        send({ kind: "remote_video", track: pub.isMuted ? null : track.mediaStreamTrack ?? track });
      }
      sendPeers();
    });
    r.on(E.TrackUnsubscribed, (track: any, pub: any) => {
      if (pub.source === S.ScreenShare) send({ kind: "remote_screen", share: remoteScreen() });
      else if (track.kind === "audio") {
        for (const el of track.detach?.() ?? []) { el.remove(); audio.delete(el); }
      } else if (pub.source === S.Camera) send({ kind: "remote_video", track: null });
      sendPeers();
    });
    const muteChange = (muted: boolean) => (pub: any, participant: any) => {
      const local = participant === r.localParticipant || participant?.isLocal;
      const screen = pub.source === S.ScreenShare || pub.source === S.ScreenShareAudio;
      if (local) {
        if (pub.source === S.ScreenShare && muted) { void r.localParticipant.setScreenShareEnabled(false).catch(() => undefined); return; }
        if (pub.source === S.Camera) send({ kind: "local_video", track: muted ? null : ownCamera() });
        if (muted && group && !switching && (pub.source === S.Microphone || pub.source === S.Camera))
          send({ kind: "local_muted", source: pub.source === S.Microphone ? "mic" : "camera" });
        return;
      }
      if (screen) { send({ kind: "remote_screen", share: remoteScreen() }); sendPeers(); return; }
      sendPeers();
      if (pub.kind === "audio") send({ kind: "peer_muted", muted });
      else send({ kind: "remote_video", track: muted ? null : pub.track?.mediaStreamTrack ?? pub.track ?? null });
    };
    r.on(E.TrackMuted, muteChange(true));
    r.on(E.TrackUnmuted, muteChange(false));
    r.on(E.LocalTrackPublished, (pub: any) => {
      if (pub.source === S.Camera) send({ kind: "local_video", track: ownCamera() });
      if (pub.source === S.ScreenShare) send({ kind: "local_screen", on: true });
    });
    r.on(E.LocalTrackUnpublished, (pub: any) => {
      if (pub.source === S.Camera) send({ kind: "local_video", track: null });
      if (pub.source === S.ScreenShare) {
        send(stoppingShare ? { kind: "local_screen", on: false } : { kind: "local_screen", on: false, stopped: true });
        stoppingShare = false;
      }
    });
    r.on(E.Reconnecting, () => send({ kind: "reconnecting" }));
    r.on(E.Reconnected, () => send({ kind: "reconnected" }));
    r.on(E.Disconnected, (reason: any) => {
      const asked = requestedDisconnect;
      cleanUp();
      if (asked) return;
      const R = lk.DisconnectReason;
      if (reason === R.PARTICIPANT_REMOVED) send({ kind: "lost", reason: "removed" });
      else if (reason === R.ROOM_DELETED) send({ kind: "lost", reason: "ended" });
      else send({ kind: "lost" });
    });
    r.on(E.EncryptionError, () => {
      const t = now();
      if (t - lastNeedKeys < NEED_KEYS_EVERY_MS) return;
      lastNeedKeys = t;
      send({ kind: "need_keys" });
    });
  }

  function captureResolution(lk: any) {
    return preset(lk, group ? PRESETS.p720 : PRESETS.p1080).resolution;
  }

  async function switchDevice(device: "mic" | "camera", on: boolean) {
    if (!room) return;
    const lk = mod!.lk;
    switching = true;
    try {
      if (device === "mic") await room.localParticipant.setMicrophoneEnabled(on);
      else {
        await room.localParticipant.setCameraEnabled(on, { resolution: captureResolution(lk) });
        send({ kind: "local_video", track: on ? ownCamera() : null });
      }
    } catch (e) {
      const name = (e as { name?: string })?.name;
      send({ kind: "device_error", device, denied: name === "NotAllowedError" || name === "SecurityError" });
    } finally {
      switching = false;
    }
  }

  return {
    async connect(answer: JoinAnswer, video: boolean) {
      if (!/^wss:\/\/|^ws:\/\/(127\.0\.0\.1|localhost|\[::1\])[:/]/.test(answer.url))
        throw new Error("call.insecure_media_server");
      mod ??= await load();
      const lk = mod.lk;
      requestedDisconnect = false;
      lastCamera = null;
      identity = answer.identity;
      group = answer.call.group;
      keys = makeKeyProvider(lk);
      const devices = chosen();
      speaker = devices.audiooutput;
      const top = group ? PRESETS.p720 : PRESETS.p1080;
      const layers = group ? [PRESETS.p180, PRESETS.p360] : [PRESETS.p180, PRESETS.p540];
      const r = new lk.Room({
        adaptiveStream: false,
        dynacast: true,
        e2ee: { keyProvider: keys, worker: mod.createWorker() },
        audioCaptureDefaults: {
          echoCancellation: true, noiseSuppression: true, autoGainControl: true,
          deviceId: devices.audioinput || undefined,
        },
        videoCaptureDefaults: { resolution: preset(lk, top).resolution, deviceId: devices.videoinput || undefined },
        publishDefaults: {
          videoCodec: "h264",
          simulcast: true,
          videoEncoding: preset(lk, top).encoding,
          videoSimulcastLayers: layers.map((p) => preset(lk, p)),
          screenShareEncoding: preset(lk, PRESETS.screen).encoding,
        },
      });
      room = r;
      wire(lk, r);
      await setKeys(answer.keys);
      await r.setE2EEEnabled(true);
      await r.connect(answer.url, answer.token);
      if (remotes().length > 0) send({ kind: "peer_joined" });
      sendPeers();
      await switchDevice("mic", true);
      if (video) await switchDevice("camera", true);
    },
    setKeys,
    setMic: (on: boolean) => switchDevice("mic", on),
    setCamera: (on: boolean) => switchDevice("camera", on),
    async setScreen(on: boolean) {
      if (!room) return;
      if (!on) {
        stoppingShare = true;
        await room.localParticipant.setScreenShareEnabled(false);
        return;
      }
      if (remoteScreen()) throw new Error("call.someone_sharing");
      const began = now();
      try {
        await room.localParticipant.setScreenShareEnabled(
          true,
          { audio: false, contentHint: "detail", selfBrowserSurface: "exclude" },
          { videoCodec: "h264", simulcast: false, screenShareEncoding: preset(mod!.lk, PRESETS.screen).encoding },
        );
      } catch (e) {
        const name = (e as { name?: string })?.name ?? "";
        if ((name === "NotAllowedError" || name === "AbortError") && now() - began >= SHARE_CANCEL_AFTER_MS)
          throw new Error("call.share_cancelled");
        if (["NotAllowedError", "AbortError", "NotReadableError", "NotFoundError", "InvalidStateError", "SecurityError"].includes(name))
          throw new Error("call.share_denied");
        throw new Error("call.share_failed");
      }
    },
    canShareScreen: () => typeof navigator !== "undefined" && !!navigator.mediaDevices?.getDisplayMedia,
    async devices() {
      const list = (await navigator.mediaDevices?.enumerateDevices?.()) ?? [];
      const of = (kind: MediaDeviceKind) => list.filter((d) => d.kind === kind);
      return { audioinput: of("audioinput"), videoinput: of("videoinput"), audiooutput: of("audiooutput") };
    },
    activeDevices(): DeviceChoice {
      return {
        audioinput: room?.getActiveDevice?.("audioinput") ?? "",
        videoinput: lastCamera ?? room?.getActiveDevice?.("videoinput") ?? "",
        audiooutput: speaker,
      };
    },
    async useDevice(kind: "audioinput" | "audiooutput" | "videoinput", id: string) {
      if (kind === "audiooutput") {
        speaker = id;
        audio.forEach(route);
        return;
      }
      const cam = room?.localParticipant?.getTrackPublication?.(mod?.lk.Track.Source.Camera)?.track;
      if (kind === "videoinput" && cam) {
        await cam.restartTrack({ deviceId: id && id !== "default" ? { exact: id } : undefined, resolution: captureResolution(mod!.lk) });
        lastCamera = id;
        return;
      }
      await room?.switchActiveDevice?.(kind, id);
    },
    canPickSpeaker: () => typeof HTMLMediaElement !== "undefined" && "setSinkId" in HTMLMediaElement.prototype,
    async disconnect() {
      requestedDisconnect = true;
      const r = room;
      if (r) await r.disconnect(true);
      cleanUp();
    },
    subscribe(listener: (e: EngineEvent) => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    /** For the store: the identity the engine installs its own key under. */
    identity: () => identity,
  };
}

export type CallEngine = ReturnType<typeof createCallEngine>;

/** Whether this web view can carry calls at all. */
export function hasWebRtc(): boolean {
  return typeof RTCPeerConnection !== "undefined" && !!navigator.mediaDevices?.getUserMedia;
}
