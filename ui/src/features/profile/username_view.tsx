// The username row of the profile page, its two-step change dialog with a live
// availability check, and the banner of a name an administrator changed.
import { useCallback, useEffect, useRef, useState } from "react";
import { accountApi } from "../../ipc/api";
import { errorCode } from "../../ipc/invoke";
import type { AuthState, Me } from "../../ipc/types";
import { errorKey, translate, currentLang, useLang, useRichTranslator, useTranslator } from "../../i18n/i18n";
import { authState } from "../auth";
import { toastState } from "../toast";
import { Button } from "../../ui/button";
import { Dialog } from "../../ui/dialog";
import { Field } from "../../ui/pieces";
import { formatLongDate, isFuture } from "../../ui/format";
import { CircleCheck, Clock, Lock } from "../../ui/icons";
import { followSignInName, normalizeUsername, ownChange, ruleKey, usernameNotice, usernameProblem } from "./username";
import "./profile.css";

export interface UsernameAvailability {
  username: string; status: string; reason: string | null; can_change: boolean; blocked: string | null; changeable_at: string | null;
}
export type CheckState = { kind: "idle" } | { kind: "checking" } | { kind: "unknown" } | { kind: "answer"; answer: UsernameAvailability };

const offCodes = new Set(["route.not_found", "client.ipc", "client.unhandled"]);

/** The availability checks of one open editor. */
export function useUsernameCheck(candidate: string, enabled: boolean) {
  const answers = useRef(new Map<string, { answer: UsernameAvailability; at: number }>());
  const inFlight = useRef(new Map<string, Promise<UsernameAvailability | null>>());
  const failed = useRef(new Set<string>());
  const alive = useRef(true);
  const [off, setOff] = useState(false);
  const [, redraw] = useState(0);
  useEffect(() => { alive.current = true; return () => { alive.current = false; }; }, []);

  const ask = useCallback((name: string): Promise<UsernameAvailability | null> => {
    const pending = inFlight.current.get(name);
    if (pending) return pending;
    failed.current.delete(name);
    const p = accountApi.checkUsername(name).then((a) => {
      if (!alive.current) return null;
      answers.current.set(name, { answer: a as UsernameAvailability, at: Date.now() });
      redraw((n) => n + 1);
      return a as UsernameAvailability;
    }, (e) => {
      if (!alive.current) return null;
      const code = errorCode(e);
      if (offCodes.has(code)) setOff(true);
      else failed.current.add(name);
      redraw((n) => n + 1);
      return null;
    }).finally(() => inFlight.current.delete(name));
    inFlight.current.set(name, p);
    return p;
  }, []);

  useEffect(() => {
    if (!enabled || off || answers.current.has(candidate) || failed.current.has(candidate)) return;
    const id = setTimeout(() => { void ask(candidate); }, 350);
    return () => clearTimeout(id);
  }, [candidate, enabled, off, ask]);

  const ensure = useCallback(async (name: string): Promise<UsernameAvailability | null> => {
    if (off) return null;
    const stored = answers.current.get(name);
    if (stored && Date.now() - stored.at < 10_000) return stored.answer;
    answers.current.delete(name);
    return ask(name);
  }, [off, ask]);

  let state: CheckState;
  const stored = answers.current.get(candidate);
  if (!enabled) state = { kind: "idle" };
  else if (stored) state = { kind: "answer", answer: stored.answer };
  else if (off || failed.current.has(candidate)) state = { kind: "unknown" };
  else state = { kind: "checking" };
  return { state, ensure };
}

const refusalCodes = new Set(["user.username_invalid", "request.invalid", "user.username_taken", "user.username_held"]);
const usernameErrorKey = (code: string) => (code === "request.invalid" ? "error.user.username_invalid" : errorKey(code));

