// What one message shows and which of its actions are offered: pure rules, no React.
import type { Attachment, ConversationFacts, Message, Sticker, StickerFormat } from "./records";

export const QUICK_REACTIONS = ["👍", "❤️", "😂", "😮", "😢", "🙏"];

export type SendBlock = "restricted" | "admins" | "other" | null;

const parsesAsTime = (t: string) => !Number.isNaN(Date.parse(t));

export function send_block(c: ConversationFacts, now = Date.now()): SendBlock {
  const m = c.moderation;
  if (!m || m.can_send) return null;
  if (m.restricted_until != null && (!parsesAsTime(m.restricted_until) || Date.parse(m.restricted_until) > now)) return "restricted";
  if (m.permissions.send === "admins" && !m.can_moderate) return "admins";
  if (m.restricted_until != null) return null;
  return "other";
}

export function may_pin(c: ConversationFacts): boolean {
  const m = c.moderation;
  return !m || m.can_moderate || m.permissions.pin !== "admins";
}

export const is_group_like = (kind: string) => kind === "group" || kind === "channel" || kind === "other";

// Sizes a sticker file may have before it is shown as a sticker at all.
export const STICKER_LIMITS: Record<StickerFormat, number> = { static: 512 * 1024, webp_anim: 512 * 1024, lottie: 64 * 1024, webm: 256 * 1024 };
// The unpacked animation document of a lottie sticker, and how deep its JSON may nest.
export const LOTTIE_JSON_LIMIT = 1024 * 1024;
export const LOTTIE_JSON_DEPTH = 64;

const STICKER_FILE = /^sticker\.[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\.(png|webp|tgs|webm)$/;

export interface ShownSticker { sticker: Sticker; fromFile: boolean }

/** The sticker format of a file named like a sticker whose size is within that format's limit. */
export function sticker_file_format(filename: string, size: number): StickerFormat | null {
  const m = STICKER_FILE.exec(filename);
  if (!m) return null;
  const format: StickerFormat = m[1] === "tgs" ? "lottie" : m[1] === "webm" ? "webm" : "static";
  return size > 0 && size <= STICKER_LIMITS[format] ? format : null;
}

function stickerFromFile(a: Attachment): Sticker | null {
  const format = sticker_file_format(a.filename, a.size_bytes);
  if (!format) return null;
  return {
    id: a.id, pack_id: a.id, emoji: "", format, content_type: a.content_type ?? "", width: a.width ?? 0,
    height: a.height ?? 0, size_bytes: a.size_bytes, sha256: a.sha256 ?? "",
  };
}

export function sticker_of(m: Message): ShownSticker | null {
  if (m.deleted_at) return null;
  if (m.sticker) return { sticker: m.sticker, fromFile: false };
  if (m.kind === "file" && !m.body && m.attachment && m.attachments.length <= 1) {
    const s = stickerFromFile(m.attachment);
    if (s) return { sticker: s, fromFile: true };
  }
  return null;
}

/** The checks on an unpacked lottie document; a file that fails is shown as a file. */
export function lottie_json_ok(text: string): unknown | null {
  if (text.length > LOTTIE_JSON_LIMIT) return null;
  let depth = 0, inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (inString) {
      if (c === 0x5c) i++;
      else if (c === 0x22) inString = false;
    } else if (c === 0x22) inString = true;
    else if (c === 0x7b || c === 0x5b) { if (++depth > LOTTIE_JSON_DEPTH) return null; }
    else if (c === 0x7d || c === 0x5d) depth--;
  }
  try {
    const doc = JSON.parse(text) as unknown;
    return typeof doc === "object" && doc !== null && !Array.isArray(doc) ? doc : null;
  } catch {
    return null;
  }
}

export type Content =
  | { type: "deleted"; byAdmin: boolean }
  | { type: "encrypted" }
  | { type: "poll" }
  | { type: "request_hidden"; body: string | null }
  | { type: "sticker"; sticker: ShownSticker }
  | { type: "files"; attachments: Attachment[]; body: string | null }
  | { type: "text"; body: string; preview: boolean };

export function attachments_of(m: Message): Attachment[] {
  if (m.attachments.length > 0) return m.attachments;
  return m.attachment ? [m.attachment] : [];
}

export function held_by_request(c: ConversationFacts, me: string): boolean {
  return !!c.request && c.request.by_user_id !== me;
}

export function content_of(m: Message, c: ConversationFacts, me: string): Content {
  if (m.deleted_at) return { type: "deleted", byAdmin: m.deleted_by != null && m.deleted_by !== m.sender_id };
  if (m.kind === "encrypted") return { type: "encrypted" };
  if (m.poll) return { type: "poll" };
  const sticker = sticker_of(m);
  const request = held_by_request(c, me);
  if (request && (sticker || m.kind === "file" || m.kind === "voice")) return { type: "request_hidden", body: sticker ? null : m.body || null };
  if (sticker) return { type: "sticker", sticker };
  if (m.kind === "file" || m.kind === "voice") return { type: "files", attachments: attachments_of(m), body: m.body || null };
  return { type: "text", body: m.body ?? "", preview: !request && m.link_preview != null };
}

