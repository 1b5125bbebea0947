import "./files.css";
// The card of one attachment, the files of one message and the voice player.
import { useEffect, useRef, useState } from "react";
import { useTranslator } from "../../../i18n/i18n";
import { EDITION } from "../../../i18n/edition";
import { Dialog } from "../../../ui/dialog";
import { fileBadge, formatDuration, formatSize, shownName } from "../../../ui/format";
import { fileUrl } from "../../../ipc/helpers";
import { Download, FolderOpen, HardDriveDownload, Mic, Pause, Play, ShieldAlert, X } from "../../../ui/icons";
import { lookStore } from "../../../theme/look";
import type { Attachment, Message } from "../../message";
import { LONGEST_NOTE_MS, load_waveform, waveform_refused } from "../../message";
import {
  AlbumGrid, PictureBubble, VideoBubble, attachmentsOf, messageMedia, sentSize, singleBox, useVoiceView, videoBox,
  voiceState, voiceTrackOf, type MediaItem,
} from "../../media";
import { badReasonKey, barFill, cardKind, percentText } from "../parts/file_rules";
import { useFileActions } from "./file_actions";

const BARS = 40;
const changed = () => (lookStore.getState().motion !== "reduced" ? "" : undefined);

export function ProgressBar({ done, total, label, paused }: { done: number; total: number; label?: string; paused?: boolean }) {
  const value = Math.floor(barFill(done, total));
  return (
    <div className={paused ? "fp fp-paused" : "fp"} role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={value} aria-label={label}>
      <span style={{ width: `${barFill(done, total)}%` }} />
    </div>
  );
}

export function FileIcon({ name, bad }: { name?: string; bad?: boolean }) {
  return <span className={bad ? "fi fi-bad" : "fi"} aria-hidden="true">{bad ? <ShieldAlert size={18} /> : name ? <span className="fi-ext">{fileBadge(name)}</span> : null}</span>;
}

export function GenericFileCard({ a, forceReady }: { a: Attachment; forceReady?: boolean }) {
  const t = useTranslator();
  const act = useFileActions(a);
  const ready = forceReady || a.status === "ready";
  const inProgress = (act.busy || act.saving) && !!act.progress && !act.cached;
  const total = act.progress?.total ?? a.size_bytes;
  let sub;
  if (inProgress && act.progress) {
    const label = t("file.downloading", { percent: percentText(act.progress.received, total) });
    sub = <div className="fc-sub" data-changed={changed()}><ProgressBar done={act.progress.received} total={total} label={label} /><span>{label}</span></div>;
  } else if (ready) {
    sub = <div className="fc-sub" data-changed={changed()}>{formatSize(a.size_bytes)}{act.cached ? ` · ${t("file.inApp")}` : ""}</div>;
  } else {
    sub = <div className="fc-sub" data-checking={EDITION === "standard" ? "" : undefined}>{t("file.checking")}</div>;
  }
  let button;
  if (inProgress) button = <button type="button" className="ib" aria-label={t("file.cancelDownload")} title={t("file.cancelDownload")} onClick={act.stop}><X size={18} /></button>;
  else if (act.saved) button = <button type="button" className="ib" aria-label={t("file.showInFolder")} title={t("file.showInFolder")} onClick={act.reveal}><FolderOpen size={18} /></button>;
  else if (act.cached) button = <button type="button" className="ib" aria-label={t("file.saveToComputer", { name: shownName(a.filename) })} title={t("file.saveToComputerShort")} disabled={act.saving} onClick={act.save}><HardDriveDownload size={18} /></button>;
  else button = <button type="button" className="ib" aria-label={t("file.download", { name: shownName(a.filename) })} title={t("file.download", { name: shownName(a.filename) })} disabled={!ready || act.busy} onClick={act.download}><Download size={18} /></button>;
  return (
    <div className="fc" data-cached={act.cached ? "" : undefined} onClick={(e) => e.stopPropagation()}>
      <FileIcon name={a.filename} />
      <div className="fc-main">
        <span className="fn" title={shownName(a.filename)}><bdi>{shownName(a.filename)}</bdi></span>
        {sub}
      </div>
      {button}
    </div>
  );
}

