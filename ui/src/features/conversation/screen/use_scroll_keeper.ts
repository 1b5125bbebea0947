// Where the timeline stands: its first layout (the unread divider, a remembered place or
// the bottom), sticking to the bottom as messages arrive, keeping the visible message in
// place as older ones load above, paging at both ends, and read marking.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import type { Virtualizer } from "@tanstack/react-virtual";
import type { ConversationSummary } from "../../../ipc/types";
import { chatApi } from "../../../ipc/api";
import { prefersReducedMotion } from "../../../ui/motion";
import type { Message } from "../../message";
import { encryptionState, waitsOnNewCode } from "../../encryption";
import {
  DIVIDER_OFFSET, JUMP_PAUSE_MS, anchorOf, chatState, isAtBottom, openPlan, readTarget, scrollMemory, scrolledToBottom, showJump, wantsNewer, wantsOlder,
  type Row,
} from "../../chat";

type Load = "idle" | "loading" | "failed";

/** What the timeline keeps between renders about its scrolling; none of it is drawn. */
export interface Live {
  atBottom: boolean; stickPausedUntil: number; marked: number; markedUnreadOnce: boolean;
  pendingTarget: number | null; restore: { seq: number; offset: number } | null; opened: boolean;
  arrivedAway: boolean; lastTopSeq: number; newerTriedAt: number; mentionAt: number; anchor: { key: string; offset: number } | null;
  leftAt: { seq: number; offset: number } | null;
  /** The divider is being placed while its rows are measured: no paging, no read marks, no sticking. */
  placing: boolean;
  /** A remembered place is being put back: the places its scrolls pass are not where the chat was left. */
  holding: boolean;
  /** The oldest seq in view the core was last told (null: at the newest), undefined before the first. */
  viewSent?: number | null;
  /** The list's scrollTop as the last scroll it took in left it, undefined before the first. */
  seenTop?: number;
}

export function useLive(entry: ConversationSummary) {
  return useRef<Live>({ atBottom: true, stickPausedUntil: 0, marked: 0, markedUnreadOnce: !!entry.settings?.marked_unread,
    pendingTarget: null, restore: null, opened: false,
    arrivedAway: false, lastTopSeq: 0, newerTriedAt: -1, mentionAt: 0, anchor: null, leftAt: null, placing: false, holding: false });
}

/** How many rows each list is holding in place; the list is busy while there are any. */
const holds = new WeakMap<HTMLElement, number>();

/**
 * Scrolls the list so that row i stands where `scrollTopFor(its start)` puts it, and keeps it
 * there while the rows in view are drawn and measured, which moves it: done once every
 * row of the view down to it has its drawn height and the list stands at its place.
 * Scrolls go through the virtualiser, so that it never puts back a place of its own.
 * Meanwhile the list is marked busy for assistive technology.
 */
export function holdRow(virt: Virtualizer<HTMLDivElement, Element>, el: HTMLElement, i: number,
  scrollTopFor: (start: number) => number, whenHeld: () => void) {
  holds.set(el, (holds.get(el) ?? 0) + 1);
  el.setAttribute("aria-busy", "true");
  const done = () => {
    const left = (holds.get(el) ?? 1) - 1;
    holds.set(el, left);
    if (left === 0) el.removeAttribute("aria-busy");
    whenHeld();
  };
  // a bound for a list that never settles (rows that keep changing height), not a pace
  let frames = 0;
  const step = () => {
    const it = virt.measurementsCache[i];
    // a place past either end of the list is its end
    const want = it ? Math.max(0, Math.min(Math.round(scrollTopFor(it.start)), el.scrollHeight - el.clientHeight)) : el.scrollTop;
    const moved = Math.abs(el.scrollTop - want) > 1;
    if (moved) virt.scrollToOffset(want);
    // the virtualiser's view follows the list's scroll event; its rows down to row i drawn and measured
    const seen = virt.scrollOffset !== null && Math.abs(virt.scrollOffset - el.scrollTop) <= 1;
    const measured = seen && virt.getVirtualItems().every((v) => v.index > i || (virt.itemSizeCache.has(v.key) && virt.elementsCache.has(v.key)));
    if ((moved || !measured) && ++frames < 600) { requestAnimationFrame(step); return; }
    done();
  };
  if (i < 0) { done(); return; }
  requestAnimationFrame(step);
}

