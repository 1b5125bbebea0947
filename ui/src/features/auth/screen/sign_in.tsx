import "../parts/auth.css";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { RotateCw, User } from "../../../ui/icons";
import { errorKey, useLang, useTranslator } from "../../../i18n/i18n";
import { accountApi, signupApi } from "../../../ipc/api";
import { errorCode, type CommandError } from "../../../ipc/invoke";
import type { AuthState } from "../../../ipc/types";
import { AuthStore } from "../store/auth_store";
import { Button } from "../../../ui/button";
import { ConfirmDialog } from "../../../ui/dialog";
import { Alert, ErrorAlert, Field, PasswordField } from "../../../ui/pieces";
import { AuthLayout } from "../parts/auth_layout";
import { useKeyringState } from "../parts/keyring";
import { asError, Heading, LinkButton, type SignupConfig } from "../parts/common";
import { LOCK_MS, loginValid, lockText, trimWhite } from "../parts/rules";
import { SignUpScreen } from "./sign_up";
import { ResetScreen } from "./reset";

type View = "signin" | "signup" | "forgot";

function readConfig(v: unknown): SignupConfig | null {
  if (typeof v !== "object" || v === null) return null;
  const { mode, waitlist } = v as { mode?: unknown; waitlist?: unknown };
  if (mode !== "open" && mode !== "invite" && mode !== "closed") return null;
  return { mode, waitlist: waitlist === true };
}

/** Shown while signed out: sign-in, and the sign-up and reset screens it opens. */
export function SignInRouter({ reason, byAnotherDevice = false }: { reason: string | null; byAnotherDevice?: boolean }) {
  const [view, setView] = useState<View>("signin");
  const [config, setConfig] = useState<SignupConfig | null>(null);
  const [resetDone, setResetDone] = useState(false);
  useEffect(() => {
    let live = true;
    signupApi.config().then((c) => { if (live) setConfig(readConfig(c)); }, () => { if (live) setConfig(null); });
    return () => { live = false; };
  }, [view]);
  const offersSignUp = config !== null && (config.mode !== "closed" || config.waitlist);
  const back = () => setView("signin");
  if (view === "signup" && config) return <SignUpScreen config={config} onBack={back} />;
  if (view === "forgot") {
    const last = AuthStore.getState().lastEmail;
    return (
      <ResetScreen
        initialEmail={last.includes("@") ? last : ""}
        onBack={back}
        onDone={(email) => { AuthStore.getState().rememberEmail(email); setResetDone(true); setView("signin"); }}
      />
    );
  }
  return (
    <SignInForm
      reason={reason}
      byAnotherDevice={byAnotherDevice}
      resetDone={resetDone}
      onSignUp={offersSignUp ? () => { setResetDone(false); setView("signup"); } : undefined}
      onForgot={config !== null ? () => { setResetDone(false); setView("forgot"); } : undefined}
    />
  );
}

