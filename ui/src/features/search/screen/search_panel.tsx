// The search panel in place of the chat view: the text, the Messages, Files and People
// tabs with their counts, the From, In and Date filters, and the result rows that open
// their message.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { chatApi } from "../../../ipc/api";
import type { Attachment, Me, Message, User } from "../../../ipc/types";
import { fileUrl } from "../../../ipc/helpers";
import { useLang, useTranslator, LanguageStore } from "../../../i18n/i18n";
import { counted } from "../../../ui/counts";
import { avatarTone, formatSize, initials, listTime } from "../../../ui/format";
import { chatState, chatTitle, orderedChats } from "../../chat";
import { useLookedUpPeople } from "../../people";
import { searchStore, noFilters, type SearchFilters, type SearchTab } from "../store/search_store";
import { useSearch, type SearchQueryArg, type SearchHighlights } from "../hooks/use_search";
import { X } from "../../../ui/icons";
import { Highlighted } from "./highlighted";
import "./search.css";

const DAYS: SearchFilters["days"][] = [null, 1, 7, 30, 365];
const DAY_KEYS = { null: "search.anyTime", 1: "search.today", 7: "search.last7", 30: "search.last30", 365: "search.lastYear" } as const;

// The local midnight that begins the day N - 1 days before today, as UTC text.
export function afterForDays(days: SearchFilters["days"], now = new Date()): string | null {
  if (days === null) return null;
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() - (days - 1));
  return d.toISOString();
}

export function panelQuery(text: string, tab: SearchTab, f: SearchFilters): SearchQueryArg {
  return { q: text.trim(), conversation_id: f.in?.id ?? null, from: f.from?.id ?? null, after: afterForDays(f.days), before: null,
    kind: tab === "files" ? "files" : null, newest: false, offset: 0, limit: 20, facets: true };
}

// A picture's row shows the picture: its thumbnail, or the file itself once here.
function pictureOf(a: Attachment): string | null {
  if (!(a.content_type ?? "").startsWith("image/")) return null;
  if (a.has_thumb) return fileUrl("t", a.id);
  return a.status === "ready" ? fileUrl("a", a.id) : null;
}

const count = (n: number | undefined) => (n === undefined ? null : n >= 1000 ? "999+" : String(n));

function ResultRow({ m, hl, filesTab, chatName, sender, selected, onOpen }: {
  m: Message; hl: SearchHighlights | undefined; filesTab: boolean; chatName: string; sender: string; selected: boolean; onOpen(): void;
}) {
  const t = useTranslator();
  const lang = LanguageStore((s) => s.lang);
  // a single file comes as the message's `attachment`, an album in `attachments`
  const files = m.attachments?.length ? m.attachments : m.attachment ? [m.attachment] : [];
  const bodyHits = hl?.body ?? [];
  const fileHits = hl?.files ?? [];
  const asFile = files.length > 0 && (filesTab || !m.body || (fileHits.some((f) => f.ranges.length) && !bodyHits.length));
  const file = asFile ? (files.find((a) => fileHits.some((f) => f.attachment_id === a.id && f.ranges.length)) ?? files[0]) : null;
  const [badPicture, setBadPicture] = useState(false);
  return (
    <button type="button" className="search-row" data-selected={selected ? "" : undefined} onClick={onOpen}>
      {file && pictureOf(file) && !badPicture ? (
        <img className="search-file-thumb" src={pictureOf(file) as string} alt="" loading="lazy" onError={() => setBadPicture(true)} />
      ) : file ? <span className="search-file-icon" aria-hidden="true">▤</span>
        : <span className="av av-sm" data-tone={avatarTone(m.sender_id ?? "")} aria-hidden="true">{initials(sender)}</span>}
      <span className="search-row-main">
        <span className="search-row-head">
          <span className="search-row-sender">{sender}</span>
          <span className="search-row-chat">{t("search.in", { chat: chatName })}</span>
          {m.created_at && <span className="search-row-time">{listTime(m.created_at, lang, t("chat.yesterday"))}</span>}
        </span>
        <span className="search-row-text">
          {file ? (
            <>
              <Highlighted text={file.filename} ranges={fileHits.find((f) => f.attachment_id === file.id)?.ranges ?? []} />
              {" · "}{formatSize(file.size_bytes ?? 0)}
            </>
          ) : <Highlighted text={m.body ?? ""} ranges={bodyHits} cut />}
        </span>
      </span>
    </button>
  );
}

