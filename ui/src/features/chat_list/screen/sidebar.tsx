// The chat list panel: head, filter strip with folders, the saved, requests and archived
// rows, and the chat rows in a virtual list; their menu is the organise feature's RowMenu.
import "./chat_list.css";
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { ConversationSummary, Me } from "../../../ipc/types";
import { chatApi } from "../../../ipc/api";
import { useLang, useTranslator } from "../../../i18n/i18n";
import * as Menu from "../../../ui/menu";
import { BellOff, Folder, FolderPlus, MessageSquarePlus, Pin, Settings, Search, Users } from "../../../ui/icons";
import { shortcutLabel } from "../../../ui/keys";
import { listTime, textDirection } from "../../../ui/format";
import { dragRegion } from "../../../ui/frame";
import { Tooltip } from "../../../ui/tooltip";
import { useRowWindow } from "../../../ui/row_window";
import { useClockUntil } from "../../../ui/clock";
import { Avatar, chatState, chatTitle, e2eRequiredState, typingEnds, typingIn, useListedChats, useMemberNames } from "../../chat";
import { composerState, draftsKeptHere, keptDraftTexts } from "../../composer";
import { encryptionState, missedIn, waitsOnNewCode } from "../../encryption";
import { searchState } from "../../search";
import { UpdateRow } from "../../updater";
import { SpacesMenu, SpacesSection } from "../../spaces";
import { ThreadsButton } from "../../threads";
import { FolderIcon, StripMenu, organise, rowMenuProps, startDrag, stripMenuProps } from "../../organise";
import { AccountMenu, StatusEmoji } from "../../profile";
import { useLookedUpPeople } from "../../people";
import { RemovedRows } from "../../membership";
import { pickChatStore } from "../store/pick_chat_store";
import {
  badgeText, filterUnreadCount, isMutedNow, isUnread, pinnedListOf, unreadSections,
  visibleChatList, type ChatFilter,
} from "../store/chat_list";
import { isolate, peopleOfNote, rowLine } from "../parts/row_line";

// each kind's height until one is drawn: a chat row, a section head
const ROW_PX = [70, 28];
type Item = { kind: "chat"; c: ConversationSummary; space?: string } | { kind: "head"; text: string };

