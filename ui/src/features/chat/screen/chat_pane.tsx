// The least of the open chat the shell lays out: its header, messages, composer and
// info panel.
import type { ConversationSummary, Me } from "../../../ipc/types";
import { useTranslator } from "../../../i18n/i18n";
import { PanelRight, Search } from "../../../ui/icons";
import { dragRegion } from "../../../ui/frame";
import { Composer } from "../../composer";
import { InfoSlot } from "../../info_panel";
import { ScheduledButton } from "../../scheduled";
import { ThreadBar } from "../../threads";
import { StickerView, stickerRefOfMessage, type StickerMessage } from "../../stickers";
import { chatStore, chatTitle } from "../store/chat_store";
import { Avatar } from "../parts/avatar";

export function ChatPane({ entry, info, onToggleInfo }: { me: Me; entry: ConversationSummary; info: boolean; onToggleInfo(): void }) {
  const t = useTranslator();
  const timeline = chatStore((s) => s.timelines[entry.id]);
  const title = chatTitle(entry, t("chat.unnamed"), t("chat.saved"));
  return (
    <>
      <section className="chat" aria-label={title}>
        <header className="chat-head" {...dragRegion()}>
          <Avatar entry={entry} size="av-sm" />
          <span className="chat-title ell"><bdi>{title}</bdi></span>
          <span className="grow" />
          <ScheduledButton entry={entry} />
          <button type="button" className="ib" aria-label={t("search.title")}><Search size={20} /></button>
          <button type="button" className="ib" aria-pressed={info} aria-label={t("info.title")} onClick={onToggleInfo}><PanelRight size={20} /></button>
        </header>
        <div className="msgs" data-selectable="">
          {(timeline?.messages ?? []).map((m) => {
            const sticker = stickerRefOfMessage(m as StickerMessage);
            return (
              <div key={m.id} className="msg">
                {sticker ? <StickerView src={sticker} size={160} label={sticker.kind === "id" && sticker.emoji ? t("stickers.a11y", { emoji: sticker.emoji }) : t("stickers.a11yPlain")} />
                  : <div className="bubble"><bdi>{m.body ?? ""}</bdi></div>}
                <ThreadBar chatId={entry.id} message={m} />
              </div>
            );
          })}
        </div>
        <Composer chatId={entry.id} />
      </section>
      <InfoSlot open={info} entry={entry} />
    </>
  );
}
