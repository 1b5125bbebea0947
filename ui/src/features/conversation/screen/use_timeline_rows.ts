// The rows a timeline shows: its messages, the sends still on their way, the day and
// unread dividers, and who is typing.
import { useEffect, useMemo, useRef, useState } from "react";
import type { ConversationSummary, PendingMessage } from "../../../ipc/types";
import { prefersReducedMotion } from "../../../ui/motion";
import type { Message } from "../../message";
import {
  typingIn, carryPending, shownPending, timelineRows, LEAVE_MS, SENDING_CARRY_MS, TYPING_REFRESH_MS, type ChatStore,
} from "../../chat";
import { encryptionState, missedIn, waitsOnNewCode } from "../../encryption";

type ChatState = ChatStore;

export function useTimelineRows({ c, entry, me, messages, pendingAll, hasMoreBefore, dividerAfter, receipts, othersRead, typing }: {
  c: string; entry: Pick<ConversationSummary, "kind" | "encrypted">; me: string; messages: Message[]; pendingAll: PendingMessage[]; hasMoreBefore: boolean;
  dividerAfter: ChatState["dividerAfter"]; receipts: ChatState["readReceipts"]; othersRead: number;
  typing: ChatState["typing"][string] | undefined;
}) {
  const [now, setNow] = useState(() => Date.now());
  const [leaving, setLeaving] = useState<ReadonlySet<string>>(() => new Set());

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
  // `now` moves when a carried send's time is up, so that it goes
  }, [pendingAll, messages, now]);
  useEffect(() => {
    if (!carried.current.size) return;
    const id = setTimeout(() => setNow(Date.now()), SENDING_CARRY_MS + 10);
    return () => clearTimeout(id);
  }, [pendingShown]);

  // the rows show only how far the others have read (readUpTo): the own read mark, which
  // moves with every message read here, leaves them as they are
  // a chat held by a changed code shows what waits on it, to read after the accept
  const waiting = encryptionState.use((s) => waitsOnNewCode(s, c));
  const missed = encryptionState.use((s) => missedIn(s, c));
  const rows = useMemo(() => timelineRows(messages, pendingShown, {
    me, kind: entry.kind, hasMoreBefore, dividerAfter, receipts, othersRead, leaving, now, encrypted: !!entry.encrypted, waiting, missed,
  }), [messages, pendingShown, me, entry.kind, hasMoreBefore, dividerAfter, receipts, othersRead, leaving, now, entry.encrypted, waiting, missed]);

  const typers = useMemo(() => typingIn({ typing: typing ? { [c]: typing } : {} } as never, c, me, now), [typing, c, me, now]);
  useEffect(() => {
    if (!typers.length) return;
    const id = setInterval(() => setNow(Date.now()), TYPING_REFRESH_MS);
    return () => clearInterval(id);
  }, [typers.length]);

  return { pendingShown, rows, typers };
}