const INLINE_MAX = 50 * 1024 * 1024;
export function shown_inline(a: Attachment): boolean {
  const t = (a.content_type ?? "").toLowerCase();
  return a.status === "ready" && (t.startsWith("image/") || t.startsWith("video/")) && a.size_bytes > 0 && a.size_bytes <= INLINE_MAX;
}

export type BubbleKind = "deleted" | "sticker" | "media" | "media_bare" | "plain";

export interface FrameFacts { senderName: boolean; quote: boolean; inThread: boolean }

export function bubble_kind(m: Message, content: Content, f: FrameFacts): BubbleKind {
  if (content.type === "deleted") return "deleted";
  if (content.type === "sticker") return "sticker";
  const files = attachments_of(m);
  if (content.type === "files" && m.kind === "file" && files.length > 0 && files.every(shown_inline)) {
    const threadLink = m.thread_root_id != null && !f.inThread;
    const bare = !m.body && m.reactions.length === 0 && !f.senderName && !f.quote && !m.forwarded_from && !threadLink;
    return bare ? "media_bare" : "media";
  }
  return "plain";
}

export interface MenuFacts {
  own: boolean; isGroup: boolean; inThread: boolean; receipts: boolean; ticks: boolean; read: boolean;
  element: { kind: "link" | "email" | "phone" | "copy"; value: string } | null; now?: number;
}

export type MenuEntry =
  | "reactions" | "reply" | "reply_quote" | "thread" | "copy_element" | "copy_text" | "forward" | "pin" | "unpin"
  | "readers" | "read_at" | "select" | "edit" | "delete" | "report";

/** The menu's entries for a message, in order; none for a deleted message. */
export function menu_entries(m: Message, c: ConversationFacts, f: MenuFacts, quote: string | null): MenuEntry[] {
  if (m.deleted_at) return [];
  const block = send_block(c, f.now);
  const maySend = block === null;
  const mayReact = block !== "restricted";
  const hasSticker = sticker_of(m) !== null;
  const out: MenuEntry[] = [];
  if (mayReact) out.push("reactions");
  if (!f.inThread && maySend) out.push(quote ? "reply_quote" : "reply");
  if (can_open_thread(m, c, f.inThread, maySend)) out.push("thread");
  if (f.element) out.push("copy_element");
  if (!hasSticker && (m.kind === "text" || (m.kind === "file" && !!m.body))) out.push("copy_text");
  if (!c.encrypted) out.push("forward");
  if (may_pin(c)) out.push(m.pinned_at ? "unpin" : "pin");
  if (f.own && is_group_like(c.kind) && f.receipts) out.push("readers");
  if (f.own && c.kind === "dm" && f.read && f.receipts && f.ticks) out.push("read_at");
  if (!f.inThread) out.push("select");
  if (can_edit(m, f.own, f.inThread, f.now)) out.push("edit");
  out.push("delete");
  if (!f.own) out.push("report");
  return out;
}

export function can_open_thread(m: Message, c: ConversationFacts, inThread: boolean, maySend: boolean): boolean {
  if (inThread) return false;
  if ((m.thread?.reply_count ?? 0) > 0) return true;
  return is_group_like(c.kind) && !c.encrypted && !m.deleted_at && m.thread_root_id == null && m.kind !== "system" && maySend;
}

export function can_edit(m: Message, own: boolean, inThread: boolean, now = Date.now()): boolean {
  return own && m.kind === "text" && !m.deleted_at && sticker_of(m) === null && !inThread
    && m.editable_until != null && Date.parse(m.editable_until) > now;
}

/** The quote a reply takes from the page's selection inside the message's text. */
export function selected_quote(selection: string, body: string): string | null {
  const s = selection.trim();
  if (s === "" || s === body.trim() || !body.includes(s)) return null;
  return [...s].slice(0, 1024).join("");
}

export const NAMED_SLOW_MODES = [10, 30, 60, 300, 900, 3600, 86400, 604800];

export type ReasonText = { key: string; params?: Record<string, string> };

/** Why a pending message was not sent, as a dictionary entry. */
export function pending_failure_reason(code: string, c: ConversationFacts, when: (iso: string) => string, now = Date.now()): ReasonText {
  const m = c.moderation;
  if (code === "conversation.slow_mode") {
    const s = m?.slow_mode_seconds ?? 0;
    if (NAMED_SLOW_MODES.includes(s)) return { key: "mod.slowFailed", params: { dur: `dur.${s}` } };
    return { key: `error.${code}` };
  }
  if (code === "conversation.restricted" || code === "conversation.admins_only") {
    const block = send_block(c, now);
    if (block === "admins") return { key: "mod.onlyAdmins" };
    if (block === "other") return { key: "mod.cantSend" };
    if (block === "restricted") {
      const until = m!.restricted_until!;
      const t = Date.parse(until);
      if (Number.isNaN(t) || t >= Date.parse("9000-01-01T00:00:00Z")) return { key: "mod.cantSendLifted" };
      return { key: "mod.cantSendUntil", params: { when: when(until) } };
    }
    return code === "conversation.admins_only" ? { key: "mod.onlyAdmins" } : { key: `error.${code}` };
  }
  return { key: `error.${code}` };
}
