// The lines above and below the text field: what is being edited or replied to, the link
// that will get a preview, the offers at the caret and the length counter.
import type { Translator } from "../../../i18n/i18n";
import type { LinkPreviewDraft } from "../../../ipc/types";
import { X } from "../../../ui/icons";
import { previewText } from "../../chat";
import type { Message } from "../../message";
import { inTone, readTone } from "../parts/emoji_data";
import type { lengthState } from "../parts/composer_rules";
import type { Offer } from "./use_offers";

function Bar({ title, text, dir, className = "cmp-bar", close, closeLabel }: {
  title: string; text: string | null | undefined; dir?: "auto"; className?: string; close(): void; closeLabel: string;
}) {
  return (
    <div className={className}><span className="cmp-bar-title">{title}</span><span className="cmp-bar-text ell" dir={dir}>{text}</span>
      <button type="button" className="ib" aria-label={closeLabel} onClick={close}><X size={16} /></button></div>
  );
}

export function EditBar({ editing, cancel, t }: { editing: Message; cancel(): void; t: Translator }) {
  return <Bar title={t("composer.editing")} text={editing.body} dir="auto" close={cancel} closeLabel={t("composer.cancelEdit")} />;
}

export function ReplyBar({ reply, quote, name, cancel, t }: { reply: Message; quote: string | null | undefined; name: string; cancel(): void; t: Translator }) {
  // a message with no text (a sticker, a photo, a voice note) is named by what it is
  const text = quote ?? (reply.body?.trim() ? reply.body : previewText(reply, t)).slice(0, 120);
  return <Bar title={t("composer.replyingTo", { name })} text={text} dir="auto" close={cancel} closeLabel={t("composer.cancelReply")} />;
}

/** A saved draft's reply target whose message is not loaded yet. */
export function HeldReplyBar({ quote, cancel, t }: { quote: string | null; cancel(): void; t: Translator }) {
  return <Bar title={t("composer.replyingToEarlier")} text={quote} dir="auto" close={cancel} closeLabel={t("composer.cancelReply")} />;
}

export function LinkBar({ url, remove, t }: { url: string; remove(): void; t: Translator }) {
  return <Bar className="cmp-bar cmp-link" title={t("link.previewOn")} text={url} close={remove} closeLabel={t("link.removePreview")} />;
}

/** An encrypted chat's preview, made on this computer: loading, then its card. */
export function PreviewCard({ url, preview, remove, t }: { url: string; preview: LinkPreviewDraft | undefined; remove(): void; t: Translator }) {
  if (!preview) return <Bar className="cmp-bar cmp-link" title={t("link.loading")} text={url} close={remove} closeLabel={t("link.removePreview")} />;
  return (
    <div className="cmp-bar cmp-link cmp-card" data-testid="link-card">
      {preview.image && <img className="cmp-card-img" alt="" src={`data:image/jpeg;base64,${preview.image}`} />}
      <span className="cmp-card-text">
        <span className="cmp-bar-title ell" dir="auto">{preview.title || preview.site_name || t("link.previewOn")}</span>
        <span className="cmp-bar-text ell" dir="auto">{preview.description || preview.site_name || url}</span>
      </span>
      <button type="button" className="ib" aria-label={t("link.removePreview")} onClick={remove}><X size={16} /></button>
    </div>
  );
}

export function OfferList({ offers, active, emoji, pick, t }: { offers: Offer[]; active: number; emoji: boolean; pick(o: Offer): void; t: Translator }) {
  return (
    <ul className="cmp-offers" role="listbox" aria-label={emoji ? t("composer.emoji") : t("mention.all")}>
      {offers.map((o, i) => (
        <li key={o.kind === "emoji" ? o.entry.emoji : o.kind === "user" ? o.user.id : "all"} role="option" aria-selected={i === active}
          onMouseDown={(e) => { e.preventDefault(); pick(o); }}>
          {o.kind === "emoji" ? <><span className="cmp-emoji">{inTone(o.entry, readTone())}</span> :{o.entry.shortcodes[0] ?? o.entry.label}:</>
            : o.kind === "everyone" ? <><b>@all</b> {t("mention.all")}</>
              : <><b dir="auto">{o.user.display_name}</b> <span className="muted">@{o.user.username}</span></>}
        </li>
      ))}
    </ul>
  );
}

export function LengthCounter({ len, t }: { len: ReturnType<typeof lengthState>; t: Translator }) {
  return <div className={len.tooLong ? "cmp-count cmp-count-bad" : "cmp-count"} role="status">{len.tooLong ? t("composer.tooLong") : t("composer.counter", { n: len.n })}</div>;
}
