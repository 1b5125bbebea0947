// The 20 stickers each user sent last, newest first, kept in local storage.
import type { Sticker } from "../../message";

const KEY = "vy.stickers.recent.";
const MAX = 20;

let me: string | null = null;
let items: Sticker[] = [];

function store() {
  if (me === null) return;
  try { localStorage.setItem(KEY + me, JSON.stringify(items)); } catch { /* a full or closed store: kept in memory */ }
}

export const RecentStickers = {
  load(user: string): Sticker[] {
    if (user === me) return items;
    me = user;
    items = [];
    try {
      const v: unknown = JSON.parse(localStorage.getItem(KEY + user) ?? "[]");
      if (Array.isArray(v)) {
        items = v.filter((s): s is Sticker =>
          typeof s === "object" && s !== null && typeof s.id === "string" && typeof s.format === "string");
      }
    } catch { items = []; }
    return items;
  },
  used(user: string, sticker: Sticker): Sticker[] {
    this.load(user);
    items = [sticker, ...items.filter((s) => s.id !== sticker.id)].slice(0, MAX);
    store();
    return items;
  },
  keepOnly(user: string, ids: Set<string>): Sticker[] {
    this.load(user);
    const kept = items.filter((s) => ids.has(s.id));
    if (kept.length !== items.length) {
      items = kept;
      store();
    }
    return items;
  },
  items: () => items,
  /** Forgets what is in memory (a sign-out, tests). */
  reset() { me = null; items = []; },
};
