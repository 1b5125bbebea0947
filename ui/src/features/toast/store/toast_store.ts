import { create } from "zustand";
import { EDITION } from "../../../i18n/edition";
import { storeFace } from "../../../ui/store";

export interface Toast { id: number; tone: "ok" | "error"; text: string }

interface ToastState {
  toasts: Toast[];
  show(tone: Toast["tone"], text: string): void;
  dismiss(id: number): void;
}

/** One toast store with its own count of ids, so that a second one (tests) shares none. */
export function createToastStore() {
  let counter = 0;

  return create<ToastState>((set, get) => ({
    toasts: [],
    show(tone, text) {
      const id = ++counter;
      set({ toasts: [{ id, tone, text }] });
      const ms = tone === "error" ? 6000 : EDITION === "enterprise" ? 2500 : 1750;
      setTimeout(() => get().dismiss(id), ms);
    },
    dismiss(id) {
      const t = get().toasts;
      if (t.some((x) => x.id === id)) set({ toasts: t.filter((x) => x.id !== id) });
    },
  }));
}

export const toastStore = createToastStore();
export const toastState = storeFace(toastStore);
