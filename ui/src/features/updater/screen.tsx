// What the updater's state shows: the chat list's update row, the required-update
// dialog and the updates section of the General settings page.
import { memo } from "react";
import { useLang, useTranslator } from "../../i18n/i18n";
import { Button } from "../../ui/button";
import { Dialog } from "../../ui/dialog";
import { updaterStore } from "./store";

// drawn for its own state only, not with every change of the chat list around it
export const UpdateRow = memo(function UpdateRow() {
  const t = useTranslator();
  const ready = updaterStore((s) => s.ready);
  if (!ready) return null;
  return (
    <button type="button" className="upd-row" onClick={() => updaterStore.getState().restart()}>
      <span className="upd-row-title">{t("update.ready")}</span>
      <span className="upd-row-line">{t("update.restart")}</span>
    </button>
  );
});

export function RequiredUpdateDialog() {
  const t = useTranslator();
  const show = updaterStore((s) => !!s.ready && s.critical);
  return (
    <Dialog
      open={show}
      onClose={() => undefined}
      closable={false}
      title={t("update.requiredTitle")}
      footer={<Button variant="primary" autoFocus onClick={() => updaterStore.getState().restart()}>{t("update.restartNow")}</Button>}
    >
      <p className="dlg-text">{t("update.requiredBody")}</p>
    </Dialog>
  );
}

function timeOfDay(ms: number, lang: string): string {
  return new Intl.DateTimeFormat(lang === "ar" ? "ar-IQ-u-nu-latn" : "en-GB", { hour: "2-digit", minute: "2-digit" }).format(new Date(ms));
}

export function UpdatesSection({ version }: { version: string | null }) {
  const t = useTranslator();
  const lang = useLang();
  const { ready, status, checkedAt } = updaterStore();
  let line: string | null = null;
  if (ready) line = t("update.readyVersion", { version: ready });
  else if (status === "checking") line = t("update.checking");
  else if (status === "failed") line = t("update.failed");
  else if (status === "off") line = t("update.noFeed");
  else if (status === "latest" && checkedAt !== null) line = t("update.latest", { time: timeOfDay(checkedAt, lang) });
  return (
    <section className="card st-card" aria-labelledby="upd-title">
      <h3 className="st-card-title" id="upd-title">{t("update.title")}</h3>
      <div className="st-row">
        <div className="st-row-text">
          <span className="st-row-label">{t("update.version")}</span>
          <span className="st-note ltr-value" dir="ltr">{version ?? "…"}</span>
        </div>
        {ready ? (
          <Button variant="primary" size="sm" onClick={() => updaterStore.getState().restart()}>{t("update.restart")}</Button>
        ) : status !== "off" && (
          <Button size="sm" disabled={status === "checking"} onClick={() => void updaterStore.getState().check()}>{t("update.check")}</Button>
        )}
      </div>
      {line && <p className="st-note st-status" role="status">{line}</p>}
    </section>
  );
}
