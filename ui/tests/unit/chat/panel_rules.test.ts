import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { badgeText, filterUnreadCount, visibleChatList } from "../../../src/features/chat_list/store/chat_list";
import { dragSelection, messageSelection, pruneSelection, selectedIn, selectedMessages } from "../../../src/features/conversation/store/message_selection";
import { findForm, localFind } from "../../../src/features/chat/parts/find_rules";
import { copyText, forwardTargets, mayUnpin } from "../../../src/features/conversation/screen/companions";
import { previewText } from "../../../src/features/chat/parts/preview";
import { rowLine } from "../../../src/features/chat_list/parts/row_line";
import { loadDictionary, translate, type Translator } from "../../../src/i18n/i18n";
import { ME, chat, user } from "../fixtures";
import { msg } from "../message/fixture";

const t: Translator = (k, p) => translate("en", k, p);
const settings = (over = {}) => ({ muted_until: null, sound: "default", mention_alerts: true, pinned_at: null, pinned_position: null, archived_at: null, marked_unread: false, ...over });


beforeAll(() => loadDictionary("ar"));
describe("chat list panel", () => {
  const convs = Object.fromEntries([
    chat("s", { kind: "saved" }),
    chat("a", { unread_count: 150 }),
    chat("m", { unread_count: 2, settings: settings({ muted_until: "9999-12-31T23:59:59Z" }) }),
    chat("r", { request: { state: "pending", by_user_id: "other" } as never }),
    chat("x", { settings: settings({ archived_at: "2026-01-01T00:00:00Z" }) }),
    chat("ch", { kind: "channel", channel: { space_id: "sp" } as never, unread_count: 1 }),
  ].map((c) => [c.id, c]));

  it("all leaves out the saved chat, requests, archived chats and unpinned space channels", () => {
    expect(visibleChatList(convs, "all", null, ME, new Set(["sp"])).map((c) => c.id).sort()).toEqual(["a", "m"]);
    expect(visibleChatList(convs, "all", null, ME, new Set()).map((c) => c.id).sort()).toEqual(["a", "ch", "m"]);
    expect(visibleChatList(convs, "requests", null, ME).map((c) => c.id)).toEqual(["r"]);
    expect(visibleChatList(convs, "archived", null, ME).map((c) => c.id)).toEqual(["x"]);
  });
  it("150 unread shows 99+; a muted chat does not count in a tab unless a folder names it", () => {
    expect(badgeText(150)).toBe("99+");
    const unread = visibleChatList(convs, "unread", null, ME);
    expect(filterUnreadCount(unread, null, Date.now())).toBe(2);
    const folder = { id: "f", include_chat_ids: ["m"] } as never;
    expect(filterUnreadCount(unread, folder, Date.now())).toBe(3);
  });
  it("a folder shows its pins first, in their order", () => {
    const folders = { folders: [{ id: "f", position: 0, pinned_chat_ids: ["m"], name: "F", icon: "", include_types: ["group"], include_spaces: [], include_chat_ids: [], exclude_chat_ids: ["a"], exclude_muted: false, exclude_read: false, exclude_archived: true }] };
    expect(visibleChatList(convs, "folder:f", folders as never, ME).map((c) => c.id)).toEqual(["m", "r"]);
  });
  it("the row line: a draft of another chat, a deleted last message replaced, the own prefix", () => {
    const base = { me: ME, open: false, composerDraft: undefined, mustEncrypt: false, typing: [], details: undefined, timeline: undefined, t };
    const c = chat("a", { last_message: msg({ body: "last", sender_id: ME }) as never });
    expect(rowLine(c, { ...base, composerDraft: "first line\nsecond" })).toEqual({ kind: "draft", text: "first line" });
    expect(rowLine(c, { ...base, open: true, composerDraft: "x" })).toEqual({ kind: "text", text: "You: \u2068last\u2069", dir: "ltr" });
    const gone = chat("a", { last_message: msg({ deleted_at: "2026-01-01T00:00:00Z" }) as never });
    expect(rowLine(gone, { ...base, timeline: [msg({ seq: 1, body: "older" }), msg({ seq: 2, deleted_at: "x" })] })).toEqual({ kind: "text", text: "older" });
    expect(rowLine(chat("e"), base)).toEqual({ kind: "text", text: "No messages yet" });
    // A group whose members are not loaded yet still names the sender it was told of.
    const group = chat("g", { kind: "group", last_message: msg({ body: "answers too", sender_id: "carol" }) as never });
    expect(rowLine(group, { ...base, senderName: "Carol Example" })).toEqual({ kind: "text", text: "\u2068Carol\u2069: \u2068answers too\u2069", dir: "ltr" });
    expect(rowLine(group, base)).toEqual({ kind: "text", text: "answers too" });
    // A send that failed shows in the row, not the older message before it; a draft still wins.
    expect(rowLine(c, { ...base, failed: "hello Bob" })).toEqual({ kind: "failed", text: "Not sent: \u2068hello Bob\u2069", dir: "ltr" });
    expect(rowLine(c, { ...base, failed: "" })).toEqual({ kind: "failed", text: "Not sent" });
    expect(rowLine(c, { ...base, failed: "x", composerDraft: "typed" }).kind).toBe("draft");
    // Someone who left the group keeps their name in its row.
    const left = "00000000-0000-4000-8000-0000000000d4";
    const leftGroup = chat("g", { kind: "group", last_message: msg({ body: "bye all", sender_id: left }) as never });
    expect(rowLine(leftGroup, { ...base, people: { [left]: { display_name: "Dana Newcomer" } } }))
      .toEqual({ kind: "text", text: "\u2068Dana\u2069: \u2068bye all\u2069", dir: "ltr" });
  });
  describe("an encrypted chat's row speaks of what its timeline shows", () => {
    const base = { me: ME, open: false, composerDraft: undefined, mustEncrypt: true, typing: [], details: undefined, t };
    const m = (seq: number, kind: string, body: string | null = null) =>
      msg({ id: `10000000-0000-4000-8000-00000000000${seq}`, seq, kind: kind as never, body });
    const line = t("e2e.earlierUnreadable");
    it.each([
      // recovered here: the timeline shows only the line, and so does the row
      ["only the line", [m(1, "encrypted"), m(2, "encrypted")], false, true, line],
      // a direct chat read in the clear before its encryption: the line stands at its end
      ["the line after what was read in the clear", [m(1, "text", "hi"), m(2, "encrypted")], false, true, line],
      // one shown as a bubble it cannot read, after what reads again: still a message to read
      ["a bubble after what reads again", [m(1, "encrypted"), m(2, "text", "hi"), m(3, "encrypted")], false, true, "Encrypted message"],
      // waiting on a changed code: the timeline shows what waits
      ["waiting on a code", [m(1, "encrypted"), m(2, "encrypted")], true, true, "Encrypted message"],
      // the timeline not loaded here: nothing tells the message apart
      ["no timeline", undefined, false, true, "Encrypted message"],
      ["not an encrypted chat", [m(1, "encrypted"), m(2, "encrypted")], false, false, "Encrypted message"],
    ] as [string, ReturnType<typeof m>[] | undefined, boolean, boolean, string][])("%s", (_, timeline, waiting, encrypted, text) => {
      const last = timeline?.at(-1) ?? m(2, "encrypted");
      const c = chat("e", { kind: "dm", encrypted, last_message: last as never });
      expect(rowLine(c, { ...base, timeline, waiting })).toEqual({ kind: "text", text });
    });
    it.each([
      // a join gave the last ones up: said as the chat's line says it, never a message to read
      ["the run a join gave up", [m(1, "text", "hi"), m(2, "encrypted"), m(3, "encrypted")], [{ from_seq: 2, to_seq: 3 }], t("e2e.missedByJoin")],
      ["after what reads again", [m(1, "encrypted"), m(2, "text", "hi"), m(3, "encrypted")], [{ from_seq: 3, to_seq: 3 }], t("e2e.missedByJoin")],
      // the join's run stood elsewhere: the line as it was
      ["a run of another join", [m(1, "encrypted"), m(2, "encrypted")], [{ from_seq: 5, to_seq: 7 }], line],
    ] as [string, ReturnType<typeof m>[], { from_seq: number; to_seq: number }[], string][])("%s", (_, timeline, missed, text) => {
      const c = chat("e", { kind: "group", encrypted: true, last_message: timeline.at(-1) as never });
      expect(rowLine(c, { ...base, timeline, missed })).toEqual({ kind: "text", text });
    });
  });
  it("behind a prefix the line runs in the message's direction, so a clipped line keeps the message's start", () => {
    const ar: Translator = (k, v) => translate("ar", k, v);
    const base = { me: ME, open: false, composerDraft: undefined, mustEncrypt: false, typing: [], details: undefined, timeline: undefined, t: ar };
    const mine = (body: string) => chat("a", { last_message: msg({ body, sender_id: ME }) as never });
    // an Arabic window, a Latin link: left to right, the Arabic prefix first
    expect(rowLine(mine("https://example.com/a/long/path"), base)).toMatchObject({ dir: "ltr" });
    // an English window, an Arabic text: right to left
    expect(rowLine(mine("مرحبا يا صديقي"), { ...base, t })).toMatchObject({ dir: "rtl" });
    const group = chat("g", { kind: "group", last_message: msg({ body: "see https://example.com", sender_id: "carol" }) as never });
    expect(rowLine(group, { ...base, senderName: "كارول" })).toMatchObject({ dir: "ltr" });
  });
  it("preview texts by kind", () => {
    expect(previewText(msg({ poll: { question: "Lunch\n  where?", options: [], multi: false, my_choices: [], voters: 0 } }), t)).toBe("Poll: Lunch where?");
    expect(previewText(msg({ deleted_at: "x", deleted_by: "admin" }), t)).toBe("Deleted by an admin");
    expect(previewText(msg({ kind: "voice", body: null, attachments: [{ duration_ms: 65_000 } as never] }), t)).toBe("Voice message (1:05)");
    // an encrypted chat's sticker comes as a file named like one: a sticker, not a photo
    const file = { id: "a1", filename: "sticker.0b7e3f4c-1d2e-4f5a-8b9c-0d1e2f3a4b5c.webp", content_type: "image/webp", size_bytes: 20_000 };
    expect(previewText(msg({ kind: "file", body: null, attachment: file as never, attachments: [file as never] }), t)).toBe(t("stickers.previewPlain"));
    const photo = { ...file, filename: "beach.webp" };
    expect(previewText(msg({ kind: "file", body: null, attachment: photo as never, attachments: [photo as never] }), t)).toBe("Photo");
  });
});

