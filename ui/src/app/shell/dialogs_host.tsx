// The dialogs, menus and overlays the window keeps ready over whichever view is shown.
import { Suspense, type ReactNode } from "react";
import type { Me } from "../../ipc/types";
import {
  DeleteMessagesDialog, E2eAutoPrompt, FolderEditor, MediaViewer, MembershipDialogs, NewChatDialog, ReceiptsPanel, RequiredUpdateDialog,
  RowMenu, SafetyDialogs, SpacesHost, useLaterStarted,
} from "./later";
import { openChatAndFocus } from "./actions";
import type { NewChat } from "./types";

export { CommandPalette, SettingsScreen } from "./later";

/** The dialogs every view keeps: a required update, safety reports and the encryption prompt. */
export function AlwaysDialogs() {
  if (!useLaterStarted()) return null;
  return (
    <Suspense fallback={null}>
      <RequiredUpdateDialog />
      <SafetyDialogs />
      <E2eAutoPrompt />
    </Suspense>
  );
}

/** What the chats view adds over the window, after its panels. */
export function DialogsHost({ me, newChat, closeNewChat, palette }: {
  me: Me; newChat: NewChat | null; closeNewChat(): void; palette: ReactNode;
}) {
  const later = useLaterStarted();
  return (
    <>
      {later && (
        <Suspense fallback={null}>
          <SpacesHost me={me} />
          <MediaViewer myId={me.id} />
        </Suspense>
      )}
      {/* Apart: the later dialogs arriving must not hide an open palette and lose what is typed into it. */}
      <Suspense fallback={null}>
        {newChat && (
          <NewChatDialog key={newChat.n} mode={newChat.mode} query={newChat.query} onClose={closeNewChat} onOpened={openChatAndFocus} />
        )}
        {palette}
      </Suspense>
      <AlwaysDialogs />
      {later && (
        <Suspense fallback={null}>
          <MembershipDialogs />
          <DeleteMessagesDialog />
          <RowMenu />
          <FolderEditor />
          <ReceiptsPanel />
        </Suspense>
      )}
    </>
  );
}
