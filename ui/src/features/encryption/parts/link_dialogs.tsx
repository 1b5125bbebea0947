// The link dialogs the encryption screens open belong to device linking.
import { LinkDialog, ApproveDialog } from "../../device_link";
import { encryptionStore } from "../store/encryption_store";

export interface LinkThisComputerProps { open: boolean; onClose(): void; onLinked(): void }

/** Links this computer from another one already set up. */
export function LinkThisComputerDialog({ open, onClose, onLinked }: LinkThisComputerProps) {
  const linked = () => {
    const store = encryptionStore.getState();
    store.recovered();
    encryptionStore.setState({ status: "ready" });
    void store.load();
    onLinked();
  };
  return <LinkDialog open={open} close={onClose} linked={linked} />;
}

/** Approves a new device from this computer. */
export function ApproveDeviceDialog({ open, onClose }: { open: boolean; onClose(): void }) {
  return <ApproveDialog open={open} close={onClose} />;
}
