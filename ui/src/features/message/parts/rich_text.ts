// Message bodies as rich text: fenced code blocks, then tokens inside the rest. Every
// scanner here is hand-written and moves forward only, so hostile text costs linear time.

export type Segment = { type: "text"; text: string } | { type: "code"; lang: string | null; code: string };
export type Token =
  | { type: "text"; text: string }
  | { type: "code"; text: string; value: string }
  | { type: "link"; text: string; url: string }
  | { type: "email"; text: string; address: string }
  | { type: "mention"; text: string }
  | { type: "phone"; text: string; number: string }
  | { type: "number"; text: string; value: string };

const LANGUAGES: Record<string, string[]> = {
  javascript: ["js", "jsx"], typescript: ["ts", "tsx"], json: [], python: ["py"], go: ["golang"],
  rust: ["rs"], sql: [], bash: ["sh", "shell", "zsh"], xml: ["html", "xhtml", "svg"], css: [], scss: [],
  java: [], kotlin: ["kt"], swift: [], c: ["h"], cpp: ["c++", "cc", "hpp"], csharp: ["cs", "c#"], php: [],
  yaml: ["yml"], dart: [], diff: ["patch"], markdown: ["md"], dockerfile: ["docker"], ini: ["toml"],
  plaintext: ["text", "txt"],
};
const LANGUAGE_OF = new Map<string, string>();
for (const [lang, names] of Object.entries(LANGUAGES)) {
  LANGUAGE_OF.set(lang, lang);
  for (const n of names) LANGUAGE_OF.set(n, lang);
}
export const HIGHLIGHT_LANGUAGES = Object.keys(LANGUAGES);

export function code_language_of(name: string): string | null {
  return LANGUAGE_OF.get(name.toLowerCase()) ?? null;
}

