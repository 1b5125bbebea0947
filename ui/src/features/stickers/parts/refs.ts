// Which messages, pending sends and file names are stickers, and where their files are.
import { fileUrl } from "../../../ipc/helpers";
import type { Sticker } from "../../message";

type StickerFormat = Sticker["format"];

export type StickerRef =
  | { kind: "id"; id: string; format: StickerFormat; emoji: string }
  | { kind: "file"; attachmentId: string; stickerId: string; format: StickerFormat };

const STICKER_NAME = /^sticker\.([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})\.(png|webp|tgs|webm)$/i;

export function stickerRefOf(s: Pick<Sticker, "id" | "format" | "emoji">): StickerRef {
  return { kind: "id", id: s.id, format: s.format, emoji: s.emoji ?? "" };
}

export function stickerRefFromName(name: string): { id: string; format: StickerFormat } | null {
  const m = STICKER_NAME.exec(name);
  if (!m) return null;
  const ext = m[2].toLowerCase();
  return { id: m[1].toLowerCase(), format: ext === "tgs" ? "lottie" : ext === "webm" ? "webm" : "static" };
}

export interface StickerMessage {
  deleted_at?: string | null; sticker?: Sticker | null; kind?: string; body?: string | null;
  attachment?: { id: string; filename: string } | null; attachments?: unknown[];
}

export function stickerRefOfMessage(m: StickerMessage): StickerRef | null {
  if (m.deleted_at) return null;
  if (m.sticker) return stickerRefOf(m.sticker);
  if (m.kind !== "file" || m.body || !m.attachment || (m.attachments?.length ?? 0) > 1) return null;
  const named = stickerRefFromName(m.attachment.filename);
  return named ? { kind: "file", attachmentId: m.attachment.id, stickerId: named.id, format: named.format } : null;
}

export interface PendingLike {
  body: string;
  sticker: Sticker | null;
  attachment: { filename: string } | null;
  attachments?: unknown[];
}

export function stickerRefOfPending(p: PendingLike): StickerRef | null {
  if (p.sticker) return stickerRefOf(p.sticker);
  if (!p.attachment || p.body || (p.attachments && p.attachments.length > 0)) return null;
  const named = stickerRefFromName(p.attachment.filename);
  // Shown from the sticker's own files while the upload still runs.
  return named ? { kind: "id", id: named.id, format: named.format, emoji: "" } : null;
}

export const stickerIdOf = (ref: StickerRef) => (ref.kind === "id" ? ref.id : ref.stickerId);
export const stickerKeyOf = (ref: StickerRef) => (ref.kind === "id" ? ref.id : ref.attachmentId);

/** The file, Lottie JSON and frame-container addresses of a reference. */
export function stickerUrls(ref: StickerRef): { file: string; lottie: string; frames: string } {
  return ref.kind === "id"
    ? { file: fileUrl("k", ref.id), lottie: fileUrl("j", ref.id), frames: fileUrl("w", ref.id) }
    : { file: fileUrl("a", ref.attachmentId), lottie: fileUrl("J", ref.attachmentId), frames: fileUrl("W", ref.attachmentId) };
}