const ChatRow = memo(function ChatRow({ c, me, open, pinnedHere, onOpen, filter, spaceName }: {
  c: ConversationSummary; me: string; open: boolean; pinnedHere: boolean; onOpen(id: string): void; filter: ChatFilter; spaceName?: string;
}) {
  const t = useTranslator();
  const lang = useLang();
  const dropRow = pickChatStore((s) => s.row === c.id);
  const draft = composerState.use((s) => s.drafts[c.id]);
  const keptDraft = keptDraftTexts.use((s) => s.texts[c.id]);
  // the members for their names: the own read mark moving leaves the row as it is
  const details = useMemberNames(c.id);
  const typingMap = chatState.use((s) => s.typing[c.id]);
  // the timeline only where the row's line follows it: a deleted last message, or one an
  // encrypted chat may leave out
  const leftOut = c.encrypted && c.last_message?.kind === "encrypted";
  const timeline = chatState.use((s) => (c.last_message?.deleted_at || leftOut ? s.timelines[c.id]?.messages : undefined));
  const waiting = encryptionState.use((s) => leftOut && waitsOnNewCode(s, c.id));
  const missed = encryptionState.use((s) => missedIn(s, c.id));
  const mustEncrypt = e2eRequiredState.use((s) => s.required) && c.kind === "dm" || c.encrypted;
  const now = Date.now();
  // drawn again when a typing entry runs out: nothing else may change the row meanwhile
  const typingNow = useClockUntil((at) => typingEnds(typingMap, at));
  const typing = typingMap ? typingIn({ typing: { [c.id]: typingMap } } as never, c.id, me, Math.max(now, typingNow)) : [];
  // A group whose members are not loaded here yet (a restart, a newly linked computer)
  // still names the last message's sender: from the people known, else looked up.
  const senderId = c.kind !== "dm" && c.last_message?.sender_id && c.last_message.sender_id !== me
    && !details?.members.some((m) => m.user.id === c.last_message?.sender_id) ? c.last_message.sender_id : null;
  const knownSender = chatState.use((s) => (senderId ? s.people[senderId]?.display_name : undefined));
  // The people a service note names, where neither the members nor the people known
  // here hold them yet (a newly linked computer): looked up, not told as former members.
  const people = chatState.use((s) => s.people);
  const noteIds = c.last_message?.kind === "system" ? peopleOfNote(c.last_message.body) : [];
  const unknown = noteIds.filter((id) => id !== me && id !== c.other_user?.id && !people[id] && !details?.members.some((m) => m.user.id === id));
  const looked = useLookedUpPeople([...(senderId && !knownSender ? [senderId] : []), ...unknown]);
  const senderName = knownSender ?? (senderId ? looked[senderId]?.display_name : undefined);
  const failed = chatState.use((s) => {
    const list = s.pending[c.id];
    const last = list?.[list.length - 1];
    return last && last.state.kind === "failed" && !last.send_at ? last.body.split("\n")[0] : null;
  });
  // an encrypted chat's draft kept on this computer, until its box holds one
  const line = rowLine(c, { me, open, composerDraft: draft ?? (mustEncrypt ? keptDraft : undefined), mustEncrypt, typing, details, timeline, t,
    senderName, failed, people: unknown.some((id) => looked[id]) ? { ...looked, ...people } : people, waiting, missed });
  const title = chatTitle(c, t("chat.unnamed"), t("chat.saved"));
  const lineDir = ("dir" in line && line.dir) || textDirection(line.text);
  const muted = isMutedNow(c, now);
  const unread = c.unread_count > 0;
  return (
    <button
      type="button"
      className="row"
      data-drop-chat={c.id}
      aria-current={open ? "true" : undefined}
      data-drop={dropRow ? "" : undefined}
      data-unread={isUnread(c) ? "" : undefined}
      onClick={() => onOpen(c.id)}
      {...rowMenuProps(c.id, filter)}
    >
      <Avatar entry={c} />
      <span className="row-main">
        <span className="row-top">
          <span className="row-name ell"><bdi>{spaceName ? `${spaceName} › ${title}` : title}</bdi></span>
          {c.kind === "dm" && c.other_user && <StatusEmoji person={c.other_user} className="row-status" />}
          {muted && <span className="row-muted" role="img" aria-label={t("mute.icon")}><BellOff size={12} /></span>}
          {c.last_message_at && <span className="row-time">{listTime(c.last_message_at, lang, t("chat.yesterday"))}</span>}
        </span>
        <span className="row-sub ell" data-line={line.kind} dir={lineDir}>
          {line.kind === "draft" ? <bdi dir={lineDir} aria-label={`${t("chat.draft")}: ${line.text}`}>{t("chat.draftPrefix", { text: isolate(line.text) })}</bdi> : <bdi dir={lineDir}>{line.text}</bdi>}
        </span>
      </span>
      {unread ? <span className={muted ? "badge badge-muted" : "badge"}>{badgeText(c.unread_count)}</span>
        : c.settings?.marked_unread ? <span className="dot" role="img" aria-label={t("org.markedUnread")} />
          : pinnedHere ? <span className="row-pin" role="img" aria-label={t("org.pinnedMark")}><Pin size={14} /></span> : null}
    </button>
  );
});

// The head shows nothing of the chats: a change of the list leaves it as it is.
const SideHead = memo(function SideHead({ me, spaces, onNewChat, onNewGroup, onSettings }: {
  me: Me; spaces: boolean; onNewChat(): void; onNewGroup(): void; onSettings(page?: "profile" | "general" | "folders"): void;
}) {
  const t = useTranslator();
  return (
    <div className="side-head" {...dragRegion()}>
      <AccountMenu me={me} onSettings={onSettings} />
      <h1 className="side-title">{t(spaces ? "spaces.title" : "shell.chats")}</h1>
      <Tooltip label={t("search.title")} shortcut="mod+shift+F">
        <button type="button" className="ib" aria-label={t("search.title")} onClick={() => searchState.now().openPanel()}><Search size={20} /></button>
      </Tooltip>
      <Menu.Root>
        <Menu.Trigger asChild><button type="button" className="ib" aria-label={t("chat.newMenu")}><MessageSquarePlus size={20} /></button></Menu.Trigger>
        <Menu.Portal>
          <Menu.Content className="menu-popup" sideOffset={4} align="end" data-testid="new-menu">
            <Menu.Item className="menu-item" onSelect={onNewChat}>
              <MessageSquarePlus size={16} /><span className="grow">{t("chat.new")}</span><span className="menu-kbd" dir="ltr">{shortcutLabel("mod+N")}</span>
            </Menu.Item>
            <Menu.Item className="menu-item" onSelect={onNewGroup}><Users size={16} /><span className="grow">{t("chat.newGroup")}</span></Menu.Item>
            <Menu.Separator className="menu-sep" />
            <Menu.Item className="menu-item" onSelect={() => organise.newFolder()}><FolderPlus size={16} /><span className="grow">{t("chat.newFolder")}</span></Menu.Item>
          </Menu.Content>
        </Menu.Portal>
      </Menu.Root>
      <SpacesMenu me={me} />
      <Tooltip label={t("settings.title")} shortcut="mod+,">
        <button type="button" className="ib" aria-label={t("settings.title")} onClick={() => onSettings()}><Settings size={20} /></button>
      </Tooltip>
    </div>
  );
});

