// The making dialog: the files picked for a pack, one at a time; a picture is cropped
// (or used whole) and re-encoded in the web view, an animation goes as it is, and each
// becomes a sticker with its emoji.
import { useEffect, useRef, useState } from "react";
import { useTranslator, errorKey } from "../../../i18n/i18n";
import { filesApi, stickersApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import { fileUrl } from "../../../ipc/helpers";
import type { StagedFile } from "../../../ipc/types";
import { Dialog } from "../../../ui/dialog";
import { Button } from "../../../ui/button";
import { Smile } from "../../../ui/icons";
import { toastState } from "../../toast";
import { animatedWebp } from "./crop";
import { CropView, type CropHandle } from "./crop_view";
import { EmojiChoice } from "./emoji_choice";

/** Whether a picked WebP is animated; such a file goes as an animation, not a picture. */
async function isAnimatedWebp(token: string): Promise<boolean> {
  try {
    const r = await fetch(fileUrl("s", token));
    return r.ok && animatedWebp(new Uint8Array(await r.arrayBuffer()));
  } catch {
    return false;
  }
}

export function MakingDialog({ packId, queue, onDone }: { packId: string; queue: StagedFile[]; onDone(): void }) {
  const t = useTranslator();
  const [at, setAt] = useState(0);
  const [emoji, setEmoji] = useState("");
  const [choosing, setChoosing] = useState(false);
  const [busy, setBusy] = useState(false);
  const [kind, setKind] = useState<"picture" | "animation" | null>(null);
  const crop = useRef<CropHandle>(null);
  const file = queue[at];
  const fail = (e: unknown) => toastState.now().show("error", t(errorKey(errorCode(e))));

  useEffect(() => {
    let gone = false;
    setKind(null);
    const type = file?.content_type ?? "";
    if (!type.startsWith("image/")) { setKind("animation"); return; }
    if (type !== "image/webp") { setKind("picture"); return; }
    isAnimatedWebp(file.token).then((anim) => { if (!gone) setKind(anim ? "animation" : "picture"); });
    return () => { gone = true; };
  }, [file]);

  const next = () => {
    setEmoji("");
    if (at + 1 >= queue.length) onDone();
    else setAt(at + 1);
  };
  const close = () => {
    for (const f of queue.slice(at + 1)) filesApi.unstage(f.token).catch(() => {});
    onDone();
  };
  const skip = () => {
    filesApi.unstage(file.token).catch(() => {});
    next();
  };
  const add = async () => {
    setBusy(true);
    try {
      let token = file.token;
      if (kind === "picture") {
        const made = await crop.current?.make();
        if (made) {
          const staged = (await filesApi.stageBytes(made.name, made.bytes, "file")) as StagedFile;
          token = staged.token;
          filesApi.unstage(file.token).catch(() => {});
        } else if (!crop.current?.asIs()) {
          toastState.now().show("error", t("stickers.tooBig"));
          return;
        }
      }
      await stickersApi.add(packId, token, emoji);
      next();
    } catch (e) {
      fail(e);
    } finally {
      setBusy(false);
    }
  };

  if (!file) return null;
  const many = queue.length > 1;
  return (
    <Dialog
      open
      onClose={close}
      closable={!busy}
      title={many ? t("stickers.makingOf", { n: String(at + 1), of: String(queue.length) }) : t("stickers.making")}
      footer={<>
        {many && <Button onClick={skip} disabled={busy}>{t("stickers.skip")}</Button>}
        <Button variant="primary" busy={busy} disabled={kind === null} onClick={add}>{t("stickers.add")}</Button>
      </>}
    >
      <div className="stk-making">
        {kind === "picture" && <CropView key={file.token} ref={crop} token={file.token} type={file.content_type ?? ""} size={file.size ?? 0} />}
        {kind === "animation" && (
          <div className="stk-anim">
            <div className="stk-anim-name" dir="auto">{file.name}</div>
            <div className="st-note">{t("stickers.animatedAsIs")}</div>
          </div>
        )}
        <div className="stk-emoji-row">
          <span className="stk-emoji-label">{t("stickers.emojiLabel")}</span>
          <div className="stk-emoji-anchor">
            <button type="button" className="stk-emoji-btn" aria-label={emoji ? t("stickers.emojiChosen", { emoji }) : t("stickers.emojiPick")}
              onClick={() => setChoosing((c) => !c)}>
              {emoji || <Smile size={20} />}
            </button>
          </div>
          {emoji && <button type="button" className="btn btn-quiet btn-sm" onClick={() => setEmoji("")}>{t("stickers.emojiClear")}</button>}
        </div>
        {choosing && <EmojiChoice inline onPick={(e) => { setEmoji(e); setChoosing(false); }} onClose={() => setChoosing(false)} />}
        <div className="st-note">{t("stickers.emojiNote")}</div>
      </div>
    </Dialog>
  );
}
