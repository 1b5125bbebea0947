// Jumps to one message of the timeline: from the search panel, the pinned bar, the find
// bar, a quote or the unread mentions; a message not loaded yet is fetched first.
import { useCallback, useEffect, useMemo, useState, type RefObject } from "react";
import type { Virtualizer } from "@tanstack/react-virtual";
import { chatApi } from "../../../ipc/api";
import { prefersReducedMotion } from "../../../ui/motion";
import type { Translator } from "../../../i18n/i18n";
import type { Message } from "../../message";
import { toastState } from "../../toast";
import { viewState, FLASH_MS, JUMP_PAUSE_MS, isAtBottom, unreadMentions, type Row } from "../../chat";
import { holdRow, type Live } from "./use_scroll_keeper";

export function useJumps({ c, box, live, virt, rows, messages, hasMoreAfter, lastReadSeq, me, t }: {
  c: string; box: RefObject<HTMLDivElement | null>; live: RefObject<Live>; virt: Virtualizer<HTMLDivElement, Element>;
  rows: Row[]; messages: Message[]; hasMoreAfter: boolean; lastReadSeq: number; me: string; t: Translator;
}) {
  const [flash, setFlash] = useState<string | null>(null);
  const jump = viewState.use((s) => s.jump);
  const indexOfSeq = useCallback((seq: number) => rows.findIndex((r) => r.kind === "message" && r.message.seq === seq), [rows]);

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
      if (found !== true) { l.pendingTarget = null; toastState.now().show("error", t("chat.notFoundOld")); }
    }).catch(() => { l.pendingTarget = null; toastState.now().show("error", t("chat.notFoundOld")); });
  }, [indexOfSeq, rows, virt, hasMoreAfter, c, t, box, live]);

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
      if (box.current) {
        l.holding = true;
        holdRow(virt, box.current, indexOfSeq(r.seq), (start) => start - r.offset, () => { l.holding = false; });
      }
    }
  }, [rows, indexOfSeq, jumpTo, virt, box, live]);

  // jump requests of the search panel, the pinned bar and the find bar
  useEffect(() => {
    if (!jump || jump.conversationId !== c) return;
    viewState.now().takeJump(jump.n);
    jumpTo(jump.seq);
  }, [jump, c, jumpTo]);

  const mentions = useMemo(() => unreadMentions(messages, lastReadSeq, me), [messages, lastReadSeq, me]);
  const mentionLeft = mentions.filter((m) => m.seq > live.current.mentionAt);
  const nextMention = () => {
    const m = mentionLeft[0];
    if (!m) return;
    live.current.mentionAt = m.seq;
    jumpTo(m.seq);
  };

  return { flash, indexOfSeq, jumpTo, mentionLeft, nextMention };
}
