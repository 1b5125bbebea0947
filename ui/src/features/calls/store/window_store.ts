// The call window's state: the call that rings here, the call in progress with its
// phase, the media engine, the tones and the window's own mode, which follows the
// state through call_window_mode. The main window learns of it through vy://call-state.
/* eslint-disable @typescript-eslint/no-explicit-any */
import { readDeviceChoice } from "../../../ui/devices";
import { create } from "zustand";
import { callApi, callWindowApi, chatApi } from "../../../ipc/api";
import { ERROR_KEYS as CONTRACT_ERROR_KEYS } from "../../../ipc/contract.gen";
import { errorCode } from "../../../ipc/invoke";
import { createCallEngine, type CallEngine, type EngineEvent, type JoinAnswer, type PeerInfo } from "../engine/call_engine";
import { callTones } from "../tones";
import { readCallPolicy } from "./call_policy";
export { readCallPolicy, type CallPolicy } from "./call_policy";

export type Phase = "calling" | "connecting" | "live" | "ended";
export type EndReason = "ended" | "noAnswer" | "declined" | "busy" | "failed" | "lost" | "removed";
export interface CallRecord {
  id: string;
  conversation_id: string;
  video: boolean;
  group: boolean;
  status: string;
  result?: string | null;
  end_reason?: string | null;
  answered_at?: string | null;
  started_by: string;
  joined_count?: number;
  participants: { user_id: string; state: string }[];
  [k: string]: unknown;
}
export interface ChatLook { title: string | null; photo: string | null; caller: string | null }
export interface IncomingCall { call: CallRecord; ring: boolean; chat: ChatLook | null }
export interface ActiveCall {
  call: CallRecord;
  outgoing: boolean;
  phase: Phase;
  muted: boolean;
  camera: boolean;
  peerMuted: boolean;
  remoteVideo: unknown | null;
  localVideo: unknown | null;
  reconnecting: boolean;
  liveSince: number | null;
  end: EndReason | null;
  minimized: boolean;
  identity: string;
  peers: PeerInfo[];
  speakers: string[];
  sharing: boolean;
  screen: { identity: string; track: unknown } | null;
}
export type Mode = "ring" | "full" | "mini";
export type MuteSource = "microphone" | "camera" | "screen_share";
export interface MemberLook { name: string; photo: string | null; admin: boolean }
export interface ChatMembers { look: ChatLook | null; members: Record<string, MemberLook> }
export interface SignedInUser { id: string; display_name: string; photo?: string | null }

/** The user id of a media identity: its text before the first colon. */
export const userOfIdentity = (identity: string) => identity.split(":")[0];

// After a host stopped the own share, the share's own stop says nothing.
const HOST_STOP_QUIET_MS = 3000;
const SHARE_STOPPED_AFTER_MS = 1500;

export const ENDED_MS = 1800;
const ENDED_KEEP_MS = 120000;

const ERROR_KEYS: Record<string, string> = {
  "call.busy": "call.err.busy",
  "call.in_another_call": "call.err.inAnother",
  "call.already_active": "call.err.alreadyActive",
  "call.too_many": "call.err.tooMany",
  "call.unavailable": "call.err.unavailable",
  "call.disabled": "call.err.disabled",
  "call.video_disabled": "call.err.videoDisabled",
  "call.e2e_not_ready": CONTRACT_ERROR_KEYS["call.e2e_not_ready"],
  "call.ended": "call.err.ended",
  "call.answered_elsewhere": "call.answeredElsewhere",
  "call.full": "call.err.full",
  "call.removed": "call.err.removed",
  "call.not_host": "call.err.notHost",
  "call.not_group": "call.err.notGroup",
  "call.participant_not_found": "call.err.notInCall",
  "call.participant_self": "call.err.self",
  "call.e2e_not_started": CONTRACT_ERROR_KEYS["call.e2e_not_started"],
  "call.not_allowed": CONTRACT_ERROR_KEYS["call.not_allowed"],
};
export function errorKeyOf(e: unknown): string {
  return ERROR_KEYS[errorCode(e)] ?? "call.err.failed";
}

