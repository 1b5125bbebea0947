// Per-chat state of the composer: draft text, reply, edit, staged files, and focus. A
// draft's reply target whose message is not loaded yet is held (its id and quote) until it is.
import { create } from "zustand";
import type { StagedFile } from "../../../ipc/types";
import type { Message } from "../../message";
import { storeFace } from "../../../ui/store";

export interface HeldReply { id: string; quote: string | null }

interface ComposerState {
  drafts: Record<string, string>;
  replyTo: Record<string, Message>;
  replyQuote: Record<string, string | null>;
  heldReply: Record<string, HeldReply>;
  editing: Record<string, Message>;
  staged: Record<string, StagedFile[]>;
  dragOver: boolean;
  focusTick: number;
  setDraft(chatId: string, text: string): void;
  reply(m: Message, quote: string | null): void;
  hold(chatId: string, reply: HeldReply): void;
  edit(m: Message): void;
  cancel(chatId: string): void;
  addStaged(chatId: string, files: StagedFile[]): void;
  removeStaged(chatId: string, token: string): void;
  takeStaged(chatId: string): StagedFile[];
  focus(): void;
  setDragOver(on: boolean): void;
  reset(): void;
}

function without<V>(map: Record<string, V>, key: string): Record<string, V> {
  if (!(key in map)) return map;
  const next = { ...map };
  delete next[key];
  return next;
}

export const composerStore = create<ComposerState>((set, get) => ({
  drafts: {},
  replyTo: {},
  replyQuote: {},
  heldReply: {},
  editing: {},
  staged: {},
  dragOver: false,
  focusTick: 0,
  setDraft: (chatId, text) => set({ drafts: { ...get().drafts, [chatId]: text } }),
  reply: (m, quote) => {
    const s = get();
    const c = m.conversation_id;
    set({
      replyTo: { ...s.replyTo, [c]: m }, replyQuote: { ...s.replyQuote, [c]: quote }, heldReply: without(s.heldReply, c),
      editing: without(s.editing, c), focusTick: s.focusTick + 1,
    });
  },
  hold: (chatId, reply) => {
    const s = get();
    set({ replyTo: without(s.replyTo, chatId), replyQuote: without(s.replyQuote, chatId), heldReply: { ...s.heldReply, [chatId]: reply } });
  },
  edit: (m) => {
    const s = get();
    const c = m.conversation_id;
    set({
      editing: { ...s.editing, [c]: m }, replyTo: without(s.replyTo, c), replyQuote: without(s.replyQuote, c),
      heldReply: without(s.heldReply, c), focusTick: s.focusTick + 1,
    });
  },
  cancel: (chatId) => {
    const s = get();
    set({
      replyTo: without(s.replyTo, chatId), replyQuote: without(s.replyQuote, chatId), heldReply: without(s.heldReply, chatId),
      editing: without(s.editing, chatId),
    });
  },
  addStaged: (chatId, files) => set({
    staged: { ...get().staged, [chatId]: [...(get().staged[chatId] ?? []), ...files] }, focusTick: get().focusTick + 1,
  }),
  removeStaged: (chatId, token) => set({ staged: { ...get().staged, [chatId]: (get().staged[chatId] ?? []).filter((f) => f.token !== token) } }),
  takeStaged: (chatId) => {
    const list = get().staged[chatId] ?? [];
    if (list.length) set({ staged: without(get().staged, chatId) });
    return list;
  },
  focus: () => set({ focusTick: get().focusTick + 1 }),
  setDragOver: (dragOver) => { if (get().dragOver !== dragOver) set({ dragOver }); },
  reset: () => set({ drafts: {}, replyTo: {}, replyQuote: {}, heldReply: {}, editing: {}, staged: {}, dragOver: false }),
}));

export const composerState = storeFace(composerStore);
