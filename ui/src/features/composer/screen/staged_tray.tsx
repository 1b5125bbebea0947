// The staged files above the composer and the overlay while files are dragged in.
import { useEffect, useState } from "react";
import { useTranslator } from "../../../i18n/i18n";
import { formatSize } from "../../../ui/format";
import { filesApi } from "../../../ipc/api";
import { fileUrl } from "../../../ipc/helpers";
import type { StagedFile } from "../../../ipc/types";
import { FileUp, Play, X } from "../../../ui/icons";
import { composerStore } from "../store/composer_store";
import { FileIcon } from "../../files";
import { captureFilePoster, forgetPreview, isVideoName, noteSize, notePreview, previewAddress } from "../../media";

// Tokens whose poster was asked for once: a failed attempt is not repeated while shown.
const posterTried = new Set<string>();

function Thumb({ f }: { f: StagedFile }) {
  const [poster, setPoster] = useState<string | null>(() => previewAddress(f.token));
  const video = isVideoName(f.name);
  useEffect(() => {
    if (!video || poster || posterTried.has(f.token)) return;
    posterTried.add(f.token);
    let live = true;
    void captureFilePoster(fileUrl("s", f.token), f.size).then((p) => {
      if (!p) return;
      notePreview(f.token, p.address, p.w, p.h, p.ms);
      if (live) setPoster(p.address);
    });
    return () => { live = false; };
  }, [f.token, f.size, video, poster]);
  if (f.preview === true) {
    return <img className="chip-thumb" src={fileUrl("s", f.token)} alt="" onLoad={(e) => noteSize(f.token, e.currentTarget.naturalWidth, e.currentTarget.naturalHeight)} />;
  }
  if (video && poster) return <span className="chip-thumb chip-vid"><img src={poster} alt="" /><Play size={12} /></span>;
  return <FileIcon name={f.name} />;
}

export function StagedTray({ chatId }: { chatId: string }) {
  const t = useTranslator();
  const staged = composerStore((s) => s.staged[chatId]);
  if (!staged?.length) return null;
  const remove = (f: StagedFile) => {
    composerStore.getState().removeStaged(chatId, f.token);
    forgetPreview(f.token);
    posterTried.delete(f.token);
    filesApi.unstage(f.token).catch(() => undefined);
  };
  return (
    <ul className="tray" aria-label={t("composer.tray")}>
      {staged.map((f) => (
        <li key={f.token} className="chip-file">
          <Thumb f={f} />
          <span className="chip-name" title={f.name}><bdi>{f.name}</bdi></span>
          <span className="chip-size">{formatSize(f.size ?? 0)}</span>
          <button type="button" className="ib" aria-label={t("composer.removeFile", { name: f.name })} onClick={() => remove(f)}><X size={14} /></button>
        </li>
      ))}
    </ul>
  );
}

export function DropOverlay({ chatName, blocked }: { chatName: string; blocked?: boolean }) {
  const t = useTranslator();
  const dragOver = composerStore((s) => s.dragOver);
  if (!dragOver || blocked) return null;
  return (
    <div className="drop" role="status">
      <FileUp size={36} />
      <div className="drop-title">{t("drop.title", { name: `\u2068${chatName}\u2069` })}</div>
      <div className="drop-body">{t("drop.body")}</div>
    </div>
  );
}
