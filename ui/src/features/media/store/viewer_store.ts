// The full-window media viewer: the pictures and videos it walks through and where it is.
import { create } from "zustand";
import type { Attachment, Message } from "../../message";
import { attachmentsOf, isInlinePicture, isPlayableVideo } from "../parts/layout";
import { storeFace } from "../../../ui/store";

export interface ViewerItem { a: Attachment; m: Message }
interface ViewerState {
  items: ViewerItem[]; index: number; open: boolean; zoomFrom: string | null;
  show(items: ViewerItem[], attachmentId: string, zoomFrom?: string | null): void;
  go(step: number): void;
  close(): void;
}
export const viewerStore = create<ViewerState>((set, get) => ({
  items: [], index: 0, open: false, zoomFrom: null,
  show(items, attachmentId, zoomFrom = null) {
    if (!items.length) return;
    const i = items.findIndex((x) => x.a.id === attachmentId);
    set({ items, index: Math.max(0, i), open: true, zoomFrom });
  },
  go(step) {
    const s = get();
    const index = Math.min(s.items.length - 1, Math.max(0, s.index + step));
    if (index !== s.index) set({ index, zoomFrom: null });
  },
  close: () => set({ open: false, zoomFrom: null }),
}));

/** The pictures and videos of the messages, skipping deleted and sticker messages. */
export function viewerItems(messages: Message[]): ViewerItem[] {
  const out: ViewerItem[] = [];
  for (const m of messages) {
    if (m.deleted_at || m.sticker) continue;
    for (const a of attachmentsOf(m)) if (isInlinePicture(a) || isPlayableVideo(a)) out.push({ a, m });
  }
  return out;
}

/** Opens the viewer on the media of the message's loaded timeline (or the message alone). */
export function openViewer(messages: Message[] | undefined, m: Message, a: Attachment, zoomFrom: string | null = null): void {
  const list = messages?.some((x) => x.id === m.id) ? messages : [m];
  viewerStore.getState().show(viewerItems(list), a.id, zoomFrom);
}
export const viewerState = storeFace(viewerStore);
