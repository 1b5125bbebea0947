// The pieces around the timeline's rows: the paging edges, who is typing, the reaction
// picker and the jump buttons.
import { chatApi } from "../../../ipc/api";
import type { Translator } from "../../../i18n/i18n";
import { ArrowDown, AtSign } from "../../../ui/icons";
import { show_failure, type Message } from "../../message";
import { EmojiPicker } from "../../composer";

type Load = "idle" | "loading" | "failed";

export function OlderEdge({ older, retry, t }: { older: Load; retry(): void; t: Translator }) {
  return (
    <div className="tl-edge">{older === "loading" ? t("chat.loadingOlder") : <>{t("chat.loadOlderFailed")} <button type="button" className="btn btn-sm btn-ghost" onClick={retry}>{t("chat.retry")}</button></>}</div>
  );
}

export function NewerEdge({ newer, retry, t }: { newer: Load; retry(): void; t: Translator }) {
  return (
    <div className="tl-edge">{newer === "failed" ? <>{t("chat.loadNewerFailed")} <button type="button" className="btn btn-sm btn-ghost" onClick={retry}>{t("chat.retry")}</button></> : t("chat.loadingNewer")}</div>
  );
}

export function TypingLine({ typers, nameOf, t }: { typers: { user: string }[]; nameOf(id: string): string; t: Translator }) {
  const first = (id: string) => nameOf(id).split(" ")[0];
  return (
    <div className="tl-typing" role="status">{typers.length === 1 ? t("chat.typingOne", { name: first(typers[0].user) }) : t("chat.typingMany", { names: typers.map((x) => first(x.user)).join("، ") })}</div>
  );
}

/** The picker for a reaction to `message`; picking an emoji already there takes it back. */
export function ReactionPicker({ message, me, close }: { message: Message; me: string; close(): void }) {
  return (
    <div className="tl-react-picker">
      <EmojiPicker onClose={close} onPick={(e) => {
        close();
        const mine = message.reactions.some((r) => r.emoji === e && r.user_ids.includes(me));
        chatApi.react(message.id, e, !mine).catch(show_failure);
      }} />
    </div>
  );
}

export function JumpButtons({ mentions, unread, nextMention, toLatest, t }: {
  mentions: number; unread: number; nextMention(): void; toLatest(): void; t: Translator;
}) {
  return (
    <div className="tl-jumps">
      {mentions > 0 && (
        <button type="button" className="tl-jump" aria-label={t("chat.jumpMention")} onClick={nextMention}><AtSign size={18} /><span className="badge">{mentions}</span></button>
      )}
      <button type="button" className="tl-jump" aria-label={t("chat.jumpLatest")} onClick={toLatest}>
        <ArrowDown size={18} />{unread > 0 && <span className="badge" aria-label={t("chat.unreadBelow", { n: unread })}>{unread}</span>}
      </button>
    </div>
  );
}
