// The emoji set, loaded from the data package on first use so the first frame stays small.
import type { EmojiEntry } from "./composer_rules";

interface CompactEmoji { unicode: string; label: string; hexcode: string; tags?: string[]; group?: number; order?: number; skins?: { unicode: string }[] }

export interface EmojiData { list: EmojiEntry[]; byCode: Map<string, string> }

let loaded: EmojiData | null = null;
let loading: Promise<EmojiData> | null = null;

export function emojiDataNow(): EmojiData | null {
  return loaded;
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

export function loadEmojiData(): Promise<EmojiData> {
  if (loaded) return Promise.resolve(loaded);
  loading ??= Promise.all([
    import("emojibase-data/en/compact.json"),
    import("emojibase-data/en/shortcodes/emojibase.json"),
  ]).then(([c, s]) => {
    loaded = buildEmojiData((c.default ?? c) as unknown as CompactEmoji[], (s.default ?? s) as unknown as Record<string, string | string[]>);
    return loaded;
  }).catch((e) => { loading = null; throw e; });
  return loading;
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
