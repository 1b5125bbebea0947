// Signing out from the encryption screens: a plain, keeping or erasing sign-out by the
// state of this computer's encryption, and the explicit erase.
import { useState, type ReactNode } from "react";
import { authState } from "../../auth";
import { ConfirmDialog } from "../../../ui/dialog";
import { Button } from "../../../ui/button";
import { ErrorAlert } from "../../../ui/pieces";
import { useTranslator } from "../../../i18n/i18n";
import { encryptionStore } from "../store/encryption_store";

export function useSignOutConfirm(): { ask(): void; leaving: boolean; dialog: ReactNode } {
  const t = useTranslator();
  const lostCode = encryptionStore((s) => s.lost);
  const status = encryptionStore((s) => s.status);
  const [open, setOpen] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const lost = lostCode !== null || status === "replaced";
  const body = lost ? "e2e.signOutBody" : status === "ready" ? "e2e.signOutKeepBody" : "e2e.signOutPlainBody";
  const confirm = () => {
    setLeaving(true);
    setError(null);
    void authState.now().signOut(lost).then((failed) => {
      setLeaving(false);
      if (failed) setError(failed); else setOpen(false);
    });
  };
  const dialog = (
    <ConfirmDialog open={open} onClose={() => { setOpen(false); setError(null); }} title={t("e2e.signOutTitle")} body={t(body)}
      confirmLabel={t("e2e.signOut")} variant={lost ? "danger" : "primary"} busy={leaving} onConfirm={confirm}
      error={error && <ErrorAlert code={error} />} />
  );
  return { ask: () => setOpen(true), leaving, dialog };
}

export function EraseButton() {
  const t = useTranslator();
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const confirm = () => {
    setBusy(true);
    setError(null);
    void authState.now().signOut(true).then((failed) => {
      setBusy(false);
      if (failed) setError(failed); else setOpen(false);
    });
  };
  return (
    <>
      <Button variant="secondary" onClick={() => setOpen(true)}>{t("e2e.erase")}</Button>
      <ConfirmDialog open={open} onClose={() => { setOpen(false); setError(null); }} title={t("e2e.signOutEraseTitle")} body={t("e2e.signOutBody")}
        confirmLabel={t("e2e.signOutErase")} variant="danger" busy={busy} onConfirm={confirm}
        error={error && <ErrorAlert code={error} />} />
    </>
  );
}
