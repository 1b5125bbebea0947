import { Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { accountApi, callApi, chatApi, filesApi, generalApi } from "../ipc/api";
import { listen, currentWindow } from "../ipc/bridge";
import { errorCode } from "../ipc/invoke";
import type { ConversationSummary, DragEvent as VyDrag, Me, OpenChat, StagedFile } from "../ipc/types";
import { errorKey, translate, currentLang, useTranslator } from "../i18n/i18n";
import { EDITION } from "../i18n/edition";
import { SpacesHost, spacesDialogs } from "../features/spaces";
import { ChatPane, chatStore, chatTitle, threadStore } from "../features/chat";
import { MediaViewer, WelcomeScreen } from "../features/media";
import { refusalNotice, type RefusedFile } from "../features/files";
import { UsernameAdminNotice, onUsernameChanged } from "../features/profile";
import { chatEvents, startChatEvents } from "../ipc/events";
import { toastStore } from "../features/toast";
import { callStore } from "../features/calls";
import { composerStore, fileLimitsStore } from "../features/composer";
import { E2eAutoPrompt, EncryptionLostBanner, encryptionStore, messageSelection, ServerOffScreen, trackSelection } from "../features/encryption";
import { lazyScreen } from "../ui/lazy";
import { searchStore, SearchPanel } from "../features/search";
import { updaterStore } from "../features/updater";
import { currentZoom } from "../theme/look";
import { canAnimate, prefersReducedMotion } from "../ui/motion";
import { isDialogOpen, matchesShortcut, modHeld } from "../ui/keys";
import { RequiredUpdateDialog } from "../features/updater";
import { SafetyDialogs, setOwnUserId } from "../features/people";
import { DeleteMessagesDialog, MembershipDialogs } from "../features/membership";
import { FolderEditor, RowMenu, organise } from "../features/organise";
import { ReceiptsPanel, ThreadPanel, ThreadsView } from "../features/threads";
import { Sidebar, nextMuteEnd, panelOrder, pickChatStore, stepChat, stepChatFilter, unreadTotal, type ChatFilter } from "../features/chat_list";

// Screens the first frame does not show load when first opened.
const CommandPalette = lazyScreen(() => import("../features/command_palette/lazy"), "CommandPalette");
const SettingsScreen = lazyScreen(() => import("../features/settings/lazy"), "SettingsScreen");
const NewChatDialog = lazyScreen(() => import("../features/new_chat/lazy"), "NewChatDialog");
// Fetched right after the shell itself, so keys typed into a screen just opened are not lost.
const preloadScreens = () => Promise.all([CommandPalette.preload(), SettingsScreen.preload(), NewChatDialog.preload()]).catch(() => undefined);
void Promise.resolve().then(preloadScreens);

type View = "chats" | "settings";
const BADGE_KEY = "vy.badge";

// The time the unread total was counted at; it moves on only when a chat's mute ends,
// so an idle window runs no timer.
const MAX_TIMEOUT = 2 ** 31 - 1;
function useMuteClock(conversations: Record<string, ConversationSummary>): number {
  const [now, setNow] = useState(() => Date.now());
  const next = useMemo(() => nextMuteEnd(conversations, now), [conversations, now]);
  useEffect(() => {
    if (next === null) return;
    const id = setTimeout(() => setNow(Date.now()), Math.min(MAX_TIMEOUT, Math.max(0, next - Date.now()) + 1));
    return () => clearTimeout(id);
  }, [next]);
  return now;
}

function badgeSetting(): boolean {
  try { return localStorage.getItem(BADGE_KEY) !== "off"; } catch { return true; }
}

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

/** Fades a ghost of the previous chat pane over the new one. */
export function chatSwitchFade(): void {
  const pane = document.querySelector<HTMLElement>("section.chat:not([data-ghost])");
  if (!pane || typeof pane.animate !== "function") return;
  document.querySelectorAll("[data-ghost]").forEach((g) => g.remove());
  const ghost = pane.cloneNode(true) as HTMLElement;
  ghost.setAttribute("data-ghost", "");
  ghost.setAttribute("aria-hidden", "true");
  ghost.removeAttribute("aria-label");
  ghost.inert = true;
  ghost.removeAttribute("id");
  ghost.querySelectorAll("[id]").forEach((el) => el.removeAttribute("id"));
  ghost.querySelectorAll("video").forEach((v) => { v.autoplay = false; v.preload = "none"; });
  const srcAreas = pane.querySelectorAll("textarea"), dstAreas = ghost.querySelectorAll("textarea");
  srcAreas.forEach((a, i) => { if (dstAreas[i]) dstAreas[i].value = a.value; });
  const r = pane.getBoundingClientRect();
  Object.assign(ghost.style, { position: "fixed", top: `${r.top}px`, left: `${r.left}px`, width: `${r.width}px`, height: `${r.height}px`, margin: "0", zIndex: "30", pointerEvents: "none" });
  pane.after(ghost);
  const srcLists = pane.querySelectorAll(".msgs"), dstLists = ghost.querySelectorAll(".msgs");
  srcLists.forEach((l, i) => { if (dstLists[i]) dstLists[i].scrollTop = l.scrollTop; });
  const anim = ghost.animate([{ opacity: 1 }, { opacity: 0 }], { duration: prefersReducedMotion() ? 100 : 120, easing: "ease-out", fill: "forwards" });
  anim.onfinish = () => ghost.remove();
  anim.oncancel = () => ghost.remove();
}

function focusComposer(): void {
  requestAnimationFrame(() => document.querySelector<HTMLTextAreaElement>("textarea.cin")?.focus());
}

export function openChatAndFocus(chatId: string): void {
  threadStore.getState().setView(false);
  chatStore.getState().open(chatId).catch(() => undefined).then(focusComposer);
}

function sendBlocked(chatId: string): boolean {
  const m = chatStore.getState().conversations[chatId]?.moderation;
  return !!m && !m.can_send;
}

export function stageIntoChat(files: StagedFile[], target: string | null): void {
  if (!target) { pickChatStore.getState().ask(files); return; }
  if (sendBlocked(target)) {
    toastStore.getState().show("error", translate(currentLang(), "error.conversation.restricted"));
    return;
  }
  composerStore.getState().addStaged(target, files);
  if (chatStore.getState().openId === target) composerStore.getState().focus();
  else openChatAndFocus(target);
}

function dropRowAt(x: number, y: number): string | null {
  const z = currentZoom();
  const el = document.elementFromPoint(x / z, y / z);
  return el?.closest("[data-drop-chat]")?.getAttribute("data-drop-chat") ?? null;
}

export function MainShell({ me }: { me: Me }) {
  const t = useTranslator();
  setOwnUserId(me.id);
  const [view, setView] = useState<View>("chats");
  const [settingsPage, setSettingsPage] = useState("profile");
  const [newChat, setNewChat] = useState<{ mode: "chat" | "group"; query?: string; n: number } | null>(null);
  const [palette, setPalette] = useState(false);
  const [info, setInfo] = useState(false);
  const [filter, setFilter] = useState<ChatFilter>("all");
  const conversations = chatStore((s) => s.conversations);
  const folders = chatStore((s) => s.folders);
  const openId = chatStore((s) => s.openId);
  const status = chatStore((s) => s.status);
  const unencrypted = encryptionStore((s) => s.unencrypted);
  const searchPanel = searchStore((s) => s.panel);
  const threadsView = threadStore((s) => s.view);
  const openThread = threadStore((s) => s.open);
  const now = useMuteClock(conversations);
  const total = useMemo(() => unreadTotal(conversations, me.id, now), [conversations, me.id, now]);
  const visible = useMemo(() => panelOrder(conversations, filter, folders, me.id), [conversations, filter, folders, me.id]);
  const threadHere = !!openThread && openThread.conversationId === openId;
  const linkCounter = useRef(0);
  const state = useRef({ view, visible, openId, info, filter, folders });
  state.current = { view, visible, openId, info, filter, folders };

  // 1. the fade between two open chats
  useEffect(() => chatStore.subscribe((s, prev) => {
    if (s.openId && prev.openId && s.openId !== prev.openId && canAnimate()) chatSwitchFade();
  }), []);
  // the selected messages follow the open chat and its loaded history
  useEffect(() => {
    const stop = trackSelection((fn) => chatStore.subscribe(fn));
    return () => { stop(); messageSelection.getState().clear(); };
  }, []);

  // 2. calls left over from a previous run, then the call events
  useEffect(() => {
    let gone = false;
    let off: (() => void) | null = null;
    callApi.abandon().catch(() => undefined);
    callStore.getState().listen().then((u) => { if (gone) u(); else off = u; }).catch(() => undefined);
    return () => { gone = true; off?.(); };
  }, []);

  // 3. the chat events through the router: each feature takes the kinds it keeps; the
  // snapshot only once the subscription is in place
  const meId = useRef(me.id);
  meId.current = me.id;
  useEffect(() => {
    const lang = () => currentLang();
    const subs = [
      chatEvents.onEvery((e) => chatStore.getState().apply(e)),
      chatEvents.onEvery((e) => threadStore.getState().apply(e)),
      chatEvents.onEvery((e) => callStore.getState().onChat(e)),
      chatEvents.on("policy", (e) => updaterStore.getState().require(e.desktop_min_version)),
      chatEvents.on("limits", (e) => fileLimitsStore.getState().changed(e.edit_window_seconds)),
      chatEvents.on("encryption_held", (e) => encryptionStore.getState().setHeld(e.conversation_id, e.code)),
      chatEvents.on("messages", (e) => {
        if (!e.reset && e.messages.some((m) => m.sender_id !== meId.current)) encryptionStore.getState().clearHeld(e.conversation_id);
      }),
      chatEvents.on("username_changed", (e) =>
        onUsernameChanged(e, (name) => translate(lang(), "username.changedElsewhere", { name }))),
      chatEvents.on("computer_added", () => toastStore.getState().show("ok", translate(lang(), "e2e.computerAdded"))),
      chatEvents.on("encryption_lost", (e) => {
        encryptionStore.getState().setLost(e.code);
        void encryptionStore.getState().load();
      }),
      chatEvents.on("scheduled_failed", (e) => {
        const c = chatStore.getState().conversations[e.conversation_id];
        toastStore.getState().show("error", c
          ? translate(lang(), "schedule.failedIn", { name: chatTitle(c, translate(lang(), "chat.unnamed"), translate(lang(), "chat.saved")) })
          : translate(lang(), "schedule.failed"));
      }),
    ];
    let gone = false;
    let off: (() => void) | null = null;
    startChatEvents().then((u) => {
      if (gone) { u(); return; }
      off = u;
      chatApi.snapshot().catch(() => undefined);
    }).catch(() => undefined);
    return () => { gone = true; off?.(); subs.forEach((u) => u()); };
  }, []);

  // 4. contact links (standard edition)
  const takeLink = useCallback(() => {
    accountApi.takeLink().then((name) => {
      if (typeof name !== "string" || !name || name === me.username) return;
      setView("chats");
      linkCounter.current += 1;
      setNewChat({ mode: "chat", query: `@${name}`, n: linkCounter.current });
    }).catch(() => undefined);
  }, [me.username]);
  useEffect(() => { if (EDITION === "standard") takeLink(); }, [takeLink]);
  useEvent("vy://link", () => { if (EDITION === "standard") takeLink(); }, undefined, [takeLink]);

  // 5. open-chat requests from notifications
  useEvent("vy://open-chat", (payload) => {
    const p = payload as OpenChat | null;
    if (!p || typeof p.conversation_id !== "string" || !chatStore.getState().conversations[p.conversation_id]) return;
    setView("chats");
    openChatAndFocus(p.conversation_id);
    if (p.thread_root_id) threadStore.getState().openThread(p.conversation_id, p.thread_root_id).catch(() => undefined);
  });

  // 6. files dragged over the window
  useEvent("vy://drag", (payload) => {
    const d = payload as VyDrag | null;
    if (!d || typeof d.kind !== "string") return;
    const inChats = state.current.view === "chats";
    if (d.kind === "over" || d.kind === "move") {
      const row = inChats ? dropRowAt(d.x, d.y) : null;
      pickChatStore.getState().setRow(row);
      composerStore.getState().setDragOver(inChats && !row && !!state.current.openId);
      return;
    }
    pickChatStore.getState().setRow(null);
    composerStore.getState().setDragOver(false);
    if (d.kind === "leave") return;
    const target = inChats ? dropRowAt(d.x, d.y) ?? state.current.openId : null;
    if (d.items?.length) stageIntoChat(d.items, target);
    const lang = currentLang();
    const notice = refusalNotice((d.refused ?? []) as RefusedFile[]);
    if (notice) toastStore.getState().show("error", translate(lang, notice.key, notice.params));
    else if (d.skipped) toastStore.getState().show("error", translate(lang, "composer.filesSkipped"));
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
        Promise.all(files.map(async (f) => filesApi.stageBytes(f.name || "image.png", new Uint8Array(await f.arrayBuffer()))))
          .then((staged) => stageIntoChat(staged as StagedFile[], target))
          .catch((err) => toastStore.getState().show("error", translate(currentLang(), errorKey(errorCode(err)))));
        return;
      }
      const text = e.clipboardData.getData("text/plain");
      if (text && target) {
        e.preventDefault();
        const c = composerStore.getState();
        c.setDraft(target, (c.drafts[target] ?? "") + text);
        c.focus();
      }
    };
    window.addEventListener("paste", onPaste);
    return () => window.removeEventListener("paste", onPaste);
  }, []);

  // 8. the network is back
  useEffect(() => {
    const onOnline = () => { chatApi.nudge().catch(() => undefined); };
    window.addEventListener("online", onOnline);
    return () => window.removeEventListener("online", onOnline);
  }, []);

  // 9. badge and tray mark
  useEffect(() => {
    const w = currentWindow();
    try {
      Promise.resolve(w?.setBadgeCount(badgeSetting() && total > 0 ? total : null)).catch(() => undefined);
    } catch { /* no badge on this platform */ }
  }, [total]);
  const unread = total > 0;
  useEffect(() => { generalApi.setTrayUnread(unread).catch(() => undefined); }, [unread]);

  // connection back online: limits and encryption status
  useEffect(() => {
    if (status !== "online") return;
    fileLimitsStore.getState().load();
    void encryptionStore.getState().load();
  }, [status]);
  useEffect(() => () => encryptionStore.getState().reset(), []);

  // the settings view closes the open chat on the program side, and back
  const firstView = useRef(true);
  useEffect(() => {
    if (firstView.current) { firstView.current = false; return; }
    const id = chatStore.getState().openId;
    if (!id) return;
    if (view === "settings") chatApi.close().catch(() => undefined);
    else chatApi.open(id).catch(() => undefined);
  }, [view]);

  // the filter of a folder deleted meanwhile falls back to all chats
  useEffect(() => {
    if (filter.startsWith("folder:") && folders && !folders.folders.some((f) => `folder:${f.id}` === filter)) setFilter("all");
  }, [filter, folders]);

  // a thread opening closes the info panel; a thread of another chat closes
  useEffect(() => { if (threadHere) setInfo(false); }, [threadHere]);
  useEffect(() => {
    const th = threadStore.getState().open;
    if (th && th.conversationId !== openId) threadStore.getState().closeThread();
  }, [openId]);

  // 10. keyboard shortcuts and Escape
  useEffect(() => {
    const toChats = () => setView("chats");
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || isDialogOpen()) return;
      const s = state.current;
      const act = (fn: () => void) => { e.preventDefault(); fn(); };
      if (matchesShortcut(e, "k")) return act(() => { toChats(); setPalette(true); });
      if (matchesShortcut(e, "f")) return act(() => {
        toChats();
        if (s.openId && !searchStore.getState().panel) searchStore.getState().setFind(true);
        else searchStore.getState().openPanel();
      });
      if (matchesShortcut(e, "f", true)) return act(() => { toChats(); searchStore.getState().openPanel(); });
      if (matchesShortcut(e, ",")) return act(() => { setSettingsPage("profile"); setView("settings"); });
      if (modHeld(e) && !e.altKey && !e.shiftKey && (e.code === "Slash" || e.key === "/")) {
        return act(() => { setSettingsPage(e.key === "/" ? "shortcuts" : "profile"); setView("settings"); });
      }
      if (s.view !== "chats") return;
      if (matchesShortcut(e, "n")) return act(() => setNewChat({ mode: "chat", n: ++linkCounter.current }));
      if (matchesShortcut(e, "i")) { if (s.openId) act(() => setInfo((v) => !v)); return; }
      if (modHeld(e) && !e.altKey && !e.shiftKey && /^[1-9]$/.test(e.code.replace("Digit", "")) && e.code.startsWith("Digit")) {
        const c = s.visible[Number(e.code.slice(5)) - 1];
        if (c) act(() => openChatAndFocus(c.id));
        return;
      }
      const ctrlTab = e.ctrlKey && !e.metaKey && !e.altKey && e.key === "Tab";
      const bracket = modHeld(e) && e.shiftKey && !e.altKey && (e.code === "BracketRight" || e.code === "BracketLeft");
      if (ctrlTab || bracket) {
        const back = ctrlTab ? e.shiftKey : e.code === "BracketLeft";
        return act(() => setFilter(stepChatFilter(s.filter, s.folders, back ? -1 : 1)));
      }
      const openChat = s.openId ? chatStore.getState().conversations[s.openId] : undefined;
      if (matchesShortcut(e, "u", true)) { if (openChat) act(() => void organise.markUnreadOnly(openChat)); return; }
      if (matchesShortcut(e, "a", true)) { if (openChat) act(() => void organise.toggleArchive(openChat)); return; }
      if (e.altKey && !e.ctrlKey && !e.metaKey && (e.key === "ArrowDown" || e.key === "ArrowUp")) {
        const unreadOnly = e.shiftKey;
        if (unreadOnly && e.key !== "ArrowDown") return;
        const next = stepChat(s.visible, s.openId, e.key === "ArrowDown" ? 1 : -1, unreadOnly);
        if (next) act(() => { chatStore.getState().open(next.id).catch(() => undefined); });
      }
    };
    const menus = new WeakMap<KeyboardEvent, boolean>();
    const onEscCapture = (e: KeyboardEvent) => {
      if (e.key === "Escape") menus.set(e, !!document.querySelector('[role="dialog"], [role="alertdialog"], [role="menu"], [role="listbox"]'));
    };
    const onEsc = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || e.isComposing || menus.get(e) || isDialogOpen()) return;
      const s = state.current;
      if (s.view !== "chats" || !s.openId) return;
      const th = threadStore.getState().open;
      if (th && th.conversationId === s.openId) return;
      e.preventDefault();
      if (s.info) setInfo(false); else chatStore.getState().close();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("keydown", onEscCapture, true);
    window.addEventListener("keydown", onEsc);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("keydown", onEscCapture, true);
      window.removeEventListener("keydown", onEsc);
    };
  }, [view]);

  const openEntry = openId ? conversations[openId] : undefined;
  const palettes = palette && (
    <CommandPalette
      me={me}
      onClose={() => setPalette(false)}
      onOpenChat={(id) => { setView("chats"); openChatAndFocus(id); }}
      onNewChat={() => setNewChat({ mode: "chat", n: ++linkCounter.current })}
      onSettings={() => { setSettingsPage("profile"); setView("settings"); }}
    />
  );

  if (view === "settings") {
    return (
      <>
        <Suspense fallback={null}><SettingsScreen me={me} initialPage={settingsPage} onBack={() => setView("chats")} /></Suspense>
        <RequiredUpdateDialog />
        <SafetyDialogs />
        <E2eAutoPrompt />
      </>
    );
  }
  if (unencrypted) {
    return <ServerOffScreen />;
  }
  const dataInfo = !!openEntry && (info || threadHere) && !searchPanel && !threadsView;
  return (
    <div className="win" data-info={dataInfo ? "" : undefined}>
      <Sidebar me={me} list={visible} filter={filter} onFilter={setFilter} onNewChat={() => setNewChat({ mode: "chat", n: ++linkCounter.current })} onSettings={(page) => { if (page) setSettingsPage(page); setView("settings"); }} onOpen={openChatAndFocus} />
      {searchPanel ? <SearchPanel me={me} /> : threadsView ? (
        <ThreadsView meName={me.display_name} onOpenChat={(id) => { setView("chats"); return chatStore.getState().open(id); }} />
      ) : openEntry ? (
        <>
          <ChatPane me={me} entry={openEntry} info={info} onToggleInfo={() => { threadStore.getState().closeThread(); setInfo((v) => !v); }} />
          {threadHere && !info && <ThreadPanel entry={openEntry} />}
        </>
      ) : (
        <main className="chat chat-empty">
          {status === "offline" && (
            <div className="banner" role="status">{t("conn.offline")} <button type="button" className="btn btn-ghost btn-sm" onClick={() => chatApi.nudge().catch(() => undefined)}>{t("conn.tryNow")}</button></div>
          )}
          <EncryptionLostBanner />
          <UsernameAdminNotice />
          <WelcomeScreen me={me} onNewChat={() => setNewChat({ mode: "chat", n: ++linkCounter.current })} onSearch={() => setPalette(true)}
            onOpen={openChatAndFocus} onBrowseSpaces={() => spacesDialogs.getState().show("browseSpaces")} />
        </main>
      )}
      <Suspense fallback={null}>
        <SpacesHost me={me} />
        <MediaViewer myId={me.id} />
        {newChat && (
          <NewChatDialog key={newChat.n} mode={newChat.mode} query={newChat.query} onClose={() => setNewChat(null)} onOpened={openChatAndFocus} />
        )}
        {palettes}
      </Suspense>
      <RequiredUpdateDialog />
      <SafetyDialogs />
      <E2eAutoPrompt />
      <MembershipDialogs />
      <DeleteMessagesDialog />
      <RowMenu />
      <FolderEditor />
      <ReceiptsPanel />
    </div>
  );
}