describe("messageSelection", () => {
  afterEach(() => messageSelection.getState().clear());
  it("selecting in a second chat drops the first; the last id out returns the shared empty state", () => {
    const sel = messageSelection.getState();
    const empty = messageSelection.getState().ids;
    sel.toggle("c1", "m1");
    sel.toggle("c1", "m2");
    expect([...selectedIn(messageSelection.getState(), "c1")]).toEqual(["m1", "m2"]);
    expect(selectedIn(messageSelection.getState(), "c2").size).toBe(0);
    sel.toggle("c2", "m9");
    expect(messageSelection.getState()).toMatchObject({ conv: "c2" });
    expect([...messageSelection.getState().ids]).toEqual(["m9"]);
    sel.toggle("c2", "m9");
    expect(messageSelection.getState()).toMatchObject({ conv: null });
    expect(messageSelection.getState().ids).toBe(empty);
    sel.set("c3", []);
    expect(messageSelection.getState().ids).toBe(empty);
  });
});

describe("the selection follows the chat view", () => {
  const tl = (ids: string[], deleted: string[] = []) => ({ messages: ids.map((id) => ({ id, deleted_at: deleted.includes(id) ? "2026-01-01T00:00:00Z" : null })) });
  it("goes when the open chat changes, loses deleted and unloaded messages, and is untouched otherwise", () => {
    const sel = { conv: "c1", ids: new Set(["m1", "m2", "m3"]) };
    const before = { openId: "c1", timelines: { c1: tl(["m1", "m2", "m3"]) } };
    expect(pruneSelection(sel, before, { ...before, openId: "c2" }).conv).toBeNull();
    expect(pruneSelection(sel, before, { ...before })).toBe(sel);
    const after = pruneSelection(sel, before, { openId: "c1", timelines: { c1: tl(["m2", "m3"], ["m3"]) } });
    expect([...after.ids]).toEqual(["m2"]);
    expect(pruneSelection(sel, before, { openId: "c1", timelines: {} }).conv).toBeNull();
  });
});

