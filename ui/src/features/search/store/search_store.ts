// The search panel and in-chat find; the search screens grow it.
import { create } from "zustand";
import { chatStore, threadStore, viewStore } from "../../chat";

interface SearchState {
  panel: boolean;
  find: boolean;
  query: string;
  setFind(on: boolean): void;
  openPanel(query?: string): void;
  closePanel(): void;
  showMessage(conversationId: string, seq: number, threadRootId: string | null): void;
}
export const searchStore = create<SearchState>((set, get) => ({
  panel: false,
  find: false,
  query: "",
  setFind: (find) => set({ find }),
  openPanel: (query) => set({ panel: true, find: false, query: query ?? get().query }),
  closePanel: () => set({ panel: false }),
  showMessage(conversationId, seq, threadRootId) {
    set({ panel: false });
    threadStore.getState().setView(false);
    const open = chatStore.getState().openId === conversationId
      ? Promise.resolve(null) : chatStore.getState().open(conversationId).catch(() => null);
    void open.then(() => {
      if (threadRootId) threadStore.getState().openThread(conversationId, threadRootId, seq).catch(() => undefined);
      else viewStore.getState().requestJump(conversationId, seq);
    });
  },
}));
