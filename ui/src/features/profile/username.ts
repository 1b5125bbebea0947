// The username rules of the screens, the notice of a name an administrator changed,
// and what a change announced by the service does here.
import { create } from "zustand";
import { accountApi } from "../../ipc/api";
import type { AuthState } from "../../ipc/types";
import { authState } from "../auth";
import { toastState } from "../toast";
import { storeFace } from "../../ui/store";

export type UsernameRule = "chars" | "short" | "long" | "reserved";
const reservedNames = new Set(["all", "everyone"]);

export function normalizeUsername(text: string): string {
  const trimmed = text.trim();
  return (trimmed.startsWith("@") ? trimmed.slice(1) : trimmed).toLowerCase();
}

export function usernameProblem(candidate: string): UsernameRule | null {
  if (candidate !== "" && !/^[a-z0-9._-]+$/.test(candidate)) return "chars";
  if (candidate.length < 4) return "short";
  if (candidate.length > 15) return "long";
  if (reservedNames.has(candidate)) return "reserved";
  return null;
}

export const ruleKey = (rule: string | null | undefined) =>
  rule === "short" ? "username.hintShort" : rule === "long" ? "username.hintLong"
    : rule === "reserved" ? "username.hintReserved" : "username.hintChars";

/** The name this window last asked for, for a minute: its own change is not announced twice. */
export const ownChange: { name: string; at: number } = { name: "", at: 0 };

const NOTICE = "vy.usernameNotice";
interface Notice { userId: string; username: string }

function readNotice(): Notice | null {
  try {
    const v = JSON.parse(localStorage.getItem(NOTICE) ?? "null") as unknown;
    if (v && typeof v === "object" && typeof (v as Notice).userId === "string" && typeof (v as Notice).username === "string")
      return { userId: (v as Notice).userId, username: (v as Notice).username };
  } catch { /* nothing stored */ }
  return null;
}

export const usernameNotice = create<{ notice: Notice | null; show(n: Notice): void; dismiss(): void }>((set) => ({
  notice: readNotice(),
  show(n) {
    try { localStorage.setItem(NOTICE, JSON.stringify(n)); } catch { /* kept in memory */ }
    set({ notice: n });
  },
  dismiss() {
    try { localStorage.removeItem(NOTICE); } catch { /* kept in memory */ }
    set({ notice: null });
  },
}));

/** Keeps the sign-in name that was remembered for the old username. */
export function followSignInName(previous: string, next: string): void {
  const auth = authState.now();
  if (auth.lastEmail.trim().toLowerCase() === previous.toLowerCase()) auth.rememberEmail(next);
}

export function onUsernameChanged(e: { username: string; previous_username: string; by_admin: boolean }, toastText: (name: string) => string,
  now: number = Date.now()): void {
  const phase = authState.now().phase;
  let userId: string | null = null;
  if (phase.kind === "ready" && (phase.auth.kind === "signed_in" || phase.auth.kind === "must_change_password") && phase.auth.me) {
    userId = phase.auth.me.id;
    authState.now().apply({ ...phase.auth, me: { ...phase.auth.me, username: e.username } } as AuthState);
  }
  followSignInName(e.previous_username, e.username);
  accountApi.authState().then((a) => {
    const auth = a as AuthState;
    if (auth.kind === "signed_in" || auth.kind === "must_change_password") authState.now().apply(auth);
  }).catch(() => undefined);
  if (e.by_admin) {
    if (userId) usernameNotice.getState().show({ userId, username: e.username });
    return;
  }
  usernameNotice.getState().dismiss();
  if (ownChange.name === e.username && now - ownChange.at < 60_000) return;
  toastState.now().show("ok", toastText(e.username));
}
export const usernameNoticeState = storeFace(usernameNotice);
