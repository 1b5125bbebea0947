// The least the shell needs of stores that belong to other screens (threads, the
// composer, search, calls, encryption, file limits, the updater, the chat picker).
// Each keeps to the operations the shell calls; their screens grow them.
import { create } from "zustand";
import { callApi, chatApi, e2eApi, filesApi } from "../ipc/api";
import type { ChatEvent } from "../ipc/contract.gen";
import { listen } from "../ipc/bridge";
import type { StagedFile } from "../ipc/types";
import { setGlobalParams } from "../i18n/i18n";
import { formatSize } from "../ui/format";
import { chatStore } from "./chat_store";

interface OpenThread { conversationId: string; rootId: string }
interface ThreadState {
  open: OpenThread | null;
  view: boolean;
  setView(on: boolean): void;
  openThread(chatId: string, rootId: string, aroundSeq?: number | null): Promise<unknown>;
  closeThread(): void;
  apply(e: ChatEvent): void;
  reset(): void;
}
export const threadStore = create<ThreadState>((set, get) => ({
  open: null,
  view: false,
  setView: (view) => set({ view }),
  async openThread(conversationId, rootId, aroundSeq = null) {
    set({ open: { conversationId, rootId } });
    try {
      return await chatApi.openThread(rootId, aroundSeq);
    } catch (e) {
      set({ open: null });
      throw e;
    }
  },
  closeThread() {
    if (!get().open) return;
    set({ open: null });
    chatApi.closeThread().catch(() => undefined);
  },
  apply(e) {
    const open = get().open;
    if (!open) return;
    if (e.kind === "conversation_removed" && e.id === open.conversationId) set({ open: null });
    if (e.kind === "messages_hidden" && e.conversation_id === open.conversationId && e.ids.includes(open.rootId)) set({ open: null });
  },
  reset: () => set({ open: null, view: false }),
}));

interface ComposerState {
  drafts: Record<string, string>;
  staged: Record<string, StagedFile[]>;
  dragOver: boolean;
  focusTick: number;
  setDraft(chatId: string, text: string): void;
  addStaged(chatId: string, files: StagedFile[]): void;
  focus(): void;
  setDragOver(on: boolean): void;
  reset(): void;
}
export const composerStore = create<ComposerState>((set, get) => ({
  drafts: {},
  staged: {},
  dragOver: false,
  focusTick: 0,
  setDraft: (chatId, text) => set({ drafts: { ...get().drafts, [chatId]: text } }),
  addStaged: (chatId, files) => set({ staged: { ...get().staged, [chatId]: [...(get().staged[chatId] ?? []), ...files] } }),
  focus: () => set({ focusTick: get().focusTick + 1 }),
  setDragOver: (dragOver) => { if (get().dragOver !== dragOver) set({ dragOver }); },
  reset: () => set({ drafts: {}, staged: {}, dragOver: false }),
}));

export function clearDraftCaches(): void {
  composerStore.setState({ drafts: {} });
}

interface SearchState {
  panel: boolean;
  find: boolean;
  query: string;
  setFind(on: boolean): void;
  openPanel(query?: string): void;
  closePanel(): void;
  showMessage(conversationId: string, seq: number, threadRootId: string | null): void;
}
export const searchStore = create<SearchState>((set, get) => ({
  panel: false,
  find: false,
  query: "",
  setFind: (find) => set({ find }),
  openPanel: (query) => set({ panel: true, find: false, query: query ?? get().query }),
  closePanel: () => set({ panel: false }),
  showMessage(conversationId, seq, threadRootId) {
    set({ panel: false });
    threadStore.getState().setView(false);
    const open = chatStore.getState().openId === conversationId
      ? Promise.resolve(null) : chatStore.getState().open(conversationId).catch(() => null);
    void open.then(() => {
      if (threadRootId) threadStore.getState().openThread(conversationId, threadRootId, seq).catch(() => undefined);
      else chatApi.jumpTo(conversationId, seq).catch(() => undefined);
    });
  },
}));

interface CallState {
  live: Record<string, { id: string; joined: number; ended?: boolean }>;
  enabled: boolean;
  videoEnabled: boolean;
  listen(): Promise<() => void>;
  onChat(e: ChatEvent): void;
}
export const callStore = create<CallState>((set, get) => ({
  live: {},
  enabled: true,
  videoEnabled: true,
  async listen() {
    const offs = await Promise.all([listen("vy://call-state", () => undefined), listen("vy://call-say", () => undefined)]);
    return () => offs.forEach((f) => f());
  },
  onChat(e) {
    if (e.kind === "group_call_started" || e.kind === "group_call_updated") {
      set({ live: { ...get().live, [e.call.conversation_id]: { id: e.call.id, joined: e.joined_count } } });
    } else if (e.kind === "group_call_ended") {
      const live = { ...get().live };
      delete live[e.call.conversation_id];
      set({ live });
    } else if (e.kind === "policy") {
      set({ enabled: e.calls, videoEnabled: e.video_calls });
    }
  },
}));
export { callApi };

interface EncryptionState {
  status: string | null;
  unencrypted: boolean;
  held: Record<string, string>;
  lost: string | null;
  load(): void;
  setHeld(chatId: string, code: string): void;
  clearHeld(chatId: string): void;
  setLost(code: string): void;
  reset(): void;
}
export const encryptionStore = create<EncryptionState>((set, get) => ({
  status: null,
  unencrypted: false,
  held: {},
  lost: null,
  load() {
    e2eApi.status().then((s) => {
      const status = typeof s === "string" ? s : (s as { status?: string } | null)?.status ?? null;
      set({ status, unencrypted: status === "off" });
    }).catch(() => undefined);
  },
  setHeld: (chatId, code) => set({ held: { ...get().held, [chatId]: code } }),
  clearHeld(chatId) {
    if (!(chatId in get().held)) return;
    const held = { ...get().held };
    delete held[chatId];
    set({ held });
  },
  setLost: (lost) => set({ lost }),
  reset: () => set({ status: null, unencrypted: false, held: {}, lost: null }),
}));

interface FileLimitsState {
  limits: Record<string, unknown> | null;
  editWindowSeconds: number | null;
  load(): void;
  changed(editWindowSeconds: number | null): void;
}
export const fileLimitsStore = create<FileLimitsState>((set) => ({
  limits: null,
  editWindowSeconds: null,
  load() {
    filesApi.limits().then((l) => {
      const limits = (l ?? null) as Record<string, unknown> | null;
      set({ limits });
      const file = Number(limits?.max_file_bytes), voice = Number(limits?.max_voice_bytes);
      if (file > 0) setGlobalParams({ maxFile: formatSize(file) });
      if (voice > 0) setGlobalParams({ maxVoice: formatSize(voice) });
    }).catch(() => undefined);
  },
  changed: (editWindowSeconds) => set({ editWindowSeconds }),
}));

export { updaterStore } from "../features/updater/store";

interface PickChatState {
  files: StagedFile[] | null;
  row: string | null;
  ask(files: StagedFile[]): void;
  setRow(id: string | null): void;
  close(): void;
}
export const pickChatStore = create<PickChatState>((set, get) => ({
  files: null,
  row: null,
  ask: (files) => set({ files }),
  setRow: (row) => { if (get().row !== row) set({ row }); },
  close: () => set({ files: null }),
}));
