import { describe, expect, it } from "vitest";
import {
  bubble_kind, content_of, menu_entries, pending_failure_reason, selected_quote, send_block, sticker_of, lottie_json_ok,
  type MenuFacts,
} from "../../../src/features/message/parts/bubble_rules";
import { ANA, ME, chat, file, msg, poll, restricted } from "./fixture";

const STICKER_NAME = "sticker.0b5d5a1e-2f3c-4a5b-8c7d-9e0f1a2b3c4d";
const tomorrow = new Date(Date.now() + 86_400_000).toISOString();
const facts = (over: Partial<MenuFacts> = {}): MenuFacts => ({ own: false, isGroup: true, inThread: false, receipts: true, ticks: true, read: false, element: null, ...over });

describe("what a bubble shows", () => {
  const sticker = { id: "s", pack_id: "p", emoji: "🙂", format: "static" as const, content_type: "image/png", width: 512, height: 512, size_bytes: 9000, sha256: "" };
  it.each([
    ["deleted by the sender", msg({ deleted_at: "x", deleted_by: ANA }), chat(), { type: "deleted", byAdmin: false }],
    ["deleted by an admin", msg({ deleted_at: "x", deleted_by: ME }), chat(), { type: "deleted", byAdmin: true }],
    ["deleted wins over a poll", msg({ deleted_at: "x", poll: poll() }), chat(), { type: "deleted", byAdmin: false }],
    ["encrypted", msg({ kind: "encrypted", body: null }), chat(), { type: "encrypted" }],
    ["poll", msg({ poll: poll() }), chat(), { type: "poll" }],
    ["file held by another's request", msg({ kind: "file", body: "cap", attachment: file() }), chat({ request: { state: "pending", by_user_id: ANA } }), { type: "request_hidden", body: "cap" }],
    ["own request does not hide", msg({ kind: "file", body: null, attachment: file() }), chat({ request: { state: "pending", by_user_id: ME } }), { type: "files", attachments: [file()], body: null }],
    ["text under a request has no preview", msg({ link_preview: { id: "l", url: "https://a.test", site_name: null, title: "T", description: null, has_image: false, image_width: null, image_height: null, image_preview: null } }), chat({ request: { state: "pending", by_user_id: ANA } }), { type: "text", body: "hello", preview: false }],
    ["sticker record", msg({ kind: "file", body: null, sticker }), chat(), { type: "sticker", sticker: { sticker, fromFile: false } }],
    ["voice", msg({ kind: "voice", body: null, attachments: [file({ kind: "voice" })] }), chat(), { type: "files", attachments: [file({ kind: "voice" })], body: null }],
    ["text with body none", msg({ body: null }), chat(), { type: "text", body: "", preview: false }],
  ])("%s", (_n, m, c, want) => {
    expect(content_of(m, c, ME)).toEqual(want);
  });

  it.each([
    ["tgs in limits is a lottie sticker", `${STICKER_NAME}.tgs`, 40_000, "lottie"],
    ["upper-case UUID, webm", `sticker.0B5D5A1E-2F3C-4A5B-8C7D-9E0F1A2B3C4D.webm`, 200_000, "webm"],
    ["png", `${STICKER_NAME}.png`, 100_000, "static"],
    ["tgs over 64 KB stays a file", `${STICKER_NAME}.tgs`, 70_000, null],
    ["webm over 256 KB stays a file", `${STICKER_NAME}.webm`, 300_000, null],
    ["empty file stays a file", `${STICKER_NAME}.png`, 0, null],
    ["other names", "sticker.png", 100, null],
    ["gif is no sticker", `${STICKER_NAME}.gif`, 100, null],
  ])("a file named like a sticker: %s", (_n, filename, size, format) => {
    const m = msg({ kind: "file", body: null, attachment: file({ filename, size_bytes: size }) });
    expect(sticker_of(m)?.sticker.format ?? null).toBe(format);
  });

  it("a sticker-named file with a body or beside another file is a file", () => {
    const a = file({ filename: `${STICKER_NAME}.tgs`, size_bytes: 1000 });
    expect(sticker_of(msg({ kind: "file", body: "hi", attachment: a }))).toBeNull();
    expect(sticker_of(msg({ kind: "file", body: null, attachment: a, attachments: [a, file()] }))).toBeNull();
  });

  it.each([
    ["a small animation", '{"v":"5.7","layers":[]}', true],
    ["not an object", "[1,2]", false],
    ["not JSON", "{", false],
    ["nested too deep", "[".repeat(65) + "]".repeat(65), false],
    ["brackets inside strings do not count", `{"a":"${"[".repeat(100)}"}`, true],
    ["over a megabyte", `{"a":"${"x".repeat(1024 * 1024)}"}`, false],
  ])("lottie document limits: %s", (_n, text, ok) => {
    expect(lottie_json_ok(text) !== null).toBe(ok);
  });

  it.each([
    ["one image, nothing else", msg({ kind: "file", body: null, attachment: file({ content_type: "image/png" }), attachments: [file({ content_type: "image/png" })] }), {}, "media_bare"],
    ["image with a caption", msg({ kind: "file", body: "look", attachments: [file({ content_type: "image/png" })] }), {}, "media"],
    ["image under a sender name", msg({ kind: "file", body: null, attachments: [file({ content_type: "image/png" })] }), { senderName: true }, "media"],
    ["image still scanning", msg({ kind: "file", body: null, attachments: [file({ content_type: "image/png", status: "scanning" })] }), {}, "plain"],
    ["pdf", msg({ kind: "file", body: null, attachments: [file()] }), {}, "plain"],
    ["deleted", msg({ deleted_at: "x" }), {}, "deleted"],
  ])("bubble kind: %s", (_n, m, f, want) => {
    expect(bubble_kind(m, content_of(m, chat(), ME), { senderName: false, quote: false, inThread: false, ...f })).toBe(want);
  });
});

