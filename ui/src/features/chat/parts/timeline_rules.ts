// What the timeline of the open chat shows, as plain rows a virtual list can measure,
// and the scroll rules it follows. Nothing here touches the page.
import type { Conversation, PendingMessage } from "../../../ipc/types";
import { system_event, type Message } from "../../message";
import { dayKey } from "../../../ui/format";

export const GROUP_WINDOW_MS = 300_000;
export const LEAVE_MS = 260;
export const BOTTOM_SLACK = 48;
export const EDGE_DISTANCE = 400;
export const DIVIDER_OFFSET = 72;
export const JUMP_PAUSE_MS = 700;
export const FLASH_MS = 1200;
export const SENDING_CARRY_MS = 1500;
export const TYPING_REFRESH_MS = 1000;

export type Row =
  | { kind: "start"; key: string }
  | { kind: "day"; key: string; at: string }
  | { kind: "divider"; key: string }
  | { kind: "before_join"; key: string; missed: boolean; out: boolean }
  | { kind: "message"; key: string; message: Message; first: boolean; last: boolean; spacer: boolean; showName: boolean; read: boolean; leaving: boolean }
  | { kind: "pending"; key: string; pending: PendingMessage; spacer: boolean };

export interface RowFacts {
  me: string;
  kind: string;
  hasMoreBefore: boolean;
  dividerAfter: number | null;
  receipts: boolean;
  /** how far every other member has read (`readUpTo`), -1 when unknown */
  othersRead: number;
  /** ids of messages that became deleted while shown, still fading out */
  leaving: ReadonlySet<string>;
  now: number;
  /** an end-to-end encrypted chat: rows this computer could never read are left out */
  encrypted?: boolean;
  /** the chat's encrypted messages wait (a changed code to accept): none is left out */
  waiting?: boolean;
  /** runs of message seqs this computer gave up when it joined the chat's group again */
  missed?: readonly MissedRun[];
}

/** Whether a system message adds `me` to the chat (a first add, or back after a removal). */
function addsMe(m: Message, me: string): boolean {
  if (m.kind !== "system" || !me) return false;
  const e = system_event(m.body ?? null);
  return e?.event === "members_added" && Array.isArray(e.user_ids) && e.user_ids.includes(me);
}

/** Whether a system message takes `me` out of the chat. */
function takesMeOut(m: Message, me: string): boolean {
  if (m.kind !== "system" || !me) return false;
  const e = system_event(m.body ?? null);
  return (e?.event === "member_removed" || e?.event === "member_left") && e.user_id === me;
}

/**
 * An encrypted chat's messages without the unreadable ones older than the first this
 * computer reads after them: they were sent before it joined the chat (or before it
 * was set up afresh or recovered), so it will never read them. What it read before them
 * (a direct chat's messages from before its encryption) stays, and unreadable messages
 * after that first one stay: they can still become readable. In a chat whose messages
 * wait for a new code to be accepted, an unreadable run that nothing read follows is
 * what waits: it stays, to read after the accept. Unreadable messages written while
 * `me` was out of the chat (before the line that adds her back, after her removal or
 * the last one she read) never read either, wherever they stand, whatever follows; nor
 * do those of the runs this computer gave up when it joined the chat's group again.
 * `at` is where the first message left out stood.
 */
export function readableSpan(messages: Message[], waiting = false, me = "", missed: readonly MissedRun[] = []): { messages: Message[]; hidden: boolean; at: number; away: ReadonlySet<number> } {
  const readable = (m: Message) => m.kind !== "encrypted" && m.kind !== "system";
  const away = new Set<number>();
  const unreadable = messages.findIndex((m) => m.kind === "encrypted");
  if (unreadable < 0) return { messages, hidden: false, at: Infinity, away };
  const out = new Set<Message>();
  for (let i = 0; i < messages.length; i++) {
    if (!addsMe(messages[i], me)) continue;
    const run: Message[] = [];
    let j = i - 1;
    for (; j >= 0 && !readable(messages[j]) && !takesMeOut(messages[j], me); j--)
      if (messages[j].kind === "encrypted") run.push(messages[j]);
    for (const m of run) out.add(m);
    // a run that the line of my removal opens was said while I was out
    if (j >= 0 && takesMeOut(messages[j], me)) for (const m of run) away.add(m.seq);
  }
  const first = messages.slice(unreadable).find(readable);
  let from = first ? first.seq : Infinity;
  if (waiting && !first) from = [...messages.slice(0, unreadable)].reverse().find(readable)?.seq ?? -Infinity;
  for (const m of messages) if (m.kind === "encrypted" && (m.seq <= from || inMissed(m.seq, missed))) out.add(m);
  if (out.size === 0) return { messages, hidden: false, at: Infinity, away };
  // where the first message left out stood
  const at = messages.find((m) => out.has(m))?.seq ?? Infinity;
  return { messages: messages.filter((m) => !out.has(m)), hidden: true, at, away };
}

