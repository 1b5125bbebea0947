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

/** A round picture: the photo when there is one and it loads, else the initials. */
export function PersonAvatar({ toneId, name, photoId, size = "", online }: {
  toneId: string; name: string; photoId?: string | null; size?: string; online?: boolean;
}) {
  // a photo that failed stays on the initials until another photo comes
  const [failed, setFailed] = useState<string | null>(null);
  const shown = photoId && failed !== photoId ? photoId : null;
  return (
    <span className={`av ${size}${shown ? " av-photo" : ""}`} data-tone={avatarTone(toneId)} aria-hidden="true"
      data-online={online ? "" : undefined}>
      {shown ? <img src={fileUrl("g", shown)} alt="" draggable={false} onError={() => setFailed(shown)} /> : initials(name)}
    </span>
  );
}

export function Avatar({ entry, size = "" }: { entry: ConversationSummary; size?: string }) {
  const t = useTranslator();
  if (entry.kind === "saved") {
    return <span className={`av av-saved ${size}`} aria-hidden="true"><Bookmark size={18} filled /></span>;
  }
  const name = chatTitle(entry, t("chat.unnamed"));
  return <PersonAvatar toneId={entry.other_user?.id ?? entry.id} name={name} photoId={chatPhotoId(entry)} size={size} />;
}
