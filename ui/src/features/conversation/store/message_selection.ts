// The selected messages of one chat; a selection never leaks into another chat.
import { create } from "zustand";
import type { Message } from "../../../ipc/types";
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

/** The selected messages of a chat, in timeline order: those still there and not deleted. */
export function selectedMessages(messages: Message[], ids: ReadonlySet<string>): Message[] {
  if (!ids.size) return [];
  return messages.filter((m) => ids.has(m.id) && !m.deleted_at);
}

/** The selection a drag makes: the base set with the range added, or taken away when the start was selected. */
export function dragSelection(base: ReadonlySet<string>, order: string[], from: string, to: string): Set<string> {
  const a = order.indexOf(from), b = order.indexOf(to);
  const next = new Set(base);
  if (a < 0 || b < 0) return next;
  const removing = base.has(from);
  for (let i = Math.min(a, b); i <= Math.max(a, b); i++) {
    if (removing) next.delete(order[i]); else next.add(order[i]);
  }
  return next;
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
