// The least of the chat list the shell lays out: its header, filters and rows.
import type { ConversationSummary, Me } from "../../../ipc/types";
import { useLang, useTranslator } from "../../../i18n/i18n";
import { MessageSquarePlus, Settings } from "../../../ui/icons";
import { listTime } from "../../../ui/format";
import { dragRegion } from "../../../ui/frame";
import { Tooltip } from "../../../ui/tooltip";
import { Avatar, chatStore, chatTitle } from "../../chat";
import { UpdateRow } from "../../updater";
import { SpacesMenu } from "../../spaces";
import { pickChatStore } from "../store/pick_chat_store";
import type { ChatFilter } from "../store/chat_list";
import { ThreadsButton } from "../../threads";
import { rowMenuProps } from "../../organise";

const FILTERS: ChatFilter[] = ["all", "unread", "groups"];

export function Sidebar({ me, list, filter, onFilter, onNewChat, onSettings, onOpen }: {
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
        <SpacesMenu me={me} />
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
      <ThreadsButton />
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
                {...rowMenuProps(c.id, filter)}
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
