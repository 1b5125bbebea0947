// The scrolling messages of the open chat: a virtual list of rows with paging at both
// ends, sticking to the bottom, scroll memory per chat, jumps and read marking.
import "./chat.css";
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import type { ConversationSummary, PendingMessage } from "../../../ipc/types";
import { useLang, useTranslator } from "../../../i18n/i18n";
import { show_failure, type ConversationFacts, type Message } from "../../message";
import { composerState } from "../../composer";
import { ThreadBar, receiptsState, threadState } from "../../threads";
import { deleteMessagesState } from "../../membership";
import { safetyDialogsState } from "../../people";
import {
  DIVIDER_OFFSET, chatState, viewState, openPlan, mentionsReadTo, readUpTo, replyQuote, previewText, rowShape, scrollMemory, unreadMentions, unreadToFetch, whenOpened,
} from "../../chat";
import { chatApi } from "../../../ipc/api";
import { messageSelectionState } from "../store/message_selection";
import { useTimelineRows } from "./use_timeline_rows";
import { useLive, useScrollKeeper } from "./use_scroll_keeper";
import { useJumps } from "./use_jumps";
import { useDragSelect } from "./use_drag_select";
import { renderRow } from "./timeline_rows";
import { JumpButtons, NewerEdge, OlderEdge, ReactionPicker, TypingLine } from "./timeline_overlays";

const EMPTY: Message[] = [];
const NO_PENDING: PendingMessage[] = [];
// The list's box as the last timeline left it: the next chat's list is the same box, so
// its first drawing already holds the rows it shows instead of waiting for the box to be
// measured and drawing again.
let lastBox: { width: number; height: number } | undefined;
// The loading list is that same box: its size, reported after a layout the page does
// anyway, is the first drawing's box when no timeline has been drawn yet.
function noteLoadingBox(el: HTMLDivElement | null) {
  if (!el || lastBox || typeof ResizeObserver === "undefined") return;
  const ro = new ResizeObserver(() => {
    if (el.clientHeight > 0) lastBox ??= { width: el.clientWidth, height: el.clientHeight };
    ro.disconnect();
  });
  ro.observe(el);
}

// A row's size: from the resize observer once it reports, and on the row's first drawing
// read with its drawn neighbours in one pass, before the virtualiser moves the scroll
// for any of them: read one by one, each read after a move lays the page out anew.
const drawnHeights = new Map<Element, number>();
function measureRow(el: Element, entry: ResizeObserverEntry | undefined): number {
  const box = entry?.borderBoxSize?.[0];
  if (box) return Math.round(box.blockSize);
  if (!entry && el.parentElement) {
    if (drawnHeights.size === 0) {
      for (const row of el.parentElement.children) drawnHeights.set(row, (row as HTMLElement).offsetHeight);
      queueMicrotask(() => drawnHeights.clear());
    }
    const h = drawnHeights.get(el);
    if (h !== undefined) return h;
  }
  return (el as HTMLElement).offsetHeight;
}