// The strip's folder settings and menu show nothing of the chats either.
const StripTools = memo(function StripTools({ onSettings }: { onSettings(page?: "profile" | "general" | "folders"): void }) {
  const t = useTranslator();
  return (
    <>
      <Tooltip label={t("folders.manage")}>
        <button type="button" className="ib side-strip-settings" aria-label={t("folders.manage")} onClick={() => onSettings("folders")}><Folder size={18} /></button>
      </Tooltip>
      <StripMenu onManage={() => onSettings("folders")} />
    </>
  );
});

// Drawn again when the chats, folders or the open chat change, not whenever the window is.
export const Sidebar = memo(function Sidebar({ me, filter, onFilter, onNewChat, onNewGroup, onSettings, onOpen }: {
  me: Me; filter: ChatFilter; onFilter(f: ChatFilter): void;
  onNewChat(): void; onNewGroup(): void; onSettings(page?: "profile" | "general" | "folders"): void; onOpen(id: string): void;
}) {
  const t = useTranslator();
  const conversations = useListedChats();
  const folders = chatState.use((s) => s.folders);
  const listLoaded = chatState.use((s) => s.listLoaded);
  const status = chatState.use((s) => s.status);
  const spaces = chatState.use((s) => s.spaces);
  const openId = chatState.use((s) => s.openId);
  const spaceIds = useMemo(() => new Set((spaces ?? []).map((s) => s.id)), [spaces]);
  const spaceNames = useMemo(() => new Map((spaces ?? []).map((s) => [s.id, s.name ?? ""])), [spaces]);
  const now = Date.now();
  const folderOf = (f: ChatFilter) => (f.startsWith("folder:") ? folders?.folders.find((x) => `folder:${x.id}` === f) ?? null : null);

  // the open chat stays in the list it was opened from while it is open
  const kept = useRef<{ id: string | null; filter: ChatFilter } | null>(null);
  const baseList = useMemo(() => visibleChatList(conversations, filter, folders, me.id, spaceIds, now), [conversations, filter, folders, me.id, spaceIds]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!kept.current || kept.current.filter !== filter || kept.current.id !== openId) {
    kept.current = { id: openId && baseList.some((c) => c.id === openId) ? openId : null, filter };
  }
  const keptId = kept.current.id;
  const rows = useMemo(() => {
    if (!keptId || baseList.some((c) => c.id === keptId) || !conversations[keptId]) return baseList;
    const all = visibleChatList(conversations, "all", folders, me.id, spaceIds);
    const at = all.findIndex((c) => c.id === keptId);
    const next = [...baseList];
    next.splice(Math.min(next.length, Math.max(0, at)), 0, conversations[keptId]);
    return next;
  }, [baseList, keptId, conversations, folders, me.id, spaceIds]);

  // the drafts of encrypted chats kept on this computer, for their rows
  useEffect(() => { void draftsKeptHere.read(); }, []);

  // the saved-messages chat is fetched when the list lacks it
  const savedFetch = useRef(false);
  const saved = useMemo(() => Object.values(conversations).find((c) => c.kind === "saved") ?? null, [conversations]);
  useEffect(() => {
    if (!listLoaded || status !== "online" || saved || savedFetch.current) return;
    savedFetch.current = true;
    chatApi.saved().catch(() => undefined).finally(() => { savedFetch.current = false; });
  }, [listLoaded, status, saved]);

  const requests = useMemo(() => visibleChatList(conversations, "requests", folders, me.id), [conversations, folders, me.id]);
  const archived = useMemo(() => visibleChatList(conversations, "archived", folders, me.id), [conversations, folders, me.id]);
  const pins = useMemo(() => pinnedListOf(conversations, filter, folders), [conversations, filter, folders]);
  const pinSet = useMemo(() => new Set(pins), [pins]);
  // Pinned rows are dragged into a new order where the list has pins of its own ("all"
  // or a folder) and two or more of them, all drawn (none scrolled out of the window).
  const pinsDrag = (filter === "all" || filter.startsWith("folder:")) && pins.length > 1;
  const onPinDown = (e: React.PointerEvent<HTMLUListElement>) => {
    if (!pinsDrag) return;
    const li = (e.target as HTMLElement).closest<HTMLElement>("li[data-pin]");
    if (!li || li.parentElement !== e.currentTarget) return;
    const lis = [...e.currentTarget.querySelectorAll<HTMLElement>(":scope > li[data-pin]")];
    const ids = lis.map((x) => x.dataset.pin as string);
    if (ids.join(",") !== pins.join(",")) return;
    startDrag(e.nativeEvent, lis, ids, ids.indexOf(li.dataset.pin as string), (next) => void organise.setPinOrder(filter, next));
  };

  const tabs: ChatFilter[] = useMemo(() => ["all", "unread", "groups", ...[...(folders?.folders ?? [])].sort((a, b) => a.position - b.position).map((f) => `folder:${f.id}` as ChatFilter)], [folders]);
  // the tabs' counts, once per change of the list, not once per drawing
  const tabCounts = useMemo(() => new Map(tabs.map((f) => [f, f === "all" || f === "groups" ? 0
    : filterUnreadCount(visibleChatList(conversations, f, folders, me.id, spaceIds, now), folderOf(f), now)])),
  [tabs, conversations, folders, me.id, spaceIds]); // eslint-disable-line react-hooks/exhaustive-deps

  const items = useMemo<Item[]>(() => {
    const sections = filter === "unread" ? unreadSections(rows, spaceIds) : null;
    return sections
      ? [...(sections.channels.length ? [{ kind: "head", text: t("spaces.title") } as Item] : []),
        ...sections.channels.map((c) => ({ kind: "chat", c, space: spaceNames.get(c.channel!.space_id) }) as Item),
        ...sections.rest.map((c) => ({ kind: "chat", c }) as Item)]
      : rows.map((c) => ({ kind: "chat", c }) as Item);
  }, [filter, rows, spaceIds, spaceNames, t]);

  const kindOf = useCallback((i: number) => (items[i].kind === "chat" ? 0 : 1), [items]);
  const win = useRowWindow(items.length, kindOf, ROW_PX, 3);

  // one function for every row's lifetime, so the rows that did not change keep their drawing
  const onOpenNow = useRef(onOpen);
  onOpenNow.current = onOpen;
  const openRow = useCallback((id: string) => {
    searchState.now().closePanel();
    onOpenNow.current(id);
  }, []);

  const special = filter === "archived" || filter === "archive" || filter === "requests";
  const emptyKey = (): Parameters<typeof t>[0] => {
    if (filter === "unread") return "chat.emptyUnread";
    if (filter === "groups") return "chat.emptyGroups";
    if (filter === "requests") return "requests.empty";
    if (special) return "org.emptyArchived";
    if (filter.startsWith("folder:")) return "org.emptyFolder";
    return "chat.emptyList";
  };
  const welcome = filter === "all" && rows.length === 0 && archived.length === 0 && spaceIds.size === 0;
  // with spaces, the side bar switches between the chats and the spaces
  const [tabState, setTab] = useState<"chats" | "spaces">("chats");
  const hasSpaces = !!spaces && spaces.length > 0;
  const tab = hasSpaces ? tabState : "chats";
  const tabKeys = (e: React.KeyboardEvent) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    e.preventDefault();
    const next = tab === "chats" ? "spaces" : "chats";
    setTab(next);
    (e.currentTarget.querySelector(`[data-tab=${next}]`) as HTMLElement | null)?.focus();
  };

  return (
    <aside className="side">
      <SideHead me={me} spaces={tab === "spaces"} onNewChat={onNewChat} onNewGroup={onNewGroup} onSettings={onSettings} />
      {hasSpaces && (
        <div className="seg side-tabs" role="tablist" aria-label={t("spaces.sideTabs")} onKeyDown={tabKeys}>
          {(["chats", "spaces"] as const).map((k) => (
            <button key={k} type="button" role="tab" data-tab={k} aria-selected={tab === k} aria-pressed={tab === k} tabIndex={tab === k ? 0 : -1}
              onClick={() => setTab(k)}>{t(k === "chats" ? "shell.chats" : "spaces.title")}</button>
          ))}
        </div>
      )}
      {tab === "spaces" ? <SpacesSection onOpen={openRow} /> : <>
      {special ? (
        <div className="side-filters side-view">
          <button type="button" className="btn btn-sm btn-ghost" onClick={() => onFilter("all")}>{t("org.back")}</button>
          <span className="side-view-title">{t(filter === "requests" ? "requests.title" : "org.archivedTitle")}</span>
        </div>
      ) : (
        <div className="side-strip">
          <div className="seg side-filters" role="tablist" aria-label={t("chat.filterLabel")} {...stripMenuProps()}>
            {tabs.map((f) => {
              const folder = folderOf(f);
              const n = tabCounts.get(f) ?? 0;
              // A folder's icon is a name from the icon set: drawn, never written out.
              const label = f === "all" ? t("chat.filterAll") : f === "unread" ? t("chat.filterUnread") : f === "groups" ? t("chat.filterGroups")
                : <>{folder?.icon && <FolderIcon name={folder.icon} size={14} />}<bdi>{folder?.name ?? ""}</bdi></>;
              return (
                <button key={f} type="button" role="tab" aria-selected={filter === f} aria-pressed={filter === f} data-folder={folder?.id} onClick={() => onFilter(f)}>
                  {label}{n > 0 && <span className="tab-count" aria-label={t("chat.unread", { n })}>{n}</span>}
                </button>
              );
            })}
          </div>
          <StripTools onSettings={onSettings} />
        </div>
      )}
      {special && <p className="side-note">{t(filter === "requests" ? "requests.note" : "org.archivedNote")}</p>}
      <ThreadsButton />
      {!listLoaded ? (
        <ul className="rows" aria-busy="true" aria-label={t("chat.loadingList")}>
          {[0, 1, 2, 3, 4, 5].map((i) => <li key={i} className="row row-ghost" />)}
        </ul>
      ) : (
        <div ref={win.box} className="rows-scroll">
          <div className="rows-lead" ref={win.lead}>
          {!special && <RemovedRows />}
          {filter === "all" && saved && (
            <ChatRow c={saved} me={me.id} open={saved.id === openId} pinnedHere={false} onOpen={openRow} filter={filter} />
          )}
          {filter === "all" && requests.length > 0 && (
            <button type="button" className="row row-special" onClick={() => onFilter("requests")}>
              <span className="row-main"><span className="row-name">{t("requests.title")}</span>
                <span className="row-sub ell">{t("requests.row", { names: requests.slice(0, 3).map((c) => chatTitle(c, t("chat.unnamed"))).join("، "), n: requests.length })}</span></span>
              <span className="badge">{requests.length}</span>
            </button>
          )}
          {filter === "all" && archived.length > 0 && (() => {
            const unreadArch = archived.filter(isUnread);
            const loud = unreadArch.some((c) => !isMutedNow(c, now));
            return (
              <button type="button" className="row row-special" onClick={() => onFilter("archived")}>
                <span className="row-main"><span className="row-name">{t("org.archivedTitle")}</span>
                  <span className="row-sub ell">{t("org.archivedRow", { names: archived.slice(0, 4).map((c) => chatTitle(c, t("chat.unnamed"))).join("، ") })}</span></span>
                {unreadArch.length > 0 && <span className={loud ? "badge" : "badge badge-muted"}>{badgeText(unreadArch.length)}</span>}
              </button>
            );
          })()}
          </div>
          {welcome ? (
            <div className="side-empty"><h2>{t("chat.emptyList")}</h2><p>{t("chat.emptyListBody")}</p></div>
          ) : items.length === 0 ? (
            <p className="side-empty">{t(emptyKey())}</p>
          ) : (
            <ul className="rows" aria-label={t("shell.chats")} style={{ paddingBlock: `${win.before}px ${win.after}px` }} onPointerDown={onPinDown}>
              {items.slice(win.start, win.end).map((it, k) => {
                const i = win.start + k;
                const first = i === win.start || kindOf(i - 1) !== kindOf(i);
                return (
                  <li key={it.kind === "chat" ? it.c.id : `h${i}`} ref={first ? win.measure(kindOf(i)) : undefined}
                    data-pin={pinsDrag && it.kind === "chat" && pinSet.has(it.c.id) ? it.c.id : undefined}>
                    {it.kind === "head" ? <h3 className="rows-head">{it.text}</h3>
                      : <ChatRow c={it.c} me={me.id} open={it.c.id === openId} pinnedHere={pinSet.has(it.c.id)} onOpen={openRow} filter={filter} spaceName={it.space} />}
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      )}
      {spaces && spaces.length === 0 && filter === "all" && <SpacesSection onOpen={openRow} />}
      </>}
      <UpdateRow />
    </aside>
  );
});

