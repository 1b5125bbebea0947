import { useState } from "react";
import { chatApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import type { User } from "../../../ipc/types";
import { useTranslator } from "../../../i18n/i18n";
import { Dialog } from "../../../ui/dialog";
import { Button } from "../../../ui/button";
import { ErrorAlert, Field } from "../../../ui/pieces";
import { chatState } from "../../chat";
import { MyLink, PeoplePicker, ownUserIdNow } from "../../people";

export interface NewChatDialogProps { mode?: "chat" | "group"; query?: string; onClose(): void; onOpened?(chatId: string): void }

/** A new direct chat, or a new group once more than one person is picked. */
export function NewChatDialog({ mode = "chat", query, onClose, onOpened }: NewChatDialogProps) {
  const t = useTranslator();
  const contacts = chatState.use((s) => s.contacts);
  const [picked, setPicked] = useState<User[]>([]);
  const [name, setName] = useState("");
  const [nameError, setNameError] = useState(false);
  const [busy, setBusy] = useState(false);
  const [code, setCode] = useState<string | null>(null);
  const [link, setLink] = useState(false);
  const group = mode === "group" || picked.length > 1;
  const own = ownUserIdNow();
  const submit = async () => {
    if (!picked.length || busy) return;
    const title = name.trim();
    if (group && !title) { setNameError(true); return; }
    setBusy(true); setCode(null);
    try {
      const id = group ? await chatApi.createGroup(title, picked.map((u) => u.id)) : await chatApi.startDm(picked[0].id);
      onClose();
      if (id) onOpened?.(id);
    } catch (e) { setCode(errorCode(e)); } finally { setBusy(false); }
  };
  return (
    <Dialog open onClose={() => { if (!busy) onClose(); }} title={t(group ? "newChat.groupTitle" : "newChat.title")} footer={<>
      <Button variant="ghost" className="new-chat-link" aria-expanded={link} onClick={() => setLink((v) => !v)}>{t("newChat.shareLink")}</Button>
      <span className="grow" />
      <Button variant="secondary" disabled={busy} onClick={onClose}>{t("common.cancel")}</Button>
      <Button variant="primary" busy={busy} disabled={!picked.length} onClick={submit}>{t(group ? "newChat.create" : "newChat.start")}</Button>
    </>}>
      <p className="hint">{t(group ? "newChat.groupHint" : "newChat.hint")}</p>
      <PeoplePicker selected={picked} onChange={setPicked} contacts={contacts} initialQuery={query} exclude={own ? new Set([own]) : undefined} />
      {group && (
        <Field className="new-group-name" label={t("newChat.groupName")} maxLength={80} placeholder={t("newChat.groupPlaceholder")}
          value={name} error={nameError ? t("rename.empty") : undefined}
          onChange={(e) => { setName(e.target.value); setNameError(false); }}
          onKeyDown={(e) => { if (e.key === "Enter") { e.preventDefault(); void submit(); } }} />
      )}
      {link && <MyLink />}
      {code && <ErrorAlert code={code} />}
    </Dialog>
  );
}
