// General: the login item, start hidden and the tray; then the updates.
import { useEffect, useRef, useState } from "react";
import { generalApi } from "../../ipc/api";
import { translate, currentLang, useTranslator } from "../../i18n/i18n";
import { toastStore } from "../../stores/toast_store";
import { UpdatesSection } from "../updater/screen";
import { Card, SwitchRow } from "./parts";

export interface GeneralPrefs { open_at_login: boolean; start_hidden: boolean; tray: boolean }

function isGeneralPrefs(v: unknown): v is GeneralPrefs {
  const o = v as GeneralPrefs | null;
  return !!o && typeof o.open_at_login === "boolean" && typeof o.start_hidden === "boolean" && typeof o.tray === "boolean";
}

export function GeneralPage({ version }: { version: string | null }) {
  const t = useTranslator();
  const [prefs, setPrefs] = useState<GeneralPrefs | null>(null);
  const copy = useRef<GeneralPrefs | null>(null);
  useEffect(() => {
    let gone = false;
    generalApi.prefs().then((p) => {
      if (gone || !isGeneralPrefs(p)) return;
      copy.current = p;
      setPrefs(p);
    }).catch(() => { if (!gone) toastStore.getState().show("error", translate(currentLang(), "general.failed")); });
    return () => { gone = true; };
  }, []);

  // Optimistic: the merged record shows at once; a failure brings the previous back.
  const change = (key: keyof GeneralPrefs, value: boolean) => {
    const before = copy.current;
    if (!before) return;
    const next = { ...before, [key]: value };
    copy.current = next;
    setPrefs(next);
    generalApi.setPrefs(next).catch(() => {
      copy.current = before;
      setPrefs(before);
      toastStore.getState().show("error", translate(currentLang(), "general.failed"));
    });
  };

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
