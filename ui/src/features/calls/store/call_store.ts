// Live group calls and the call policy; the call screens grow it.
import { create } from "zustand";
import { callApi } from "../../../ipc/api";
import type { ChatEvent } from "../../../ipc/contract.gen";
import { listen } from "../../../ipc/bridge";

interface CallState {
  live: Record<string, { id: string; joined: number; ended?: boolean }>;
  enabled: boolean;
  videoEnabled: boolean;
  listen(): Promise<() => void>;
  onChat(e: ChatEvent): void;
}
export const callStore = create<CallState>((set, get) => ({
  live: {},
  enabled: true,
  videoEnabled: true,
  async listen() {
    const offs = await Promise.all([listen("vy://call-state", () => undefined), listen("vy://call-say", () => undefined)]);
    return () => offs.forEach((f) => f());
  },
  onChat(e) {
    if (e.kind === "group_call_started" || e.kind === "group_call_updated") {
      set({ live: { ...get().live, [e.call.conversation_id]: { id: e.call.id, joined: e.joined_count } } });
    } else if (e.kind === "group_call_ended") {
      const live = { ...get().live };
      delete live[e.call.conversation_id];
      set({ live });
    } else if (e.kind === "policy") {
      set({ enabled: e.calls, videoEnabled: e.video_calls });
    }
  },
}));
export { callApi };
