// The card that stands in for the composer of an incoming message request: accept,
// delete, block or report the person who asked.
import { useState } from "react";
import type { ConversationSummary } from "../../../ipc/types";
import { chatApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import { useTranslator, translate, currentLang } from "../../../i18n/i18n";
import { Button } from "../../../ui/button";
import { ErrorAlert } from "../../../ui/pieces";
import { toastState } from "../../toast";
import { safetyDialogs } from "../store/safety_dialogs";
import "../parts/people.css";

export function RequestCard({ entry }: { entry: ConversationSummary }) {
  const t = useTranslator();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const person = entry.other_user;
  const userId = entry.request?.by_user_id ?? person?.id ?? "";
  const name = person?.display_name ?? "";
  const answer = async (accept: boolean) => {
    setBusy(true);
    setError(null);
    try {
      if (accept) await chatApi.acceptRequest(entry.id);
      else await chatApi.declineRequest(entry.id);
      toastState.now().show("ok", translate(currentLang(), accept ? "requests.accepted" : "requests.deleted", { name }));
    } catch (e) {
      setError(errorCode(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="req-card" role="region" aria-label={t("requests.title")}>
      <p className="req-text">{t("requests.card", { name })}</p>
      {error && <ErrorAlert code={error} />}
      <div className="req-actions">
        <Button variant="secondary" disabled={busy} onClick={() => safetyDialogs.getState().askBlock({ userId, name })}>{t("requests.block")}</Button>
        <Button variant="secondary" disabled={busy} onClick={() => safetyDialogs.getState().askReport({
          conversationId: entry.id, messageId: null, userId, name, encrypted: entry.encrypted,
        })}>{t("requests.report")}</Button>
        <span className="grow" />
        <Button variant="secondary" disabled={busy} onClick={() => void answer(false)}>{t("requests.delete")}</Button>
        <Button variant="primary" disabled={busy} onClick={() => void answer(true)}>{t("requests.accept")}</Button>
      </div>
    </div>
  );
}
