// Security: two-step verification, the password, and the signed-in devices.
import { useEffect, useState } from "react";
import { accountApi, e2eApi, securityApi } from "../../ipc/api";
import { errorCode } from "../../ipc/invoke";
import type { AuthState, Me, MyDevice } from "../../ipc/types";
import { currentLang, errorKey, translate, useLang, useTranslator } from "../../i18n/i18n";
import { authState } from "../auth";
import { toastState } from "../toast";
import { Button } from "../../ui/button";
import { ConfirmDialog, Dialog } from "../../ui/dialog";
import { Field, PasswordField } from "../../ui/pieces";
import { passwordLengthOk } from "../auth";
import { Card } from "./parts";
import { E2eSettingsSection } from "../encryption";

interface SessionRow {
  id: string;
  device: { id?: string; name?: string; platform?: string; app_version?: string };
  last_used_at: string;
  current: boolean;
}

const digits = (s: string) => s.replace(/\D/g, "").slice(0, 6);
const groups = (secret: string) => secret.replace(/\s/g, "").match(/.{1,4}/g)?.join(" ") ?? secret;

function copy(text: string): void {
  navigator.clipboard?.writeText(text).then(
    () => toastState.now().show("ok", translate(currentLang(), "common.copied")),
    () => undefined,
  );
}

async function refreshAuth(): Promise<void> {
  try { authState.now().apply(await accountApi.authState() as AuthState); } catch { /* the next event brings it */ }
}

/** Current device first, then by last use, newest first. */
export function orderSessions<T extends { current: boolean; last_used_at: string }>(list: T[]): T[] {
  return [...list].sort((a, b) => (a.current !== b.current ? (a.current ? -1 : 1) : b.last_used_at.localeCompare(a.last_used_at)));
}

function TwoStepSetup({ onClose }: { onClose(): void }) {
  const t = useTranslator();
  const [setup, setSetup] = useState<{ secret: string; qr_data_uri: string } | null>(null);
  const [code, setCode] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [codes, setCodes] = useState<string[] | null>(null);
  useEffect(() => {
    securityApi.totpSetup().then((s) => setSetup(s as { secret: string; qr_data_uri: string }))
      .catch((e) => setError(errorCode(e)));
  }, []);
  const enable = (value: string) => {
    if (value.length !== 6 || busy) return;
    setBusy(true);
    securityApi.totpEnable(value).then((r) => {
      setCodes((r as { recovery_codes?: string[] }).recovery_codes ?? []);
      void refreshAuth();
    }).catch((e) => { setCode(""); setError(errorCode(e)); }).finally(() => setBusy(false));
  };
  if (codes) {
    return (
      <Dialog open closable={false} onClose={() => undefined} title={t("totp.codesTitle")}
        footer={<>
          <Button onClick={() => copy(codes.join("\n"))}>{t("totp.copyCodes")}</Button>
          <Button variant="primary" onClick={onClose}>{t("totp.done")}</Button>
        </>}>
        <p className="dlg-text">{t("totp.codesNote")}</p>
        <ul className="st-codes" dir="ltr">{codes.map((c) => <li key={c}><code>{c}</code></li>)}</ul>
      </Dialog>
    );
  }
  return (
    <Dialog open onClose={onClose} title={t("totp.setupTitle")}
      footer={<Button variant="primary" busy={busy} disabled={code.length !== 6} onClick={() => enable(code)}>{t("totp.turnOn")}</Button>}>
      <p className="dlg-text">{t("totp.setupNote")}</p>
      {setup && (
        <div className="st-qr">
          <img src={setup.qr_data_uri} width={168} height={168} alt={t("totp.qrAlt")} />
          <div className="st-secret" dir="ltr">
            <code>{groups(setup.secret)}</code>
            <Button size="sm" variant="ghost" onClick={() => copy(setup.secret)}>{t("common.copy")}</Button>
          </div>
        </div>
      )}
      <Field label={t("totp.code")} ltr inputMode="numeric" autoComplete="one-time-code" value={code}
        error={error ? t(errorKey(error)) : undefined} invalid={error === "auth.invalid_code"}
        onChange={(e) => { const v = digits(e.target.value); setCode(v); setError(null); if (v.length === 6) enable(v); }} />
    </Dialog>
  );
}

