// Stands in for the settings screens: the page's title and the way back.
import { useTranslator } from "../../../i18n/i18n";

export function SettingsScreen({ page, onBack }: { page: string; onBack(): void }) {
  const t = useTranslator();
  return (
    <div className="settings">
      <div className="settings-head">
        <button type="button" className="btn btn-ghost" onClick={onBack}>{t("settings.back")}</button>
        <h1 className="settings-title">{t(`settings.page.${page === "shortcuts" ? "shortcuts" : "profile"}`)}</h1>
      </div>
    </div>
  );
}