/** A run of message seqs this computer gave up by joining the chat's group again. */
export interface MissedRun { from_seq: number; to_seq: number }
const inMissed = (seq: number, missed: readonly MissedRun[]) => missed.some((r) => r.from_seq <= seq && seq <= r.to_seq);

const time = (iso: string | null | undefined) => (iso ? Date.parse(iso) : NaN);

/** Whether b continues the group of a. */
export function continuesGroup(a: Message, b: Message): boolean {
  if (a.sender_id !== b.sender_id || a.kind === "system") return false;
  if (dayKey(a.created_at) !== dayKey(b.created_at)) return false;
  const d = time(b.created_at) - time(a.created_at);
  return Number.isFinite(d) && Math.abs(d) < GROUP_WINDOW_MS;
}

/** The lowest read position among the other members; every own message at or below it is read. */
export function readUpTo(details: Conversation | undefined, me: string): number {
  if (!details) return -1;
  const others = details.members.filter((m) => m.user.id !== me);
  if (others.length === 0) return -1;
  return Math.min(...others.map((m) => m.last_read_seq));
}

export function shownMessages(messages: Message[], leaving: ReadonlySet<string>): Message[] {
  return messages.filter((m) => !m.deleted_at || leaving.has(m.id));
}

/**
 * Whether the window reaches down to the first unread message, so the divider's place is
 * known. When older unread messages are still to load, the divider would stand at the top
 * of the window and move up with every older page.
 */
/**
 * The first unread message to fetch a page around before the chat is first drawn, when the
 * unread run begins below the window; null when the divider can be placed, or there is none.
 */
export function unreadToFetch(messages: Message[], dividerAfter: number | null, hasMoreBefore: boolean): number | null {
  return dividerAfter !== null && !dividerPlaceable(messages, dividerAfter, hasMoreBefore) ? dividerAfter + 1 : null;
}

export function dividerPlaceable(messages: Message[], dividerAfter: number | null, hasMoreBefore: boolean): boolean {
  if (dividerAfter === null) return false;
  if (!hasMoreBefore) return true;
  return messages.length > 0 && messages[0].seq <= dividerAfter + 1;
}

