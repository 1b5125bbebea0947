// Drafts, staged files and focus of the composer; the composer screen grows it.
import { create } from "zustand";
import type { StagedFile } from "../../../ipc/types";

interface ComposerState {
  drafts: Record<string, string>;
  staged: Record<string, StagedFile[]>;
  dragOver: boolean;
  focusTick: number;
  setDraft(chatId: string, text: string): void;
  addStaged(chatId: string, files: StagedFile[]): void;
  focus(): void;
  setDragOver(on: boolean): void;
  reset(): void;
}
export const composerStore = create<ComposerState>((set, get) => ({
  drafts: {},
  staged: {},
  dragOver: false,
  focusTick: 0,
  setDraft: (chatId, text) => set({ drafts: { ...get().drafts, [chatId]: text } }),
  addStaged: (chatId, files) => set({ staged: { ...get().staged, [chatId]: [...(get().staged[chatId] ?? []), ...files] } }),
  focus: () => set({ focusTick: get().focusTick + 1 }),
  setDragOver: (dragOver) => { if (get().dragOver !== dragOver) set({ dragOver }); },
  reset: () => set({ drafts: {}, staged: {}, dragOver: false }),
}));

export function clearDraftCaches(): void {
  composerStore.setState({ drafts: {} });
}
