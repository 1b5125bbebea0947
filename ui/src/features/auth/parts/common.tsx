import type { ReactNode } from "react";
import { ArrowLeft } from "../../../ui/icons";
import { CommandError } from "../../../ipc/invoke";
import { LogoTile } from "../../../ui/pieces";

export type SignupConfig = { mode: "open" | "invite" | "closed"; waitlist: boolean };

/** Every failure as a CommandError; one without a code is a bridge failure. */
export function asError(e: unknown): CommandError {
  return e instanceof CommandError ? e : new CommandError("client.ipc");
}

/** The same failure under another code, keeping its request id. */
export function recode(e: CommandError, from: string, to: string): CommandError {
  return e.code === from ? new CommandError(to, e.requestId) : e;
}

export function Heading({ title, subtitle, mark }: { title: string; subtitle?: ReactNode; mark?: ReactNode }) {
  return (
    <div className="auth-heading">
      {mark !== undefined && <div className="auth-mark">{mark}</div>}
      <h1 className="auth-title">{title}</h1>
      {subtitle && <p className="auth-subtitle">{subtitle}</p>}
    </div>
  );
}

export function Tile() {
  return <LogoTile size={64} />;
}

export function LinkButton({ children, onClick, disabled, back }: { children: ReactNode; onClick(): void; disabled?: boolean; back?: boolean }) {
  return (
    <button type="button" className="label-link" onClick={onClick} disabled={disabled}>
      {back && <ArrowLeft size={16} className="flip" />}
      {children}
    </button>
  );
}