export function InlineImage({ a }: { a: Attachment }) {
  const t = useTranslator();
  const act = useFileActions(a);
  const [failed, setFailed] = useState(false);
  const [open, setOpen] = useState(false);
  if (failed) return <GenericFileCard a={a} forceReady />;
  return (
    <>
      <button type="button" className="img" aria-label={t("file.open", { name: shownName(a.filename) })} onClick={() => setOpen(true)}>
        <img src={fileUrl("a", a.id)} alt="" loading="lazy" onError={() => setFailed(true)} />
      </button>
      <Dialog open={open} onClose={() => setOpen(false)} title={shownName(a.filename)} wide
        footer={act.saved
          ? <button type="button" className="btn btn-secondary" onClick={act.reveal}>{t("file.showInFolder")}</button>
          : <button type="button" className="btn btn-primary" disabled={act.saving} aria-busy={act.saving} onClick={act.save}>{t("file.save")}</button>}>
        <img className="img-full" src={fileUrl("a", a.id)} alt={shownName(a.filename)} />
      </Dialog>
    </>
  );
}

function useVisible(): [React.RefObject<HTMLDivElement | null>, boolean] {
  const ref = useRef<HTMLDivElement>(null);
  const [visible, setVisible] = useState(typeof IntersectionObserver === "undefined");
  useEffect(() => {
    if (visible || !ref.current) return;
    const o = new IntersectionObserver((entries) => { if (entries.some((e) => e.isIntersecting)) setVisible(true); });
    o.observe(ref.current);
    return () => o.disconnect();
  }, [visible]);
  return [ref, visible];
}

export function Waveform({ levels, played }: { levels: number[]; played: number }) {
  return (
    <div className="wv vp-wave" aria-hidden="true">
      {levels.map((l, i) => <span key={i} className={i < played ? "p" : undefined} style={{ height: `${Math.round(4 + l * 22)}px` }} />)}
    </div>
  );
}

export function VoicePlayer({ a, message }: { a: Attachment; message?: Message }) {
  const t = useTranslator();
  const [box, visible] = useVisible();
  const ready = a.status === "ready";
  const [bars, setBars] = useState<number[] | null>(null);
  const track = message ? voiceTrackOf(message) : null;
  const view = useVoiceView(a.id);
  const rate = voiceState.use((s) => s.rate);
  const [refused, setRefused] = useState(() => waveform_refused(a.id));
  const declaredMs = a.duration_ms ?? 0;
  useEffect(() => {
    let live = true;
    // The decoding is bounded by the note's declared length and the longest note.
    void load_waveform(a.id, fileUrl("a", a.id), ready && visible, undefined, { declaredMs, limitMs: LONGEST_NOTE_MS, contentType: a.content_type }).then((w) => {
      if (!live) return;
      if (w) setBars(w);
      setRefused(waveform_refused(a.id));
    });
    return () => { live = false; };
  }, [a.id, ready, visible, declaredMs, a.content_type]);
  const duration = a.duration_ms ?? 0;
  const position = Math.min(view.at, duration);
  const played = duration > 0 ? Math.round((position / duration) * BARS) : 0;
  const levels = bars ?? new Array<number>(BARS).fill(0.3);
  const both = `${formatDuration(position)} / ${formatDuration(duration)}`;
  const started = view.playing || view.at > 0;
  const failed = view.failed || refused;
  const time = failed ? t("voice.failed") : !ready ? t("file.checking") : started ? both : formatDuration(duration);
  const width = ready ? `${2 * formatDuration(duration).length + 2}ch` : undefined;
  return (
    <div className="vp" dir="ltr" ref={box} onClick={(e) => e.stopPropagation()}>
      <button type="button" className="vp-play" aria-label={t(view.playing ? "voice.pause" : "voice.play")}
        disabled={!ready || failed || !track} onClick={() => track && voiceState.now().toggle(track)}>
        {view.playing ? <Pause size={18} /> : <Play size={18} />}
      </button>
      <span className="vp-track">
        <Waveform levels={levels} played={played} />
        <input type="range" className="vp-seek" min={0} max={Math.max(duration, 1)} step={100} value={position}
          aria-label={t("voice.position")} aria-valuetext={both} disabled={!ready || failed || !track}
          onChange={(e) => track && voiceState.now().seek(track, Number(e.target.value))} />
      </span>
      <span className="vp-time" style={{ minWidth: width }}>{time}</span>
      {ready && !view.failed && (
        <button type="button" className="vp-speed" aria-label={t("voice.speed", { speed: `${rate}x` })} onClick={() => voiceState.now().cycleRate()}>{`${rate}x`}</button>
      )}
    </div>
  );
}

