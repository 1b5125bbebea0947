import * as D from "@radix-ui/react-dialog";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { accountApi, chatApi } from "../../../ipc/api";
import type { Me, SearchResult, User } from "../../../ipc/types";
import { authState } from "../../auth";
import { Avatar, chatState, chatTitle, matchesChatQuery, orderedChats } from "../../chat";
import { searchState, Highlighted } from "../../search";
import { LanguageStore, useLang, useTranslator, type Key } from "../../../i18n/i18n";
import { CornerDownLeft, Globe, Plus, Search, Settings, TextSearch } from "../../../ui/icons";
import { matchesShortcut, shortcutLabel } from "../../../ui/keys";
import { useClosingAnimation } from "../../../ui/motion";
import { keepForWindowChrome } from "../../../ui/dialog";
import { avatarTone, initials } from "../../../ui/format";
import type { AuthState } from "../../../ipc/types";

export interface PaletteRow {
  id: string;
  label: ReactNode;
  sub?: ReactNode;
  icon: ReactNode;
  keys?: string;
  run(): void;
}
interface Group { title: Key; rows: PaletteRow[] }

const SEARCH_MIN = 2;

function PersonAvatar({ id, name }: { id: string; name: string }) {
  return <span className="av av-xs" data-tone={avatarTone(id)} aria-hidden="true">{initials(name)}</span>;
}

