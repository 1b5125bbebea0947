// How the people picker reads what is typed: a lookup name from "@name" or a contact
// link, and the contacts that match the rest.
import type { Contact, User } from "../../../ipc/types";

const LOOKUP_NAME = /^[a-z0-9._-]{1,32}$/;

export function lookupName(text: string): string | null {
  let s = text.trim();
  const at = s.indexOf("/u/");
  if (at >= 0) {
    s = s.slice(at + 3);
    const end = s.search(/[/?#]/);
    if (end >= 0) s = s.slice(0, end);
  }
  if (s.startsWith("@")) s = s.slice(1);
  s = s.toLowerCase();
  return LOOKUP_NAME.test(s) ? s : null;
}

export function looksLikeLookup(text: string): boolean {
  return (text.includes("/u/") || text.trimStart().startsWith("@")) && lookupName(text) !== null;
}

const MARKS = /[\u0610-\u061A\u064B-\u065F\u0670\u06D6-\u06ED\u0640\u200C-\u200F\u061C]/g;
const LETTERS: Record<string, string> = {
  "\u0623": "\u0627", "\u0625": "\u0627", "\u0622": "\u0627", "\u0671": "\u0627",
  "\u0649": "\u064A", "\u06CC": "\u064A", "\u06CE": "\u064A", "\u0626": "\u064A",
  "\u0643": "\u06A9",
  "\u0629": "\u0647", "\u06D5": "\u0647", "\u06BE": "\u0647",
  "\u0624": "\u0648",
};

/** Search text folded so that spelling variants of Arabic and Persian letters and digits match. */
export function searchNormalize(text: string): string {
  return text.normalize("NFKC").toLocaleLowerCase()
    .replace(MARKS, "")
    .replace(/[\u0660-\u0669]/g, (d) => String(d.charCodeAt(0) - 0x0660))
    .replace(/[\u06F0-\u06F9]/g, (d) => String(d.charCodeAt(0) - 0x06F0))
    .replace(/[\u0623\u0625\u0622\u0671\u0649\u06CC\u06CE\u0626\u0643\u0629\u06D5\u06BE\u0624]/g, (c) => LETTERS[c] ?? c);
}

export function filterContacts(contacts: Contact[] | null, query: string): User[] {
  const users = (contacts ?? []).map((c) => c.user);
  let needle = query.trim();
  if (needle.startsWith("@")) needle = needle.slice(1);
  needle = searchNormalize(needle);
  if (!needle) return users;
  return users.filter((u) => searchNormalize(u.display_name).includes(needle) || u.username.includes(needle));
}
