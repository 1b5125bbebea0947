import { describe, expect, it } from "vitest";
import type { PendingMessage } from "../../../src/ipc/types";
import {
  anchorOf, carryPending, continuesGroup, isAtBottom, openPlan, readTarget, readUpTo, replyQuote, scrolledToBottom, shownPending, showJump, timelineRows,
  unreadMentions, unreadToFetch, wantsNewer, wantsOlder, type Row,
} from "../../../src/features/chat/parts/timeline_rules";
import { ANA, ME, msg } from "../message/fixture";
import { details, member, user } from "../fixtures";

const BO = "00000000-0000-4000-8000-0000000000b2";
const OTHER = "00000000-0000-4000-8000-0000000000d4";
const at = (h: number, m: number, day = 10) => new Date(2026, 11, day, h, m).toISOString();
const facts = (over = {}) => ({ me: ME, kind: "group", hasMoreBefore: false, dividerAfter: null, receipts: true, othersRead: -1, leaving: new Set<string>(), now: Date.parse(at(23, 0)), ...over });
const kinds = (rows: Row[]) => rows.map((r) => (r.kind === "message" ? `${r.message.seq}${r.first ? "F" : ""}${r.last ? "L" : ""}` : r.kind));
const pend = (id: string, over: Partial<PendingMessage> = {}): PendingMessage => ({
  client_msg_id: id, conversation_id: "c", body: "x", reply_to_id: null, reply_quote: null, silent: false, no_preview: false, send_at: null,
  thread_root_id: null, also_in_chat: false, state: { kind: "sending" }, attachment: null, attachments: [], sticker: null, ...over,
});

describe("an encrypted chat's rows from before this computer joined", () => {
  const list = (kinds: string[]) => kinds.map((k, i) => msg({ id: `m${i + 1}`, seq: i + 1, kind: k as never, sender_id: BO, created_at: at(10, i * 10) }));
  it.each([
    ["older unreadable rows go, one note says so", ["encrypted", "encrypted", "text", "encrypted", "text"], ["start", "before_join", "day", "3FL", "4FL", "5FL"]],
    ["a system note before the first readable one is kept", ["encrypted", "system", "text"], ["start", "before_join", "day", "2FL", "3FL"]],
    ["nothing readable yet: none of it is shown", ["encrypted", "encrypted"], ["start", "before_join"]],
    // a direct chat read in the clear before its encryption, then recovered here
    ["what was read before the unreadable run stays, the run goes", ["text", "text", "encrypted", "encrypted", "encrypted"], ["start", "day", "1FL", "2FL", "before_join"]],
    ["recovered, then read again", ["text", "encrypted", "encrypted", "text", "encrypted"], ["start", "day", "1FL", "before_join", "4FL", "5FL"]],
    ["all readable: no note", ["text", "text"], ["start", "day", "1FL", "2FL"]],
    // taken out, written to meanwhile, added back and written to before this computer joined again
    ["a run broken by a row that stays: the note on both sides", ["text", "system", "encrypted", "system", "encrypted", "text"],
      ["start", "day", "1FL", "2FL", "before_join", "4FL", "before_join", "6FL"]],
    ["the same with nothing readable yet", ["text", "system", "encrypted", "system", "encrypted"],
      ["start", "day", "1FL", "2FL", "before_join", "4FL", "before_join"]],
  ])("%s", (_n, kinds_, expected) => {
    expect(kinds(timelineRows(list(kinds_), [], facts({ encrypted: true })))).toEqual(expected);
  });
  it.each([
    ["the run after the last readable one", ["text", "encrypted", "encrypted"], ["start", "day", "1FL", "2FL", "3FL"]],
    ["a new chat's first words", ["encrypted"], ["start", "day", "1FL"]],
    // read since: the run before is from before this computer joined, and what came after waits
    ["not a run read past", ["text", "encrypted", "text", "encrypted"], ["start", "day", "1FL", "before_join", "3FL", "4FL"]],
  ])("a chat waiting on a new code to accept shows what waits: %s", (_n, kinds_, expected) => {
    expect(kinds(timelineRows(list(kinds_), [], facts({ encrypted: true, waiting: true })))).toEqual(expected);
  });
  it("a plain chat shows every row", () => {
    expect(kinds(timelineRows(list(["encrypted", "text"]), [], facts()))).toEqual(["start", "day", "1FL", "2FL"]);
  });
});

