// General: the login item, start hidden and the tray; then the updates.
import { generalApi } from "../../ipc/api";
import { useTranslator } from "../../i18n/i18n";
import { UpdatesSection } from "../updater";
import { Card, SwitchRow } from "./parts";
import { usePrefsCopy } from "./prefs_copy";

export interface GeneralPrefs { open_at_login: boolean; start_hidden: boolean; tray: boolean }

function isGeneralPrefs(v: unknown): v is GeneralPrefs {
  const o = v as GeneralPrefs | null;
  return !!o && typeof o.open_at_login === "boolean" && typeof o.start_hidden === "boolean" && typeof o.tray === "boolean";
}

export function GeneralPage({ version }: { version: string | null }) {
  const t = useTranslator();
  const { prefs, change: merge } = usePrefsCopy(generalApi.prefs, isGeneralPrefs, generalApi.setPrefs, "general.failed");
  const change = (key: keyof GeneralPrefs, value: boolean) => merge({ [key]: value });

  return (
    <>
      {prefs && (
        <>
          <Card>
            <SwitchRow label={t("general.atLogin")} note={t("general.atLoginNote")} checked={prefs.open_at_login}
              onChange={(v) => change("open_at_login", v)} />
            <SwitchRow label={t("general.hidden")} note={t("general.hiddenNote")} checked={prefs.start_hidden}
              disabled={!prefs.open_at_login} onChange={(v) => change("start_hidden", v)} />
          </Card>
          <Card>
            <SwitchRow label={t("general.tray")} note={t("general.trayNote")} checked={prefs.tray}
              onChange={(v) => change("tray", v)} />
          </Card>
          <p className="st-note st-page-note">{t(prefs.tray ? "general.closeTray" : "general.closeQuit")}</p>
        </>
      )}
      <UpdatesSection version={version} />
    </>
  );
}