const FENCE = "```";
const isSpace = (c: string) => /\s/.test(c);
const isFenceName = (s: string) => s.length >= 1 && [...s].length <= 20 && /^[A-Za-z0-9_+#.-]+$/.test(s);

function parseFence(content: string): { lang: string | null; code: string } {
  let lang: string | null = null;
  let code: string;
  const nl = content.indexOf("\n");
  if (nl >= 0) {
    const first = content.slice(0, nl).trim();
    if (first === "") code = content.slice(nl + 1);
    else if (isFenceName(first)) { lang = first; code = content.slice(nl + 1); }
    else code = content;
  } else {
    let i = 0;
    while (i < content.length && !isSpace(content[i])) i++;
    let j = i;
    while (j < content.length && isSpace(content[j])) j++;
    const head = content.slice(0, i);
    if (i < content.length && j < content.length && code_language_of(head) !== null) { lang = head; code = content.slice(j); }
    else code = content;
  }
  if (code.endsWith("\r\n")) code = code.slice(0, -2);
  else if (code.endsWith("\n")) code = code.slice(0, -1);
  return { lang, code };
}

export function split_code_fences(body: string): Segment[] {
  const out: Segment[] = [];
  const addText = (text: string) => {
    if (text === "") return;
    const last = out[out.length - 1];
    if (last && last.type === "text") last.text += text;
    else out.push({ type: "text", text });
  };
  const afterBlock = () => out.length > 0 && out[out.length - 1].type === "code";
  let pos = 0;
  for (;;) {
    const open = body.indexOf(FENCE, pos);
    if (open < 0) break;
    const close = body.indexOf(FENCE, open + 3);
    const content = close < 0 ? body.slice(open + 3) : body.slice(open + 3, close);
    const end = close < 0 ? body.length : close + 3;
    const { lang, code } = parseFence(content);
    if (code === "") {
      let text = body.slice(pos, end);
      if (afterBlock() && text.startsWith("\n")) text = text.slice(1);
      addText(text);
      pos = end;
      continue;
    }
    let before = body.slice(pos, open);
    if (afterBlock() && before.startsWith("\n")) before = before.slice(1);
    if (before.endsWith("\n")) before = before.slice(0, -1);
    addText(before);
    out.push({ type: "code", lang, code });
    pos = end;
  }
  let rest = body.slice(pos);
  if (afterBlock() && rest.startsWith("\n")) rest = rest.slice(1);
  addText(rest);
  if (out.length === 0) out.push({ type: "text", text: "" });
  return out;
}

export function message_plain_text(body: string): string {
  if (!body.includes(FENCE)) return body;
  return split_code_fences(body).map((s) => (s.type === "code" ? s.code : s.text)).join("\n");
}

export function caret_in_code_fence(text: string, position: number): boolean {
  let marks = 0;
  for (let i = text.indexOf(FENCE); i >= 0 && i <= position - 3; i = text.indexOf(FENCE, i + 3)) marks++;
  return marks % 2 === 1;
}

// Character classes. Digits are the ASCII, Arabic-Indic and Extended Arabic-Indic sets.
const digitValue = (c: number): number => {
  if (c >= 0x30 && c <= 0x39) return c - 0x30;
  if (c >= 0x660 && c <= 0x669) return c - 0x660;
  if (c >= 0x6f0 && c <= 0x6f9) return c - 0x6f0;
  return -1;
};
const isDigit = (c: number) => digitValue(c) >= 0;
const isAsciiLetter = (c: number) => (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a);
const isCapital = (c: number) => c >= 0x41 && c <= 0x5a;
const LETTER_OR_NUMBER = /[\p{L}\p{N}]/u;
const LATIN = /\p{Script=Latin}/u;
const isLetterOrDigitAt = (s: string, i: number) => i >= 0 && i < s.length && LETTER_OR_NUMBER.test(s[i]);
const isLatinAt = (s: string, i: number) => i >= 0 && i < s.length && LATIN.test(s[i]);
const isNameChar = (c: number) => isAsciiLetter(c) || (c >= 0x30 && c <= 0x39) || c === 0x2e || c === 0x5f || c === 0x2d;
const isLocalChar = (c: number) => isNameChar(c) || c === 0x25 || c === 0x2b;
const isLabelChar = (c: number) => isAsciiLetter(c) || (c >= 0x30 && c <= 0x39) || c === 0x2d;
const LINK_STOP = new Set([..." \t\n\r\f\v<>\"'`"].map((c) => c.charCodeAt(0)));
const LINK_TRAIL = new Set([...".,;:!?)]}'\"\u060c\u061b"].map((c) => c.charCodeAt(0)));

export function normalize_digits(text: string): string {
  let out = "";
  for (const ch of text) {
    const v = digitValue(ch.charCodeAt(0));
    out += v >= 0 ? String(v) : ch;
  }
  return out;
}

type Match = { end: number; tokens: Token[] };

function matchCode(s: string, p: number): Match | null {
  if (s.charCodeAt(p) !== 0x60) return null;
  let i = p + 1, n = 0;
  while (i < s.length && n <= 200) {
    const c = s.charCodeAt(i);
    if (c === 0x60) break;
    if (c === 0x0a || c === 0x0d) return null;
    i += c >= 0xd800 && c <= 0xdbff ? 2 : 1;
    n++;
  }
  if (i >= s.length || s.charCodeAt(i) !== 0x60 || n < 1 || n > 200) return null;
  const inner = s.slice(p + 1, i);
  return { end: i + 1, tokens: [{ type: "code", text: inner, value: inner }] };
}

function linkEnd(s: string, p: number): number {
  let start: number;
  if (s.startsWith("https://", p)) start = p + 8;
  else if (s.startsWith("http://", p)) start = p + 7;
  else return -1;
  let i = start;
  while (i < s.length && !LINK_STOP.has(s.charCodeAt(i)) && !isSpace(s[i])) i++;
  return i > start ? i : -1;
}

function matchLink(s: string, p: number): Match | null {
  const end = linkEnd(s, p);
  if (end < 0) return null;
  let cut = end;
  while (cut > p && LINK_TRAIL.has(s.charCodeAt(cut - 1))) cut--;
  const url = s.slice(p, cut);
  const tokens: Token[] = [{ type: "link", text: url, url }];
  if (cut < end) tokens.push({ type: "text", text: s.slice(cut, end) });
  return { end, tokens };
}

/** The domain after an "@" at `at`, or -1: labels, then a last label of 2+ letters. */
function domainEnd(s: string, at: number): number {
  let i = at + 1;
  let best = -1;
  let labels = 0;
  for (;;) {
    const start = i;
    while (i < s.length && isLabelChar(s.charCodeAt(i))) i++;
    if (i === start) break;
    if (labels >= 1) {
      let k = start;
      while (k < i && isAsciiLetter(s.charCodeAt(k))) k++;
      if (k - start >= 2) best = k;
    }
    labels++;
    if (s.charCodeAt(i) !== 0x2e) break;
    i++;
  }
  return best;
}

class Scanner {
  // The local-part run last looked at and where its address ends (-1: none).
  private runEnd = -1;
  private runMatch = -1;
  steps = 0;
  constructor(private s: string) {}

  email(p: number): Match | null {
    const s = this.s;
    if (!isLocalChar(s.charCodeAt(p))) return null;
    if (p >= this.runEnd) {
      let i = p;
      while (i < s.length && isLocalChar(s.charCodeAt(i))) i++;
      this.steps += i - p;
      this.runEnd = i;
      this.runMatch = s.charCodeAt(i) === 0x40 ? domainEnd(s, i) : -1;
      if (this.runMatch >= 0) this.steps += this.runMatch - i;
    }
    if (this.runMatch < 0) return null;
    let end = this.runMatch;
    const full = end;
    while (end > p && s.charCodeAt(end - 1) === 0x2e) end--;
    const address = s.slice(p, end);
    const tokens: Token[] = [{ type: "email", text: address, address }];
    if (end < full) tokens.push({ type: "text", text: s.slice(end, full) });
    return { end: full, tokens };
  }

  mention(p: number): Match | null {
    const s = this.s;
    if (s.charCodeAt(p) !== 0x40) return null;
    let i = p + 1;
    while (i < s.length && isNameChar(s.charCodeAt(i))) i++;
    if (i === p + 1) return null;
    return { end: i, tokens: [{ type: "mention", text: s.slice(p, i) }] };
  }

  account(p: number): Match | null {
    const s = this.s;
    if (!isCapital(s.charCodeAt(p)) || isLetterOrDigitAt(s, p - 1)) return null;
    // Bounded: the longest account number is 44 characters.
    const m = ACCOUNT.exec(s.slice(p, p + 64));
    if (!m) return null;
    const text = m[0];
    return { end: p + text.length, tokens: [{ type: "number", text, value: text.replace(/ /g, "") }] };
  }

  phone(p: number): Match | null {
    const s = this.s;
    const c0 = s.charCodeAt(p);
    if (!(isDigit(c0) || c0 === 0x2b)) return null;
    const prev = p > 0 ? s.charCodeAt(p - 1) : -1;
    if (prev >= 0 && (isDigit(prev) || prev === 0x2b || isLatinAt(s, p - 1))) return null;
    let i = p;
    if (c0 === 0x2b) i++;
    else if (s.startsWith("00", p) && isDigit(s.charCodeAt(p + 2))) i += 2;
    if (!isDigit(s.charCodeAt(i))) return null;
    i++;
    // Walk the one greedy path; remember every place it could end (after a digit, at a step).
    let best = -1;
    const okEnd = (e: number) => !(isDigit(s.charCodeAt(e)) || isLatinAt(s, e));
    if (okEnd(i)) best = i;
    for (;;) {
      this.steps++;
      const c = s.charCodeAt(i);
      if (isDigit(c)) { i++; if (okEnd(i)) best = i; continue; }
      if ((c === 0x20 || c === 0x2d || c === 0x2e) && isDigit(s.charCodeAt(i + 1))) { i += 2; if (okEnd(i)) best = i; continue; }
      if (c === 0x28) {
        let k = i + 1;
        while (isDigit(s.charCodeAt(k))) k++;
        if (k > i + 1 && s.charCodeAt(k) === 0x29) {
          this.steps += k - i;
          i = k + 1;
          if (s.charCodeAt(i) === 0x20) i++;
          continue;
        }
      }
      break;
    }
    if (best < 0) return null;
    const text = s.slice(p, best);
    return { end: best, tokens: [classifyDigits(text)] };
  }
}

const D = "[0-9\u0660-\u0669\u06f0-\u06f9]";
const ACCOUNT = new RegExp(`^[A-Z]{2}${D}{2}(?: ?(?:[A-Z]|${D}){4}){3,7}(?: ?(?:[A-Z]|${D}){1,4})?(?![\\p{L}\\p{N}])`, "u");

function classifyDigits(text: string): Token {
  const norm = normalize_digits(text);
  const digits = norm.replace(/[^0-9]/g, "");
  if (norm.startsWith("+")) {
    if (digits.length >= 10 && digits.length <= 15) return { type: "phone", text, number: "+" + digits };
  } else if (norm.startsWith("00")) {
    if (digits.length >= 12 && digits.length <= 17) return { type: "phone", text, number: "+" + digits.slice(2) };
  } else if (norm.startsWith("0")) {
    if (digits.length >= 10 && digits.length <= 11 && !text.includes(".")) return { type: "phone", text, number: digits };
  }
  if (digits.length >= 8 && /^[0-9]+$/.test(norm)) return { type: "number", text, value: norm };
  return { type: "text", text };
}

let lastSteps = 0;
/** Work done by the last tokenize call (the tests hold it to a multiple of the length). */
export const tokenizer_steps = () => lastSteps;

export function tokenize_message_text(text: string): Token[] {
  const out: Token[] = [];
  const push = (t: Token) => {
    const last = out[out.length - 1];
    if (t.type === "text") {
      if (t.text === "") return;
      if (last && last.type === "text") { last.text += t.text; return; }
    }
    out.push(t);
  };
  const sc = new Scanner(text);
  let plainFrom = 0;
  let p = 0;
  while (p < text.length) {
    sc.steps++;
    const m = matchCode(text, p) ?? matchLink(text, p) ?? sc.email(p) ?? sc.mention(p) ?? sc.account(p) ?? sc.phone(p);
    if (!m) { p++; continue; }
    push({ type: "text", text: text.slice(plainFrom, p) });
    for (const t of m.tokens) push(t);
    p = plainFrom = m.end;
  }
  push({ type: "text", text: text.slice(plainFrom) });
  lastSteps = sc.steps;
  return out;
}

export function first_link_of(text: string): string | null {
  for (let p = text.indexOf("http"); p >= 0; p = text.indexOf("http", p + 1)) {
    const m = matchLink(text, p);
    if (m) return (m.tokens[0] as { url: string }).url;
  }
  return null;
}

// Mentions in the composer.
export interface MentionQuery { start: number; query: string }

export function mention_query_at(text: string, caret: number): MentionQuery | null {
  let i = caret;
  while (i > 0 && isNameChar(text.charCodeAt(i - 1)) && caret - i <= 32) i--;
  const query = text.slice(i, caret);
  if (query.length > 32) return null;
  if (i === 0 || text[i - 1] !== "@") return null;
  const at = i - 1;
  if (at > 0 && !isSpace(text[at - 1])) return null;
  return { start: at, query };
}

export function insert_mention(text: string, mention: MentionQuery, caret: number, name: string): { text: string; caret: number } {
  let j = caret;
  while (j < text.length && isNameChar(text.charCodeAt(j))) j++;
  let rest = text.slice(j);
  if (rest.startsWith(" ")) rest = rest.slice(1);
  const head = text.slice(0, mention.start) + "@" + name + " ";
  return { text: head + rest, caret: head.length };
}

export interface MentionUser { id: string; username: string; display_name: string }

/** 0 to 3, lower first; null when not offered. */
export function rank_mention_candidate(user: MentionUser, query: string): number | null {
  if (query === "") return 2;
  const q = query.toLowerCase();
  const u = user.username.toLowerCase();
  const d = user.display_name.toLowerCase();
  if (u.startsWith(q)) return 0;
  if (d.startsWith(q) || d.split(/\s+/).some((w) => w.startsWith(q))) return 1;
  if (u.includes(q) || d.includes(q)) return 3;
  return null;
}

export function rank_mentions<T extends MentionUser>(users: T[], meId: string, query: string, locale: string): T[] {
  const collator = new Intl.Collator(locale);
  return users
    .filter((u) => u.id !== meId)
    .map((u) => ({ u, r: rank_mention_candidate(u, query) }))
    .filter((x): x is { u: T; r: number } => x.r !== null)
    .sort((a, b) => a.r - b.r || collator.compare(a.u.display_name, b.u.display_name))
    .map((x) => x.u);
}

export type MentionOffer<T extends MentionUser> = { kind: "user"; user: T } | { kind: "everyone" };

/**
 * The people offered for a query: in group-like chats the members and then everyone;
 * elsewhere the other user first, then the users the search found for the query.
 */
export function mention_offers<T extends MentionUser>(
  chat: { kind: string; members: T[]; other: T | null }, meId: string, query: string, found: T[], locale: string,
): MentionOffer<T>[] {
  const LIMIT = 6;
  if (chat.kind === "group" || chat.kind === "channel" || chat.kind === "other") {
    const offers: MentionOffer<T>[] = rank_mentions(chat.members, meId, query, locale).slice(0, LIMIT).map((user) => ({ kind: "user", user }));
    const q = query.toLowerCase();
    if ("all".startsWith(q) || "everyone".startsWith(q)) offers.push({ kind: "everyone" });
    return offers.slice(0, LIMIT);
  }
  const first = chat.other && chat.other.id !== meId && rank_mention_candidate(chat.other, query) !== null ? [chat.other] : [];
  const rest = query === "" ? [] : rank_mentions(found.filter((u) => u.id !== chat.other?.id), meId, query, locale);
  return [...first, ...rest].slice(0, LIMIT).map((user) => ({ kind: "user", user }));
}
