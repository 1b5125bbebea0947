// The thread beside the open chat: the root, its replies page by page, and a composer.
import "../threads.css";
import * as Menu from "@radix-ui/react-dropdown-menu";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent as RPointerEvent } from "react";
import { chatApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import type { ConversationSummary, Message, SendOptions } from "../../../ipc/types";
import { errorKey, useLang, useTranslator } from "../../../i18n/i18n";
import { MoreHorizontal, Send, X } from "../../../ui/icons";
import { currentZoom } from "../../../theme/look";
import { chatState, chatTitle } from "../../chat";
import { MessageBubble, PendingBubble } from "../../bubble";
import { send_block } from "../../message";
import { deleteMessagesState, useWhen } from "../../membership";
import { useSlowMode } from "../../composer";
import { ownUserIdNow } from "../../people";
import { toastState } from "../../toast";
import { threadStore, type OpenThread } from "../store/thread_store";
import { WIDTH_KEY, canSendText, dragWidth, keyWidth, readTarget, readWidth } from "../parts/rules";

const NEAR_BOTTOM = 48;
const SAVE_DELAY_MS = 1500;
const errText = (t: ReturnType<typeof useTranslator>, e: unknown) => t(errorKey(errorCode(e)));

function storedWidth(): number {
  try { return readWidth(localStorage.getItem(WIDTH_KEY)); } catch { return readWidth(null); }
}
function storeWidth(w: number) {
  try { localStorage.setItem(WIDTH_KEY, String(w)); } catch { /* memory only */ }
}

function useSenderName(entry: ConversationSummary) {
  const t = useTranslator();
  const details = chatState.use((s) => s.details[entry.id]);
  const people = chatState.use((s) => s.people);
  return useCallback((id: string | null) => {
    if (!id) return t("chat.unknownPerson");
    return details?.members.find((m) => m.user.id === id)?.user.display_name ?? people[id]?.display_name ?? t("chat.unknownPerson");
  }, [details, people, t]);
}

function ThreadComposer({ entry, open }: { entry: ConversationSummary; open: OpenThread }) {
  const t = useTranslator();
  const when = useWhen();
  const [text, setText] = useState("");
  const [also, setAlso] = useState(false);
  const typed = useRef(false);
  const saved = useRef("");
  const area = useRef<HTMLTextAreaElement>(null);
  const slow = useSlowMode(entry.id, entry.moderation);
  const wait = Math.ceil(slow.left / 1000);
  useEffect(() => {
    if (open.draft && !typed.current) { setText(open.draft.text); saved.current = open.draft.text; }
  }, [open.draft]);
  useEffect(() => { area.current?.focus(); }, []);
  useEffect(() => {
    if (!typed.current || text === saved.current) return;
    const id = setTimeout(() => {
      saved.current = text;
      chatApi.saveDraft(entry.id, { thread_root_id: open.rootId, text, reply_to_id: null, reply_quote: null }).catch(() => undefined);
    }, SAVE_DELAY_MS);
    return () => clearTimeout(id);
  }, [text, entry.id, open.rootId]);
  useLayoutEffect(() => {
    const a = area.current;
    if (!a) return;
    a.style.height = "auto";
    a.style.height = `${Math.min(160, a.scrollHeight)}px`;
  }, [text]);
  const block = send_block(entry);
  if (block) {
    const until = entry.moderation?.restricted_until ?? "";
    const lifted = !until || Number.isNaN(Date.parse(until)) || Date.parse(until) >= Date.parse("9000-01-01T00:00:00Z");
    const note = block === "admins" ? t("mod.onlyAdmins") : block === "other" ? t("mod.cantSend")
      : lifted ? t("mod.cantSendLifted") : t("mod.cantSendUntil", { when: when(until) });
    return <div className="send-blocked" data-testid="send-blocked">{note}</div>;
  }
  const send = () => {
    if (!canSendText(text, wait)) return;
    const body = text.trim();
    slow.noteSend();
    saved.current = "";
    setText("");
    const options: SendOptions = {
      reply_to_id: null, reply_quote: null, silent: false, no_preview: false, send_at: null, thread_root_id: open.rootId, also_in_chat: also,
    };
    setAlso(false);
    chatApi.send(entry.id, crypto.randomUUID(), body, options).catch((e) => toastState.now().show("error", errText(t, e)));
  };
  return (
    <div className="thread-composer">
      <textarea
        ref={area} className="cin thread-cin" dir="auto" rows={1} value={text} aria-label={t("thread.reply")} placeholder={t("thread.placeholder")}
        onChange={(e) => { typed.current = true; setText(e.target.value); }}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.shiftKey && !e.altKey && !e.nativeEvent.isComposing) { e.preventDefault(); send(); }
        }}
      />
      <div className="thread-composer-foot">
        <label className="check-row"><input type="checkbox" checked={also} onChange={(e) => setAlso(e.target.checked)} /> <span>{t("thread.alsoToChat")}</span></label>
        <span className="grow" />
        <button type="button" className="btn btn-primary btn-sm" disabled={!canSendText(text, wait)} onClick={send}
          aria-label={wait > 0 ? t("mod.slowWait", { time: `${wait}s` }) : t("thread.send")}>
          {wait > 0 ? `${wait}s` : <Send size={16} />}
        </button>
      </div>
    </div>
  );
}

