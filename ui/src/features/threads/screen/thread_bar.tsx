// Under a root message in the timeline: its repliers, reply count and last reply; and
// on a reply shown in the chat, the link to its thread.
import type { Message } from "../../../ipc/types";
import { errorKey, useLang, useTranslator } from "../../../i18n/i18n";
import { errorCode } from "../../../ipc/invoke";
import { avatarTone, initials, listTime } from "../../../ui/format";
import { chatState } from "../../chat";
import { toastState } from "../../toast";
import { threadStore } from "../store/thread_store";

export interface ThreadSummary {
  reply_count: number; last_reply_at?: string | null; last_reply_seq?: number | null; last_read_seq?: number | null;
  following?: boolean; repliers?: string[];
}

export function hasNewReplies(s: ThreadSummary): boolean {
  return !!s.following && s.last_reply_seq != null && s.last_reply_seq > (s.last_read_seq ?? 0);
}

function useOpen(chatId: string) {
  const t = useTranslator();
  return (rootId: string) => threadStore.getState().openThread(chatId, rootId)
    .catch((e) => toastState.now().show("error", t(errorKey(errorCode(e)))));
}

export function ThreadBar({ chatId, message }: { chatId: string; message: Message }) {
  const t = useTranslator();
  const lang = useLang();
  const people = chatState.use((s) => s.people);
  const members = chatState.use((s) => s.details[chatId]?.members);
  const openRoot = threadStore((s) => s.open?.rootId);
  const open = useOpen(chatId);
  const s = message.thread as ThreadSummary | undefined;
  if (!s || !(s.reply_count > 0)) return null;
  return (
    <button type="button" className="thread-bar" aria-pressed={openRoot === message.id} data-testid="thread-bar" onClick={() => open(message.id)}>
      <span className="thread-bar-avatars" aria-hidden="true">
        {(s.repliers ?? []).slice(0, 3).map((id) => <span key={id} className="av av-xs" data-tone={avatarTone(id)}>{initials(members?.find((m) => m.user.id === id)?.user.display_name ?? people[id]?.display_name ?? "")}</span>)}
      </span>
      <span>{s.reply_count === 1 ? t("thread.countOne") : t("thread.count", { n: s.reply_count })}</span>
      {s.last_reply_at && <span className="hint">{t("thread.lastReply", { time: listTime(s.last_reply_at, lang, t("chat.yesterday")) })}</span>}
      {hasNewReplies(s) && <span className="dot" aria-label={t("thread.unread")} />}
    </button>
  );
}

export function RepliedInLink({ chatId, message, root }: { chatId: string; message: Message; root?: Message | null }) {
  const t = useTranslator();
  const open = useOpen(chatId);
  const rootId = message.thread_root_id as string | null | undefined;
  if (!rootId) return null;
  return (
    <button type="button" className="link thread-link" onClick={() => open(rootId)}>
      {t("thread.repliedIn")}{root?.body ? <>: <bdi>{root.body.split("\n")[0]}</bdi></> : null}
    </button>
  );
}
