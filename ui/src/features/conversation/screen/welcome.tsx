import { useTranslator } from "../../../i18n/i18n";

export function Welcome({ onNewChat, onPalette }: { onNewChat(): void; onPalette(): void }) {
  const t = useTranslator();
  return (
    <div className="welcome">
      <h2 className="welcome-title">{t("welcome.title")}</h2>
      <p className="welcome-body">{t("welcome.body")}</p>
      <div className="welcome-actions">
        <button type="button" className="btn btn-primary" onClick={onNewChat}>{t("chat.new")}</button>
        <button type="button" className="btn btn-secondary" onClick={onPalette}>{t("welcome.find")}</button>
      </div>
    </div>
  );
}
