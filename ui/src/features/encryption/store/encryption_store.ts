// The encryption status and held or lost messages; the encryption screens grow it.
import { create } from "zustand";
import { e2eApi } from "../../../ipc/api";

interface EncryptionState {
  status: string | null;
  unencrypted: boolean;
  held: Record<string, string>;
  lost: string | null;
  load(): void;
  setHeld(chatId: string, code: string): void;
  clearHeld(chatId: string): void;
  setLost(code: string): void;
  reset(): void;
}
export const encryptionStore = create<EncryptionState>((set, get) => ({
  status: null,
  unencrypted: false,
  held: {},
  lost: null,
  load() {
    e2eApi.status().then((s) => {
      const status = typeof s === "string" ? s : (s as { status?: string } | null)?.status ?? null;
      set({ status, unencrypted: status === "off" });
    }).catch(() => undefined);
  },
  setHeld: (chatId, code) => set({ held: { ...get().held, [chatId]: code } }),
  clearHeld(chatId) {
    if (!(chatId in get().held)) return;
    const held = { ...get().held };
    delete held[chatId];
    set({ held });
  },
  setLost: (lost) => set({ lost }),
  reset: () => set({ status: null, unencrypted: false, held: {}, lost: null }),
}));