function SignInForm({ reason, byAnotherDevice, resetDone, onSignUp, onForgot }: {
  reason: string | null; byAnotherDevice: boolean; resetDone: boolean; onSignUp?(): void; onForgot?(): void;
}) {
  const t = useTranslator();
  const lang = useLang();
  const [login, setLogin] = useState(() => AuthStore.getState().lastEmail);
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<CommandError | null>(null);
  const [missing, setMissing] = useState(false);
  const [malformed, setMalformed] = useState(false);
  const [forgotNote, setForgotNote] = useState(false);
  const keyring = useKeyringState();
  const noKeyring = keyring?.kept === false;
  const [deadline, setDeadline] = useState<number | null>(null);
  const [remaining, setRemaining] = useState(0);
  const loginRef = useRef<HTMLInputElement>(null);
  const passwordRef = useRef<HTMLInputElement>(null);
  const running = useRef(false);
  // The way on when the keyring that kept this computer's files is gone: they move aside.
  const [asking, setAsking] = useState(false);
  const [asideBusy, setAsideBusy] = useState(false);
  const [asideError, setAsideError] = useState<string | null>(null);
  const [aside, setAside] = useState<string | null>(null);
  const setFilesAside = () => {
    setAsideBusy(true);
    setAsideError(null);
    accountApi.setAsideFiles().then((folder) => {
      // Said on this screen, where it stays until the sign-in that follows.
      setAside(String(folder));
      setAsking(false);
      setError(null);
      passwordRef.current?.focus();
    }).catch((e) => setAsideError(errorCode(e))).finally(() => setAsideBusy(false));
  };

  useEffect(() => {
    (login ? passwordRef : loginRef).current?.focus();
    // Only the first render decides where focus starts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (deadline === null) return;
    const tick = () => {
      const left = deadline - Date.now();
      if (left > 0) setRemaining(left);
      else { setDeadline(null); setRemaining(0); }
    };
    tick();
    const timer = setInterval(tick, 1000);
    return () => clearInterval(timer);
  }, [deadline]);

  const locked = deadline !== null && remaining > 0;

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (running.current) return;
    const trimmed = trimWhite(login);
    if (!trimmed || !password) {
      setMissing(true);
      setMalformed(false);
      (!trimmed ? loginRef : passwordRef).current?.focus();
      return;
    }
    setMissing(false);
    if (!loginValid(trimmed)) {
      setMalformed(true);
      loginRef.current?.focus();
      return;
    }
    running.current = true;
    setBusy(true);
    setError(null);
    const sent = trimmed.toLowerCase();
    try {
      const auth = (await accountApi.signIn(sent, password)) as AuthState;
      setPassword("");
      AuthStore.getState().rememberEmail(sent);
      if ((auth.kind === "signed_in" || auth.kind === "must_change_password") && auth.me.locale !== lang) {
        let next: AuthState = auth;
        try {
          const changed = (await accountApi.setLocale(lang)) as AuthState | null;
          if (changed && typeof changed === "object" && "kind" in changed) next = changed;
        } catch { /* keeps the sign-in answer */ }
        AuthStore.getState().apply(next);
      } else {
        AuthStore.getState().apply(auth);
      }
    } catch (err) {
      const failure = asError(err);
      setError(failure);
      // Kept for the sign-in that follows moving the old files aside.
      if (failure.code !== "client.keyring_needed") setPassword("");
      if (failure.code === "auth.account_locked") setDeadline(Date.now() + LOCK_MS);
      setTimeout(() => passwordRef.current?.focus(), 0);
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  const loginError = missing && !trimWhite(login) ? t("signIn.missing") : malformed ? t("signIn.emailInvalid") : undefined;
  const passwordError = missing && trimWhite(login) && !password ? t("signIn.missing") : undefined;
  const label = busy ? t("signIn.submitting")
    : locked ? t("signIn.tryAgainIn", { time: lockText(remaining) })
    : error?.code.startsWith("network.") ? <><RotateCw size={18} /> {t("signIn.retry")}</>
    : t("signIn.v2Submit");
  // Signed out from another computer, this one forgot its encrypted chats: say so
  // rather than welcome the user back as if nothing had happened.
  const note = !error && resetDone ? "forgot.done"
    : byAnotherDevice ? "signIn.byAnotherDeviceNote"
    : !error && reason ? (reason === "code_expired" ? "signIn.codeExpired" : "signIn.sessionEnded") : null;
  const disabled = busy || locked;

  return (
    <AuthLayout>
      <form className="auth-form" onSubmit={submit} noValidate aria-busy={busy || undefined}>
        <Heading title={t("signIn.v2Title")} subtitle={t(byAnotherDevice ? "signIn.byAnotherDevice" : "signIn.v2Subtitle")} />
        {note && <Alert tone="info">{t(note)}</Alert>}
        {forgotNote && <Alert tone="info">{t("signIn.forgot")}</Alert>}
        {noKeyring && <Alert tone="warning">{t("signIn.noKeyring")}</Alert>}
        <Field
          ref={loginRef}
          label={t("signIn.email")}
          icon={<User size={18} />}
          ltr
          name="login"
          autoComplete="username"
          inputMode="email"
          placeholder=" "
          value={login}
          disabled={disabled}
          error={loginError}
          onChange={(e) => {
            setLogin(e.target.value);
            if (malformed && loginValid(e.target.value)) setMalformed(false);
          }}
        />
        <PasswordField
          ref={passwordRef}
          label={t("signIn.password")}
          name="password"
          autoComplete="current-password"
          value={password}
          disabled={disabled}
          error={passwordError}
          invalid={error?.code === "auth.invalid_credentials"}
          labelExtra={<LinkButton onClick={() => (onForgot ? onForgot() : setForgotNote((v) => !v))}>{t("signIn.forgotLink")}</LinkButton>}
          onChange={(e) => setPassword(e.target.value)}
        />
        {error && (error.code === "client.keyring_needed" && keyring?.kept === true
          // a keyring runs, but not the one that holds the files' key
          ? <Alert tone="danger" urgent><div>{t("signIn.keyringLacksKey")}</div></Alert>
          : <ErrorAlert code={error.code} requestId={error.requestId} />)}
        {error?.code === "client.keyring_needed" && (
          <Button onClick={() => { setAsideError(null); setAsking(true); }}>{t("signIn.setAside")}</Button>
        )}
        {aside && <Alert tone="info">{t("signIn.setAsideDone", { folder: aside, files: aside.replace(/[/\\]set-aside[/\\][^/\\]+$/, "/files") })}</Alert>}
        <Button type="submit" variant="primary" size="lg" busy={busy} disabled={locked}>{label}</Button>
        {onSignUp && (
          <p className="auth-foot">{t("signIn.noAccount")} <LinkButton onClick={onSignUp}>{t("signIn.createAccount")}</LinkButton></p>
        )}
      </form>
      <ConfirmDialog open={asking} onClose={() => setAsking(false)} title={t("signIn.setAsideTitle")}
        body={t("signIn.setAsideBody")} confirmLabel={t("signIn.setAsideConfirm")} variant="primary"
        busy={asideBusy} error={asideError ? t(errorKey(asideError)) : undefined} onConfirm={setFilesAside} />
    </AuthLayout>
  );
}