export function timelineRows(messages: Message[], pending: PendingMessage[], f: RowFacts): Row[] {
  const rows: Row[] = [];
  if (!f.hasMoreBefore) rows.push({ kind: "start", key: "start" });
  let shown = shownMessages(messages, f.leaving);
  // The line for what this computer never reads stands wherever such messages were left
  // out: a run broken by a row that stays (the line that one was added back) gets it on
  // both sides, so nothing after that row goes silently.
  let hidden: number[] = [];
  let away: ReadonlySet<number> = new Set();
  let lines = 0;
  // A line over messages a join gave up says they were missed, and one over messages said
  // while I was out of the chat says so, not that they came before this computer was in it.
  const line = (seqs: number[]) => {
    const missed = seqs.some((q) => inMissed(q, f.missed ?? []));
    rows.push({
      kind: "before_join", key: lines++ ? `before-join-${lines}` : "before-join",
      missed, out: !missed && seqs.length > 0 && seqs.every((q) => away.has(q)),
    });
  };
  // the messages left out that stood before `seq`, taken
  const leftOutBefore = (seq: number) => {
    const taken = hidden.filter((s) => s < seq);
    hidden = hidden.filter((s) => s >= seq);
    return taken;
  };
  if (f.encrypted) {
    const span = readableSpan(shown, f.waiting, f.me, f.missed);
    away = span.away;
    if (span.hidden) {
      const kept = new Set(span.messages);
      hidden = shown.filter((m) => !kept.has(m)).map((m) => m.seq).sort((a, b) => a - b);
    }
    shown = span.messages;
    const first = leftOutBefore(shown[0]?.seq ?? Infinity);
    if (first.length) line(first);
  }
  const groupChat = f.kind === "group" || f.kind === "channel" || f.kind === "other";
  const readSeq = f.receipts && f.kind !== "saved" ? f.othersRead : -1;
  let dividerDone = !dividerPlaceable(messages, f.dividerAfter, f.hasMoreBefore);
  let prev: Message | null = null;
  let lastDay = "";
  for (let i = 0; i < shown.length; i++) {
    const m = shown[i];
    const day = dayKey(m.created_at);
    let breakGroup = false;
    if (day !== lastDay) {
      rows.push({ kind: "day", key: `day:${day}`, at: m.created_at });
      lastDay = day;
    }
    const before = leftOutBefore(m.seq);
    if (before.length) {
      line(before);
      breakGroup = true;
    }
    if (!dividerDone && m.seq > (f.dividerAfter as number) && m.sender_id !== f.me) {
      rows.push({ kind: "divider", key: "divider" });
      dividerDone = true;
      breakGroup = true;
    }
    const first = breakGroup || !prev || !continuesGroup(prev, m);
    const own = m.sender_id === f.me;
    rows.push({
      kind: "message", key: m.id, message: m, first, last: true, spacer: first && prev !== null,
      showName: first && groupChat && !own && m.kind !== "system",
      read: own && readSeq >= m.seq, leaving: f.leaving.has(m.id),
    });
    if (!first) {
      // the one before stops being its group's last
      for (let j = rows.length - 2; j >= 0; j--) {
        const r = rows[j];
        if (r.kind === "message") { rows[j] = { ...r, last: false }; break; }
      }
    }
    prev = m;
  }
  if (hidden.length) line(hidden);
  const last = prev;
  const lastOwnRecent = !!last && last.sender_id === f.me && last.kind !== "system"
    && dayKey(last.created_at) === dayKey(f.now) && f.now - time(last.created_at) < GROUP_WINDOW_MS;
  pending.forEach((p, i) => rows.push({ kind: "pending", key: `p:${p.client_msg_id}`, pending: p, spacer: i === 0 && !lastOwnRecent && !!last }));
  return rows;
}

/** The pending sends shown below the timeline: not thread-only, not yet arrived. */
export function shownPending(pending: PendingMessage[], messages: Message[]): PendingMessage[] {
  const arrived = new Set(messages.map((m) => m.client_msg_id));
  // A message on its way to the schedule is no bubble of the timeline: it would look
  // sent. Only a failure to schedule it shows here, with its Retry.
  return pending.filter((p) => (!p.thread_root_id || p.also_in_chat) && !arrived.has(p.client_msg_id)
    && (!p.send_at || p.state.kind === "failed"));
}

/**
 * Keeps a send that just left the pending list while sending for a short while, so the
 * bubble does not blink out before its message arrives. Returns the list to show and
 * the carried entries with the time they were first missed.
 */
export function carryPending(
  before: Map<string, { p: PendingMessage; since: number }>, shown: PendingMessage[], previous: PendingMessage[],
  arrived: ReadonlySet<string>, now: number,
): { list: PendingMessage[]; carried: Map<string, { p: PendingMessage; since: number }> } {
  const carried = new Map<string, { p: PendingMessage; since: number }>();
  const present = new Set(shown.map((p) => p.client_msg_id));
  for (const p of previous) {
    // A scheduled message leaves for the scheduled list, never for this timeline.
    if (present.has(p.client_msg_id) || arrived.has(p.client_msg_id) || p.state.kind !== "sending" || p.send_at) continue;
    const since = before.get(p.client_msg_id)?.since ?? now;
    if (now - since < SENDING_CARRY_MS) carried.set(p.client_msg_id, { p, since });
  }
  for (const [id, c] of before) {
    if (carried.has(id) || present.has(id) || arrived.has(id)) continue;
    if (now - c.since < SENDING_CARRY_MS) carried.set(id, c);
  }
  return { list: [...shown, ...[...carried.values()].map((c) => c.p)], carried };
}

