// The chat header's second line, first match wins: the saved chat's hint, who is typing,
// a channel's topic, the member count, online or last seen, else the username.
import type { Conversation, ConversationSummary } from "../../../ipc/types";
import type { LastSeen } from "../../../ipc/contract.gen";
import { useLang, useTranslator, type Key, type Language, type Translator } from "../../../i18n/i18n";
import { daysAgo, formatTime } from "../../../ui/format";
import { nextMidnight, useClockUntil } from "../../../ui/clock";
import { chatState, isGroupLike, typingEnds, typingIn, useMemberNames } from "../../chat";
import { typingLine } from "../../chat_list";

const BUCKETS: Record<Exclude<LastSeen, "never">, Key> = {
  recently: "chat.lastSeenRecently", within_week: "chat.lastSeenWeek", within_month: "chat.lastSeenMonth", long_ago: "chat.lastSeenLongAgo",
};

/** The last-seen text of a person, or null ("never", or nothing known). */
export function lastSeenText(at: string | undefined, bucket: LastSeen | undefined, t: Translator, lang: Language, now = Date.now()): string | null {
  if (at && !Number.isNaN(Date.parse(at))) {
    const d = daysAgo(at, now);
    if (d <= 0) return t("chat.lastSeenToday", { time: formatTime(at, lang) });
    if (d === 1) return t("chat.lastSeenYesterday", { time: formatTime(at, lang) });
    return t("chat.lastSeenDay", { day: new Intl.DateTimeFormat(lang, { day: "numeric", month: "short" }).format(new Date(at)) });
  }
  if (bucket && bucket !== "never") return t(BUCKETS[bucket]);
  return null;
}

export function headStatus(entry: ConversationSummary, o: {
  typing: string | null; details: Conversation | undefined; online: boolean; lastSeen: string | null; t: Translator;
}): { text: string; kind: "hint" | "typing" | "online" | "plain" } | null {
  const { t } = o;
  if (entry.kind === "saved") return { text: t("chat.savedHint"), kind: "hint" };
  if (o.typing) return { text: o.typing, kind: "typing" };
  if (entry.kind === "channel" && entry.channel?.topic) return { text: entry.channel.topic, kind: "plain" };
  if (isGroupLike(entry.kind)) {
    const n = entry.member_count || o.details?.members.length;
    return n ? { text: n === 1 ? t("chat.membersOne") : t("chat.members", { n }), kind: "plain" } : null;
  }
  if (entry.kind !== "dm" || !entry.other_user) return null;
  if (o.online) return { text: t("chat.online"), kind: "online" };
  if (o.lastSeen) return { text: o.lastSeen, kind: "plain" };
  return { text: `@${entry.other_user.username}`, kind: "plain" };
}

/** `inPanel`: the info panel's line, which names the username itself and shows no typing. */
export function HeadStatus({ entry, me, inPanel = false }: { entry: ConversationSummary; me: string; inPanel?: boolean }) {
  const t = useTranslator();
  const lang = useLang();
  // the members for their names and count: the own read mark moving leaves the line as it is
  const details = useMemberNames(entry.id);
  const typingMap = chatState.use((s) => s.typing[entry.id]);
  const other = entry.other_user?.id ?? "";
  const online = chatState.use((s) => !!s.online[other]);
  const seenAt = chatState.use((s) => s.lastSeenAt[other]);
  // a last-seen time reads "today", "yesterday" or a day: it changes at midnight only
  const now = useClockUntil((t) => (seenAt ? nextMidnight(t) : null));
  const bucket = chatState.use((s) => s.lastSeen[other]) as LastSeen | undefined;
  // drawn again when a typing entry runs out
  const typingNow = useClockUntil((at) => typingEnds(typingMap, at));
  const typers = typingMap ? typingIn({ typing: { [entry.id]: typingMap } } as never, entry.id, me, Math.max(Date.now(), typingNow)) : [];
  const status = headStatus(entry, {
    typing: inPanel ? null : typingLine(entry, typers, details, t), details, online, lastSeen: lastSeenText(seenAt, bucket, t, lang, now), t,
  });
  if (!status) return null;
  if (inPanel) {
    if (status.kind !== "online" && status.text === `@${entry.other_user?.username}`) return null;
    return <div className="info-sub" data-kind={status.kind} data-testid="info-status" dir="auto">{status.text}</div>;
  }
  return <span className="chat-head-sub ell" data-kind={status.kind} data-testid="chat-status" dir="auto">{status.text}</span>;
}
