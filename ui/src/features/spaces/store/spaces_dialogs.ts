// The one spaces dialog of the window: opening another replaces it.
import { create } from "zustand";
import type { Space } from "../../../ipc/types";
import { storeFace } from "../../../ui/store";

export type SpacesDialogKind = "browseSpaces" | "browseChannels" | "newSpace" | "newChannel" | "edit" | "members" | "leave";
export interface SpacesDialogRequest { kind: SpacesDialogKind; space?: Space }

interface SpacesDialogState {
  open: SpacesDialogRequest | null;
  show(kind: SpacesDialogKind, space?: Space): void;
  close(): void;
}

export const spacesDialogs = create<SpacesDialogState>((set) => ({
  open: null,
  show(kind, space) { set({ open: { kind, space } }); },
  close() { set({ open: null }); },
}));
export const spacesDialogsState = storeFace(spacesDialogs);
