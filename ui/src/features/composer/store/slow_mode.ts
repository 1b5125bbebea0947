// The window's memory of its own sends per chat, for the slow-mode wait: one for the
// chat's composer and its thread replies alike, since the wait is the chat's. In memory
// only: after a restart the wait is the service's next_send_at alone.
import { create } from "zustand";
import type { Moderation } from "../../../ipc/types";
import { slowModeApplies } from "../parts/composer_rules";

interface SlowModeState {
  sentAt: Record<string, number>;
  /** Notes a send now, where slow mode makes this user wait. */
  noteSend(chatId: string, m: Moderation | null | undefined, now?: number): void;
}

export const slowModeStore = create<SlowModeState>((set) => ({
  sentAt: {},
  noteSend(chatId, m, now = Date.now()) {
    if (slowModeApplies(m)) set((s) => ({ sentAt: { ...s.sentAt, [chatId]: now } }));
  },
}));
