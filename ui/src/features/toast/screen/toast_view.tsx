import { useEffect, useState } from "react";
import { toastStore, type Toast } from "../store/toast_store";
import { CircleAlert, CircleCheck, X } from "../../../ui/icons";
import { useTranslator } from "../../../i18n/i18n";
import { EDITION } from "../../../i18n/edition";
import { prefersReducedMotion } from "../../../ui/motion";

/** Keeps the last toast for its exit animation after it went. */
export function ToastView() {
  const t = useTranslator();
  const toast = toastStore((s) => s.toasts[s.toasts.length - 1] ?? null);
  const [shown, setShown] = useState<Toast | null>(toast);
  const [leaving, setLeaving] = useState(false);
  useEffect(() => {
    if (toast) { setShown(toast); setLeaving(false); return; }
    if (!shown) return;
    if (prefersReducedMotion()) { setShown(null); return; }
    setLeaving(true);
    const id = setTimeout(() => { setShown(null); setLeaving(false); }, EDITION === "standard" ? 200 : 140);
    return () => clearTimeout(id);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [toast]);
  return (
    <div className="toasts" aria-live="polite">
      {shown && (
        <div className={`toast toast-${shown.tone}`} data-leaving={leaving ? "" : undefined}>
          {shown.tone === "ok" ? <CircleCheck size={18} /> : <CircleAlert size={18} />}
          <span className="grow">{shown.text}</span>
          <button type="button" className="ib ib-sm" aria-label={t("common.close")} onClick={() => toastStore.getState().dismiss(shown.id)}><X size={16} /></button>
        </div>
      )}
    </div>
  );
}