// Arrow keys step between the focusable bubbles.
function stepFocus(e: KeyboardEvent, list: HTMLElement | null) {
  if ((e.key !== "ArrowUp" && e.key !== "ArrowDown") || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
  const cur = (e.target as Element).closest(".bubble");
  if (!cur) return;
  const all = [...(list?.querySelectorAll<HTMLElement>(".bubble[tabindex='0']") ?? [])];
  const i = all.indexOf(cur as HTMLElement);
  const next = all[i + (e.key === "ArrowDown" ? 1 : -1)];
  if (next) { e.preventDefault(); next.focus(); }
}

export function Timeline({ entry: frame, me, myUsername, nameOf, e2eRequired }: {
  entry: ConversationSummary; me: string; myUsername: string; nameOf(id: string): string; e2eRequired: boolean;
}) {
  const t = useTranslator();
  const lang = useLang();
  const c = frame.id;
  // The pane hands in the chat's frame, which a new message leaves as it is. Of what a
  // message changes, the timeline draws only the unread count and the unread mentions:
  // the read mark's echo of a message read here, the own read in the details among it,
  // draws nothing, and the read mark itself is read when one is sent.
  const unreadCount = chatState.use((s) => (s.conversations[c] ?? frame).unread_count);
  const timeline = chatState.use((s) => s.timelines[c]);
  const pendingAll = chatState.use((s) => s.pending[c] ?? NO_PENDING);
  const othersRead = chatState.use((s) => readUpTo(s.details[c], me));
  const receipts = chatState.use((s) => s.readReceipts);
  const typing = chatState.use((s) => s.typing[c]);
  const dividerAfter = chatState.use((s) => s.dividerAfter);
  const selected = messageSelectionState.use((s) => (s.conv === c ? s.ids : null));
  const messages = timeline?.messages ?? EMPTY;
  const hasMoreBefore = timeline?.hasMoreBefore ?? true;
  const hasMoreAfter = timeline?.hasMoreAfter ?? false;

  // the mentions of me held here: the read mark matters to the timeline only as it passes one
  const mentionSeqs = useMemo(() => unreadMentions(messages, 0, me).map((m) => m.seq), [messages, me]);
  const mentionFloor = chatState.use((s) => mentionsReadTo(mentionSeqs, (s.conversations[c] ?? frame).last_read_seq));

  const box = useRef<HTMLDivElement>(null);
  const [reactTo, setReactTo] = useState<Message | null>(null);
  const live = useLive(frame);
  const { pendingShown, rows, typers } = useTimelineRows({
    c, entry: frame, me, messages, pendingAll, hasMoreBefore, dividerAfter, receipts, othersRead, typing,
  });

  // A chat whose unread run begins below its first page is first drawn from one page around
  // the first unread message (fetched as a remembered place is), not from the newest page:
  // drawing that page would page up through every unread message to reach the divider.
  const [unreadAsk, setUnreadAsk] = useState<"undecided" | "asking" | "answered" | "none">("undecided");
  // decided in the drawing that first holds the timeline: that drawing must not draw the
  // page it will not show, as the virtualiser keeps the place it worked out for it
  const asked = unreadAsk === "undecided" && timeline ? (unreadToFetch(messages, dividerAfter, hasMoreBefore) === null ? "none" : "asking") : unreadAsk;
  if (asked !== unreadAsk) setUnreadAsk(asked);
  const askingUnread = asked === "asking" && unreadToFetch(messages, dividerAfter, hasMoreBefore) !== null;
  const askSeq = asked === "asking" && dividerAfter !== null ? dividerAfter + 1 : null;
  useEffect(() => {
    if (askSeq === null) return;
    const done = () => setUnreadAsk("answered");
    // asked once the open's own reload of the newest page is in, which would replace it
    whenOpened(c).then(() => chatApi.jumpTo(c, askSeq)).then(done, done);
  }, [askSeq, c]);
  const loaded = (!!timeline || pendingShown.length > 0) && !askingUnread;
  // one key function and one estimate per row list: a new one makes the virtualiser
  // work out every row's place again, on every drawing and scroll step
  // A row of a shape drawn before is guessed at that height: an arriving one-line message
  // is then drawn in its place at once, not drawn, measured and drawn again.
  const shapeHeights = useRef(new Map<string, number>());
  const rowsNow = useRef(rows);
  rowsNow.current = rows;
  const estimateSize = useCallback((i: number) => {
    const shape = rowShape(rows[i], me);
    const drawn = shape === null ? undefined : shapeHeights.current.get(shape);
    return drawn ?? (rows[i].kind === "day" || rows[i].kind === "divider" ? 36 : 64);
  }, [rows, me]);
  const measureElement = useCallback((el: Element, entry: ResizeObserverEntry | undefined) => {
    const h = measureRow(el, entry);
    const r = rowsNow.current[Number((el as HTMLElement).dataset.index)];
    const shape = r ? rowShape(r, me) : null;
    if (shape !== null && h > 0) shapeHeights.current.set(shape, h);
    return h;
  }, [me]);
  const getItemKey = useCallback((i: number) => rows[i].key, [rows]);
  const getScrollElement = useCallback(() => box.current, []);
  const hasDivider = dividerAfter !== null && rows.some((r) => r.kind === "divider");
  // a chat that opens at its newest messages or at its unread divider draws those rows in
  // its first drawing, not its oldest ones, which the first layout would then scroll away
  // from and draw again
  const opensAt = useRef<"bottom" | number>(0);
  const plan = openPlan(hasDivider, scrollMemory.get(c), messages, hasMoreBefore).kind;
  opensAt.current = plan === "bottom" ? "bottom" : plan === "divider" ? rows.findIndex((r) => r.kind === "divider") : 0;
  const virt = useVirtualizer({
    count: rows.length,
    getScrollElement,
    estimateSize,
    getItemKey,
    overscan: 8,
    useFlushSync: false,
    measureElement,
    // until the rows are there, no place is taken: the first one is taken with them
    enabled: loaded,
    initialRect: lastBox,
    initialOffset: (v) => {
      const at = opensAt.current;
      if (at === "bottom") return Math.max(0, v.getTotalSize() - (v.scrollRect?.height ?? 0));
      let start = 0;
      for (let i = 0; i < at; i++) start += estimateSize(i);
      return Math.max(0, start - DIVIDER_OFFSET);
    },
  });
  useEffect(() => () => { if (virt.scrollRect?.height) lastBox = { ...virt.scrollRect }; }, [virt]);

  const byId = useMemo(() => new Map(messages.map((m) => [m.id, m])), [messages]);
  const jumps = useJumps({ c, box, live, virt, rows, messages, hasMoreAfter, lastReadSeq: mentionFloor, me, t });
  // the rows' actions stay one object while the timeline changes; a jump reads the latest rows
  const jumpNow = useRef(jumps.jumpTo);
  jumpNow.current = jumps.jumpTo;
  const jumpTo = useCallback((seq: number) => jumpNow.current(seq), []);
  const keeper = useScrollKeeper({
    c, me, frame, box, live, virt, rows, messages, loaded, hasMoreBefore, hasMoreAfter,
    hasDivider, indexOfSeq: jumps.indexOfSeq,
  });
  const dragging = useDragSelect({ c, box, rows, selected });

  // from the frame: the rows' facts stay one object while messages arrive, so the rows hold
  const facts = useMemo(() => ({ kind: frame.kind, encrypted: frame.encrypted, moderation: frame.moderation, request: frame.request }) as unknown as ConversationFacts,
    [frame.kind, frame.encrypted, frame.moderation, frame.request]);
  const isGroup = frame.kind === "group" || frame.kind === "channel" || frame.kind === "other";
  const actions = useMemo(() => ({
    reply: (m: Message, q: string | null) => composerState.now().reply(m, q),
    edit: (m: Message) => composerState.now().edit(m),
    forward: (m: Message) => viewState.now().forwardThese([m]),
    toggleSelect: (m: Message) => messageSelectionState.now().toggle(c, m.id),
    focusComposer: () => composerState.now().focus(),
    emojiPicker: (m: Message) => setReactTo(m),
    jumpTo: (seq: number) => jumpTo(seq),
    openThread: (root: string, around: number | null) => { threadState.now().openThread(c, root, around).catch(show_failure); },
    threadBar: (m: Message) => <ThreadBar chatId={c} message={m} />,
    remove: (m: Message) => deleteMessagesState.now().open(c, [m]),
    readers: (m: Message) => receiptsState.now().show(c, m),
    report: (m: Message) => safetyDialogsState.now().askReport({
      conversationId: c, messageId: m.id, userId: m.sender_id, name: nameOf(m.sender_id), encrypted: !!frame.encrypted,
    }),
  }), [c, jumpTo, nameOf, frame.encrypted]);
  const words = useMemo(() => ({ deleted: t("chat.deletedReply"), unavailable: t("chat.originalUnavailable"), voice: t("chat.voicePreview"), file: t("chat.filePreview") }), [t]);
  const quoteOf = useCallback((m: Message) => replyQuote(m, (id) => byId.get(id), nameOf, words, (x) => previewText(x, t)), [byId, nameOf, words, t]);

  if (!loaded) {
    return (
      <div className="tl-wrap">
        <div key="loading" ref={noteLoadingBox} className="msgs tl-loading" aria-busy="true" aria-label={t("chat.loadingHistory")}>
          {[62, 30, 52, 38, 24].map((w, i) => <div key={i} className={`tl-bar${i % 2 ? " own" : ""}`} style={{ width: `${w}%` }} />)}
        </div>
      </div>
    );
  }

  const context = { entry: frame, me, myUsername, e2eRequired, isGroup, facts, quoteOf, nameOf, flash: jumps.flash, selected, actions, t, lang };
  const items = virt.getVirtualItems();
  return (
    <div className="tl-wrap">
      <div key="list" ref={box} className="msgs" data-selectable="" onScroll={keeper.onScroll} onKeyDown={(e) => stepFocus(e, box.current)}
        {...dragging}>
        {hasMoreBefore && keeper.older !== "idle" && <OlderEdge older={keeper.older} retry={keeper.loadOlder} t={t} />}
        <div className="tl-body" style={{ height: virt.getTotalSize(), position: "relative" }}>
          {items.map((v) => (
            <div key={v.key} data-index={v.index} ref={virt.measureElement} className="tl-row" style={{ transform: `translateY(${v.start}px)` }}>
              {renderRow(rows[v.index], context)}
            </div>
          ))}
        </div>
        {hasMoreAfter && <NewerEdge newer={keeper.newer} retry={keeper.loadNewer} t={t} />}
        {!hasMoreAfter && typers.length > 0 && <TypingLine typers={typers} nameOf={nameOf} t={t} />}
      </div>
      {reactTo && <ReactionPicker message={reactTo} me={me} close={() => setReactTo(null)} />}
      {keeper.jumpShown && (
        <JumpButtons mentions={jumps.mentionLeft.length} unread={unreadCount} nextMention={jumps.nextMention} toLatest={keeper.toLatest} t={t} />
      )}
    </div>
  );
}
