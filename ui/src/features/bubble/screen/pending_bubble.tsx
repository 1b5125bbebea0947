import { useState } from "react";
import { errorKey, useLang, useTranslator, type Key } from "../../../i18n/i18n";
import { formatDateTime, formatTime } from "../../../ui/format";
import type { PendingMessage } from "../../../ipc/types";
import { PendingFiles } from "../../files";
import {
  pending_failure_reason, sticker_file_format, messageCommands, show_failure, type ConversationFacts,
} from "../../message";
import { StickerView, stickerRefOfPending } from "../../stickers";

export function PendingBubble({ pending, conversation }: { pending: PendingMessage; conversation: ConversationFacts }) {
  const t = useTranslator();
  const lang = useLang();
  const [shownAt] = useState(() => new Date().toISOString());
  const s = pending.state;
  const a = pending.attachment;
  // A lone file named like a sticker, without text, shows as the sticker it will be.
  const fileFormat = !pending.sticker && a && !pending.body ? sticker_file_format(a.filename, a.size_bytes) : null;
  const stickerRef = pending.sticker || fileFormat ? stickerRefOfPending(pending) : null;
  const keyOf = (k: string): Key => (k.startsWith("error.") ? errorKey(k.slice(6)) : (k as Key));
  let reason: string | null = null;
  if (s.kind === "failed") {
    const r = pending_failure_reason(s.code, conversation, (iso) => formatDateTime(iso, lang));
    const params = r.params?.dur ? { dur: t(r.params.dur as Key) } : r.params;
    reason = t(keyOf(r.key), params);
  }
  return (
    <div className="msg-row own pending" data-state={s.kind}>
      <div className="msg-col">
        <div className={stickerRef ? "bubble bubble-sticker" : "bubble bubble-plain"}>
          {stickerRef && <StickerView src={stickerRef} size={160}
            label={stickerRef.kind === "id" && stickerRef.emoji ? t("stickers.a11y", { emoji: stickerRef.emoji }) : t("stickers.a11yPlain")} />}
          {!pending.sticker && !fileFormat && pending.attachment && <PendingFiles p={pending} />}
          {pending.body && <p className="msg-plain" dir="auto">{pending.body}</p>}
          <div className="msg-line">
            {s.kind === "failed" ? <span className="msg-failed">{t("msg.notSent")}</span>
              : s.kind === "waiting" ? <span>{t("msg.whenOnline")}</span>
                : <><time className="msg-time">{formatTime(shownAt, lang)}</time><span className="msg-clock" role="img" aria-label={t("msg.sending")}>◷</span></>}
          </div>
        </div>
        {s.kind === "failed" && (
          <div className="pending-fail">
            <span>{reason}</span>
            <button type="button" className="btn btn-sm btn-secondary" onClick={() => messageCommands.retry(pending.client_msg_id).catch(show_failure)}>{t("msg.retry")}</button>
            <button type="button" className="btn btn-sm btn-ghost" onClick={() => messageCommands.discard(pending.client_msg_id).catch(() => undefined)}>{t("msg.discard")}</button>
          </div>
        )}
      </div>
    </div>
  );
}
