import { useEffect, useState } from "react";
import { chatApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import { useTranslator, translate, currentLang } from "../../../i18n/i18n";
import { ConfirmDialog } from "../../../ui/dialog";
import { ErrorAlert } from "../../../ui/pieces";
import { toastState } from "../../toast";
import { safetyDialogs } from "../store/safety_dialogs";

/** Asks before blocking; stays open with the error when the block fails. */
export function BlockConfirm() {
  const t = useTranslator();
  const target = safetyDialogs((s) => s.block);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => setError(null), [target]);
  if (!target) return null;
  const confirm = async () => {
    setBusy(true);
    try {
      await chatApi.block(target.userId);
      safetyDialogs.getState().close();
      toastState.now().show("ok", translate(currentLang(), "block.done", { name: target.name }));
    } catch (e) {
      setError(errorCode(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <ConfirmDialog
      open
      onClose={() => safetyDialogs.getState().close()}
      title={t("block.confirmTitle", { name: target.name })}
      body={t("block.confirmBody")}
      confirmLabel={t("block.confirm")}
      onConfirm={() => void confirm()}
      busy={busy}
      error={error ? <ErrorAlert code={error} /> : undefined}
    />
  );
}