function TwoStepOff({ onClose }: { onClose(): void }) {
  const t = useTranslator();
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const send = (c: string) => {
    if (!password || c.length !== 6 || busy) return;
    setBusy(true);
    securityApi.totpDisable(password, c).then(() => { void refreshAuth(); onClose(); })
      .catch((e) => { setCode(""); setError(errorCode(e)); }).finally(() => setBusy(false));
  };
  return (
    <Dialog open onClose={onClose} title={t("totp.offTitle")}
      footer={<Button variant="danger" busy={busy} disabled={!password || code.length !== 6} onClick={() => send(code)}>{t("totp.turnOff")}</Button>}>
      <PasswordField label={t("newPw.current")} value={password} autoComplete="current-password"
        onChange={(e) => { setPassword(e.target.value); setError(null); }} />
      <Field label={t("totp.code")} ltr inputMode="numeric" value={code} error={error ? t(errorKey(error)) : undefined}
        onChange={(e) => { const v = digits(e.target.value); setCode(v); setError(null); if (v.length === 6) send(v); }} />
    </Dialog>
  );
}

function PasswordChange() {
  const t = useTranslator();
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const mismatch = confirm !== "" && confirm !== next;
  const save = () => {
    if (!current || !passwordLengthOk(next) || next !== confirm) return;
    setBusy(true);
    accountApi.changePassword(current, next).then((a) => {
      authState.now().apply(a as AuthState);
      setCurrent(""); setNext(""); setConfirm("");
      toastState.now().show("ok", translate(currentLang(), "settings.saved"));
    }).catch((e) => setError(errorCode(e))).finally(() => setBusy(false));
  };
  return (
    <Card title={t("security.password")}>
      <form className="st-form" onSubmit={(e) => { e.preventDefault(); save(); }}>
        <PasswordField label={t("newPw.current")} value={current} autoComplete="current-password"
          error={error === "password.current_wrong" ? t(errorKey(error)) : undefined}
          onChange={(e) => { setCurrent(e.target.value); setError(null); }} />
        <PasswordField label={t("newPw.new")} value={next} autoComplete="new-password" hint={t("newPw.ruleLength")}
          onChange={(e) => { setNext(e.target.value); setError(null); }} />
        <PasswordField label={t("newPw.confirm")} value={confirm} autoComplete="new-password"
          error={mismatch ? t("newPw.mismatch") : undefined} onChange={(e) => setConfirm(e.target.value)} />
        {error && error !== "password.current_wrong" && <p className="field-error" role="alert">{t(errorKey(error))}</p>}
        <p className="st-note">{t("newPw.otherDevices")}</p>
        <div><Button type="submit" variant="primary" busy={busy}
          disabled={!current || !passwordLengthOk(next) || next !== confirm}>{t("security.changePassword")}</Button></div>
      </form>
    </Card>
  );
}

/** A computer of the account that holds keys, as the program declares it. */
type E2eDevice = MyDevice;

const computerName = (d: E2eDevice) => d.name || d.platform || "—";

/** Signed-out computers that can still read the encrypted chats; each can be removed. */
function EncryptedComputers({ sessions, list, onChanged }: { sessions: SessionRow[]; list: E2eDevice[] | null; onChanged(): void }) {
  const t = useTranslator();
  const [removing, setRemoving] = useState<E2eDevice | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const signedIn = new Set(sessions.map((s) => s.device.id).filter(Boolean));
  const stale = (list ?? []).filter((d) => !d.current && !d.signed_in && !signedIn.has(d.device_id));
  if (stale.length === 0) return null;
  return (
    <Card title={t("security.oldComputers")}>
      <p className="st-note">{t("security.oldComputersNote")}</p>
      <ul className="st-list">
        {stale.map((d) => (
          <li key={d.device_id} className="st-row">
            <div className="st-row-text">
              <span className="st-row-label">{computerName(d)}</span>
              <span className="st-note">{[d.platform, d.app_version].filter(Boolean).join(" · ")}</span>
            </div>
            <Button size="sm" onClick={() => { setError(null); setRemoving(d); }}>{t("security.removeComputer")}</Button>
          </li>
        ))}
      </ul>
      <ConfirmDialog open={!!removing} onClose={() => setRemoving(null)} title={t("security.removeComputerTitle")}
        body={t("security.removeComputerBody", { name: removing ? computerName(removing) : "" })} confirmLabel={t("security.removeComputer")}
        busy={busy} error={error ? t(errorKey(error)) : undefined}
        onConfirm={() => {
          if (!removing) return;
          setBusy(true);
          e2eApi.removeDevice(removing.device_id).then(() => { setRemoving(null); onChanged(); })
            .catch((e) => setError(errorCode(e))).finally(() => setBusy(false));
        }} />
    </Card>
  );
}

