import { bridge } from "./bridge";
import type { SendOptions } from "./types";

/** The kinds of file the page loads through the program's file protocol. */
export type FileKind = "a" | "t" | "v" | "p" | "s" | "g" | "l" | "j" | "J" | "k" | "w" | "W";

export function fileUrl(kind: FileKind, id: string): string {
  const path = `${kind}/${id}`;
  const b = bridge();
  if (b?.fileUrl) return b.fileUrl(path, "vy-file");
  return `vy-file://localhost/${path.split("/").map(encodeURIComponent).join("/")}`;
}

/** The id of the file at `index` (from 1) of a pending message: the first has the bare id. */
export function pendingFileId(clientMsgId: string, index: number): string {
  return index <= 1 ? clientMsgId : `${clientMsgId}.${index}`;
}

export function sendOptions(
  replyToId: string | null,
  replyQuote: string | null = null,
  silent = false,
  noPreview = false,
  sendAt: string | null = null,
  threadRootId: string | null = null,
  alsoInChat = false,
): SendOptions {
  return {
    reply_to_id: replyToId,
    reply_quote: replyToId ? replyQuote : null,
    silent,
    no_preview: noPreview,
    send_at: sendAt,
    thread_root_id: threadRootId,
    also_in_chat: threadRootId ? alsoInChat : false,
  };
}

export function isMobilePlatform(platform: string | null | undefined): boolean {
  return platform === "ios" || platform === "android";
}
