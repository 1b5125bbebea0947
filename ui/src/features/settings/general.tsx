// General: the login item, start hidden and the tray; then the updates.
import { generalApi } from "../../ipc/api";
import { useTranslator } from "../../i18n/i18n";
import { UpdatesSection } from "../updater";
import { Card, SwitchRow } from "./parts";
import { usePrefsCopy } from "./prefs_copy";

// tray_shown is only answered: whether a panel shows the icon now.
export interface GeneralPrefs { open_at_login: boolean; start_hidden: boolean; tray: boolean; tray_shown?: boolean }

function isGeneralPrefs(v: unknown): v is GeneralPrefs {
  const o = v as GeneralPrefs | null;
  return !!o && typeof o.open_at_login === "boolean" && typeof o.start_hidden === "boolean" && typeof o.tray === "boolean";
}

export function GeneralPage({ version }: { version: string | null }) {
  const t = useTranslator();
  // the panel's presence is the program's to tell, never sent back
  const save = ({ open_at_login, start_hidden, tray }: GeneralPrefs) => generalApi.setPrefs({ open_at_login, start_hidden, tray });
  const { prefs, change: merge } = usePrefsCopy(generalApi.prefs, isGeneralPrefs, save, "general.failed");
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
          {/* with no panel to show the icon, closing quits even with the tray on */}
          <p className="st-note st-page-note">{t(prefs.tray && prefs.tray_shown !== false ? "general.closeTray" : "general.closeQuit")}</p>
        </>
      )}
      <UpdatesSection version={version} />
    </>
  );
}
