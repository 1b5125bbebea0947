// The user's threads in place of the chat area; the side bar's button is threads_button.tsx.
import { useEffect, useRef, useState } from "react";
import { chatApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import type { Message, ThreadCard } from "../../../ipc/types";
import { errorKey, useLang, useTranslator } from "../../../i18n/i18n";
import { listTime } from "../../../ui/format";
import { chatState, chatTitle } from "../../chat";
import { ownUserIdNow } from "../../people";
import { toastState } from "../../toast";
import { threadStore } from "../store/thread_store";


function preview(m: Message): string {
  return (m.body ?? "").split("\n")[0];
}

export function ThreadsView({ meName, onOpenChat }: { meName: string; onOpenChat(chatId: string): Promise<unknown> | void }) {
  const t = useTranslator();
  const lang = useLang();
  const conversations = chatState.use((s) => s.conversations);
  const details = chatState.use((s) => s.details);
  const people = chatState.use((s) => s.people);
  const unread = threadStore((s) => s.unreadThreads);
  const [items, setItems] = useState<ThreadCard[]>([]);
  const [cursor, setCursor] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const [loading, setLoading] = useState(false);
  const first = useRef(true);
  const list = useRef<HTMLUListElement>(null);
  const me = ownUserIdNow();

  const load = async (more: boolean) => {
    setLoading(true);
    try {
      const page = await chatApi.threads({ cursor: more ? cursor : null, unreadOnly: false });
      let next: ThreadCard[];
      if (more) {
        const seen = new Set(items.map((i) => i.root.id));
        next = [...items, ...page.items.filter((i) => !seen.has(i.root.id))];
      } else {
        next = page.items;
        threadStore.setState({ unreadThreads: page.unread_threads ?? 0, anyFollowed: page.items.length > 0 });
      }
      setItems(next); setCursor(page.next_cursor); setFailed(false);
      const missing = [...new Set(next.map((i) => i.root.conversation_id))].filter((id) => !chatState.now().details[id]);
      if (missing.length) chatApi.loadDetails(missing).catch(() => undefined);
    } catch {
      if (!more) setFailed(true);
    } finally { setLoading(false); }
  };
  useEffect(() => { void load(false); /* eslint-disable-next-line react-hooks/exhaustive-deps */ }, []);
  useEffect(() => {
    if (first.current) { first.current = false; return; }
    const id = setTimeout(() => void load(false), 300);
    return () => clearTimeout(id);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [unread]);

  const nameOf = (chatId: string, id: string | null) => {
    if (!id) return t("chat.unknownPerson");
    if (id === me) return meName;
    return details[chatId]?.members.find((m) => m.user.id === id)?.user.display_name ?? people[id]?.display_name ?? t("chat.unknownPerson");
  };
  const choose = async (it: ThreadCard) => {
    threadStore.getState().setView(false);
    try {
      await onOpenChat(it.root.conversation_id);
      await threadStore.getState().openThread(it.root.conversation_id, it.root.id);
    } catch (e) { toastState.now().show("error", t(errorKey(errorCode(e)))); }
  };
  const onKey = (e: React.KeyboardEvent) => {
    if (!e.altKey || (e.key !== "ArrowDown" && e.key !== "ArrowUp")) return;
    const cards = [...(list.current?.querySelectorAll<HTMLElement>(".thread-card") ?? [])];
    const i = cards.indexOf(document.activeElement as HTMLElement);
    const next = cards[e.key === "ArrowDown" ? i + 1 : Math.max(0, i - 1)];
    if (next) { e.preventDefault(); next.focus(); }
  };
  return (
    <main className="chat threads-view" aria-label={t("threads.row")}>
      <header className="chat-head"><h2 className="chat-title">{t("threads.row")}</h2></header>
      <div className="msgs">
        {failed ? (
          <div className="empty">{t("threads.failed")} <button type="button" className="btn btn-secondary btn-sm" onClick={() => load(false)}>{t("chat.retry")}</button></div>
        ) : items.length === 0 && !loading ? <p className="empty">{t("threads.empty")}</p> : null}
        <ul className="thread-cards" ref={list} onKeyDown={onKey}>
          {items.map((it) => {
            const c = conversations[it.root.conversation_id];
            const title = c ? chatTitle(c, t("chat.unnamed"), t("chat.saved")) : t("chat.unnamed");
            const at = it.root.thread?.last_reply_at ?? it.root.created_at;
            const n = it.root.thread?.reply_count ?? 0;
            return (
              <li key={it.root.id}>
                <button type="button" className="thread-card" onClick={() => choose(it)}>
                  <span className="thread-card-top">
                    <span className="ell"><bdi>{title}</bdi></span>
                    {at && <span className="row-time">{listTime(at, lang, t("chat.yesterday"))}</span>}
                    {it.unread > 0 && <span className="badge" aria-label={t("threads.unread", { n: it.unread })}>{it.unread}</span>}
                  </span>
                  <span className="thread-card-root ell"><b><bdi>{nameOf(it.root.conversation_id, it.root.sender_id)}</bdi></b> <bdi>{preview(it.root)}</bdi></span>
                  {[...it.last_replies].reverse().map((r) => (
                    <span key={r.id} className="thread-card-reply ell"><b><bdi>{nameOf(r.conversation_id, r.sender_id)}</bdi></b> <bdi>{preview(r)}</bdi></span>
                  ))}
                  <span className="thread-card-count">{n === 1 ? t("thread.countOne") : t("thread.count", { n })}</span>
                </button>
              </li>
            );
          })}
        </ul>
        {cursor && !failed && <button type="button" className="btn btn-ghost" disabled={loading} onClick={() => load(true)}>{t("threads.loadMore")}</button>}
      </div>
    </main>
  );
}
