// The open thread beside the chat, the threads view switch and the unread-thread count.
// Everything else the panel shows comes from the thread commands and the chat events.
import { create } from "zustand";
import { chatApi } from "../../../ipc/api";
import type { ChatEvent } from "../../../ipc/contract.gen";
import type { Draft, Message } from "../../../ipc/types";
import { storeFace } from "../../../ui/store";

export interface OpenThread {
  conversationId: string; rootId: string; root: Message | null; replies: Message[];
  hasMoreBefore: boolean; hasMoreAfter: boolean; following: boolean; lastReadSeq: number;
  focusSeq: number | null; draft: Draft | null; n: number;
}

interface ThreadState {
  open: OpenThread | null;
  view: boolean;
  unreadThreads: number;
  anyFollowed: boolean;
  apply(e: ChatEvent): void;
  openThread(chatId: string, rootId: string, focusSeq?: number | null): Promise<unknown>;
  closeThread(): void;
  setView(on: boolean): void;
  focused(): void;
  refreshCount(): Promise<void>;
  reset(): void;
}

export const COUNT_DELAY_MS = 400;

/** Merges by seq: a later message with the same seq replaces the earlier one. */
export function mergeReplies(a: Message[], b: Message[]): Message[] {
  const by = new Map<number, Message>();
  for (const m of a) by.set(m.seq, m);
  for (const m of b) by.set(m.seq, m);
  return [...by.values()].sort((x, y) => x.seq - y.seq);
}

export function reduceThread(open: OpenThread | null, e: ChatEvent): OpenThread | null {
  if (!open) return open;
  switch (e.kind) {
    case "thread":
      if (e.root.id !== open.rootId) return open;
      return {
        ...open, root: e.root, replies: mergeReplies(e.reset ? [] : open.replies, e.messages),
        hasMoreBefore: e.has_more_before, hasMoreAfter: e.has_more_after, following: e.following,
        lastReadSeq: Math.max(open.lastReadSeq, e.last_read_seq),
      };
    case "thread_state":
      if (e.root_id !== open.rootId) return open;
      return {
        ...open, following: e.following ?? open.following,
        lastReadSeq: e.last_read_seq == null ? open.lastReadSeq : Math.max(open.lastReadSeq, e.last_read_seq),
      };
    case "conversation_removed":
      return e.id === open.conversationId ? null : open;
    case "messages_hidden":
      if (e.conversation_id !== open.conversationId) return open;
      if (e.ids.includes(open.rootId)) return null;
      return { ...open, replies: open.replies.filter((m) => !e.ids.includes(m.id)) };
    case "history_cleared":
      if (e.conversation_id !== open.conversationId) return open;
      if (open.root && open.root.seq <= e.cleared_seq) return null;
      return { ...open, replies: open.replies.filter((m) => m.seq > e.cleared_seq) };
    default:
      return open;
  }
}

const initial = { open: null, view: false, unreadThreads: 0, anyFollowed: false };

/** One thread store: its count timer and the number of its last opening sit with it, so
 *  that a second one (tests) shares neither. */
export function createThreadStore() {
  let openings = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;

  return create<ThreadState>((set, get) => ({
    ...initial,
    apply(e) {
      const open = get().open;
      const next = reduceThread(open, e);
      if (next !== open) set({ open: next });
      const counts = e.kind === "thread_state" || (e.kind === "new_message" && e.thread_root_id !== null)
        || (e.kind === "connection" && e.status === "online");
      if (counts) {
        if (timer) clearTimeout(timer);
        timer = setTimeout(() => { timer = null; void get().refreshCount(); }, COUNT_DELAY_MS);
      }
    },
    async openThread(conversationId, rootId, focusSeq = null) {
      const n = ++openings;
      const cur = get().open;
      const same = cur && cur.rootId === rootId && cur.conversationId === conversationId;
      set({
        open: same
          ? { ...cur, focusSeq, n }
          : { conversationId, rootId, root: null, replies: [], hasMoreBefore: false, hasMoreAfter: false, following: false, lastReadSeq: 0, focusSeq, draft: null, n },
      });
      try {
        const answer = await chatApi.openThread(rootId, focusSeq);
        const now = get().open;
        if (now && now.n === n) set({ open: { ...now, draft: answer.draft } });
        return answer;
      } catch (err) {
        if (get().open?.n === n) set({ open: null });
        throw err;
      }
    },
    closeThread() {
      if (!get().open) return;
      set({ open: null });
      chatApi.closeThread().catch(() => undefined);
    },
    setView: (view) => set({ view }),
    focused() {
      const o = get().open;
      if (o && o.focusSeq !== null) set({ open: { ...o, focusSeq: null } });
    },
    async refreshCount() {
      try {
        const r = await chatApi.threads({ unreadOnly: false });
        set({ unreadThreads: r.unread_threads ?? 0, anyFollowed: r.items.length > 0 });
      } catch { /* the count stays */ }
    },
    reset() {
      if (timer) clearTimeout(timer);
      timer = null;
      set({ ...initial });
    },
  }));
}

export const threadStore = createThreadStore();
export const threadState = storeFace(threadStore);
