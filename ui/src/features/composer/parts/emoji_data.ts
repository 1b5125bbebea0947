// The emoji set, loaded from the data package on first use so the first frame stays small.
// Arabic names come from CLDR's annotations, fetched only for an Arabic window.
import type { Language } from "../../../i18n/i18n";
import type { EmojiEntry } from "./composer_rules";

interface CompactEmoji { unicode: string; label: string; hexcode: string; tags?: string[]; group?: number; order?: number; skins?: { unicode: string }[] }

/** CLDR's names of an emoji: its keywords ("default") and its spoken name ("tts"). */
export interface CldrNames { default?: string[]; tts?: string[] }

export interface EmojiData { list: EmojiEntry[]; byCode: Map<string, string> }

const loaded: Partial<Record<Language, EmojiData>> = {};
const loading: Partial<Record<Language, Promise<EmojiData>>> = {};

/** The emoji set in a language when it is already loaded. */
export function emojiDataNow(lang: Language): EmojiData | null {
  return loaded[lang] ?? null;
}

export function buildEmojiData(compact: CompactEmoji[], codes: Record<string, string | string[]>): EmojiData {
  const list: EmojiEntry[] = [];
  const byCode = new Map<string, string>();
  for (const c of compact) {
    if (c.group === undefined || c.group === 2) continue; // 2: skin tone components
    const raw = codes[c.hexcode];
    const shortcodes = raw === undefined ? [] : Array.isArray(raw) ? raw : [raw];
    for (const s of shortcodes) if (!byCode.has(s)) byCode.set(s, c.unicode);
    list.push({ emoji: c.unicode, label: c.label, shortcodes, tags: c.tags ?? [], group: c.group, skins: c.skins?.map((s) => s.unicode) });
  }
  return { list, byCode };
}

const noSelector = (s: string) => s.replace(/\uFE0F/g, "");

/** The set with another language's names: its spoken name as the label, its keywords (and
 *  their words) beside the English ones for search. CLDR writes many emoji without the
 *  variation selector the emoji package has (or the other way), so both forms match; an
 *  emoji CLDR does not name keeps its English name. */
export function localizeEmojiData(base: EmojiData, names: Record<string, CldrNames>): EmojiData {
  const byKey = new Map<string, CldrNames>();
  for (const [k, v] of Object.entries(names)) byKey.set(k, v);
  for (const [k, v] of Object.entries(names)) if (!byKey.has(noSelector(k))) byKey.set(noSelector(k), v);
  const list = base.list.map((e): EmojiEntry => {
    const n = byKey.get(e.emoji) ?? byKey.get(noSelector(e.emoji));
    const label = n?.tts?.[0];
    if (!n || !label) return e;
    const words = (n.default ?? []).concat(label).flatMap((k) => [k.toLowerCase(), ...k.toLowerCase().split(/\s+/)]);
    return { ...e, label, altLabel: e.label, tags: [...new Set([...words, ...e.tags])] };
  });
  return { list, byCode: base.byCode };
}

function fetchEmojiData(lang: Language): Promise<EmojiData> {
  if (lang === "ar") {
    // The derived names are the sequences (hair styles, directions, couples) the base
    // annotations leave out.
    return Promise.all([
      loadEmojiData("en"),
      import("cldr-annotations-modern/annotations/ar/annotations.json"),
      import("cldr-annotations-derived-modern/annotationsDerived/ar/annotations.json"),
    ]).then(([base, a, d]) => localizeEmojiData(base, {
      ...((d.default ?? d) as unknown as { annotationsDerived: { annotations: Record<string, CldrNames> } }).annotationsDerived.annotations,
      ...((a.default ?? a) as unknown as { annotations: { annotations: Record<string, CldrNames> } }).annotations.annotations,
    }));
  }
  return Promise.all([
    import("emojibase-data/en/compact.json"),
    import("emojibase-data/en/shortcodes/emojibase.json"),
  ]).then(([c, s]) => buildEmojiData((c.default ?? c) as unknown as CompactEmoji[], (s.default ?? s) as unknown as Record<string, string | string[]>));
}

/** The emoji set with a language's names, fetched once per language. */
export function loadEmojiData(lang: Language): Promise<EmojiData> {
  const have = loaded[lang];
  if (have) return Promise.resolve(have);
  loading[lang] ??= fetchEmojiData(lang).then((d) => {
    loaded[lang] = d;
    return d;
  }).catch((e) => { delete loading[lang]; throw e; });
  return loading[lang];
}

/** The emoji in the chosen skin tone (0: none, 1 to 5: the tones), when it has tones. */
export function inTone(e: EmojiEntry, tone: number): string {
  return tone > 0 && e.skins && e.skins[tone - 1] ? e.skins[tone - 1] : e.emoji;
}

const RECENT_KEY = "vy.recentEmoji";
const TONE_KEY = "vy.emojiTone";

export function readRecent(): string[] {
  try {
    const v = JSON.parse(localStorage.getItem(RECENT_KEY) ?? "[]");
    return Array.isArray(v) ? v.filter((x) => typeof x === "string") : [];
  } catch { return []; }
}
export function writeRecent(list: string[]): void {
  try { localStorage.setItem(RECENT_KEY, JSON.stringify(list)); } catch { /* kept for this window only */ }
}
export function readTone(): number {
  try { const n = Number(localStorage.getItem(TONE_KEY)); return n >= 0 && n <= 5 ? n : 0; } catch { return 0; }
}
export function writeTone(n: number): void {
  try { localStorage.setItem(TONE_KEY, String(n)); } catch { /* kept for this window only */ }
}
