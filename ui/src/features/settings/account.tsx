// Account: invite codes and deleting the account.
import { useEffect, useState } from "react";
import { accountApi, invitesApi } from "../../ipc/api";
import { errorCode } from "../../ipc/invoke";
import type { AuthState } from "../../ipc/types";
import { currentLang, errorKey, translate, useTranslator } from "../../i18n/i18n";
import { authState } from "../auth";
import { toastState } from "../toast";
import { Button } from "../../ui/button";
import { Dialog } from "../../ui/dialog";
import { PasswordField } from "../../ui/pieces";
import { Card } from "./parts";

interface Invites { left: number; frozen: boolean; codes: { code: string; used_at?: string | null; used_by?: { display_name: string } | null }[] }

function toastError(e: unknown): void {
  toastState.now().show("error", translate(currentLang(), errorKey(errorCode(e))));
}

function copyCode(code: string): void {
  navigator.clipboard?.writeText(code).then(() => toastState.now().show("ok", translate(currentLang(), "common.copied")), () => undefined);
}

function InvitesSection() {
  const t = useTranslator();
  const [invites, setInvites] = useState<Invites | null>(null);
  const load = () => invitesApi.mine().then((i) => setInvites(i as Invites)).catch(() => setInvites(null));
  useEffect(() => { void load(); }, []);
  if (!invites || (invites.left === 0 && invites.codes.length === 0 && !invites.frozen)) return null;
  return (
    <Card title={t("invites.title")}>
      <div className="st-row">
        <div className="st-row-text"><span className="st-note">{invites.frozen ? t("error.invites.frozen") : t("invites.left", { n: invites.left })}</span></div>
        <Button size="sm" disabled={invites.frozen || invites.left === 0} onClick={() => {
          invitesApi.create().then((c) => {
            const code = (c as { code?: string }).code;
            if (code) copyCode(code);
            void load();
          }).catch(toastError);
        }}>{t("invites.new")}</Button>
      </div>
      <ul className="st-list">
        {invites.codes.map((c) => (
          <li key={c.code} className="st-row">
            <div className="st-row-text">
              <code dir="ltr">{c.code}</code>
              {c.used_at && <span className="st-note">{t("invites.usedBy", { name: c.used_by?.display_name ?? "" })}</span>}
            </div>
            {!c.used_at && (
              <div className="st-actions">
                <Button size="sm" variant="ghost" onClick={() => copyCode(c.code)}>{t("common.copy")}</Button>
                <Button size="sm" variant="ghost" onClick={() => invitesApi.revoke(c.code).then(load).catch(toastError)}>{t("invites.revoke")}</Button>
              </div>
            )}
          </li>
        ))}
      </ul>
    </Card>
  );
}

function DeleteAccount() {
  const t = useTranslator();
  const [open, setOpen] = useState(false);
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const close = () => { if (!busy) { setOpen(false); setPassword(""); setError(null); } };
  return (
    <Card title={t("account.delete")}>
      <div className="st-row">
        <div className="st-row-text"><span className="st-note">{t("account.deleteNote")}</span></div>
        <Button size="sm" variant="danger" onClick={() => setOpen(true)}>{t("account.delete")}</Button>
      </div>
      <Dialog open={open} onClose={close} closable={!busy} title={t("account.deleteTitle")}
        footer={<>
          <Button disabled={busy} onClick={close}>{t("common.cancel")}</Button>
          <Button variant="danger" busy={busy} disabled={!password} onClick={() => {
            setBusy(true);
            accountApi.deleteAccount(password).then((a) => authState.now().apply(a as AuthState))
              .catch((e) => { setPassword(""); setError(errorCode(e)); }).finally(() => setBusy(false));
          }}>{t("account.deleteConfirm")}</Button>
        </>}>
        <ul className="st-bullets">
          <li>{t("account.deleteWhat1")}</li>
          <li>{t("account.deleteWhat2")}</li>
          <li>{t("account.deleteWhat3")}</li>
        </ul>
        <PasswordField label={t("newPw.current")} value={password} autoComplete="current-password"
          error={error ? t(errorKey(error)) : undefined} invalid={error === "password.current_wrong"}
          onChange={(e) => { setPassword(e.target.value); setError(null); }} />
      </Dialog>
    </Card>
  );
}

export function AccountPage() {
  return (
    <>
      <InvitesSection />
      <DeleteAccount />
    </>
  );
}