function Picker({ label, items, onPick, onClose }: {
  label: string; items: (input: string) => Promise<{ id: string; name: string }[]>; onPick(v: { id: string; name: string }): void; onClose(): void;
}) {
  const t = useTranslator();
  const [input, setInput] = useState("");
  const [list, setList] = useState<{ id: string; name: string }[]>([]);
  useEffect(() => {
    const timer = setTimeout(() => { items(input).then((l) => setList(l.slice(0, 8)), () => setList([])); }, 120);
    return () => clearTimeout(timer);
  }, [input, items]);
  return (
    <div className="search-picker" role="dialog" aria-label={label}>
      <input className="input" autoFocus placeholder={t("search.filterPlaceholder")} value={input} onChange={(e) => setInput(e.target.value)}
        onKeyDown={(e) => { if (e.key === "Enter" && list[0]) onPick(list[0]); if (e.key === "Escape") { e.stopPropagation(); onClose(); } }} />
      {list.length ? list.map((i) => <button type="button" key={i.id} className="search-picker-row" onClick={() => onPick(i)}>{i.name}</button>)
        : <div className="search-picker-none">{t("palette.none")}</div>}
    </div>
  );
}

export function SearchPanel({ me }: { me: Me }) {
  const t = useTranslator();
  const lang = useLang();
  // the query in the quotation marks of the page's language
  const quoted = (q: string) => (lang === "ar" ? `«${q}»` : `“${q}”`);
  const text = searchStore((s) => s.query);
  const tab = searchStore((s) => s.tab);
  const filters = searchStore((s) => s.filters);
  const conversations = chatState.use((s) => s.conversations);
  const [people, setPeople] = useState<User[] | null>(null);
  const [pick, setPick] = useState<"from" | "in" | "date" | null>(null);
  const [selected, setSelected] = useState(0);
  const trimmed = text.trim();
  const long = trimmed.length >= 2;
  const messagesQuery = useMemo(() => panelQuery(text, "messages", filters), [text, filters]);
  const filesQuery = useMemo(() => (tab === "files" ? panelQuery(text, "files", filters) : null), [text, tab, filters]);
  // The messages search runs on every tab: its counts are the tabs' counts, so a tab
  // change moves none of them.
  const messages = useSearch(messagesQuery, 250);
  const files = useSearch(filesQuery, 250);
  const search = tab === "files" ? files : messages;
  const facets = messages.facets;
  const results = useRef<HTMLDivElement>(null);
  const known = chatState.use((s) => s.people);
  const unknown = useMemo(() => [...new Set(search.items.map((m) => m.sender_id ?? ""))].filter((id) => id && id !== me.id && !known[id]), [search.items, known, me.id]);
  const looked = useLookedUpPeople(unknown);
  const unnamed = t("chat.unnamed");
  const filterSet = filters.from || filters.in || filters.days !== null;

  useEffect(() => setSelected(0), [text, tab, filters]);
  // A page that does not fill the list cannot be scrolled to the next: it loads at once.
  const { loadMore, nextOffset, items: shown, status } = search;
  useEffect(() => {
    const el = results.current;
    if (tab === "people" || status !== "done" || nextOffset === null || !el) return;
    if (el.scrollHeight - el.scrollTop - el.clientHeight < 400) loadMore();
  }, [tab, status, nextOffset, shown.length, loadMore]);
  useEffect(() => {
    setPeople(null);
    if (!long) return;
    const timer = setTimeout(() => {
      (chatApi.searchUsers(trimmed) as Promise<User[]>).then((l) => setPeople(l.filter((u) => u.id !== me.id)), () => setPeople([]));
    }, 150);
    return () => clearTimeout(timer);
  }, [trimmed, long, me.id]);

  const open = (m: Message) =>
    searchStore.getState().showMessage(m.conversation_id, m.seq, m.thread_root_id && !m.also_in_chat ? (m.thread_root_id as string) : null);
  const nameOf = (id: string | null) => (id === me.id ? t("search.you") : (id && (known[id] ?? looked[id])?.display_name) || t("chat.unknownPerson"));
  const chatName = (id: string) => { const c = conversations[id]; return c ? chatTitle(c, unnamed, t("chat.saved")) : unnamed; };
  const onKey = (e: KeyboardEvent) => {
    if (e.nativeEvent.isComposing) return;
    if (e.key === "Escape") { if (text) searchStore.getState().setQuery(""); else searchStore.getState().closePanel(); }
    else if (e.key === "ArrowDown") setSelected((s) => Math.min(s + 1, Math.max(search.items.length - 1, 0)));
    else if (e.key === "ArrowUp") setSelected((s) => Math.max(s - 1, 0));
    else if (e.key === "Enter" && search.items[selected]) open(search.items[selected]);
  };
  const tabs: [SearchTab, string, string | null][] = [
    ["messages", "search.tabMessages", long ? count(facets?.all) : null],
    ["files", "search.tabFiles", long ? count(facets?.files) : null],
    ["people", "search.tabPeople", long && people ? count(people.length) : null],
  ];
  const chats = async (input: string) => orderedChats(conversations)
    .filter((c) => `${chatTitle(c, unnamed)} ${c.other_user?.username ?? ""}`.toLowerCase().includes(input.trim().replace(/^@/, "").toLowerCase()))
    .map((c) => ({ id: c.id, name: chatTitle(c, unnamed, t("chat.saved")) }));
  const persons = async (input: string) => input.trim()
    ? ((await chatApi.searchUsers(input.trim())) as User[]).map((u) => ({ id: u.id, name: u.display_name }))
    : [{ id: me.id, name: t("search.you") }];

  let body;
  if (!long) body = <div className="search-start"><h2>{t("search.startTitle")}</h2><p>{t("search.tips")}</p></div>;
  else if (tab === "people") {
    body = people && !people.length ? <div className="search-empty"><p>{t("search.noneFor")} {quoted(trimmed)}</p></div> : (people ?? []).map((u) => (
      <button type="button" key={u.id} className="search-row" onClick={() => {
        searchStore.getState().closePanel();
        (chatApi.startDm(u.id) as Promise<{ id?: string; conversation_id?: string }>).then((c) => chatState.now().open((c.id ?? c.conversation_id) as string), () => undefined);
      }}>
        <span className="av av-sm" data-tone={avatarTone(u.id)} aria-hidden="true">{initials(u.display_name)}</span>
        <span className="search-row-main"><span className="search-row-sender">{u.display_name}</span><span className="search-row-chat">@{u.username}</span></span>
      </button>
    ));
  } else if (search.status === "error") body = <div className="search-empty" role="alert">{t("search.failed")}</div>;
  else if (search.status === "done" && !search.items.length) {
    body = (
      <div className="search-empty">
        <p>{t("search.noneFor")} {quoted(trimmed)}</p><p className="hint">{t("search.tips")}</p>
        {filterSet && <button type="button" className="btn btn-ghost btn-sm" onClick={() => searchStore.getState().setFilters(noFilters)}>{t("search.clearFilters")}</button>}
      </div>
    );
  } else if (!search.items.length) {
    body = <div role="status" aria-label={t("search.searching")}>{[0, 1, 2, 3].map((i) => <div key={i} className="search-row search-row-placeholder" />)}</div>;
  } else {
    const line = filters.from ? counted(t, search.total, "search.countFromOne", "search.countFrom", { name: filters.from.name })
      : tab === "files" ? counted(t, search.total, "search.countFilesOne", "search.countFiles")
      : counted(t, search.total, "search.countOne", "search.count");
    body = (
      <>
        <div className="search-count">{line}</div>
        {search.items.map((m, i) => (
          <ResultRow key={m.id} m={m} hl={search.highlights[m.id]} filesTab={tab === "files"} chatName={chatName(m.conversation_id)}
            sender={nameOf(m.sender_id)} selected={i === selected} onOpen={() => open(m)} />
        ))}
        {search.loadingMore && <div className="search-more">{t("search.loadingMore")}</div>}
      </>
    );
  }

  const chip = (which: "from" | "in" | "date", label: string, value: string, set: boolean, clear: () => void) => (
    <span className="search-chip" data-set={set ? "" : undefined}>
      <button type="button" className="search-chip-main" aria-label={t(which === "from" ? "search.from" : which === "in" ? "search.inPick" : "search.date")}
        onClick={() => setPick(pick === which ? null : which)}>{label} {value}</button>
      {set && <button type="button" className="search-chip-clear" aria-label={t("search.clear")} onClick={clear}><X size={14} /></button>}
    </span>
  );

  return (
    <main className="chat search-panel" onKeyDown={onKey}>
      <header className="search-head">
        <h1 className="search-title">{t("search.title")}</h1>
        <input className="input search-input" autoFocus aria-label={t("search.placeholder")} placeholder={t("search.placeholder")} value={text}
          onChange={(e) => searchStore.getState().setQuery(e.target.value)} />
        {text && <button type="button" className="btn btn-ghost btn-sm" onClick={() => searchStore.getState().setQuery("")}>{t("search.clear")}</button>}
        <button type="button" className="ib" aria-label={t("search.close")} title={t("search.close")} onClick={() => searchStore.getState().closePanel()}><X size={18} /></button>
      </header>
      <div className="search-tabs" role="tablist">
        {tabs.map(([id, key, n]) => (
          <button type="button" role="tab" key={id} aria-selected={tab === id} className="search-tab" onClick={() => searchStore.getState().setTab(id)}>
            {t(key as "search.tabMessages")}{n !== null && <span className="search-tab-count">{n}</span>}
          </button>
        ))}
      </div>
      {tab !== "people" && (
        <div className="search-filters">
          {chip("from", t("search.fromLabel"), filters.from?.name ?? t("search.anyone"), !!filters.from, () => searchStore.getState().setFilters({ from: null }))}
          {chip("in", t("search.inLabel"), filters.in?.name ?? t("search.anyChat"), !!filters.in, () => searchStore.getState().setFilters({ in: null }))}
          {chip("date", t("search.dateLabel"), t(DAY_KEYS[String(filters.days) as "null"]), filters.days !== null, () => searchStore.getState().setFilters({ days: null }))}
          {filterSet && <button type="button" className="btn btn-ghost btn-sm" onClick={() => searchStore.getState().setFilters(noFilters)}>{t("search.clearFilters")}</button>}
          {pick === "from" && <Picker label={t("search.from")} items={persons} onClose={() => setPick(null)} onPick={(v) => { searchStore.getState().setFilters({ from: v }); setPick(null); }} />}
          {pick === "in" && <Picker label={t("search.inPick")} items={chats} onClose={() => setPick(null)} onPick={(v) => { searchStore.getState().setFilters({ in: v }); setPick(null); }} />}
          {pick === "date" && (
            <div className="search-picker" role="menu" aria-label={t("search.date")}>
              {DAYS.map((d) => (
                <button type="button" role="menuitem" key={String(d)} className="search-picker-row" onClick={() => { searchStore.getState().setFilters({ days: d }); setPick(null); }}>
                  {t(DAY_KEYS[String(d) as "null"])}
                </button>
              ))}
            </div>
          )}
        </div>
      )}
      <div className="search-results" ref={results} aria-label={t("search.results")}
        onScroll={(e) => { const el = e.currentTarget; if (tab !== "people" && el.scrollHeight - el.scrollTop - el.clientHeight < 400) search.loadMore(); }}>
        {body}
      </div>
    </main>
  );
}
