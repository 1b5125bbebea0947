// The signed-in window: the chat list, the middle panels and the dialogs over them, or
// the settings; it holds what the window shows and hands the rest to its parts.
import { Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { chatApi } from "../ipc/api";
import { forgetMediaAddress, learnMediaAddress } from "../ipc/media";
import type { Me } from "../ipc/types";
import { useLang } from "../i18n/i18n";
import { chatState, useChatFrame, useListedChats } from "../features/chat";
import { fileLimitsState } from "../features/composer";
import { encryptionState, ServerOffScreen } from "../features/encryption";
import { searchState } from "../features/search";
import { isIncomingRequest, setOwnUserId } from "../features/people";
import { threadState } from "../features/threads";
import { SendFilesTo, Sidebar, panelOrder, unreadTotal, type ChatFilter } from "../features/chat_list";
import { openChatAndFocus, stageIntoChat } from "./shell/actions";
import { useChatWiring, useWindowEvents } from "./shell/window_events";
import { useBadge, useMuteClock } from "./shell/badge";
import { useShellKeys } from "./shell/keys";
import { Panels } from "./shell/panels";
import { AlwaysDialogs, CommandPalette, DialogsHost, SettingsScreen } from "./shell/dialogs_host";
import { useLaterScreens } from "./shell/later";
import { loadPrimitivesWhenIdle, whenIdle } from "../ui/primitives";
import { loadAuthScreens } from "./screens";
import type { NewChat, ShellNow, View } from "./shell/types";

export function MainShell({ me }: { me: Me }) {
  // A language change draws the whole window again.
  useLang();
  setOwnUserId(me.id);
  const [view, setView] = useState<View>("chats");
  const [settingsPage, setSettingsPage] = useState("profile");
  const [newChat, setNewChat] = useState<NewChat | null>(null);
  const [palette, setPalette] = useState(false);
  const [info, setInfo] = useState(false);
  const [filter, setFilter] = useState<ChatFilter>("all");
  const folders = chatState.use((s) => s.folders);
  const openId = chatState.use((s) => s.openId);
  const status = chatState.use((s) => s.status);
  const unlisted = useUnlisted();
  const unencrypted = encryptionState.use((s) => s.unencrypted);
  const searchPanel = searchState.use((s) => s.panel);
  const threadsView = threadState.use((s) => s.view);
  const openThread = threadState.use((s) => s.open);
  // The shell draws no chat's summary: a message arriving redraws the list's row and the
  // open timeline, not the window around them.
  const openEntry = useChatFrame(openId);
  const visible = useCallback(() => panelOrder(chatState.now().conversations, filter, folders, me.id), [filter, folders, me.id]);
  const threadHere = !!openThread && openThread.conversationId === openId;
  const linkCounter = useRef(0);
  const state = useRef<ShellNow>({ view, visible, openId, info, filter, folders });
  state.current = { view, visible, openId, info, filter, folders };
  const openNewChat = useCallback((c: Omit<NewChat, "n">) => setNewChat({ ...c, n: ++linkCounter.current }), []);
  const startChat = useCallback(() => openNewChat({ mode: "chat" }), [openNewChat]);
  const startGroup = useCallback(() => openNewChat({ mode: "group" }), [openNewChat]);
  const toSettings = useCallback((page?: string) => { if (page) setSettingsPage(page); setView("settings"); }, []);
  const toChats = useCallback(() => setView("chats"), []);
  const toggleInfo = useCallback(() => setInfo((v) => !v), []);
  const openPalette = useCallback(() => setPalette(true), []);
  const closeNewChat = useCallback(() => setNewChat(null), []);
  const sendFilesTo = useMemo(() => <SendFilesTo me={me.id} onPick={(id, files) => { setView("chats"); stageIntoChat(files, id); }} />, [me.id]);

  useChatWiring();
  useLaterScreens();
  // The media address is the signed-in account's: a new one at each sign-in.
  useEffect(() => { void learnMediaAddress(); return forgetMediaAddress; }, [me.id]);
  useWindowEvents({ username: me.username, state, setView, openNewChat });

  // connection back online: limits and encryption status
  useEffect(() => {
    if (status !== "online") return;
    fileLimitsState.now().load();
    void encryptionState.now().load();
  }, [status]);
  useEffect(() => () => encryptionState.now().reset(), []);

  // the settings view closes the open chat on the program side, and back
  const firstView = useRef(true);
  useEffect(() => {
    if (firstView.current) { firstView.current = false; return; }
    const id = chatState.now().openId;
    if (!id) return;
    if (view === "settings") chatApi.close().catch(() => undefined);
    else chatApi.open(id).catch(() => undefined);
  }, [view]);

  // an accepted request leaves the requests list, which then gives way to all chats
  const openRequest = !!openEntry && isIncomingRequest(openEntry);
  const wasRequest = useRef(openRequest);
  useEffect(() => {
    if (wasRequest.current && !openRequest && filter === "requests" && openEntry) setFilter("all");
    wasRequest.current = openRequest;
  }, [openRequest, filter, openEntry]);
  // the filter of a folder deleted meanwhile falls back to all chats
  useEffect(() => {
    if (filter.startsWith("folder:") && folders && !folders.folders.some((f) => `folder:${f.id}` === filter)) setFilter("all");
  }, [filter, folders]);

  // a thread opening closes the info panel; a thread of another chat closes
  useEffect(() => { if (threadHere) setInfo(false); }, [threadHere]);
  useEffect(() => {
    const th = threadState.now().open;
    if (th && th.conversationId !== openId) threadState.now().closeThread();
  }, [openId]);

  useShellKeys({ view, state, setView, setPalette, setSettingsPage, newChat: startChat, setInfo, setFilter });

  const palettes = palette && (
    <CommandPalette
      me={me}
      onClose={() => setPalette(false)}
      onOpenChat={(id) => { setView("chats"); openChatAndFocus(id); }}
      onNewChat={startChat}
      onSettings={() => toSettings("profile")}
    />
  );

  if (view === "settings") {
    return (
      <>
        <Suspense fallback={null}><SettingsScreen me={me} initialPage={settingsPage} onBack={() => setView("chats")} /></Suspense>
        <AlwaysDialogs />
        {sendFilesTo}
      </>
    );
  }
  if (unencrypted) {
    return <ServerOffScreen />;
  }
  const dataInfo = !!openEntry && (info || threadHere) && !searchPanel && !threadsView;
  return (
    <div className="win" data-info={dataInfo ? "" : undefined} data-unlisted={unlisted ? "" : undefined}>
      <UnreadBadge ownId={me.id} />
      <Sidebar me={me} filter={filter} onFilter={setFilter} onNewChat={startChat} onNewGroup={startGroup} onSettings={toSettings} onOpen={openChatAndFocus} />
      <Panels me={me} offline={status === "offline"} searchPanel={searchPanel} threadsView={threadsView} openEntry={openEntry} info={info}
        threadHere={threadHere} toChats={toChats} toggleInfo={toggleInfo} newChat={startChat}
        openPalette={openPalette} toSettings={toSettings} />
      <DialogsHost me={me} newChat={newChat} closeNewChat={closeNewChat} palette={palettes} />
      {sendFilesTo}
    </div>
  );
}

// The window's first drawing is held, unseen, until the chat list's rows are there (a
// moment at most), so that placeholder rows do not flash just before them.
const LIST_HOLD_MS = 400;
function useUnlisted(): boolean {
  const listLoaded = chatState.use((s) => s.listLoaded);
  const [waited, setWaited] = useState(listLoaded);
  // The menus' and dialogs' primitives once the list stands, before their first use.
  useEffect(() => {
    if (!listLoaded && !waited) return;
    loadPrimitivesWhenIdle();
    // and the sign-in screens, for a sign-out
    whenIdle(() => { loadAuthScreens().catch(() => undefined); });
  }, [listLoaded, waited]);
  useEffect(() => {
    if (waited || listLoaded) return;
    const timer = setTimeout(() => setWaited(true), LIST_HOLD_MS);
    return () => clearTimeout(timer);
  }, [waited, listLoaded]);
  return !listLoaded && !waited;
}

// The unread total follows every chat's count; apart, so that it alone counts again.
function UnreadBadge({ ownId }: { ownId: string }) {
  const conversations = useListedChats();
  const now = useMuteClock(conversations);
  useBadge(useMemo(() => unreadTotal(conversations, ownId, now), [conversations, ownId, now]));
  return null;
}
