// In-chat find: the form texts are compared in, and the search of the loaded messages.
import type { Message } from "../../message";

export const FIND_DELAY_MS = 250;
export const FIND_PAGE = 50;
export const FIND_MIN = 2;
export const FIND_PREFETCH = 5;

const DROP = /[\u0610-\u061A\u064B-\u065F\u0670\u06D6-\u06ED\u0640\u200C-\u200F\u061C]/gu;
const MAP: Record<string, string> = {
  "\u0623": "\u0627", "\u0625": "\u0627", "\u0622": "\u0627", "\u0671": "\u0627",
  "\u0649": "\u064A", "\u06CC": "\u064A", "\u06CE": "\u064A", "\u0626": "\u064A",
  "\u0643": "\u06A9",
  "\u0629": "\u0647", "\u06D5": "\u0647", "\u06BE": "\u0647",
  "\u0624": "\u0648",
};

export function findForm(text: string): string {
  let s = text.normalize("NFKC").toLowerCase().replace(DROP, "");
  s = s.replace(/[\u0660-\u0669]/gu, (d) => String(d.charCodeAt(0) - 0x0660));
  s = s.replace(/[\u06F0-\u06F9]/gu, (d) => String(d.charCodeAt(0) - 0x06F0));
  return s.replace(/[\u0622\u0623\u0625\u0671\u0649\u06CC\u06CE\u0626\u0643\u0629\u06D5\u06BE\u0624]/gu, (c) => MAP[c]);
}

/** The loaded messages holding every word of the query, newest first. */
export function localFind(messages: Message[], query: string): Message[] {
  const words = findForm(query).split(/\s+/u).filter(Boolean);
  if (!words.length) return [];
  const out: Message[] = [];
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i];
    if (m.deleted_at || !m.body) continue;
    const f = findForm(m.body);
    if (words.every((w) => f.includes(w))) out.push(m);
  }
  return out;
}
