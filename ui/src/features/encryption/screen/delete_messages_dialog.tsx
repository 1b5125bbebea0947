// Deleting one or several messages: for everyone where allowed, otherwise only for the user.
import { useEffect, useMemo, useState } from "react";
import { chatApi } from "../../../ipc/api";
import type { Message } from "../../../ipc/types";
import { ConfirmDialog } from "../../../ui/dialog";
import { currentLang, errorKey, translate, useRichTranslator, useTranslator } from "../../../i18n/i18n";
import { chatStore } from "../../chat";
import { toastStore } from "../../toast";
import { planDeletion, splitDeletion } from "../store/delete_rules";
import { failureCode } from "../parts/commands";

export interface DeleteMessagesDialogProps {
  conversationId: string;
  messages: Message[];
  ownUserId: string;
  open: boolean;
  onClose(): void;
  onDone(): void;
}

export function DeleteMessagesDialog({ conversationId, messages, ownUserId, open, onClose, onDone }: DeleteMessagesDialogProps) {
  const t = useTranslator();
  const rich = useRichTranslator();
  const chat = chatStore((s) => s.conversations[conversationId]);
  const windowSeconds = chatStore((s) => s.deleteWindowSeconds);
  const saved = chat?.kind === "saved";
  const plan = useMemo(() => planDeletion(messages, {
    ownId: ownUserId, saved, windowSeconds, now: Date.now(), canModerate: chat?.moderation?.can_moderate === true,
  }), [messages, ownUserId, saved, windowSeconds, chat?.moderation?.can_moderate, open]);
  const [ticked, setTicked] = useState(plan.tickedAtStart);
  const [busy, setBusy] = useState(false);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => { if (open) setTicked(plan.tickedAtStart); }, [open]);

  const n = messages.length;
  const forEveryone = saved || (plan.offered && ticked);
  const d = plan.deletable.length;
  let body: string;
  if (saved) body = t("chat.deleteSoloBody");
  else if (forEveryone && d === n) body = t(n === 1 ? "chat.deleteBody" : "chat.deleteManyBody");
  else if (forEveryone) body = t(plan.othersIncluded ? "chat.deleteSomeForEveryoneAdmin" : "chat.deleteSomeForEveryone", { n: d, rest: n - d });
  else body = t(n === 1 ? "chat.deleteForMeBody" : "chat.deleteManyForMeBody");

  let label = null;
  if (plan.offered && !saved) {
    if (plan.othersIncluded) label = t("chat.deleteForEveryone");
    else if (chat?.kind === "dm" && chat.other_user) label = rich("chat.alsoDeleteFor", { name: <bdi>{chat.other_user.display_name}</bdi> });
    else label = t("chat.alsoDeleteForEveryone");
  }

  const confirm = async () => {
    setBusy(true);
    const lang = currentLang();
    const { everyone, mine } = splitDeletion(messages, plan, forEveryone);
    try {
      if (everyone.length === 1) {
        await chatApi.remove(everyone[0]);
      } else if (everyone.length > 1) {
        const answers = await chatApi.removeMany(conversationId, everyone);
        const failed = Array.isArray(answers) ? answers.filter((a) => (a as { deleted?: unknown })?.deleted === false).length : 0;
        if (failed > 0) toastStore.getState().show("error", translate(lang, "chat.deleteManyFailed", { n: failed }));
      }
      if (mine.length) await chatApi.hide(conversationId, mine);
      onClose();
      onDone();
    } catch (e) {
      onClose();
      toastStore.getState().show("error", translate(lang, errorKey(failureCode(e))));
    } finally {
      setBusy(false);
    }
  };

  return (
    <ConfirmDialog open={open} onClose={onClose} busy={busy} variant="danger"
      title={n === 1 ? t("chat.deleteOneTitle") : t("chat.deleteManySoloTitle", { n })} body={body}
      confirmLabel={t("common.delete")} onConfirm={() => void confirm()}>
      {label && (
        <label className="dlg-check">
          <input type="checkbox" checked={ticked} disabled={busy} onChange={(e) => setTicked(e.target.checked)} />
          <span>{label}</span>
        </label>
      )}
    </ConfirmDialog>
  );
}
