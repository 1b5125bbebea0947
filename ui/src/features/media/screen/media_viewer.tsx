// The full-window viewer of a chat's pictures and videos.
import { useEffect, useRef, useState } from "react";
import { useLang, useTranslator } from "../../../i18n/i18n";
import { direction } from "../../../i18n/i18n";
import { fileUrl } from "../../../ipc/helpers";
import { useMediaUrl } from "../../../ipc/media";
import { filesApi } from "../../../ipc/api";
import { formatSize } from "../../../ui/format";
import { ChevronLeft, ChevronRight, FolderOpen, HardDriveDownload, Play, X } from "../../../ui/icons";
import { canAnimate, easingFor } from "../../../ui/motion";
import { chatState } from "../../chat";
import type { Attachment, Message } from "../../message";
import { attachmentsOf, aspectOf, isPlayableVideo } from "../parts/layout";
import { clampView, zoomAt, type View } from "../parts/zoom";
import { posterWork, sentPreview } from "../store/previews";
import { viewerStore } from "../store/viewer_store";
import { ProgressRing } from "./progress_ring";
import { VideoPlayer, measuredDurations } from "./video_player";
import { visibleTimelinePicture } from "./bubbles";

const jpeg = (b64: string | null) => (b64 && /^[A-Za-z0-9+/=]+$/.test(b64) ? `data:image/jpeg;base64,${b64}` : null);

function useSaveAction(a: Attachment) {
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  useEffect(() => { setSaved(false); setSaving(false); }, [a.id]);
  return {
    saving, saved,
    save() {
      if (saving) return;
      setSaving(true);
      filesApi.save(a.id, a.filename).then((ok) => { if (ok === true) setSaved(true); }).catch(() => undefined)
        .finally(() => { setSaving(false); chatState.now().downloadDone(a.id); });
    },
    reveal() { filesApi.reveal(a.id).catch(() => undefined); },
  };
}

