// The dialogs, menus and overlays the window keeps ready over whichever view is shown.
import { Suspense, type ReactNode } from "react";
import type { Me } from "../../ipc/types";
import { lazyScreen } from "../../ui/lazy";
import { RequiredUpdateDialog } from "../../features/updater";
import { SafetyDialogs } from "../../features/people";
import { E2eAutoPrompt } from "../../features/encryption";
import { DeleteMessagesDialog, MembershipDialogs } from "../../features/membership";
import { FolderEditor, RowMenu } from "../../features/organise";
import { ReceiptsPanel } from "../../features/threads";
import { SpacesHost } from "../../features/spaces";
import { MediaViewer } from "../../features/media";
import { openChatAndFocus } from "./actions";
import type { NewChat } from "./types";

// Screens the first frame does not show load when first opened.
export const CommandPalette = lazyScreen(() => import("../../features/command_palette/lazy"), "CommandPalette");
export const SettingsScreen = lazyScreen(() => import("../../features/settings/lazy"), "SettingsScreen");
const NewChatDialog = lazyScreen(() => import("../../features/new_chat/lazy"), "NewChatDialog");
// Fetched right after the shell itself, so keys typed into a screen just opened are not lost.
const preloadScreens = () => Promise.all([CommandPalette.preload(), SettingsScreen.preload(), NewChatDialog.preload()]).catch(() => undefined);
void Promise.resolve().then(preloadScreens);

/** The dialogs every view keeps: a required update, safety reports and the encryption prompt. */
export function AlwaysDialogs() {
  return (
    <>
      <RequiredUpdateDialog />
      <SafetyDialogs />
      <E2eAutoPrompt />
    </>
  );
}

/** What the chats view adds over the window, after its panels. */
export function DialogsHost({ me, newChat, closeNewChat, palette }: {
  me: Me; newChat: NewChat | null; closeNewChat(): void; palette: ReactNode;
}) {
  return (
    <>
      <Suspense fallback={null}>
        <SpacesHost me={me} />
        <MediaViewer myId={me.id} />
        {newChat && (
          <NewChatDialog key={newChat.n} mode={newChat.mode} query={newChat.query} onClose={closeNewChat} onOpened={openChatAndFocus} />
        )}
        {palette}
      </Suspense>
      <AlwaysDialogs />
      <MembershipDialogs />
      <DeleteMessagesDialog />
      <RowMenu />
      <FolderEditor />
      <ReceiptsPanel />
    </>
  );
}
