// Starting encryption over with the password, when the recovery key is lost.
import { useEffect, useState, type FormEvent } from "react";
import { e2eApi } from "../../../ipc/api";
import type { AuthState } from "../../../ipc/types";
import { authState } from "../../auth";
import { Dialog } from "../../../ui/dialog";
import { Button } from "../../../ui/button";
import { Alert, ErrorAlert, PasswordField } from "../../../ui/pieces";
import { useTranslator } from "../../../i18n/i18n";
import { encryptionStore } from "../store/encryption_store";
import { failureCode } from "../parts/commands";

export function StartOverDialog({ open, onClose }: { open: boolean; onClose(): void }) {
  const t = useTranslator();
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => { if (!open) { setPassword(""); setError(null); } }, [open]);
  const close = () => { if (busy) return; setPassword(""); setError(null); onClose(); };
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!password) return;
    setBusy(true);
    setError(null);
    e2eApi.startOver(password).then((auth) => {
      setPassword("");
      encryptionStore.getState().reset();
      authState.now().apply(auth as AuthState);
    }, (err) => { setError(failureCode(err)); setBusy(false); });
  };
  return (
    <Dialog open={open} onClose={close} title={t("e2e.startOverTitle")} closable={!busy}
      footer={
        <>
          <Button variant="secondary" disabled={busy} onClick={close}>{t("common.cancel")}</Button>
          <Button variant="danger" type="submit" form="e2e-start-over" busy={busy} disabled={!password}>{t("e2e.startOver")}</Button>
        </>
      }>
      <form id="e2e-start-over" className="e2e-copy" onSubmit={submit} noValidate aria-busy={busy || undefined}>
        <p>{t("e2e.startOverBody")}</p>
        <Alert tone="warning">{t("e2e.startOverWarn")}</Alert>
        <PasswordField label={t("e2e.startOverPassword")} autoComplete="current-password" autoFocus value={password}
          invalid={error === "password.current_wrong"} onChange={(e) => setPassword(e.target.value)} />
        {error && <ErrorAlert code={error} />}
      </form>
    </Dialog>
  );
}
