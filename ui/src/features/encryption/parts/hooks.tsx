// The link dialogs the encryption screens open belong to device linking.
import { LinkDialog, ApproveDialog } from "../../device_link";
import { mainCallStore, type CallRecord, type ChatLook } from "../../calls";

export interface LinkThisComputerProps { open: boolean; onClose(): void; onLinked(): void }

/** Links this computer from another one already set up. */
export function LinkThisComputerDialog({ open, onClose, onLinked }: LinkThisComputerProps) {
  return <LinkDialog open={open} close={onClose} linked={onLinked} />;
}

/** Approves a new device from this computer. */
export function ApproveDeviceDialog({ open, onClose }: { open: boolean; onClose(): void }) {
  return <ApproveDialog open={open} close={onClose} />;
}

// The call in progress and its requests belong to the main window's call store.
export const callHooks = {
  busy: (): boolean => mainCallStore.getState().busy || mainCallStore.getState().pending,
  currentCallId: (): string | null => mainCallStore.getState().callId,
  join(call: CallRecord, chat: { title: string | null; photo: unknown }): void {
    void mainCallStore.getState().join(call, chat as ChatLook);
  },
  start(conversationId: string, video: boolean): void {
    void mainCallStore.getState().start(conversationId, video);
  },
};
