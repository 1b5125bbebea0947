// The search panel and in-chat find; the search screens grow it.
import { create } from "zustand";
import { chatState, viewState } from "../../chat";
import { threadState } from "../../threads";
import { storeFace } from "../../../ui/store";

export type SearchTab = "messages" | "files" | "people";
export interface SearchFilters {
  from: { id: string; name: string } | null;
  in: { id: string; name: string } | null;
  days: null | 1 | 7 | 30 | 365;
}
export const noFilters: SearchFilters = { from: null, in: null, days: null };

interface SearchState {
  panel: boolean;
  find: boolean;
  findTick: number;
  query: string;
  tab: SearchTab;
  filters: SearchFilters;
  setFind(on: boolean): void;
  openPanel(query?: string): void;
  closePanel(): void;
  setQuery(query: string): void;
  setTab(tab: SearchTab): void;
  setFilters(filters: Partial<SearchFilters>): void;
  showMessage(conversationId: string, seq: number, threadRootId: string | null): void;
}
export const searchStore = create<SearchState>((set, get) => ({
  panel: false,
  find: false,
  findTick: 0,
  query: "",
  tab: "messages",
  filters: noFilters,
  setFind: (find) => set((s) => ({ find, findTick: find ? s.findTick + 1 : s.findTick })),
  openPanel: (query) => set({ panel: true, find: false, query: query ?? get().query }),
  closePanel: () => set({ panel: false }),
  setQuery: (query) => set({ query }),
  setTab: (tab) => set({ tab }),
  setFilters: (filters) => set((s) => ({ filters: { ...s.filters, ...filters } })),
  showMessage(conversationId, seq, threadRootId) {
    set({ panel: false });
    threadState.now().setView(false);
    const open = chatState.now().openId === conversationId
      ? Promise.resolve(null) : chatState.now().open(conversationId).catch(() => null);
    void open.then(() => {
      if (threadRootId) threadState.now().openThread(conversationId, threadRootId, seq).catch(() => undefined);
      else viewState.now().requestJump(conversationId, seq);
    });
  },
}));
export const searchState = storeFace(searchStore);
