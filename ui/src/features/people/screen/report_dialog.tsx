import { useEffect, useId, useRef, useState } from "react";
import { chatApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import type { Message, ReportReason } from "../../../ipc/types";
import { useTranslator, translate, currentLang } from "../../../i18n/i18n";
import { Dialog } from "../../../ui/dialog";
import { Button } from "../../../ui/button";
import { ErrorAlert } from "../../../ui/pieces";
import { toastState } from "../../toast";
import { reportDraft, reportReasons, reportTargetKey, safetyDialogs, type ReportTarget } from "../store/safety_dialogs";

const NOTE_CHARS = 1000;

function fileCount(m: Message): number {
  return m.attachments?.length ? m.attachments.length : m.attachment ? 1 : 0;
}

/** The report dialog of the current target; a new target gets a fresh one. */
export function ReportDialog() {
  const target = safetyDialogs((s) => s.report);
  if (!target) return null;
  return <ReportForm key={reportTargetKey(target)} target={target} />;
}

function ReportForm({ target }: { target: ReportTarget }) {
  const t = useTranslator();
  const ids = useId();
  const [preview, setPreview] = useState<Message[] | null>(null);
  const [reason, setReason] = useState<ReportReason | null>(null);
  const [note, setNote] = useState("");
  const [block, setBlock] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const open = useRef(true);

  useEffect(() => {
    open.current = true;
    chatApi.reportPreview(reportDraft(target, "spam"))
      .then((list) => { if (open.current) setPreview(list); })
      .catch(() => { if (open.current) setPreview([]); });
    return () => { open.current = false; };
  }, [target]);

  const send = async () => {
    if (!reason) return;
    setError(null);
    setBusy(true);
    // Only what the preview showed goes with the report.
    const shown = (preview ?? []).map((m) => m.id);
    try {
      await chatApi.report(reportDraft(target, reason, note, block, shown));
      if (open.current) safetyDialogs.getState().close();
      const lang = currentLang();
      toastState.now().show("ok", block
        ? translate(lang, "report.sentBlocked", { name: target.name })
        : translate(lang, "report.sent"));
    } catch (e) {
      if (open.current) setError(errorCode(e));
    } finally {
      if (open.current) setBusy(false);
    }
  };

  const empty = preview !== null && preview.length === 0;
  const consent = empty ? t("report.noMessages")
    : target.encrypted ? t("report.consentEncrypted") : t("report.consentPlain");
  return (
    <Dialog
      open
      wide
      onClose={() => safetyDialogs.getState().close()}
      title={target.messageId ? t("report.titleMessage") : t("report.titlePerson", { name: target.name })}
      footer={(
        <>
          <Button variant="secondary" disabled={busy} onClick={() => safetyDialogs.getState().close()}>{t("common.cancel")}</Button>
          <Button variant="danger" disabled={!reason} busy={busy} onClick={() => void send()}>{t("report.send")}</Button>
        </>
      )}
    >
      <fieldset className="report-reasons">
        <legend>{t("report.why")}</legend>
        {reportReasons.map((r) => (
          <label key={r.value} className="report-reason">
            <input type="radio" name={`${ids}-reason`} value={r.value} checked={reason === r.value} onChange={() => setReason(r.value)} />
            <span>{t(r.key)}</span>
          </label>
        ))}
      </fieldset>
      <label className="field-label" htmlFor={`${ids}-note`}>{t("report.note")}</label>
      <textarea id={`${ids}-note`} className="report-note" rows={2} maxLength={NOTE_CHARS} dir="auto"
        value={note} onChange={(e) => setNote(e.target.value)} />
      <p className="dlg-text report-consent">{consent}</p>
      {preview && preview.length > 0 && (
        <ol className="report-preview">
          {preview.map((m) => (
            <li key={m.id} data-reported={m.id === target.messageId ? "" : undefined}>
              <span className="report-body" dir="auto">{m.body ?? ""}</span>
              {fileCount(m) > 0 && <span className="report-files">{t("report.files", { n: fileCount(m) })}</span>}
              {m.id === target.messageId && <span className="report-mark">{t("report.reported")}</span>}
            </li>
          ))}
        </ol>
      )}
      <label className="report-block">
        <input type="checkbox" checked={block} onChange={(e) => setBlock(e.target.checked)} />
        <span>{t("report.alsoBlock", { name: target.name })}</span>
      </label>
      {error && <ErrorAlert code={error} />}
    </Dialog>
  );
}