function ViewerImageStage({ a }: { a: Attachment }) {
  const [view, setView] = useState<View>({ z: 1, ox: 0, oy: 0 });
  const [loaded, setLoaded] = useState(false);
  const [quiet, setQuiet] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const drag = useRef<{ x: number; y: number; ox: number; oy: number; moved: boolean } | null>(null);
  useEffect(() => { setView({ z: 1, ox: 0, oy: 0 }); setLoaded(false); }, [a.id]);
  const rect = () => box.current?.getBoundingClientRect() ?? new DOMRect(0, 0, 1, 1);
  const zoomTo = (z: number, x: number, y: number) => {
    const r = rect();
    setView((v) => zoomAt(v, z, x, y, r.left + r.width / 2, r.top + r.height / 2, r.width, r.height));
  };
  const pause = () => { setQuiet(true); setTimeout(() => setQuiet(false), 160); };
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      if (e.ctrlKey) { e.preventDefault(); pause(); const r = rect(); setView((v) => zoomAt(v, v.z * Math.exp(-e.deltaY / 120), e.clientX, e.clientY, r.left + r.width / 2, r.top + r.height / 2, r.width, r.height)); return; }
      setView((v) => {
        if (v.z === 1) return v;
        e.preventDefault();
        const r = rect();
        return clampView({ z: v.z, ox: v.ox - e.deltaX, oy: v.oy - e.deltaY }, r.width, r.height);
      });
      pause();
    };
    // Pinches the platform reports as gesture events (others arrive as Ctrl+wheel).
    let from = 1;
    const onGesture = (e: Event) => {
      const g = e as Event & { scale?: number; clientX?: number; clientY?: number };
      e.preventDefault();
      pause();
      if (e.type === "gesturestart") { setView((v) => { from = v.z; return v; }); return; }
      const r = rect();
      const x = g.clientX ?? r.left + r.width / 2, y = g.clientY ?? r.top + r.height / 2;
      setView((v) => zoomAt(v, from * (g.scale ?? 1), x, y, r.left + r.width / 2, r.top + r.height / 2, r.width, r.height));
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    el.addEventListener("gesturestart", onGesture);
    el.addEventListener("gesturechange", onGesture);
    return () => {
      el.removeEventListener("wheel", onWheel);
      el.removeEventListener("gesturestart", onGesture);
      el.removeEventListener("gesturechange", onGesture);
    };
  }, []);
  const thumb = a.has_thumb ? fileUrl("t", a.id) : fileUrl("a", a.id);
  return (
    <div className="mv-img" ref={box} data-moving={drag.current?.moved || quiet ? "" : undefined} data-zoomed={view.z !== 1 ? "" : undefined}
      style={{ aspectRatio: String(aspectOf(a.width, a.height)), maxHeight: a.height ?? undefined, "--ar": aspectOf(a.width, a.height) } as React.CSSProperties}
      onPointerDown={(e) => { e.stopPropagation(); e.currentTarget.setPointerCapture?.(e.pointerId); drag.current = { x: e.clientX, y: e.clientY, ox: view.ox, oy: view.oy, moved: false }; }}
      onPointerMove={(e) => {
        const d = drag.current;
        if (!d) return;
        if (!d.moved && Math.hypot(e.clientX - d.x, e.clientY - d.y) <= 4) return;
        d.moved = true;
        const r = rect();
        setView((v) => (v.z === 1 ? v : clampView({ z: v.z, ox: d.ox + e.clientX - d.x, oy: d.oy + e.clientY - d.y }, r.width, r.height)));
      }}
      onPointerUp={(e) => {
        e.stopPropagation();
        const d = drag.current;
        drag.current = null;
        if (d && !d.moved) zoomTo(view.z === 1 ? 2.5 : 1, e.clientX, e.clientY);
      }}>
      <div className="mv-layers" style={{ transform: `translate(${view.ox}px, ${view.oy}px) scale(${view.z})` }}>
        {jpeg(a.preview) && !loaded && <img className="mv-blur" src={jpeg(a.preview) ?? ""} alt="" />}
        {!loaded && <img className="mv-thumb" src={thumb} alt="" />}
        <img className="mv-full" src={fileUrl("a", a.id)} alt={a.filename} data-loaded={loaded ? "" : undefined} onLoad={() => setLoaded(true)} />
      </div>
    </div>
  );
}