export function PendingVoice({ size, sent, duration, moving, onCancel }: { size: number; sent: number; duration: number; moving: boolean; onCancel(): void }) {
  const t = useTranslator();
  return (
    <div className="vp" dir="ltr">
      <span className="vp-play" aria-hidden="true"><Mic size={18} /></span>
      {moving ? <ProgressBar done={sent} total={size} label={t("file.sending", { percent: percentText(sent, size) })} /> : <span className="vp-bar-static" />}
      <span className="vp-time">{formatDuration(duration)}</span>
      {moving && <button type="button" className="ib" aria-label={t("file.cancelSend")} title={t("file.cancelSend")} onClick={onCancel}><X size={16} /></button>}
    </div>
  );
}

/** One attachment, in a message or alone. */
export function FileCard({ a, message }: { a: Attachment | null; message?: Message }) {
  const t = useTranslator();
  const index = message && a ? attachmentsOf(message).findIndex((x) => x.id === a.id) : 0;
  const local = message && a ? sentSize(message.client_msg_id, index) : null;
  const kind = cardKind(a, !!message, local);
  if (kind === "gone" || !a) {
    return <div className="fc"><FileIcon /><div className="fc-main"><div className="fc-sub">{t("file.gone")}</div></div></div>;
  }
  if (kind === "bad") {
    return (
      <div className="fc"><FileIcon bad />
        <div className="fc-main"><span className="fn" title={shownName(a.filename)}><bdi>{shownName(a.filename)}</bdi></span><div className="fc-sub fc-bad">{t(badReasonKey(a))}</div></div>
      </div>
    );
  }
  if (kind === "voice") return <VoicePlayer a={a} message={message} />;
  if (kind === "image") return <InlineImage a={a} />;
  if (kind === "picture" && message) {
    return <PictureBubble item={{ a, video: false, w: a.width, h: a.height }} message={message} box={singleBox(a.width, a.height)} alone />;
  }
  if (kind === "video" && message) return <VideoBubble item={{ a, video: true, w: a.width, h: a.height }} message={message} box={videoBox(a, local)} alone />;
  return <GenericFileCard a={a} />;
}

/** All files of one message: the pictures and videos first, then the other files. */
export function MessageFiles({ message }: { message: Message }) {
  const files = attachmentsOf(message);
  const media = messageMedia(message, sentSize);
  const mediaIds = new Set(media.map((m) => m.a.id));
  const others = files.filter((a) => !mediaIds.has(a.id));
  if (files.length <= 1 && media.length === 0) return <FileCard a={files[0] ?? null} message={message} />;
  if (others.length === 0 && media.length === 1) return <MediaOne item={media[0]} message={message} />;
  return (
    <div className="mm">
      {media.length > 1 ? <AlbumGrid items={media} message={message} /> : media.length === 1 ? <MediaOne item={media[0]} message={message} /> : null}
      {others.map((a) => <FileCard key={a.id} a={a} message={message} />)}
    </div>
  );
}

function MediaOne({ item, message }: { item: MediaItem; message: Message }) {
  const box = item.video ? videoBox(item.a, item.w && item.h ? { w: item.w, h: item.h } : null) : singleBox(item.w, item.h);
  return item.video
    ? <VideoBubble item={item} message={message} box={box} alone />
    : <PictureBubble item={item} message={message} box={box} alone />;
}
