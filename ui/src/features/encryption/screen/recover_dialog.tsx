// Recovery from the twelve words on a computer that has not used encryption yet.
import { useEffect, useState, type FormEvent } from "react";
import { e2eApi } from "../../../ipc/api";
import { useKeyringState } from "../../auth";
import { Dialog } from "../../../ui/dialog";
import { Button } from "../../../ui/button";
import { Alert, ErrorAlert } from "../../../ui/pieces";
import { KeyRound } from "../../../ui/icons";
import { currentLang, translate, useTranslator } from "../../../i18n/i18n";
import { toastState } from "../../toast";
import { encryptionStore, normalizeWords } from "../store/encryption_store";
import { failureCode } from "../parts/commands";
import { LinkThisComputerDialog } from "../parts/link_dialogs";
import { StartOverDialog } from "./start_over_dialog";
import { useSignOutConfirm } from "./sign_out";
import type { E2eDialogProps } from "./setup_dialog";

export function wordCount(text: string): number {
  const n = normalizeWords(text);
  return n ? n.split(" ").length : 0;
}

export function RecoverDialog({ open, onClose, mandatory }: E2eDialogProps) {
  const t = useTranslator();
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [startOver, setStartOver] = useState(false);
  const [link, setLink] = useState(false);
  const signOut = useSignOutConfirm();
  // Asked again because the last run had no keyring to keep the key: said here, where
  // the user reads, rather than only in the banner this dialog covers.
  const forgot = useKeyringState()?.forgot === true;
  // The words never outlive the dialog, however it closes.
  useEffect(() => { if (!open) { setText(""); setError(null); } }, [open]);
  const close = () => { setText(""); setError(null); onClose(); };
  const count = wordCount(text);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (count !== 12) return;
    setBusy(true);
    setError(null);
    e2eApi.recover(normalizeWords(text)).then((pending) => {
      setText("");
      const store = encryptionStore.getState();
      store.recovered();
      encryptionStore.setState({ status: "ready" });
      void store.load();
      const n = Array.isArray(pending) ? pending.length : 0;
      const lang = currentLang();
      toastState.now().show("ok", n > 0 ? translate(lang, "e2e.recoveredSome", { n }) : translate(lang, "e2e.recovered"));
      close();
    }, (err) => {
      const code = failureCode(err);
      setError(code);
      // Reset on another computer meanwhile: the status read again brings set-up instead.
      if (code === "e2e.no_recovery") void encryptionStore.getState().load();
    }).finally(() => setBusy(false));
  };

  return (
    <>
      {/* One dialog at a time: the way out it offers takes its place, and closing that
          brings it back. */}
      <Dialog open={open && !startOver && !link} onClose={close} title={t("e2e.recoverTitle")} closable={!busy && !mandatory}
        footer={
          <>
            {mandatory
              ? <Button variant="ghost" onClick={signOut.ask}>{t("e2e.signOut")}</Button>
              : <Button variant="secondary" disabled={busy} onClick={close}>{t("e2e.later")}</Button>}
            <Button variant="primary" type="submit" form="e2e-recover" busy={busy} disabled={count !== 12}>{t("e2e.recover")}</Button>
          </>
        }>
        <form id="e2e-recover" className="e2e-copy" onSubmit={submit} noValidate aria-busy={busy || undefined}>
          {forgot && <Alert tone="info" icon={KeyRound}>{t("keyring.forgot")}</Alert>}
          <div className="e2e-or">
            <p>{t("e2e.recoverOrLink")}</p>
            <Button variant="secondary" size="sm" onClick={() => setLink(true)}>{t("e2e.useOtherComputer")}</Button>
          </div>
          <p>{t("e2e.recoverBody")}</p>
          <div className="field">
            <label className="field-label" htmlFor="e2e-words">{t("e2e.recoverWords")}</label>
            <div className="input" data-invalid={error === "e2e.wrong_words" ? "true" : undefined}>
              <textarea id="e2e-words" className="e2e-area ltr-value" dir="ltr" rows={3} autoFocus value={text}
                spellCheck={false} autoCorrect="off" autoCapitalize="off" autoComplete="off"
                aria-invalid={error === "e2e.wrong_words" || undefined} aria-describedby="e2e-words-count"
                onChange={(e) => setText(e.target.value)} />
            </div>
            <div className="field-hint" id="e2e-words-count" dir="ltr">{count} / 12</div>
          </div>
          <Alert tone="warning">{t("e2e.recoverWarn")}</Alert>
          {error && <ErrorAlert code={error} />}
          <Button variant="ghost" className="e2e-lost" onClick={() => setStartOver(true)}>{t("e2e.lostKey")}</Button>
        </form>
      </Dialog>
      <StartOverDialog open={startOver} onClose={() => setStartOver(false)} />
      <LinkThisComputerDialog open={link} onClose={() => setLink(false)} onLinked={() => { setLink(false); close(); }} />
      {signOut.dialog}
    </>
  );
}