function ViewerVideoStage({ a, m }: { a: Attachment; m: Message }) {
  const t = useTranslator();
  const cached = chatState.use((s) => !!s.cached[a.id]);
  const progress = chatState.use((s) => s.downloads[a.id]);
  const [failed, setFailed] = useState(false);
  const started = useRef<string | null>(null);
  const index = attachmentsOf(m).findIndex((x) => x.id === a.id);
  const poster = (m.client_msg_id ? sentPreview(m.client_msg_id, index) : null) ?? (a.has_thumb ? fileUrl("t", a.id) : jpeg(a.preview));
  const aspect = a.width && a.height ? a.width / a.height : 16 / 9;
  const src = useMediaUrl("v", a.id);
  const download = () => {
    filesApi.fetch(a.id).catch(() => undefined).finally(() => chatState.now().downloadDone(a.id));
  };
  useEffect(() => {
    setFailed(false);
    if (cached || started.current === a.id) return;
    started.current = a.id;
    download();
  // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [a.id]);
  // A poster being taken meanwhile finishes first: two players at once may stall this one.
  const posterBusy = posterWork((s) => s.busy);
  if (cached && !failed && src && !posterBusy) {
    return <VideoPlayer id={a.id} src={src} poster={poster} label={a.filename} aspect={aspect}
      onFail={() => setFailed(true)} onDuration={(ms) => { if (a.duration_ms === null) measuredDurations.getState().note(a.id, ms); }} />;
  }
  const value = progress ? Math.min(1, progress.received / Math.max(1, a.size_bytes)) : 0;
  return (
    <div className="mv-video" style={{ aspectRatio: String(aspect), "--ar": aspect } as React.CSSProperties}>
      {poster && <img className="mv-poster" src={poster} alt="" />}
      {/* Cached, the address still being learned: the player comes with it, nothing to fetch. */}
      {cached && !failed ? null : failed ? <div className="mv-alert" role="alert">{t("media.cantPlay")}</div>
        : progress ? (
          <div className="mv-loading">
            <ProgressRing value={value} />
            <button type="button" className="ib" aria-label={t("file.cancelDownload")} onClick={() => filesApi.cancelDownload(a.id).catch(() => undefined)}><X size={18} /></button>
            <div role="progressbar" aria-label={t("media.loadingVideo")} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.floor(value * 100)}>
              {`${formatSize(progress.received)} / ${formatSize(progress.total ?? a.size_bytes)}`}
            </div>
          </div>
        ) : <button type="button" className="vp-big" aria-label={t("media.playVideo", { name: a.filename })} onClick={download}><Play size={36} /></button>}
    </div>
  );
}

export function MediaViewer({ myId }: { myId: string | null }) {
  const t = useTranslator();
  const lang = useLang();
  const { items, index, open, zoomFrom } = viewerStore();
  const item = open ? items[index] : undefined;
  const details = chatState.use((s) => (item ? s.details[item.m.conversation_id] : undefined));
  const summary = chatState.use((s) => (item ? s.conversations[item.m.conversation_id] : undefined));
  const root = useRef<HTMLDivElement>(null);
  const closing = useRef(false);
  const press = useRef<{ x: number; y: number } | null>(null);
  const save = useSaveAction(item?.a ?? ({ id: "", filename: "" } as Attachment));
  useEffect(() => { closing.current = false; }, [open]);
  useEffect(() => {
    if (!open || !zoomFrom || !canAnimate()) return;
    const from = visibleTimelinePicture(zoomFrom);
    let tries = 0;
    let frame = 0;
    const run = () => {
      const img = root.current?.querySelector<HTMLElement>(".mv-img");
      const to = img?.getBoundingClientRect();
      if (!from || !img || !to || to.width === 0) { if (++tries < 5) frame = requestAnimationFrame(run); return; }
      const f = from.getBoundingClientRect();
      const { easing, duration } = easingFor("gentle");
      from.style.visibility = "hidden";
      const anim = img.animate([
        { transform: `translate(${f.left - to.left}px, ${f.top - to.top}px) scale(${f.width / to.width}, ${f.height / to.height})`, transformOrigin: "0 0" },
        { transform: "none", transformOrigin: "0 0" },
      ], { duration, easing });
      anim.onfinish = anim.oncancel = () => { from.style.visibility = ""; };
    };
    frame = requestAnimationFrame(run);
    return () => cancelAnimationFrame(frame);
  }, [open, zoomFrom]);
  const close = () => {
    if (closing.current) return;
    closing.current = true;
    // An unzoomed picture goes back to its place in the timeline first.
    // Read now: the key handler holds the close of an earlier render.
    const v = viewerStore.getState();
    const current = v.open ? v.items[v.index] : undefined;
    const stage = root.current?.querySelector<HTMLElement>(".mv-img:not([data-zoomed])");
    const to = current && !isPlayableVideo(current.a) && canAnimate() ? visibleTimelinePicture(current.a.id) : null;
    if (!stage || !to || !root.current) { viewerStore.getState().close(); return; }
    const s = stage.getBoundingClientRect(), f = to.getBoundingClientRect();
    if (s.width === 0 || s.height === 0) { viewerStore.getState().close(); return; }
    to.style.visibility = "hidden";
    const back = stage.animate([
      { transform: "none", transformOrigin: "0 0" },
      { transform: `translate(${f.left - s.left}px, ${f.top - s.top}px) scale(${f.width / s.width}, ${f.height / s.height})`, transformOrigin: "0 0" },
    ], { duration: 260, easing: "cubic-bezier(0.4, 0, 0.2, 1)", fill: "forwards" });
    root.current.animate([{ backgroundColor: getComputedStyle(root.current).backgroundColor }, { backgroundColor: "transparent" }],
      { duration: 260, easing: "cubic-bezier(0.4, 0, 1, 1)", fill: "forwards" });
    root.current.querySelectorAll<HTMLElement>(".mv-bar, .mv-nav").forEach((el) => el.animate([{ opacity: 1 }, { opacity: 0 }], { duration: 80, fill: "forwards" }));
    const done = () => { to.style.visibility = ""; viewerStore.getState().close(); };
    back.onfinish = done;
    back.oncancel = done;
  };
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") { if (document.querySelector(".mv[data-video-full]")) return; e.preventDefault(); close(); return; }
      const el = document.activeElement;
      if (el instanceof HTMLInputElement && el.type === "range") return;
      const rtl = direction(lang) === "rtl";
      if (e.key === "ArrowLeft") { e.preventDefault(); viewerStore.getState().go(rtl ? 1 : -1); }
      if (e.key === "ArrowRight") { e.preventDefault(); viewerStore.getState().go(rtl ? -1 : 1); }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, lang]);
  if (!open || !item) return null;
  const { a, m } = item;
  const sender = m.sender_id === myId ? t("media.you")
    : details?.members.find((x) => x.user.id === m.sender_id)?.user.display_name ?? summary?.other_user?.display_name ?? "";
  const when = new Intl.DateTimeFormat(lang === "ar" ? "ar-IQ-u-nu-latn" : "en-GB", { day: "2-digit", month: "2-digit", year: "numeric", hour: "2-digit", minute: "2-digit" }).format(new Date(m.created_at));
  const onEmpty = {
    onPointerDown: (e: React.PointerEvent) => { if (e.target === e.currentTarget) press.current = { x: e.clientX, y: e.clientY }; },
    onPointerUp: (e: React.PointerEvent) => {
      const p = press.current;
      press.current = null;
      if (p && e.target === e.currentTarget && Math.hypot(e.clientX - p.x, e.clientY - p.y) <= 4) close();
    },
  };
  return (
    <div className="mv" role="dialog" aria-modal="true" aria-label={a.filename} ref={root} {...onEmpty}>
      <div className="mv-bar" {...onEmpty}>
        <div className="mv-who"><bdi>{sender}</bdi><time>{when}</time></div>
        {items.length > 1 && <div className="mv-count" aria-live="polite">{t("media.counter", { n: index + 1, total: items.length })}</div>}
        {save.saved
          ? <button type="button" className="ib" aria-label={t("file.showInFolder")} title={t("file.showInFolder")} onClick={save.reveal}><FolderOpen size={20} /></button>
          : <button type="button" className="ib" aria-label={t("file.save")} title={t("file.save")} disabled={save.saving} onClick={save.save}><HardDriveDownload size={20} /></button>}
        <button type="button" className="ib" aria-label={t("common.close")} title={t("common.close")} onClick={close}><X size={20} /></button>
      </div>
      <div className="mv-stage" {...onEmpty}>
        {/* One stage per item: a player's element, rate and kept position are its video's. */}
        {isPlayableVideo(a) ? <ViewerVideoStage key={a.id} a={a} m={m} /> : <ViewerImageStage key={a.id} a={a} />}
      </div>
      {index > 0 && <button type="button" className="mv-nav mv-prev" aria-label={t(isPlayableVideo(items[index - 1].a) ? "media.previousVideo" : "media.previous")} onClick={() => viewerStore.getState().go(-1)}><ChevronLeft size={28} /></button>}
      {index < items.length - 1 && <button type="button" className="mv-nav mv-next" aria-label={t(isPlayableVideo(items[index + 1].a) ? "media.nextVideo" : "media.next")} onClick={() => viewerStore.getState().go(1)}><ChevronRight size={28} /></button>}
    </div>
  );
}
