// Stands in for the info panel beside the open chat.
import { useTranslator } from "../../../i18n/i18n";
import { dragRegion } from "../../../ui/frame";
import { useKeepMounted } from "../../../ui/motion";

export function InfoSlot({ open }: { open: boolean }) {
  const t = useTranslator();
  const { mounted, leaving } = useKeepMounted(open, 180);
  if (!mounted) return null;
  return (
    <aside className="panel-slot" data-leaving={leaving ? "" : undefined} aria-hidden={leaving || undefined} inert={leaving || undefined}>
      <div className="panel" {...dragRegion()}><h2>{t("info.title")}</h2></div>
    </aside>
  );
}
