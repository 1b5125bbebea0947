import "./media.css";
// Pictures and videos in the timeline: single bubbles and the album grid.
import { useEffect, useState } from "react";
import { useTranslator } from "../../../i18n/i18n";
import { albumText } from "../../../ui/counts";
import { formatDuration, formatSize } from "../../../ui/format";
import { fileUrl } from "../../../ipc/helpers";
import { filesApi } from "../../../ipc/api";
import { Play } from "../../../ui/icons";
import { lookStore } from "../../../theme/look";
import { prefersReducedMotion } from "../../../ui/motion";
import { chatState } from "../../chat";
import type { Message } from "../../message";
import { albumLayout, attachmentsOf, GIF_PLAY_LIMIT, type MediaItem, type Size } from "../parts/layout";
import { posterWithoutCache, releasePreviews, sentDuration, sentPreview, videoFilePoster } from "../store/previews";
import { openViewer, viewerStore } from "../store/viewer_store";
import { measuredDurations } from "./video_player";
import { ProgressRing } from "./progress_ring";

function jpegDataUrl(b64: string | null): string | null {
  return b64 && /^[A-Za-z0-9+/=]+$/.test(b64) ? `data:image/jpeg;base64,${b64}` : null;
}

export function gifsAnimate(): boolean {
  const g = lookStore.getState().gifs;
  return g === "on" || (g === "system" && !prefersReducedMotion());
}

/** The element of a visible timeline picture of this attachment, for the viewer's zoom. */
export function visibleTimelinePicture(id: string): HTMLElement | null {
  for (const el of document.querySelectorAll<HTMLElement>(`[data-attachment-id="${CSS.escape(id)}"]`)) {
    if (el.closest(".mv")) continue;
    const r = el.getBoundingClientRect();
    if (r.width < 8 || r.height < 8) continue;
    let ok = r.top + r.height / 2 >= 0 && r.bottom - r.height / 2 <= innerHeight && r.left >= -1 && r.right <= innerWidth + 1;
    for (let p = el.parentElement; ok && p; p = p.parentElement) {
      const s = getComputedStyle(p);
      if (!/(auto|scroll|hidden)/.test(s.overflowY + s.overflowX)) continue;
      const b = p.getBoundingClientRect();
      const inside = Math.min(r.bottom, b.bottom) - Math.max(r.top, b.top);
      ok = inside >= r.height / 2 && r.left >= b.left - 1 && r.right <= b.right + 1;
    }
    if (ok) return el;
  }
  return null;
}

function open(message: Message, item: MediaItem) {
  const list = chatState.now().timelines[message.conversation_id]?.messages;
  const zoom = !item.video && visibleTimelinePicture(item.a.id) ? item.a.id : null;
  openViewer(list, message, item.a, zoom);
}

export function PictureBubble({ item, message, box, alone }: { item: MediaItem; message: Message; box: Size; alone?: boolean }) {
  const t = useTranslator();
  const a = item.a;
  const index = attachmentsOf(message).findIndex((x) => x.id === a.id);
  const local = message.client_msg_id ? sentPreview(message.client_msg_id, index) : null;
  const placeholder = local ? null : jpegDataUrl(a.preview);
  const [failed, setFailed] = useState(false);
  const ready = a.status === "ready";
  const isGif = a.content_type === "image/gif";
  const playGif = isGif && gifsAnimate() && a.size_bytes <= GIF_PLAY_LIMIT;
  const src = playGif ? fileUrl("a", a.id) : a.has_thumb ? fileUrl("t", a.id) : fileUrl("a", a.id);
  return (
    <button type="button" className={alone ? "pic pic-one" : "pic"} style={{ width: box.w, height: box.h }} data-attachment-id={a.id}
      aria-label={t("file.open", { name: a.filename })} disabled={!ready} onClick={(e) => { e.stopPropagation(); open(message, item); }}>
      {local ? <img className="pic-local" src={local} alt="" /> : placeholder && <img className="pic-blur" src={placeholder} alt="" />}
      {ready && !failed && <img className="pic-img" src={src} alt="" loading="lazy" onError={() => setFailed(true)}
        onLoad={() => { if (local) releasePreviews(message.client_msg_id); }} />}
      {isGif && !playGif && <span className="pic-gif">GIF</span>}
    </button>
  );
}

