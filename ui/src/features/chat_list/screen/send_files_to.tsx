// "Send the files to…": files dropped or pasted with no chat to take them. Picking a chat
// hands them to its composer; closing the dialog unstages them.
import { useMemo, useState } from "react";
import type { ConversationSummary, StagedFile } from "../../../ipc/types";
import { filesApi } from "../../../ipc/api";
import { useTranslator } from "../../../i18n/i18n";
import { Dialog } from "../../../ui/dialog";
import { Avatar, chatState, chatTitle, orderedChats } from "../../chat";
import { pickChatStore } from "../store/pick_chat_store";

/** The chats that can take files, in list order, matching the search text: neither
 * send-blocked, nor a direct chat with someone blocked, nor a message request. */
export function fileTargets(conversations: Record<string, ConversationSummary>, query: string, names: { unnamed: string; saved: string },
  o: { me?: string; blocked?: ReadonlySet<string> } = {}): ConversationSummary[] {
  const q = query.trim().toLowerCase();
  const user = q.replace(/^@/, "");
  return orderedChats(conversations).filter((c) => {
    if (c.moderation && !c.moderation.can_send) return false;
    if (c.request) return false;
    if (c.kind === "dm" && c.other_user && o.blocked?.has(c.other_user.id)) return false;
    if (c.kind === "channel" && c.channel && !c.channel.can_post) return false;
    if (!q) return true;
    return chatTitle(c, names.unnamed, names.saved).toLowerCase().includes(q) || (!!c.other_user && c.other_user.username.toLowerCase().includes(user));
  });
}

export function SendFilesTo({ me, onPick }: { me?: string; onPick(chatId: string, files: StagedFile[]): void }) {
  const t = useTranslator();
  const files = pickChatStore((s) => s.files);
  const open = !!files;
  // closed, it follows no chat: the list changes with every message
  const conversations = chatState.use((s) => (open ? s.conversations : null));
  const blocks = chatState.use((s) => (open ? s.blocks : null));
  const blocked = useMemo(() => new Set((blocks ?? []).map((b) => b.user.id)), [blocks]);
  const [query, setQuery] = useState("");
  const names = useMemo(() => ({ unnamed: t("chat.unnamed"), saved: t("chat.saved") }), [t]);
  const targets = useMemo(() => (conversations ? fileTargets(conversations, query, names, { me, blocked }) : []), [conversations, query, names, me, blocked]);
  const close = () => {
    const left = pickChatStore.getState().files ?? [];
    pickChatStore.getState().close();
    setQuery("");
    for (const f of left) filesApi.unstage(f.token).catch(() => undefined);
  };
  const pick = (id: string) => {
    const taken = pickChatStore.getState().files ?? [];
    pickChatStore.getState().close();
    setQuery("");
    onPick(id, taken);
  };
  return (
    <Dialog open={open} onClose={close} title={t("sendTo.title")}>
      <input className="input" type="search" autoFocus value={query} placeholder={t("forward.search")} aria-label={t("forward.search")} onChange={(e) => setQuery(e.target.value)} />
      {targets.length === 0 ? <p className="muted">{t("forward.none")}</p> : (
        <ul className="rows fwd-rows" data-testid="send-to-list">
          {targets.map((c) => (
            <li key={c.id}>
              <button type="button" className="row" onClick={() => pick(c.id)}>
                <Avatar entry={c} />
                <span className="row-name ell"><bdi>{chatTitle(c, names.unnamed, names.saved)}</bdi></span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}
