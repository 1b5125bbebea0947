// The pack editor: the name (sent when the field is left), sharing, the grid of
// stickers with their menu (emoji, order, removal) and the tile that picks files for
// the making dialog.
import * as M from "@radix-ui/react-dropdown-menu";
import { useEffect, useRef, useState } from "react";
import { useTranslator, errorKey } from "../../../i18n/i18n";
import { stickersApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import type { StagedFile } from "../../../ipc/types";
import { Dialog } from "../../../ui/dialog";
import { Field } from "../../../ui/pieces";
import { MoreHorizontal, Plus } from "../../../ui/icons";
import { toastState } from "../../toast";
import { stickerRefOf } from "../parts/refs";
import { StickerView } from "../screen/sticker_view";
import { EmojiChoice } from "./emoji_choice";
import { MakingDialog } from "./making_dialog";
import { StudioSwitch } from "./studio_switch";
import { MAX_STICKERS, MAX_TITLE, codePoints, moved, type Pack } from "./records";

export function PackEditor({ pack, onClose }: { pack: Pack; onClose(): void }) {
  const t = useTranslator();
  const [title, setTitle] = useState(pack.title);
  const [choosing, setChoosing] = useState<string | null>(null);
  const [picking, setPicking] = useState(false);
  const [queue, setQueue] = useState<StagedFile[] | null>(null);
  const editing = useRef(false);
  const fail = (e: unknown) => toastState.now().show("error", t(errorKey(errorCode(e))));

  useEffect(() => { if (!editing.current) setTitle(pack.title); }, [pack.title]);

  const saveTitle = () => {
    editing.current = false;
    const next = title.trim();
    if (!next || next === pack.title || codePoints(next) > MAX_TITLE) { setTitle(pack.title); return; }
    stickersApi.updatePack(pack.id, { title: next, visibility: null }).catch((e) => { setTitle(pack.title); fail(e); });
  };
  const ids = pack.stickers.map((s) => s.id);
  const move = (i: number, by: number) => {
    stickersApi.orderPack(pack.id, moved(ids, i, by)).catch(fail);
  };
  const pick = async () => {
    setPicking(true);
    try {
      const files = (await stickersApi.pick()) as StagedFile[];
      const room = MAX_STICKERS - pack.stickers.length;
      if (files.length > 0) setQueue(files.slice(0, room));
    } catch (e) {
      fail(e);
    } finally {
      setPicking(false);
    }
  };

  return (
    <>
    {/* The making dialog takes the editor's place while it runs; the editor comes back after. */}
    <Dialog open={!queue} wide onClose={onClose} title={t("stickers.editPack")}>
      <div className="stk-editor">
        <Field label={t("stickers.packTitle")} maxLength={MAX_TITLE} value={title}
          onFocus={() => { editing.current = true; }}
          onChange={(e) => setTitle(e.target.value)} onBlur={saveTitle}
          onKeyDown={(e) => { if (e.key === "Enter") { e.preventDefault(); (e.target as HTMLInputElement).blur(); } }} />
        <StudioSwitch label={t("stickers.shareLabel")} note={t("stickers.shareNote")} checked={pack.visibility === "shared"}
          onChange={(on) => { stickersApi.updatePack(pack.id, { title: null, visibility: on ? "shared" : "private" }).catch(fail); }} />
        <ul className="stk-grid">
          {pack.stickers.map((s, i) => (
            <li key={s.id} className="stk-cell">
              <StickerView src={stickerRefOf(s)} size={88} play="hover" label={s.emoji ? t("stickers.a11y", { emoji: s.emoji }) : t("stickers.a11yPlain")} />
              <span className="stk-cell-emoji" aria-label={s.emoji ? undefined : t("stickers.noEmoji")}>{s.emoji || "·"}</span>
              <M.Root>
                <M.Trigger asChild>
                  <button type="button" className="ib stk-cell-menu" aria-label={t("stickers.stickerMenu")}><MoreHorizontal size={16} /></button>
                </M.Trigger>
                <M.Portal>
                  <M.Content className="menu-popup" sideOffset={4}>
                    <M.Item className="menu-item" onSelect={() => setChoosing(s.id)}>{t("stickers.setEmoji")}</M.Item>
                    <M.Item className="menu-item" disabled={i === 0} onSelect={() => move(i, -1)}>{t("stickers.moveEarlier")}</M.Item>
                    <M.Item className="menu-item" disabled={i === pack.stickers.length - 1} onSelect={() => move(i, 1)}>{t("stickers.moveLater")}</M.Item>
                    <M.Separator className="menu-sep" />
                    <M.Item className="menu-item menu-danger" onSelect={() => { stickersApi.remove(s.id).catch(fail); }}>{t("stickers.removeSticker")}</M.Item>
                  </M.Content>
                </M.Portal>
              </M.Root>
              {choosing === s.id && (
                <EmojiChoice onClose={() => setChoosing(null)}
                  onPick={(e) => { setChoosing(null); stickersApi.setEmoji(s.id, e).catch(fail); }} />
              )}
            </li>
          ))}
          {pack.stickers.length < MAX_STICKERS && (
            <li className="stk-cell">
              <button type="button" className="stk-add-tile" disabled={picking} aria-busy={picking || undefined} onClick={pick}>
                <Plus size={24} /><span>{t("stickers.addStickers")}</span>
              </button>
            </li>
          )}
        </ul>
        <p className="st-note">{t("stickers.formats")}</p>
      </div>
    </Dialog>
    {queue && <MakingDialog packId={pack.id} queue={queue} onDone={() => setQueue(null)} />}
    </>
  );
}
