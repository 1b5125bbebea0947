import { useState } from "react";
import { create } from "zustand";
import { chatApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import type { Message } from "../../../ipc/types";
import { errorKey, useRichTranslator, useTranslator, type Key } from "../../../i18n/i18n";
import { ConfirmDialog } from "../../../ui/dialog";
import { chatState } from "../../chat";
import { ownUserIdNow } from "../../people";
import { toastState } from "../../toast";
import { deleteBody, deletePlan, deleteSets } from "../parts/delete_messages";
import { storeFace } from "../../../ui/store";

interface Ask { chatId: string; messages: Message[]; onDone?(): void; n: number }
export const deleteMessagesStore = create<{ ask: Ask | null; open(chatId: string, messages: Message[], onDone?: () => void): void; close(): void }>((set, get) => ({
  ask: null,
  open: (chatId, messages, onDone) => set({ ask: { chatId, messages: messages.filter((m) => !m.deleted_at), onDone, n: (get().ask?.n ?? 0) + 1 } }),
  close: () => set({ ask: null }),
}));

function DeleteMessages({ ask }: { ask: Ask }) {
  const t = useTranslator();
  const rich = useRichTranslator();
  const entry = chatState.use((s) => s.conversations[ask.chatId]);
  const windowSeconds = chatState.use((s) => s.deleteWindowSeconds);
  const me = ownUserIdNow() ?? "";
  const saved = entry?.kind === "saved";
  const facts = { me, saved, windowSeconds, canModerate: !!entry?.moderation?.can_moderate };
  const plan = deletePlan(ask.messages, facts);
  const [box, setBox] = useState(plan.boxDefault);
  const [busy, setBusy] = useState(false);
  const close = () => deleteMessagesStore.getState().close();
  const forEveryone = saved || (plan.showBox && box);
  const list = ask.messages;
  const body = deleteBody(list, plan, forEveryone, saved);
  const other = entry?.kind === "dm" ? entry.other_user?.display_name : undefined;
  const boxLabel = plan.othersCandidate ? t("chat.deleteForEveryone")
    : other ? rich("chat.alsoDeleteFor", { name: <bdi>{other}</bdi> }) : t("chat.alsoDeleteForEveryone");
  const go = async () => {
    const sets = deleteSets(list, plan, forEveryone);
    setBusy(true);
    try {
      if (sets.everyone.length === 1) await chatApi.remove(sets.everyone[0]);
      else if (sets.everyone.length > 1) {
        const out = await chatApi.removeMany(ask.chatId, sets.everyone);
        const failed = out.filter((o) => !o.deleted).length;
        if (failed > 0) toastState.now().show("error", t("chat.deleteManyFailed", { n: failed }));
      }
      if (sets.me.length) await chatApi.hide(ask.chatId, sets.me);
      ask.onDone?.();
    } catch (e) {
      toastState.now().show("error", t(errorKey(errorCode(e))));
    } finally { setBusy(false); close(); }
  };
  return (
    <ConfirmDialog open onClose={close} busy={busy} onConfirm={go} confirmLabel={t("common.delete")} variant="danger"
      title={list.length === 1 ? t("chat.deleteOneTitle") : t("chat.deleteManySoloTitle", { n: list.length })}
      body={t(body.key as Key, body.params)}>
      {plan.showBox && (
        <label className="dlg-check">
          <input type="checkbox" checked={box} disabled={busy} onChange={(e) => setBox(e.target.checked)} /> <span>{boxLabel}</span>
        </label>
      )}
    </ConfirmDialog>
  );
}

/** The delete dialog for messages; the bubble menu and the selection bar open it. */
export function DeleteMessagesDialog() {
  const ask = deleteMessagesStore((s) => s.ask);
  return ask ? <DeleteMessages key={ask.n} ask={ask} /> : null;
}
export const deleteMessagesState = storeFace(deleteMessagesStore);