export function UsernameEditor({ me, onClose }: { me: Me; onClose(): void }) {
  const t = useTranslator();
  const rt = useRichTranslator();
  const lang = useLang();
  const [text, setText] = useState(me.username);
  const [step, setStep] = useState<"edit" | "confirm">("edit");
  const [saving, setSaving] = useState(false);
  const [refusals, setRefusals] = useState<Record<string, string>>({});
  const [block, setBlock] = useState<{ code: string; until: string | null } | null>(null);
  const [ensuring, setEnsuring] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const confirmBtn = useRef<HTMLButtonElement>(null);

  const candidate = normalizeUsername(text);
  const problem = usernameProblem(candidate);
  const changed = candidate !== me.username;
  const { state, ensure } = useUsernameCheck(candidate, changed && !problem && !block);
  const answer = state.kind === "answer" ? state.answer : null;
  const nameError = refusals[candidate] ?? (answer?.status === "taken" ? "user.username_taken" : null);
  const invalidAnswer = answer?.status === "invalid" ? ruleKey(answer.reason) : null;

  useEffect(() => {
    if (block || !answer || answer.can_change) return;
    if (answer.blocked === "too_soon" || answer.blocked === "locked")
      setBlock({ code: `user.username_${answer.blocked}`, until: isFuture(answer.changeable_at) ? answer.changeable_at : null });
  }, [answer, block]);
  useEffect(() => {
    if (step === "edit") field.current?.select();
    else requestAnimationFrame(() => confirmBtn.current?.focus());
  }, [step]);

  const canContinue = changed && !problem && !invalidAnswer && !nameError && !block && !saving && !ensuring;
  const next = () => {
    if (!canContinue) return;
    const asked = candidate;
    setEnsuring(true);
    void ensure(asked).then((a) => {
      if (normalizeUsername(field.current?.value ?? "") !== asked) return;
      if (!a || (a.status === "available" && a.can_change)) { setError(null); setStep("confirm"); }
    }).finally(() => setEnsuring(false));
  };
  const confirm = () => {
    if (saving) return;
    setSaving(true);
    ownChange.name = candidate; ownChange.at = Date.now();
    const old = me.username;
    accountApi.changeUsername(candidate).then((a) => {
      authState.now().apply(a as AuthState);
      followSignInName(old, candidate);
      usernameNotice.getState().dismiss();
      toastState.now().show("ok", translate(currentLang(), "username.saved", { name: candidate }));
      onClose();
    }, (e) => {
      const code = errorCode(e);
      if (refusalCodes.has(code)) setRefusals((r) => ({ ...r, [candidate]: code }));
      else if (code === "user.username_too_soon" || code === "user.username_locked") setBlock({ code, until: null });
      else setError(code);
      setStep("edit");
    }).finally(() => setSaving(false));
  };

  let hint = <>{t("username.rules")}</>;
  if (changed && problem) hint = <>{t(ruleKey(problem))}</>;
  else if (changed && state.kind === "checking") hint = <span role="status" className="un-hint"><Clock size={14} /> {t("username.checking")}</span>;
  else if (changed && answer?.status === "available" && !nameError)
    hint = <span role="status" className="un-hint un-ok"><CircleCheck size={14} /> {t("username.available")}</span>;
  const shownError = changed
    ? (nameError ? t(usernameErrorKey(nameError)) : invalidAnswer ? t(invalidAnswer) : error ? t(errorKey(error)) : undefined)
    : (error ? t(errorKey(error)) : undefined);

  return (
    <Dialog open onClose={() => { if (!saving) onClose(); }} title={t(step === "edit" ? "username.title" : "username.confirmTitle")}
      footer={step === "edit" ? <>
        <Button onClick={onClose}>{t("common.cancel")}</Button>
        <Button variant="primary" busy={ensuring} disabled={!canContinue} onClick={next}>{t("username.next")}</Button>
      </> : <>
        <Button disabled={saving} onClick={() => setStep("edit")}>{t("username.back")}</Button>
        <Button ref={confirmBtn} variant="primary" busy={saving} onClick={confirm}>{t("username.confirm")}</Button>
      </>}>
      {step === "edit" ? (
        <form onSubmit={(e) => { e.preventDefault(); next(); }} className="un-form">
          {block && (
            <div className="alert alert-warning" role="alert"><Lock size={16} />{" "}
              {block.code === "user.username_too_soon" && block.until
                ? t("username.blockedSoon", { date: formatLongDate(block.until, lang) })
                : t(usernameErrorKey(block.code))}
            </div>
          )}
          <Field ref={field} label={t("username.field")} value={text} ltr autoFocus autoComplete="username" maxLength={23}
            disabled={!!block} icon={<span className="un-at" aria-hidden="true">@</span>}
            invalid={changed && (!!problem || !!invalidAnswer || !!nameError)}
            hint={hint} error={shownError}
            onChange={(e) => { setText(e.target.value); setError(null); }} />
          <ul className="un-notes st-note">
            <li>{t("username.noteSignIn")}</li><li>{t("username.noteEvery")}</li><li>{t("username.noteHeld")}</li>
          </ul>
        </form>
      ) : (
        <div className="un-confirm">
          <p>{rt("username.confirmBody", { name: <bdi dir="ltr">@{candidate}</bdi> })}</p>
          <p>{rt("username.confirmOld", { name: <bdi dir="ltr">@{me.username}</bdi> })}</p>
        </div>
      )}
    </Dialog>
  );
}

export function UsernameRow({ me }: { me: Me }) {
  const t = useTranslator();
  const lang = useLang();
  const [open, setOpen] = useState(false);
  const soon = !me.username_locked && isFuture(me.username_changeable_at);
  return (
    <div className="st-row un-row">
      <div className="st-row-text">
        <span className="st-row-label">{t("username.label")}</span>
        <bdi dir="ltr" className="un-name">@{me.username}</bdi>
        <span className="st-note">
          {me.username_locked ? <><Lock size={14} /> {t("username.locked")}</>
            : soon ? t("username.soon", { date: formatLongDate(me.username_changeable_at!, lang) }) : t("username.rowNote")}
        </span>
      </div>
      {!me.username_locked && <Button size="sm" disabled={soon} onClick={() => setOpen(true)}>{t("username.change")}</Button>}
      {open && <UsernameEditor me={me} onClose={() => setOpen(false)} />}
    </div>
  );
}
