// Beside the timeline: the pinned bar, the selection bar, the forward dialog and the find bar.
import { memo, useEffect, useMemo, useRef, useState } from "react";
import type { ConversationSummary, SearchResult } from "../../../ipc/types";
import { chatApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import { errorKey, useLang, useTranslator } from "../../../i18n/i18n";
import { formatDateTime, textDirection } from "../../../ui/format";
import { Dialog } from "../../../ui/dialog";
import { isDialogOpen, matchesShortcut } from "../../../ui/keys";
import { ChevronDown, ChevronUp, X } from "../../../ui/icons";
import { show_failure, type Message } from "../../message";

import { messageSelectionState, selectedMessages } from "../store/message_selection";
import { toastState } from "../../toast";
import {
  chatState, chatTitle, orderedChats, viewState, previewText, FIND_DELAY_MS, FIND_MIN,
  FIND_PAGE, FIND_PREFETCH, localFind, Avatar,
} from "../../chat";

const EMPTY: Message[] = [];

export function mayUnpin(entry: ConversationSummary): boolean {
  const m = entry.moderation;
  return !m || m.can_moderate || m.permissions?.pin !== "admins";
}

export function PinnedBar({ entry }: { entry: ConversationSummary }) {
  const t = useTranslator();
  const pins = chatState.use((s) => s.pins[entry.id] ?? EMPTY);
  const [k, setK] = useState(0);
  const n = pins.length;
  const at = k < n ? k : 0;
  if (!n) return null;
  const p = pins[at];
  const go = () => {
    viewState.now().requestJump(entry.id, p.seq);
    setK((at + 1) % n);
  };
  return (
    <div className="pinbar">
      {n > 1 && <div className="pin-ticks" aria-hidden="true">{pins.map((x, i) => <span key={x.id} data-on={i === at ? "" : undefined} />)}</div>}
      <button type="button" className="pin-main" onClick={go}>
        <span className="pin-label">{n > 1 ? t("chat.pinnedOf", { i: n - at, n }) : t("chat.pinned")}</span>
        <span className="pin-text ell" dir={textDirection(previewText(p, t)) ?? "auto"}>{previewText(p, t)}</span>
      </button>
      {mayUnpin(entry) && (
        <button type="button" className="ib" aria-label={t("chat.unpinThis")} onClick={() => chatApi.pin(p.id, false).catch(show_failure)}><X size={16} /></button>
      )}
    </div>
  );
}

/** The clipboard text of the selected messages: one as it is, several with names and times. */
export function copyText(list: Message[], nameOf: (id: string) => string, when: (iso: string) => string, preview: (m: Message) => string): string {
  const text = (m: Message) => (m.body && m.body.trim() ? m.body : preview(m));
  if (list.length === 1) return text(list[0]);
  return list.map((m) => `${nameOf(m.sender_id)}, [${when(m.created_at)}]\n${text(m)}`).join("\n\n");
}

export function SelectionBar({ entry, nameOf, onDelete }: { entry: ConversationSummary; nameOf(id: string): string; onDelete?(list: Message[]): void }) {
  const t = useTranslator();
  const lang = useLang();
  const ids = messageSelectionState.use((s) => (s.conv === entry.id ? s.ids : null));
  const messages = chatState.use((s) => s.timelines[entry.id]?.messages ?? EMPTY);
  const list = useMemo(() => selectedMessages(messages, ids ?? new Set()), [messages, ids]);

  // ids that left the timeline or became deleted leave the selection
  useEffect(() => {
    if (ids && list.length !== ids.size) messageSelectionState.now().set(entry.id, list.map((m) => m.id));
  }, [ids, list, entry.id]);
  useEffect(() => () => messageSelectionState.now().clear(), [entry.id]);

  const copy = () => {
    const text = copyText(list, nameOf, (iso) => formatDateTime(iso, lang), (m) => previewText(m, t));
    navigator.clipboard.writeText(text).then(() => {
      toastState.now().show("ok", t("chat.copied"));
      messageSelectionState.now().clear();
    }).catch(show_failure);
  };
  const forward = () => { viewState.now().forwardThese(list); messageSelectionState.now().clear(); };
  const remove = () => onDelete?.(list);

  const state = useRef({ list, copy, remove });
  state.current = { list, copy, remove };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!state.current.list.length || isDialogOpen() || document.querySelector('[role="menu"]')) return;
      const inField = e.target instanceof Element && !!e.target.closest("input, textarea, [contenteditable='true']");
      if (e.key === "Escape") { e.preventDefault(); e.stopImmediatePropagation(); messageSelectionState.now().clear(); return; }
      if ((e.key === "Delete" || e.key === "Backspace") && !inField) { e.preventDefault(); e.stopImmediatePropagation(); state.current.remove(); return; }
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "c" && !inField && !window.getSelection()?.toString()) {
        e.preventDefault(); e.stopImmediatePropagation(); state.current.copy();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  if (!list.length) return null;
  return (
    <div className="selbar" role="toolbar" aria-label={t("chat.selectActions")}>
      <span className="selbar-count">{t("chat.selected", { n: list.length })}</span>
      <span className="grow" />
      <button type="button" className="btn btn-sm btn-ghost" onClick={copy}>{t("chat.copy")}</button>
      {!entry.encrypted && <button type="button" className="btn btn-sm btn-ghost" onClick={forward}>{t("chat.forward")}</button>}
      {onDelete && <button type="button" className="btn btn-sm btn-ghost" onClick={remove}>{t("common.delete")}</button>}
      <button type="button" className="btn btn-sm btn-ghost" onClick={() => messageSelectionState.now().clear()}>{t("chat.clearSelection")}</button>
    </div>
  );
}