describe("an encrypted chat's texts given up when this computer joined its group again", () => {
  const list = (kinds: string[]) => kinds.map((k, i) => msg({ id: `m${i + 1}`, seq: i + 1, kind: k as never, sender_id: BO, created_at: at(10, i * 10) }));
  // each line as "missed" or "before_join", each message by its seq
  const lines = (kinds_: string[], missed: { from_seq: number; to_seq: number }[]) =>
    timelineRows(list(kinds_), [], facts({ encrypted: true, missed })).filter((r) => r.kind === "before_join" || r.kind === "message")
      .map((r) => (r.kind === "before_join" ? (r.missed ? "missed" : "before_join") : String(r.kind === "message" && r.message.seq)));
  it.each([
    ["the run a join gave up", ["text", "encrypted", "encrypted", "text"], [{ from_seq: 2, to_seq: 3 }], ["1", "missed", "4"]],
    ["no join gave anything up: the line as it was", ["text", "encrypted", "encrypted", "text"], [], ["1", "before_join", "4"]],
    ["a run that only partly stood in the join's", ["text", "encrypted", "encrypted", "encrypted", "text"], [{ from_seq: 3, to_seq: 3 }], ["1", "missed", "5"]],
    ["a join's run elsewhere in the chat leaves this line as it was", ["encrypted", "text", "text"], [{ from_seq: 9, to_seq: 12 }], ["before_join", "2", "3"]],
    // before this computer first joined, then read, then a join gave texts up: two lines, each its own
    ["after a run from before the first join", ["encrypted", "text", "encrypted", "encrypted", "text"], [{ from_seq: 3, to_seq: 4 }],
      ["before_join", "2", "missed", "5"]],
    ["given up with nothing read since", ["text", "encrypted", "encrypted"], [{ from_seq: 2, to_seq: 3 }], ["1", "missed"]],
  ])("%s", (_n, kinds_, missed, expected) => {
    expect(lines(kinds_, missed)).toEqual(expected);
  });
  it("a text a join gave up is never an unreadable bubble, though one read before it was left out too", () => {
    // without the word of the join, the later run shows as messages still to read
    expect(lines(["encrypted", "text", "encrypted", "text"], [])).toEqual(["before_join", "2", "3", "4"]);
    expect(lines(["encrypted", "text", "encrypted", "text"], [{ from_seq: 3, to_seq: 3 }])).toEqual(["before_join", "2", "missed", "4"]);
  });
});

