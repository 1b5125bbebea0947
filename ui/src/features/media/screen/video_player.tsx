// The video element of the viewer with its own controls, keys and kept settings.
import { useCallback, useEffect, useRef, useState } from "react";
import { create } from "zustand";
import { useTranslator } from "../../../i18n/i18n";
import { formatDuration } from "../../../ui/format";
import { Maximize, Minimize, Pause, PictureInPicture2, Play, Volume2, VolumeX } from "../../../ui/icons";

export const RATES = [0.5, 0.75, 1, 1.25, 1.5, 2] as const;
export interface PlayerSettings { volume: number; muted: boolean; rate: number }
const KEY = "vy.player";

export function readPlayerSettings(): PlayerSettings {
  const out: PlayerSettings = { volume: 1, muted: false, rate: 1 };
  try {
    const v = JSON.parse(localStorage.getItem(KEY) ?? "null") as Record<string, unknown> | null;
    if (v && typeof v === "object") {
      if (typeof v.volume === "number" && v.volume >= 0 && v.volume <= 1) out.volume = v.volume;
      if (typeof v.muted === "boolean") out.muted = v.muted;
      if (typeof v.rate === "number" && (RATES as readonly number[]).includes(v.rate)) out.rate = v.rate;
    }
  } catch { /* defaults */ }
  return out;
}
function writePlayerSettings(s: PlayerSettings) {
  try { localStorage.setItem(KEY, JSON.stringify(s)); } catch { /* this page only */ }
}

/** Resume positions, in memory for the page's life. */
const resumeAt = new Map<string, number>();
/** Where a video left at `at` of `duration` (seconds) resumes next time, if anywhere. */
export function keptPosition(at: number, duration: number): number | null {
  return at > 5 && at < duration - 5 ? at : null;
}
export function rememberPosition(id: string, at: number, duration: number): void {
  const kept = keptPosition(at, duration);
  if (kept === null) resumeAt.delete(id); else resumeAt.set(id, kept);
}
export function resumePosition(id: string, duration: number): number | null {
  const at = resumeAt.get(id);
  return at !== undefined && at < duration - 1 ? at : null;
}

/** Durations the player measured, for attachments that name none. */
export const measuredDurations = create<{ ms: Record<string, number>; note(id: string, ms: number): void }>((set, get) => ({
  ms: {},
  note(id, ms) { if (get().ms[id] !== ms) set({ ms: { ...get().ms, [id]: ms } }); },
}));

const editable = (el: Element | null) =>
  !!el && (el instanceof HTMLTextAreaElement || (el instanceof HTMLInputElement && el.type !== "range") || (el as HTMLElement).isContentEditable);

/** The action of a key, or null when the player does not take it. */
export function playerKey(key: string): string | null {
  if (key === " " || key === "k" || key === "K") return "toggle";
  const table: Record<string, string> = {
    j: "-10", J: "-10", l: "+10", L: "+10", ",": "-5", ".": "+5", m: "mute", M: "mute", f: "full", F: "full",
    ArrowUp: "louder", ArrowDown: "quieter", Escape: "leave",
  };
  if (/^[0-9]$/.test(key)) return `tenth${key}`;
  return table[key] ?? null;
}

