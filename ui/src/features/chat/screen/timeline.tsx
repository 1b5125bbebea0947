// The scrolling messages of the open chat: a virtual list of rows with paging at both
// ends, sticking to the bottom, scroll memory per chat, jumps and read marking.
import "./chat.css";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as RPointerEvent } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import type { ConversationSummary, PendingMessage } from "../../../ipc/types";
import { chatApi } from "../../../ipc/api";
import { useLang, useTranslator } from "../../../i18n/i18n";
import { dayLabel } from "../../../ui/format";
import { prefersReducedMotion } from "../../../ui/motion";
import { ArrowDown, AtSign } from "../../../ui/icons";
import { MessageBubble, PendingBubble, type BubbleActions, type ConversationFacts, type Message, type PendingView } from "../../message";
import { toastStore } from "../../toast";
import { show_failure } from "../../message";
import { EmojiPicker, composerStore } from "../../composer";
import { ThreadBar, receiptsStore, threadStore } from "../../threads";
import { deleteMessagesStore } from "../../membership";
import { safetyDialogs } from "../../people";
import { readCallLine } from "../../calls";
import { CallLine, messageSelection } from "../../encryption";
import type { Message as StoredMessage } from "../../../ipc/types";
import { chatStore, typingIn } from "../store/chat_store";
import { viewStore, dragSelection } from "../store/view_store";
import {
  DIVIDER_OFFSET, FLASH_MS, JUMP_PAUSE_MS, LEAVE_MS, SENDING_CARRY_MS, TYPING_REFRESH_MS, anchorOf, carryPending, isAtBottom,
  openPlan, readTarget, replyQuote, scrollMemory, showJump, shownPending, timelineRows, unreadMentions, wantsNewer, wantsOlder,
  type Quote, type Row,
} from "../parts/timeline_rules";
import { previewText } from "../parts/preview";

type Load = "idle" | "loading" | "failed";
const HOLD_MS = 450, MOVE_TOLERANCE = 6, EDGE_ZONE = 56, EDGE_SPEED = 18;
const EMPTY: Message[] = [];
const NO_PENDING: PendingMessage[] = [];

function interactive(el: Element | null): boolean {
  return !!el?.closest("button, a, input, textarea, select, audio, video, [role='slider'], [contenteditable='true']");
}

// One message row; scrolling re-renders the list, not the rows that stay.
const MessageRow = memo(function MessageRow({ row, me, isGroup, facts, quoteOf, myUsername, nameOf, flash, picking, selected, saved, actions }: {
  row: Extract<Row, { kind: "message" }>; me: string; isGroup: boolean; facts: ConversationFacts; quoteOf(m: Message): Quote | null;
  myUsername: string; nameOf(id: string): string; flash: boolean; picking: boolean; selected: boolean; saved: boolean; actions: BubbleActions;
}) {
  const m = row.message;
  const quote = useMemo(() => quoteOf(m), [quoteOf, m]);
  return (
    <div className={row.spacer ? "tl-spacer" : undefined} data-row-message={m.id} data-flash={flash ? "" : undefined}
      onContextMenuCapture={(e) => { if (picking) { e.preventDefault(); e.stopPropagation(); } }}>
      <MessageBubble message={m} me={me} own={m.sender_id === me} senderName={row.showName ? nameOf(m.sender_id) : null} showAvatar={row.last}
        isGroup={isGroup} read={row.read} receipts={!saved} ticks={!saved} quote={quote}
        myUsername={myUsername} nameOf={nameOf} leaving={row.leaving} picking={picking}
        selected={selected} conversation={facts} actions={actions} />
    </div>
  );
});

