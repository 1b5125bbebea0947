// The organisation actions on a chat: each sends one command and toasts its outcome.
// The lists themselves follow the events the commands cause.
import { chatApi, foldersApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import type { ConversationSummary, FolderList } from "../../../ipc/types";
import { currentLang, errorKey, translate, type Key } from "../../../i18n/i18n";
import { chatState } from "../../chat";
import { toastState } from "../../toast";
import { FOREVER, MAX_FOLDERS, folderById, isArchived, isUnread, movePin, pinnedIds, togglePin, withChat, type PinChange } from "../parts/rules";
import { create } from "zustand";
import type { FolderDef } from "../parts/rules";
import { storeFace } from "../../../ui/store";

const tr = (k: Key, p?: Record<string, string | number>) => translate(currentLang(), k, p);
const okToast = (k: Key) => toastState.now().show("ok", tr(k));

/** The code's own text, else the action's fallback. */
export function failText(e: unknown, fallback: Key): string {
  const key = errorKey(errorCode(e));
  return key === "error.generic" ? tr(fallback) : tr(key);
}
const fail = (fallback: Key) => (e: unknown) => toastState.now().show("error", failText(e, fallback));

function sendPins(change: PinChange) {
  if (!change) return Promise.resolve();
  if ("refused" in change) { toastState.now().show("error", tr(change.refused)); return Promise.resolve(); }
  return chatApi.setPins(change.folderId, change.chatIds).then(() => undefined, fail("org.pinsFailed"));
}

const pinsOf = (filter: string) => pinnedIds(filter, chatState.now().conversations, chatState.now().folders);

export const organise = {
  togglePin: (filter: string, chatId: string) => sendPins(togglePin(filter, chatId, pinsOf(filter), chatState.now().folders)),
  movePin: (filter: string, chatId: string, to: number) => sendPins(movePin(filter, chatId, to, pinsOf(filter), chatState.now().folders)),
  /** A finished drag sends the order as it stands. */
  setPinOrder: (filter: string, ids: string[]) =>
    sendPins({ folderId: folderById(chatState.now().folders, filter)?.id ?? null, chatIds: ids }),
  toggleRead(c: ConversationSummary) {
    const p = isUnread(c) ? chatApi.markRead(c.id, c.last_seq) : chatApi.markUnread(c.id, true);
    return p.then(() => undefined, fail("org.failed"));
  },
  markUnreadOnly(c: ConversationSummary) {
    if (c.settings?.marked_unread === true) return Promise.resolve();
    return chatApi.markUnread(c.id, true).then(() => undefined, fail("org.failed"));
  },
  toggleArchive(c: ConversationSummary) {
    const on = !isArchived(c);
    return chatApi.archive(c.id, on).then(() => okToast(on ? "org.archived" : "org.unarchived"), fail("org.failed"));
  },
  setMute(c: ConversationSummary, on: boolean) {
    return chatApi.changeSettings(c.id, { kind: "mute", until: on ? FOREVER : null })
      .then(() => okToast(on ? "mute.done" : "mute.undone"), fail("mute.failed"));
  },
  toggleFolder(folderId: string, c: ConversationSummary, add: boolean) {
    const f = chatState.now().folders?.folders.find((x) => x.id === folderId);
    if (!f) return Promise.resolve();
    return foldersApi.update(f.id, withChat(f, c, add)).then(() => undefined, fail("folders.failed"));
  },
  /** Opens the folder editor for a new folder, unless the limit is reached. */
  newFolder(chatId?: string) {
    if ((chatState.now().folders?.folders.length ?? 0) >= MAX_FOLDERS) {
      toastState.now().show("error", tr("org.folderLimit"));
      return;
    }
    folderEditor.getState().edit(null, chatId);
  },
};

export function folderCount(list: FolderList | null): number { return list?.folders.length ?? 0; }

interface EditorState { open: { id: string | null; chatId?: string; n: number; def?: FolderDef } | null; edit(id: string | null, chatId?: string): void; close(): void }
export const folderEditor = create<EditorState>((set, get) => ({
  open: null,
  edit: (id, chatId) => set({ open: { id, chatId, n: (get().open?.n ?? 0) + 1 } }),
  close: () => set({ open: null }),
}));
export const folderEditorState = storeFace(folderEditor);