function Sessions() {
  const t = useTranslator();
  const lang = useLang();
  const [list, setList] = useState<SessionRow[] | null>(null);
  const [revoking, setRevoking] = useState<SessionRow | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [devices, setDevices] = useState<E2eDevice[] | null>(null);
  // Both lists together: a computer signed out here shows at once among those that still read.
  const load = () => {
    void securityApi.sessions().then((l) => setList(orderSessions(l as SessionRow[]))).catch(() => setList(null));
    void e2eApi.myDevices().then((l) => setDevices(l)).catch(() => setDevices(null));
  };
  // Read again when the user comes back to the window: a computer may have signed out or
  // in again meanwhile, and nothing tells the page.
  useEffect(() => {
    load();
    const again = () => { if (document.visibilityState === "visible") load(); };
    window.addEventListener("focus", again);
    document.addEventListener("visibilitychange", again);
    return () => { window.removeEventListener("focus", again); document.removeEventListener("visibilitychange", again); };
  }, []);
  const holdsKeys = (s: SessionRow | null) => !!s && (devices ?? []).some((d) => d.device_id === s.device.id);
  const when = (iso: string) => {
    const d = new Date(iso);
    return Number.isNaN(d.getTime()) ? "" : new Intl.DateTimeFormat(lang === "ar" ? "ar-IQ-u-nu-latn" : "en-GB",
      { day: "numeric", month: "short", year: "numeric", hour: "2-digit", minute: "2-digit" }).format(d);
  };
  if (!list) return null;
  return (
    <Card title={t("security.devices")}>
      <ul className="st-list">
        {list.map((s) => (
          <li key={s.id} className="st-row">
            <div className="st-row-text">
              <span className="st-row-label">{s.device.name || s.device.platform || "—"}
                {s.current && <span className="st-tag">{t("security.thisDevice")}</span>}</span>
              <span className="st-note">{[s.device.platform, s.device.app_version].filter(Boolean).join(" · ")}</span>
              <span className="st-note">{t("security.lastActive", { when: when(s.last_used_at) })}</span>
            </div>
            {!s.current && <Button size="sm" onClick={() => { setError(null); setRevoking(s); }}>{t("security.signOutDevice")}</Button>}
          </li>
        ))}
      </ul>
      <EncryptedComputers sessions={list} list={devices} onChanged={load} />
      <ConfirmDialog open={!!revoking} onClose={() => setRevoking(null)} title={t("security.signOutDeviceTitle")}
        body={t("security.signOutDeviceBody", { name: revoking?.device.name || revoking?.device.platform || "" })}
        confirmLabel={t("security.signOutDevice")}
        busy={busy} error={error ? t(errorKey(error)) : undefined}
        onConfirm={() => {
          if (!revoking) return;
          setBusy(true);
          securityApi.revoke(revoking.id).then(() => { setRevoking(null); load(); })
            .catch((e) => setError(errorCode(e))).finally(() => setBusy(false));
        }}>
        {holdsKeys(revoking) && <p className="st-note" data-testid="forgets-chats">
          {t("security.signOutForgetsChats", { name: revoking?.device.name || revoking?.device.platform || "" })}</p>}
      </ConfirmDialog>
    </Card>
  );
}

export function SecurityPage({ me }: { me: Me }) {
  const t = useTranslator();
  const [dialog, setDialog] = useState<"setup" | "off" | null>(null);
  return (
    <>
      <Card title={t("security.twoStep")}>
        <div className="st-row">
          <div className="st-row-text"><span className="st-note">{t(me.totp_enabled ? "security.twoStepOn" : "security.twoStepOff")}</span></div>
          {me.totp_enabled
            ? <Button size="sm" onClick={() => setDialog("off")}>{t("totp.turnOff")}</Button>
            : <Button size="sm" variant="primary" onClick={() => setDialog("setup")}>{t("totp.turnOn")}</Button>}
        </div>
      </Card>
      <PasswordChange />
      <Sessions />
      <E2eSettingsSection />
      {dialog === "setup" && <TwoStepSetup onClose={() => setDialog(null)} />}
      {dialog === "off" && <TwoStepOff onClose={() => setDialog(null)} />}
    </>
  );
}
