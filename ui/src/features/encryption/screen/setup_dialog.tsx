// Encryption set-up: the intro, the twelve words, a check of three of them, done.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { e2eApi } from "../../../ipc/api";
import { Dialog } from "../../../ui/dialog";
import { Button } from "../../../ui/button";
import { ErrorAlert, Field } from "../../../ui/pieces";
import { LockKeyhole, ShieldCheck, TriangleAlert } from "../../../ui/icons";
import { useTranslator } from "../../../i18n/i18n";
import { EDITION } from "../../../i18n/edition";
import { encryptionStore, normalizeWords, pickCheckPositions } from "../store/encryption_store";
import { failureCode } from "../parts/commands";
import { useSignOutConfirm } from "./sign_out";

type Step = "intro" | "words" | "check" | "done";
export interface E2eDialogProps { open: boolean; onClose(): void; mandatory: boolean }

export function SetupDialog({ open, onClose, mandatory }: E2eDialogProps) {
  const t = useTranslator();
  const [step, setStep] = useState<Step>("intro");
  const [words, setWords] = useState<string[]>([]);
  const [positions, setPositions] = useState<number[]>([]);
  const [typed, setTyped] = useState<Record<number, string>>({});
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const signOut = useSignOutConfirm();
  const first = useRef<HTMLInputElement>(null);

  const forget = () => { setStep("intro"); setWords([]); setPositions([]); setTyped({}); setError(null); setBusy(false); };
  useEffect(() => { if (!open) forget(); }, [open]);
  useEffect(() => { if (step === "check") first.current?.focus(); }, [step]);

  const cancel = () => { if (mandatory) forget(); else onClose(); };
  // Set up on another computer meanwhile: the status read again brings the recovery
  // dialog in this one's place.
  const failed = (e: unknown) => {
    const code = failureCode(e);
    setError(code);
    if (code === "e2e.already_set_up") void encryptionStore.getState().load();
  };
  const begin = () => {
    setBusy(true);
    setError(null);
    e2eApi.beginSetup().then((answer) => {
      const list = String(answer).split(" ");
      setWords(list);
      setPositions(pickCheckPositions(list.length, 3));
      setTyped({});
      setStep("words");
    }, failed).finally(() => setBusy(false));
  };
  const finish = (e: FormEvent) => {
    e.preventDefault();
    setBusy(true);
    setError(null);
    e2eApi.finishSetup(positions.map((p) => [p, normalizeWords(typed[p] ?? "")])).then(() => {
      setWords([]);
      setTyped({});
      setStep("done");
      // Set up now: a status read still on its way must not bring the prompt back once
      // "Done" closes it.
      encryptionStore.setState({ status: "ready" });
      void encryptionStore.getState().load();
    }, failed).finally(() => setBusy(false));
  };
  const blank = positions.some((p) => !(typed[p] ?? "").trim());
  const wrong = error === "e2e.wrong_words";
  const closable = step === "done" || (step === "intro" && !mandatory);

  let title = t("e2e.title"), body, footer;
  if (step === "intro") {
    body = (
      <>
        <p className="e2e-lead"><LockKeyhole size={20} /> {t("e2e.setupIntro")}</p>
        <p>{t("e2e.setupIntro2")}</p>
        <p>{t(mandatory ? "e2e.setupRequired" : "e2e.setupIntro3")}</p>
      </>
    );
    footer = (
      <>
        {mandatory
          ? <Button variant="ghost" onClick={signOut.ask}>{t("e2e.signOut")}</Button>
          : <Button variant="secondary" onClick={onClose}>{t("e2e.later")}</Button>}
        <Button variant="primary" busy={busy} onClick={begin}>{t("e2e.continue")}</Button>
      </>
    );
  } else if (step === "words") {
    title = t("e2e.wordsTitle");
    body = (
      <>
        <p>{t("e2e.wordsBody")}</p>
        <ol className="e2e-words" dir="ltr" translate="no" data-testid="recovery-words">
          {words.map((w, i) => <li key={i}><span className="e2e-n">{i + 1}</span><span className="e2e-w">{w}</span></li>)}
        </ol>
        {EDITION === "standard" && (
          <div className="alert alert-warning e2e-note" role="note"><TriangleAlert size={18} /><div className="alert-body">{t("e2e.v2WordsNote")}</div></div>
        )}
      </>
    );
    footer = (
      <>
        <Button variant="ghost" onClick={cancel}>{t("common.cancel")}</Button>
        <Button variant="primary" onClick={() => setStep("check")}>{t("e2e.wordsDone")}</Button>
      </>
    );
  } else if (step === "check") {
    title = t("e2e.checkTitle");
    body = (
      <form id="e2e-check" className="e2e-copy" onSubmit={finish} noValidate aria-busy={busy || undefined}>
        <p>{t("e2e.checkBody")}</p>
        {positions.map((p, i) => (
          <Field key={p} ref={i === 0 ? first : undefined} ltr label={t("e2e.wordN", { n: p + 1 })} invalid={wrong}
            autoComplete="off" value={typed[p] ?? ""} onChange={(e) => setTyped((s) => ({ ...s, [p]: e.target.value }))} />
        ))}
        {error && <ErrorAlert code={error} />}
      </form>
    );
    footer = (
      <>
        <Button variant="ghost" onClick={cancel}>{t("common.cancel")}</Button>
        <Button variant="secondary" onClick={() => setStep("words")}>{t("e2e.back")}</Button>
        <Button variant="primary" type="submit" form="e2e-check" busy={busy} disabled={blank}>{t("e2e.finish")}</Button>
      </>
    );
  } else {
    title = t("e2e.doneTitle");
    body = <p className="e2e-lead"><ShieldCheck size={20} /> {t("e2e.doneBody")}</p>;
    footer = <Button variant="primary" onClick={onClose}>{t("common.done")}</Button>;
  }
  return (
    <>
      <Dialog open={open} onClose={onClose} title={title} closable={closable} footer={footer}>
        {step === "check" ? body : <div className="e2e-copy">{body}{step === "intro" && error && <ErrorAlert code={error} />}</div>}
      </Dialog>
      {signOut.dialog}
    </>
  );
}
