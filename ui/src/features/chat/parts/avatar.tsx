import type { ConversationSummary } from "../../../ipc/types";
import { useTranslator } from "../../../i18n/i18n";
import { Bookmark } from "../../../ui/icons";
import { avatarTone, initials } from "../../../ui/format";
import { chatTitle } from "../store/chat_store";

export function Avatar({ entry, size = "" }: { entry: ConversationSummary; size?: string }) {
  const t = useTranslator();
  if (entry.kind === "saved") {
    return <span className={`av av-saved ${size}`} aria-hidden="true"><Bookmark size={18} filled /></span>;
  }
  const name = chatTitle(entry, t("chat.unnamed"));
  return <span className={`av ${size}`} data-tone={avatarTone(entry.other_user?.id ?? entry.id)} aria-hidden="true">{initials(name)}</span>;
}
