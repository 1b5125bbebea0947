// The chat picker for files dropped with no chat open.
import { create } from "zustand";
import type { StagedFile } from "../../../ipc/types";
import { storeFace } from "../../../ui/store";

interface PickChatState {
  files: StagedFile[] | null;
  row: string | null;
  ask(files: StagedFile[]): void;
  setRow(id: string | null): void;
  close(): void;
}
export const pickChatStore = create<PickChatState>((set, get) => ({
  files: null,
  row: null,
  // a second drop or paste while the dialog is open adds to what waits there
  ask: (files) => set({ files: [...(get().files ?? []), ...files] }),
  setRow: (row) => { if (get().row !== row) set({ row }); },
  close: () => set({ files: null }),
}));
export const pickChatState = storeFace(pickChatStore);
