// The least the shell calls of the updater; the updater screens grow it.
import { create } from "zustand";

interface UpdaterState { minVersion: string | null; require(v: string | null): void; start(): () => void }
export const updaterStore = create<UpdaterState>((set) => ({
  minVersion: null,
  require: (minVersion) => set({ minVersion }),
  start: () => () => undefined,
}));
