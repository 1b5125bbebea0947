import { useEffect, useRef, useState, type FormEvent } from "react";
import { useTranslator } from "../../../i18n/i18n";
import { accountApi } from "../../../ipc/api";
import type { CommandError } from "../../../ipc/invoke";
import type { AuthState, Me } from "../../../ipc/types";
import { AuthStore } from "../store/auth_store";
import { Button } from "../../../ui/button";
import { Alert, ErrorAlert, PasswordField } from "../../../ui/pieces";
import { AuthLayout } from "../parts/auth_layout";
import { asError, Heading, LinkButton, recode, Tile } from "../parts/common";
import { PasswordRules } from "../parts/password_rules";
import { passwordLengthOk, passwordUsernameOk, showMismatch } from "../parts/rules";

export function NewPasswordScreen({ me, needsCurrent }: { me: Me; needsCurrent: boolean }) {
  const t = useTranslator();
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [touched, setTouched] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<CommandError | null>(null);
  const first = useRef<HTMLInputElement>(null);
  const running = useRef(false);
  useEffect(() => { first.current?.focus(); }, []);

  const lengthOk = passwordLengthOk(next);
  const userOk = passwordUsernameOk(next, me.username);
  const ready = lengthOk && userOk && next === confirm && (!needsCurrent || current !== "");

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setTouched(true);
    if (!ready || running.current) return;
    running.current = true;
    setBusy(true);
    setError(null);
    try {
      // null when the account need not give its current password
      const cur = needsCurrent ? current : null;
      AuthStore.getState().apply((await accountApi.changePassword(cur, next)) as AuthState);
    } catch (err) {
      const failure = asError(err);
      setError(recode(failure, "request.invalid", "password.too_short"));
      if (failure.code === "auth.unauthenticated" || failure.code === "auth.session_revoked") {
        AuthStore.getState().apply({ kind: "signed_out", reason: "session_ended" });
      }
    } finally {
      running.current = false;
      setBusy(false);
    }
  };
  const changeLanguage = (lang: string) => {
    accountApi.setLocale(lang).then((s) => { if (s && typeof s === "object") AuthStore.getState().apply(s as AuthState); }, () => undefined);
  };

  return (
    <AuthLayout variant="center" onLanguageChange={changeLanguage}>
      <form className="auth-form" onSubmit={submit} noValidate aria-busy={busy || undefined}>
        <Heading mark={<Tile />} title={t("newPw.title")} subtitle={t(needsCurrent ? "newPw.subtitleRestored" : "newPw.subtitleFirst")} />
        {error && <ErrorAlert code={error.code} requestId={error.requestId} />}
        {needsCurrent && (
          <PasswordField ref={first} label={t("newPw.current")} autoComplete="current-password" value={current}
            invalid={error?.code === "password.current_wrong"} onChange={(e) => setCurrent(e.target.value)} />
        )}
        <PasswordField ref={needsCurrent ? undefined : first} label={t("newPw.new")} autoComplete="new-password" value={next} onChange={(e) => setNext(e.target.value)} />
        <PasswordRules length={lengthOk} username={userOk} />
        <PasswordField label={t("newPw.confirm")} autoComplete="new-password" value={confirm}
          error={showMismatch(next, confirm, touched) ? t("newPw.mismatch") : undefined}
          onBlur={() => setTouched(true)} onChange={(e) => setConfirm(e.target.value)} />
        <Alert tone="info">{t("newPw.otherDevices")}</Alert>
        <Button type="submit" variant="primary" size="lg" busy={busy} disabled={!ready}>{t(busy ? "newPw.submitting" : "newPw.submit")}</Button>
        <div className="auth-links">
          <LinkButton onClick={() => void AuthStore.getState().signOut(false)}>{t("newPw.signOut")}</LinkButton>
        </div>
      </form>
    </AuthLayout>
  );
}
