// The selected messages of one chat; a selection never leaks into another chat.
import { create } from "zustand";

const NONE: ReadonlySet<string> = new Set<string>();

export interface Selection { conv: string | null; ids: ReadonlySet<string> }
interface SelectionStore extends Selection {
  set(conversationId: string, ids: Iterable<string>): void;
  toggle(conversationId: string, messageId: string): void;
  clear(): void;
}

const EMPTY: Selection = { conv: null, ids: NONE };
const of = (conv: string, ids: Set<string>): Selection => (ids.size === 0 ? EMPTY : { conv, ids });

export const messageSelection = create<SelectionStore>((set, get) => ({
  ...EMPTY,
  set: (conversationId, ids) => set(of(conversationId, new Set(ids))),
  toggle(conversationId, messageId) {
    const s = get();
    const ids = new Set(s.conv === conversationId ? s.ids : NONE);
    if (ids.has(messageId)) ids.delete(messageId); else ids.add(messageId);
    set(of(conversationId, ids));
  },
  clear: () => set(EMPTY),
}));

export function selectedIn(state: Selection, conversationId: string): ReadonlySet<string> {
  return state.conv === conversationId ? state.ids : NONE;
}
