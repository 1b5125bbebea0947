// What the studio reads of the sticker library the chat store keeps.
import type { Sticker } from "../../message";

export interface Pack {
  id: string;
  owner_id: string;
  title: string;
  visibility: "shared" | "private";
  company: boolean;
  source: string;
  sticker_count: number;
  stickers: Sticker[];
}

export const MAX_STICKERS = 120;
export const MAX_TITLE = 64;

/** Code points of the text. */
export const codePoints = (s: string) => [...s].length;

/** A pack name the service takes: 1 to 64 code points once trimmed. */
export const titleOk = (s: string) => { const n = codePoints(s.trim()); return n >= 1 && n <= MAX_TITLE; };

/** The list with item `i` moved by `by` places; the same list when it cannot move. */
export function moved<T>(list: T[], i: number, by: number): T[] {
  const j = i + by;
  if (i < 0 || i >= list.length || j < 0 || j >= list.length) return list;
  const out = list.slice();
  const [x] = out.splice(i, 1);
  out.splice(j, 0, x);
  return out;
}

export function librarySides(packs: Pack[], picker: string[], me: string) {
  const byId = new Map(packs.map((p) => [p.id, p]));
  return {
    byId,
    mine: packs.filter((p) => p.owner_id === me),
    inPicker: picker.map((id) => byId.get(id)).filter((p): p is Pack => Boolean(p)),
  };
}
