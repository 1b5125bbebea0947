import { useId, useState, forwardRef, type InputHTMLAttributes, type ReactNode, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { CircleAlert, CloudOff, Eye, EyeOff, Info, KeyRound, Lock, LockKeyhole, TriangleAlert, type Icon } from "./icons";
import { errorKey, useTranslator } from "../i18n/i18n";
import { EDITION } from "../i18n/edition";

export interface FieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "className"> {
  label: ReactNode;
  icon?: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  invalid?: boolean;
  trailing?: ReactNode;
  ltr?: boolean;
  labelExtra?: ReactNode;
  className?: string;
}

export const Field = forwardRef<HTMLInputElement, FieldProps>(function Field(
  { label, icon, hint, error, invalid, trailing, ltr, labelExtra, className, ...input }, ref,
) {
  const id = useId();
  const errId = `${id}-err`, hintId = `${id}-hint`;
  const describedBy = [error ? errId : null, hint ? hintId : null].filter(Boolean).join(" ") || undefined;
  return (
    <div className={["field", labelExtra ? "field-x" : null, className].filter(Boolean).join(" ")}>
      <label className="field-label" htmlFor={id}>{label}</label>
      <div className="input" data-invalid={error || invalid ? "true" : undefined}>
        {icon}
        <input
          id={id}
          ref={ref}
          dir={ltr ? "ltr" : "auto"}
          className={ltr ? "ltr-value" : undefined}
          aria-invalid={error || invalid ? true : undefined}
          aria-describedby={describedBy}
          spellCheck={false}
          autoCorrect="off"
          autoCapitalize="off"
          {...input}
        />
        {trailing}
      </div>
      {labelExtra && <div className="field-extra">{labelExtra}</div>}
      {error && <div className="field-error" id={errId} role="alert">{error}</div>}
      {hint && <div className="field-hint" id={hintId}>{hint}</div>}
    </div>
  );
});

export interface PasswordFieldProps extends Omit<FieldProps, "type" | "ltr" | "icon" | "trailing"> { plain?: boolean }

export const PasswordField = forwardRef<HTMLInputElement, PasswordFieldProps>(function PasswordField(
  { plain, placeholder, hint, onKeyDown, onKeyUp, onBlur, ...rest }, ref,
) {
  const t = useTranslator();
  const [shown, setShown] = useState(false);
  const [caps, setCaps] = useState(false);
  const readCaps = (e: ReactKeyboardEvent<HTMLInputElement>) => setCaps(e.getModifierState?.("CapsLock") ?? false);
  const standard = EDITION === "standard";
  const label = t(shown ? "signIn.hide" : "signIn.show");
  const toggle = plain || standard ? (
    <button type="button" className="ib" aria-pressed={shown} aria-label={label} title={label} onClick={() => setShown((s) => !s)}>
      {shown ? <EyeOff size={18} /> : <Eye size={18} />}
    </button>
  ) : (
    <button type="button" className="btn btn-ghost btn-sm" aria-pressed={shown} onClick={() => setShown((s) => !s)}>
      {shown ? <EyeOff size={16} /> : <Eye size={16} />} {label}
    </button>
  );
  const icon = plain ? undefined : standard ? <KeyRound size={20} /> : <Lock size={18} />;
  return (
    <Field
      ref={ref}
      {...rest}
      ltr
      type={shown ? "text" : "password"}
      icon={icon}
      trailing={toggle}
      placeholder={placeholder ?? (standard ? " " : undefined)}
      hint={caps ? <><TriangleAlert size={16} /> {t("signIn.capsLock")}</> : hint}
      onKeyDown={(e) => { readCaps(e); onKeyDown?.(e); }}
      onKeyUp={(e) => { readCaps(e); onKeyUp?.(e); }}
      onBlur={(e) => { setCaps(false); onBlur?.(e); }}
    />
  );
});

export interface AlertProps { tone: "info" | "warning" | "danger"; title?: ReactNode; children?: ReactNode; icon?: Icon; urgent?: boolean }

export function Alert({ tone, title, children, icon, urgent }: AlertProps) {
  const Ic = icon ?? (tone === "danger" ? CircleAlert : tone === "warning" ? TriangleAlert : Info);
  return (
    <div className={`alert alert-${tone}`} role={tone === "info" && !urgent ? "status" : "alert"}>
      <Ic size={18} />
      <div className="alert-body">
        {title && <div className="alert-title">{title}</div>}
        {children}
      </div>
    </div>
  );
}

export function ErrorAlert({ code, requestId, dangerIcon }: { code: string; requestId?: string | null; dangerIcon?: Icon }) {
  const t = useTranslator();
  const text = t(errorKey(code));
  const ref = requestId ? <div className="alert-ref" dir="ltr">{t("error.reference", { id: requestId })}</div> : null;
  if (code.startsWith("network.")) {
    return <Alert tone="info" urgent title={t("signIn.offlineTitle")} icon={CloudOff}><div>{text}</div>{ref}</Alert>;
  }
  if (code === "auth.account_locked") {
    return <Alert tone="warning" urgent title={t("signIn.lockedTitle")} icon={LockKeyhole}><div>{text}</div>{ref}</Alert>;
  }
  return <Alert tone="danger" urgent icon={dangerIcon}><div>{text}</div>{ref}</Alert>;
}

/** The product mark: a speech bubble with a check, in the current colour. */
export function ProductMark({ size = 32 }: { size?: number }) {
  return (
    <svg className="vy-mark" width={size} height={size} viewBox="0 0 32 32" aria-hidden="true" focusable="false">
      <path d="M16 3C8.8 3 3 8.2 3 14.6c0 3.6 1.8 6.8 4.7 8.9L6.5 29l6.1-3.1c1.1.2 2.2.3 3.4.3 7.2 0 13-5.2 13-11.6S23.2 3 16 3z" fill="currentColor" />
      <path d="M10.5 14.8l3.6 3.6 7.4-7.4" fill="none" stroke="var(--mark-cut, #fff)" strokeWidth="2.6" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

export function LogoTile({ size = 32 }: { size?: number }) {
  const s = { width: size, height: size, borderRadius: Math.round(size * 0.28) };
  return (
    <span className="tile" style={s}>
      <ProductMark size={Math.round(size * 0.56)} />
    </span>
  );
}