export function Timeline({ entry, me, myUsername, nameOf, e2eRequired }: {
  entry: ConversationSummary; me: string; myUsername: string; nameOf(id: string): string; e2eRequired: boolean;
}) {
  const t = useTranslator();
  const lang = useLang();
  const c = entry.id;
  const timeline = chatStore((s) => s.timelines[c]);
  const pendingAll = chatStore((s) => s.pending[c] ?? NO_PENDING);
  const details = chatStore((s) => s.details[c]);
  const receipts = chatStore((s) => s.readReceipts);
  const typing = chatStore((s) => s.typing[c]);
  const dividerAfter = chatStore((s) => s.dividerAfter);
  const selected = messageSelection((s) => (s.conv === c ? s.ids : null));
  const jump = viewStore((s) => s.jump);
  const messages = (timeline?.messages ?? EMPTY) as unknown as Message[];
  const hasMoreBefore = timeline?.hasMoreBefore ?? true;
  const hasMoreAfter = timeline?.hasMoreAfter ?? false;

  const box = useRef<HTMLDivElement>(null);
  const [older, setOlder] = useState<Load>("idle");
  const [newer, setNewer] = useState<Load>("idle");
  const [jumpShown, setJumpShown] = useState(false);
  const [flash, setFlash] = useState<string | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const [leaving, setLeaving] = useState<ReadonlySet<string>>(() => new Set());
  const [reactTo, setReactTo] = useState<Message | null>(null);
  const live = useRef({ atBottom: true, stickPausedUntil: 0, marked: 0, markedUnreadOnce: !!entry.settings?.marked_unread,
    pendingTarget: null as number | null, restore: null as { seq: number; offset: number } | null, opened: false,
    arrivedAway: false, lastTopSeq: 0, newerTriedAt: -1, mentionAt: 0, anchor: null as { key: string; offset: number } | null });

  // messages that became deleted while shown fade out before they go
  const shownIds = useRef(new Set<string>());
  useEffect(() => {
    const gone: string[] = [];
    for (const m of messages) if (m.deleted_at && shownIds.current.has(m.id)) gone.push(m.id);
    shownIds.current = new Set(messages.filter((m) => !m.deleted_at).map((m) => m.id));
    if (!gone.length || prefersReducedMotion()) return;
    setLeaving((l) => new Set([...l, ...gone]));
    const id = setTimeout(() => setLeaving((l) => new Set([...l].filter((x) => !gone.includes(x)))), LEAVE_MS);
    return () => clearTimeout(id);
  }, [messages]);

  // sends that just left the pending list stay a moment until their message is in
  const carried = useRef(new Map<string, { p: PendingMessage; since: number }>());
  const prevPending = useRef<PendingMessage[]>([]);
  const pendingShown = useMemo(() => {
    const base = shownPending(pendingAll, messages);
    const arrived = new Set(messages.map((m) => m.client_msg_id));
    const r = carryPending(carried.current, base, prevPending.current, arrived, Date.now());
    carried.current = r.carried;
    prevPending.current = base;
    return r.list;
  }, [pendingAll, messages]);
  useEffect(() => {
    if (!carried.current.size) return;
    const id = setTimeout(() => setNow(Date.now()), SENDING_CARRY_MS + 10);
    return () => clearTimeout(id);
  }, [pendingShown]);

  const rows = useMemo(() => timelineRows(messages, pendingShown, {
    me, kind: entry.kind, hasMoreBefore, dividerAfter, receipts, details, leaving, now,
  }), [messages, pendingShown, me, entry.kind, hasMoreBefore, dividerAfter, receipts, details, leaving, now]);

  const typers = useMemo(() => typingIn({ typing: typing ? { [c]: typing } : {} } as never, c, me, now), [typing, c, me, now]);
  useEffect(() => {
    if (!typers.length) return;
    const id = setInterval(() => setNow(Date.now()), TYPING_REFRESH_MS);
    return () => clearInterval(id);
  }, [typers.length]);

  const virt = useVirtualizer({
    count: rows.length,
    getScrollElement: () => box.current,
    estimateSize: (i) => (rows[i].kind === "day" || rows[i].kind === "divider" ? 36 : 64),
    getItemKey: (i) => rows[i].key,
    overscan: 8,
    useFlushSync: false,
  });

  const byId = useMemo(() => new Map(messages.map((m) => [m.id, m])), [messages]);
  const indexOfSeq = useCallback((seq: number) => rows.findIndex((r) => r.kind === "message" && r.message.seq === seq), [rows]);

  const scrollToBottom = useCallback((smooth = false) => {
    const el = box.current;
    if (!el) return;
    if (rows.length) virt.scrollToIndex(rows.length - 1, { align: "end", behavior: smooth && !prefersReducedMotion() ? "smooth" : "auto" });
    el.scrollTop = el.scrollHeight;
  }, [rows.length, virt]);

  const markRead = useCallback(() => {
    const el = box.current;
    if (!el || document.visibilityState !== "visible" || !document.hasFocus()) return;
    if (!isAtBottom(el, hasMoreAfter)) return;
    const l = live.current;
    const target = readTarget(messages, entry.last_read_seq, l.marked, l.markedUnreadOnce);
    if (target === null) return;
    l.markedUnreadOnce = false;
    l.marked = target;
    chatApi.markRead(c, target).catch(() => { l.marked = 0; });
  }, [messages, entry.last_read_seq, hasMoreAfter, c]);

  const jumpTo = useCallback((seq: number) => {
    const i = indexOfSeq(seq);
    const l = live.current;
    if (i >= 0) {
      const row = rows[i] as Extract<Row, { kind: "message" }>;
      virt.scrollToIndex(i, { align: "center", behavior: prefersReducedMotion() ? "auto" : "smooth" });
      setFlash(row.message.id);
      setTimeout(() => setFlash((f) => (f === row.message.id ? null : f)), FLASH_MS);
      l.atBottom = false;
      l.stickPausedUntil = Date.now() + JUMP_PAUSE_MS;
      setTimeout(() => { const el = box.current; if (el) l.atBottom = isAtBottom(el, hasMoreAfter); }, JUMP_PAUSE_MS);
      return;
    }
    l.pendingTarget = seq;
    chatApi.jumpTo(c, seq).then((found) => {
      if (found !== true) { l.pendingTarget = null; toastStore.getState().show("error", t("chat.notFoundOld")); }
    }).catch(() => { l.pendingTarget = null; toastStore.getState().show("error", t("chat.notFoundOld")); });
  }, [indexOfSeq, rows, virt, hasMoreAfter, c, t]);

  // a pending jump target, or a position to restore, once its message arrives
  useEffect(() => {
    const l = live.current;
    if (l.pendingTarget !== null && indexOfSeq(l.pendingTarget) >= 0) {
      const s = l.pendingTarget;
      l.pendingTarget = null;
      requestAnimationFrame(() => jumpTo(s));
    }
    if (l.restore && indexOfSeq(l.restore.seq) >= 0) {
      const r = l.restore;
      l.restore = null;
      const i = indexOfSeq(r.seq);
      requestAnimationFrame(() => {
        const item = virt.measurementsCache[i];
        if (item && box.current) box.current.scrollTop = item.start - r.offset;
      });
    }
  }, [rows, indexOfSeq, jumpTo, virt]);

  // jump requests of the search panel, the pinned bar and the find bar
  useEffect(() => {
    if (!jump || jump.conversationId !== c) return;
    viewStore.getState().takeJump(jump.n);
    jumpTo(jump.seq);
  }, [jump, c, jumpTo]);

  // the first layout of the chat
  useLayoutEffect(() => {
    const l = live.current;
    if (l.opened || (!timeline && !pendingShown.length)) return;
    l.opened = true;
    const plan = openPlan(dividerAfter !== null && rows.some((r) => r.kind === "divider"), scrollMemory.get(c), messages, hasMoreBefore);
    const el = box.current;
    if (!el) return;
    if (plan.kind === "divider") {
      const i = rows.findIndex((r) => r.kind === "divider");
      virt.scrollToIndex(i, { align: "start" });
      requestAnimationFrame(() => { const it = virt.measurementsCache[i]; if (it) el.scrollTop = Math.max(0, it.start - DIVIDER_OFFSET); l.atBottom = isAtBottom(el, hasMoreAfter); });
      l.atBottom = false;
    } else if (plan.kind === "restore") {
      l.atBottom = false;
      l.restore = plan.pos;
      const i = indexOfSeq(plan.pos.seq);
      virt.scrollToIndex(i, { align: "start" });
      requestAnimationFrame(() => {
        const it = virt.measurementsCache[i];
        if (it) el.scrollTop = it.start - plan.pos.offset;
        l.restore = null;
      });
    } else if (plan.kind === "fetch") {
      scrollToBottom();
      l.restore = plan.pos;
      chatApi.jumpTo(c, plan.pos.seq).catch(() => { l.restore = null; });
    } else {
      scrollToBottom();
    }
  });

  // remember where the chat was left
  useEffect(() => () => {
    const l = live.current;
    const el = box.current;
    if (l.restore) return;
    if (!el || l.atBottom) { scrollMemory.delete(c); return; }
    const items = virt.getVirtualItems().flatMap((v) => {
      const r = rows[v.index];
      return r && r.kind === "message" ? [{ seq: r.message.seq, top: v.start, bottom: v.end }] : [];
    });
    const pos = anchorOf(items, el.scrollTop);
    if (pos) scrollMemory.set(c, pos); else scrollMemory.delete(c);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [c]);

  // added rows: keep the visible message in place when older ones arrive above; stick to the bottom
  const firstKey = rows.find((r) => r.kind === "message")?.key;
  const prevFirst = useRef<string | undefined>(firstKey);
  useLayoutEffect(() => {
    const el = box.current;
    const l = live.current;
    if (!el) return;
    if (prevFirst.current !== firstKey && l.anchor && !l.atBottom) {
      const a = l.anchor;
      const i = rows.findIndex((r) => r.key === a.key);
      if (i >= 0) {
        const it = virt.measurementsCache[i];
        if (it) el.scrollTop = it.start - a.offset;
      }
    }
    prevFirst.current = firstKey;
    const topSeq = messages.length ? messages[messages.length - 1].seq : 0;
    if (l.atBottom && Date.now() >= l.stickPausedUntil) scrollToBottom();
    else if (topSeq > l.lastTopSeq && l.lastTopSeq > 0 && l.opened) { l.arrivedAway = true; setJumpShown(true); }
    l.lastTopSeq = topSeq;
    markRead();
  }, [rows, firstKey, messages, virt, scrollToBottom, markRead]);

  const loadOlder = useCallback(() => {
    setOlder("loading");
    chatApi.loadOlder(c).then(() => setOlder("idle")).catch(() => setOlder("failed"));
  }, [c]);
  const loadNewer = useCallback(() => {
    setNewer("loading");
    chatApi.loadNewer(c).then(() => setNewer("idle")).catch(() => setNewer("failed"));
  }, [c]);

  const onScroll = useCallback(() => {
    const el = box.current;
    if (!el) return;
    const l = live.current;
    l.atBottom = isAtBottom(el, hasMoreAfter);
    if (l.atBottom) l.arrivedAway = false;
    const first = virt.getVirtualItems().find((v) => v.end - el.scrollTop > 1);
    l.anchor = first ? { key: String(rows[first.index]?.key), offset: first.start - el.scrollTop } : null;
    if (Date.now() >= l.stickPausedUntil) setJumpShown(showJump(el, hasMoreAfter, l.arrivedAway));
    if (wantsOlder(el, hasMoreBefore, older === "loading", older === "failed")) loadOlder();
    const topSeq = messages.length ? messages[messages.length - 1].seq : 0;
    if (wantsNewer(el, hasMoreAfter, newer === "loading", newer === "failed")
      && (el.scrollHeight > el.clientHeight || l.newerTriedAt !== topSeq)) {
      l.newerTriedAt = topSeq;
      loadNewer();
    }
    markRead();
  }, [hasMoreAfter, hasMoreBefore, older, newer, loadOlder, loadNewer, markRead, virt, rows, messages]);

  // a short history pages until it fills the list
  useEffect(() => { if (live.current.opened) onScroll(); }, [rows.length, onScroll]);

  useEffect(() => {
    const on = () => markRead();
    window.addEventListener("focus", on);
    document.addEventListener("visibilitychange", on);
    return () => { window.removeEventListener("focus", on); document.removeEventListener("visibilitychange", on); };
  }, [markRead]);

  const toLatest = () => {
    scrollMemory.delete(c);
    const l = live.current;
    if (hasMoreAfter) {
      chatApi.loadLatest(c).then(() => { l.atBottom = true; requestAnimationFrame(() => scrollToBottom()); }).catch(() => setNewer("failed"));
      return;
    }
    const el = box.current;
    if (el && el.scrollHeight - el.scrollTop - el.clientHeight > 3 * el.clientHeight) el.scrollTop = el.scrollHeight - 4 * el.clientHeight;
    l.stickPausedUntil = Date.now() + JUMP_PAUSE_MS;
    l.atBottom = true;
    l.arrivedAway = false;
    setJumpShown(false);
    scrollToBottom(true);
  };

  const mentions = useMemo(() => unreadMentions(messages, entry.last_read_seq, me), [messages, entry.last_read_seq, me]);
  const mentionLeft = mentions.filter((m) => m.seq > live.current.mentionAt);
  const nextMention = () => {
    const m = mentionLeft[0];
    if (!m) return;
    live.current.mentionAt = m.seq;
    jumpTo(m.seq);
  };

  // selection by holding or dragging over messages
  const drag = useRef<{ start: string; x: number; y: number; timer: number; active: boolean; base: ReadonlySet<string>; swallow: boolean; raf: number; y2: number } | null>(null);
  const order = useMemo(() => rows.flatMap((r) => (r.kind === "message" && !r.message.deleted_at ? [r.message.id] : [])), [rows]);
  const nearestAt = (y: number): string | null => {
    const els = box.current?.querySelectorAll<HTMLElement>("[data-row-message]") ?? [];
    let best: string | null = null, dist = Infinity;
    els.forEach((el) => {
      const r = el.getBoundingClientRect();
      const d = y < r.top ? r.top - y : y > r.bottom ? y - r.bottom : 0;
      if (d < dist) { dist = d; best = el.dataset.rowMessage ?? null; }
    });
    return best;
  };
  const applyDrag = (y: number) => {
    const d = drag.current;
    if (!d?.active) return;
    const to = nearestAt(y);
    if (to) messageSelection.getState().set(c, dragSelection(d.base, order, d.start, to));
    window.getSelection()?.removeAllRanges();
  };
  const edgeScroll = () => {
    const d = drag.current, el = box.current;
    if (!d?.active || !el) return;
    const r = el.getBoundingClientRect();
    const fromTop = d.y2 - r.top, fromBottom = r.bottom - d.y2;
    let v = 0;
    if (fromTop < EDGE_ZONE) v = -EDGE_SPEED * (1 - Math.max(0, fromTop) / EDGE_ZONE);
    else if (fromBottom < EDGE_ZONE) v = EDGE_SPEED * (1 - Math.max(0, fromBottom) / EDGE_ZONE);
    if (v) { el.scrollTop += v; applyDrag(d.y2); }
    d.raf = requestAnimationFrame(edgeScroll);
  };
  const onPointerDown = (e: RPointerEvent) => {
    if (e.button !== 0 || e.pointerType === "touch") return;
    const rowEl = (e.target as Element).closest<HTMLElement>("[data-row-message]");
    const id = rowEl?.dataset.rowMessage;
    if (!id || !order.includes(id)) return;
    if (!selected?.size && interactive(e.target as Element)) return;
    const base = selected ?? new Set<string>();
    const d = { start: id, x: e.clientX, y: e.clientY, y2: e.clientY, active: false, base, swallow: false, raf: 0, timer: 0 };
    d.timer = window.setTimeout(() => { d.active = true; d.swallow = true; applyDrag(d.y2); d.raf = requestAnimationFrame(edgeScroll); }, HOLD_MS);
    drag.current = d;
  };
  const onPointerMove = (e: RPointerEvent) => {
    const d = drag.current;
    if (!d) return;
    d.y2 = e.clientY;
    if (!d.active) {
      if (Math.hypot(e.clientX - d.x, e.clientY - d.y) > MOVE_TOLERANCE) clearTimeout(d.timer);
      const over = nearestAt(e.clientY);
      if (over && over !== d.start && Math.abs(e.clientY - d.y) > MOVE_TOLERANCE) {
        clearTimeout(d.timer);
        d.active = true;
        d.swallow = true;
        d.raf = requestAnimationFrame(edgeScroll);
      }
    }
    if (d.active) applyDrag(e.clientY);
  };
  const endDrag = () => {
    const d = drag.current;
    if (!d) return;
    clearTimeout(d.timer);
    cancelAnimationFrame(d.raf);
    if (!d.swallow) drag.current = null;
  };
  const onClickCapture = (e: React.MouseEvent) => {
    const d = drag.current;
    if (d?.swallow) { e.stopPropagation(); e.preventDefault(); drag.current = null; return; }
    drag.current = null;
    if (!selected?.size) return;
    const id = (e.target as Element).closest<HTMLElement>("[data-row-message]")?.dataset.rowMessage;
    if (id) { e.stopPropagation(); e.preventDefault(); messageSelection.getState().toggle(c, id); }
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if ((e.key !== "ArrowUp" && e.key !== "ArrowDown") || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    const cur = (e.target as Element).closest(".bubble");
    if (!cur) return;
    const all = [...(box.current?.querySelectorAll<HTMLElement>(".bubble[tabindex='0']") ?? [])];
    const i = all.indexOf(cur as HTMLElement);
    const next = all[i + (e.key === "ArrowDown" ? 1 : -1)];
    if (next) { e.preventDefault(); next.focus(); }
  };

  const facts = useMemo(() => ({ kind: entry.kind, encrypted: entry.encrypted, moderation: entry.moderation, request: entry.request }) as unknown as ConversationFacts,
    [entry.kind, entry.encrypted, entry.moderation, entry.request]);
  const isGroup = entry.kind === "group" || entry.kind === "channel" || entry.kind === "other";
  const actions = useMemo(() => ({
    reply: (m: Message, q: string | null) => composerStore.getState().reply(m, q),
    edit: (m: Message) => composerStore.getState().edit(m),
    forward: (m: Message) => viewStore.getState().forwardThese([m]),
    toggleSelect: (m: Message) => messageSelection.getState().toggle(c, m.id),
    focusComposer: () => composerStore.getState().focus(),
    emojiPicker: (m: Message) => setReactTo(m),
    jumpTo: (seq: number) => jumpTo(seq),
    openThread: (root: string, around: number | null) => { threadStore.getState().openThread(c, root, around).catch(show_failure); },
    threadBar: (m: Message) => <ThreadBar chatId={c} message={m as unknown as StoredMessage} />,
    remove: (m: Message) => deleteMessagesStore.getState().open(c, [m as unknown as StoredMessage]),
    readers: (m: Message) => receiptsStore.getState().show(c, m as unknown as StoredMessage),
    report: (m: Message) => safetyDialogs.getState().askReport({
      conversationId: c, messageId: m.id, userId: m.sender_id, name: nameOf(m.sender_id), encrypted: !!entry.encrypted,
    }),
  }), [c, jumpTo, nameOf, entry.encrypted]);
  const words = useMemo(() => ({ deleted: t("chat.deletedReply"), unavailable: t("chat.originalUnavailable"), voice: t("chat.voicePreview"), file: t("chat.filePreview") }), [t]);
  const quoteOf = useCallback((m: Message) => replyQuote(m, (id) => byId.get(id), nameOf, words, (x) => previewText(x, t)), [byId, nameOf, words, t]);

  const renderRow = (r: Row) => {
    switch (r.kind) {
      case "start":
        if (entry.kind === "saved") {
          return (
            <div className="tl-welcome">
              <h2>{t("saved.welcomeTitle")}</h2><p>{t("saved.welcomeBody")}</p>
              <ul><li>{t("saved.welcomeKeep")}</li><li>{t("saved.welcomeNotes")}</li><li>{t("saved.welcomeFiles")}</li><li>{t("saved.welcomeRemind")}</li></ul>
            </div>
          );
        }
        return <div className="tl-start">{entry.encrypted || (e2eRequired && entry.kind === "dm") ? t("e2e.startNotice") : t("chat.startOfChat")}</div>;
      case "day":
        return <div className="tl-day" role="separator"><span>{dayLabel(r.at, lang, { today: t("chat.today"), yesterday: t("chat.yesterday") })}</span></div>;
      case "divider":
        return <div className="tl-divider" role="separator"><span>{t("chat.newMessages")}</span></div>;
      case "pending":
        return <div className={r.spacer ? "tl-spacer" : undefined}><PendingBubble pending={r.pending as unknown as PendingView} conversation={facts} /></div>;
      case "message": {
        const call = r.message.kind === "system" ? readCallLine(r.message.body) : null;
        if (call) {
          return (
            <div className={r.spacer ? "tl-spacer" : undefined} data-row-message={r.message.id}>
              <CallLine message={r.message as unknown as StoredMessage} call={call} ownUserId={me} />
            </div>
          );
        }
        return <MessageRow row={r} me={me} isGroup={isGroup} facts={facts} quoteOf={quoteOf} myUsername={myUsername} nameOf={nameOf}
          flash={flash === r.message.id} picking={!!selected?.size} selected={!!selected?.has(r.message.id)} saved={entry.kind === "saved"} actions={actions} />;
      }
    }
  };

  if (!timeline && !pendingShown.length) {
    return (
      <div className="tl-wrap">
        <div key="loading" className="msgs tl-loading" aria-busy="true" aria-label={t("chat.loadingHistory")}>
          {[62, 30, 52, 38, 24].map((w, i) => <div key={i} className={`tl-bar${i % 2 ? " own" : ""}`} style={{ width: `${w}%` }} />)}
        </div>
      </div>
    );
  }

  const items = virt.getVirtualItems();
  return (
    <div className="tl-wrap">
      <div key="list" ref={box} className="msgs" data-selectable="" onScroll={onScroll} onKeyDown={onKeyDown}
        onPointerDown={onPointerDown} onPointerMove={onPointerMove} onPointerUp={endDrag} onPointerCancel={endDrag} onClickCapture={onClickCapture}>
        {hasMoreBefore && older !== "idle" && (
          <div className="tl-edge">{older === "loading" ? t("chat.loadingOlder") : <>{t("chat.loadOlderFailed")} <button type="button" className="btn btn-sm btn-ghost" onClick={loadOlder}>{t("chat.retry")}</button></>}</div>
        )}
        <div className="tl-body" style={{ height: virt.getTotalSize(), position: "relative" }}>
          {items.map((v) => (
            <div key={v.key} data-index={v.index} ref={virt.measureElement} className="tl-row" style={{ transform: `translateY(${v.start}px)` }}>
              {renderRow(rows[v.index])}
            </div>
          ))}
        </div>
        {hasMoreAfter && (
          <div className="tl-edge">{newer === "failed" ? <>{t("chat.loadNewerFailed")} <button type="button" className="btn btn-sm btn-ghost" onClick={loadNewer}>{t("chat.retry")}</button></> : t("chat.loadingNewer")}</div>
        )}
        {!hasMoreAfter && typers.length > 0 && (
          <div className="tl-typing" role="status">{typers.length === 1 ? t("chat.typingOne", { name: nameOf(typers[0].user).split(" ")[0] }) : t("chat.typingMany", { names: typers.map((x) => nameOf(x.user).split(" ")[0]).join("، ") })}</div>
        )}
      </div>
      {reactTo && (
        <div className="tl-react-picker">
          <EmojiPicker onClose={() => setReactTo(null)} onPick={(e) => {
            const m = reactTo;
            setReactTo(null);
            const mine = m.reactions.some((r) => r.emoji === e && r.user_ids.includes(me));
            chatApi.react(m.id, e, !mine).catch(show_failure);
          }} />
        </div>
      )}
      {jumpShown && (
        <div className="tl-jumps">
          {mentionLeft.length > 0 && (
            <button type="button" className="tl-jump" aria-label={t("chat.jumpMention")} onClick={nextMention}><AtSign size={18} /><span className="badge">{mentionLeft.length}</span></button>
          )}
          <button type="button" className="tl-jump" aria-label={t("chat.jumpLatest")} onClick={toLatest}>
            <ArrowDown size={18} />{entry.unread_count > 0 && <span className="badge" aria-label={t("chat.unreadBelow", { n: entry.unread_count })}>{entry.unread_count}</span>}
          </button>
        </div>
      )}
    </div>
  );
}
