// The photo control of a group's or a channel's information panel, for those who may
// change the chat's information.
import type { ConversationSummary, Me, Space } from "../../../ipc/types";
import { authState } from "../../auth";
import { chatState } from "../../chat";
import { PhotoPicker } from "../../profile";
import { mayDo } from "../../membership";

export function mayChangeChatPhoto(entry: ConversationSummary, me: Me | null, spaces: Space[] | null | undefined): boolean {
  if (entry.kind === "channel") {
    if (!me) return false;
    const space = spaces?.find((s) => s.id === entry.channel?.space_id);
    const role = space?.my_role;
    if (me.role !== "admin" && role !== "owner" && role !== "admin") return false;
  } else if (entry.kind !== "group") {
    return false;
  }
  return mayDo(entry.moderation, "edit_info");
}

export function ChatPhoto({ entry }: { entry: ConversationSummary }) {
  const me = authState.use((s) => (s.phase.kind === "ready" && s.phase.auth.kind === "signed_in" ? s.phase.auth.me : null));
  const spaces = chatState.use((s) => s.spaces) as Space[] | null | undefined;
  if (!mayChangeChatPhoto(entry, me, spaces)) return null;
  return <PhotoPicker kind="chat" id={entry.id} hasPhoto={!!entry.photo} />;
}