/** How a one-to-one call that the service ended ends here. */
export function endReasonOf(call: CallRecord, outgoing: boolean): EndReason {
  if (call.end_reason === "disconnected" || call.end_reason === "error") return call.result === "answered" ? "lost" : "failed";
  switch (call.result) {
    case "missed": return outgoing ? "noAnswer" : "ended";
    case "declined": return outgoing ? "declined" : "ended";
    case "busy": return "busy";
    case "failed": return "failed";
    default: return "ended";
  }
}

/** Where the store sends what leaves it: notices, the main window's relay, the clock. */
export interface CallOutlets {
  say(tone: "ok" | "error", key: string, params?: Record<string, string>, toMain?: boolean): void;
  emitMain(event: string, payload: unknown): void;
}

interface CallWindowState {
  enabled: boolean;
  videoEnabled: boolean;
  incoming: IncomingCall | null;
  current: ActiveCall | null;
  pending: boolean;
  handled: boolean;
  endedCalls: Record<string, CallRecord>;
  // The other person of a one-to-one chat, by chat id, as call_peer answered.
  peerNames: Record<string, string>;
  // The members of a group call's chat, by chat id, for names and host rights.
  memberNames: Record<string, ChatMembers>;
  me: SignedInUser | null;
  setMe(me: SignedInUser | null): void;
  toggleScreen(): Promise<void>;
  /** Whether the local user may mute and remove others in the current group call. */
  isHost(): boolean;
  start(conversationId: string, video: boolean, group: boolean): Promise<void>;
  join(call: CallRecord): Promise<void>;
  ringIn(call: CallRecord, ring: boolean, chat?: ChatLook | null): void;
  accept(): Promise<void>;
  decline(): Promise<void>;
  hangUp(): Promise<void>;
  toggleMute(): void;
  toggleCamera(): void;
  mute(userId: string, sources: MuteSource[]): Promise<void>;
  remove(userId: string): Promise<boolean>;
  setMinimized(flag: boolean): void;
  handleOpen(payload: any): void;
  onChat(e: any): void;
  onEngine(e: EngineEvent): void;
  closeRequested(): Promise<void>;
  engine(): CallEngine;
}

function newCall(call: CallRecord, outgoing: boolean, phase: Phase, identity: string): ActiveCall {
  return {
    call, outgoing, phase, identity, muted: false, camera: call.video, peerMuted: false, remoteVideo: null,
    localVideo: null, reconnecting: false, liveSince: null, end: null, minimized: false, peers: [], speakers: [],
    sharing: false, screen: null,
  };
}

