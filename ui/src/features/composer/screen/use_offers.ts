// What the list above the text field offers at the caret: people for an @mention, emoji
// for a :shortcode:. Escape dismisses the list until the caret leaves that query.
import { useEffect, useMemo, useState } from "react";
import type { Conversation, ConversationSummary, User } from "../../../ipc/types";
import { chatApi } from "../../../ipc/api";
import type { Language } from "../../../i18n/i18n";
import { mention_offers, mention_query_at } from "../../message";
import { MENTION_SEARCH_DELAY_MS, emojiOffers, shortcodeQueryAt, type EmojiEntry } from "../parts/composer_rules";
import { emojiDataNow, loadEmojiData, readRecent } from "../parts/emoji_data";

export type Offer =
  | { kind: "user"; user: { id: string; username: string; display_name: string } }
  | { kind: "everyone" }
  | { kind: "emoji"; entry: EmojiEntry };

export function useOffers({ chatId, draft, caret, saved, kind, details, entry, me, lang }: {
  chatId: string; draft: string; caret: number; saved: boolean; kind: ConversationSummary["kind"]; details: Conversation | undefined;
  entry: ConversationSummary | undefined; me: string | undefined; lang: Language;
}) {
  const [dismissed, setDismissed] = useState<number | null>(null);
  const [active, setActive] = useState(0);
  const [found, setFound] = useState<User[]>([]);
  // the query whose user search has not answered yet
  const [searching, setSearching] = useState<string | null>(null);
  // the language whose emoji names are loaded
  const [emojiReady, setEmojiReady] = useState<Language | null>(() => (emojiDataNow(lang) ? lang : null));
  // another chat: nothing dismissed or found there yet
  const [offersFor, setOffersFor] = useState(chatId);
  if (offersFor !== chatId) {
    setOffersFor(chatId);
    setDismissed(null);
    setActive(0);
    setFound([]);
    setSearching(null);
  }

  const mention = !saved ? mention_query_at(draft, caret) : null;
  const code = !mention ? shortcodeQueryAt(draft, caret) : null;
  const query = mention ?? code;
  const hidden = query !== null && dismissed === query.start;
  useEffect(() => { if (dismissed !== null && (!query || query.start !== dismissed)) setDismissed(null); }, [query, dismissed]);
  useEffect(() => {
    if (!code || emojiReady === lang) return;
    let gone = false;
    loadEmojiData(lang).then(() => { if (!gone) setEmojiReady(lang); }).catch(() => undefined);
    return () => { gone = true; };
  }, [code, emojiReady, lang]);
  const mq = mention?.query;
  useEffect(() => {
    setFound([]);
    if (mq === undefined || mq === "" || kind === "group" || kind === "channel" || kind === "other") { setSearching(null); return; }
    setSearching(mq);
    let gone = false;
    const id = setTimeout(() => chatApi.searchUsers(mq).then((r) => { if (!gone) setFound((r as User[]) ?? []); }).catch(() => undefined)
      .finally(() => { if (!gone) setSearching((q) => (q === mq ? null : q)); }), MENTION_SEARCH_DELAY_MS);
    return () => { gone = true; clearTimeout(id); };
  }, [mq, kind]);
  const offers: Offer[] = useMemo(() => {
    if (hidden || !query) return [];
    if (mention) {
      const members = (details?.members ?? []).map((m) => m.user as unknown as { id: string; username: string; display_name: string });
      const other = entry?.other_user ? (entry.other_user as unknown as { id: string; username: string; display_name: string }) : null;
      return mention_offers({ kind, members, other }, me ?? "", mention.query, found as never[], lang) as Offer[];
    }
    const data = emojiReady === lang ? emojiDataNow(lang) : null;
    if (!code || !data) return [];
    return emojiOffers(data.list, code.query, readRecent()).map((entry) => ({ kind: "emoji", entry }) as Offer);
  }, [hidden, query, mention, code, details, entry, kind, me, found, lang, emojiReady]);
  useEffect(() => setActive(0), [offers.length, query?.start]);
  // Under a mention that offers no one yet: the search still running, or nobody found.
  const mentionNote: "mention.searching" | "mention.none" | null = !mention || hidden || offers.length ? null
    : searching === mention.query ? "mention.searching" : "mention.none";

  return { mention, code, query, offers, mentionNote, active, setActive, setDismissed };
}
