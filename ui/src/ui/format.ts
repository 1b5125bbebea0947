// Shared formatters of times, sizes and names. Arabic formats with Latin digits.
import type { Language } from "../i18n/i18n";

const LOCALES: Record<Language, string> = { ar: "ar-IQ-u-nu-latn", en: "en-GB" };
const cache = new Map<string, Intl.DateTimeFormat>();

function dtf(lang: Language, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = lang + JSON.stringify(options);
  let f = cache.get(key);
  if (!f) cache.set(key, (f = new Intl.DateTimeFormat(LOCALES[lang] ?? "en-GB", options)));
  return f;
}

type Ts = string | number | Date;
const toDate = (ts: Ts) => (ts instanceof Date ? ts : new Date(ts));

export const formatTime = (ts: Ts, lang: Language) => dtf(lang, { hour: "numeric", minute: "2-digit" }).format(toDate(ts));
export const formatDateTime = (ts: Ts, lang: Language) =>
  dtf(lang, { day: "2-digit", month: "2-digit", year: "numeric", hour: "numeric", minute: "2-digit" }).format(toDate(ts));
export const formatLongDate = (ts: Ts, lang: Language) => dtf(lang, { day: "numeric", month: "long", year: "numeric" }).format(toDate(ts));
export const formatWeekdayDate = (ts: Ts, lang: Language) => dtf(lang, { weekday: "long", day: "numeric", month: "long" }).format(toDate(ts));

export function dayKey(ts: Ts): string {
  const d = toDate(ts);
  return `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
}

function midnight(d: Date): number {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

export function daysAgo(ts: Ts, now: Ts = Date.now()): number {
  return Math.round((midnight(toDate(now)) - midnight(toDate(ts))) / 86_400_000);
}

export function dayLabel(ts: Ts, lang: Language, words: { today: string; yesterday: string }, now: Ts = Date.now()): string {
  const d = daysAgo(ts, now);
  if (d === 0) return words.today;
  if (d === 1) return words.yesterday;
  if (d >= 2 && d <= 6) return dtf(lang, { weekday: "long" }).format(toDate(ts));
  const sameYear = toDate(ts).getFullYear() === toDate(now).getFullYear();
  return dtf(lang, sameYear ? { day: "numeric", month: "long" } : { day: "numeric", month: "long", year: "numeric" }).format(toDate(ts));
}

export function listTime(ts: Ts, lang: Language, yesterdayText: string, now: Ts = Date.now()): string {
  const d = daysAgo(ts, now);
  if (d === 0) return formatTime(ts, lang);
  if (d === 1) return yesterdayText;
  if (d >= 2 && d <= 6) return dtf(lang, { weekday: "long" }).format(toDate(ts));
  return dtf(lang, { day: "numeric", month: "numeric", year: "2-digit" }).format(toDate(ts));
}

export function initials(name: string): string {
  const parts = (name ?? "").trim().split(/\s+/).filter(Boolean);
  const first = parts.length ? [...parts[0]][0] : undefined;
  if (!first) return "?";
  const cp = first.codePointAt(0)!;
  if (cp >= 0x600 && cp <= 0x6ff) return first;
  const last = parts.length >= 2 ? [...parts[parts.length - 1]][0] : "";
  return (first + last).toUpperCase();
}

export function avatarTone(id: string): number {
  let h = 0;
  for (let i = 0; i < id.length; i++) h = (Math.imul(h, 31) + id.charCodeAt(i)) | 0;
  return (Math.abs(h) % 5) + 1;
}

export function countCodePoints(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

export function isFuture(ts: string | number | null | undefined, now: number = Date.now()): boolean {
  if (ts === null || ts === undefined) return false;
  const t = typeof ts === "number" ? ts : Date.parse(ts);
  return Number.isFinite(t) && t > now;
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const units = ["KB", "MB", "GB"];
  let n = bytes / 1024;
  let u = 0;
  while (n >= 1024 && u < units.length - 1) { n /= 1024; u++; }
  const decimals = n >= 100 || units[u] === "KB" ? 0 : 1;
  return `${n.toFixed(decimals).replace(/\.0$/, "")} ${units[u]}`;
}

export function formatDuration(ms: number): string {
  const s = Math.max(0, Math.round(ms / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export function fileBadge(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  if (dot <= 0) return "FILE";
  const ext = fileName.slice(dot + 1);
  return /^[A-Za-z0-9]{1,5}$/.test(ext) ? ext.toUpperCase() : "FILE";
}

const INLINE_TYPES = new Set(["image/png", "image/jpeg", "image/gif", "image/webp"]);
export function isInlineImage(contentType: string, sizeBytes: number): boolean {
  const t = (contentType ?? "").split(";")[0].trim().toLowerCase();
  return INLINE_TYPES.has(t) && sizeBytes <= 20_971_520;
}

export function formatList(names: string[], lang: Language): string {
  return new Intl.ListFormat(LOCALES[lang] ?? "en-GB", { type: "conjunction" }).format(names);
}

const STRONG = /[\p{L}]/u;
const RIGHT_TO_LEFT = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/u;

/**
 * The direction a line of text reads in, by its first letter (isolate marks skipped,
 * their content not): an English message in an Arabic window reads left to right, so
 * its question mark stays at its end and a cut line loses its end, not its start.
 */
export function textDirection(text: string): "ltr" | "rtl" | undefined {
  for (const ch of text.replace(/[\u2066-\u2069]/gu, "")) {
    if (!STRONG.test(ch)) continue;
    return RIGHT_TO_LEFT.test(ch) ? "rtl" : "ltr";
  }
  return undefined;
}

/** A name from someone else as this page shows it: each bidirectional embedding, override
 * and isolate control becomes U+FFFD, so "evil\u202Egpj.exe" cannot pass for a picture.
 * One code unit for one, so highlight offsets into the name still hold. */
export function shownName(name: string): string {
  return name.replace(/[\u202A-\u202E\u2066-\u2069]/gu, "\uFFFD");
}

/** A sentence that ends on a name ending in a full stop ("Nadia N.") keeps one stop. */
export function oneFinalStop(sentence: string): string {
  return sentence.replace(/\.\.$/u, ".");
}
