// The spaces whose channel lists the sidebar shows unfolded; kept across restarts.
import { create } from "zustand";
import { storeFace } from "../../../ui/store";

const KEY = "vy.expandedSpaces";

function read(): string[] {
  try {
    const v = JSON.parse(localStorage.getItem(KEY) ?? "[]") as unknown;
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
  } catch {
    return [];
  }
}
function write(ids: string[]): void {
  try { localStorage.setItem(KEY, JSON.stringify(ids)); } catch { /* storage full or off: kept for this run */ }
}

interface Expanded { ids: string[]; show(id: string): void; toggle(id: string): void }
export const expandedSpacesStore = create<Expanded>((set, get) => ({
  ids: read(),
  show: (id) => { if (!get().ids.includes(id)) { const ids = [...get().ids, id]; write(ids); set({ ids }); } },
  toggle: (id) => {
    const ids = get().ids.includes(id) ? get().ids.filter((x) => x !== id) : [...get().ids, id];
    write(ids);
    set({ ids });
  },
}));
export const expandedSpacesState = storeFace(expandedSpacesStore);
