import { useLang, useTranslator } from "../../../i18n/i18n";
import { formatter, type Lang } from "../../scheduled";
import { whenParts } from "../parts/rules";

export function useWhen(): (iso: string) => string {
  const t = useTranslator();
  const lang = useLang() as Lang;
  return (iso) => {
    const p = whenParts(iso);
    if (p.today) return p.time;
    const now = new Date();
    const day = p.days === 1 ? t("mute.tomorrow")
      : p.days >= 2 && p.days <= 6 ? formatter(lang, { weekday: "long" }).format(p.date)
      : p.date.getFullYear() === now.getFullYear() ? formatter(lang, { weekday: "short", day: "numeric", month: "long" }).format(p.date)
      : formatter(lang, { day: "numeric", month: "long", year: "numeric" }).format(p.date);
    return t("schedule.dayAt", { day, time: p.time });
  };
}