/** The chats a message may be forwarded to, in display order, matching the search text. */
export function forwardTargets(conversations: Record<string, ConversationSummary>, query: string, e2eRequired: boolean, words: { unnamed: string; saved: string }): ConversationSummary[] {
  const q = query.trim().toLowerCase();
  const uq = q.startsWith("@") ? q.slice(1) : q;
  return orderedChats(conversations).filter((c) => {
    if (c.encrypted || (e2eRequired && c.kind === "dm")) return false;
    if (c.moderation && !c.moderation.can_send) return false;
    if (c.kind === "channel" && c.channel && (c.channel as { can_post?: boolean }).can_post === false) return false;
    if (!q) return true;
    if (chatTitle(c, words.unnamed, words.saved).toLowerCase().includes(q)) return true;
    return !!c.other_user?.username && c.other_user.username.toLowerCase().includes(uq);
  });
}

// Closed, it follows no chat: the list changes with every message.
export const ForwardDialog = memo(function ForwardDialog({ e2eRequired }: { e2eRequired: boolean }) {
  const t = useTranslator();
  const list = viewState.use((s) => s.forward);
  const open = list.length > 0;
  const conversations = chatState.use((s) => (open ? s.conversations : null));
  const [query, setQuery] = useState("");
  const [silent, setSilent] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);
  const ids = useRef(new Map<string, string>());
  const targets = useMemo(() => (conversations ? forwardTargets(conversations, query, e2eRequired, { unnamed: t("chat.unnamed"), saved: t("chat.saved") }) : []),
    [conversations, query, e2eRequired, t]);
  const close = () => { setQuery(""); setSilent(false); ids.current.clear(); viewState.now().closeForward(); };
  const choose = (to: string) => {
    if (busy) return;
    const items = list.map((m) => {
      const key = `${to}:${m.id}`;
      if (!ids.current.has(key)) ids.current.set(key, crypto.randomUUID());
      return { message_id: m.id, client_msg_id: ids.current.get(key)! };
    });
    setBusy(to);
    chatApi.forward(to, items, silent).then(() => {
      close();
      toastState.now().show("ok", t("forward.done"));
      chatState.now().open(to).catch(() => undefined);
    }).catch((e) => toastState.now().show("error", t(errorKey(errorCode(e))))).finally(() => setBusy(null));
  };
  return (
    <Dialog open={open} onClose={close} title={t("forward.title")}>
      <input className="input" type="search" autoFocus value={query} placeholder={t("forward.search")} aria-label={t("forward.search")} onChange={(e) => setQuery(e.target.value)} />
      <label className="check"><input type="checkbox" checked={silent} onChange={(e) => setSilent(e.target.checked)} /> {t("forward.silent")}</label>
      {targets.length === 0 ? <p className="muted">{t("forward.none")}</p> : (
        <ul className="rows fwd-rows">
          {targets.map((c) => (
            <li key={c.id}>
              <button type="button" className="row" disabled={!!busy} aria-busy={busy === c.id || undefined} onClick={() => choose(c.id)}>
                <Avatar entry={c} />
                <span className="row-name ell"><bdi>{chatTitle(c, t("chat.unnamed"), t("chat.saved"))}</bdi></span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </Dialog>
  );
});

interface Hit { id: string; seq: number }

export function FindBar({ entry, onClose }: { entry: ConversationSummary; onClose(): void }) {
  const t = useTranslator();
  const input = useRef<HTMLInputElement>(null);
  const status = chatState.use((s) => s.status);
  const messages = chatState.use((s) => s.timelines[entry.id]?.messages ?? EMPTY);
  const [text, setText] = useState("");
  const [hits, setHits] = useState<Hit[]>([]);
  const [total, setTotal] = useState(0);
  const [next, setNext] = useState<number | null>(null);
  const [state, setState] = useState<"idle" | "searching" | "done" | "failed" | "local">("idle");
  const [at, setAt] = useState(0);
  const query = text.trim();
  const run = useRef(0);

  useEffect(() => { input.current?.focus(); input.current?.select(); }, []);

  useEffect(() => {
    const n = ++run.current;
    if (query.length < FIND_MIN) { setHits([]); setState("idle"); return; }
    const local = () => {
      const found = localFind(messages, query).map((m) => ({ id: m.id, seq: m.seq }));
      setHits(found); setTotal(found.length); setNext(null); setState("local");
    };
    if (status === "offline") { local(); return; }
    setState("searching");
    setHits([]);
    const timer = setTimeout(() => {
      chatApi.search({ q: query, conversation_id: entry.id, newest: true, limit: FIND_PAGE, offset: 0, facets: false, from: null, after: null, before: null, kind: null })
        .then((r) => {
          if (run.current !== n) return;
          const res = r as SearchResult;
          const got = res.items.map((h) => ({ id: h.id, seq: h.seq }));
          setHits(got); setTotal(Math.max(res.estimated_total, got.length)); setNext(res.next_offset); setState("done");
        })
        .catch((e) => {
          if (run.current !== n) return;
          if (errorCode(e).startsWith("network.")) local(); else setState("failed");
        });
    }, FIND_DELAY_MS);
    return () => clearTimeout(timer);
    // the local search reads the messages loaded when it ran
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [query, status, entry.id]);

  // new hits: to the newest one
  useEffect(() => {
    setAt(0);
    if (hits.length) viewState.now().requestJump(entry.id, hits[0].seq);
  }, [hits, entry.id]);

  const more = () => {
    if (next === null || state !== "done") return;
    const from = next;
    setNext(null);
    chatApi.search({ q: query, conversation_id: entry.id, newest: true, limit: FIND_PAGE, offset: from, facets: false, from: null, after: null, before: null, kind: null })
      .then((r) => {
        const res = r as SearchResult;
        setHits((h) => { const all = [...h, ...res.items.map((x) => ({ id: x.id, seq: x.seq }))]; setTotal(Math.max(res.estimated_total, all.length)); return all; });
        setNext(res.next_offset);
      }).catch(() => undefined);
  };
  const step = (d: 1 | -1) => {
    const i = at + d;
    if (i < 0 || i >= hits.length) { if (d === 1) more(); return; }
    setAt(i);
    viewState.now().requestJump(entry.id, hits[i].seq);
    if (hits.length - i <= FIND_PREFETCH) more();
  };
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === "Escape") { e.preventDefault(); e.stopPropagation(); onClose(); return; }
    if (matchesShortcut(e.nativeEvent, "f")) { e.preventDefault(); input.current?.select(); return; }
    if (e.key === "Enter" || e.key === "ArrowUp" || e.key === "ArrowDown") {
      e.preventDefault();
      step(e.key === "ArrowDown" || (e.key === "Enter" && e.shiftKey) ? -1 : 1);
    }
  };

  let line = "";
  if (query.length >= FIND_MIN) {
    if (state === "failed") line = t("find.failed");
    else if (state === "searching" && !hits.length) line = t("find.searching");
    else if (hits.length) line = t("find.count", { i: at + 1, n: total });
    else if (state === "done" || state === "local") line = t("find.none");
    if (state === "local") line = `${t("find.local")} · ${line}`;
  }
  return (
    <div className="findbar" role="search" aria-label={t("find.label")}>
      <input ref={input} className="input" type="search" value={text} placeholder={t("find.placeholder")} aria-label={t("find.label")}
        onChange={(e) => setText(e.target.value)} onKeyDown={onKey} />
      <span className="find-status" role="status">{line}</span>
      <button type="button" className="ib" aria-label={t("find.older")} disabled={at >= hits.length - 1 && next === null} onClick={() => step(1)}><ChevronUp size={18} /></button>
      <button type="button" className="ib" aria-label={t("find.newer")} disabled={at <= 0} onClick={() => step(-1)}><ChevronDown size={18} /></button>
      <button type="button" className="ib" aria-label={t("find.close")} onClick={onClose}><X size={18} /></button>
    </div>
  );
}
