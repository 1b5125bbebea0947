// Appearance: language, theme and the look settings, applied at once.
import { accountApi } from "../../ipc/api";
import type { AuthState } from "../../ipc/types";
import { LanguageStore, useLang, useTranslator, type Language } from "../../i18n/i18n";
import { authState } from "../auth";
import { lookStore, themeStore, type Look, type ThemePref } from "../../theme/look";
import { Card, Segmented } from "./parts";

export function AppearancePage() {
  const t = useTranslator();
  const lang = useLang();
  const theme = themeStore((s) => s.pref);
  const look = lookStore();
  const chooseLanguage = (l: Language) => {
    LanguageStore.getState().setLang(l);
    accountApi.setLocale(l).then((a) => authState.now().apply(a as AuthState)).catch(() => undefined);
  };
  return (
    <>
      <Card>
        <Segmented label={t("language")} value={lang} onChange={chooseLanguage}
          options={[{ value: "en", label: t("langEn") }, { value: "ar", label: t("langAr") }]} />
        <Segmented<ThemePref> label={t("look.theme")} value={theme} onChange={(v) => themeStore.getState().setPref(v)}
          options={[{ value: "light", label: t("look.light") }, { value: "dark", label: t("look.dark") }, { value: "system", label: t("look.system") }]} />
      </Card>
      <Card>
        <Segmented<number> label={t("look.size")} value={look.size} onChange={(v) => look.setSize(v)}
          options={[{ value: 0.9, label: t("look.small") }, { value: 1, label: t("look.default") }, { value: 1.12, label: t("look.large") }, { value: 1.25, label: t("look.larger") }]} />
        <p className="st-note">{t("look.sizeNote")}</p>
        <Segmented<Look["density"]> label={t("look.density")} value={look.density} onChange={(v) => look.setDensity(v)}
          options={[{ value: "comfortable", label: t("look.comfortable") }, { value: "compact", label: t("look.compact") }]} />
        <Segmented<Look["contrast"]> label={t("look.contrast")} value={look.contrast} onChange={(v) => look.setContrast(v)}
          options={[{ value: "normal", label: t("look.normal") }, { value: "more", label: t("look.more") }, { value: "system", label: t("look.system") }]} />
        <Segmented<Look["gifs"]> label={t("look.gifs")} value={look.gifs} onChange={(v) => look.setGifs(v)}
          options={[{ value: "on", label: t("look.always") }, { value: "off", label: t("look.never") }, { value: "system", label: t("look.system") }]} />
        <Segmented<Look["motion"]> label={t("look.motion")} value={look.motion} onChange={(v) => look.setMotion(v)}
          options={[{ value: "full", label: t("look.full") }, { value: "reduced", label: t("look.reduced") }, { value: "system", label: t("look.system") }]} />
      </Card>
    </>
  );
}