export function VideoBubble({ item, message, box, alone }: { item: MediaItem; message: Message; box: Size; alone?: boolean }) {
  const t = useTranslator();
  const a = item.a;
  const index = attachmentsOf(message).findIndex((x) => x.id === a.id);
  const local = message.client_msg_id ? sentPreview(message.client_msg_id, index) : null;
  const placeholder = local ? null : jpegDataUrl(a.preview);
  const cached = chatState.use((s) => !!s.cached[a.id]);
  const progress = chatState.use((s) => s.downloads[a.id]);
  const measured = measuredDurations((s) => s.ms[a.id]);
  const [failed, setFailed] = useState(false);
  const ready = a.status === "ready";
  // A page that started again knows nothing of the files on this computer: it asks.
  useEffect(() => {
    if (!ready || cached) return;
    let live = true;
    filesApi.cached([a.id]).then((ids) => {
      if (live && Array.isArray(ids) && ids.includes(a.id)) chatState.now().apply({ kind: "cached", attachment_ids: [a.id], cached: true } as never);
    }).catch(() => undefined);
    return () => { live = false; };
  }, [a.id, ready, cached]);
  // A video that came without a thumbnail gets a frame of its own, and its length: from
  // the file on this computer, or else from its content where the file protocol hands
  // that out whole.
  const [frame, setFrame] = useState<string | null>(null);
  const takeFrame = ready && !a.has_thumb && !local && (cached || posterWithoutCache(a.content_type, a.size_bytes));
  // None is taken while the viewer is open.
  const viewing = viewerStore((s) => s.open);
  useEffect(() => {
    if (!takeFrame || frame || viewing) return;
    let live = true;
    void videoFilePoster(a.id, a.size_bytes, cached).then((p) => {
      if (!live || !p) return;
      setFrame(p.address);
      if (a.duration_ms === null && p.ms !== null) measuredDurations.getState().note(a.id, p.ms);
    });
    return () => { live = false; };
  }, [takeFrame, frame, viewing, cached, a.id, a.size_bytes, a.duration_ms]);
  const ms = a.duration_ms ?? (message.client_msg_id ? sentDuration(message.client_msg_id, index) : null) ?? measured ?? null;
  // A cached video of no known length has nothing to say: an empty badge drew a dash.
  const badge = [ms !== null ? formatDuration(ms) : null, cached ? null : formatSize(a.size_bytes)].filter(Boolean).join(" · ");
  return (
    <button type="button" className={alone ? "pic pic-one vid" : "pic vid vid-in"} style={{ width: box.w, height: box.h }} data-attachment-id={a.id}
      aria-label={t("media.playVideo", { name: a.filename })} disabled={!ready} onClick={(e) => { e.stopPropagation(); open(message, item); }}>
      {local ? <img className="pic-local" src={local} alt="" /> : placeholder && <img className="pic-blur" src={placeholder} alt="" />}
      {a.has_thumb && ready && !failed && <img className="pic-img" src={fileUrl("t", a.id)} alt="" loading="lazy" onError={() => setFailed(true)} />}
      {!a.has_thumb && frame && <img className="pic-img" src={frame} alt="" />}
      {badge && <span className="vid-badge" dir="ltr">{badge}</span>}
      {progress && !cached ? <span className="vid-ring"><ProgressRing value={Math.min(1, progress.received / Math.max(1, a.size_bytes))} /></span>
        : ready && <span className="vid-play" aria-hidden="true"><Play size={22} /></span>}
    </button>
  );
}

export function AlbumGrid({ items, message, width = 360 }: { items: MediaItem[]; message: Message; width?: number }) {
  const t = useTranslator();
  const layout = albumLayout(items, width);
  return (
    <div className="album" role="group" aria-label={albumText(t, items.map((item) => (item.video ? "video" : "photo")))}
      style={{ width: layout.width, height: layout.height }}>
      {items.map((item, i) => {
        const tile = layout.tiles[i];
        const box = { w: tile.w, h: tile.h };
        return (
          <div key={item.a.id} className="album-tile" style={{ left: tile.x, top: tile.y, width: tile.w, height: tile.h }}>
            {item.video ? <VideoBubble item={item} message={message} box={box} /> : <PictureBubble item={item} message={message} box={box} />}
          </div>
        );
      })}
    </div>
  );
}