describe("an encrypted chat's texts said while I was out of it", () => {
  // r: read, e: cannot be read here, out: Bo removed me, in: Bo added me back
  const sys = (event: object) => JSON.stringify({ by: BO, ...event });
  const list = (marks: string[]) => marks.map((k, i) => {
    const base = { id: `m${i + 1}`, seq: i + 1, sender_id: k === "out" || k === "in" ? BO : ANA, created_at: at(10, i) };
    if (k === "out") return msg({ ...base, kind: "system", body: sys({ event: "member_removed", user_id: ME }) });
    if (k === "in") return msg({ ...base, kind: "system", body: sys({ event: "members_added", user_ids: [ME] }) });
    return msg({ ...base, kind: k === "e" ? "encrypted" : "text", body: k === "e" ? null : "x" });
  });
  const shown = (marks: string[], over = {}) =>
    kinds(timelineRows(list(marks), [], facts({ encrypted: true, ...over }))).filter((k) => k !== "day" && k !== "start").map((k) => k.replace(/F?L?$/, ""));
  it.each([
    ["nothing written since the add", ["r", "out", "e", "e", "in"], {}, ["1", "2", "before_join", "5"]],
    ["a run before my first join left out too", ["e", "r", "out", "e", "in", "r"], {}, ["before_join", "2", "3", "before_join", "5", "6"]],
    ["no removal line: back to the last one I read", ["e", "r", "e", "e", "in", "r"], {}, ["before_join", "2", "before_join", "5", "6"]],
    ["read after the add", ["r", "out", "e", "in", "r"], {}, ["1", "2", "before_join", "4", "5"]],
    // what the chat waits on after the add still shows, to read after the accept
    ["the chat waits on a new code", ["r", "out", "e", "in", "e"], { waiting: true }, ["1", "2", "before_join", "4", "5"]],
    ["the chat waits, nothing since the add", ["r", "out", "e", "in"], { waiting: true }, ["1", "2", "before_join", "4"]],
  ])("%s: the line, never an unreadable bubble", (_n, marks, over, expected) => {
    expect(shown(marks, over)).toEqual(expected);
  });
  // each line as "out" (said while I was out), "missed" or "before_join"
  const lineKinds = (marks: string[], over = {}) =>
    timelineRows(list(marks), [], facts({ encrypted: true, ...over })).flatMap((r) => (r.kind === "before_join" ? [r.missed ? "missed" : r.out ? "out" : "before_join"] : []));
  it.each([
    ["the run between my removal and my add", ["r", "out", "e", "e", "in", "r"], {}, ["out"]],
    ["a run before my first join and one while I was out, each its own", ["e", "r", "out", "e", "in", "r"], {}, ["before_join", "out"]],
    // no line of my removal: nothing says I was ever in before this add
    ["a run back to the last one I read", ["r", "e", "e", "in", "r"], {}, ["before_join"]],
    ["a first add", ["e", "e", "in", "r"], {}, ["before_join"]],
    ["a run of the out time a join also gave up", ["r", "out", "e", "in", "r"], { missed: [{ from_seq: 3, to_seq: 3 }] }, ["missed"]],
  ])("%s: the line says why", (_n, marks, over, expected) => {
    expect(lineKinds(marks, over)).toEqual(expected);
  });
  it("what waits after the add holds the read mark; what was said while I was out does not", () => {
    expect(readTarget(list(["r", "out", "e", "in", "e"]), 1, 0, false, ME, { waiting: true })).toBe(4);
  });
});

describe("an encrypted chat's order is the service's, whatever a sender's clock says", () => {
  // Bo's text went out last but says it was written a week ago; Carol had read up to 11.
  const chat = [
    msg({ id: "a", seq: 11, sender_id: ANA, created_at: at(10, 5) }),
    msg({ id: "b", seq: 12, sender_id: ANA, created_at: at(10, 20) }),
    msg({ id: "q", seq: 13, sender_id: BO, created_at: at(10, 0, 3) }),
  ];
  it.each([
    ["an encrypted chat", { encrypted: true }],
    ["a plain chat", {}],
  ])("%s: it stands below what came before it, and the divider stays", (_n, over) => {
    expect(kinds(timelineRows(chat, [], facts({ ...over, dividerAfter: 11 })))).toEqual(["start", "day", "11FL", "divider", "12FL", "day", "13FL"]);
  });
  it("my own text held by a changed code stands at the end as a pending one, below what others wrote meanwhile", () => {
    const held = pend("h", { state: { kind: "failed", code: "e2e.key_changed" } });
    const rows = timelineRows(chat.slice(0, 2), [held], facts({ encrypted: true, waiting: true }));
    expect(kinds(rows)).toEqual(["start", "day", "11FL", "12FL", "pending"]);
  });
});

