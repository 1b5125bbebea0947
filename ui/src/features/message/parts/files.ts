import { fileUrl } from "../../../ipc/helpers";
import type { Sticker } from "./records";
import { LOTTIE_JSON_LIMIT, STICKER_LIMITS, lottie_json_ok } from "./bubble_rules";

export const attachmentUrl = (id: string) => fileUrl("a", id);
export const thumbUrl = (id: string) => fileUrl("t", id);
export const previewImageUrl = (id: string) => fileUrl("l", id);
export const pendingPreviewUrl = (clientMsgId: string) => fileUrl("p", clientMsgId);

export function stickerUrl(s: Sticker, fromFile: boolean): string {
  if (s.format === "lottie") return fileUrl(fromFile ? "J" : "j", s.id);
  if (s.format === "webm") return fromFile ? fileUrl("a", s.id) : fileUrl("w", s.id);
  return fromFile ? fileUrl("a", s.id) : fileUrl("k", s.id);
}

async function readCapped(stream: ReadableStream<Uint8Array>, limit: number): Promise<Uint8Array | null> {
  const reader = stream.getReader();
  const parts: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > limit) { void reader.cancel(); return null; }
    parts.push(value);
  }
  const out = new Uint8Array(size);
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.length; }
  return out;
}

/** A lottie document that passed the size and JSON limits, or null. */
export async function load_lottie(url: string): Promise<unknown | null> {
  try {
    const reply = await fetch(url);
    if (!reply.ok || !reply.body) return null;
    const packed = await readCapped(reply.body, STICKER_LIMITS.lottie);
    if (!packed) return null;
    let bytes: Uint8Array | null = packed;
    if (packed[0] === 0x1f && packed[1] === 0x8b) {
      if (typeof DecompressionStream === "undefined") return null;
      bytes = await readCapped(new Blob([packed as BlobPart]).stream().pipeThrough(new DecompressionStream("gzip")), LOTTIE_JSON_LIMIT);
    }
    return bytes ? lottie_json_ok(new TextDecoder().decode(bytes)) : null;
  } catch {
    return null;
  }
}
