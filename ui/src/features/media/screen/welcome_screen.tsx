// What the conversation area shows while no chat is open.
import "./welcome.css";
import { useLang, useTranslator, type Key } from "../../../i18n/i18n";
import { earliest, nextHour, useClockUntil } from "../../../ui/clock";
import { formatWeekdayDate } from "../../../ui/format";
import { shortcutLabel } from "../../../ui/keys";
import { Check, FileUp, MessageCircle, Mic } from "../../../ui/icons";
import type { ConversationSummary, Me } from "../../../ipc/types";
import { Avatar, chatState, chatTitle, orderedChats } from "../../chat";
import { isIncomingRequest } from "../../people";

const MAX_WAITING = 5;
const TIPS: { icon: typeof MessageCircle; title: Key; body: Key }[] = [
  { icon: MessageCircle, title: "welcome.tipMessage", body: "welcome.tipMessageBody" },
  { icon: FileUp, title: "welcome.tipFile", body: "welcome.tipFileBody" },
  { icon: Mic, title: "welcome.tipVoice", body: "welcome.tipVoiceBody" },
];

export function greetingKey(hour: number): Key {
  return hour < 12 ? "welcome.morning" : hour < 18 ? "welcome.afternoon" : "welcome.evening";
}
export function firstName(displayName: string): string {
  return displayName.trim().split(/\s+/)[0] || displayName;
}
function mutedAt(c: ConversationSummary, now: number): boolean {
  const until = c.settings?.muted_until;
  if (!until) return false;
  const t = Date.parse(until);
  return Number.isNaN(t) || t > now;
}
/** When the first mute still running at `now` ends, or null. */
export function welcomeChangeAt(list: ConversationSummary[], now: number): number | null {
  let next: number | null = null;
  for (const c of list) {
    const t = c.settings?.muted_until ? Date.parse(c.settings.muted_until) : NaN;
    if (c.unread_count > 0 && t > now && (next === null || t < next)) next = t;
  }
  return earliest(nextHour(now), next);
}
/** Unread chats that are not archived, muted or incoming requests, in chat-list order. */
export function waitingChats(list: ConversationSummary[], now: number): ConversationSummary[] {
  return list.filter((c) => c.unread_count > 0 && !(c.settings?.archived_at && c.kind !== "saved") && !mutedAt(c, now) && !isIncomingRequest(c))
    .slice(0, MAX_WAITING);
}

/** Incoming message requests with something unread: they wait too, in a row of their own. */
export function waitingRequests(list: ConversationSummary[]): ConversationSummary[] {
  return list.filter((c) => c.unread_count > 0 && isIncomingRequest(c));
}

export function WelcomeScreen({ me, onNewChat, onSearch, onOpen, onBrowseSpaces }: {
  me: Pick<Me, "display_name">; onNewChat(): void; onSearch(): void; onOpen(id: string): void; onBrowseSpaces?(): void;
}) {
  const t = useTranslator();
  const lang = useLang();
  const conversations = chatState.use((s) => s.conversations);
  const listLoaded = chatState.use((s) => s.listLoaded);
  const spaces = chatState.use((s) => s.spaces);
  const list = orderedChats(conversations);
  // the greeting goes by the hour and the date by the day; a waiting chat shows once its mute ends
  const now = useClockUntil((t) => welcomeChangeAt(list, t));
  const empty = listLoaded && list.length === 0;
  const waiting = listLoaded ? waitingChats(list, now) : [];
  const requests = listLoaded ? waitingRequests(list) : [];
  // One formatter a language: making one is far dearer than using it, and this renders often.
  const date = formatWeekdayDate(now, lang);
  return (
    <div className="welcome">
      <div className="welcome-date">{date}</div>
      <h2 className="welcome-title">{t(greetingKey(new Date(now).getHours()), { name: `\u2068${firstName(me.display_name)}\u2069` })}</h2>
      {empty && (
        <>
          <p className="welcome-intro">{t("welcome.bodyFirst")}</p>
          <section aria-label={t("welcome.getStarted")}>
            <h3>{t("welcome.getStarted")}</h3>
            <ul className="welcome-card">
              {TIPS.map(({ icon: Icon, title, body }) => (
                <li key={title} className="welcome-tip"><Icon size={20} /><div><b>{t(title)}</b><span>{t(body)}</span></div></li>
              ))}
            </ul>
          </section>
        </>
      )}
      {listLoaded && !empty && (
        <section aria-label={t("welcome.waiting")}>
          <h3>{t("welcome.waiting")}</h3>
          {waiting.length === 0 && requests.length === 0
            ? <p className="welcome-done"><Check size={18} />{t("welcome.caughtUp")}</p>
            : (
              <ul className="welcome-card">
                {requests.length > 0 && (
                  <li key="requests">
                    <button type="button" className="welcome-row" onClick={() => onOpen(requests[0].id)}>
                      <Avatar entry={requests[0]} />
                      <bdi className="welcome-row-name">{t("requests.title")}</bdi>
                      <span className="badge">{requests.length}</span>
                    </button>
                  </li>
                )}
                {waiting.map((c) => (
                  <li key={c.id}>
                    <button type="button" className="welcome-row" onClick={() => onOpen(c.id)}>
                      <Avatar entry={c} />
                      <bdi className="welcome-row-name">{chatTitle(c, t("chat.unnamed"), t("chat.saved"))}</bdi>
                      <span className="badge">{c.unread_count}</span>
                    </button>
                  </li>
                ))}
              </ul>
            )}
        </section>
      )}
      <div className="welcome-acts">
        <button type="button" className="welcome-act" onClick={onNewChat}>{t(empty ? "welcome.startFirst" : "welcome.start")}<kbd>{shortcutLabel("mod+N")}</kbd></button>
        <button type="button" className="welcome-act" onClick={onSearch}>{t("welcome.find")}<kbd>{shortcutLabel("mod+K")}</kbd></button>
        {!!spaces?.length && onBrowseSpaces && <button type="button" className="welcome-act" onClick={onBrowseSpaces}>{t("spaces.browseSpaces")}</button>}
      </div>
    </div>
  );
}