export interface ScrollBox { scrollTop: number; scrollHeight: number; clientHeight: number }

export function leftBelow(b: ScrollBox): number {
  return b.scrollHeight - b.clientHeight - b.scrollTop;
}

export function isAtBottom(b: ScrollBox, hasMoreAfter: boolean): boolean {
  return !hasMoreAfter && leftBelow(b) < BOTTOM_SLACK;
}

/**
 * Whether a scroll left the list at its bottom. A scroll's event is handled after the page
 * has taken in what changed since the scroll: a bar that opened below the list meanwhile
 * has already made the box smaller, and a scroll to the end would count as one away from
 * it. So a scroll also counts as at the bottom of the box's height before, `seenHeight`, as
 * the list's last layout reported it. Only the box is taken back: rows that grew above
 * move the scroll with them, so their height is no sign of where the scroll was made.
 */
export function scrolledToBottom(b: ScrollBox, seenHeight: number | null, hasMoreAfter: boolean): boolean {
  if (isAtBottom(b, hasMoreAfter)) return true;
  return seenHeight !== null && seenHeight > b.clientHeight && isAtBottom({ scrollTop: b.scrollTop, scrollHeight: b.scrollHeight, clientHeight: seenHeight }, hasMoreAfter);
}

export function wantsOlder(b: ScrollBox, hasMoreBefore: boolean, busy: boolean, failed: boolean): boolean {
  if (!hasMoreBefore || busy || failed) return false;
  return b.scrollTop < EDGE_DISTANCE || b.scrollHeight <= b.clientHeight;
}

export function wantsNewer(b: ScrollBox, hasMoreAfter: boolean, busy: boolean, failed: boolean): boolean {
  if (!hasMoreAfter || busy || failed) return false;
  return leftBelow(b) < EDGE_DISTANCE || b.scrollHeight <= b.clientHeight;
}

/** Whether the jump-to-latest button shows. */
export function showJump(b: ScrollBox, hasMoreAfter: boolean, arrivedAway: boolean): boolean {
  if (isAtBottom(b, hasMoreAfter)) return false;
  return hasMoreAfter || arrivedAway || leftBelow(b) > b.clientHeight;
}

export interface Position { seq: number; offset: number }

/** Per chat, where the user left it; none means at the bottom. Lives as long as the page. */
export const scrollMemory = new Map<string, Position>();

/** The remembered position: the first message whose bottom lies below the list's top. */
export function anchorOf(items: { seq: number; top: number; bottom: number }[], scrollTop: number): Position | null {
  for (const it of items) {
    if (it.bottom - scrollTop > 1) return { seq: it.seq, offset: it.top - scrollTop };
  }
  return null;
}

export type OpenPlan =
  | { kind: "divider" }
  | { kind: "restore"; pos: Position }
  | { kind: "fetch"; pos: Position }
  | { kind: "bottom" };

/** Where the timeline of a chat starts when it is opened. */
export function openPlan(hasDivider: boolean, remembered: Position | undefined, messages: Message[], hasMoreBefore: boolean): OpenPlan {
  if (hasDivider) return { kind: "divider" };
  if (remembered) {
    if (messages.some((m) => m.seq === remembered.seq)) return { kind: "restore", pos: remembered };
    if (messages.length > 0 && remembered.seq < messages[0].seq && hasMoreBefore) return { kind: "fetch", pos: remembered };
  }
  return { kind: "bottom" };
}

/**
 * The seq to mark read, or null when there is nothing to mark. The mark stops before the
 * first unread message of someone else that this computer could not read and may still
 * read (a new code accepted, say): the sender would see it read. One its sender wrote
 * before a message that reads here never will (sent before this computer joined): it
 * holds nothing back. Nor does anything an encrypted chat leaves out (the run before
 * this computer joined, or was recovered), wherever its line stands, unless the chat
 * waits on a new code to accept: the chat shows the one line for it, and that line is read.
 */
