// The open thread beside the chat; the thread screens grow it.
import { create } from "zustand";
import { chatApi } from "../../../ipc/api";
import type { ChatEvent } from "../../../ipc/contract.gen";

interface OpenThread { conversationId: string; rootId: string }
interface ThreadState {
  open: OpenThread | null;
  view: boolean;
  setView(on: boolean): void;
  openThread(chatId: string, rootId: string, aroundSeq?: number | null): Promise<unknown>;
  closeThread(): void;
  apply(e: ChatEvent): void;
  reset(): void;
}
export const threadStore = create<ThreadState>((set, get) => ({
  open: null,
  view: false,
  setView: (view) => set({ view }),
  async openThread(conversationId, rootId, aroundSeq = null) {
    set({ open: { conversationId, rootId } });
    try {
      return await chatApi.openThread(rootId, aroundSeq);
    } catch (e) {
      set({ open: null });
      throw e;
    }
  },
  closeThread() {
    if (!get().open) return;
    set({ open: null });
    chatApi.closeThread().catch(() => undefined);
  },
  apply(e) {
    const open = get().open;
    if (!open) return;
    if (e.kind === "conversation_removed" && e.id === open.conversationId) set({ open: null });
    if (e.kind === "messages_hidden" && e.conversation_id === open.conversationId && e.ids.includes(open.rootId)) set({ open: null });
  },
  reset: () => set({ open: null, view: false }),
}));
