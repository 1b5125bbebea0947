// Which files of a message are pictures and videos, and the boxes they get.
import type { Attachment, Message } from "../../message";

export const GIF_PLAY_LIMIT = 15_728_640;
const INLINE_IMAGE_LIMIT = 20_971_520;
const INLINE_TYPES = new Set(["image/png", "image/jpeg", "image/gif", "image/webp"]);
const VIDEO_TYPES = new Set(["video/mp4", "video/quicktime", "video/x-m4v", "video/webm"]);
const AUDIO_NAME = /\.(m4a|m4b|aac|mp3|ogg|opus|wav)$/i;
const VIDEO_NAME = /\.(mp4|m4v|mov|webm)$/i;

export const essence = (type: string | null | undefined) => (type ?? "").split(";")[0].trim().toLowerCase();

export function isInlineImageFile(contentType: string | null | undefined, size: number): boolean {
  return INLINE_TYPES.has(essence(contentType)) && size <= INLINE_IMAGE_LIMIT;
}
export const isVideoName = (name: string) => VIDEO_NAME.test(name);

export function isInlinePicture(a: Attachment): boolean {
  return a.kind === "file" && a.status === "ready" && isInlineImageFile(a.content_type, a.size_bytes);
}

export function isPlayableVideo(a: Attachment): boolean {
  if (a.kind !== "file" || a.status !== "ready" || AUDIO_NAME.test(a.filename)) return false;
  const t = essence(a.content_type);
  if (VIDEO_TYPES.has(t)) return true;
  return (t === "" || t === "application/octet-stream") && isVideoName(a.filename);
}

export interface Size { w: number; h: number }
/** The picture size recorded when one's own file was staged, by client message id and index. */
export type SentSize = (clientMsgId: string, index: number) => Size | null;

export function attachmentsOf(m: Pick<Message, "attachments" | "attachment">): Attachment[] {
  return m.attachments.length ? m.attachments : m.attachment ? [m.attachment] : [];
}

export interface MediaItem { a: Attachment; video: boolean; w: number | null; h: number | null }

/** Pictures and video bubbles of a message, in attachment order. */
export function messageMedia(m: Pick<Message, "attachments" | "attachment" | "client_msg_id">, sentSize: SentSize): MediaItem[] {
  const out: MediaItem[] = [];
  attachmentsOf(m).forEach((a, i) => {
    const checking = a.kind === "file" && a.status === "scanning" && !!m.client_msg_id;
    const local = checking ? sentSize(m.client_msg_id, i) : null;
    if (isInlinePicture(a)) out.push({ a, video: false, w: a.width, h: a.height });
    else if (isPlayableVideo(a)) out.push({ a, video: true, w: a.width, h: a.height });
    else if (local && isVideoName(a.filename)) out.push({ a, video: true, w: local.w, h: local.h });
    else if (local) out.push({ a, video: false, w: local.w, h: local.h });
  });
  return out;
}

export function aspectOf(w: number | null | undefined, h: number | null | undefined): number {
  if (!w || !h) return 4 / 3;
  return Math.min(2.4, Math.max(0.42, w / h));
}

/** The box of a lone picture or video: at most 360 wide and 320 high, at least 120 by 72. */
export function singleBox(w: number | null | undefined, h: number | null | undefined): Size {
  const r = aspectOf(w, h);
  let width = 360;
  let height = width / r;
  if (height > 320) { height = 320; width = height * r; }
  return { w: Math.round(Math.max(120, width)), h: Math.round(Math.max(72, height)) };
}

export function videoBox(a: Attachment, local: Size | null): Size {
  if (a.width && a.height) return singleBox(a.width, a.height);
  if (local) return singleBox(local.w, local.h);
  return singleBox(16, 9);
}

export interface Tile { x: number; y: number; w: number; h: number }
export interface AlbumLayout { tiles: Tile[]; width: number; height: number }

const GAP = 2;
const MAX_ROW = 320;

/** Rows of one to three items whose heights come nearest a target, cheapest split first found. */
export function albumLayout(items: { w: number | null; h: number | null }[], width = 360): AlbumLayout {
  const n = items.length;
  if (n === 0) return { tiles: [], width: 0, height: 0 };
  const r = items.map((i) => aspectOf(i.w, i.h));
  const target = n === 2 ? 200 : n <= 4 ? 170 : 150;
  const rowHeight = (a: number, b: number) => {
    let sum = 0;
    for (let i = a; i < b; i++) sum += r[i];
    return (width - GAP * (b - a - 1)) / sum;
  };
  const cost = new Array<number>(n + 1).fill(Infinity);
  const from = new Array<number>(n + 1).fill(0);
  cost[0] = 0;
  for (let b = 1; b <= n; b++) {
    for (let size = 1; size <= 3 && size <= b; size++) {
      const a = b - size;
      let c = (rowHeight(a, b) - target) ** 2;
      if (size === 1 && n > 2 && r[a] < 1.6) c += 9000;
      if (cost[a] + c < cost[b]) { cost[b] = cost[a] + c; from[b] = a; }
    }
  }
  const rows: [number, number][] = [];
  for (let b = n; b > 0; b = from[b]) rows.unshift([from[b], b]);
  const tiles: Tile[] = [];
  let y = 0;
  let maxX = 0;
  for (const [a, b] of rows) {
    const height = Math.round(Math.min(rowHeight(a, b), MAX_ROW));
    const available = width - GAP * (b - a - 1);
    let sum = 0;
    for (let i = a; i < b; i++) sum += r[i];
    let x = 0;
    for (let i = a; i < b; i++) {
      const w = i === b - 1 ? width - x : Math.round((available * r[i]) / sum);
      tiles.push({ x, y, w, h: height });
      maxX = Math.max(maxX, x + w);
      x += w + GAP;
    }
    y += height + GAP;
  }
  return { tiles, width: maxX, height: y - GAP };
}
