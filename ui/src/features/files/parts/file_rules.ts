// What a file card shows: the card an attachment gets, percents and upload shares.
import type { Key } from "../../../i18n/i18n";
import { formatSize } from "../../../ui/format";
import type { Attachment } from "../../message";
import { isInlineImageFile, isPlayableVideo, isVideoName, type Size } from "../../media";

export function percentText(done: number, total: number): string {
  if (total <= 0) return "0%";
  return `${Math.min(100, Math.floor((done / total) * 100))}%`;
}
/** Per cent of the bar's width, 0 … 100. */
export const barFill = (done: number, total: number) => (total <= 0 ? 0 : Math.min(100, (done / total) * 100));

export type CardKind = "gone" | "bad" | "voice" | "picture" | "image" | "video" | "file";

export function cardKind(a: Attachment | null, inMessage: boolean, localSize: Size | null = null): CardKind {
  if (!a || a.status === "deleted") return "gone";
  if (a.status === "infected" || a.status === "rejected") return "bad";
  if (a.kind === "voice") return "voice";
  if (a.status === "ready" && isInlineImageFile(a.content_type, a.size_bytes)) return inMessage ? "picture" : "image";
  if (inMessage && (isPlayableVideo(a) || (a.status === "scanning" && localSize && isVideoName(a.filename)))) return "video";
  return "file";
}

export function badReasonKey(a: Attachment): Key {
  if (a.status === "infected") return "file.blocked";
  if (a.rejected_reason === "executable") return "file.rejectedExecutable";
  if (a.rejected_reason === "not_audio") return "file.rejectedNotAudio";
  return "file.rejected";
}

/** Each file's share of a pending album's sent bytes (0 … 1; a file of size 0 is done). */
export function albumShares(sizes: number[], sent: number): number[] {
  let before = 0;
  return sizes.map((size) => {
    const v = size === 0 ? 1 : Math.min(1, Math.max(0, (sent - before) / size));
    before += size;
    return v;
  });
}
/** The tile that carries the controls: the first unfinished one, else the first. */
export function activeTile(shares: number[]): number {
  const i = shares.findIndex((v) => v < 1);
  return i < 0 ? 0 : i;
}


export interface RefusedFile { name: string; size: number; code: string }

/** The notice of files a drop or pick refused: the key and its values. */
export function refusalNotice(refused: RefusedFile[]): { key: Key; params: Record<string, string | number> } | null {
  if (refused.length === 0) return null;
  if (refused.length > 1) return { key: "limits.several", params: { count: refused.length } };
  const r = refused[0];
  const name = `\u2068${r.name}\u2069`;
  if (r.code === "file.too_large") return { key: "limits.tooLarge", params: { name, size: formatSize(r.size) } };
  if (r.code === "file.type_blocked") {
    const trimmed = r.name.replace(/[.\s]+$/, "");
    const dot = trimmed.lastIndexOf(".");
    const ext = dot > 0 ? trimmed.slice(dot + 1).toLowerCase() : "";
    return { key: "limits.blocked", params: { name, ext } };
  }
  return { key: "limits.empty", params: { name } };
}

/** Pasted files split before any is read into the page: those over the largest file
 * size are refused at once (a paste of gigabytes is never loaded whole). Without known
 * limits all are taken; the program checks them as it stages them. */
export function splitPasted<T extends { name: string; size: number }>(files: T[], maxFileBytes: number | null):
  { take: T[]; refused: RefusedFile[] } {
  const take: T[] = [], refused: RefusedFile[] = [];
  for (const f of files) {
    if (maxFileBytes !== null && maxFileBytes > 0 && f.size > maxFileBytes) refused.push({ name: f.name || "image.png", size: f.size, code: "file.too_large" });
    else take.push(f);
  }
  return { take, refused };
}