export function VideoPlayer({ id, src, poster, label, aspect, onDuration, onFail }: {
  id: string; src: string; poster: string | null; label: string; aspect: number; onDuration?(ms: number): void; onFail?(): void;
}) {
  const t = useTranslator();
  const video = useRef<HTMLVideoElement>(null);
  const [settings, setSettings] = useState(readPlayerSettings);
  const [playing, setPlaying] = useState(false);
  const [at, setAt] = useState(0);
  const [duration, setDuration] = useState(0);
  const [full, setFull] = useState(false);
  const [shown, setShown] = useState(true);
  const [speeds, setSpeeds] = useState(false);
  // The pointer over the seek bar: the time under it (seconds) and where (fraction of the bar).
  const [hover, setHover] = useState<{ at: number; x: number } | null>(null);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const pip = typeof document !== "undefined" && "pictureInPictureEnabled" in document && !!(document as Document & { pictureInPictureEnabled?: boolean }).pictureInPictureEnabled;

  const change = useCallback((patch: Partial<PlayerSettings>) => {
    setSettings((s) => { const next = { ...s, ...patch }; writePlayerSettings(next); return next; });
  }, []);
  // Loading a source resets the rate to the default one: both are set, and again once
  // the metadata are in.
  const apply = useCallback((v: HTMLVideoElement, s: PlayerSettings) => {
    v.volume = s.volume;
    v.muted = s.muted;
    v.defaultPlaybackRate = s.rate;
    v.playbackRate = s.rate;
  }, []);
  useEffect(() => {
    const v = video.current;
    if (v) apply(v, settings);
  }, [settings, apply]);
  const poke = useCallback(() => {
    setShown(true);
    if (hideTimer.current) clearTimeout(hideTimer.current);
    hideTimer.current = setTimeout(() => setShown(false), 2500);
  }, []);
  useEffect(() => () => { if (hideTimer.current) clearTimeout(hideTimer.current); }, []);
  useEffect(() => {
    const v = video.current;
    return () => { if (v && Number.isFinite(v.duration)) rememberPosition(id, v.currentTime, v.duration); };
  }, [id]);
  const setFullScreen = useCallback((on: boolean) => {
    setFull(on);
    // The web view's own full screen is the window's: WebKitGTK makes the window full screen.
    const root = document.documentElement;
    if (on && !document.fullscreenElement) void root.requestFullscreen?.()?.catch(() => undefined);
    if (!on && document.fullscreenElement) void document.exitFullscreen?.()?.catch(() => undefined);
    document.querySelector(".mv")?.toggleAttribute("data-video-full", on);
  }, []);
  useEffect(() => () => { if (full) setFullScreen(false); }, [full, setFullScreen]);
  // The web view takes Escape in full screen for itself and never passes it on: the
  // player learns that it left from the document.
  useEffect(() => {
    if (!full) return;
    const onChange = () => { if (!document.fullscreenElement) setFullScreen(false); };
    document.addEventListener("fullscreenchange", onChange);
    return () => document.removeEventListener("fullscreenchange", onChange);
  }, [full, setFullScreen]);
  const seek = useCallback((s: number) => {
    const v = video.current;
    if (!v) return;
    const d = Number.isFinite(v.duration) ? v.duration : 0;
    v.currentTime = Math.min(d, Math.max(0, s));
  }, []);
  const toggle = useCallback(() => {
    const v = video.current;
    if (!v) return;
    if (v.paused || v.ended) { if (v.ended) v.currentTime = 0; void v.play().catch(() => undefined); } else v.pause();
  }, []);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.metaKey || e.ctrlKey || e.altKey || editable(document.activeElement)) return;
      const action = playerKey(e.key);
      const v = video.current;
      if (!action || !v) return;
      if (action === "leave") { if (!full) return; setFullScreen(false); }
      else if (action === "toggle") toggle();
      else if (action === "mute") change({ muted: !settings.muted });
      else if (action === "full") setFullScreen(!full);
      else if (action === "louder") change({ volume: Math.min(1, Math.round((settings.volume + 0.1) * 10) / 10), muted: false });
      else if (action === "quieter") change({ volume: Math.max(0, Math.round((settings.volume - 0.1) * 10) / 10) });
      else if (action.startsWith("tenth")) seek((Number(action.slice(5)) / 10) * (Number.isFinite(v.duration) ? v.duration : 0));
      else seek(v.currentTime + Number(action));
      e.preventDefault();
      e.stopPropagation();
      poke();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [change, full, poke, seek, setFullScreen, settings, toggle]);
  const visible = shown || !playing || speeds || hover !== null;
  const overBar = (e: React.PointerEvent<HTMLInputElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    const x = r.width > 0 ? Math.min(1, Math.max(0, (e.clientX - r.left) / r.width)) : 0;
    setHover({ at: x * duration, x });
  };
  const played = duration > 0 ? Math.min(100, (at / duration) * 100) : 0;
  const time = `${formatDuration(at * 1000)} / ${formatDuration(duration * 1000)}`;
  return (
    <div className="vplayer" style={{ aspectRatio: String(aspect), "--ar": aspect } as React.CSSProperties} onPointerMove={poke} data-controls={visible ? "" : undefined}>
      <video ref={video} src={src} poster={poster ?? undefined} aria-label={label} autoPlay playsInline
        onClick={toggle} onDoubleClick={() => setFullScreen(!full)}
        onPlay={() => { setPlaying(true); poke(); }} onPause={() => setPlaying(false)}
        onTimeUpdate={(e) => setAt(e.currentTarget.currentTime)} onError={onFail}
        onLoadedMetadata={(e) => {
          apply(e.currentTarget, settings);
          const d = e.currentTarget.duration;
          if (!Number.isFinite(d) || d <= 0) return;
          setDuration(d);
          onDuration?.(Math.round(d * 1000));
          const resume = resumePosition(id, d);
          if (resume !== null) e.currentTarget.currentTime = resume;
        }} />
      {!playing && <button type="button" className="vp-big" aria-label={t("player.play")} onClick={toggle}><Play size={36} /></button>}
      <div className="vp-controls" dir="ltr" hidden={!visible}>
        <div className="vp-seekrow">
          <input type="range" className="vp-bar" min={0} max={duration || 0} step={0.1} value={at} aria-label={t("player.seek")} aria-valuetext={time}
            style={{ "--played": `${played}%` } as React.CSSProperties}
            onChange={(e) => seek(Number(e.target.value))}
            onPointerEnter={overBar} onPointerMove={overBar} onPointerLeave={() => setHover(null)} />
          {hover && duration > 0 && <span className="vp-hover" style={{ left: `${hover.x * 100}%` }}>{formatDuration(hover.at * 1000)}</span>}
        </div>
        <button type="button" className="ib" aria-label={t(playing ? "player.pause" : "player.play")} onClick={toggle}>{playing ? <Pause size={18} /> : <Play size={18} />}</button>
        <button type="button" className="ib" aria-label={t(settings.muted ? "player.unmute" : "player.mute")} onClick={() => change({ muted: !settings.muted })}>
          {settings.muted ? <VolumeX size={18} /> : <Volume2 size={18} />}
        </button>
        <input type="range" className="vp-bar vp-volume" min={0} max={1} step={0.05} value={settings.muted ? 0 : settings.volume} aria-label={t("player.volume")}
          style={{ "--played": `${(settings.muted ? 0 : settings.volume) * 100}%` } as React.CSSProperties}
          onChange={(e) => { const volume = Number(e.target.value); change({ volume, muted: volume === 0 }); }} />
        <span className="vp-clock">{time}</span>
        <div className="vp-rates">
          <button type="button" className="ib" aria-label={t("player.speed", { rate: `${settings.rate}×` })} aria-expanded={speeds} onClick={() => setSpeeds((v) => !v)}>{`${settings.rate}×`}</button>
          {speeds && (
            <ul role="listbox" aria-label={t("player.speedTitle")}>
              {RATES.map((r) => <li key={r} role="option" aria-selected={r === settings.rate} onClick={() => { change({ rate: r }); setSpeeds(false); }}>{`${r}×`}</li>)}
            </ul>
          )}
        </div>
        {pip && <button type="button" className="ib" aria-label={t("player.pip")} onClick={() => void video.current?.requestPictureInPicture?.().catch(() => undefined)}><PictureInPicture2 size={18} /></button>}
        <button type="button" className="ib" aria-label={t(full ? "player.exitFull" : "player.full")} onClick={() => setFullScreen(!full)}>{full ? <Minimize size={18} /> : <Maximize size={18} />}</button>
      </div>
    </div>
  );
}
