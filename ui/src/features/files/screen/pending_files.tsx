// The files of a message that is still uploading: progress and cancel.
import { useEffect, useState } from "react";
import { useTranslator } from "../../../i18n/i18n";
import { albumText } from "../../../ui/counts";
import { formatSize } from "../../../ui/format";
import { chatApi } from "../../../ipc/api";
import { fileUrl } from "../../../ipc/helpers";
import type { PendingMessage } from "../../../ipc/types";
import { CloudOff, X } from "../../../ui/icons";
import { chatState, uploadedBytes } from "../../chat";
import { ProgressRing, albumLayout, isInlineImageFile, isVideoName, pendingPreview, releasePreviews, sentPreview, sentSize, singleBox } from "../../media";
import { activeTile, albumShares, percentText } from "../parts/file_rules";
import { FileIcon, PendingVoice, ProgressBar } from "./file_cards";

const discard = (id: string) => chatApi.discard(id).catch(() => undefined);

/** Whether a pending message shows as picture tiles. */
export function pendingAsMedia(p: PendingMessage): boolean {
  const files = p.attachments.length ? p.attachments : p.attachment ? [p.attachment] : [];
  if (files.length > 1) return true;
  const f = files[0];
  return !!f && f.kind === "file" && (isInlineImageFile(f.content_type, f.size_bytes) || isVideoName(f.filename)) && !!sentSize(p.client_msg_id, 0);
}

function PendingTile({ p, index, share, active, single, video, moving, waiting, label, box }: {
  p: PendingMessage; index: number; share: number; active: boolean; single: boolean; video: boolean;
  moving: boolean; waiting: boolean; label: string; box: { x?: number; y?: number; w: number; h: number };
}) {
  const t = useTranslator();
  const [src, setSrc] = useState<string | null>(() => sentPreview(p.client_msg_id, index));
  useEffect(() => {
    if (src || video) return;
    let live = true;
    void pendingPreview(p.client_msg_id, index).then((u) => { if (live && u) setSrc(u); });
    return () => { live = false; };
  }, [p.client_msg_id, index, src, video]);
  const done = share >= 1;
  const cls = ["pic", "pic-pending", single ? "pic-one" : "", video ? "vid" : ""].filter(Boolean).join(" ");
  return (
    <div className={cls} style={{ position: single ? undefined : "absolute", left: box.x, top: box.y, width: box.w, height: box.h }}>
      {src && <img src={src} alt="" />}
      {(moving || waiting) && !done && (
        <div className="pic-up">
          <ProgressRing value={share} full={done} />
          {active && moving && (
            <button type="button" className="pic-cancel" aria-label={t("file.cancelSend")} title={t("file.cancelSend")}
              onClick={() => { releasePreviews(p.client_msg_id, 0); void discard(p.client_msg_id); }}><X size={20} /></button>
          )}
          {waiting && <CloudOff size={20} />}
        </div>
      )}
      {active && <div className="sr-only" role="progressbar" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.floor(share * 100)} />}
    </div>
  );
}

export function PendingFiles({ p }: { p: PendingMessage }) {
  const t = useTranslator();
  const sent = chatState.use((s) => uploadedBytes(s, p));
  const files = p.attachments.length ? p.attachments : p.attachment ? [p.attachment] : [];
  const moving = p.state.kind === "uploading" || p.state.kind === "sending";
  const waiting = p.state.kind === "waiting";
  const total = files.reduce((n, f) => n + f.size_bytes, 0);
  const first = p.attachment ?? files[0];
  if (!first) return null;
  const label = t("file.sending", { percent: percentText(sent, files.length > 1 ? total : first.size_bytes) });
  if (first.kind === "voice") return <PendingVoice size={first.size_bytes} sent={sent} duration={first.duration_ms ?? 0} moving={moving} onCancel={() => void discard(p.client_msg_id)} />;
  if (files.length > 1) {
    const boxes = files.map((_, i) => sentSize(p.client_msg_id, i) ?? { w: 1, h: 1 });
    const layout = albumLayout(boxes);
    const shares = albumShares(files.map((f) => f.size_bytes), sent);
    const active = activeTile(shares);
    return (
      <div className="album" role="group" aria-label={albumText(t, files.map((f) => (isVideoName(f.filename) ? "video" : "photo")))} style={{ position: "relative", width: layout.width, height: layout.height }}>
        {files.map((f, i) => (
          <PendingTile key={i} p={p} index={i} share={shares[i]} active={i === active} single={false} video={isVideoName(f.filename)}
            moving={moving} waiting={waiting} label={label} box={layout.tiles[i]} />
        ))}
      </div>
    );
  }
  const size = sentSize(p.client_msg_id, 0);
  if (pendingAsMedia(p) && size) {
    const share = first.size_bytes === 0 ? 0 : Math.min(1, sent / first.size_bytes);
    return <PendingTile p={p} index={0} share={share} active single video={isVideoName(first.filename)} moving={moving} waiting={waiting} label={label} box={singleBox(size.w, size.h)} />;
  }
  const image = isInlineImageFile(first.content_type, first.size_bytes);
  let sub;
  if (moving || waiting) {
    sub = (
      <div className={waiting ? "fc-sub fc-warn" : "fc-sub"}>
        <ProgressBar done={sent} total={first.size_bytes} paused={!moving} label={label} />
        {moving
          ? <span>{percentText(sent, first.size_bytes)} · {t("file.sentOf", { sent: `\u2066${formatSize(sent)}\u2069`, total: `\u2066${formatSize(first.size_bytes)}\u2069` })}</span>
          : <span><CloudOff size={14} /> {t("file.waiting")}</span>}
      </div>
    );
  } else sub = <div className="fc-sub">{formatSize(first.size_bytes)}</div>;
  return (
    <div className="fc-wrap">
      {image && <img className="img img-pending" src={fileUrl("p", p.client_msg_id)} alt="" />}
      <div className="fc">
        <FileIcon name={first.filename} />
        <div className="fc-main"><span className="fn" title={first.filename}><bdi>{first.filename}</bdi></span>{sub}</div>
        {moving && <button type="button" className="ib" aria-label={t("file.cancelSend")} title={t("file.cancelSend")} onClick={() => void discard(p.client_msg_id)}><X size={18} /></button>}
      </div>
    </div>
  );
}
