// One sticker of any format, loaded only near the screen and animated while it is
// visible and (by the caller's choice) always or only under the pointer.
import { useEffect, useRef, useState } from "react";
import { loadStickerFrames, StickerFramesPlayer } from "../parts/frames";
import { ClipPlayer, ClipTaker, releaseClip, type Clip } from "../parts/clip_frames";
import { loadLottieData, loadLottiePlayer, type LottieAnimation } from "../parts/lottie";
import { stickerKeyOf, stickerUrls, type StickerRef } from "../parts/refs";
import { useMediaUrl } from "../../../ipc/media";
import "./stickers.css";

export type StickerPlay = "auto" | "hover";

function useVisible(box: React.RefObject<HTMLElement | null>): boolean {
  const [visible, setVisible] = useState(() => typeof IntersectionObserver === "undefined");
  useEffect(() => {
    if (typeof IntersectionObserver === "undefined" || !box.current) return;
    const o = new IntersectionObserver((entries) => setVisible(entries.some((e) => e.isIntersecting)), { rootMargin: "120px 0px" });
    o.observe(box.current);
    return () => o.disconnect();
  }, [box]);
  return visible;
}

// A window that is hidden or minimised shows nothing that moves.
function usePageShown(): boolean {
  const [shown, setShown] = useState(() => typeof document === "undefined" || document.visibilityState !== "hidden");
  useEffect(() => {
    const seen = () => setShown(document.visibilityState !== "hidden");
    document.addEventListener("visibilitychange", seen);
    return () => document.removeEventListener("visibilitychange", seen);
  }, []);
  return shown;
}

export function motionReduced(): boolean {
  const attr = document.documentElement.dataset.motion;
  if (attr !== undefined) return attr === "reduced";
  return typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
}

interface Content { moving: boolean; visible: boolean; onReady: () => void; onFail: () => void }

function LottieSticker({ url, moving, visible, onReady, onFail }: Content & { url: string }) {
  const box = useRef<HTMLDivElement>(null);
  const anim = useRef<LottieAnimation | null>(null);
  const [seen, setSeen] = useState(false);
  const [loaded, setLoaded] = useState(false);
  useEffect(() => { if (visible) setSeen(true); }, [visible]);
  useEffect(() => {
    if (!seen) return;
    let live = true;
    void Promise.all([loadLottiePlayer(), loadLottieData(url)]).then(([player, data]) => {
      if (!live || !box.current) return;
      const a = player.loadAnimation({ container: box.current, renderer: "svg", loop: true, autoplay: false, animationData: data,
        rendererSettings: { preserveAspectRatio: "xMidYMid meet", progressiveLoad: true } });
      anim.current = a;
      a.addEventListener("DOMLoaded", () => { if (!live) return; a.goToAndStop(0, true); setLoaded(true); onReady(); });
      a.addEventListener("data_failed", () => { if (live) onFail(); });
    }, () => { if (live) onFail(); });
    return () => { live = false; anim.current?.destroy(); anim.current = null; setLoaded(false); };
  }, [seen, url, onReady, onFail]);
  useEffect(() => {
    if (!loaded || !anim.current) return;
    if (moving) anim.current.play(); else anim.current.pause();
  }, [moving, loaded]);
  return <div ref={box} className="stk-media" />;
}

/** The frame player is used only where WebKit offers video decoding; elsewhere (the desktop's web view too) the video element plays. */
export function framePlayerWanted(): boolean {
  const ua = navigator.userAgent;
  return typeof VideoDecoder !== "undefined" && typeof EncodedVideoChunk !== "undefined" && ua.includes("AppleWebKit")
    && !ua.includes("Chrome/") && !ua.includes("Chromium/") && !ua.includes("Edg/");
}

/** How long a sticker's video may go without getting anywhere: no bytes, no picture, or
 *  while it should move, no time. */
export const STALL_WAIT = 8000;

/** Watches a sticker's video for a player that sits still. Under load the web view's
 *  player can stay on a clip that does not decode with neither an error nor data, or on
 *  a good one that shows its first picture and never plays on; either is loaded once
 *  more. One with no picture that stalls again has failed. A hidden page does not count.
 *  Gives what stops the watch. */