describe("the menu", () => {
  it("a deleted message has none", () => {
    expect(menu_entries(msg({ deleted_at: "x" }), chat(), facts(), null)).toEqual([]);
  });

  it("others' text in a group", () => {
    expect(menu_entries(msg(), chat(), facts(), null)).toEqual(["reactions", "reply", "thread", "copy_text", "forward", "pin", "select", "delete", "report"]);
  });

  it("own message with an open edit window, in a direct chat, read", () => {
    const m = msg({ sender_id: ME, editable_until: new Date(Date.now() + 60_000).toISOString() });
    expect(menu_entries(m, chat({ kind: "dm" }), facts({ own: true, read: true }), "quote"))
      .toEqual(["reactions", "reply_quote", "copy_text", "forward", "pin", "read_at", "select", "edit", "delete"]);
  });

  it("no Edit one minute after the window", () => {
    const m = msg({ sender_id: ME, editable_until: new Date(Date.now() - 60_000).toISOString() });
    expect(menu_entries(m, chat(), facts({ own: true }), null)).not.toContain("edit");
  });

  it("restricted until tomorrow: no reactions, reply or thread", () => {
    const e = menu_entries(msg(), restricted(tomorrow), facts(), null);
    expect(e.filter((x) => ["reactions", "reply", "thread"].includes(x))).toEqual([]);
  });

  it("encrypted: no Forward, no thread; element under the pointer is offered", () => {
    const e = menu_entries(msg(), chat({ encrypted: true }), facts({ element: { kind: "link", value: "https://a.test" } }), null);
    expect(e).not.toContain("forward");
    expect(e).not.toContain("thread");
    expect(e).toContain("copy_element");
    // Who read it stands as in a plain group: on the own message while receipts are on.
    expect(menu_entries(msg({ sender_id: ME }), chat({ encrypted: true }), facts({ own: true }), null)).toContain("readers");
    expect(menu_entries(msg({ sender_id: ME }), chat({ encrypted: true }), facts({ own: true, receipts: false }), null)).not.toContain("readers");
  });

  it("a thread with replies is offered even to a restricted user; never in the thread view", () => {
    const m = msg({ thread: { reply_count: 2, last_reply_at: null, last_reply_seq: null, repliers: [], following: null, last_read_seq: null } });
    expect(menu_entries(m, restricted(tomorrow), facts(), null)).toContain("thread");
    expect(menu_entries(m, chat(), facts({ inThread: true }), null)).not.toContain("thread");
  });
});

describe("send block", () => {
  it.each([
    ["no moderation", chat(), null],
    ["restricted until tomorrow", restricted(tomorrow), "restricted"],
    ["an unparsable restriction counts", restricted("soon"), "restricted"],
    ["admins only", restricted(null, { permissions: { send: "admins", add_members: "", edit_info: "", pin: "admins" } }), "admins"],
    ["a passed restriction", restricted("2000-01-01T00:00:00Z"), null],
    ["other", restricted(null), "other"],
  ])("%s", (_n, c, want) => {
    expect(send_block(c)).toBe(want);
  });
});

describe("selected quote", () => {
  const body = "x".repeat(3000);
  it.each([
    ["the whole body", "hello world", " hello world ", null],
    ["not in the body", "hello world", "bye", null],
    ["blank", "hello world", "  ", null],
    ["a part", "hello world", " world", "world"],
    ["2000 characters give 1024", body, "x".repeat(2000), "x".repeat(1024)],
  ])("%s", (_n, b, sel, want) => {
    expect(selected_quote(sel, b)).toBe(want);
  });
});

describe("why a pending message failed", () => {
  const when = () => "tomorrow 10:00";
  it.each([
    ["named slow mode", "conversation.slow_mode", restricted(null, { slow_mode_seconds: 30, can_send: true }), { key: "mod.slowFailed", params: { dur: "dur.30" } }],
    ["45 s is not named", "conversation.slow_mode", restricted(null, { slow_mode_seconds: 45, can_send: true }), { key: "error.conversation.slow_mode" }],
    ["restricted until tomorrow", "conversation.restricted", restricted(tomorrow), { key: "mod.cantSendUntil", params: { when: "tomorrow 10:00" } }],
    ["restricted for good", "conversation.restricted", restricted("9999-01-01T00:00:00Z"), { key: "mod.cantSendLifted" }],
    ["admins only without a block", "conversation.admins_only", chat(), { key: "mod.onlyAdmins" }],
    ["restricted without a block", "conversation.restricted", chat(), { key: "error.conversation.restricted" }],
    ["anything else", "network.offline", chat(), { key: "error.network.offline" }],
  ])("%s", (_n, code, c, want) => {
    expect(pending_failure_reason(code, c, when)).toEqual(want);
  });
});