describe("selection, pins, forward and find", () => {
  const order = ["1", "2", "3", "4", "5", "6", "7", "8", "9"];
  it("dragging from 5 to 9 selects 5 to 9; back to 7 leaves 5 to 7; starting on a selected one removes", () => {
    expect([...dragSelection(new Set(), order, "5", "9")]).toEqual(["5", "6", "7", "8", "9"]);
    expect([...dragSelection(new Set(), order, "5", "7")]).toEqual(["5", "6", "7"]);
    expect([...dragSelection(new Set(["1", "5", "6"]), order, "5", "6")]).toEqual(["1"]);
  });
  it("selected messages are those still there and not deleted, in timeline order", () => {
    const list = [msg({ id: "a", seq: 1 }), msg({ id: "b", seq: 2, deleted_at: "x" }), msg({ id: "c", seq: 3 })];
    expect(selectedMessages(list, new Set(["c", "b", "a", "gone"])).map((m) => m.id)).toEqual(["a", "c"]);
  });
  it("copying several gives blocks with name and bracketed time, apart by an empty line", () => {
    const list = [msg({ id: "a", body: "one" }), msg({ id: "b", body: "two" }), msg({ id: "c", body: null, kind: "file" })];
    const text = copyText(list, () => "Ana", () => "T", () => "File");
    expect(text).toBe("Ana, [T]\none\n\nAna, [T]\ntwo\n\nAna, [T]\nFile");
    expect(copyText([list[0]], () => "Ana", () => "T", () => "")).toBe("one");
  });
  it("the unpin button hides for members when only admins pin", () => {
    const mod = (pin: string, can_moderate: boolean) => chat("c", { moderation: { permissions: { pin }, can_moderate } as never });
    expect(mayUnpin(mod("admins", false))).toBe(false);
    expect(mayUnpin(mod("admins", true))).toBe(true);
    expect(mayUnpin(mod("all", false))).toBe(true);
    expect(mayUnpin(chat("c"))).toBe(true);
  });
  it("forward targets leave out encrypted chats and those the user cannot write to, and match names", () => {
    const convs = Object.fromEntries([
      chat("a", { title: "Family" }), chat("e", { title: "Secret", encrypted: true }),
      chat("d", { kind: "dm", other_user: user("u", "Ana Lee", "ana") }),
      chat("n", { title: "No", moderation: { can_send: false } as never }),
    ].map((c) => [c.id, c]));
    const words = { unnamed: "?", saved: "S" };
    expect(forwardTargets(convs, "", false, words).map((c) => c.id).sort()).toEqual(["a", "d"]);
    expect(forwardTargets(convs, "", true, words).map((c) => c.id)).toEqual(["a"]);
    expect(forwardTargets(convs, "@an", false, words).map((c) => c.id)).toEqual(["d"]);
  });
  it("local find matches Arabic with or without diacritics and Arabic-Indic digits, newest first", () => {
    expect(findForm("مُحَمَّد")).toBe(findForm("محمد"));
    expect(findForm("٤٢")).toBe("42");
    expect(findForm("أحمد")).toBe(findForm("احمد"));
    const list = [msg({ id: "a", seq: 1, body: "كتاب جديد" }), msg({ id: "b", seq: 2, body: "كِتَابٌ قديم" }), msg({ id: "c", seq: 3, body: "كتاب", deleted_at: "x" })];
    expect(localFind(list, "كتاب").map((m) => m.id)).toEqual(["b", "a"]);
    expect(localFind(list, "كتاب جديد").map((m) => m.id)).toEqual(["a"]);
  });
});
