// What the window does not show when it first opens: the open chat, the side views and
// the dialogs. One chunk, loaded once the chat list has shown (or when first needed).
export { ChatPane } from "../../features/conversation";
export { SearchPanel } from "../../features/search";
export { ThreadPanel, ThreadsView, ReceiptsPanel } from "../../features/threads";
export { RequiredUpdateDialog } from "../../features/updater";
export { SafetyDialogs } from "../../features/people";
export { E2eAutoPrompt } from "../../features/encryption";
export { DeleteMessagesDialog, MembershipDialogs } from "../../features/membership";
export { FolderEditor, RowMenu } from "../../features/organise";
export { SpacesHost } from "../../features/spaces";
export { MediaViewer } from "../../features/media";