export function readTarget(messages: Message[], lastReadSeq: number, marked: number, markedUnreadOnce: boolean, me = "",
  encrypted?: { waiting: boolean }): number | null {
  let leftOut: ReadonlySet<Message> = new Set();
  if (encrypted) {
    const span = readableSpan(messages, encrypted.waiting, me);
    if (span.hidden) {
      const kept = new Set(span.messages);
      leftOut = new Set(messages.filter((m) => !kept.has(m)));
    }
  }
  const readsLater = new Set<string>();
  let stop = Infinity;
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i];
    if (m.kind !== "encrypted") readsLater.add(m.sender_id);
    else if (m.seq > lastReadSeq && !leftOut.has(m) && m.sender_id !== me && !readsLater.has(m.sender_id)) stop = m.seq;
  }
  let top = 0;
  for (const m of messages) {
    if (m.seq >= stop) break;
    top = m.seq;
  }
  if (top > lastReadSeq && top > marked) return top;
  if (markedUnreadOnce) return top;
  return null;
}

/** Unread mentions of the user, oldest first. */
export function unreadMentions(messages: Message[], lastReadSeq: number, me: string): Message[] {
  return messages.filter((m) => m.seq > lastReadSeq && !m.deleted_at && m.sender_id !== me && m.mentions?.includes(me));
}

/**
 * The highest of the mentions' places at or below the read mark (0 for none): the same
 * mentions lie above it as above the mark itself, and it moves only as the mark passes one.
 */
export function mentionsReadTo(mentionSeqs: readonly number[], lastReadSeq: number): number {
  let floor = 0;
  for (const seq of mentionSeqs) if (seq <= lastReadSeq && seq > floor) floor = seq;
  return floor;
}

export interface Quote { name: string; text: string; seq: number | null }

/** The quote above a reply, by what is known of the replied message. */
export function replyQuote(m: Message, bySeqOrId: (id: string) => Message | undefined, nameOf: (id: string) => string,
  words: { deleted: string; unavailable: string; voice: string; file: string }, previewOf: (m: Message) => string): Quote | null {
  if (!m.reply_to_id && !m.reply_to) return null;
  const r = m.reply_to;
  if (r) {
    if (r.deleted) return { name: nameOf(r.sender_id), text: words.deleted, seq: null };
    const text = m.reply_quote ?? r.snippet ?? (r.kind === "voice" ? words.voice : r.kind === "file" ? words.file : "");
    return { name: nameOf(r.sender_id), text, seq: r.seq };
  }
  const held = bySeqOrId(m.reply_to_id as string);
  if (held) return { name: nameOf(held.sender_id), text: m.reply_quote ?? previewOf(held), seq: held.deleted_at ? null : held.seq };
  return { name: words.unavailable, text: "", seq: null };
}

function oneLine(body: string): boolean {
  return body.length > 0 && body.length <= 64 && !body.includes("\n");
}

/**
 * What a row's height follows, for rows drawn alike: a day or unread divider, or a short
 * one-line text message by its place in its run. A new row takes the height last drawn
 * for its shape instead of a guess the drawing would correct in a second pass (a send on
 * its way too). Null for any other row (files, replies, reactions, longer texts), which
 * keeps the guess.
 */
export function rowShape(r: Row, me: string): string | null {
  if (r.kind === "day" || r.kind === "divider") return r.kind;
  if (r.kind === "pending") {
    const p = r.pending;
    if (p.attachment || p.attachments.length || p.sticker || p.reply_to_id || p.send_at || !oneLine(p.body)) return null;
    return `pending|${r.spacer}|${p.state.kind}|${Math.ceil(p.body.length / 16)}`;
  }
  if (r.kind !== "message") return null;
  const m = r.message;
  const body = m.body ?? "";
  if (m.kind !== "text" || m.deleted_at || m.edited_at || m.reply_to_id || m.reply_to || m.forwarded_from || m.thread || m.thread_root_id
    || m.link_preview || m.attachment || m.attachments.length || m.reactions.length || m.sticker || m.pinned_at
    || !oneLine(body)) return null;
  return `text|${m.sender_id === me}|${r.first}|${r.last}|${r.spacer}|${r.showName}|${r.read}|${Math.ceil(body.length / 16)}`;
}
