// The side bar's way into the followed threads, with their unread count; the view itself
// loads with the rest after the chat list.
import { memo, useEffect } from "react";
import { useTranslator } from "../../../i18n/i18n";
import { MessagesSquare } from "../../../ui/icons";
import { chatState } from "../../chat";
import { threadStore } from "../store/thread_store";
import { badgeText, showThreadsButton } from "../parts/rules";

// drawn for its own state only, not with every change of the chat list around it
export const ThreadsButton = memo(function ThreadsButton() {
  const t = useTranslator();
  const view = threadStore((s) => s.view);
  const unread = threadStore((s) => s.unreadThreads);
  const any = threadStore((s) => s.anyFollowed);
  const status = chatState.use((s) => s.status);
  useEffect(() => { if (status === "online") void threadStore.getState().refreshCount(); }, [status]);
  if (!showThreadsButton(any, unread)) return null;
  const label = unread > 0 ? `${t("threads.row")}, ${t("threads.unread", { n: unread })}` : t("threads.row");
  return (
    <button type="button" className="row threads-row" aria-pressed={view} aria-label={label} onClick={() => threadStore.getState().setView(!view)}>
      <MessagesSquare size={18} /> <span className="row-name">{t("threads.row")}</span>
      {unread > 0 && <span className="badge">{badgeText(unread)}</span>}
    </button>
  );
});