describe("grouping", () => {
  it.each([
    ["4 minutes apart", true, at(10, 0), at(10, 4)],
    ["5 minutes apart", false, at(10, 0), at(10, 5)],
    ["across midnight", false, at(23, 58, 10), at(0, 1, 11)],
  ])("two messages of one sender %s: grouped %s", (_n, grouped, a, b) => {
    expect(continuesGroup(msg({ seq: 1, created_at: a }), msg({ seq: 2, created_at: b }))).toBe(grouped);
  });

  it("a system message ends its group and a new sender starts one", () => {
    expect(continuesGroup(msg({ seq: 1, kind: "system", created_at: at(10, 0) }), msg({ seq: 2, created_at: at(10, 1) }))).toBe(false);
    expect(continuesGroup(msg({ seq: 1, created_at: at(10, 0) }), msg({ seq: 2, sender_id: BO, created_at: at(10, 1) }))).toBe(false);
  });

  it("rows carry days, first and last marks and one avatar per group", () => {
    const list = [
      msg({ id: "a", seq: 1, created_at: at(10, 0, 9) }),
      msg({ id: "b", seq: 2, created_at: at(10, 0) }), msg({ id: "c", seq: 3, created_at: at(10, 2) }),
      msg({ id: "d", seq: 4, sender_id: BO, created_at: at(10, 3) }),
    ];
    expect(kinds(timelineRows(list, [], facts()))).toEqual(["start", "day", "1FL", "day", "2F", "3L", "4FL"]);
    const rows = timelineRows(list, [], facts({ kind: "dm" }));
    expect(rows.filter((r) => r.kind === "message" && r.showName)).toHaveLength(0);
  });
});

describe("the new-messages divider", () => {
  it("stands before the first unread message of another user, once, and starts a group", () => {
    const list = [
      msg({ id: "a", seq: 5, created_at: at(10, 0) }),
      msg({ id: "b", seq: 6, sender_id: ME, created_at: at(10, 1) }),
      msg({ id: "c", seq: 7, created_at: at(10, 1) }),
      msg({ id: "d", seq: 8, created_at: at(10, 2) }),
    ];
    expect(kinds(timelineRows(list, [], facts({ dividerAfter: 5, hasMoreBefore: true })))).toEqual(["day", "5FL", "6FL", "divider", "7F", "8L"]);
  });
  // the first unread message lies below the window: its place is not known yet, and a
  // divider at the window's top would move up with every older page
  it.each([
    ["the window starts above the first unread", 10, true, [10, 11], true],
    ["the window starts at the first unread", 9, true, [10, 11], true],
    ["unread begin below the window", 5, true, [10, 11], false],
    ["unread begin below, but the window reaches the oldest", 5, false, [10, 11], true],
    ["nothing loaded yet", 5, true, [], false],
  ])("%s", (_name, after, more, seqs, placed) => {
    const list = seqs.map((seq) => msg({ id: `m${seq}`, seq, created_at: at(10, seq) }));
    const rows = timelineRows(list, [], facts({ dividerAfter: after, hasMoreBefore: more }));
    expect(rows.some((r) => r.kind === "divider")).toBe(placed);
  });
});

