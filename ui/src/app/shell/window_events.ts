// The shell's subscriptions: the chat events through the features, calls, and what the
// window hears from the program (contact links, notifications, dragged files) or itself
// (pasted files and text, the network coming back).
import { useCallback, useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import { accountApi, callApi, chatApi, filesApi } from "../../ipc/api";
import { listen } from "../../ipc/bridge";
import { errorCode } from "../../ipc/invoke";
import { chatEvents, startChatEvents } from "../../ipc/events";
import type { DragEvent as VyDrag, OpenChat, StagedFile } from "../../ipc/types";
import { currentLang, errorKey, translate } from "../../i18n/i18n";
import { EDITION } from "../../i18n/edition";
import { isDialogOpen } from "../../ui/keys";
import { canAnimate } from "../../ui/motion";
import { chatState } from "../../features/chat";
import { composerState, maxFileBytes } from "../../features/composer";
import { threadState } from "../../features/threads";
import { toastState } from "../../features/toast";
import { callState } from "../../features/calls";
import { messageSelectionState, trackSelection } from "../../features/conversation";
import { refusalNotice, splitPasted, type RefusedFile } from "../../features/files";
import { pickChatState } from "../../features/chat_list";
import { subscribeFeatures } from "../feature_events";
import { adoptChatFeed, chatFeedWaiting } from "../chat_feed";
import { chatSwitchFade, dropRowAt, openChatAndFocus, stageIntoChat } from "./actions";
import type { NewChat, ShellNow, View } from "./types";

/** Subscribes once mounted; a subscription that completes after unmount is removed at once. */
function useEvent(name: string, handler: (payload: unknown) => void, after?: () => void, deps: unknown[] = []) {
  const h = useRef(handler);
  h.current = handler;
  useEffect(() => {
    let gone = false;
    let off: (() => void) | null = null;
    listen(name, (p) => h.current(p)).then((u) => {
      if (gone) { u(); return; }
      off = u;
      after?.();
    }).catch(() => undefined);
    return () => { gone = true; off?.(); };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [name, ...deps]);
}

/** The chat side: the fade between chats, the selection, calls and the chat events. */
export function useChatWiring() {
  // 1. the fade between two open chats
  useEffect(() => chatState.follow((s, prev) => {
    if (s.openId && prev.openId && s.openId !== prev.openId && canAnimate()) chatSwitchFade();
  }), []);
  // the selected messages follow the open chat and its loaded history
  useEffect(() => {
    const stop = trackSelection((fn) => chatState.follow(fn));
    return () => { stop(); messageSelectionState.now().clear(); };
  }, []);

  // 2. calls left over from a previous run, then the call events (before the snapshot)
  useLayoutEffect(() => {
    let gone = false;
    let off: (() => void) | null = null;
    // The early feed ended them before its snapshot.
    if (!chatFeedWaiting()) callApi.abandon().catch(() => undefined);
    callState.now().listen().then((u) => { if (gone) u(); else off = u; }).catch(() => undefined);
    return () => { gone = true; off?.(); };
  }, []);

  // 3. the chat events through the router: each feature takes the kinds it keeps; the
  // snapshot only once the subscription is in place. Asked for before the shell's first
  // paint, which shows nothing until the list's rows are there.
  useLayoutEffect(() => {
    const unsubscribe = subscribeFeatures(chatEvents);
    let gone = false;
    let off: (() => void) | null = null;
    // Started at the restore's answer, its snapshot already asked for.
    const early = adoptChatFeed(chatEvents);
    if (early) {
      early.then((u) => { if (gone) u(); else off = u; }, () => undefined);
      return () => { gone = true; off?.(); unsubscribe(); };
    }
    startChatEvents().then((u) => {
      if (gone) { u(); return; }
      off = u;
      chatApi.snapshot().catch(() => undefined);
    }).catch(() => undefined);
    return () => { gone = true; off?.(); unsubscribe(); };
  }, []);
}

export function useWindowEvents({ username, state, setView, openNewChat }: {
  username: string; state: RefObject<ShellNow>; setView(v: View): void; openNewChat(c: Omit<NewChat, "n">): void;
}) {
  // 4. contact links (standard edition)
  const takeLink = useCallback(() => {
    accountApi.takeLink().then((name) => {
      if (typeof name !== "string" || !name || name === username) return;
      setView("chats");
      openNewChat({ mode: "chat", query: `@${name}` });
    }).catch(() => undefined);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [username]);
  useEffect(() => { if (EDITION === "standard") takeLink(); }, [takeLink]);
  useEvent("vy://link", () => { if (EDITION === "standard") takeLink(); }, undefined, [takeLink]);

  // 5. open-chat requests from notifications
  useEvent("vy://open-chat", (payload) => {
    const p = payload as OpenChat | null;
    if (!p || typeof p.conversation_id !== "string" || !chatState.now().conversations[p.conversation_id]) return;
    setView("chats");
    openChatAndFocus(p.conversation_id);
    if (p.thread_root_id) threadState.now().openThread(p.conversation_id, p.thread_root_id).catch(() => undefined);
  });

  // 6. files dragged over the window
  useEvent("vy://drag", (payload) => {
    const d = payload as VyDrag | null;
    if (!d || typeof d.kind !== "string") return;
    const inChats = state.current.view === "chats";
    if (d.kind === "over" || d.kind === "move") {
      const row = inChats ? dropRowAt(d.x, d.y) : null;
      pickChatState.now().setRow(row);
      composerState.now().setDragOver(inChats && !row && !!state.current.openId);
      return;
    }
    pickChatState.now().setRow(null);
    composerState.now().setDragOver(false);
    if (d.kind === "leave") return;
    const target = inChats ? dropRowAt(d.x, d.y) ?? state.current.openId : null;
    if (d.items?.length) stageIntoChat(d.items, target);
    const lang = currentLang();
    const notice = refusalNotice((d.refused ?? []) as RefusedFile[]);
    if (notice) toastState.now().show("error", translate(lang, notice.key, notice.params));
    else if (d.skipped) toastState.now().show("error", translate(lang, "composer.filesSkipped"));
  });

  // 7. pasting files or text into the window
  useEffect(() => {
    const onPaste = (e: ClipboardEvent) => {
      if (e.defaultPrevented || isDialogOpen() || !e.clipboardData) return;
      const el = e.target instanceof Element ? e.target : null;
      if (el?.closest("input, textarea, [contenteditable='true']")) return;
      const target = state.current.view === "chats" ? state.current.openId : null;
      const files = [...e.clipboardData.files];
      if (files.length) {
        e.preventDefault();
        const { take, refused } = splitPasted(files, maxFileBytes());
        const notice = refusalNotice(refused);
        if (notice) toastState.now().show("error", translate(currentLang(), notice.key, notice.params));
        if (!take.length) return;
        Promise.all(take.map(async (f) => filesApi.stageBytes(f.name || "image.png", new Uint8Array(await f.arrayBuffer()))))
          .then((staged) => stageIntoChat(staged as StagedFile[], target))
          .catch((err) => toastState.now().show("error", translate(currentLang(), errorKey(errorCode(err)))));
        return;
      }
      const text = e.clipboardData.getData("text/plain");
      if (text && target) {
        e.preventDefault();
        const c = composerState.now();
        c.setDraft(target, (c.drafts[target] ?? "") + text);
        c.focus();
      }
    };
    window.addEventListener("paste", onPaste);
    return () => window.removeEventListener("paste", onPaste);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // 8. the network is back
  useEffect(() => {
    const onOnline = () => { chatApi.nudge().catch(() => undefined); };
    window.addEventListener("online", onOnline);
    return () => window.removeEventListener("online", onOnline);
  }, []);
}
