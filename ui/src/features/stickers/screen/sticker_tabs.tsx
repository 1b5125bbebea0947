// The two tabs of the composer's emoji popover, emoji and stickers; the tab last
// chosen is kept for the life of the page and shared by every such popover.
import { useState } from "react";
import { useTranslator } from "../../../i18n/i18n";
import type { Sticker } from "../../message";
import { StickerPanel } from "./sticker_panel";

type Tab = "emoji" | "stickers";
let lastTab: Tab = "emoji";

export function EmojiStickerTabs({ offerStickers, emoji, me, onSticker, onClose, onManage }: {
  /** False while a message is being edited. */
  offerStickers: boolean;
  emoji: React.ReactNode;
  me: string;
  onSticker: (s: Sticker) => void;
  onClose: () => void;
  /** Opens the settings at the stickers page. */
  onManage: () => void;
}) {
  const t = useTranslator();
  const [tab, setTab] = useState<Tab>(lastTab);
  if (!offerStickers) return <>{emoji}</>;
  const choose = (next: Tab) => { lastTab = next; setTab(next); };
  return (
    <div className="stkp-popover">
      <div className="seg" role="tablist">
        <button type="button" role="tab" aria-selected={tab === "emoji"} onClick={() => choose("emoji")}>{t("emoji.open")}</button>
        <button type="button" role="tab" aria-selected={tab === "stickers"} onClick={() => choose("stickers")}>{t("stickers.title")}</button>
      </div>
      {tab === "emoji" ? emoji : (
        <StickerPanel me={me}
          onSend={(s, shift) => { onSticker(s); if (!shift) onClose(); }}
          onManage={() => { onClose(); onManage(); }} />
      )}
    </div>
  );
}
