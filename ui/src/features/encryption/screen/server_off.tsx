// What the shell shows when the service has end-to-end encryption switched off.
import { useTranslator } from "../../../i18n/i18n";

export function ServerOff() {
  const t = useTranslator();
  return (
    <main className="chat chat-empty">
      <div className="welcome" role="alert">
        <h2 className="welcome-title">{t("e2e.serverOffTitle")}</h2>
        <p className="welcome-body">{t("e2e.serverOffBody")}</p>
      </div>
    </main>
  );
}
