import type { MentionUser } from "./rich_text";

export interface KnownUser extends MentionUser { custom_status?: { emoji?: string | null; text?: string | null } | null }
type Search = (query: string) => Promise<unknown>;

// Lookups by lower-case user name, kept for the life of the page; a failed one is dropped.
const lookups = new Map<string, Promise<KnownUser | null>>();

export function forget_mention_lookups(): void {
  lookups.clear();
}

export function resolve_mention(name: string, known: Iterable<KnownUser>, search: Search): Promise<KnownUser | null> {
  const lower = name.toLowerCase();
  for (const u of known) if (u.username.toLowerCase() === lower) return Promise.resolve(u);
  const hit = lookups.get(lower);
  if (hit) return hit;
  const lookup = search(name).then((found) => {
    const list = Array.isArray(found) ? (found as KnownUser[]) : [];
    return list.find((u) => typeof u?.username === "string" && u.username.toLowerCase() === lower) ?? null;
  }, () => {
    lookups.delete(lower);
    return null;
  });
  lookups.set(lower, lookup);
  return lookup;
}
