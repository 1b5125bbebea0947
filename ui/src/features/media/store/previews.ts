// Local pictures of one's own files, from staging until the sent message has the
// service's thumbnails: keyed by staging token, then by "<client message id>.<index>".
import { create } from "zustand";
import { fileUrl } from "../../../ipc/helpers";
import { isVideoName, type Size } from "../parts/layout";
import { viewerStore } from "./viewer_store";

const sizes = new Map<string, Size>();
const addresses = new Map<string, string>();
const durations = new Map<string, number>();
const inFlight = new Map<string, Promise<string | null>>();

const sentKey = (clientMsgId: string, index: number) => `${clientMsgId}.${index}`;
const release = (url: string | undefined) => { if (url?.startsWith("blob:")) URL.revokeObjectURL(url); };

export function noteSize(token: string, w: number, h: number): void {
  if (w > 0 && h > 0) sizes.set(token, { w, h });
}
export function notePreview(token: string, address: string, w: number, h: number, ms: number | null): void {
  noteSize(token, w, h);
  const old = addresses.get(token);
  if (old !== address) release(old);
  addresses.set(token, address);
  if (ms !== null) durations.set(token, ms); else durations.delete(token);
}
export const previewAddress = (token: string) => addresses.get(token) ?? null;
export const stagedSize = (token: string) => sizes.get(token) ?? null;
export function forgetPreview(token: string): void {
  sizes.delete(token);
  release(addresses.get(token));
  addresses.delete(token);
  durations.delete(token);
}

export function movePreviews(token: string, clientMsgId: string, index = 0): void {
  const to = sentKey(clientMsgId, index);
  const s = sizes.get(token);
  if (s) { sizes.set(to, s); sizes.delete(token); }
  const a = addresses.get(token);
  if (a) { addresses.set(to, a); addresses.delete(token); }
  const d = durations.get(token);
  if (d !== undefined) { durations.set(to, d); durations.delete(token); }
}
export const sentSize = (clientMsgId: string, index: number) => sizes.get(sentKey(clientMsgId, index)) ?? null;
export const sentPreview = (clientMsgId: string, index: number) => addresses.get(sentKey(clientMsgId, index)) ?? null;
export const sentDuration = (clientMsgId: string, index: number) => durations.get(sentKey(clientMsgId, index)) ?? null;

export function pendingPreview(clientMsgId: string, index = 0): Promise<string | null> {
  const key = sentKey(clientMsgId, index);
  const known = addresses.get(key);
  if (known) return Promise.resolve(known);
  const running = inFlight.get(key);
  if (running) return running;
  const url = fileUrl("p", index === 0 ? clientMsgId : key);
  const p = fetch(url)
    .then(async (r) => {
      if (!r.ok) return null;
      const address = URL.createObjectURL(await r.blob());
      addresses.set(key, address);
      return address;
    })
    .catch(() => null)
    .finally(() => inFlight.delete(key));
  inFlight.set(key, p);
  return p;
}

export function releasePreviews(clientMsgId: string, delay = 30000): void {
  const drop = () => {
    const prefix = `${clientMsgId}.`;
    for (const map of [sizes, durations] as Map<string, unknown>[]) for (const k of [...map.keys()]) if (k.startsWith(prefix)) map.delete(k);
    for (const [k, v] of [...addresses]) if (k.startsWith(prefix)) { release(v); addresses.delete(k); }
  };
  if (delay <= 0) drop(); else setTimeout(drop, delay);
}

export interface Poster { address: string; w: number; h: number; ms: number | null }

/** A JPEG of a video's frame at min(1 s, a third of it), at most 720 on its longer side. */
export function captureVideoPoster(address: string, timeoutMs = 8000): Promise<Poster | null> {
  return new Promise((resolve) => {
    const v = document.createElement("video");
    let done = false;
    const finish = (p: Poster | null) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      v.removeAttribute("src");
      v.load();
      resolve(p);
    };
    const timer = setTimeout(() => finish(null), timeoutMs);
    v.muted = true;
    v.playsInline = true;
    v.preload = "auto";
    v.crossOrigin = "anonymous";
    v.onerror = () => finish(null);
    v.onloadedmetadata = () => {
      if (!v.videoWidth || !v.videoHeight) { finish(null); return; }
      v.currentTime = Math.min(1, Number.isFinite(v.duration) ? v.duration / 3 : 0);
    };
    v.onseeked = () => {
      try {
        const scale = Math.min(1, 720 / Math.max(v.videoWidth, v.videoHeight));
        const c = document.createElement("canvas");
        c.width = Math.round(v.videoWidth * scale);
        c.height = Math.round(v.videoHeight * scale);
        const g = c.getContext("2d");
        if (!g) { finish(null); return; }
        g.drawImage(v, 0, 0, c.width, c.height);
        const ms = Number.isFinite(v.duration) ? Math.round(v.duration * 1000) : null;
        c.toBlob((b) => finish(b ? { address: URL.createObjectURL(b), w: v.videoWidth, h: v.videoHeight, ms } : null), "image/jpeg", 0.82);
      } catch { finish(null); }
    };
    v.src = address;
  });
}

