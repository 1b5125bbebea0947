// Input rules of the signed-out screens. Pure, so they are tested on their own.

const EMAIL = /^[^\s@]+@[^\s@.]+(\.[^\s@.]+)+$/u;
const LOGIN_NAME = /^[a-z0-9._-]{2,15}$/;
const USERNAME = /^[a-z0-9._-]{4,15}$/;

/** Trims Unicode white space, not only what String.prototype.trim knows. */
export function trimWhite(s: string): string {
  return s.replace(/^\p{White_Space}+|\p{White_Space}+$/gu, "");
}

export function loginValid(login: string): boolean {
  const s = trimWhite(login);
  return s.includes("@") ? EMAIL.test(s) : LOGIN_NAME.test(s.toLowerCase());
}

export function emailValid(email: string): boolean {
  const s = trimWhite(email);
  return s.includes("@") && EMAIL.test(s);
}

/** The address as every command sends it. */
export function normEmail(email: string): string {
  return trimWhite(email).toLowerCase();
}

export function nameValid(name: string): boolean {
  const s = trimWhite(name);
  return s.length > 0 && [...s].length <= 64;
}

export function usernameValid(username: string): boolean {
  return USERNAME.test(trimWhite(username).toLowerCase());
}

export function passwordLengthOk(pw: string): boolean {
  const n = [...pw].length;
  return n >= 12 && n <= 128;
}

/** With no username to compare (sign-up before one is typed) a non-empty password passes. */
export function passwordUsernameOk(pw: string, username: string): boolean {
  if (!pw) return false;
  const u = username.toLowerCase();
  return !u || !pw.toLowerCase().includes(u);
}

/** Whether the confirmation shows the mismatch error yet. */
export function showMismatch(pw: string, confirm: string, touched: boolean): boolean {
  return confirm !== "" && confirm !== pw && (touched || [...confirm].length >= [...pw].length);
}

export const CODE_FIELD_MAX = 10;

/** Arabic-Indic and Extended Arabic-Indic digits count as their ASCII digits; the rest goes. */
export function normaliseCode(text: string): string {
  let out = "";
  for (const ch of text) {
    const c = ch.codePointAt(0)!;
    if (c >= 0x30 && c <= 0x39) out += ch;
    else if (c >= 0x660 && c <= 0x669) out += String(c - 0x660);
    else if (c >= 0x6f0 && c <= 0x6f9) out += String(c - 0x6f0);
    if (out.length === 6) break;
  }
  return out;
}

export const LOCK_MS = 900_000;

/** Remaining lock time as m:ss, to the nearest whole second. */
export function lockText(remainingMs: number): string {
  const secs = Math.max(0, Math.round(remainingMs / 1000));
  return `${Math.floor(secs / 60)}:${String(secs % 60).padStart(2, "0")}`;
}
