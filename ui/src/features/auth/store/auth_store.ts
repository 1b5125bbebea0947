import { create } from "zustand";
import { accountApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import type { AuthState } from "../../../ipc/types";
import { LanguageStore } from "../../../i18n/i18n";

export type AuthPhase =
  | { kind: "booting" }
  | { kind: "restore_failed"; code: string }
  | { kind: "ready"; auth: AuthState };

interface AuthStoreState {
  phase: AuthPhase;
  /** The login text last used with success. */
  lastEmail: string;
  boot(): Promise<void>;
  rememberEmail(login: string): void;
  apply(auth: AuthState): void;
  signOut(erase?: boolean): Promise<void>;
}

function adoptLocale(auth: AuthState): void {
  if (auth.kind !== "signed_in" && auth.kind !== "must_change_password") return;
  const locale = auth.me.locale;
  if (locale === "ar" || locale === "en") LanguageStore.getState().setLang(locale);
}

function isAuthState(v: unknown): v is AuthState {
  return typeof v === "object" && v !== null && typeof (v as { kind?: unknown }).kind === "string";
}

const LAST_EMAIL = "vy.lastEmail";

function readLastEmail(): string {
  try { return localStorage.getItem(LAST_EMAIL) ?? ""; } catch { return ""; }
}

export const AuthStore = create<AuthStoreState>((set) => ({
  phase: { kind: "booting" },
  lastEmail: readLastEmail(),
  rememberEmail(login) {
    try { localStorage.setItem(LAST_EMAIL, login); } catch { /* storage unavailable: keep it in memory */ }
    set({ lastEmail: login });
  },
  async boot() {
    set({ phase: { kind: "booting" } });
    try {
      const auth = await accountApi.restore();
      if (!isAuthState(auth)) throw new Error("not an auth state");
      adoptLocale(auth);
      set({ phase: { kind: "ready", auth } });
    } catch (e) {
      set({ phase: { kind: "restore_failed", code: errorCode(e) } });
    }
  },
  apply(auth) {
    if (!isAuthState(auth)) return;
    set({ phase: { kind: "ready", auth } });
  },
  async signOut(erase = false) {
    try {
      const auth = await accountApi.signOut(erase);
      set({ phase: { kind: "ready", auth: isAuthState(auth) ? auth : { kind: "signed_out", reason: null } } });
    } catch {
      set({ phase: { kind: "ready", auth: { kind: "signed_out", reason: null } } });
    }
  },
}));
