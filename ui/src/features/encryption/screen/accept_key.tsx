// Accepting a contact's new security code after they started encryption over. The
// code shown is the one accepted: the command pins that key only.
import { useState } from "react";
import { e2eApi } from "../../../ipc/api";
import { Button } from "../../../ui/button";
import { ConfirmDialog } from "../../../ui/dialog";
import { ErrorAlert } from "../../../ui/pieces";
import { useTranslator } from "../../../i18n/i18n";
import { encryptionStore } from "../store/encryption_store";
import { failureCode } from "../parts/commands";

/** The security code in groups of four, as people read it out to each other. */
export function groupedCode(code: string): string {
  return code.replace(/\s+/g, "").match(/.{1,4}/g)?.join(" ") ?? "";
}

export function AcceptKeyButton({ conversationId, name }: { conversationId: string; name: string }) {
  const t = useTranslator();
  const [open, setOpen] = useState(false);
  const [code, setCode] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const fetchCode = () => {
    setCode(null);
    setError(null);
    setBusy(true);
    e2eApi.acceptKeyChange(conversationId).then((answer) => {
      if (typeof answer === "string" && answer) setCode(answer); else setError("e2e.not_ready");
    }, (e) => setError(failureCode(e))).finally(() => setBusy(false));
  };
  const ask = () => { setOpen(true); fetchCode(); };
  const confirm = () => {
    // Nothing is accepted unseen: without a code shown, confirming asks for it again.
    if (!code) { fetchCode(); return; }
    setBusy(true);
    setError(null);
    e2eApi.acceptKeyChange(conversationId, code).then(() => {
      encryptionStore.getState().clearHeld(conversationId);
      setOpen(false);
    }, (e) => {
      const failed = failureCode(e);
      setError(failed);
      // The key moved on since it was shown: the next confirm shows the newer one first.
      if (failed === "e2e.key_changed") setCode(null);
    }).finally(() => setBusy(false));
  };
  return (
    <>
      <Button size="sm" variant="secondary" onClick={ask}>{t("e2e.acceptKey")}</Button>
      <ConfirmDialog open={open} onClose={() => setOpen(false)} title={t("e2e.acceptKeyTitle", { name })}
        body={t("e2e.acceptKeyBody", { name })} confirmLabel={t("e2e.acceptKey")} variant="primary"
        busy={busy} onConfirm={confirm} error={error && <ErrorAlert code={error} />}>
        {code && (
          <div className="e2e-code">
            <div className="field-label">{t("e2e.newCode")}</div>
            <code dir="ltr" translate="no" data-testid="new-security-code">{groupedCode(code)}</code>
          </div>
        )}
      </ConfirmDialog>
    </>
  );
}
