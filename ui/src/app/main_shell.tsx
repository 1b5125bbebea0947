// The signed-in window: the chat list, the middle panels and the dialogs over them, or
// the settings; it holds what the window shows and hands the rest to its parts.
import { Suspense, useEffect, useMemo, useRef, useState } from "react";
import { chatApi } from "../ipc/api";
import type { Me } from "../ipc/types";
import { useLang } from "../i18n/i18n";
import { chatState } from "../features/chat";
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
  const conversations = chatState.use((s) => s.conversations);
  const folders = chatState.use((s) => s.folders);
  const openId = chatState.use((s) => s.openId);
  const status = chatState.use((s) => s.status);
  const unencrypted = encryptionState.use((s) => s.unencrypted);
  const searchPanel = searchState.use((s) => s.panel);
  const threadsView = threadState.use((s) => s.view);
  const openThread = threadState.use((s) => s.open);
  const now = useMuteClock(conversations);
  const total = useMemo(() => unreadTotal(conversations, me.id, now), [conversations, me.id, now]);
  const visible = useMemo(() => panelOrder(conversations, filter, folders, me.id), [conversations, filter, folders, me.id]);
  const threadHere = !!openThread && openThread.conversationId === openId;
  const linkCounter = useRef(0);
  const state = useRef<ShellNow>({ view, visible, openId, info, filter, folders });
  state.current = { view, visible, openId, info, filter, folders };
  const openNewChat = (c: Omit<NewChat, "n">) => setNewChat({ ...c, n: ++linkCounter.current });
  const startChat = () => openNewChat({ mode: "chat" });
  const toSettings = (page?: string) => { if (page) setSettingsPage(page); setView("settings"); };
  const sendFilesTo = <SendFilesTo onPick={(id, files) => { setView("chats"); stageIntoChat(files, id); }} />;

  useChatWiring();
  useLaterScreens();
  useWindowEvents({ username: me.username, state, setView, openNewChat });
  useBadge(total);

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
  const openRequest = !!openId && !!conversations[openId] && isIncomingRequest(conversations[openId]);
  const wasRequest = useRef(openRequest);
  useEffect(() => {
    if (wasRequest.current && !openRequest && filter === "requests" && openId && conversations[openId]) setFilter("all");
    wasRequest.current = openRequest;
  }, [openRequest, filter, openId, conversations]);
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

  const openEntry = openId ? conversations[openId] : undefined;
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
    <div className="win" data-info={dataInfo ? "" : undefined}>
      <Sidebar me={me} list={visible} filter={filter} onFilter={setFilter} onNewChat={startChat} onSettings={toSettings} onOpen={openChatAndFocus} />
      <Panels me={me} offline={status === "offline"} searchPanel={searchPanel} threadsView={threadsView} openEntry={openEntry} info={info}
        threadHere={threadHere} toChats={() => setView("chats")} toggleInfo={() => setInfo((v) => !v)} newChat={startChat}
        openPalette={() => setPalette(true)} toSettings={toSettings} />
      <DialogsHost me={me} newChat={newChat} closeNewChat={() => setNewChat(null)} palette={palettes} />
      {sendFilesTo}
    </div>
  );
}
