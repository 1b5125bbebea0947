import { useEffect, useRef, useState, type FormEvent } from "react";
import { useLang, useTranslator } from "../../../i18n/i18n";
import { signupApi } from "../../../ipc/api";
import type { CommandError } from "../../../ipc/invoke";
import { Button } from "../../../ui/button";
import { Alert, ErrorAlert, Field, PasswordField } from "../../../ui/pieces";
import { AuthLayout } from "../parts/auth_layout";
import { CodeInput } from "../parts/code_input";
import { asError, Heading, LinkButton, recode } from "../parts/common";
import { PasswordRules } from "../parts/password_rules";
import { emailValid, normEmail, passwordLengthOk, showMismatch } from "../parts/rules";

const ADMIN_ONLY = new Set(["mail.unavailable", "route.not_found"]);

export function ResetScreen({ initialEmail, onBack, onDone }: { initialEmail: string; onBack(): void; onDone(email: string): void }) {
  const t = useTranslator();
  const lang = useLang();
  const [step, setStep] = useState<"email" | "reset">("email");
  const [email, setEmail] = useState(initialEmail);
  const [code, setCode] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [touched, setTouched] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<CommandError | null>(null);
  const [resent, setResent] = useState(false);
  const first = useRef<HTMLInputElement>(null);
  const running = useRef(false);
  useEffect(() => { first.current?.focus(); }, [step]);

  const run = async (work: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError(null);
    try { await work(); } finally { running.current = false; setBusy(false); }
  };

  const sendCode = () => {
    setTouched(true);
    if (!emailValid(email)) return;
    void run(async () => {
      try {
        await signupApi.forgotPassword(normEmail(email), lang);
        setResent(step === "reset");
        setCode("");
        setTouched(false);
        setStep("reset");
      } catch (e) { setError(asError(e)); }
    });
  };

  const lengthOk = passwordLengthOk(next);
  const ready = code.length === 6 && lengthOk && confirm === next;
  const reset = () => {
    setTouched(true);
    if (!ready) return;
    void run(async () => {
      try {
        await signupApi.resetPassword(normEmail(email), code, next);
        onDone(normEmail(email));
      } catch (e) {
        const failure = asError(e);
        setError(recode(failure, "request.invalid", "password.too_short"));
        if (failure.code === "signup.code_invalid") setCode("");
      }
    });
  };
  const submit = (e: FormEvent) => { e.preventDefault(); if (step === "email") sendCode(); else reset(); };

  return (
    <AuthLayout variant="center">
      <form className="auth-form" onSubmit={submit} noValidate aria-busy={busy || undefined}>
        {step === "email" ? (
          <>
            <Heading title={t("forgot.title")} subtitle={t("forgot.body")} />
            {error && (ADMIN_ONLY.has(error.code) ? <Alert tone="info">{t("signIn.forgot")}</Alert> : <ErrorAlert code={error.code} requestId={error.requestId} />)}
            <Field ref={first} label={t("signUp.email")} ltr type="email" autoComplete="email" inputMode="email" value={email}
              error={touched && !emailValid(email) ? t("signUp.emailInvalid") : undefined} onChange={(e) => setEmail(e.target.value)} />
            <Button type="submit" variant="primary" size="lg" busy={busy}>{t(busy ? "signUp.sending" : "signUp.sendCode")}</Button>
            <div className="auth-links"><LinkButton back onClick={onBack}>{t("signUp.backToSignIn")}</LinkButton></div>
          </>
        ) : (
          <>
            <Heading title={t("forgot.resetTitle")} subtitle={t("forgot.resetBody", { email: normEmail(email) })} />
            {resent && !error && <Alert tone="info">{t("signUp.codeResent")}</Alert>}
            {error && <ErrorAlert code={error.code} requestId={error.requestId} />}
            <div className="field">
              <span className="field-label">{t("signUp.codeLabel")}</span>
              <CodeInput ref={first} label={t("signUp.codeLabel")} value={code} onChange={setCode} invalid={error?.code === "signup.code_invalid"} />
            </div>
            <PasswordField label={t("newPw.new")} autoComplete="new-password" value={next} onChange={(e) => setNext(e.target.value)} />
            <PasswordRules length={lengthOk} />
            <PasswordField label={t("newPw.confirm")} autoComplete="new-password" value={confirm}
              error={showMismatch(next, confirm, touched) ? t("newPw.mismatch") : undefined}
              onBlur={() => setTouched(true)} onChange={(e) => setConfirm(e.target.value)} />
            <Alert tone="info">{t("forgot.signsOut")}</Alert>
            <Button type="submit" variant="primary" size="lg" busy={busy} disabled={!ready}>{t("forgot.submit")}</Button>
            <div className="auth-links">
              <LinkButton onClick={sendCode} disabled={busy}>{t("signUp.resend")}</LinkButton>
              <LinkButton back onClick={onBack}>{t("signUp.backToSignIn")}</LinkButton>
            </div>
          </>
        )}
      </form>
    </AuthLayout>
  );
}
