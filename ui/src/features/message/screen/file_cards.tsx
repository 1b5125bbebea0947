import { useEffect, useRef, useState } from "react";
import { useTranslator } from "../../../i18n/i18n";
import { fileBadge, formatDuration, formatSize } from "../../../ui/format";
import type { Attachment } from "../parts/records";
import { shown_inline } from "../parts/bubble_rules";
import { attachmentUrl, thumbUrl } from "../parts/files";
import { cached_waveform, load_waveform } from "../parts/waveform";
import { jpeg_data_url } from "../parts/safe";

const BARS = 40;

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

export function VoicePlayer({ a }: { a: Attachment }) {
  const t = useTranslator();
  const [box, visible] = useVisible();
  const [bars, setBars] = useState<number[] | null>(() => cached_waveform(a.id));
  const [position, setPosition] = useState(0);
  const [playing, setPlaying] = useState(false);
  const audio = useRef<HTMLAudioElement>(null);
  const ready = a.status === "ready";
  useEffect(() => {
    let live = true;
    void load_waveform(a.id, attachmentUrl(a.id), ready && visible).then((w) => { if (live && w) setBars(w); });
    return () => { live = false; };
  }, [a.id, ready, visible]);
  const duration = a.duration_ms ?? 0;
  const played = duration > 0 ? Math.round((position / duration) * BARS) : 0;
  const levels = bars ?? new Array<number>(BARS).fill(0.3);
  return (
    <div className="voice" ref={box} onClick={(e) => e.stopPropagation()}>
      <button type="button" className="voice-play" aria-label={t(playing ? "voice.pause" : "voice.play")} disabled={!ready}
        onClick={() => { const el = audio.current; if (!el) return; if (el.paused) void el.play().catch(() => undefined); else el.pause(); }}>
        {playing ? "❚❚" : "▶"}
      </button>
      <svg className="voice-bars" width={BARS * 4} height={26} aria-hidden="true">
        {levels.map((l, i) => {
          const h = Math.round(4 + l * 22);
          return <rect key={i} x={i * 4} y={(26 - h) / 2} width={2.5} height={h} rx={1.2} data-played={i < played || undefined} />;
        })}
      </svg>
      <span className="voice-time" dir="ltr">{formatDuration(position > 0 ? position : duration)}</span>
      {ready && <audio ref={audio} src={attachmentUrl(a.id)} preload="none" onPlay={() => setPlaying(true)} onPause={() => setPlaying(false)}
        onEnded={() => { setPlaying(false); setPosition(0); }} onTimeUpdate={(e) => setPosition(e.currentTarget.currentTime * 1000)} />}
    </div>
  );
}

function InlineMedia({ a }: { a: Attachment }) {
  const [failed, setFailed] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const ph = useRef<HTMLImageElement>(null);
  const placeholder = jpeg_data_url(a.preview);
  useEffect(() => { if (ph.current && placeholder) ph.current.src = placeholder; }, [placeholder]);
  const ratio = a.width && a.height ? `${a.width} / ${a.height}` : undefined;
  if ((a.content_type ?? "").startsWith("video/")) {
    return <video className="media-item" src={attachmentUrl(a.id)} controls preload="metadata" style={{ aspectRatio: ratio }} />;
  }
  return (
    <div className="media-item" style={{ aspectRatio: ratio }}>
      {placeholder && !loaded && <img ref={ph} className="media-blur" alt="" />}
      {!failed && <img src={a.has_thumb ? thumbUrl(a.id) : attachmentUrl(a.id)} alt={a.filename} onLoad={() => setLoaded(true)} onError={() => setFailed(true)} />}
    </div>
  );
}

export function FileCards({ attachments }: { attachments: Attachment[] }) {
  const t = useTranslator();
  const media = attachments.length > 0 && attachments.every(shown_inline);
  if (media) return <div className={`media media-${Math.min(attachments.length, 4)}`}>{attachments.map((a) => <InlineMedia key={a.id} a={a} />)}</div>;
  return (
    <div className="files">
      {attachments.map((a) => a.kind === "voice" ? <VoicePlayer key={a.id} a={a} /> : (
        <div key={a.id} className="file-card" onClick={(e) => e.stopPropagation()}>
          <span className="file-badge" aria-hidden="true">{fileBadge(a.filename)}</span>
          <span className="file-meta">
            <span className="file-name" dir="auto">{a.filename}</span>
            <span className="file-size">{a.status === "ready" ? formatSize(a.size_bytes) : t(`file.status.${a.status}` as "file.status.ready")}</span>
          </span>
        </div>
      ))}
    </div>
  );
}