describe("read marks, deleted messages and pending sends", () => {
  it("an own message is read only when every other member read past it", () => {
    const d = details("c", [member(user(ME, "Me", "me"), 9), member(user(ANA, "Ana", "ana"), 9), member(user(BO, "Bo", "bo"), 3)]);
    const list = [msg({ id: "a", seq: 3, sender_id: ME, created_at: at(10, 0) }), msg({ id: "b", seq: 4, sender_id: ME, created_at: at(10, 1) })];
    const read = timelineRows(list, [], facts({ othersRead: readUpTo(d, ME) })).flatMap((r) => (r.kind === "message" ? [r.read] : []));
    expect(read).toEqual([true, false]);
    const off = timelineRows(list, [], facts({ othersRead: readUpTo(d, ME), receipts: false })).flatMap((r) => (r.kind === "message" ? [r.read] : []));
    expect(off).toEqual([false, false]);
  });

  it("a deleted message shows only while it is leaving", () => {
    const list = [msg({ id: "a", seq: 1, created_at: at(10, 0), deleted_at: at(10, 5) })];
    expect(kinds(timelineRows(list, [], facts()))).toEqual(["start"]);
    const rows = timelineRows(list, [], facts({ leaving: new Set(["a"]) }));
    expect(rows.some((r) => r.kind === "message" && r.leaving)).toBe(true);
  });

  it("pending sends leave thread-only replies and arrived ones out", () => {
    const list = [msg({ seq: 1, client_msg_id: "p1" })];
    const shown = shownPending([pend("p1"), pend("p2"), pend("p3", { thread_root_id: "r" }), pend("p4", { thread_root_id: "r", also_in_chat: true })], list);
    expect(shown.map((p) => p.client_msg_id)).toEqual(["p2", "p4"]);
  });

  it("a sending entry that left the list stays 1500 ms unless its message came", () => {
    const p = pend("p1");
    const first = carryPending(new Map(), [], [p], new Set(), 1000);
    expect(first.list.map((x) => x.client_msg_id)).toEqual(["p1"]);
    expect(carryPending(first.carried, [], [], new Set(), 2400).list).toHaveLength(1);
    expect(carryPending(first.carried, [], [], new Set(), 2600).list).toHaveLength(0);
    expect(carryPending(first.carried, [], [], new Set(["p1"]), 1200).list).toHaveLength(0);
    expect(carryPending(new Map(), [], [pend("p2", { state: { kind: "failed", code: "x" } })], new Set(), 0).list).toHaveLength(0);
  });

  it("a message on its way to the schedule is no timeline bubble, then or after; a failed one is, with its Retry", () => {
    const later = "2026-12-11T09:00:00.000Z";
    expect(shownPending([pend("s1", { send_at: later }), pend("s2", { send_at: later, state: { kind: "failed", code: "x" } })], [])
      .map((p) => p.client_msg_id)).toEqual(["s2"]);
    expect(carryPending(new Map(), [], [pend("s1", { send_at: later })], new Set(), 1000).list).toHaveLength(0);
  });
});

