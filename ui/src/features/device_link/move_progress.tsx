// The history move's bar and count, shown on both computers.
import { useTranslator, currentLang } from "../../i18n/i18n";
import type { LinkProgress } from "./link_text";

export function MoveProgress({ progress }: { progress: LinkProgress }) {
  const t = useTranslator();
  if (progress.total <= 0) return null;
  const fmt = new Intl.NumberFormat(currentLang());
  return (
    <>
      <progress className="link-bar" max={progress.total} value={Math.min(progress.done, progress.total)} />
      <p className="s-note">{t("e2e.linkMovingCount", { done: fmt.format(progress.done), total: fmt.format(progress.total) })}</p>
    </>
  );
}
