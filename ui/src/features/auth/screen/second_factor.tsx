import { useEffect, useId, useRef, useState, type FormEvent } from "react";
import { KeyRound } from "../../../ui/icons";
import { useTranslator } from "../../../i18n/i18n";
import { accountApi } from "../../../ipc/api";
import type { CommandError } from "../../../ipc/invoke";
import type { AuthState } from "../../../ipc/types";
import { AuthStore } from "../store/auth_store";
import { Button } from "../../../ui/button";
import { ErrorAlert, Field } from "../../../ui/pieces";
import { AuthLayout } from "../parts/auth_layout";
import { CodeInput } from "../parts/code_input";
import { asError, Heading, LinkButton, Tile } from "../parts/common";
import { trimWhite } from "../parts/rules";

export function SecondFactorScreen() {
  const t = useTranslator();
  const [mode, setMode] = useState<"app" | "recovery">("app");
  const [code, setCode] = useState("");
  const [recovery, setRecovery] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<CommandError | null>(null);
  const [errorCount, setErrorCount] = useState(0);
  const running = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  const errId = useId();

  useEffect(() => { input.current?.focus(); }, [mode, errorCount]);

  const check = async (value: string) => {
    if (!value || running.current) return;
    running.current = true;
    setBusy(true);
    setError(null);
    try {
      AuthStore.getState().apply((await accountApi.signInCode(value)) as AuthState);
    } catch (err) {
      const failure = asError(err);
      if (failure.code === "auth.mfa_token_invalid") {
        AuthStore.getState().apply({ kind: "signed_out", reason: "code_expired" });
        return;
      }
      setError(failure);
      setCode("");
      setErrorCount((n) => n + 1);
    } finally {
      running.current = false;
      setBusy(false);
    }
  };
  const current = mode === "app" ? code : trimWhite(recovery);
  const submit = (e: FormEvent) => { e.preventDefault(); void check(current); };
  const back = async () => {
    try {
      AuthStore.getState().apply((await accountApi.cancelCode()) as AuthState);
    } catch {
      AuthStore.getState().apply({ kind: "signed_out", reason: null });
    }
  };
  const switchMode = () => { setError(null); setMode((m) => (m === "app" ? "recovery" : "app")); };
  const app = mode === "app";

  return (
    <AuthLayout variant="center">
      <form className="auth-form lc-center" onSubmit={submit} noValidate aria-busy={busy || undefined}>
        <Heading
          mark={<Tile />}
          title={t(app ? "code.title" : "code.recoveryTitle")}
          subtitle={t(app ? "code.subtitle" : "code.recoverySubtitle")}
        />
        {app ? (
          <CodeInput ref={input} label={t("code.label")} value={code} onChange={setCode} onComplete={(v) => void check(v)} invalid={!!error} disabled={busy} describedBy={error ? errId : undefined} />
        ) : (
          <Field
            ref={input}
            label={t("code.recoveryLabel")}
            icon={<KeyRound size={18} />}
            ltr
            autoComplete="off"
            placeholder="XXXX-XXXX"
            value={recovery}
            disabled={busy}
            invalid={!!error}
            aria-describedby={error ? errId : undefined}
            onChange={(e) => setRecovery(e.target.value)}
          />
        )}
        <div className="auth-error" id={errId}>{error && <ErrorAlert code={error.code} requestId={error.requestId} />}</div>
        <Button type="submit" variant="primary" size="lg" busy={busy} disabled={app ? code.length !== 6 : !current}>
          {t(busy ? "code.submitting" : "code.submit")}
        </Button>
        <div className="auth-links">
          <LinkButton onClick={switchMode}>{t(app ? "code.useRecovery" : "code.useApp")}</LinkButton>
          <LinkButton back onClick={() => void back()}>{t("code.back")}</LinkButton>
        </div>
      </form>
    </AuthLayout>
  );
}
