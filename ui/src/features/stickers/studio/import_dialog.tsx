// The import of a Telegram sticker set: link, bot token, the rights switch and the
// visibility; progress from the import's events; the token field emptied after every try.
import { useState } from "react";
import { useTranslator, errorKey } from "../../../i18n/i18n";
import { counted } from "../../../ui/counts";
import { stickersApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import { Dialog } from "../../../ui/dialog";
import { Button } from "../../../ui/button";
import { Field } from "../../../ui/pieces";
import { chatState } from "../../chat";
import { toastState } from "../../toast";
import { StudioSwitch } from "./studio_switch";
import type { Pack } from "./records";

export function ImportDialog({ onClose, onImported }: { onClose(): void; onImported(pack: Pack): void }) {
  const t = useTranslator();
  const progress = chatState.use((s) => s.stickerImport);
  const [link, setLink] = useState("");
  const [token, setToken] = useState("");
  const [rights, setRights] = useState(false);
  const [shared, setShared] = useState(false);
  const [busy, setBusy] = useState(false);
  const ready = link.trim() !== "" && token.trim() !== "" && rights && !busy;

  const go = async () => {
    if (!ready) return;
    chatState.now().clearStickerImport();
    setBusy(true);
    try {
      const done = (await stickersApi.importTelegram(link.trim(), token.trim(), shared ? "shared" : "private")) as unknown as { pack: Pack; skipped: number };
      const title = done.pack.title;
      toastState.now().show("ok", done.skipped > 0
        ? counted(t, done.skipped, "stickers.importedSkippedOne", "stickers.importedSkipped", { title })
        : t("stickers.imported", { title }));
      onImported(done.pack);
    } catch (e) {
      toastState.now().show("error", t(errorKey(errorCode(e))));
    } finally {
      setToken("");
      setBusy(false);
      chatState.now().clearStickerImport();
    }
  };

  return (
    <Dialog open onClose={onClose} closable={!busy} title={t("stickers.import")}
      footer={<Button variant="primary" busy={busy} disabled={!ready} onClick={go}>{t("stickers.importGo")}</Button>}>
      <form className="stk-form" onSubmit={(e) => { e.preventDefault(); void go(); }}>
        <p className="dlg-text">{t("stickers.importIntro")}</p>
        <Field label={t("stickers.importLink")} hint={t("stickers.importLinkHint")} ltr autoFocus autoComplete="off"
          value={link} disabled={busy} onChange={(e) => setLink(e.target.value)} />
        <Field label={t("stickers.importToken")} hint={t("stickers.importTokenHint")} ltr type="password" autoComplete="off"
          data-lpignore="true" data-1p-ignore="true" data-bwignore="true"
          value={token} disabled={busy} onChange={(e) => setToken(e.target.value)} />
        <StudioSwitch label={t("stickers.importRights")} checked={rights} disabled={busy} onChange={setRights} />
        <StudioSwitch label={t("stickers.shareLabel")} note={t("stickers.shareNote")} checked={shared} disabled={busy} onChange={setShared} />
        {busy && progress && progress.total > 0 && (
          <div className="stk-progress">
            <progress max={progress.total} value={Math.min(progress.done, progress.total)} />
            <span>{t("stickers.importing", { done: String(progress.done), total: String(progress.total) })}</span>
          </div>
        )}
        <button type="submit" hidden />
      </form>
    </Dialog>
  );
}
