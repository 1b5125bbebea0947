// The least of the chat screens the shell lays out: the sidebar with the chat list,
// the open chat's pane with its header, messages and composer, and the welcome pane.
import { useEffect, useRef } from "react";
import type { ConversationSummary, Me } from "../ipc/types";
import { useLang, useTranslator } from "../i18n/i18n";
import { chatStore, chatTitle } from "../stores/chat_store";
import { composerStore, pickChatStore } from "../stores/neighbours";
import { MessageSquarePlus, PanelRight, Search, Settings, Bookmark } from "../icons";
import { avatarTone, initials, listTime } from "../ui/format";
import { dragRegion } from "../ui/frame";
import { Tooltip } from "../ui/pieces";
import { useKeepMounted } from "../ui/motion";
import type { ChatFilter } from "./chat_list";
import { UpdateRow } from "../features/updater/screen";

export function Avatar({ entry, size = "" }: { entry: ConversationSummary; size?: string }) {
  const t = useTranslator();
  if (entry.kind === "saved") {
    return <span className={`av av-saved ${size}`} aria-hidden="true"><Bookmark size={18} filled /></span>;
  }
  const name = chatTitle(entry, t("chat.unnamed"));
  return <span className={`av ${size}`} data-tone={avatarTone(entry.other_user?.id ?? entry.id)} aria-hidden="true">{initials(name)}</span>;
}

const FILTERS: ChatFilter[] = ["all", "unread", "groups"];

export function Sidebar({ list, filter, onFilter, onNewChat, onSettings, onOpen }: {
  me: Me; list: ConversationSummary[]; filter: ChatFilter; onFilter(f: ChatFilter): void;
  onNewChat(): void; onSettings(): void; onOpen(id: string): void;
}) {
  const t = useTranslator();
  const lang = useLang();
  const openId = chatStore((s) => s.openId);
  const dropRow = pickChatStore((s) => s.row);
  return (
    <aside className="side">
      <div className="side-head" {...dragRegion()}>
        <h1 className="side-title">{t("shell.chats")}</h1>
        <Tooltip label={t("chat.new")} shortcut="mod+N">
          <button type="button" className="ib" aria-label={t("chat.new")} onClick={onNewChat}><MessageSquarePlus size={20} /></button>
        </Tooltip>
        <Tooltip label={t("settings.title")} shortcut="mod+,">
          <button type="button" className="ib" aria-label={t("settings.title")} onClick={onSettings}><Settings size={20} /></button>
        </Tooltip>
      </div>
      <div className="seg side-filters" role="tablist">
        {FILTERS.map((f) => (
          <button key={f} type="button" role="tab" aria-selected={filter === f} aria-pressed={filter === f} onClick={() => onFilter(f)}>
            {t(`chat.filter.${f}` as "chat.filter.all")}
          </button>
        ))}
      </div>
      <UpdateRow />
      <ul className="rows" aria-label={t("shell.chats")}>
        {list.map((c) => {
          const title = chatTitle(c, t("chat.unnamed"), t("chat.saved"));
          return (
            <li key={c.id}>
              <button
                type="button"
                className="row"
                data-drop-chat={c.id}
                aria-current={c.id === openId ? "true" : undefined}
                data-drop={dropRow === c.id ? "" : undefined}
                data-unread={c.unread_count > 0 ? "" : undefined}
                onClick={() => onOpen(c.id)}
              >
                <Avatar entry={c} />
                <span className="row-main">
                  <span className="row-top">
                    <span className="row-name ell"><bdi>{title}</bdi></span>
                    {c.last_message_at && <span className="row-time">{listTime(c.last_message_at, lang, t("chat.yesterday"))}</span>}
                  </span>
                  <span className="row-sub ell"><bdi>{c.last_message?.body ?? ""}</bdi></span>
                </span>
                {c.unread_count > 0 && <span className={c.muted ? "badge badge-muted" : "badge"}>{c.unread_count}</span>}
              </button>
            </li>
          );
        })}
      </ul>
    </aside>
  );
}

export function ChatPane({ entry, info, onToggleInfo }: { me: Me; entry: ConversationSummary; info: boolean; onToggleInfo(): void }) {
  const t = useTranslator();
  const timeline = chatStore((s) => s.timelines[entry.id]);
  const draft = composerStore((s) => s.drafts[entry.id] ?? "");
  const focusTick = composerStore((s) => s.focusTick);
  const dragOver = composerStore((s) => s.dragOver);
  const input = useRef<HTMLTextAreaElement>(null);
  useEffect(() => { if (focusTick) input.current?.focus(); }, [focusTick]);
  const title = chatTitle(entry, t("chat.unnamed"), t("chat.saved"));
  return (
    <>
      <section className="chat" aria-label={title}>
        <header className="chat-head" {...dragRegion()}>
          <Avatar entry={entry} size="av-sm" />
          <span className="chat-title ell"><bdi>{title}</bdi></span>
          <span className="grow" />
          <button type="button" className="ib" aria-label={t("search.title")}><Search size={20} /></button>
          <button type="button" className="ib" aria-pressed={info} aria-label={t("info.title")} onClick={onToggleInfo}><PanelRight size={20} /></button>
        </header>
        <div className="msgs" data-selectable="">
          {(timeline?.messages ?? []).map((m) => (
            <div key={m.id} className="msg"><div className="bubble"><bdi>{m.body ?? ""}</bdi></div></div>
          ))}
        </div>
        <div className="composer" data-drag-over={dragOver ? "" : undefined}>
          <textarea
            ref={input}
            className="cin"
            rows={1}
            dir="auto"
            value={draft}
            placeholder={t("composer.placeholder")}
            aria-label={t("composer.placeholder")}
            onChange={(e) => composerStore.getState().setDraft(entry.id, e.target.value)}
          />
        </div>
      </section>
      <InfoSlot open={info} />
    </>
  );
}

function InfoSlot({ open }: { open: boolean }) {
  const t = useTranslator();
  const { mounted, leaving } = useKeepMounted(open, 180);
  if (!mounted) return null;
  return (
    <aside className="panel-slot" data-leaving={leaving ? "" : undefined} aria-hidden={leaving || undefined} inert={leaving || undefined}>
      <div className="panel" {...dragRegion()}><h2>{t("info.title")}</h2></div>
    </aside>
  );
}

export function Welcome({ onNewChat, onPalette }: { onNewChat(): void; onPalette(): void }) {
  const t = useTranslator();
  return (
    <div className="welcome">
      <h2 className="welcome-title">{t("welcome.title")}</h2>
      <p className="welcome-body">{t("welcome.body")}</p>
      <div className="welcome-actions">
        <button type="button" className="btn btn-primary" onClick={onNewChat}>{t("chat.new")}</button>
        <button type="button" className="btn btn-secondary" onClick={onPalette}>{t("welcome.find")}</button>
      </div>
    </div>
  );
}