/** The largest staged video whose poster is taken: its bytes are held in the page meanwhile. */
export const STAGED_POSTER_LIMIT = 256 * 1024 * 1024;

/** The poster of a file at the file protocol's address, which no media element plays here:
 *  its bytes are read into a blob, which one does. */
export async function captureFilePoster(address: string, size: number, timeoutMs = 8000, limit = STAGED_POSTER_LIMIT): Promise<Poster | null> {
  if (size > limit) return null;
  let blob: string | null = null;
  try {
    const reply = await fetch(address);
    if (!reply.ok) return null;
    blob = URL.createObjectURL(await reply.blob());
    return await captureVideoPoster(blob, timeoutMs);
  } catch {
    return null;
  } finally {
    if (blob) URL.revokeObjectURL(blob);
  }
}

/** The largest cached video of the timeline whose poster is taken. */
const CACHED_POSTER_LIMIT = 64 * 1024 * 1024;
/** The largest video not on this computer whose poster is taken: the file protocol hands
 *  out a video's whole content up to this size (its inline ceiling), read once. */
export const FETCHED_POSTER_LIMIT = 26_214_400;
const INLINE_VIDEO_TYPES = new Set(["video/mp4", "video/webm"]);

/** Whether a video not on this computer can give a frame of its own: the file protocol
 *  serves its content whole. */
export function posterWithoutCache(contentType: string | null, size: number): boolean {
  const essence = (contentType ?? "").split(";")[0].trim().toLowerCase();
  return INLINE_VIDEO_TYPES.has(essence) && size > 0 && size <= FETCHED_POSTER_LIMIT;
}

/** Resolves once the media viewer is closed. */
function viewerClosed(): Promise<void> {
  if (!viewerStore.getState().open) return Promise.resolve();
  return new Promise((resolve) => {
    const off = viewerStore.subscribe((s) => { if (!s.open) { off(); resolve(); } });
  });
}

/** Whether a poster is being taken: the viewer's player waits for it, as a second
 *  player of the web view at work beside it may stall the one in view. */
export const posterWork = create<{ busy: boolean }>(() => ({ busy: false }));

/** Posters taken from videos that came without a thumbnail, per attachment id, one at a
 *  time (each holds its file in the page while it is taken), none while the viewer is
 *  open. */
const videoPosters = new Map<string, Promise<Poster | null>>();
let posterQueue: Promise<unknown> = Promise.resolve();
export function videoFilePoster(id: string, size: number, cached: boolean): Promise<Poster | null> {
  const key = `${cached ? "c" : "f"}:${id}`;
  let p = videoPosters.get(key);
  if (!p) {
    if (videoPosters.size > 200) videoPosters.clear();
    const limit = cached ? CACHED_POSTER_LIMIT : FETCHED_POSTER_LIMIT;
    p = posterQueue.then(async () => {
      await viewerClosed();
      posterWork.setState({ busy: true });
      try {
        // The file protocol's address: the media address answers no reads that a canvas may keep.
        return await captureFilePoster(fileUrl("a", id), size, 8000, limit);
      } finally {
        posterWork.setState({ busy: false });
      }
    });
    posterQueue = p.catch(() => null);
    videoPosters.set(key, p);
  }
  return p;
}

/** Pictures and videos in groups of at most ten, sizes within one of each other; other files alone. */
export function groupForSending<T extends { name: string; preview?: unknown }>(files: T[]): T[][] {
  const media = files.filter((f) => f.preview === true || isVideoName(f.name));
  const rest = files.filter((f) => !(f.preview === true || isVideoName(f.name)));
  const groups: T[][] = [];
  let left = media.length;
  let groupsLeft = Math.ceil(media.length / 10);
  let at = 0;
  while (groupsLeft > 0) {
    const take = Math.ceil(left / groupsLeft);
    groups.push(media.slice(at, at + take));
    at += take;
    left -= take;
    groupsLeft--;
  }
  for (const f of rest) groups.push([f]);
  return groups;
}