describe("scroll rules", () => {
  const box = (scrollTop: number, scrollHeight = 5000, clientHeight = 600) => ({ scrollTop, scrollHeight, clientHeight });
  it.each([
    [399, true], [401, false],
  ])("older history loads at %i px from the top: %s", (top, loads) => {
    expect(wantsOlder(box(top), true, false, false)).toBe(loads);
  });
  it("no older load while one runs, after a failure, or without more history; a short list always asks", () => {
    expect(wantsOlder(box(0), true, true, false)).toBe(false);
    expect(wantsOlder(box(0), true, false, true)).toBe(false);
    expect(wantsOlder(box(0), false, false, false)).toBe(false);
    expect(wantsOlder(box(0, 300, 600), true, false, false)).toBe(true);
    expect(wantsNewer(box(4100), true, false, false)).toBe(true);
    expect(wantsNewer(box(1000), true, false, false)).toBe(false);
  });
  it("the bottom is within 48 px and only without newer history", () => {
    expect(isAtBottom(box(4353), false)).toBe(true);
    expect(isAtBottom(box(4352), false)).toBe(false);
    expect(isAtBottom(box(4400), true)).toBe(false);
  });
  // The list is 600 px high before a 66 px bar opens below it (534 px after), 5000 px of rows.
  it.each([
    ["at the end of the box it had", 4400, 600, true],
    ["within the slack of the box it had", 4353, 600, true],
    ["above the slack of the box it had", 4352, 600, false],
    ["scrolled up", 3000, 600, false],
    ["at the end of the smaller box, nothing to take back", 4466, null, true],
    ["at the old end, no earlier height known", 4400, null, false],
    // a box that grew since: only where the scroll stands now counts
    ["at the end after the box grew", 4466, 500, true],
    ["further up after the box grew", 4400, 400, false],
  ])("a scroll taken in after the bar opened, %s", (_, top, seen, bottom) => {
    expect(scrolledToBottom(box(top, 5000, 534), seen, false)).toBe(bottom);
  });
  it("a scroll at the old end with newer history still to load is not at the bottom", () => {
    expect(scrolledToBottom(box(4400, 5000, 534), 600, true)).toBe(false);
  });
  it("the jump button shows a list height above the bottom, with newer history, or after an arrival", () => {
    expect(showJump(box(4000), false, false)).toBe(false);
    expect(showJump(box(3700), false, false)).toBe(true);
    expect(showJump(box(4300), false, true)).toBe(true);
    expect(showJump(box(4300), true, false)).toBe(true);
  });
  it("the remembered position is the first message whose bottom lies below the top", () => {
    const items = [{ seq: 1, top: 0, bottom: 100 }, { seq: 2, top: 100, bottom: 160 }, { seq: 3, top: 160, bottom: 300 }];
    expect(anchorOf(items, 98)).toEqual({ seq: 1, offset: -98 });
    expect(anchorOf(items, 99)).toEqual({ seq: 2, offset: 1 });
    expect(anchorOf(items, 159.5)).toEqual({ seq: 3, offset: 0.5 });
  });
  it("opening: divider first, then the remembered message, then fetching it, else the bottom", () => {
    const list = [msg({ seq: 10 }), msg({ seq: 11 })];
    expect(openPlan(true, { seq: 10, offset: 4 }, list, true).kind).toBe("divider");
    expect(openPlan(false, { seq: 11, offset: 4 }, list, true)).toEqual({ kind: "restore", pos: { seq: 11, offset: 4 } });
    expect(openPlan(false, { seq: 3, offset: 4 }, list, true).kind).toBe("fetch");
    expect(openPlan(false, { seq: 3, offset: 4 }, list, false).kind).toBe("bottom");
    expect(openPlan(false, undefined, list, true).kind).toBe("bottom");
  });
  it("opening with unread messages below the window fetches around the first of them first", () => {
    const list = [msg({ seq: 60 }), msg({ seq: 61 })];
    expect(unreadToFetch(list, 20, true)).toBe(21);
    expect(unreadToFetch([], 0, true)).toBe(1);
    // the window reaches the first unread, or the oldest message, or nothing is unread
    expect(unreadToFetch(list, 59, true)).toBeNull();
    expect(unreadToFetch(list, 20, false)).toBeNull();
    expect(unreadToFetch(list, null, true)).toBeNull();
  });
});