export function ThreadPanel({ entry }: { entry: ConversationSummary }) {
  const t = useTranslator();
  const lang = useLang();
  const open = threadStore((s) => s.open);
  const pending = chatState.use((s) => s.pending[entry.id]);
  const myUsername = chatState.use((s) => (s as unknown as { me?: { username: string } }).me?.username ?? "");
  const nameOf = useSenderName(entry);
  const me = ownUserIdNow() ?? "";
  const [width, setWidth] = useState(storedWidth);
  const [paging, setPaging] = useState(false);
  const [atBottom, setAtBottom] = useState(true);
  const [focusTick, setFocusTick] = useState(0);
  const body = useRef<HTMLDivElement>(null);
  const rtl = lang === "ar";
  const replies = open?.replies ?? [];
  const inReplies = new Set(replies.map((m) => m.client_msg_id).filter(Boolean));
  const shownPending = open && !open.hasMoreAfter
    ? (pending ?? []).filter((p) => p.thread_root_id === open.rootId && !inReplies.has(p.client_msg_id)) : [];

  // read marking
  useEffect(() => {
    const onFocus = () => setFocusTick((n) => n + 1);
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onFocus);
    return () => { window.removeEventListener("focus", onFocus); document.removeEventListener("visibilitychange", onFocus); };
  }, []);
  useEffect(() => {
    if (!open) return;
    const visible = document.visibilityState === "visible" && document.hasFocus();
    const seq = readTarget(replies, open.lastReadSeq, atBottom && visible, open.hasMoreAfter);
    if (seq !== null) chatApi.readThread(open.rootId, seq).catch(() => undefined);
  }, [open, replies, atBottom, focusTick]);

  // Escape with the focus on the page itself closes the thread too
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || document.activeElement !== document.body) return;
      if (document.querySelector('[role="dialog"], [role="alertdialog"], [role="menu"]')) return;
      e.preventDefault();
      threadStore.getState().closeThread();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // scrolling
  useLayoutEffect(() => {
    const el = body.current;
    if (!el || !open) return;
    if (open.focusSeq !== null) {
      const row = el.querySelector<HTMLElement>(`[data-seq="${open.focusSeq}"]`);
      if (!row) return;
      row.scrollIntoView({ block: "center" });
      row.classList.add("m-flash");
      setTimeout(() => row.classList.remove("m-flash"), 1600);
      threadStore.getState().focused();
      return;
    }
    if (atBottom) el.scrollTop = el.scrollHeight;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [replies.length, shownPending.length, open?.focusSeq, open?.root?.id]);

  if (!open || open.conversationId !== entry.id) return null;
  const onScroll = () => {
    const el = body.current!;
    setAtBottom(el.scrollHeight - el.scrollTop - el.clientHeight <= NEAR_BOTTOM);
    setFocusTick((n) => n + 1);
  };
  const page = (older: boolean) => {
    setPaging(true);
    chatApi.loadThread(open.rootId, older).catch(() => undefined).finally(() => setPaging(false));
  };
  const follow = () => {
    const next = !open.following;
    chatApi.followThread(entry.id, open.rootId, next)
      .then(() => toastState.now().show("ok", t(next ? "thread.followed" : "thread.unfollowed")))
      .catch((e) => toastState.now().show("error", errText(t, e)));
  };
  const grip = (e: RPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    const start = width, x0 = e.clientX, zoom = currentZoom();
    let w = start;
    const move = (ev: PointerEvent) => { w = dragWidth(start, x0, ev.clientX, rtl, zoom); setWidth(w); };
    const up = () => { storeWidth(w); window.removeEventListener("pointermove", move); window.removeEventListener("pointerup", up); };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  const title = chatTitle(entry, t("chat.unnamed"), t("chat.saved"));
  const bubble = (m: Message, i: number, list: Message[], root = false) => {
    const own = m.sender_id === me;
    const prev = list[i - 1], next = list[i + 1];
    const showName = !own && (!prev || prev.sender_id !== m.sender_id);
    return (
      <div key={m.id} data-seq={m.seq} className="thread-msg">
        <MessageBubble
          message={m} me={me} own={own} senderName={showName || (root && !own) ? nameOf(m.sender_id) : null}
          showAvatar={!next || next.sender_id !== m.sender_id} isGroup={entry.kind !== "dm"} read={false} ticks={false}
          quote={null} myUsername={myUsername} nameOf={(id) => nameOf(id)} inThread conversation={entry}
          actions={{ remove: (x) => deleteMessagesState.now().open(entry.id, [x]) }}
        />
      </div>
    );
  };
  return (<>
    {/* Shown only where the panel floats over the chat: a click beside it closes it. */}
    <div className="thread-scrim" aria-hidden="true" data-testid="thread-scrim" onClick={() => threadStore.getState().closeThread()} />
    <aside className="thread-panel" style={{ width }} aria-label={t("thread.title")} data-testid="thread-panel"
      onKeyDown={(e) => { if (e.key === "Escape" && !document.querySelector('[role="menu"], [role="dialog"]')) { e.preventDefault(); threadStore.getState().closeThread(); } }}>
      <div className="thread-grip" role="separator" aria-orientation="vertical" aria-label={t("thread.resize")} tabIndex={0}
        aria-valuemin={320} aria-valuemax={520} aria-valuenow={width} onPointerDown={grip}
        onKeyDown={(e) => { const w = keyWidth(width, e.key, rtl); if (w !== null) { e.preventDefault(); setWidth(w); storeWidth(w); } }} />
      <header className="thread-head">
        <div className="thread-titles"><h2>{t("thread.title")}</h2><span className="ell"><bdi>{title}</bdi></span></div>
        <Menu.Root>
          <Menu.Trigger asChild><button type="button" className="ib" aria-label={t("thread.more")}><MoreHorizontal size={18} /></button></Menu.Trigger>
          <Menu.Portal>
            <Menu.Content className="menu-popup" sideOffset={4} align="end">
              <Menu.Item className="menu-item" onSelect={follow}>{t(open.following ? "thread.unfollow" : "thread.follow")}</Menu.Item>
              <Menu.Item className="menu-item" onSelect={() => threadStore.getState().closeThread()}>{t("thread.close")}</Menu.Item>
            </Menu.Content>
          </Menu.Portal>
        </Menu.Root>
        <button type="button" className="ib" aria-label={t("thread.close")} title="Esc" aria-keyshortcuts="Escape" onClick={() => threadStore.getState().closeThread()}><X size={18} /></button>
      </header>
      <div className="thread-body msgs" ref={body} onScroll={onScroll} data-selectable="">
        {!open.root ? <p className="empty">{t("thread.loading")}</p> : <>
          {bubble(open.root, 0, [open.root], true)}
          <div className="thread-divider" role="separator">
            {replies.length === 0 && !open.hasMoreBefore ? t("thread.noReplies")
              : (open.root.thread as { reply_count?: number } | undefined)?.reply_count === 1 || (replies.length === 1 && !open.hasMoreBefore)
                ? t("thread.countOne") : t("thread.count", { n: (open.root.thread as { reply_count?: number } | undefined)?.reply_count ?? replies.length })}
          </div>
          {open.hasMoreBefore && <button type="button" className="btn btn-ghost btn-sm" disabled={paging} onClick={() => page(true)}>{t("thread.earlier")}</button>}
          {replies.map((m, i) => bubble(m, i, replies))}
          {open.hasMoreAfter && <button type="button" className="btn btn-ghost btn-sm" disabled={paging} onClick={() => page(false)}>{t("thread.newer")}</button>}
          {shownPending.map((p) => <PendingBubble key={p.client_msg_id} pending={p} conversation={entry} />)}
        </>}
      </div>
      <ThreadComposer key={open.n} entry={entry} open={open} />
    </aside>
  </>);
}

