// What the open chat's companions share: the forward request and jump requests; the
// selection is the conversation's own.
import { create } from "zustand";
import { e2eApi } from "../../../ipc/api";
import type { Message } from "../../message";
import { storeFace } from "../../../ui/store";

export interface JumpRequest { conversationId: string; seq: number; n: number }

interface ViewState {
  forward: Message[];
  jump: JumpRequest | null;
  forwardThese(list: Message[]): void;
  closeForward(): void;
  requestJump(conversationId: string, seq: number): void;
  takeJump(n: number): void;
}

export const viewStore = create<ViewState>((set, get) => ({
  forward: [],
  jump: null,
  forwardThese: (list) => set({ forward: list }),
  closeForward: () => set({ forward: [] }),
  requestJump: (conversationId, seq) => set({ jump: { conversationId, seq, n: (get().jump?.n ?? 0) + 1 } }),
  takeJump: (n) => { if (get().jump?.n === n) set({ jump: null }); },
}));

interface E2eRequiredState { required: boolean; loaded: boolean; load(): void }

/** Whether the account must encrypt its direct chats; asked once. */
export const e2eRequiredStore = create<E2eRequiredState>((set, get) => ({
  required: false,
  loaded: false,
  load: () => {
    if (get().loaded) return;
    set({ loaded: true });
    e2eApi.required().then((r) => set({ required: r === true || (typeof r === "object" && !!r && (r as { required?: boolean }).required === true) }))
      .catch(() => set({ loaded: false }));
  },
}));
export const viewState = storeFace(viewStore);
export const e2eRequiredState = storeFace(e2eRequiredStore);
