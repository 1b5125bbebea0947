// The composer's decisions, apart from the page: limits, keys, shortcodes, batches, slow mode.
import type { Moderation } from "../../../ipc/types";
import { countCodePoints } from "../../../ui/format";

export const MAX_CHARS = 4000;
export const COUNTER_FROM = 3500;
export const MAX_BOX_PX = 200;
export const TALL_FROM_PX = 44;
export const SHORTCODE_OFFERS = 8;
export const RECENT_EMOJI = 27;
export const ALBUM_MAX = 10;
export const PREVIEW_DELAY_MS = 500;
export const PREVIEW_WAIT_MS = 1500;
export const PREVIEW_CACHE = 20;
export const MIN_VOICE_MS = 1000;
export const VOICE_TYPING_MS = 4000;
export const DEFAULT_MAX_VOICE_MS = 900_000;
export const MENTION_SEARCH_DELAY_MS = 120;

export type LengthState = { n: number; counter: boolean; tooLong: boolean };

export function lengthState(text: string): LengthState {
  const n = countCodePoints(text.trim());
  return { n, counter: n >= COUNTER_FROM, tooLong: n > MAX_CHARS };
}

/** Enter in the box: send, or a line break inside an open code block (Ctrl or Cmd still sends). */
export function enterAction(beforeCaret: string, e: { shiftKey: boolean; ctrlKey: boolean; metaKey: boolean }): "send" | "newline" {
  if (e.shiftKey) return "newline";
  if (e.ctrlKey || e.metaKey) return "send";
  const fences = beforeCaret.match(/```/g)?.length ?? 0;
  return fences % 2 === 1 ? "newline" : "send";
}

export interface ShortcodeQuery { start: number; query: string }

const SHORTCODE_BODY = /[\p{L}\p{M}\p{N}_+-]/u;
const OPENERS = new Set(["(", "[", "{", "«", '"']);

/** The shortcode being typed before the caret: a colon and 2 to 40 name characters. */
export function shortcodeQueryAt(text: string, caret: number): ShortcodeQuery | null {
  let i = caret;
  while (i > 0 && SHORTCODE_BODY.test(text[i - 1]) && caret - i <= 40) i--;
  const len = caret - i;
  if (len < 2 || len > 40 || i === 0 || text[i - 1] !== ":") return null;
  const colon = i - 1;
  const before = colon > 0 ? text[colon - 1] : "";
  if (before && !/\s/u.test(before) && !OPENERS.has(before)) return null;
  const blank = Math.max(text.lastIndexOf(" ", colon), text.lastIndexOf("\n", colon));
  const ticks = (text.slice(blank + 1, colon).match(/`/g) ?? []).length;
  if (ticks % 2 === 1) return null;
  return { start: colon, query: text.slice(i, caret) };
}

/** altLabel: the English name kept for search when the label is another language's. */
export interface EmojiEntry { emoji: string; label: string; altLabel?: string; shortcodes: string[]; tags: string[]; group: number; skins?: string[] }

/** Whether the emoji's name (or its English one) holds the text. */
export function labelHas(e: EmojiEntry, text: string): boolean {
  const q = text.toLowerCase();
  return e.label.toLowerCase().includes(q) || (e.altLabel?.toLowerCase().includes(q) ?? false);
}

/** The rank of an emoji for a query; lower is better, null when it does not match. */
export function rankEmoji(e: EmojiEntry, query: string): number | null {
  const q = query.toLowerCase();
  if (e.shortcodes.some((s) => s === q)) return 0;
  if (e.shortcodes.some((s) => s.startsWith(q))) return 1;
  if (e.shortcodes.some((s) => s.split(/[_-]/).some((p) => p.startsWith(q)))) return 2;
  const words = q.split(/[_\s-]+/).filter(Boolean);
  if (words.length && words.every((w) => e.tags.some((k) => k.startsWith(w)))) return 3;
  if (labelHas(e, q.replace(/_/g, " "))) return 4;
  return null;
}

export function emojiOffers(all: EmojiEntry[], query: string, recent: string[]): EmojiEntry[] {
  const ranked: { e: EmojiEntry; r: number; i: number }[] = [];
  for (const e of all) {
    const r = rankEmoji(e, query);
    if (r === null) continue;
    const at = recent.indexOf(e.emoji);
    ranked.push({ e, r, i: at < 0 ? Number.MAX_SAFE_INTEGER : at });
  }
  ranked.sort((a, b) => a.r - b.r || a.i - b.i);
  return ranked.slice(0, SHORTCODE_OFFERS).map((x) => x.e);
}

/** After a closing colon of a known shortcode: the text with the emoji in its place. */
export function closeShortcode(text: string, caret: number, lookup: (code: string) => string | undefined): { text: string; caret: number; emoji: string } | null {
  if (caret === 0 || text[caret - 1] !== ":") return null;
  const q = shortcodeQueryAt(text, caret - 1);
  if (!q) return null;
  const emoji = lookup(q.query.toLowerCase());
  if (!emoji) return null;
  return { text: text.slice(0, q.start) + emoji + text.slice(caret), caret: q.start + emoji.length, emoji };
}

export function pushRecent(recent: string[], emoji: string): string[] {
  return [emoji, ...recent.filter((e) => e !== emoji)].slice(0, RECENT_EMOJI);
}

const TRAILING = /[.,;:!?)\]}'"،؛]+$/u;

/** The first http or https link of a text, without trailing punctuation. */
export function previewUrl(text: string): string | null {
  const m = /https?:\/\/[^\s<>"'`]+/i.exec(text);
  if (!m) return null;
  const url = m[0].replace(TRAILING, "");
  return url.length > "https://".length - 1 ? url : null;
}

/** When slow mode lets the user send again (ms since 1970), or null when it does not apply. */
export function slowModeUntil(m: Moderation | null | undefined, lastNoted: number | undefined): number | null {
  if (!m || m.can_moderate || !m.slow_mode_seconds) return null;
  const server = m.next_send_at ? Date.parse(m.next_send_at) : 0;
  const local = lastNoted !== undefined ? lastNoted + m.slow_mode_seconds * 1000 : 0;
  const until = Math.max(Number.isNaN(server) ? 0 : server, local);
  return until || null;
}

export function slowModeApplies(m: Moderation | null | undefined): boolean {
  return !!m && !m.can_moderate && m.slow_mode_seconds > 0;
}

export function waitText(ms: number): string {
  const s = Math.ceil(ms / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export function countsEncrypted(c: { encrypted: boolean; kind: string }, e2eRequired: boolean): boolean {
  return c.encrypted || (e2eRequired && c.kind === "dm");
}

export function linkPreviewsAllowed(): boolean {
  try { return localStorage.getItem("vy.sendLinkPreviews") !== "off"; } catch { return true; }
}
