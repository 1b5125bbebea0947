// What the open chat's companions share: the forward request and jump requests; the
// selection is the encryption feature's message selection.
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

/** The selected messages of a chat, in timeline order: those still there and not deleted. */
export function selectedMessages(messages: Message[], ids: ReadonlySet<string>): Message[] {
  if (!ids.size) return [];
  return messages.filter((m) => ids.has(m.id) && !m.deleted_at);
}

/** The selection a drag makes: the base set with the range added, or taken away when the start was selected. */
export function dragSelection(base: ReadonlySet<string>, order: string[], from: string, to: string): Set<string> {
  const a = order.indexOf(from), b = order.indexOf(to);
  const next = new Set(base);
  if (a < 0 || b < 0) return next;
  const removing = base.has(from);
  for (let i = Math.min(a, b); i <= Math.max(a, b); i++) {
    if (removing) next.delete(order[i]); else next.add(order[i]);
  }
  return next;
}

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