export function watchStalls(v: HTMLVideoElement, wanted: () => boolean, failed: () => void, wait = STALL_WAIT): () => void {
  let bytes = 0;
  let tries = 0;
  const took = () => { bytes++; };
  const pictured = () => v.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA;
  const state = () => `${v.readyState}/${bytes}/${pictured() && wanted() ? v.currentTime : 0}`;
  let last = state();
  v.addEventListener("progress", took);
  const timer = setInterval(() => {
    if (v.error || document.visibilityState === "hidden") return;
    const now = state();
    if (now !== last || (pictured() && !wanted())) { last = now; return; }
    if (!pictured() && ++tries > 1) { clearInterval(timer); failed(); return; }
    v.load();
    if (wanted()) Promise.resolve(v.play()).catch(() => {});
    last = state();
  }, wait);
  return () => { clearInterval(timer); v.removeEventListener("progress", took); };
}

// Looped by starting it again at its end: the desktop web view's own looping seeks
// inside its player at the end and, after the first round, leaves the element seeking
// at 0 for good, still and with its player busy. The first round's pictures are kept
// where the web view can take them: the later rounds are drawn from them on a canvas and
// the video lets its player go.
function VideoSticker({ url, moving, visible, onReady, onFail }: Content & { url: string | null }) {
  const video = useRef<HTMLVideoElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const playing = useRef(false);
  const taker = useRef<ClipTaker | null>(null);
  const [clip, setClip] = useState<Clip | null>(null);
  const player = useRef<ClipPlayer | null>(null);
  useEffect(() => {
    const v = video.current;
    playing.current = moving && !!url && !clip;
    if (!v || !url || clip) return;
    if (moving) Promise.resolve(v.play()).catch(() => {}); else v.pause();
  }, [moving, url, clip]);
  useEffect(() => {
    const v = video.current;
    if (!v || !url || clip || !ClipTaker.possible()) return;
    const t = new ClipTaker(v);
    taker.current = t;
    if (!v.paused) t.start();
    return () => { t.dispose(); taker.current = null; };
  }, [url, clip]);
  useEffect(() => {
    const v = video.current;
    if (!v || !url || clip || !visible) return;
    return watchStalls(v, () => playing.current, onFail);
  }, [url, clip, visible, onFail]);
  useEffect(() => {
    const c = canvas.current;
    if (!clip || !c) return;
    const p = new ClipPlayer(clip, c);
    player.current = p;
    return () => { p.stop(); player.current = null; releaseClip(clip); };
  }, [clip]);
  useEffect(() => {
    if (moving) player.current?.play(); else player.current?.stop();
  }, [moving, clip]);
  const again = (e: React.SyntheticEvent<HTMLVideoElement>) => {
    const v = e.currentTarget;
    const t = taker.current;
    if (t) {
      void t.ended().then((kept) => {
        if (!kept) return;
        if (taker.current !== t) { releaseClip(kept); return; }
        // The video's player goes now: a video taken out of the page keeps it until collected.
        v.pause();
        v.removeAttribute("src");
        v.load();
        setClip(kept);
      });
    }
    if (!playing.current) return;
    v.currentTime = 0;
    Promise.resolve(v.play()).catch(() => {});
  };
  if (clip) return <canvas ref={canvas} className="stk-media" />;
  return (
    <video ref={video} className="stk-media" src={url ?? undefined} muted playsInline preload="auto" disablePictureInPicture
      onPlaying={() => taker.current?.start()} onPause={() => taker.current?.stop()}
      onEnded={again} onLoadedData={onReady} onError={onFail} />
  );
}

