// The custom status: the small displays beside names, and clearing it. The editor dialog
// is in status_editor.tsx, which the chat list loads only when it is asked for.
import { accountApi } from "../../ipc/api";
import type { AuthState, CustomStatus } from "../../ipc/types";
import { authState } from "../auth";
import { useClockUntil } from "../../ui/clock";
import { activeStatus, statusChangeAt } from "./status";
import "./profile.css";

type HasStatus = { custom_status?: CustomStatus | null };

export function StatusEmoji({ person, className }: { person: HasStatus; className?: string }) {
  const now = useClockUntil((t) => statusChangeAt(person.custom_status, t));
  const s = activeStatus(person.custom_status, now);
  if (!s?.emoji) return null;
  const label = [s.emoji, s.text].filter(Boolean).join(" ");
  return <span role="img" className={["status-emoji", className].filter(Boolean).join(" ")} aria-label={label} title={label}>{s.emoji}</span>;
}

export function StatusLine({ person, className }: { person: HasStatus; className?: string }) {
  const now = useClockUntil((t) => statusChangeAt(person.custom_status, t));
  const s = activeStatus(person.custom_status, now);
  if (!s) return null;
  return (
    <span className={["status-line", className].filter(Boolean).join(" ")}>
      {s.emoji && <span aria-hidden="true" className="status-line-emoji">{s.emoji}</span>}
      {s.text && <span className="status-line-text" dir="auto">{s.text}</span>}
    </span>
  );
}

/** The entry of an account menu, and clearing straight from it. */
export async function clearStatus(): Promise<void> {
  authState.now().apply(await accountApi.setStatus(null) as AuthState);
}
