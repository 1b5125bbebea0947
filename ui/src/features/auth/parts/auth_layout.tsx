import type { ReactNode } from "react";
import { CheckCheck, Play } from "../../../ui/icons";
import { LanguageStore, translate, useLang, useTranslator, type Language } from "../../../i18n/i18n";
import { EDITION } from "../../../i18n/edition";
import { dragRegion, useAppVersion } from "../../../ui/frame";
import { LogoTile } from "../../../ui/pieces";

export function LanguageSwitch({ onChange }: { onChange?(lang: Language): void }) {
  const lang = useLang();
  const other: Language = lang === "ar" ? "en" : "ar";
  const label = `${translate(lang, "language")} / ${translate(other, "language")}`;
  const press = (l: Language) => {
    if (l === lang) return;
    LanguageStore.getState().setLang(l);
    onChange?.(l);
  };
  return (
    <div className="seg" role="group" aria-label={label}>
      <button type="button" lang="ar" aria-pressed={lang === "ar"} onClick={() => press("ar")}>العربية</button>
      <button type="button" lang="en" aria-pressed={lang === "en"} onClick={() => press("en")}>English</button>
    </div>
  );
}

const BARS = [16, 12, 24, 10, 9, 6, 10, 20, 16, 16, 10, 10, 14, 12, 16, 12, 14, 6, 9, 12, 6, 20, 6, 20, 10, 14, 14, 14, 10, 12];

function Showcase() {
  const t = useTranslator();
  const time = (x: string) => t("showcase.v2Time", { time: x });
  return (
    <aside className="ls2" aria-hidden="true">
      <div className="ls2-phone">
        <div className="ls2-bubble in">{t("showcase.v2m1")}<span className="ls2-time">{time("7:12")}</span></div>
        <div className="ls2-bubble own">{t("showcase.v2m2")}<span className="ls2-time">{time("7:14")} <CheckCheck size={14} /></span></div>
        <div className="ls2-bubble own ls2-voice">
          <Play size={16} filled />
          <span className="ls2-wave">{BARS.map((h, i) => <i key={i} className={i < 12 ? "played" : undefined} style={{ height: h }} />)}</span>
          <span className="ls2-time">{time("7:21")} <CheckCheck size={14} /></span>
        </div>
      </div>
      <LogoTile size={56} />
      <h2 className="ls2-title">{t("signIn.v2AsideTitle")}</h2>
      <p className="ls2-body">{t("signIn.v2AsideBody")}</p>
    </aside>
  );
}

function Footer() {
  const t = useTranslator();
  const version = useAppVersion();
  return <footer className="lfoot" dir="auto">{version ? t("shell.version", { version }) : t("appName")}</footer>;
}

export function AuthLayout({ children, onLanguageChange, variant = "split" }: { children: ReactNode; onLanguageChange?(l: Language): void; variant?: "split" | "center" }) {
  const top = (
    <div className="ltop" {...dragRegion()}>
      {EDITION === "enterprise" && variant === "center" ? <LogoTile size={32} /> : <span className="grow" />}
      <LanguageSwitch onChange={onLanguageChange} />
    </div>
  );
  if (variant === "center") {
    return <div className="lc">{top}<div className="lc-main">{children}</div></div>;
  }
  return (
    <div className="lg lg2">
      <Showcase />
      <div className="lf">
        {top}
        <div className="lf-main">{children}</div>
        <Footer />
      </div>
    </div>
  );
}