/** The seq of the first message row in view, or null when none is. */
function oldestShownSeq(shown: { index: number; end: number }[], rows: Row[], scrollTop: number): number | null {
  for (const v of shown) {
    const r = rows[v.index];
    if (v.end - scrollTop > 1 && r && r.kind === "message") return r.message.seq;
  }
  return null;
}

/**
 * The core trims a long window from its oldest end, but never what the list shows: it is
 * told where the list stands whenever the view goes older than it was told, back to the
 * newest, or well newer (so that it may trim again).
 */
function tellView(c: string, l: Live, oldest: number | null) {
  const sent = l.viewSent;
  const due = sent === undefined || (oldest === null) !== (sent === null)
    || (oldest !== null && sent !== null && (oldest < sent || oldest > sent + 50));
  if (!due) return;
  l.viewSent = oldest;
  chatApi.viewMoved(c, oldest).catch(() => { l.viewSent = undefined; });
}

export function useScrollKeeper({ c, me, frame, box, live, virt, rows, messages, loaded, hasMoreBefore, hasMoreAfter, hasDivider, indexOfSeq }: {
  c: string; me: string; frame: ConversationSummary; box: RefObject<HTMLDivElement | null>; live: RefObject<Live>;
  virt: Virtualizer<HTMLDivElement, Element>; rows: Row[]; messages: Message[]; loaded: boolean;
  hasMoreBefore: boolean; hasMoreAfter: boolean; hasDivider: boolean; indexOfSeq(seq: number): number;
}) {
  const [older, setOlder] = useState<Load>("idle");
  const [newer, setNewer] = useState<Load>("idle");
  const [jumpShown, setJumpShownState] = useState(false);
  // set only when it changes: a scroll event's same answer would still cost a drawing pass
  const jumpShownNow = useRef(false);
  const setJumpShown = useCallback((shown: boolean) => {
    if (jumpShownNow.current === shown) return;
    jumpShownNow.current = shown;
    setJumpShownState(shown);
  }, []);

  // Stuck to the bottom, the rows a drawing holds are those the scroll to the bottom after
  // it shows: the virtualiser takes the place the list is about to stand at, rather than
  // drawing again when the scroll's event tells it the rows in view have moved.
  const lastTotal = useRef<number | null>(null);
  const total = virt.getTotalSize();
  const l0 = live.current;
  const grewBy = lastTotal.current === null ? 0 : total - lastTotal.current;
  const el0 = box.current;
  if (grewBy > 0 && el0 && loaded && l0.opened && l0.atBottom && !l0.placing && !l0.holding && virt.scrollOffset !== null
    && Date.now() >= l0.stickPausedUntil) {
    // never past the list's end once the rows have grown (read before this drawing changes
    // anything): a list too short to scroll gets no scroll event to put it right
    const room = Math.max(0, el0.scrollHeight + grewBy - el0.clientHeight);
    virt.scrollOffset = Math.max(virt.scrollOffset, Math.min(virt.scrollOffset + grewBy, room));
  }
  lastTotal.current = total;

  const scrollToBottom = useCallback((smooth = false) => {
    const el = box.current;
    if (!el) return;
    if (rows.length) virt.scrollToIndex(rows.length - 1, { align: "end", behavior: smooth && !prefersReducedMotion() ? "smooth" : "auto" });
    el.scrollTop = el.scrollHeight;
  }, [rows.length, virt, box]);

  const markRead = useCallback(() => {
    const el = box.current;
    // read here as they arrive: the list shows the chat read meanwhile
    const here = !!el && document.visibilityState === "visible" && document.hasFocus() && isAtBottom(el, hasMoreAfter);
    chatState.now().readLive(c, here);
    if (!here) return;
    const l = live.current;
    // the read mark as it stands now: the frame keeps the one the chat opened with
    const lastRead = (chatState.now().conversations[c] ?? frame).last_read_seq;
    const waiting = waitsOnNewCode(encryptionState.now(), c);
    const target = readTarget(messages, lastRead, l.marked, l.markedUnreadOnce, me, frame.encrypted ? { waiting } : undefined);
    if (target === null) return;
    const wasMarked = l.markedUnreadOnce;
    l.markedUnreadOnce = false;
    l.marked = target;
    // A failed mark leaves the chat unread, as the core and the service still count it,
    // and the next chance tries again (the marked-unread flag too).
    chatApi.markRead(c, target).catch(() => {
      l.marked = 0;
      l.markedUnreadOnce = l.markedUnreadOnce || wasMarked;
      chatState.now().readFailed(c);
    });
  }, [messages, frame, hasMoreAfter, c, me, box, live]);
  const markReadNow = useRef(markRead);
  markReadNow.current = markRead;

  // the first layout of the chat
  useLayoutEffect(() => {
    const l = live.current;
    if (l.opened || !loaded) return;
    l.opened = true;
    const plan = openPlan(hasDivider, scrollMemory.get(c), messages, hasMoreBefore);
    const el = box.current;
    if (!el) return;
    if (plan.kind === "divider") {
      placeAt(rows.findIndex((r) => r.kind === "divider"));
    } else if (plan.kind === "restore") {
      l.atBottom = false;
      l.holding = true;
      const { offset } = plan.pos;
      holdRow(virt, el, indexOfSeq(plan.pos.seq), (start) => start - offset, () => { l.holding = false; });
    } else if (plan.kind === "fetch") {
      scrollToBottom();
      l.restore = plan.pos;
      chatApi.jumpTo(c, plan.pos.seq).catch(() => { l.restore = null; });
    } else {
      scrollToBottom();
    }
  });

  const afterPlace = useRef(() => {});
  // puts row i (the divider) the divider offset below the top
  const placeAt = useCallback((i: number) => {
    const el = box.current;
    const l = live.current;
    if (!el || i < 0) return;
    l.atBottom = false;
    l.placing = true;
    // rows stand in the body, below the list's padding and its loading line
    holdRow(virt, el, i, (start) => (el.querySelector<HTMLElement>(".tl-body")?.offsetTop ?? 0) + start - DIVIDER_OFFSET, () => {
      l.atBottom = isAtBottom(el, hasMoreAfter);
      l.placing = false;
      // what the scrolls while placing did not do: paging, read marks, the jump button
      afterPlace.current();
    });
  }, [virt, box, live, hasMoreAfter]);

  // remember where the chat was left: the place each scroll noted, as the list and its
  // rows are gone by the time the chat closes
  useEffect(() => () => {
    const l = live.current;
    if (l.restore || l.holding) return;
    if (l.atBottom || !l.leftAt) scrollMemory.delete(c); else scrollMemory.set(c, l.leftAt);
  }, [c, live]);

  // A scroll's event comes with the next frame. What changes the list meanwhile (a bar
  // opening below, rows that grow or arrive) is judged where the list stands once it has
  // moved up: from where the last event left it, a list just scrolled up would still
  // stick to the bottom. A move down is the list's own scroll to the bottom, or one to
  // it, whose event is judged against the box's height before (see below).
  const onScrollNow = useRef<() => void>(() => {});
  const takeUnreported = useCallback(() => {
    const el = box.current;
    const was = live.current.seenTop;
    if (el && was !== undefined && el.scrollTop < was - 1) onScrollNow.current();
  }, [box, live]);

  // The list's box grows smaller when a bar opens below it (a held note, say), and its
  // rows can grow (the note's reason added to the newest): at the bottom, the newest
  // message stays in view above the bar instead of going under. The box's height is kept
  // as its last layout reported it, for a scroll whose event comes after the bar.
  const seen = useRef<{ clientHeight: number; bodyHeight: number } | null>(null);
  const toBottomNow = useRef(scrollToBottom);
  toBottomNow.current = scrollToBottom;
  useEffect(() => {
    const el = box.current;
    const body = el?.querySelector<HTMLElement>(".tl-body");
    if (!el || !body || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => {
      const was = seen.current;
      // judged against the box's height before this change
      takeUnreported();
      const now = { clientHeight: el.clientHeight, bodyHeight: body.offsetHeight };
      seen.current = now;
      const l = live.current;
      if (!was || !l.atBottom || l.placing || l.holding) return;
      const shrank = now.clientHeight < was.clientHeight;
      // a jump's smooth scroll to the newest runs on meanwhile, as rows are measured on its way
      const grew = now.bodyHeight > was.bodyHeight && Date.now() >= l.stickPausedUntil;
      if (shrank || grew) toBottomNow.current();
    });
    ro.observe(el);
    ro.observe(body);
    return () => { ro.disconnect(); seen.current = null; };
  }, [box, live, loaded, takeUnreported]);

  // added rows: keep the visible message in place when older ones arrive above; stick to the bottom
  const firstKey = rows.find((r) => r.kind === "message")?.key;
  const prevFirst = useRef<string | undefined>(firstKey);
  useLayoutEffect(() => {
    const el = box.current;
    const l = live.current;
    if (!el) return;
    if (l.placing) { prevFirst.current = firstKey; return; }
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
    takeUnreported();
    if (l.atBottom && Date.now() >= l.stickPausedUntil) scrollToBottom();
    else if (topSeq > l.lastTopSeq && l.lastTopSeq > 0 && l.opened) { l.arrivedAway = true; setJumpShown(true); }
    l.lastTopSeq = topSeq;
    markReadNow.current();
  }, [rows, firstKey, messages, virt, scrollToBottom, box, live, takeUnreported]);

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
    l.seenTop = el.scrollTop;
    if (l.placing) return;
    l.atBottom = scrolledToBottom(el, seen.current?.clientHeight ?? null, hasMoreAfter);
    if (l.atBottom) l.arrivedAway = false;
    const shown = virt.getVirtualItems();
    const first = shown.find((v) => v.end - el.scrollTop > 1);
    l.anchor = first ? { key: String(rows[first.index]?.key), offset: first.start - el.scrollTop } : null;
    l.leftAt = anchorOf(shown.flatMap((v) => {
      const r = rows[v.index];
      return r && r.kind === "message" ? [{ seq: r.message.seq, top: v.start, bottom: v.end }] : [];
    }), el.scrollTop);
    tellView(c, l, l.atBottom ? null : oldestShownSeq(shown, rows, el.scrollTop));
    if (Date.now() >= l.stickPausedUntil) setJumpShown(showJump(el, hasMoreAfter, l.arrivedAway));
    if (wantsOlder(el, hasMoreBefore, older === "loading", older === "failed")) loadOlder();
    const topSeq = messages.length ? messages[messages.length - 1].seq : 0;
    if (wantsNewer(el, hasMoreAfter, newer === "loading", newer === "failed")
      && (el.scrollHeight > el.clientHeight || l.newerTriedAt !== topSeq)) {
      l.newerTriedAt = topSeq;
      loadNewer();
    }
    markReadNow.current();
  }, [hasMoreAfter, hasMoreBefore, older, newer, loadOlder, loadNewer, virt, rows, messages, box, live]);

  afterPlace.current = onScroll;
  onScrollNow.current = onScroll;

  // a short history pages until it fills the list
  useEffect(() => { if (live.current.opened) onScroll(); }, [rows.length, onScroll, live]);

  useEffect(() => {
    const on = () => markReadNow.current();
    window.addEventListener("focus", on);
    window.addEventListener("blur", on);
    document.addEventListener("visibilitychange", on);
    return () => {
      window.removeEventListener("focus", on);
      window.removeEventListener("blur", on);
      document.removeEventListener("visibilitychange", on);
    };
  }, []);
  useEffect(() => () => chatState.now().readLive(c, false), [c]);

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

  return { older, newer, jumpShown, loadOlder, loadNewer, onScroll, toLatest };
}
