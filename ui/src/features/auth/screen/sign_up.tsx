import { useEffect, useId, useRef, useState, type FormEvent } from "react";
import { CircleCheck, KeyRound, Mail } from "../../../ui/icons";
import { type Key, useLang, useTranslator } from "../../../i18n/i18n";
import { signupApi } from "../../../ipc/api";
import type { CommandError } from "../../../ipc/invoke";
import type { AuthState } from "../../../ipc/types";
import { AuthStore } from "../store/auth_store";
import { Button } from "../../../ui/button";
import { Alert, ErrorAlert, Field, PasswordField } from "../../../ui/pieces";
import { AuthLayout } from "../parts/auth_layout";
import { CodeInput } from "../parts/code_input";
import { asError, Heading, LinkButton, type SignupConfig } from "../parts/common";
import { PasswordRules } from "../parts/password_rules";
import {
  emailValid, nameValid, normEmail, passwordLengthOk, passwordUsernameOk, showMismatch, trimWhite, usernameValid,
} from "../parts/rules";

type Step = "email" | "code" | "profile" | "waitlist" | "waitlisted";
const USERNAME_ERRORS = new Set(["user.username_taken", "user.username_held", "user.username_invalid"]);

export function SignUpScreen({ config, onBack }: { config: SignupConfig; onBack(): void }) {
  const t = useTranslator();
  const lang = useLang();
  const closed = config.mode === "closed";
  const invite = config.mode === "invite";
  const [step, setStepRaw] = useState<Step>(closed ? "waitlist" : "email");
  const [email, setEmail] = useState("");
  const [inviteCode, setInviteCode] = useState("");
  const [code, setCode] = useState("");
  const [name, setName] = useState("");
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [terms, setTerms] = useState(false);
  const [touched, setTouched] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<CommandError | null>(null);
  const [notice, setNotice] = useState<Key | null>(null);
  const first = useRef<HTMLInputElement>(null);
  const running = useRef(false);
  const errId = useId();
  useEffect(() => { first.current?.focus(); }, [step]);

  const setStep = (s: Step) => { setError(null); setNotice(null); setTouched(false); setStepRaw(s); };
  const run = async (work: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError(null);
    setNotice(null);
    try { await work(); } catch (e) { setError(asError(e)); } finally { running.current = false; setBusy(false); }
  };

  const address = normEmail(email);
  const sendCode = () => {
    setTouched(true);
    if (!emailValid(email) || (invite && !trimWhite(inviteCode))) return;
    // null when this server asks no invite
    const sentInvite = invite ? trimWhite(inviteCode).toUpperCase() : null;
    void run(async () => {
      await signupApi.email(address, sentInvite, lang);
      setCode("");
      if (step === "code") setNotice("signUp.codeResent");
      else setStep("code");
    });
  };
  const verify = (value: string) => {
    if (value.length !== 6) return;
    void run(async () => {
      try {
        await signupApi.verify(address, value);
      } catch (e) {
        setCode("");
        throw e;
      }
      setStep("profile");
    });
  };
  const userTrimmed = trimWhite(username);
  const lengthOk = passwordLengthOk(password);
  const userOk = passwordUsernameOk(password, userTrimmed);
  const create = () => {
    setTouched(true);
    if (!nameValid(name) || !usernameValid(username) || !lengthOk || !userOk || confirm !== password || !terms) return;
    void run(async () => {
      try {
        const auth = (await signupApi.complete(userTrimmed.toLowerCase(), trimWhite(name), password, lang)) as AuthState;
        AuthStore.getState().rememberEmail(address);
        AuthStore.getState().apply(auth);
      } catch (e) {
        const failure = asError(e);
        if (failure.code !== "signup.token_invalid") throw failure;
        setPassword("");
        setConfirm("");
        setStep("email");
        setNotice("signUp.startAgain");
      }
    });
  };
  const joinWaitlist = () => {
    setTouched(true);
    if (!emailValid(email)) return;
    void run(async () => {
      await signupApi.waitlist(address);
      setStep("waitlisted");
    });
  };
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (step === "email") sendCode();
    else if (step === "code") verify(code);
    else if (step === "profile") create();
    else if (step === "waitlist") joinWaitlist();
  };
  const legal = (page: "terms" | "privacy") => { signupApi.openLegal(page, lang).catch(() => undefined); };
  const alert = error && <ErrorAlert code={error.code} requestId={error.requestId} />;
  const emailError = touched && !emailValid(email) ? t("signUp.emailInvalid") : undefined;
  const app = t("appName");
  const usernameError = error && USERNAME_ERRORS.has(error.code) ? error : null;

  let body;
  if (step === "email") {
    body = (
      <>
        <Heading title={t("signUp.title", { app })} subtitle={t(invite ? "signUp.inviteBody" : "signUp.body")} />
        {notice && <Alert tone="info">{t(notice)}</Alert>}
        {alert}
        <Field ref={first} label={t("signUp.email")} ltr type="email" autoComplete="email" inputMode="email"
          placeholder={t("signUp.emailPlaceholder")} value={email} error={emailError} onChange={(e) => setEmail(e.target.value)} />
        {invite && (
          <Field label={t("signUp.invite")} icon={<KeyRound size={18} />} ltr autoComplete="off" autoCapitalize="characters"
            placeholder="XXXX-XXXX" maxLength={32} value={inviteCode} hint={t("signUp.inviteHint", { app })}
            error={touched && !trimWhite(inviteCode) ? t("signUp.inviteMissing") : undefined}
            invalid={error?.code === "signup.invite_invalid"}
            onChange={(e) => setInviteCode(e.target.value.toUpperCase())} />
        )}
        <Button type="submit" variant="primary" size="lg" busy={busy}>{t(busy ? "signUp.sending" : "signUp.sendCode")}</Button>
        <div className="auth-links">
          {invite && config.waitlist && <LinkButton onClick={() => setStep("waitlist")}>{t("signUp.noInvite")}</LinkButton>}
          <LinkButton back onClick={onBack}>{t("signUp.backToSignIn")}</LinkButton>
        </div>
      </>
    );
  } else if (step === "code") {
    body = (
      <>
        <Heading mark={<Mail size={40} />} title={t("signUp.codeTitle")} subtitle={t("signUp.codeBody", { email: address })} />
        {notice && <Alert tone="info">{t(notice)}</Alert>}
        <div id={errId}>{alert}</div>
        <CodeInput ref={first} label={t("signUp.codeLabel")} value={code} onChange={setCode} onComplete={verify}
          invalid={!!error} disabled={busy} describedBy={error ? errId : undefined} />
        <Button type="submit" variant="primary" size="lg" busy={busy} disabled={code.length !== 6}>{t("signUp.verify")}</Button>
        <div className="auth-links">
          <LinkButton onClick={sendCode} disabled={busy}>{t("signUp.resend")}</LinkButton>
          <LinkButton back onClick={() => setStep("email")}>{t("signUp.otherEmail")}</LinkButton>
        </div>
      </>
    );
  } else if (step === "profile") {
    body = (
      <>
        <Heading title={t("signUp.profileTitle")} subtitle={t("signUp.profileBody")} />
        {error && !usernameError && alert}
        <Field ref={first} label={t("signUp.name")} autoComplete="name" maxLength={64} value={name}
          error={touched && !nameValid(name) ? t("signUp.nameMissing") : undefined} onChange={(e) => setName(e.target.value)} />
        <Field label={t("signUp.username")} ltr autoComplete="username" maxLength={15} value={username} hint={t("signUp.usernameHint")}
          error={usernameError ? t(`error.${usernameError.code}` as Key) : touched && !usernameValid(username) ? t("error.user.username_invalid") : undefined}
          onChange={(e) => { setUsername(e.target.value.toLowerCase()); if (usernameError) setError(null); }} />
        <PasswordField label={t("signUp.password")} autoComplete="new-password" value={password} invalid={touched && !(lengthOk && userOk)}
          onChange={(e) => setPassword(e.target.value)} />
        <PasswordRules length={lengthOk} username={userOk} tried={touched} />
        <PasswordField label={t("signUp.confirm")} autoComplete="new-password" value={confirm}
          error={showMismatch(password, confirm, touched) ? t("newPw.mismatch") : undefined} onChange={(e) => setConfirm(e.target.value)} />
        <label className="dlg-check">
          <input type="checkbox" checked={terms} onChange={(e) => setTerms(e.target.checked)} />
          <span>{t("signUp.terms", { age: "16" })}</span>
        </label>
        <div className="legal-links">
          <LinkButton onClick={() => legal("terms")}>{t("signUp.readTerms")}</LinkButton>
          <LinkButton onClick={() => legal("privacy")}>{t("signUp.readPrivacy")}</LinkButton>
        </div>
        {touched && !terms && <div className="field-error" role="alert">{t("signUp.termsMissing")}</div>}
        <Button type="submit" variant="primary" size="lg" busy={busy}>{t(busy ? "signUp.creating" : "signUp.create")}</Button>
      </>
    );
  } else if (step === "waitlist") {
    body = (
      <>
        <Heading title={t("signUp.waitlistTitle")} subtitle={t(closed ? "signUp.closedWaitlistBody" : "signUp.waitlistBody")} />
        {alert}
        <Field ref={first} label={t("signUp.email")} ltr type="email" autoComplete="email" inputMode="email" value={email}
          error={emailError} onChange={(e) => setEmail(e.target.value)} />
        <Button type="submit" variant="primary" size="lg" busy={busy}>{t("signUp.joinWaitlist")}</Button>
        <div className="auth-links">
          {closed
            ? <LinkButton back onClick={onBack}>{t("signUp.backToSignIn")}</LinkButton>
            : <LinkButton onClick={() => setStep("email")}>{t("signUp.haveInvite")}</LinkButton>}
        </div>
      </>
    );
  } else {
    body = (
      <>
        <Heading mark={<CircleCheck size={48} />} title={t("signUp.waitlistedTitle")} subtitle={t("signUp.waitlistedBody", { email: address })} />
        <div className="auth-links"><LinkButton back onClick={onBack}>{t("signUp.backToSignIn")}</LinkButton></div>
      </>
    );
  }
  const centred = step === "code" || step === "waitlisted";
  return (
    <AuthLayout variant="center">
      <form className={centred ? "auth-form lc-center" : "auth-form"} onSubmit={submit} noValidate aria-busy={busy || undefined}>{body}</form>
    </AuthLayout>
  );
}