describe("read marking and mentions", () => {
  const list = [msg({ seq: 4 }), msg({ seq: 5 })];
  it("marks the newest seq once, and a chat marked unread once even without news", () => {
    expect(readTarget(list, 3, 0, false)).toBe(5);
    expect(readTarget(list, 5, 0, false)).toBeNull();
    expect(readTarget(list, 3, 5, false)).toBeNull();
    expect(readTarget(list, 5, 0, true)).toBe(5);
  });
  it("never marks read a message of someone else this computer could not read", () => {
    const kinds = (...k: string[]) => k.map((kind, i) => msg({ seq: i + 1, kind: kind as never, sender_id: i === 3 ? ME : BO }));
    // the mark stops before the first unreadable one past it, and one read before stays read
    expect(readTarget(kinds("text", "text", "encrypted", "text"), 1, 0, false, ME)).toBe(2);
    expect(readTarget(kinds("encrypted", "text", "text"), 1, 0, false, ME)).toBe(3);
    expect(readTarget(kinds("text", "encrypted"), 1, 0, false, ME)).toBeNull();
    // an own message this computer cannot read holds nothing back
    expect(readTarget(kinds("text", "text", "text", "encrypted"), 1, 0, false, ME)).toBe(4);
    // one its sender wrote before a message that reads here never will: it holds nothing back
    expect(readTarget(kinds("text", "encrypted", "text"), 0, 0, false, ME)).toBe(3);
  });
  it.each([
    // recovered here: the chat shows only the line for what it never reads, and that is read
    ["only the line", [["encrypted", BO], ["encrypted", BO]], false, 2],
    ["the line above what reads", [["encrypted", OTHER], ["text", BO]], false, 2],
    // a direct chat read in the clear before its encryption: its messages, then the line
    ["the line below what was read in the clear", [["text", BO], ["encrypted", BO], ["encrypted", BO]], false, 3],
    // an unreadable bubble shown after what reads again still holds the mark
    ["the line, then a bubble it cannot read", [["text", BO], ["encrypted", BO], ["text", OTHER], ["encrypted", BO]], false, 3],
    // waiting on a new code: the same rows are what waits, and stay unread
    ["waiting on a code", [["encrypted", BO], ["encrypted", BO]], true, null],
    ["waiting, after what was read", [["text", BO], ["encrypted", BO]], true, 1],
  ] as [string, [string, string][], boolean, number | null][])("an encrypted chat reads what its line stands for: %s", (_, k, waiting, expected) => {
    const list = k.map(([kind, from], i) => msg({ seq: i + 1, kind: kind as never, sender_id: from }));
    expect(readTarget(list, 0, 0, false, ME, { waiting })).toBe(expected);
    // the rows agree: the mark stops only at an unreadable bubble the chat shows
    const rows = timelineRows(list, [], facts({ encrypted: true, waiting }));
    const shown = new Set(rows.flatMap((r) => (r.kind === "message" ? [r.message.seq] : [])));
    const held = list.find((m) => m.kind === "encrypted" && m.seq > (expected ?? 0));
    if (held) expect(shown.has(held.seq)).toBe(true);
  });
  it("unread mentions are others' undeleted messages past the read mark naming the user", () => {
    const m = [msg({ seq: 3, mentions: [ME] }), msg({ seq: 6, mentions: [ME] }), msg({ seq: 7, mentions: [ME], sender_id: ME }), msg({ seq: 8, mentions: [ME], deleted_at: at(1, 1) })];
    expect(unreadMentions(m, 5, ME).map((x) => x.seq)).toEqual([6]);
  });
});

describe("reply quotes", () => {
  const words = { deleted: "Deleted", unavailable: "Unavailable", voice: "Voice", file: "File" };
  const name = (id: string) => (id === ANA ? "Ana" : "?");
  it.each([
    ["a deleted reply", { reply_to: { id: "r", seq: 2, sender_id: ANA, kind: "text", snippet: "hi", deleted: true } }, { name: "Ana", text: "Deleted", seq: null }],
    ["the quote before the snippet", { reply_quote: "part", reply_to: { id: "r", seq: 2, sender_id: ANA, kind: "text", snippet: "hi", deleted: false } }, { name: "Ana", text: "part", seq: 2 }],
    ["a voice reply without snippet", { reply_to: { id: "r", seq: 2, sender_id: ANA, kind: "voice", snippet: null, deleted: false } }, { name: "Ana", text: "Voice", seq: 2 }],
    ["an unknown original", { reply_to_id: "gone" }, { name: "Unavailable", text: "", seq: null }],
  ])("%s", (_n, over, want) => {
    expect(replyQuote(msg({ reply_to_id: "r", ...over } as never), () => undefined, name, words, () => "")).toEqual(want);
  });
  it("the replied message in the timeline gives its preview", () => {
    const held = msg({ id: "r", seq: 2, body: "held" });
    expect(replyQuote(msg({ reply_to_id: "r" }), (id) => (id === "r" ? held : undefined), name, words, (m) => m.body ?? "")).toEqual({ name: "Ana", text: "held", seq: 2 });
  });
});
