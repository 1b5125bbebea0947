// The main window's side of calls: the call policy (kept in local storage for the call
// window), whether the call window reports a call, and the live group call of each chat.
import { create } from "zustand";
import { callApi, callWindowApi } from "../../../ipc/api";
import type { ChatEvent } from "../../../ipc/contract.gen";
import { listen } from "../../../ipc/bridge";
import { toastState } from "../../toast";
import { translate, type Key } from "../../../i18n/i18n";
import { languageOf } from "../screen/language";
import { readCallPolicy } from "./call_policy";
import type { CallRecord, ChatLook } from "./window_store";
import { storeFace } from "../../../ui/store";

const isLive = (c: CallRecord | null | undefined): c is CallRecord => !!c && c.group && c.status !== "ended";

interface MainCallState {
  enabled: boolean;
  videoEnabled: boolean;
  groupMax: number;
  busy: boolean;
  callId: string | null;
  pending: boolean;
  live: Record<string, CallRecord>;
  start(conversationId: string, video: boolean, look?: ChatLook): Promise<void>;
  join(call: CallRecord, look: ChatLook | null): Promise<void>;
  refreshLive(conversationId: string): Promise<void>;
  showCall(): void;
  setLive(conversationId: string, call: CallRecord | null): void;
  onChat(e: ChatEvent): void;
  listen(): Promise<() => void>;
}

function toast(tone: "ok" | "error", key: string, params?: Record<string, string>) {
  toastState.now().show(tone, translate(languageOf(), key as Key, params));
}

export const mainCallStore = create<MainCallState>((set, get) => ({
  ...readCallPolicy(),
  busy: false,
  callId: null,
  pending: false,
  live: {},

  async start(conversationId, video, look) {
    if (get().pending) return;
    if (get().busy) { toast("error", "call.err.inAnother"); return; }
    set({ pending: true });
    try {
      await callWindowApi.start(conversationId, video, look ? { chat: look as never } : undefined);
    } catch {
      toast("error", "call.err.failed");
    } finally {
      set({ pending: false });
    }
  },

  async join(call, look) {
    if (get().pending) return;
    if (get().callId === call.id) { get().showCall(); return; }
    if (get().busy) { toast("error", "call.err.inAnother"); return; }
    set({ pending: true });
    try {
      await callWindowApi.join(call as never, look as never);
    } catch {
      toast("error", "call.err.failed");
    } finally {
      set({ pending: false });
    }
  },

  async refreshLive(conversationId) {
    try {
      const call = (await callApi.live(conversationId)) as unknown as CallRecord | null;
      if (isLive(call)) set({ live: { ...get().live, [conversationId]: call } });
      else {
        const live = { ...get().live };
        delete live[conversationId];
        set({ live });
      }
    } catch {
      // The banner keeps what it had.
    }
  },

  showCall() {
    callWindowApi.show().catch(() => undefined);
  },

  // An ended record of an older call leaves a newer live call in place.
  setLive(conversationId, call) {
    const live = { ...get().live };
    if (isLive(call)) live[conversationId] = call;
    else if (!call || live[conversationId]?.id === (call as CallRecord).id) delete live[conversationId];
    else return;
    set({ live });
  },

  onChat(e) {
    const ev = e as unknown as { kind: string; call: CallRecord; joined_count: number; calls: boolean; video_calls: boolean; call_max_participants: number };
    if (ev.kind === "group_call_started" || ev.kind === "group_call_updated") {
      get().setLive(ev.call.conversation_id, { ...ev.call, joined_count: ev.joined_count });
    } else if (ev.kind === "group_call_ended") {
      get().setLive(ev.call.conversation_id, { ...ev.call, status: "ended" });
    } else if (ev.kind === "policy") {
      const policy = { enabled: ev.calls, videoEnabled: ev.calls && ev.video_calls, groupMax: ev.calls ? ev.call_max_participants : 0 };
      try { localStorage.setItem("vy.callPolicy", JSON.stringify(policy)); } catch { /* kept in memory only */ }
      set(policy);
    }
  },

  async listen() {
    const offs = await Promise.all([
      listen("vy://call-state", (p) => {
        const s = p as { busy?: boolean; callId?: string | null };
        set({ busy: !!s.busy, callId: s.busy ? s.callId ?? null : null });
      }),
      listen("vy://call-say", (p) => {
        const s = p as { tone: "ok" | "error"; key: string; params?: Record<string, string> };
        toast(s.tone, s.key, s.params);
        if (["call.err.full", "call.err.ended", "call.err.removed"].includes(s.key))
          for (const chat of Object.keys(get().live)) void get().refreshLive(chat);
      }),
    ]);
    return () => offs.forEach((f) => f());
  },
}));

/** The main window's stand-in name for its call store. */
export const callStore = mainCallStore;

/** A device chosen in the settings reaches the call in progress. */
export function relayCallDevice(kind: "audioinput" | "audiooutput" | "videoinput", id: string): void {
  if (!mainCallStore.getState().busy) return;
  window.__VY__?.invoke("plugin:event|emit_to", { target: "call", event: "vy://call-device", payload: { kind, id } }).catch(() => undefined);
}
export const mainCallState = storeFace(mainCallStore);
export const callState = storeFace(callStore);
