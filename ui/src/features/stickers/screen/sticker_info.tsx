// A sticker in a message as a button that opens the view of its pack: the pack's
// stickers and a button that adds it to the picker or takes it out. "Added" follows the
// library of the chat store, so it changes only with the next "stickers" event.
import { useEffect, useState } from "react";
import { useTranslator, errorKey } from "../../../i18n/i18n";
import { counted } from "../../../ui/counts";
import { stickersApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import { Button } from "../../../ui/button";
import { Dialog } from "../../../ui/dialog";
import { chatState } from "../../chat";
import type { Sticker } from "../../message";
import { toastState } from "../../toast";
import { stickerIdOf, stickerRefOf, type StickerRef } from "../parts/refs";
import { StickerView } from "./sticker_view";
import type { Pack } from "../studio/records";

interface Info { sticker: Sticker; pack: Pack | null }
type Answer = { info: Info } | { code: string } | null;

export function StickerInfoDialog({ stickerId, me, onClose }: { stickerId: string; me: string; onClose(): void }) {
  const t = useTranslator();
  const library = chatState.use((s) => s.stickers);
  const [answer, setAnswer] = useState<Answer>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => { if (!chatState.now().stickers) stickersApi.refresh().catch(() => {}); }, []);
  useEffect(() => {
    let gone = false;
    setAnswer(null);
    stickersApi.info(stickerId).then(
      (info) => { if (!gone) setAnswer({ info: info as unknown as Info }); },
      (e) => { if (!gone) setAnswer({ code: errorCode(e) }); },
    );
    return () => { gone = true; };
  }, [stickerId]);

  const info = answer && "info" in answer ? answer.info : null;
  const pack = info?.pack ?? null;
  const added = pack !== null && (library?.picker ?? []).includes(pack.id);
  const own = pack !== null && pack.owner_id === me;
  const label = (s: Sticker) => (s.emoji ? t("stickers.a11y", { emoji: s.emoji }) : t("stickers.a11yPlain"));

  const toggle = async () => {
    if (!pack) return;
    const on = !added;
    setBusy(true);
    try {
      await stickersApi.setAdded(pack.id, on);
      toastState.now().show("ok", t(on ? "stickers.packAdded" : "stickers.packTakenOut", { name: pack.title }));
    } catch (e) {
      toastState.now().show("error", t(errorKey(errorCode(e))));
    } finally {
      setBusy(false);
    }
  };

  let action = null;
  if (pack && own) action = <span className="st-note">{t("stickers.yourPack")}</span>;
  else if (pack && pack.company) action = <span className="st-note">{t("stickers.forEveryone")}</span>;
  else if (pack) action = added
    ? <Button busy={busy} onClick={toggle}>{t("stickers.takeOut")}</Button>
    : <Button variant="primary" busy={busy} onClick={toggle}>{t("stickers.addToPicker")}</Button>;

  return (
    <Dialog open onClose={onClose} title={pack ? pack.title : t("stickers.a11yPlain")}
      footer={<>{action}<Button onClick={onClose}>{t("common.close")}</Button></>}>
      {answer === null && <p className="st-note stk-center">{t("receipts.loading")}</p>}
      {answer && "code" in answer && <p className="st-note stk-center">{t(errorKey(answer.code))}</p>}
      {info && pack && (
        <>
          <p className="st-note">{counted(t, pack.sticker_count, "stickers.countOne", "stickers.count")}{pack.company ? ` · ${t("stickers.company")}` : ""}</p>
          <ul className="stk-info-grid">
            {pack.stickers.map((s) => <li key={s.id}><StickerView src={stickerRefOf(s)} size={88} play="hover" label={label(s)} /></li>)}
          </ul>
        </>
      )}
      {info && !pack && (
        <div className="stk-info-alone">
          <StickerView src={stickerRefOf(info.sticker)} size={120} label={label(info.sticker)} />
          <p className="st-note stk-center">{t("stickers.packHidden")}</p>
        </div>
      )}
    </Dialog>
  );
}

/** A message's sticker; outside selection mode a button that opens its pack. */
export function StickerButton({ src, size, body, me, selecting }: { src: StickerRef; size: number; body?: string | null; me: string; selecting: boolean }) {
  const t = useTranslator();
  const [open, setOpen] = useState(false);
  const emoji = (src.kind === "id" ? src.emoji : "") || body || "";
  const label = emoji ? t("stickers.a11y", { emoji }) : t("stickers.a11yPlain");
  if (selecting) return <StickerView src={src} size={size} label={label} />;
  return (
    <>
      <button type="button" className="stk-button" aria-label={`${label}. ${t("stickers.viewPack")}`} onClick={() => setOpen(true)}>
        <StickerView src={src} size={size} label={label} />
      </button>
      {open && <StickerInfoDialog stickerId={stickerIdOf(src)} me={me} onClose={() => setOpen(false)} />}
    </>
  );
}