function WebmSticker(props: Content & { file: string | null; frames: string }) {
  const { frames, moving, visible, onReady } = props;
  const [plain, setPlain] = useState(() => !framePlayerWanted());
  const canvas = useRef<HTMLCanvasElement>(null);
  const player = useRef<StickerFramesPlayer | null>(null);
  const [started, setStarted] = useState(false);
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (plain || !visible || started) return;
    setStarted(true);
  }, [plain, visible, started]);
  useEffect(() => {
    if (plain || !started) return;
    let live = true;
    const toVideo = () => { if (live) setPlain(true); };
    loadStickerFrames(frames).then(async (clip) => {
      if (!live) return;
      const c = canvas.current;
      const ctx = c?.getContext("2d");
      if (!clip || !c || !ctx) { toVideo(); return; }
      c.width = clip.width;
      c.height = clip.height;
      const p = new StickerFramesPlayer(clip, ctx, toVideo);
      await p.first();
      if (!live) return;
      player.current = p;
      setShown(true);
      onReady();
    }).catch(toVideo);
    return () => { live = false; player.current?.stop(); player.current = null; };
  }, [plain, started, frames, onReady]);
  useEffect(() => {
    const p = player.current;
    if (!p) return;
    if (moving) p.play(); else p.stop();
  }, [moving, shown]);
  if (plain) return <VideoSticker {...props} url={props.file} />;
  return <canvas ref={canvas} className="stk-media" />;
}

function AnimatedImageSticker({ url, moving, onReady, onFail }: Content & { url: string }) {
  const still = useRef<HTMLCanvasElement>(null);
  const [hasStill, setHasStill] = useState(false);
  const loaded = (e: React.SyntheticEvent<HTMLImageElement>) => {
    const img = e.currentTarget;
    const c = still.current;
    if (c) {
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      c.getContext("2d")?.drawImage(img, 0, 0);
      setHasStill(true);
    }
    onReady();
  };
  const showStill = !moving && hasStill;
  return (
    <>
      <img className="stk-media" src={url} alt="" draggable={false} onLoad={loaded} onError={onFail}
        style={{ visibility: showStill ? "hidden" : undefined }} />
      <canvas ref={still} className="stk-media stk-still" hidden={!showStill} />
    </>
  );
}

export function StickerView({ src, size, play = "auto", label }: { src: StickerRef; size: number; play?: StickerPlay; label: string }) {
  const box = useRef<HTMLSpanElement>(null);
  const visible = useVisible(box);
  const [hover, setHover] = useState(false);
  const [state, setState] = useState<{ key: string; ready: boolean; failed: boolean }>({ key: stickerKeyOf(src), ready: false, failed: false });
  const key = stickerKeyOf(src);
  const current = state.key === key ? state : { key, ready: false, failed: false };
  if (current !== state) setState(current);
  const onReady = useRef(() => setState((s) => ({ ...s, ready: true }))).current;
  const onFail = useRef(() => setState((s) => ({ ...s, failed: true }))).current;
  const shown = usePageShown();
  const moving = visible && shown && (hover || (play === "auto" && !motionReduced()));
  const urls = stickerUrls(src);
  // The video element plays the WebM file from the program's media address.
  const media = useMediaUrl(src.kind === "id" ? "k" : "a", key);
  const c: Content = { moving, visible, onReady, onFail };
  let content: React.ReactNode;
  if (current.failed) {
    const glyph = src.kind === "id" && src.emoji ? src.emoji : "🖼️";
    content = <span className="stk-glyph" style={{ fontSize: size * 0.6 }}>{glyph}</span>;
  } else if (src.format === "lottie") {
    content = <LottieSticker key={key} {...c} url={urls.lottie} />;
  } else if (src.format === "webm") {
    content = <WebmSticker key={key} {...c} file={media} frames={urls.frames} />;
  } else if (src.format === "webp_anim" || src.kind === "file") {
    content = <AnimatedImageSticker key={key} {...c} url={urls.file} />;
  } else {
    content = <img key={key} className="stk-media" src={urls.file} alt="" draggable={false} decoding="async" onLoad={onReady} onError={onFail} />;
  }
  return (
    <span ref={box} className="stk" role="img" aria-label={label} style={{ inlineSize: size, blockSize: size }}
      data-ready={current.ready || current.failed ? "" : undefined}
      onPointerEnter={() => setHover(true)} onPointerLeave={() => setHover(false)}>
      {content}
    </span>
  );
}
