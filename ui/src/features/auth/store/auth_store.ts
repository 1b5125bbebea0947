import { create } from "zustand";
import { accountApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import type { AuthState } from "../../../ipc/types";
import { LanguageStore } from "../../../i18n/i18n";
import { storeFace } from "../../../ui/store";

export type AuthPhase =
  | { kind: "booting" }
  | { kind: "restore_failed"; code: string }
  | { kind: "ready"; auth: AuthState };

interface AuthStoreState {
  phase: AuthPhase;
  /** The login text last used with success. */
  lastEmail: string;
  /** Why the last asked-for erase of this computer failed; none once one succeeds. */
  eraseFailed: string | null;
  boot(): Promise<void>;
  rememberEmail(login: string): void;
  apply(auth: AuthState): void;
  /** Resolves with null, or with the error code when erasing this computer failed. */
  signOut(erase?: boolean): Promise<string | null>;
}

async function adoptLocale(auth: AuthState): Promise<void> {
  if (auth.kind !== "signed_in" && auth.kind !== "must_change_password") return;
  const locale = auth.me.locale;
  if (locale === "ar" || locale === "en") await LanguageStore.getState().setLang(locale);
}

function isAuthState(v: unknown): v is AuthState {
  return typeof v === "object" && v !== null && typeof (v as { kind?: unknown }).kind === "string";
}

const LAST_EMAIL = "vy.lastEmail";
// Set while an asked-for erase has not gone through; the next start asks again.
const ERASE_PENDING = "vy.erasePending";

function erasePending(): boolean {
  try { return localStorage.getItem(ERASE_PENDING) === "1"; } catch { return false; }
}
function markErasePending(on: boolean): void {
  try {
    if (on) localStorage.setItem(ERASE_PENDING, "1"); else localStorage.removeItem(ERASE_PENDING);
  } catch { /* storage unavailable: the retry is lost with it */ }
}

function readLastEmail(): string {
  try { return localStorage.getItem(LAST_EMAIL) ?? ""; } catch { return ""; }
}

export const AuthStore = create<AuthStoreState>((set, get) => ({
  phase: { kind: "booting" },
  lastEmail: readLastEmail(),
  eraseFailed: null,
  rememberEmail(login) {
    try { localStorage.setItem(LAST_EMAIL, login); } catch { /* storage unavailable: keep it in memory */ }
    set({ lastEmail: login });
  },
  async boot() {
    set({ phase: { kind: "booting" } });
    try {
      const auth = await accountApi.restore();
      if (!isAuthState(auth)) throw new Error("not an auth state");
      if (erasePending() && auth.kind !== "signed_out") {
        // The last sign-out asked to erase this computer and did not get through.
        set({ phase: { kind: "ready", auth } });
        await get().signOut(true);
        return;
      }
      markErasePending(false);
      await adoptLocale(auth);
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
    if (erase) markErasePending(true);
    try {
      const auth = await accountApi.signOut(erase);
      if (erase) markErasePending(false);
      set({ eraseFailed: null, phase: { kind: "ready", auth: isAuthState(auth) ? auth : { kind: "signed_out", reason: null } } });
      return null;
    } catch (e) {
      // An erase that failed is not a sign-out to show as done: it stays asked for.
      if (erase) {
        const code = errorCode(e);
        set({ eraseFailed: code });
        return code;
      }
      set({ phase: { kind: "ready", auth: { kind: "signed_out", reason: null } } });
      return null;
    }
  },
}));
export const authState = storeFace(AuthStore);
