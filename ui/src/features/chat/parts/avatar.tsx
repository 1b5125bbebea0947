import { useState } from "react";
import type { ConversationSummary } from "../../../ipc/types";
import { fileUrl } from "../../../ipc/helpers";
import { useTranslator } from "../../../i18n/i18n";
import { Bookmark } from "../../../ui/icons";
import { avatarTone, initials } from "../../../ui/format";
import { chatTitle } from "../store/chat_store";

/** The photo a chat shows: its own, else a direct chat's other person's. */
export function chatPhotoId(entry: ConversationSummary): string | null {
  return entry.photo?.id ?? (entry.kind === "dm" ? entry.other_user?.photo?.id ?? null : null);
}

export function Avatar({ entry, size = "" }: { entry: ConversationSummary; size?: string }) {
  const t = useTranslator();
  // A photo that failed to load falls back to the initials; a new photo is tried again.
  const [failed, setFailed] = useState<string | null>(null);
  if (entry.kind === "saved") {
    return <span className={`av av-saved ${size}`} aria-hidden="true"><Bookmark size={18} filled /></span>;
  }
  const name = chatTitle(entry, t("chat.unnamed"));
  const photo = chatPhotoId(entry);
  const tone = avatarTone(entry.other_user?.id ?? entry.id);
  if (photo && failed !== photo) {
    return (
      <span className={`av av-photo ${size}`} data-tone={tone} aria-hidden="true">
        <img src={fileUrl("g", photo)} alt="" draggable={false} onError={() => setFailed(photo)} />
      </span>
    );
  }
  return <span className={`av ${size}`} data-tone={tone} aria-hidden="true">{initials(name)}</span>;
}
