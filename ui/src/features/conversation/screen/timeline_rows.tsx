// What one timeline row draws: the start of the chat, a day or unread divider, a send on
// its way, a call line or a message.
import { memo } from "react";
import type { ConversationSummary } from "../../../ipc/types";
import { useTranslator, type Language, type Translator } from "../../../i18n/i18n";
import { dayLabel } from "../../../ui/format";
import { MessageBubble, PendingBubble, type BubbleActions } from "../../bubble";
import type { ConversationFacts, Message } from "../../message";
import { CallLine, readCallLine } from "../../calls";
import { chatState, type Quote, type Row } from "../../chat";
import { encryptionState, waitsOnNewCode } from "../../encryption";

type MessageRowProps = {
  row: Extract<Row, { kind: "message" }>; me: string; isGroup: boolean; facts: ConversationFacts; quote: Quote | null;
  myUsername: string; nameOf(id: string): string; flash: boolean; picking: boolean; selected: boolean; saved: boolean; actions: BubbleActions;
};

/**
 * Whether a message row draws the same: the rows are built afresh for every change of the
 * timeline, so they compare by what they hold, and the quote by its text.
 */
export function sameMessageRow(a: MessageRowProps, b: MessageRowProps): boolean {
  const x = a.row, y = b.row;
  if (x.message !== y.message || x.first !== y.first || x.last !== y.last || x.spacer !== y.spacer || x.showName !== y.showName
    || x.read !== y.read || x.leaving !== y.leaving) return false;
  const p = a.quote, q = b.quote;
  if (p !== q && (!p || !q || p.name !== q.name || p.text !== q.text || p.seq !== q.seq)) return false;
  return a.me === b.me && a.isGroup === b.isGroup && a.facts === b.facts && a.myUsername === b.myUsername && a.nameOf === b.nameOf
    && a.flash === b.flash && a.picking === b.picking && a.selected === b.selected && a.saved === b.saved && a.actions === b.actions;
}

// One message row; a change of the timeline draws the rows that changed, not the others.
const MessageRow = memo(function MessageRow({ row, me, isGroup, facts, quote, myUsername, nameOf, flash, picking, selected, saved, actions }: MessageRowProps) {
  const m = row.message;
  // the organisation can turn read receipts off: no readers, no read time
  const orgReceipts = chatState.use((s) => s.readReceipts);
  // An unreadable message of a chat held by a changed code says what it waits for.
  const waitsForCode = encryptionState.use((s) => m.kind === "encrypted" && waitsOnNewCode(s, m.conversation_id));
  const t = useTranslator();
  // an own message written on another computer waits here for this computer's accept
  const why = !waitsForCode ? undefined
    : m.sender_id !== me ? t("msg.unreadableKeyChanged", { name: nameOf(m.sender_id) }) : t("msg.unreadableOwnKeyChanged");
  return (
    <div className={row.spacer ? "tl-spacer" : undefined} data-row-message={m.id} data-flash={flash ? "" : undefined}
      onContextMenuCapture={(e) => { if (picking) { e.preventDefault(); e.stopPropagation(); } }}>
      <MessageBubble message={m} me={me} own={m.sender_id === me} senderName={row.showName ? nameOf(m.sender_id) : null} showAvatar={row.last}
        isGroup={isGroup} read={row.read} receipts={!saved && orgReceipts} ticks={!saved} quote={quote}
        myUsername={myUsername} nameOf={nameOf} leaving={row.leaving} picking={picking}
        selected={selected} conversation={facts} actions={actions} unreadableWhy={why} />
    </div>
  );
}, sameMessageRow);

function StartRow({ entry, e2eRequired, t }: { entry: ConversationSummary; e2eRequired: boolean; t: Translator }) {
  if (entry.kind === "saved") {
    return (
      <div className="tl-welcome">
        <h2>{t("saved.welcomeTitle")}</h2><p>{t("saved.welcomeBody")}</p>
        <ul><li>{t("saved.welcomeKeep")}</li><li>{t("saved.welcomeNotes")}</li><li>{t("saved.welcomeFiles")}</li><li>{t("saved.welcomeRemind")}</li></ul>
      </div>
    );
  }
  return <div className="tl-start">{entry.encrypted || (e2eRequired && entry.kind === "dm") ? t("e2e.startNotice") : t("chat.startOfChat")}</div>;
}

export interface RowContext {
  entry: ConversationSummary; me: string; myUsername: string; e2eRequired: boolean; isGroup: boolean; facts: ConversationFacts;
  quoteOf(m: Message): Quote | null; nameOf(id: string): string; flash: string | null; selected: ReadonlySet<string> | null;
  actions: BubbleActions; t: Translator; lang: Language;
}

/** The content of one row; a plain function, so each row keeps the element tree it had. */
export function renderRow(r: Row, x: RowContext) {
  const { entry, t } = x;
  switch (r.kind) {
    case "start":
      return StartRow({ entry, e2eRequired: x.e2eRequired, t });
    case "day":
      return <div className="tl-day" role="separator"><span>{dayLabel(r.at, x.lang, { today: t("chat.today"), yesterday: t("chat.yesterday") })}</span></div>;
    case "divider":
      return <div className="tl-divider" role="separator"><span>{t("chat.newMessages")}</span></div>;
    case "before_join":
      return <div className="tl-before-join" role="note" data-testid="before-join">{t(r.missed ? "e2e.missedByJoin" : r.out ? "e2e.unreadableWhileOut" : "e2e.earlierUnreadable")}</div>;
    case "pending":
      return <div className={r.spacer ? "tl-spacer" : undefined}><PendingBubble pending={r.pending} conversation={x.facts} /></div>;
    case "message": {
      const call = r.message.kind === "system" ? readCallLine(r.message.body) : null;
      if (call) {
        return (
          <div className={r.spacer ? "tl-spacer" : undefined} data-row-message={r.message.id}>
            <CallLine message={r.message} call={call} ownUserId={x.me} />
          </div>
        );
      }
      return <MessageRow row={r} me={x.me} isGroup={x.isGroup} facts={x.facts} quote={x.quoteOf(r.message)} myUsername={x.myUsername} nameOf={x.nameOf}
        flash={x.flash === r.message.id} picking={!!x.selected?.size} selected={!!x.selected?.has(r.message.id)} saved={entry.kind === "saved"} actions={x.actions} />;
    }
  }
}