export function createCallWindowStore(outlets: CallOutlets, makeEngine: () => CallEngine = () => createCallEngine({ devices: readDeviceChoice })) {
  let engine: CallEngine | null = null;
  let clearTimer: ReturnType<typeof setTimeout> | null = null;
  // Calls the user ended while their start or join was under way: left once answered.
  const abandoned = new Set<string>();
  let abandonPending = false;
  let hostStoppedAt = 0;
  let shareStoppedTimer: ReturnType<typeof setTimeout> | null = null;

  const store = create<CallWindowState>((set, get) => {
    const live = () => { const c = get().current; return c && c.phase !== "ended" ? c : null; };
    const update = (id: string, patch: Partial<ActiveCall>) => {
      const c = get().current;
      if (c?.call.id === id) set({ current: { ...c, ...patch } });
    };
    const goLive = (id: string) => {
      const c = get().current;
      if (!c || c.call.id !== id || c.phase === "live" || c.phase === "ended") return;
      callTones.cue("connected");
      update(id, { phase: "live", liveSince: Date.now() });
    };
    const end = (id: string, reason: EndReason, call?: CallRecord, disconnect = true) => {
      const c = get().current;
      if (!c || c.call.id !== id || c.phase === "ended") return;
      callTones.cue(reason === "busy" || reason === "declined" ? "busy" : "ended");
      if (disconnect) void engine?.disconnect();
      update(id, { phase: "ended", end: reason, call: call ?? c.call, remoteVideo: null, localVideo: null, reconnecting: false, minimized: false });
      if (clearTimer) clearTimeout(clearTimer);
      clearTimer = setTimeout(() => {
        const now = get().current;
        if (now?.call.id === id && now.phase === "ended") set({ current: null });
      }, ENDED_MS);
    };
    const nameOf = (chatId: string, userId: unknown): string | null =>
      typeof userId === "string" ? get().memberNames[chatId]?.members[userId]?.name ?? null : null;
    const sayRemoved = (chatId: string, by: unknown) => {
      const name = nameOf(chatId, by);
      if (name) outlets.say("error", "call.removedBy", { name }, true);
      else outlets.say("error", "call.removedByHost", undefined, true);
    };
    const loadMembers = (chatId: string, look: ChatLook | null) => {
      if (get().memberNames[chatId]) return;
      set({ memberNames: { ...get().memberNames, [chatId]: { look, members: {} } } });
      void loadMemberNames(chatId).then((members) => {
        const had = get().memberNames[chatId];
        set({ memberNames: { ...get().memberNames, [chatId]: { look: had?.look ?? look, members } } });
      });
    };
    const remember = (call: CallRecord) => {
      set({ endedCalls: { ...get().endedCalls, [call.id]: call } });
      setTimeout(() => {
        const rest = { ...get().endedCalls };
        delete rest[call.id];
        set({ endedCalls: rest });
      }, ENDED_KEEP_MS);
    };
    const connectMedia = async (answer: JoinAnswer, video: boolean) => {
      try {
        await get().engine().connect(answer, video);
        if (answer.call.group) goLive(answer.call.id);
      } catch {
        if (get().current?.call.id !== answer.call.id) return;
        outlets.say("error", "call.err.media");
        callApi.leave(answer.call.id).catch(() => undefined);
        end(answer.call.id, "failed");
      }
    };
    // A start or join the user gave up while it was under way is left, never kept.
    const keepAnswer = (answer: JoinAnswer): boolean => {
      if (!abandonPending) return true;
      abandonPending = false;
      abandoned.add(answer.call.id);
      callApi.leave(answer.call.id).catch(() => undefined);
      return false;
    };
    const entered = (answer: JoinAnswer, outgoing: boolean, video: boolean) => {
      if (clearTimer) clearTimeout(clearTimer);
      const ended = get().endedCalls[answer.call.id];
      const group = answer.call.group;
      set({
        current: newCall((ended ?? answer.call) as CallRecord, outgoing, outgoing && !group ? "calling" : "connecting", answer.identity),
        pending: false,
        incoming: get().incoming?.call.id === answer.call.id ? null : get().incoming,
      });
      if (ended) {
        end(answer.call.id, outgoing ? endReasonOf(ended, true) : "ended", ended);
        return;
      }
      if (outgoing && !group) callTones.play("ringback");
      void connectMedia(answer, video);
    };

    return {
      ...readCallPolicy(),
      incoming: null,
      current: null,
      pending: false,
      handled: false,
      endedCalls: {},
      peerNames: {},
      memberNames: {},
      me: null,

      setMe(me) { set({ me }); },

      isHost() {
        const c = get().current;
        const me = get().me;
        if (!c || !c.call.group || !me) return false;
        return c.call.started_by === me.id || !!get().memberNames[c.call.conversation_id]?.members[me.id]?.admin;
      },

      async toggleScreen() {
        const c = get().current;
        if (!c || c.phase !== "live" || !engine) return;
        if (c.sharing) { await engine.setScreen(false).catch(() => undefined); return; }
        if (!get().videoEnabled) { outlets.say("error", "call.err.videoDisabled"); return; }
        if (c.screen) { outlets.say("error", "call.err.someoneSharing"); return; }
        try {
          await engine.setScreen(true);
        } catch (e) {
          const code = e instanceof Error ? e.message : String(e);
          if (code === "call.share_cancelled") return;
          outlets.say("error", code === "call.someone_sharing" ? "call.err.someoneSharing" : code === "call.share_denied" ? "call.err.shareDenied" : "call.err.share");
        }
      },

      async start(conversationId, video, group) {
        if (get().pending) return;
        if (live()) { outlets.say("error", "call.err.inAnother"); return; }
        set({ pending: true });
        try {
          const answer = (await (group ? callApi.startGroup(conversationId, video) : callApi.start(conversationId, video))) as unknown as JoinAnswer;
          if (!keepAnswer(answer)) { set({ pending: false }); return; }
          entered(answer, true, video);
        } catch (e) {
          set({ pending: false });
          abandonPending = false;
          if (errorCode(e) === "call.busy") callTones.cue("busy");
          outlets.say("error", errorKeyOf(e));
        }
      },

      async join(call) {
        if (get().pending) return;
        const c = live();
        if (c) { if (c.call.id !== call.id) outlets.say("error", "call.err.inAnother"); return; }
        set({ pending: true });
        try {
          const answer = (await callApi.join(call.id)) as unknown as JoinAnswer;
          if (!keepAnswer(answer)) { set({ pending: false }); return; }
          entered(answer, false, answer.call.video);
        } catch (e) {
          set({ pending: false });
          abandonPending = false;
          outlets.say("error", errorKeyOf(e));
        }
      },

      ringIn(call, ring, chat = null) {
        if (get().current?.call.id === call.id || get().endedCalls[call.id]) return;
        const inc = get().incoming;
        if (inc && inc.call.id === call.id) {
          if (!inc.chat && chat) set({ incoming: { ...inc, chat } });
          return;
        }
        set({ incoming: { call, ring, chat: chat ?? null } });
        if (ring) callTones.play("ring");
      },

      async accept() {
        const inc = get().incoming;
        if (!inc || get().pending) return;
        callTones.stop();
        set({ pending: true });
        if (live()) await get().hangUp();
        try {
          const answer = (await callApi.join(inc.call.id)) as unknown as JoinAnswer;
          if (!keepAnswer(answer)) { set({ pending: false }); return; }
          entered(answer, false, inc.call.video);
        } catch (e) {
          set({ pending: false, incoming: get().incoming?.call.id === inc.call.id ? null : get().incoming });
          outlets.say("error", errorKeyOf(e));
        }
      },

      async decline() {
        const inc = get().incoming;
        if (!inc) return;
        callTones.stop();
        // Sent before the panel goes: with nothing left to show the window closes.
        const sent = callApi.decline(inc.call.id).catch(() => undefined);
        set({ incoming: null });
        await sent;
      },

      async hangUp() {
        const c = live();
        if (!c) {
          // Ended while the start or join is still under way: leave it once answered.
          if (get().pending) abandonPending = true;
          return;
        }
        end(c.call.id, "ended", undefined, false);
        await callApi.leave(c.call.id).catch(() => undefined);
        await engine?.disconnect();
      },

      toggleMute() {
        const c = live();
        if (!c) return;
        const muted = !c.muted;
        update(c.call.id, { muted });
        void engine?.setMic(!muted);
      },

      toggleCamera() {
        const c = live();
        if (!c) return;
        if (!c.camera && !get().videoEnabled) { outlets.say("error", "call.err.videoDisabled"); return; }
        update(c.call.id, { camera: !c.camera });
        void engine?.setCamera(!c.camera);
      },

      async mute(userId, sources) {
        const c = live();
        if (!c || !c.call.group) return;
        await callApi.mute(c.call.id, userId, sources).catch((e) => outlets.say("error", errorKeyOf(e)));
      },

      async remove(userId) {
        const c = live();
        if (!c || !c.call.group) return false;
        try {
          await callApi.remove(c.call.id, userId);
          return true;
        } catch (e) {
          outlets.say("error", errorKeyOf(e));
          return false;
        }
      },

      setMinimized(flag) {
        const c = get().current;
        if (c) update(c.call.id, { minimized: flag });
      },

      handleOpen(p) {
        const chatId: string | undefined = p?.kind === "start" ? p.conversation_id : p?.call?.conversation_id;
        const group = p?.kind === "start" ? !!p.group : !!p?.call?.group;
        if (chatId && group) loadMembers(chatId, p?.chat ?? null);
        if (chatId && !group)
          callWindowApi.peer(chatId)
            .then((u) => {
              const name = (u as { display_name?: string } | null)?.display_name;
              if (name) set({ peerNames: { ...get().peerNames, [chatId]: name } });
            })
            .catch(() => undefined);
        // Marked handled only once the payload's call is pending or ringing, so the
        // window-mode rule never sees a handled payload with nothing to show.
        if (p?.kind === "start") void get().start(p.conversation_id, !!p.video, !!p.group);
        else if (p?.kind === "join") void get().join(p.call);
        else if (p?.call) get().ringIn(p.call, !!p.ring, p.chat ?? null);
        set({ handled: true });
      },

      onChat(e) {
        const inc = get().incoming;
        const cur = get().current;
        switch (e.kind) {
          case "policy":
            set({ enabled: !!e.calls, videoEnabled: !!e.calls && !!e.video_calls });
            break;
          case "call_incoming":
            get().ringIn(e.call, e.ring);
            break;
          case "group_call_started":
            if (e.ring && !e.by_me) get().ringIn(e.call, true);
            else if (cur?.call.id === e.call.id) update(e.call.id, { call: e.call });
            break;
          case "group_call_updated": {
            const call = { ...e.call, joined_count: e.joined_count };
            if (inc && inc.call.id === call.id) {
              const endsRing = e.reason === "ring_ended" || (e.about_me && !e.this_device && ["joined", "declined", "removed"].includes(e.reason));
              if (endsRing && !(get().pending && e.reason === "joined")) { callTones.stop(); set({ incoming: null }); }
              else set({ incoming: { ...inc, call } });
            }
            if (!cur || cur.call.id !== call.id || cur.phase === "ended") {
              if (cur?.call.id === call.id && e.this_device && e.reason === "removed") sayRemoved(call.conversation_id, e.by);
              break;
            }
            update(call.id, { call });
            if (!e.this_device) break;
            if (e.reason === "muted") {
              const sources: string[] = e.sources?.length ? e.sources : ["microphone"];
              const name = nameOf(call.conversation_id, e.by);
              const say = (named: string, plain: string) => (name ? outlets.say("error", named, { name }) : outlets.say("error", plain));
              if (sources.length === 1 && sources[0] === "screen_share") {
                hostStoppedAt = Date.now();
                if (shareStoppedTimer) clearTimeout(shareStoppedTimer);
                shareStoppedTimer = null;
                void engine?.setScreen(false).catch(() => undefined);
                say("call.shareStoppedBy", "call.shareStoppedByHost");
                break;
              }
              if (sources.includes("microphone")) { update(call.id, { muted: true }); void engine?.setMic(false); }
              if (sources.includes("camera")) { update(call.id, { camera: false }); void engine?.setCamera(false); }
              if (sources.includes("microphone")) say("call.mutedBy", "call.mutedByHost");
              else say("call.cameraOffBy", "call.cameraOffByHost");
            } else if (e.reason === "removed") {
              end(call.id, "removed");
              sayRemoved(call.conversation_id, e.by);
            } else if (e.reason === "left") {
              end(call.id, cur.phase === "live" ? "lost" : "failed");
            }
            break;
          }
          case "group_call_ended":
            remember(e.call);
            if (inc?.call.id === e.call.id) { callTones.stop(); set({ incoming: null }); }
            if (cur?.call.id === e.call.id) end(e.call.id, "ended", e.call);
            break;
          case "call_updated":
            if (inc && inc.call.id === e.call.id) {
              if (e.reason === "answered" && !get().pending) {
                callTones.stop();
                set({ incoming: null });
                outlets.say("ok", "call.answeredElsewhere", undefined, true);
              } else set({ incoming: { ...inc, call: e.call } });
            }
            if (cur && cur.call.id === e.call.id) {
              update(e.call.id, { call: e.call });
              if (e.reason === "answered" && cur.phase === "calling") { callTones.stop(); update(e.call.id, { phase: "connecting" }); }
              if (e.reason === "connected" && e.call.answered_at) goLive(e.call.id);
            }
            break;
          case "call_ended":
            remember(e.call);
            if (inc?.call.id === e.call.id) { callTones.stop(); set({ incoming: null }); }
            if (cur && cur.call.id === e.call.id) end(e.call.id, endReasonOf(e.call, cur.outgoing), e.call);
            break;
          case "call_keys":
            if (cur && cur.phase !== "ended" && cur.call.id === e.keys?.call_id) void engine?.setKeys(e.keys);
            break;
        }
      },

      onEngine(e) {
        const c = live();
        if (!c) return;
        const id = c.call.id;
        switch (e.kind) {
          case "peer_joined": if (!c.call.group) goLive(id); break;
          case "peers": update(id, { peers: e.peers }); break;
          case "speakers": update(id, { speakers: e.identities }); break;
          case "local_muted": if (c.call.group) update(id, e.source === "mic" ? { muted: true } : { camera: false }); break;
          case "remote_video": update(id, { remoteVideo: e.track }); break;
          case "local_video": update(id, { localVideo: e.track }); break;
          case "peer_muted": update(id, { peerMuted: e.muted }); break;
          case "reconnecting": update(id, { reconnecting: true }); break;
          case "reconnected": update(id, { reconnecting: false }); break;
          case "remote_screen": update(id, { screen: e.share }); break;
          case "local_screen":
            update(id, { sharing: e.on });
            if (!e.on && e.stopped) {
              if (shareStoppedTimer) clearTimeout(shareStoppedTimer);
              shareStoppedTimer = setTimeout(() => {
                shareStoppedTimer = null;
                if (Date.now() - hostStoppedAt >= HOST_STOP_QUIET_MS) outlets.say("error", "call.shareStopped");
              }, SHARE_STOPPED_AFTER_MS);
            }
            break;
          case "lost":
            if (c.call.group && e.reason) end(id, e.reason === "removed" ? "removed" : "ended");
            else {
              callApi.leave(id).catch(() => undefined);
              end(id, c.phase === "live" ? "lost" : "failed");
            }
            break;
          case "need_keys":
            callApi.keys(id).then((k) => engine?.setKeys(k as never)).catch(() => undefined);
            break;
          case "device_error":
            outlets.say("error", e.device === "mic" ? "call.err.mic" : "call.err.camera");
            update(id, e.device === "mic" ? { muted: true } : { camera: false });
            break;
        }
      },

      async closeRequested() {
        if (live()) await get().hangUp();
        else if (get().incoming) await get().decline();
        else await callWindowApi.close().catch(() => undefined);
      },

      engine() {
        if (!engine) {
          engine = makeEngine();
          engine.subscribe((e) => get().onEngine(e));
        }
        return engine;
      },
    };
  });

  // The window-mode rule and the busy relay, after every change.
  let lastBusy: { busy: boolean; callId: string | null } | null = null;
  let lastMode: { mode: Mode; video: boolean } | null = null;
  const follow = () => {
    const s = store.getState();
    const c = s.current;
    const busy = s.pending || (!!c && c.phase !== "ended");
    const callId = busy && c ? c.call.id : null;
    if (!lastBusy || lastBusy.busy !== busy || lastBusy.callId !== callId) {
      lastBusy = { busy, callId };
      outlets.emitMain("vy://call-state", lastBusy);
    }
    let mode: Mode | null;
    if (c?.phase === "ended") mode = lastMode?.mode ?? "full";
    else if (c) mode = s.incoming ? "full" : c.minimized ? "mini" : "full";
    else mode = s.incoming ? "ring" : null;
    if (!mode) {
      if (s.handled && !s.pending) void callWindowApi.close().catch(() => undefined);
      return;
    }
    const video = c ? (c.call.group ? !c.minimized : c.call.video || c.camera || !!c.remoteVideo) : !!s.incoming?.call.video;
    if (!lastMode || lastMode.mode !== mode || lastMode.video !== video) {
      lastMode = { mode, video };
      void callWindowApi.mode(mode, video).catch(() => undefined);
    }
  };
  store.subscribe(follow);
  return { store, follow };
}

/** Chat members' names for the group call screens, loaded once per chat. */
export async function loadMemberNames(conversationId: string): Promise<Record<string, MemberLook>> {
  const out: Record<string, MemberLook> = {};
  let cursor: string | null = null;
  for (let page = 0; page < 5; page++) {
    try {
      const r = (await chatApi.membersPage(conversationId, "", cursor)) as any;
      for (const m of r?.items ?? [])
        out[m.user.id] = { name: m.user.display_name, photo: m.user.photo?.id ?? null, admin: m.role === "owner" || m.role === "admin" };
      cursor = r?.next_cursor ?? null;
      if (!cursor) break;
    } catch {
      break;
    }
  }
  return out;
}
