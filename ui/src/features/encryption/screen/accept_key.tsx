// Accepting a contact's new security code after they started encryption over. The
// code shown is the one accepted: the command pins that key only. In a group each
// member whose code changed is named with an Accept of their own.
import { useEffect, useState } from "react";
import { e2eApi } from "../../../ipc/api";
import { Button } from "../../../ui/button";
import { ConfirmDialog } from "../../../ui/dialog";
import { ErrorAlert } from "../../../ui/pieces";
import { useTranslator } from "../../../i18n/i18n";
import { encryptionStore } from "../store/encryption_store";
import { failureCode } from "../parts/commands";

/** The security code in groups of four, as people read it out to each other. */
export function groupedCode(code: string): string {
  return code.replace(/\s+/g, "").match(/.{1,4}/g)?.join(" ") ?? "";
}

export function AcceptKeyButton({ conversationId, name, userId, onAccepted }: {
  conversationId: string; name: string; userId?: string; onAccepted?(): void;
}) {
  const t = useTranslator();
  const [open, setOpen] = useState(false);
  const [code, setCode] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const fetchCode = () => {
    setCode(null);
    setError(null);
    setBusy(true);
    e2eApi.acceptKeyChange(conversationId, null, userId).then((answer) => {
      if (typeof answer === "string" && answer) setCode(answer); else setError("e2e.not_ready");
    }, (e) => setError(failureCode(e))).finally(() => setBusy(false));
  };
  const ask = () => { setOpen(true); fetchCode(); };
  const confirm = () => {
    // Nothing is accepted unseen: without a code shown, confirming asks for it again.
    if (!code) { fetchCode(); return; }
    setBusy(true);
    setError(null);
    e2eApi.acceptKeyChange(conversationId, code, userId).then(() => {
      if (onAccepted) onAccepted(); else encryptionStore.getState().clearHeld(conversationId);
      setOpen(false);
    }, (e) => {
      const failed = failureCode(e);
      setError(failed);
      // The key moved on since it was shown: the next confirm shows the newer one first.
      if (failed === "e2e.key_changed") setCode(null);
    }).finally(() => setBusy(false));
  };
  return (
    <>
      <Button size="sm" variant="secondary" onClick={ask}>{t("e2e.acceptKey")}</Button>
      <ConfirmDialog open={open} onClose={() => setOpen(false)} title={t("e2e.acceptKeyTitle", { name })}
        body={t("e2e.acceptKeyBody", { name })} confirmLabel={t("e2e.acceptKey")} variant="primary"
        busy={busy} onConfirm={confirm} error={error && <ErrorAlert code={error} />}>
        {code && (
          <div className="e2e-code">
            <div className="field-label">{t("e2e.newCode")}</div>
            <code dir="ltr" translate="no" data-testid="new-security-code">{groupedCode(code)}</code>
          </div>
        )}
      </ConfirmDialog>
    </>
  );
}

/** The people whose code differs from the one held here, asked one by one. */
function useChangedPeople(conversationId: string, members: string[]) {
  const [changed, setChanged] = useState<string[] | null>(null);
  const asked = members.join(",");
  useEffect(() => {
    let live = true;
    setChanged(null);
    // null: that member's code is the one held here. A lookup that fails counts as
    // unchanged, so one member never hides the others' Accept.
    Promise.all(members.map((id) => e2eApi.acceptKeyChange(conversationId, null, id).then(
      (answer) => (typeof answer === "string" && answer ? id : ""), () => ""))).then((found) => {
      if (!live) return;
      const ids = found.filter((id) => !!id);
      // Nobody's code differs any more (accepted in another chat): nothing is waiting.
      if (ids.length === 0) encryptionStore.getState().clearHeld(conversationId);
      setChanged(ids);
    });
    return () => { live = false; };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [conversationId, asked]);
  return [changed, setChanged] as const;
}

/**
 * A direct chat held by the other person's changed code: the Accept while it still
 * differs; accepted in another chat with them, the note goes by itself.
 */
export function PersonKeyChange({ conversationId, userId, name, onAccepted }: {
  conversationId: string; userId: string; name: string; onAccepted?(userId: string): void;
}) {
  const [changed] = useChangedPeople(conversationId, [userId]);
  if (!changed?.length) return null;
  return (
    <AcceptKeyButton conversationId={conversationId} userId={userId} name={name} onAccepted={() => {
      encryptionStore.getState().clearHeld(conversationId);
      onAccepted?.(userId);
    }} />
  );
}

/**
 * A group held by a changed code: one sentence for each member whose code changed,
 * naming them, each to accept; the chat's plain line only until they are known.
 */
export function GroupKeyChanges({ conversationId, members, nameOf, onAccepted }: {
  conversationId: string; members: string[]; nameOf(id: string): string; onAccepted?(userId: string): void;
}) {
  const t = useTranslator();
  const [changed, setChanged] = useChangedPeople(conversationId, members);
  if (!changed) return <span>{t("error.e2e.key_changed")}</span>;
  const accepted = (id: string) => {
    const left = changed.filter((c) => c !== id);
    setChanged(left);
    if (left.length === 0) encryptionStore.getState().clearHeld(conversationId);
    onAccepted?.(id);
  };
  return (
    <>
      {changed.map((id) => (
        <span key={id} className="held-person" data-testid="held-person">
          <span>{t("e2e.personKeyChanged", { name: nameOf(id) })}</span>
          <AcceptKeyButton conversationId={conversationId} userId={id} name={nameOf(id)} onAccepted={() => accepted(id)} />
        </span>
      ))}
    </>
  );
}
