// The groups the user was taken out of: each keeps its line in the chat list until she
// has seen it (pressed it), or is added back.
import { create } from "zustand";
import { storeFace } from "../../../ui/store";

/** `by`: the name of who took her out, none when not known. */
export interface RemovedNotice { id: string; title: string; by: string | null }

interface RemovedState {
  notices: RemovedNotice[];
  add(n: RemovedNotice): void;
  dismiss(id: string): void;
}

export const removedNotices = create<RemovedState>((set, get) => ({
  notices: [],
  add: (n) => set({ notices: [n, ...get().notices.filter((x) => x.id !== n.id)] }),
  dismiss: (id) => {
    if (get().notices.some((x) => x.id === id)) set({ notices: get().notices.filter((x) => x.id !== id) });
  },
}));
export const removedNoticesState = storeFace(removedNotices);
