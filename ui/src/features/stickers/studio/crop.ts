// The crop area of the making dialog and the re-encoding of a cropped picture: the
// rectangle's moves and corner drags in picture pixels, its keys, and the ladder of
// sizes and qualities tried until a sticker-sized file comes out.

export interface Rect { x: number; y: number; w: number; h: number }
export type Corner = "nw" | "ne" | "sw" | "se";

export const STAGE = 320;
export const MIN_SIDE = 16;
export const MAX_BYTES = 524_288;
export const LONG_SIDE = 512;

export const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));

/** The scale of the picture inside the stage. */
export const stageScale = (W: number, H: number) => Math.min(STAGE / W, STAGE / H);

/** Moved by (dx, dy) picture pixels, its size kept, inside the picture. */
export function moveRect(r: Rect, dx: number, dy: number, W: number, H: number): Rect {
  return { ...r, x: clamp(r.x + dx, 0, W - r.w), y: clamp(r.y + dy, 0, H - r.h) };
}

/** One corner moved; the edges at the other corner stay, no side below 16 pixels. */
export function dragCorner(r: Rect, corner: Corner, dx: number, dy: number, W: number, H: number): Rect {
  let left = r.x, top = r.y, right = r.x + r.w, bottom = r.y + r.h;
  if (corner === "nw" || corner === "sw") left = clamp(left + dx, 0, right - MIN_SIDE);
  else right = clamp(right + dx, left + MIN_SIDE, W);
  if (corner === "nw" || corner === "ne") top = clamp(top + dy, 0, bottom - MIN_SIDE);
  else bottom = clamp(bottom + dy, top + MIN_SIDE, H);
  return { x: left, y: top, w: right - left, h: bottom - top };
}

/** The crop area after an arrow key; null for other keys. */
export function rectAfterKey(r: Rect, key: string, shift: boolean, alt: boolean, W: number, H: number): Rect | null {
  const step = Math.max(W, H) * (shift ? 0.1 : 0.01);
  const d = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] }[key];
  if (!d) return null;
  return alt ? dragCorner(r, "se", d[0], d[1], W, H) : moveRect(r, d[0], d[1], W, H);
}

/** Whether a picked picture can be added as it is, without re-encoding. */
export function usableAsIs(type: string, size: number, W: number, H: number): boolean {
  const long = Math.max(W, H);
  return (type === "image/png" || type === "image/webp") && size <= MAX_BYTES && long >= 256 && long <= LONG_SIDE;
}

/** The scales tried: 1, then times 0.85 while not below 0.5. */
export function scaleLadder(): number[] {
  const out: number[] = [];
  for (let f = 1; f >= 0.5; f *= 0.85) out.push(f);
  return out;
}

/** The output size at scale f: the crop's proportions, its long side 512 × f. */
export function outputSize(crop: Rect, f: number): { w: number; h: number } {
  const k = (LONG_SIDE * f) / Math.max(crop.w, crop.h);
  return { w: Math.max(1, Math.round(crop.w * k)), h: Math.max(1, Math.round(crop.h * k)) };
}

export interface MadePicture { name: "sticker.webp" | "sticker.png"; bytes: Uint8Array; width: number; height: number }

/** What draws and encodes: the web view's canvas, or a test's. */
export interface Encoder {
  /** A canvas of the size with the crop drawn in it; null when it cannot be drawn. */
  draw(crop: Rect, w: number, h: number): unknown | null;
  /** The encoded bytes, or null; `type` tells what the encoder actually produced. */
  encode(canvas: unknown, type: "image/webp" | "image/png", quality?: number): Promise<{ type: string; bytes: Uint8Array } | null>;
}

/** The first encoding of at most 512 KiB down the ladder; null when none fits. */
export async function makeSticker(crop: Rect, enc: Encoder): Promise<MadePicture | null> {
  for (const f of scaleLadder()) {
    const { w, h } = outputSize(crop, f);
    const canvas = enc.draw(crop, w, h);
    if (!canvas) return null;
    for (const q of [0.92, 0.8, 0.65]) {
      const out = await enc.encode(canvas, "image/webp", q);
      if (!out || out.type !== "image/webp") break;  // no WebP in this web view
      if (out.bytes.length <= MAX_BYTES) return { name: "sticker.webp", bytes: out.bytes, width: w, height: h };
    }
    const png = await enc.encode(canvas, "image/png");
    if (png && png.bytes.length <= MAX_BYTES) return { name: "sticker.png", bytes: png.bytes, width: w, height: h };
  }
  return null;
}

/** The web view's canvas encoder for a loaded picture. */
export function canvasEncoder(img: CanvasImageSource): Encoder {
  return {
    draw(crop, w, h) {
      const c = document.createElement("canvas");
      c.width = w;
      c.height = h;
      const g = c.getContext("2d");
      if (!g) return null;
      g.imageSmoothingEnabled = true;
      g.imageSmoothingQuality = "high";
      try {
        g.drawImage(img, crop.x, crop.y, crop.w, crop.h, 0, 0, w, h);
      } catch {
        return null;
      }
      return c;
    },
    encode(canvas, type, quality) {
      return new Promise((resolve) => {
        (canvas as HTMLCanvasElement).toBlob((blob) => {
          if (!blob) { resolve(null); return; }
          blob.arrayBuffer().then((b) => resolve({ type: blob.type, bytes: new Uint8Array(b) }), () => resolve(null));
        }, type, quality);
      });
    },
  };
}

/** An animated WebP (the VP8X animation flag or an ANIM chunk): added as it is. */
export function animatedWebp(b: Uint8Array): boolean {
  const text = (from: number, n: number) => String.fromCharCode(...b.subarray(from, from + n));
  if (b.length < 21 || text(0, 4) !== "RIFF" || text(8, 4) !== "WEBP") return false;
  if (text(12, 4) === "VP8X" && (b[20] & 0x02) !== 0) return true;
  for (let i = 12; i + 4 <= b.length; i++) if (b[i] === 0x41 && text(i, 4) === "ANIM") return true;
  return false;
}
