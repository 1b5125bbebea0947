// The selected messages of one chat; a selection never leaks into another chat.
import { create } from "zustand";
import { storeFace } from "../../../ui/store";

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

interface ChatView {
  openId: string | null;
  timelines: Record<string, { messages: { id: string; deleted_at?: unknown }[] } | undefined>;
}

/** The selection as the chat's view keeps it: it goes when the open chat changes and
 *  loses the messages that were deleted or left the loaded history. */
export function pruneSelection(s: Selection, before: ChatView, after: ChatView): Selection {
  if (s.conv === null) return s;
  if (after.openId !== before.openId) return EMPTY;
  const tl = after.timelines[s.conv];
  if (tl === before.timelines[s.conv]) return s;
  const live = new Set((tl?.messages ?? []).filter((m) => !m.deleted_at).map((m) => m.id));
  const kept = [...s.ids].filter((id) => live.has(id));
  return kept.length === s.ids.size ? s : of(s.conv, new Set(kept));
}

/** Keeps the selection in step with the chat store; gives the unsubscribe. */
export function trackSelection(subscribe: (fn: (after: ChatView, before: ChatView) => void) => () => void): () => void {
  return subscribe((after, before) => {
    const s = messageSelection.getState();
    const next = pruneSelection(s, before, after);
    if (next !== s) messageSelection.setState({ conv: next.conv, ids: next.ids });
  });
}
export const messageSelectionState = storeFace(messageSelection);
