// The middle of the window: the search panel, the threads view, the open chat with its
// thread, or the welcome screen when no chat is open.
import { Suspense, memo, useEffect, useState } from "react";
import type { ConversationSummary, Me } from "../../ipc/types";
import { chatApi } from "../../ipc/api";
import { errorCode } from "../../ipc/invoke";
import { errorKey, useTranslator } from "../../i18n/i18n";
import { chatState } from "../../features/chat";
import { WelcomeScreen } from "../../features/media";
import { UsernameAdminNotice } from "../../features/profile";
import { EncryptionLostBanner, encryptionState } from "../../features/encryption";
import { KeyringBanner } from "../../features/auth";
import { spacesDialogsState } from "../../features/spaces";
import { threadState } from "../../features/threads";
import { openChatAndFocus } from "./actions";
import { ChatPane, SearchPanel, ThreadPanel, ThreadsView } from "./later";

type PanelsProps = {
  me: Me; offline: boolean; searchPanel: boolean; threadsView: boolean; openEntry: ConversationSummary | undefined; info: boolean;
  threadHere: boolean; toChats(): void; toggleInfo(): void; newChat(): void; openPalette(): void; toSettings(page: string): void;
};

export const Panels = memo(function Panels(props: PanelsProps) {
  // Until their chunk is there, an empty pane holds the place of the open chat or view.
  return <Suspense fallback={<main className="chat" aria-busy="true" />}><ShownPanel {...props} /></Suspense>;
});

function ShownPanel({ me, offline, searchPanel, threadsView, openEntry, info, threadHere, toChats, toggleInfo, newChat, openPalette, toSettings }: PanelsProps) {
  if (searchPanel) return <SearchPanel me={me} />;
  if (threadsView) return <ThreadsView meName={me.display_name} onOpenChat={(id) => { toChats(); return chatState.now().open(id); }} />;
  if (openEntry) {
    return (
      <>
        <ChatPane me={me} entry={openEntry} info={info} onToggleInfo={() => { threadState.now().closeThread(); toggleInfo(); }} onSettings={toSettings} />
        {threadHere && !info && <ThreadPanel entry={openEntry} />}
      </>
    );
  }
  return <NoChat me={me} offline={offline} newChat={newChat} openPalette={openPalette} />;
}

// The connection is down. The realtime state names no cause, so the banner asks the
// service once for the chat list (as the reconnect would) and again at "Try now": a
// certificate the system does not trust (a company's authority, an inspecting proxy)
// is then named as such, not as a network that is away. The banner comes back at each
// failed reconnect: it starts from the cause the last one found.
let lastCause: string | null = null;
export function ConnectionBanner() {
  const t = useTranslator();
  const [cause, setCause] = useState<string | null>(lastCause);
  const found = (c: string | null) => { lastCause = c; setCause(c); };
  const ask = () => chatApi.refresh().then(() => found(null), (e: unknown) => found(errorCode(e)));
  useEffect(() => { void ask(); }, []);
  const tls = cause === "network.tls";
  return (
    <div className="banner" role="status">{t(tls ? errorKey("network.tls") : "conn.offline")} <button type="button" className="btn btn-ghost btn-sm" onClick={() => { chatApi.nudge().catch(() => undefined); void ask(); }}>{t("conn.tryNow")}</button></div>
  );
}

function NoChat({ me, offline, newChat, openPalette }: { me: Me; offline: boolean; newChat(): void; openPalette(): void }) {
  const e2eReady = encryptionState.use((s) => s.status === "ready");
  return (
    <main className="chat chat-empty">
      {offline && <ConnectionBanner />}
      <EncryptionLostBanner />
      <KeyringBanner encryptionReady={e2eReady} />
      <UsernameAdminNotice />
      <WelcomeScreen me={me} onNewChat={newChat} onSearch={openPalette}
        onOpen={openChatAndFocus} onBrowseSpaces={() => spacesDialogsState.now().show("browseSpaces")} />
    </main>
  );
}
