// "Link this computer": the new computer shows a code, polls its steps and shows the
// history coming over.
import { useEffect, useRef, useState } from "react";
import { e2eApi } from "../../ipc/api";
import { errorCode } from "../../ipc/invoke";
import { Dialog } from "../../ui/dialog";
import { Button } from "../../ui/button";
import { Alert, ErrorAlert } from "../../ui/pieces";
import { currentLang, translate, useTranslator } from "../../i18n/i18n";
import { toastState } from "../toast";
import { formatLinkCode, type LinkProgress } from "./link_text";
import { useLinkPoll, type LinkResult } from "./use_link_poll";
import { MoveProgress } from "./move_progress";

// linked() is where the caller marks encryption as set up on this computer.
export interface LinkDialogProps { open: boolean; close(): void; linked(): void }

interface Begun { link_id: string; code: string }

const MAX_FAILED_CODES = 3;

export function LinkDialog({ open, close, linked }: LinkDialogProps) {
  const t = useTranslator();
  const [begun, setBegun] = useState<Begun | null>(null);
  const [notice, setNotice] = useState<"wrong" | "ended" | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [paused, setPaused] = useState(false);
  const [progress, setProgress] = useState<LinkProgress | null>(null);
  const failures = useRef(0);
  const finished = useRef(false);

  const begin = () => {
    setBegun(null);
    setError(null);
    setPaused(false);
    e2eApi.linkBegin().then((answer) => {
      const a = answer as Begun;
      setBegun({ link_id: a.link_id, code: a.code });
    }, (err) => {
      const code = errorCode(err);
      if (code === "e2e.already_set_up") finish(null);
      else setError(code);
    });
  };

  const finish = (outcome: "full" | "partial" | null) => {
    finished.current = true;
    setProgress(null);
    if (outcome) toastState.now().show("ok", translate(currentLang(), outcome === "full" ? "e2e.linked" : "e2e.linkedPartial"));
    linked();
  };

  useEffect(() => {
    if (!open) return;
    finished.current = false;
    failures.current = 0;
    begin();
    // Begin once per opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const onResult = (result: LinkResult) => {
    if ("error" in result) { setError(result.error); return; }
    if (result.word === "done") { finish("full"); return; }
    if (result.word === "partial") { finish("partial"); return; }
    setNotice(result.word === "wrong_code" ? "wrong" : "ended");
    failures.current += 1;
    if (failures.current >= MAX_FAILED_CODES) {
      setBegun(null);
      setPaused(true);
    } else {
      begin();
    }
  };
  const onProgress = (p: LinkProgress | null) => setProgress((old) => p ?? old ?? { done: 0, total: 0 });
  useLinkPoll(open && begun !== null, begun?.link_id ?? null, e2eApi.linkStep, onResult, onProgress);

  const reset = () => {
    setBegun(null);
    setNotice(null);
    setError(null);
    setPaused(false);
    setProgress(null);
    failures.current = 0;
  };
  const onClose = () => {
    if (!finished.current) void e2eApi.linkCancel().catch(() => undefined);
    reset();
    close();
  };
  const skip = () => {
    finished.current = true;
    void e2eApi.linkCancel().catch(() => undefined).finally(() => finish("partial"));
  };
  const newCode = () => {
    failures.current = 0;
    setNotice(null);
    begin();
  };

  const moving = progress !== null;
  return (
    <Dialog open={open} onClose={onClose} title={t("e2e.linkTitle")} closable={!moving}
      footer={moving
        ? <Button variant="secondary" onClick={skip}>{t("e2e.linkSkip")}</Button>
        : (
          <>
            {paused && <Button variant="primary" onClick={newCode}>{t("e2e.linkNewCode")}</Button>}
            <Button variant="secondary" onClick={onClose}>{t("common.cancel")}</Button>
          </>
        )}>
      {moving ? (
        <div className="link-moving" data-testid="link-moving">
          <p>{t("e2e.linkMoving")}</p>
          <MoveProgress progress={progress} />
        </div>
      ) : (
        <div className="e2e-copy">
          {paused ? (
            <Alert tone="warning">{t("e2e.linkPaused")}</Alert>
          ) : (
            <>
              <p>{t("e2e.linkBody")}</p>
              <p className="link-code" data-testid="link-code" aria-live="polite" translate="no" dir="ltr">
                {begun ? formatLinkCode(begun.code) : "··· ···"}
              </p>
              {notice === "wrong" && <Alert tone="warning">{t("e2e.linkWrongNew")}</Alert>}
              {notice === "ended" && <Alert tone="info">{t("e2e.linkExpiredNew")}</Alert>}
              <p className="s-note">{t("e2e.linkWhere")}</p>
            </>
          )}
          {error && <ErrorAlert code={error} />}
        </div>
      )}
    </Dialog>
  );
}
