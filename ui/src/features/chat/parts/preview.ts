// The one-line text of a message, for the chat list, the pinned bar, quotes and copying.
import type { Translator } from "../../../i18n/i18n";
import { albumText } from "../../../ui/counts";
import { shownName } from "../../../ui/format";
import { sticker_of, type Message } from "../../message";

const oneLine = (s: string) => s.replace(/\s+/gu, " ").trim();

function isMediaFile(a: { content_type: string | null; filename: string; preview?: string | null }): "video" | "photo" | null {
  const ct = a.content_type ?? "";
  if (ct.startsWith("video/") || /\.(mp4|m4v|mov|webm)$/i.test(a.filename)) return "video";
  if (ct.startsWith("image/")) return "photo";
  return null;
}

export function previewText(m: Message, t: Translator): string {
  const deleted = !!m.deleted_at;
  if (deleted) return t(m.deleted_by && m.deleted_by !== m.sender_id ? "chat.deletedByAdminPreview" : "chat.deletedPreview");
  if (m.poll) return t("poll.preview", { question: oneLine(m.poll.question) });
  // a sticker of an encrypted chat travels as a file named like one
  const sticker = m.sticker ?? sticker_of(m)?.sticker;
  if (sticker) return sticker.emoji ? t("stickers.preview", { emoji: sticker.emoji }) : t("stickers.previewPlain");
  const files = m.attachments?.length ? m.attachments : m.attachment ? [m.attachment] : [];
  if (m.kind === "voice") {
    const ms = files[0]?.duration_ms;
    if (ms) {
      const s = Math.round(ms / 1000);
      return t("chat.voicePreviewLength", { length: `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}` });
    }
    return t("chat.voicePreview");
  }
  if (files.length) {
    if (m.body && m.body.trim()) return oneLine(m.body);
    const kinds = files.map(isMediaFile);
    if (kinds.every((k) => k !== null)) {
      if (files.length > 1) return albumText(t, kinds as ("photo" | "video")[]);
      return t(kinds[0] === "video" ? "media.video" : "media.photo");
    }
    return files.length > 1 ? t("media.files", { n: files.length }) : shownName(files[0].filename);
  }
  if (m.kind === "file") return t("chat.filePreview");
  if (m.kind === "system") return t("chat.systemPreview");
  if (m.kind === "encrypted" && !m.body) return t("chat.encryptedPreview");
  return oneLine(m.body ?? "");
}
