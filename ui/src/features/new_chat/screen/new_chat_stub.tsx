import { useTranslator } from "../../../i18n/i18n";
import { Dialog } from "../../../ui/dialog";

/** Stands in for the new-chat dialog of the chat screens: it shows the prefilled query. */
export function NewChatStub({ query, onClose }: { query?: string; onClose(): void }) {
  const t = useTranslator();
  return (
    <Dialog open onClose={onClose} title={t("newChat.title")}>
      <input className="input-plain" defaultValue={query ?? ""} aria-label={t("newChat.search")} autoFocus dir="auto" />
    </Dialog>
  );
}
