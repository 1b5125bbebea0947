// Linking computers belongs to device linking; these are the dialogs the encryption
// screens open for it, kept to a titled dialog until that work fills them.
import { Dialog } from "../../../ui/dialog";
import { useTranslator } from "../../../i18n/i18n";

export interface LinkThisComputerProps { open: boolean; onClose(): void; onLinked(): void }

/** Links this computer from another one already set up. */
export function LinkThisComputerDialog({ open, onClose }: LinkThisComputerProps) {
  const t = useTranslator();
  return <Dialog open={open} onClose={onClose} title={t("e2e.linkTitle")}><p className="dlg-text">{t("e2e.linkBody")}</p></Dialog>;
}

/** Approves a new device from this computer. */
export function ApproveDeviceDialog({ open, onClose }: { open: boolean; onClose(): void }) {
  const t = useTranslator();
  return <Dialog open={open} onClose={onClose} title={t("e2e.approveTitle")}><p className="dlg-text">{t("e2e.approveNone")}</p></Dialog>;
}