export function CommandPalette({ me, onClose, onOpenChat, onNewChat, onSettings }: {
  me: Me; onClose(): void; onOpenChat(id: string): void; onNewChat(): void; onSettings(): void;
}) {
  const t = useTranslator();
  const lang = useLang();
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const [people, setPeople] = useState<{ q: string; items: User[] } | null>(null);
  const [messages, setMessages] = useState<{ q: string; status: "loading" | "done" | "error"; result?: SearchResult } | null>(null);
  const conversations = chatState.use((s) => s.conversations);
  const listRef = useRef<HTMLDivElement>(null);
  const { popup, backdrop } = useClosingAnimation(true);
  const trimmed = query.trim();
  const searching = trimmed.length >= SEARCH_MIN;

  useEffect(() => {
    if (!searching) return;
    let stale = false;
    const id = setTimeout(() => {
      chatApi.searchUsers(trimmed).then((items) => (Array.isArray(items) ? items : []) as User[])
        .catch(() => [] as User[])
        .then((items) => { if (!stale) setPeople({ q: trimmed, items }); });
    }, 150);
    return () => { stale = true; clearTimeout(id); };
  }, [trimmed, searching]);

  useEffect(() => {
    if (!searching) { setMessages(null); return; }
    let stale = false;
    setMessages({ q: trimmed, status: "loading" });
    const id = setTimeout(() => {
      chatApi.search({ q: trimmed, conversation_id: null, from: null, after: null, before: null, kind: null, newest: false, offset: 0, limit: 5, facets: false })
        .then((result) => { if (!stale) setMessages({ q: trimmed, status: "done", result: result as SearchResult }); })
        .catch(() => { if (!stale) setMessages({ q: trimmed, status: "error" }); });
    }, 250);
    return () => { stale = true; clearTimeout(id); };
  }, [trimmed, searching]);

  const run = (row: PaletteRow) => { onClose(); row.run(); };

  const groups = useMemo<Group[]>(() => {
    const out: Group[] = [];
    const unnamed = t("chat.unnamed"), saved = t("chat.saved");
    const chats = orderedChats(conversations).filter((c) => matchesChatQuery(c, query, unnamed, saved)).slice(0, trimmed ? 8 : 5);
    if (chats.length) {
      out.push({
        title: trimmed ? "palette.chats" : "palette.recent",
        rows: chats.map((c) => ({
          id: `cm-c-${c.id}`,
          label: chatTitle(c, unnamed, saved),
          sub: c.kind === "group" ? t("palette.group") : c.other_user?.username ? <span dir="ltr">@{c.other_user.username}</span> : undefined,
          icon: <Avatar entry={c} size="av-xs" />,
          run: () => onOpenChat(c.id),
        })),
      });
    }
    if (searching && people && people.q === trimmed) {
      const dmWith = new Set(chats.filter((c) => c.kind === "dm" && c.other_user).map((c) => c.other_user!.id));
      const rows = people.items.filter((u) => u.id !== me.id).slice(0, 3).filter((u) => !dmWith.has(u.id)).map((u) => ({
        id: `cm-p-${u.id}`,
        label: u.display_name,
        sub: <span dir="ltr">@{u.username}</span>,
        icon: <PersonAvatar id={u.id} name={u.display_name} />,
        run: () => {
          chatApi.startDm(u.id).then((id) => { if (typeof id === "string") onOpenChat(id); }).catch(() => undefined);
        },
      }));
      if (rows.length) out.push({ title: "palette.people", rows });
    }
    if (searching && messages?.status === "done" && messages.result) {
      const r = messages.result;
      const rows = (r.items ?? []).slice(0, 5).map((hit) => {
        const hl = r.highlights?.[hit.id];
        const sender = hit.sender_id === me.id ? t("search.you")
          : chatState.now().people[hit.sender_id ?? ""]?.display_name ?? t("chat.unknownPerson");
        const c = conversations[hit.conversation_id];
        const chatLabel = c ? chatTitle(c, unnamed, saved) : unnamed;
        let label: ReactNode;
        const f = hit.attachments?.[0] ?? hit.attachment;
        if (!hit.body && f) {
          label = <Highlighted text={f.filename} ranges={hl?.files?.find((x) => x.attachment_id === f.id)?.ranges ?? []} />;
        } else {
          label = <Highlighted text={hit.body ?? ""} ranges={hl?.body ?? []} cut />;
        }
        return {
          id: `cm-m-${hit.id}`,
          label,
          sub: <>{sender} · {t("search.in", { chat: chatLabel })}</>,
          icon: <PersonAvatar id={hit.sender_id ?? ""} name={sender} />,
          run: () => searchState.now().showMessage(hit.conversation_id, hit.seq, hit.also_in_chat ? null : hit.thread_root_id),
        };
      });
      if (rows.length) out.push({ title: "palette.messages", rows });
    }
    const q = trimmed.toLocaleLowerCase(lang);
    const other = lang === "ar" ? "en" : "ar";
    const actions: PaletteRow[] = [
      { id: "cm-new", label: t("palette.newChat"), icon: <Plus size={18} />, keys: "mod+N", run: onNewChat },
      { id: "cm-settings", label: t("palette.settings"), icon: <Settings size={18} />, keys: "mod+,", run: onSettings },
      {
        id: "cm-lang", label: t(lang === "ar" ? "palette.toEnglish" : "palette.toArabic"), icon: <Globe size={18} />,
        run: () => {
          LanguageStore.getState().setLang(other);
          accountApi.setLocale(other).then((auth) => authState.now().apply(auth as AuthState)).catch(() => undefined);
        },
      },
    ].filter((a) => !q || String(a.label).toLocaleLowerCase(lang).includes(q));
    if (actions.length) out.push({ title: "palette.actions", rows: actions });
    if (searching) {
      out.push({
        title: "palette.searchSection",
        rows: [{ id: "cm-all", label: t("palette.allResults", { q: trimmed }), icon: <TextSearch size={18} />, keys: "mod+Enter", run: () => searchState.now().openPanel(query) }],
      });
    }
    return out;
  }, [conversations, query, trimmed, searching, people, messages, lang, me.id, t, onOpenChat, onNewChat, onSettings]);

  const rows = groups.flatMap((g) => g.rows);
  const shown = Math.min(active, Math.max(rows.length - 1, 0));
  const activeRow = rows[shown];
  useEffect(() => { setActive(0); }, [query]);
  useEffect(() => {
    if (activeRow) document.getElementById(activeRow.id)?.scrollIntoView?.({ block: "nearest" });
  }, [activeRow]);

  const onKeyDown = (e: React.KeyboardEvent<HTMLInputElement>) => {
    const ev = e.nativeEvent;
    if (ev.isComposing) return;
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      if (!rows.length) return;
      const d = e.key === "ArrowDown" ? 1 : -1;
      setActive((shown + d + rows.length) % rows.length);
      return;
    }
    if (e.key === "Enter") {
      e.preventDefault();
      if (matchesShortcut(ev, "enter")) {
        const all = rows.find((r) => r.id === "cm-all");
        if (all) run(all);
        return;
      }
      if (activeRow) run(activeRow);
      return;
    }
    if (matchesShortcut(ev, "k")) { e.preventDefault(); onClose(); }
  };

  const loadingMessages = searching && messages?.status === "loading" && !groups.some((g) => g.title === "palette.messages");
  return (
    <D.Root open onOpenChange={(o) => { if (!o) onClose(); }}>
      <D.Portal>
        <D.Overlay className="scrim" ref={backdrop} />
        <D.Content className="cm" ref={popup} aria-label={t("palette.title")} aria-describedby={undefined} onPointerDownOutside={keepForWindowChrome}>
          <D.Title className="visually-hidden">{t("palette.title")}</D.Title>
          <div className="cm-search">
            <Search size={18} />
            <input
              autoFocus
              role="combobox"
              aria-expanded="true"
              aria-controls="cm-list"
              aria-activedescendant={activeRow?.id}
              aria-autocomplete="list"
              aria-label={t("palette.search")}
              placeholder={t("palette.search")}
              spellCheck={false}
              dir="auto"
              value={query}
              onChange={(e) => setQuery(e.target.value)}
              onKeyDown={onKeyDown}
            />
            <span className="kbd" dir="ltr">Esc</span>
          </div>
          <div className="cm-list" id="cm-list" role="listbox" aria-label={t("palette.title")} ref={listRef}>
            {groups.map((g) => (
              <div key={g.title} className="cm-group" role="group" aria-labelledby={`cm-g-${g.title}`}>
                <div className="cm-label" id={`cm-g-${g.title}`}>{t(g.title)}</div>
                {g.rows.map((r) => {
                  const i = rows.indexOf(r);
                  const on = i === shown;
                  return (
                    <div key={r.id} id={r.id} className="cm-row" role="option" aria-selected={on} onPointerMove={() => { if (!on) setActive(i); }} onClick={() => run(r)}>
                      <span className="cm-ic">{r.icon}</span>
                      <span className="cm-text">
                        <span className="cm-name ell"><bdi>{r.label}</bdi></span>
                        {r.sub && <span className="cm-sub ell"><bdi>{r.sub}</bdi></span>}
                      </span>
                      {r.keys ? <span className="kbd" dir="ltr">{shortcutLabel(r.keys)}</span>
                        : on ? <span className="kbd"><CornerDownLeft size={12} className="flip" /></span> : null}
                    </div>
                  );
                })}
              </div>
            ))}
            {loadingMessages && (
              <div className="cm-group" role="group" aria-label={t("palette.messages")}>
                <div className="cm-label">{t("palette.messages")} <span role="status" className="muted">{t("search.searching")}</span></div>
                <div className="skel skel-row" /><div className="skel skel-row" />
              </div>
            )}
            {!rows.length && !loadingMessages && <div className="cm-none">{t("palette.none")}</div>}
          </div>
          <div className="cm-foot" aria-hidden="true">
            <span><span className="kbd">↑</span><span className="kbd">↓</span> {t("palette.move")}</span>
            <span><span className="kbd"><CornerDownLeft size={12} className="flip" /></span> {t("palette.open")}</span>
            <span><span className="kbd">Esc</span> {t("palette.close")}</span>
          </div>
        </D.Content>
      </D.Portal>
    </D.Root>
  );
}
