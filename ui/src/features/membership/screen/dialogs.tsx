// The confirmation, rename, add-members and delete-or-clear dialogs of a chat.
import "../membership.css";
import { useState } from "react";
import { chatApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import type { User } from "../../../ipc/types";
import { errorKey, useTranslator, type Key } from "../../../i18n/i18n";
import { ConfirmDialog, Dialog } from "../../../ui/dialog";
import { Button } from "../../../ui/button";
import { ErrorAlert, Field } from "../../../ui/pieces";
import { chatState, chatTitle } from "../../chat";
import { PeoplePicker } from "../../people";
import { toastState } from "../../toast";
import { deleteCase, isolate } from "../parts/rules";
import { membershipDialogs, type MembershipDialog } from "../store/dialogs";

/** Runs a dialog's command: busy meanwhile, closes on success, keeps the code on failure. */
function useRun(onDone: () => void) {
  const [busy, setBusy] = useState(false);
  const [code, setCode] = useState<string | null>(null);
  const run = async (fn: () => Promise<unknown>, after?: () => void) => {
    setBusy(true); setCode(null);
    try { await fn(); after?.(); onDone(); } catch (e) { setCode(errorCode(e)); } finally { setBusy(false); }
  };
  return { busy, code, run, error: code ? <ErrorAlert code={code} /> : null };
}

const CONFIRMS = {
  removeMember: { title: "member.removeTitle", body: "member.removeBody", button: "common.remove" },
  makeOwner: { title: "member.ownerTitle", body: "member.ownerBody", button: "info.makeOwner" },
  leave: { title: "member.leaveTitle", body: "member.leaveBody", button: "common.leave" },
} as const;

function Confirm({ d, onClose }: { d: Extract<MembershipDialog, { kind: keyof typeof CONFIRMS }>; onClose(): void }) {
  const t = useTranslator();
  const r = useRun(onClose);
  const c = CONFIRMS[d.kind];
  const go = () => r.run(() => d.kind === "removeMember" ? chatApi.removeMember(d.chatId, d.userId)
    : d.kind === "makeOwner" ? chatApi.transferOwnership(d.chatId, d.userId) : chatApi.leave(d.chatId));
  return <ConfirmDialog open onClose={onClose} title={t(c.title, { name: d.name })} body={t(c.body)} confirmLabel={t(c.button)} busy={r.busy} error={r.error} onConfirm={go} />;
}

function Rename({ d, onClose }: { d: Extract<MembershipDialog, { kind: "rename" }>; onClose(): void }) {
  const t = useTranslator();
  const [name, setName] = useState(d.name);
  const [empty, setEmpty] = useState(false);
  const [busy, setBusy] = useState(false);
  const save = async () => {
    const title = name.trim();
    if (!title) { setEmpty(true); return; }
    if (title === d.name.trim()) { onClose(); return; }
    setBusy(true);
    try { await chatApi.rename(d.chatId, title); onClose(); } catch (e) {
      toastState.now().show("error", t(errorKey(errorCode(e))));
    } finally { setBusy(false); }
  };
  return (
    <Dialog open onClose={() => { if (!busy) onClose(); }} title={t("rename.title")} footer={<>
      <Button variant="secondary" disabled={busy} onClick={onClose}>{t("common.cancel")}</Button>
      <Button variant="primary" busy={busy} onClick={save}>{t("common.save")}</Button>
    </>}>
      <Field label={t("rename.field")} maxLength={80} autoFocus value={name} error={empty ? t("rename.empty") : undefined}
        onChange={(e) => { setName(e.target.value); setEmpty(false); }}
        onKeyDown={(e) => { if (e.key === "Enter") { e.preventDefault(); void save(); } }} />
    </Dialog>
  );
}

function AddMembers({ d, onClose }: { d: Extract<MembershipDialog, { kind: "addMembers" }>; onClose(): void }) {
  const t = useTranslator();
  const contacts = chatState.use((s) => s.contacts);
  const members = chatState.use((s) => s.details[d.chatId]?.members);
  const [picked, setPicked] = useState<User[]>([]);
  const r = useRun(onClose);
  const exclude = new Set((members ?? []).map((m) => m.user.id));
  return (
    <Dialog open onClose={() => { if (!r.busy) onClose(); }} title={t("addMembers.title")} footer={<>
      <Button variant="secondary" disabled={r.busy} onClick={onClose}>{t("common.cancel")}</Button>
      <Button variant="primary" busy={r.busy} disabled={!picked.length} onClick={() => r.run(() => chatApi.addMembers(d.chatId, picked.map((u) => u.id)))}>{t("addMembers.confirm")}</Button>
    </>}>
      <PeoplePicker selected={picked} onChange={setPicked} contacts={contacts} exclude={exclude} excludedNote={t("addMembers.already")} />
      {r.error}
    </Dialog>
  );
}

const DELETE_TEXT: Record<string, { title: Key; body: Key; button: Key }> = {
  group: { title: "delChat.groupTitle", body: "delChat.groupBody", button: "common.delete" },
  dm: { title: "delChat.dmTitle", body: "delChat.dmBody", button: "common.delete" },
  saved: { title: "delChat.savedTitle", body: "delChat.savedBody", button: "delChat.clear" },
  other: { title: "delChat.otherTitle", body: "delChat.otherBody", button: "delChat.clear" },
};

export function DeleteChatDialog({ chatId, mode, onClose }: { chatId: string; mode: "clear" | "group"; onClose(): void }) {
  const t = useTranslator();
  const entry = chatState.use((s) => s.conversations[chatId]);
  const policyBoth = chatState.use((s) => s.deleteChatsForEveryone);
  const [both, setBoth] = useState(false);
  const r = useRun(onClose);
  if (!entry) return null;
  const name = chatTitle(entry, t("chat.unnamed"), t("chat.saved"));
  const c = deleteCase(entry.kind, mode);
  const offerBoth = c === "dm" && policyBoth && !!entry.other_user;
  const forBoth = offerBoth && both;
  const text = DELETE_TEXT[c];
  const go = () => r.run(
    () => c === "group" ? chatApi.deleteGroup(chatId) : chatApi.clear(chatId, forBoth),
    () => toastState.now().show("ok", t(c === "group" || c === "dm" ? "delChat.deleted" : "delChat.cleared")),
  );
  return (
    <ConfirmDialog open onClose={onClose} title={t(text.title, { name })} body={t(forBoth ? "delChat.dmBothBody" : text.body)}
      confirmLabel={t(text.button)} busy={r.busy} error={r.error} onConfirm={go}>
      {offerBoth && (
        <label className="check-row">
          <input type="checkbox" checked={both} onChange={(e) => setBoth(e.target.checked)} />
          <span>{t("delChat.alsoFor", { name: isolate(entry.other_user!.display_name) })}</span>
        </label>
      )}
    </ConfirmDialog>
  );
}

/** The open membership dialog, if any; mounted once by the shell. */
export function MembershipDialogs() {
  const d = membershipDialogs((s) => s.open);
  const n = membershipDialogs((s) => s.n);
  const close = membershipDialogs((s) => s.close);
  if (!d) return null;
  switch (d.kind) {
    case "removeMember": case "makeOwner": case "leave": return <Confirm key={n} d={d} onClose={close} />;
    case "rename": return <Rename key={n} d={d} onClose={close} />;
    case "addMembers": return <AddMembers key={n} d={d} onClose={close} />;
    case "deleteChat": return <DeleteChatDialog key={n} chatId={d.chatId} mode={d.mode} onClose={close} />;
  }
}
