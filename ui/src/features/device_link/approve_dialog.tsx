// "Link a device": the old computer lists the devices waiting, takes the code shown on
// the new one (and the recovery words once, when it needs them), then serves the link.
import { useEffect, useState, type FormEvent } from "react";
import { e2eApi } from "../../ipc/api";
import { errorCode } from "../../ipc/invoke";
import { Dialog } from "../../ui/dialog";
import { Button } from "../../ui/button";
import { Alert, ErrorAlert } from "../../ui/pieces";
import { Laptop, Mobile, ShieldCheck } from "../../ui/icons";
import { currentLang, translate, useTranslator } from "../../i18n/i18n";
import { toastState } from "../toast";
import { filterCodeInput, formatLinkCode, isPhonePlatform, normalizeWords, type LinkProgress } from "./link_text";
import { useLinkPoll, type LinkResult } from "./use_link_poll";
import { MoveProgress } from "./move_progress";

export const REFRESH_MS = 3000;

export interface WaitingLink { id: string; device_name: string; platform: string; answered: boolean }

export function wordTotal(text: string): number {
  const n = normalizeWords(text);
  return n ? n.split(" ").length : 0;
}

export function ApproveDialog({ open, close }: { open: boolean; close(): void }) {
  const t = useTranslator();
  const [links, setLinks] = useState<WaitingLink[] | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [code, setCode] = useState("");
  const [words, setWords] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const [approved, setApproved] = useState(false);
  const [progress, setProgress] = useState<LinkProgress | null>(null);
  const [error, setError] = useState<string | null>(null);

  const refresh = () => {
    e2eApi.links().then((answer) => {
      const list = (Array.isArray(answer) ? (answer as WaitingLink[]) : []).filter((l) => !l.answered);
      setLinks(list);
      setSelected((sel) => (sel !== null && list.some((l) => l.id === sel) ? sel : list[0]?.id ?? null));
    }, (err) => setError(errorCode(err)));
  };

  useEffect(() => {
    if (!open) return;
    refresh();
    if (approved) return;
    const timer = setInterval(refresh, REFRESH_MS);
    return () => clearInterval(timer);
    // The list refreshes on opening and whenever the approval changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, approved]);

  const clearAll = () => {
    setLinks(null);
    setSelected(null);
    setCode("");
    setWords(null);
    setError(null);
    setApproved(false);
    setProgress(null);
  };
  const done = (key: "e2e.linkApproved" | "e2e.linkApprovedPartial") => {
    toastState.now().show("ok", translate(currentLang(), key));
    clearAll();
    close();
  };

  const onResult = (result: LinkResult) => {
    setApproved(false);
    const moved = progress !== null;
    setProgress(null);
    if ("error" in result) { setError(result.error); return; }
    if (result.word === "done") { done("e2e.linkApproved"); return; }
    if (result.word === "partial" || moved) { done("e2e.linkApprovedPartial"); return; }
    setCode("");
    setError(result.word === "wrong_code" ? "e2e.link_wrong_code" : "e2e.link_not_found");
    refresh();
  };
  const onProgress = (p: LinkProgress | null) => setProgress((old) => p ?? old ?? { done: 0, total: 0 });
  useLinkPoll(approved, selected, e2eApi.linkApproveStep, onResult, onProgress);

  const wordsComplete = words === null || wordTotal(words) === 12;
  const canSubmit = selected !== null && code.length === 6 && wordsComplete;
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!canSubmit || submitting || approved) return;
    setSubmitting(true);
    setError(null);
    e2eApi.linkApprove(selected, code, words === null ? null : normalizeWords(words)).then(() => {
      setApproved(true);
      // The words have done their work here.
      setWords((w) => (w === null ? null : ""));
    }, (err) => {
      const c = errorCode(err);
      if (c === "e2e.need_recovery_words") setWords((w) => w ?? "");
      else {
        setError(c);
        if (c === "e2e.link_not_found") refresh();
      }
    }).finally(() => setSubmitting(false));
  };
  const stop = () => {
    if (approved) void e2eApi.linkAbort().catch(() => undefined);
    clearAll();
    close();
  };

  const moving = progress !== null;
  const locked = submitting || moving;
  return (
    <Dialog open={open} onClose={stop} title={t("e2e.approveTitle")} closable={!locked}
      footer={
        <>
          <Button variant="secondary" disabled={submitting} onClick={stop}>{t(moving ? "e2e.approveStop" : "common.cancel")}</Button>
          <Button variant="primary" type="submit" form="e2e-approve" busy={submitting || approved} disabled={!canSubmit}>{t("e2e.approve")}</Button>
        </>
      }>
      <form id="e2e-approve" className="e2e-copy" onSubmit={submit} noValidate aria-busy={submitting || undefined}>
        <p>{t("e2e.approveBody")}</p>
        {links !== null && links.length === 0 && <p className="s-note">{t("e2e.approveNone")}</p>}
        {links !== null && links.length > 0 && (
          <fieldset className="link-devices">
            <legend className="field-label">{t("e2e.approveWhich")}</legend>
            {links.map((l) => {
              const Icon = isPhonePlatform(l.platform) ? Mobile : Laptop;
              return (
                <label key={l.id} className="link-device" data-selected={selected === l.id ? "true" : undefined}>
                  <input type="radio" name="e2e-computer" value={l.id} checked={selected === l.id} disabled={approved}
                    onChange={() => setSelected(l.id)} />
                  <Icon size={18} />
                  <span>{l.device_name || t(isPhonePlatform(l.platform) ? "e2e.newPhone" : "e2e.newComputer")}</span>
                </label>
              );
            })}
          </fieldset>
        )}
        <div className="field">
          <label className="field-label" htmlFor="e2e-approve-code">{t("e2e.approveCode")}</label>
          <div className="input" data-invalid={error === "e2e.link_wrong_code" ? "true" : undefined}>
            <input id="e2e-approve-code" data-testid="approve-code" className="link-code-input ltr-value" dir="ltr"
              inputMode="numeric" autoComplete="off" autoFocus value={formatLinkCode(code)}
              disabled={approved || (links !== null && links.length === 0)}
              aria-invalid={error === "e2e.link_wrong_code" || undefined}
              onChange={(e) => setCode(filterCodeInput(e.target.value))} />
          </div>
        </div>
        {words !== null && (
          <div className="field">
            <label className="field-label" htmlFor="e2e-approve-words">{t("e2e.recoverWords")}</label>
            <div className="field-hint">{t("e2e.approveNeedsWords")}</div>
            <div className="input">
              <textarea id="e2e-approve-words" className="e2e-area ltr-value" dir="ltr" rows={3} value={words}
                spellCheck={false} autoCorrect="off" autoCapitalize="off" autoComplete="off" data-gramm="false"
                onChange={(e) => setWords(e.target.value)} />
            </div>
          </div>
        )}
        {moving ? (
          <div className="link-moving" data-testid="approve-moving">
            <p>{t("e2e.approveMoving")}</p>
            <MoveProgress progress={progress} />
          </div>
        ) : (
          <Alert tone="warning" icon={ShieldCheck}>{t("e2e.approveWarn")}</Alert>
        )}
        {error && <ErrorAlert code={error} />}
      </form>
    </Dialog>
  );
}
